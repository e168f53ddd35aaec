// Deadline-bound I/O on non-blocking Unix stream sockets: every wait is a
// poll() limited by the deadline of the operation it belongs to, interrupted
// calls are resumed, and writes never raise SIGPIPE.
#ifndef STOPWELL_LIBS_VANTLE_SRC_CHANNEL_HPP
#define STOPWELL_LIBS_VANTLE_SRC_CHANNEL_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame.hpp"
#include "unique_fd.hpp"

namespace vantle::detail {

// Connecting (with the greeting) and each exchange must be over within this span. A build-time
// setting (VANTLE_DEADLINE_MS): tests of the deadlines build a copy of the library with a short one.
inline constexpr std::chrono::milliseconds kDeadlineSpan{VANTLE_DEADLINE_MS};

// Bytes read from a socket at a time: the most that a reader reserves ahead of the bytes that
// have arrived.
inline constexpr std::size_t kReadChunk = 64 * 1024;

class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds span)
        : end_(std::chrono::steady_clock::now() + span) {}

    // Milliseconds left, rounded up so that a wait never ends early; 0 when passed.
    int remainingMs() const;

private:
    std::chrono::steady_clock::time_point end_;
};

enum class IoStatus {
    kDone,
    kClosed,    // the peer closed its end (end of stream, reset, broken pipe)
    kTimedOut,  // the deadline passed first
    kInvalid,   // the bytes received are not a well-formed frame
    kFailed,    // any other error of the system
};

// Writes all of bytes.
IoStatus SendAll(int fd, std::string_view bytes, const Deadline& deadline);

// Writes as much of bytes as the socket takes without waiting, and sets *sent to how much that
// was: kDone also when the socket was full before the end.
IoStatus SendAvailable(int fd, std::string_view bytes, std::size_t* sent);

// Reads exactly one frame: its header, then as many bytes as it announces, so
// that nothing of a following frame is consumed. The buffer grows only as
// bytes arrive, and a size out of bounds is refused before any body is read.
IoStatus ReceiveFrame(int fd, const Deadline& deadline, Frame* frame);

// ReceiveFrame for the one kind of frame the peer may send now; a frame of
// another kind is kInvalid.
IoStatus ReceiveMessage(int fd, const Deadline& deadline, FrameKind expected, Frame* frame);

// Reads replies until the one that answers request `id`; replies to other requests (a late or
// second answer to an earlier one) are passed over. The deadline covers them all.
IoStatus ReceiveReply(int fd, const Deadline& deadline, std::uint32_t id, Frame* frame);

// Connects a new non-blocking stream socket to the socket file open (O_PATH) as
// socketFd. A full backlog is retried until the deadline. Returns the socket,
// or an empty UniqueFd with errno set (ETIMEDOUT when the deadline passed).
UniqueFd ConnectStream(int socketFd, const Deadline& deadline);

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_CHANNEL_HPP
