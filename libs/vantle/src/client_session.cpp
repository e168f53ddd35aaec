/*
 * Collects one client's incoming bytes in a single string and turns the whole frames at its front
 * into handler calls. A read is reserve() followed by commit(), which meet through reserved_;
 * nothing may examine the buffer between the two, because it then ends in filler that never
 * arrived. The greeted flag picks the kind of frame due and is set once.
 */
#include "client_session.hpp"

#include <cstdint>
#include <utility>  // move

namespace vantle::detail {

char* ClientSession::reserve(std::size_t size) {
    reserved_ = input_.size();
    input_.resize(reserved_ + size);
    return input_.data() + reserved_;
}

void ClientSession::commit(std::size_t received) {
    input_.resize(reserved_ + received);
}

bool ClientSession::handle(FrameHandler& handler, std::size_t budget) {
    for (std::size_t handled = 0;; ++handled) {
        if (handled == budget || !handler.proceed()) {
            return true;
        }
        Frame frame;
        std::size_t consumed = 0;
        const FrameKind expected = greeted_ ? FrameKind::kRequest : FrameKind::kHello;
        const DecodeStatus decoded = DecodeMessage(input_, expected, &frame, &consumed);
        if (decoded == DecodeStatus::kIncomplete) {
            return true;
        }
        if (decoded == DecodeStatus::kInvalid) {
            return false;
        }
        // Erased before the handler runs, so even a refused frame is gone from the buffer; the
        // decoded frame owns its texts and survives this.
        input_.erase(0, consumed);
        if (!greeted_) {
            if (!handler.onHello(frame)) {
                return false;
            }
            greeted_ = true;
            clientName_ = std::move(frame.texts[0]);
        } else if (!handler.onRequest(frame)) {
            return false;
        }
    }
}

bool ClientSession::holdsPartialFrame() const {
    return !input_.empty() && !readyToHandle();
}

bool ClientSession::readyToHandle() const {
    // The size word alone tells, without decoding (and copying) the frame's texts.
    if (input_.size() < kFrameHeaderSize) {
        return false;
    }
    std::uint32_t size = 0;
    if (!DecodeFrameHeader(input_, &size)) {
        return true;  // can never become a frame
    }
    // With 12 bytes buffered and a size word of 10, 8 is less than 10, so the frame is still
    // partial.
    return input_.size() - kFrameHeaderSize >= size;
}

}  // namespace vantle::detail
