// The service's side of one client's byte stream: the bytes received and not yet handled, and
// where the conversation stands (greeted or not). No sockets and no clock, so that the frame
// fuzzer drives the very code that the service runs.
#ifndef STOPWELL_LIBS_VANTLE_SRC_CLIENT_SESSION_HPP
#define STOPWELL_LIBS_VANTLE_SRC_CLIENT_SESSION_HPP

#include <cstddef>
#include <cstdint>  // SIZE_MAX
#include <string>

#include "frame.hpp"

namespace vantle::detail {

// What the service does with the frames a client's stream completes.
class FrameHandler {
public:
    virtual ~FrameHandler() = default;
    // The client's hello, of any version (frame.version); false drops the client.
    virtual bool onHello(const Frame& hello) = 0;
    // One request of a greeted client; false drops the client.
    virtual bool onRequest(const Frame& request) = 0;
    // Asked before each frame: false stops handling, leaving the rest buffered for later.
    virtual bool proceed() = 0;
};

class ClientSession {
public:
    // Room for `size` more bytes at the end of the buffer, to receive into; commit() then says
    // how many arrived. Handling every whole frame before the next read keeps the buffer to at
    // most one frame and one read.
    char* reserve(std::size_t size);
    void commit(std::size_t received);

    // Hands the whole frames at the front of the buffer to handler, in order: a hello first,
    // then requests, at most `budget` of them (the rest wait for the next call). False when the
    // client is to be dropped: its bytes cannot make a well-formed frame of the kind due, or the
    // handler said so.
    bool handle(FrameHandler& handler, std::size_t budget = SIZE_MAX);

    bool greeted() const { return greeted_; }
    // The name announced in the hello; empty before it.
    const std::string& clientName() const { return clientName_; }
    // Bytes wait that do not make a whole frame yet.
    bool holdsPartialFrame() const;
    // Bytes wait that handle() would act on: a whole frame (handling was stopped before it), or
    // bytes that can never make one.
    bool readyToHandle() const;

private:
    std::string input_;
    std::size_t reserved_ = 0;
    bool greeted_ = false;
    std::string clientName_;
};

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_CLIENT_SESSION_HPP
