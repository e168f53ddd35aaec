/*
 * Moves whole frames over a stream socket and reports each outcome as an IoStatus. The send and
 * receive loops try the system call first and poll only after EAGAIN, so a deadline bounds them
 * only on a non-blocking descriptor. Receiving is layered: exact byte counts, then a frame, then a
 * frame of the expected kind, then a reply with the expected id. The caller's one Deadline passes
 * through all layers, so retries and skipped replies share a single time budget. After a failed
 * receive the stream may stand in the middle of a frame.
 */
#include "channel.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>  // move

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform.hpp"

namespace vantle::detail {
namespace {

// How long to wait before trying again to connect to an application whose
// backlog is full (connect() gives no readiness to wait for).
constexpr int kConnectRetryMs = 10;

bool IsPeerGone(int error) {
    return error == EPIPE || error == ECONNRESET;
}

// Waits until fd is ready for events; kTimedOut when the deadline passes first.
IoStatus WaitReady(int fd, short events, const Deadline& deadline) {
    // The remaining time is computed anew on each pass, so interrupting signals cannot prolong the
    // wait.
    for (;;) {
        const int remaining = deadline.remainingMs();
        if (remaining == 0) {
            return IoStatus::kTimedOut;
        }
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, remaining);
        // POLLERR and POLLHUP count as ready too; the caller's next socket call then reports the
        // actual error.
        if (ready > 0) {
            return IoStatus::kDone;
        }
        if (ready < 0 && errno != EINTR) {
            return IoStatus::kFailed;
        }
    }
}

// Reads exactly size bytes into data.
IoStatus ReceiveExactly(int fd, char* data, std::size_t size, const Deadline& deadline) {
    while (size > 0) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got > 0) {
            data += got;
            size -= static_cast<std::size_t>(got);
            continue;
        }
        // Zero means end of stream only because size is above zero here; an end in the middle of a
        // frame is also kClosed.
        if (got == 0) {
            return IoStatus::kClosed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (IsPeerGone(errno)) {
            return IoStatus::kClosed;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return IoStatus::kFailed;
        }
        const IoStatus waited = WaitReady(fd, POLLIN, deadline);
        if (waited != IoStatus::kDone) {
            return waited;
        }
    }
    return IoStatus::kDone;
}

}  // namespace

int Deadline::remainingMs() const {
    const auto left = end_ - std::chrono::steady_clock::now();
    if (left <= left.zero()) {
        return 0;
    }
    // Rounded up so that 0 means only that the deadline has passed: 0.4 ms left gives 1, where
    // truncation would time out early.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

IoStatus SendAll(int fd, std::string_view bytes, const Deadline& deadline) {
    for (;;) {
        std::size_t sent = 0;
        const IoStatus status = SendAvailable(fd, bytes, &sent);
        if (status != IoStatus::kDone) {
            return status;
        }
        bytes.remove_prefix(sent);
        if (bytes.empty()) {
            return IoStatus::kDone;
        }
        const IoStatus waited = WaitReady(fd, POLLOUT, deadline);
        if (waited != IoStatus::kDone) {
            return waited;
        }
    }
}

// kDone may mean a partial send: a full socket buffer ends the loop without an error, so callers
// must compare *sent with the size.
IoStatus SendAvailable(int fd, std::string_view bytes, std::size_t* sent) {
    *sent = 0;
    while (*sent < bytes.size()) {
        const ssize_t written = SendNoSignal(fd, bytes.data() + *sent, bytes.size() - *sent);
        if (written >= 0) {
            *sent += static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (IsPeerGone(errno)) {
            return IoStatus::kClosed;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return IoStatus::kFailed;
        }
        break;
    }
    return IoStatus::kDone;
}

IoStatus ReceiveFrame(int fd, const Deadline& deadline, Frame* frame) {
    std::string bytes(kFrameHeaderSize, '\0');
    IoStatus status = ReceiveExactly(fd, bytes.data(), kFrameHeaderSize, deadline);
    if (status != IoStatus::kDone) {
        return status;
    }
    std::uint32_t bodySize = 0;
    if (!DecodeFrameHeader(bytes, &bodySize)) {
        return IoStatus::kInvalid;
    }

    // The buffer grows only as data arrives, so a header announcing a large body does not reserve
    // it all at once. With chunks of 4, a body of 10 is read as 4, 4 and 2.
    const std::size_t total = kFrameHeaderSize + bodySize;
    while (bytes.size() < total) {
        const std::size_t have = bytes.size();
        const std::size_t chunk = std::min(kReadChunk, total - have);
        bytes.resize(have + chunk);
        status = ReceiveExactly(fd, bytes.data() + have, chunk, deadline);
        if (status != IoStatus::kDone) {
            return status;
        }
    }
    std::size_t consumed = 0;
    if (DecodeFrame(bytes, frame, &consumed) != DecodeStatus::kComplete) {
        return IoStatus::kInvalid;
    }
    return IoStatus::kDone;
}

// Decodes into a local frame, so *frame is untouched unless the result is kDone.
IoStatus ReceiveMessage(int fd, const Deadline& deadline, FrameKind expected, Frame* frame) {
    Frame received;
    const IoStatus status = ReceiveFrame(fd, deadline, &received);
    if (status != IoStatus::kDone) {
        return status;
    }
    if (received.kind != expected) {
        return IoStatus::kInvalid;
    }
    *frame = std::move(received);
    return IoStatus::kDone;
}

// Waiting for id 7, a reply with id 6 is dropped and the loop reads on. On failure *frame may
// still hold such a dropped reply.
IoStatus ReceiveReply(int fd, const Deadline& deadline, std::uint32_t id, Frame* frame) {
    for (;;) {
        const IoStatus status = ReceiveMessage(fd, deadline, FrameKind::kReply, frame);
        if (status != IoStatus::kDone || frame->id == id) {
            return status;
        }
    }
}

UniqueFd ConnectStream(int socketFd, const Deadline& deadline) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!DescriptorAddress(socketFd, {}, &address, &length)) {
        errno = ENAMETOOLONG;
        return UniqueFd();
    }
    UniqueFd fd = NewStreamSocket();
    if (fd.get() < 0) {
        return UniqueFd();
    }
    for (;;) {
        if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            return fd;
        }
        // An interrupted connect() goes on in the background, like one in progress.
        if (errno == EINPROGRESS || errno == EINTR) {
            if (WaitReady(fd.get(), POLLOUT, deadline) != IoStatus::kDone) {
                errno = ETIMEDOUT;
                return UniqueFd();
            }
            // Writability only says that the attempt has ended; SO_ERROR tells whether it
            // succeeded.
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                return UniqueFd();
            }
            if (error != 0) {
                errno = error;
                return UniqueFd();
            }
            return fd;
        }
        if (errno != EAGAIN) {
            return UniqueFd();
        }
        const int remaining = deadline.remainingMs();
        if (remaining == 0) {
            errno = ETIMEDOUT;
            return UniqueFd();
        }
        // With no descriptors poll() is a plain sleep, cut to the time left: 3 ms remaining sleeps
        // 3, not 10.
        poll(nullptr, 0, std::min(remaining, kConnectRetryMs));
    }
}

}  // namespace vantle::detail
