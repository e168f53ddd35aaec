/*
 * Opens Unix stream sockets by path and watches descriptors for the peer's end. Both openers build
 * their address through SocketAddress and return -1 on failure, otherwise a close-on-exec
 * descriptor that the caller must close.
 */
#include "support/bridge/sockets.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantle_test {

bool SocketAddress(const std::string& path, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    // The terminating NUL needs room too: of Linux's 108 bytes, a path may use 107.
    if (path.size() >= sizeof address->sun_path) {
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int ConnectPlainly(const std::string& path) {
    sockaddr_un address{};
    if (!SocketAddress(path, &address)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ListenAt(const std::string& path, int backlog) {
    sockaddr_un address{};
    if (!SocketAddress(path, &address)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // bind creates the socket file and fails if the path already exists; closing the descriptor
    // does not remove it.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Discards whatever arrives until end of stream or a hard error. The end is fixed at entry, so a
// peer that keeps sending cannot extend the wait.
bool WaitForClose(int fd, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // Also keeps a negative timeout from poll, which would block without limit.
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

// Leaves unread data in the socket, unlike WaitForClose; an interrupted poll returns false early.
bool WaitForHangUp(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLRDHUP, 0};
    return poll(&entry, 1, static_cast<int>(limit.count())) == 1;
}

}  // namespace vantle_test
