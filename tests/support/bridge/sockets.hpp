// Unix sockets the plain way, by path and with no check of any kind: for peers that misbehave
// and for clients that bypass the library.
#ifndef STOPWELL_TESTS_SUPPORT_BRIDGE_SOCKETS_HPP
#define STOPWELL_TESTS_SUPPORT_BRIDGE_SOCKETS_HPP

#include <sys/un.h>

#include <chrono>
#include <string>

namespace vantle_test {

// The address of a socket at path; false when the path does not fit.
bool SocketAddress(const std::string& path, sockaddr_un* address);

// A client socket connected the plain way, by path, with no check of any kind; -1 on failure.
int ConnectPlainly(const std::string& path);

// A socket listening at path, with no check of any kind; -1 on failure.
int ListenAt(const std::string& path, int backlog);

// Reads until the peer closes or limit passes; true when it closed.
bool WaitForClose(int fd, std::chrono::milliseconds limit);

// Waits until the peer closes or limit passes without reading anything; true when it closed.
bool WaitForHangUp(int fd, std::chrono::milliseconds limit);

}  // namespace vantle_test

#endif  // STOPWELL_TESTS_SUPPORT_BRIDGE_SOCKETS_HPP
