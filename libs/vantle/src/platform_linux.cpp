#include "platform.hpp"

#include <cstddef>  // offsetof
#include <cstdio>   // snprintf
#include <cstring>

namespace vantle::detail {

bool PeerUid(int fd, uid_t* uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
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
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof address->sun_path) return false;
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                     static_cast<std::size_t>(written) + 1);
    return true;
}

}  // namespace vantle::detail
