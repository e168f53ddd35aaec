/*
 * Wraps the Linux socket, pipe, epoll and timerfd calls that the service rests on. The descriptors
 * created here close on exec, and the sockets and pipes do not block. ReadinessSet holds one epoll
 * set with a timer inside it, so a caller can wait on a single descriptor for both traffic and
 * deadlines. Its open comes first, then watch for a descriptor, and only then watchOutput or
 * forget for it; takeReady collects what is ready without waiting.
 */
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>  // snprintf
#include <cstring>

#include "platform.hpp"

namespace vantle::detail {

bool PeerUid(int fd, uid_t* uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    *uid = credentials.uid;
    return true;
}

bool DescriptorAddress(int directoryFd, std::string_view name, sockaddr_un* address,
                       socklen_t* length) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // /proc/self/fd/N is a link to the open file itself, not to its path.
    const int written = name.empty() ? std::snprintf(address->sun_path, sizeof address->sun_path,
                                                     "/proc/self/fd/%d", directoryFd)
                                     : std::snprintf(address->sun_path, sizeof address->sun_path,
                                                     "/proc/self/fd/%d/%.*s", directoryFd,
                                                     static_cast<int>(name.size()), name.data());
    // snprintf returns the length it needed, so a result that reaches the array's size means the
    // path was cut. For descriptor 7 and the name "app" it returns 19, and the address length
    // becomes the offset of sun_path plus 20, the final null included.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof address->sun_path) {
        return false;
    }
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                     static_cast<std::size_t>(written) + 1);
    return true;
}

// O_PATH refers to the entry without opening it for I/O, which works on a socket file too. With
// O_NOFOLLOW a symbolic link yields the link itself, so a later fstat does not see its target.
UniqueFd OpenPath(int directoryFd, const char* name) {
    return UniqueFd(openat(directoryFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd NewStreamSocket() {
    return UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

UniqueFd AcceptStream(int listener) {
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // A connection aborted while it was queued is skipped. Other errors end the loop, EAGAIN
        // on an empty backlog among them.
        if (fd >= 0 || (errno != EINTR && errno != ECONNABORTED)) {
            return UniqueFd(fd);
        }
    }
}

bool OpenPipe(UniqueFd ends[2]) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    ends[0] = UniqueFd(fds[0]);
    ends[1] = UniqueFd(fds[1]);
    return true;
}

ssize_t SendNoSignal(int fd, const void* data, std::size_t size) {
    // A peer that has gone gives EPIPE here instead of a SIGPIPE, which by default ends the
    // process.
    return send(fd, data, size, MSG_NOSIGNAL);
}

bool ReadinessSet::open() {
    set_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
    if (set_.get() < 0) {
        return false;
    }
    timer_ = UniqueFd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    return timer_.get() >= 0 && watch(timer_.get());
}

bool ReadinessSet::watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(set_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

bool ReadinessSet::watchOutput(int fd, bool output) {
    epoll_event event{};
    // The new mask replaces the old one, so input is not reported while a reply waits to be sent.
    event.events = output ? EPOLLOUT : EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(set_.get(), EPOLL_CTL_MOD, fd, &event) == 0;
}

void ReadinessSet::forget(int fd) {
    epoll_ctl(set_.get(), EPOLL_CTL_DEL, fd, nullptr);
}

void ReadinessSet::setTimer(std::optional<std::chrono::steady_clock::time_point> when) {
    itimerspec spec{};
    if (when) {
        // A relative time: steady_clock and CLOCK_MONOTONIC need not share an epoch. Zero
        // would disarm the timer, so a time that has passed fires after a nanosecond.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            *when - std::chrono::steady_clock::now());
        const std::int64_t ns = std::max<std::int64_t>(left.count(), 1);
        // With 1.5 seconds left this gives 1 and 500000000. Without a time both fields stay zero,
        // which disarms the timer.
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    timerfd_settime(timer_.get(), 0, &spec, nullptr);
}

int ReadinessSet::takeReady(int* fds, int capacity) {
    constexpr int kBatch = 256;
    epoll_event events[kBatch];
    int ready;
    do {
        // One more than the capacity, since the timer may take a slot. A descriptor that then
        // finds no place in fds is still ready, and level-triggered epoll reports it again.
        ready = epoll_wait(set_.get(), events, std::min(capacity + 1, kBatch), 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return -1;
    }
    int count = 0;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == timer_.get()) {
            std::uint64_t expirations;
            // Reading clears the expiry; left unread, it would keep the set readable and a polling
            // caller spinning.
            while (read(timer_.get(), &expirations, sizeof expirations) < 0 && errno == EINTR) {}
        } else if (count < capacity) {
            fds[count++] = events[i].data.fd;
        }
    }
    return count;
}

}  // namespace vantle::detail
