// Every system facility of the bridge that is not plain POSIX: peer credentials, descriptor-
// relative socket addresses, path-only opens, non-blocking descriptor creation in one call,
// writes without SIGPIPE, and the readiness set with its timer behind a service's descriptor.
// One body per system (platform_linux.cpp), chosen by the build.
#ifndef STOPWELL_LIBS_VANTLE_SRC_PLATFORM_HPP
#define STOPWELL_LIBS_VANTLE_SRC_PLATFORM_HPP

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include "unique_fd.hpp"

namespace vantle::detail {

// The effective user of the process at the other end of a connected Unix socket, as the kernel
// recorded it when that end connected or listened.
bool PeerUid(int fd, uid_t* uid);

// Fills *address with a Unix socket address that reaches `name` inside the directory open as
// `directoryFd`, or, with an empty name, the socket file open (OpenPath) as `directoryFd`
// itself. Going through the descriptor keeps the address short whatever the directory's path,
// and binds it to the file already checked. False when the address does not fit.
bool DescriptorAddress(int directoryFd, std::string_view name, sockaddr_un* address,
                       socklen_t* length);

// Opens `name` inside `directoryFd` for its identity alone (fstat, connecting through
// DescriptorAddress), without following a symbolic link; -1 with errno set.
UniqueFd OpenPath(int directoryFd, const char* name);

// A new Unix stream socket, non-blocking and closed on exec.
UniqueFd NewStreamSocket();

// Accepts one connection from a listener as a non-blocking socket closed on exec; an empty
// UniqueFd with errno set when none is waiting (EAGAIN) or accept fails.
UniqueFd AcceptStream(int listener);

// A pipe whose two ends are non-blocking and closed on exec: [0] reads, [1] writes.
bool OpenPipe(UniqueFd ends[2]);

// send() that never raises SIGPIPE: a peer that is gone is EPIPE.
ssize_t SendNoSignal(int fd, const void* data, std::size_t size);

// Descriptors watched for input, and one timer, behind a single descriptor that is readable
// whenever one of them is: what an event loop watches for a whole service.
class ReadinessSet {
public:
    // False with errno set when the system refuses the set or its timer.
    bool open();
    // The descriptor to watch: readable while a watched descriptor is readable or the timer has
    // fired and not been read since.
    int fd() const { return set_.get(); }
    bool watch(int fd);
    // Watches fd, already watched, for room to write instead of input (output true), or back.
    bool watchOutput(int fd, bool output);
    // Stops watching fd (closing fd does so too).
    void forget(int fd);
    // Fires the timer at `when` (at once when that has passed), or disarms it.
    void setTimer(std::optional<std::chrono::steady_clock::time_point> when);
    // Fills fds with up to `capacity` ready descriptors without waiting; the timer's own
    // descriptor is consumed and not listed. Returns the count, -1 with errno on failure.
    int takeReady(int* fds, int capacity);

private:
    UniqueFd set_;
    UniqueFd timer_;
};

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_PLATFORM_HPP
