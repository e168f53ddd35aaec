// The few socket facilities that differ between systems.
#ifndef STOPWELL_LIBS_VANTLE_SRC_PLATFORM_HPP
#define STOPWELL_LIBS_VANTLE_SRC_PLATFORM_HPP

#include <string_view>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

namespace vantle::detail {

// The effective user of the process at the other end of a connected Unix
// socket, as the kernel recorded it when that end connected or listened.
bool PeerUid(int fd, uid_t* uid);

// Fills *address with a Unix socket address that reaches `name` inside the
// directory open as `directoryFd`, or, with an empty name, the socket file open
// (O_PATH) as `directoryFd` itself. Going through the descriptor keeps the
// address short whatever the directory's path, and binds it to the file already
// checked. False when the address does not fit.
bool DescriptorAddress(int directoryFd, std::string_view name, sockaddr_un* address,
                       socklen_t* length);

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_PLATFORM_HPP
