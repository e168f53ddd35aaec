#include "socket_file.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "channel.hpp"
#include "platform.hpp"
#include "socket_path.hpp"

namespace vantle::detail {
namespace {

// Whether the identifier's name is free to take: missing, or a socket that nobody listens on
// any more. Sets errno when it is not.
bool IsNameFree(int directory, const std::string& identifier) {
    const UniqueFd entry = OpenPath(directory, identifier.c_str());
    if (entry.get() < 0) {
        return errno == ENOENT;
    }
    struct stat status {};
    if (fstat(entry.get(), &status) != 0) {
        return false;
    }
    if (!S_ISSOCK(status.st_mode)) {
        errno = EEXIST;
        return false;
    }
    const UniqueFd probe = ConnectStream(entry.get(), Deadline(kDeadlineSpan));
    if (probe.get() >= 0 || errno == ETIMEDOUT) {  // accepted, or a backlog that stayed full
        errno = EADDRINUSE;
        return false;
    }
    return errno == ECONNREFUSED;
}

}  // namespace

bool SocketFile::open(const std::string& identifier) {
    identifier_ = identifier;
    directory_ = UniqueFd(OpenSocketDirectory());
    if (directory_.get() < 0 || !IsNameFree(directory_.get(), identifier_)) {
        return false;
    }
    // Binds and listens under a private name, then renames the socket into place: the rename
    // replaces a stale socket atomically, and the bound path stays short whatever the length of
    // the directory's path.
    const int directory = directory_.get();
    const std::string temporary = ".bind-" + std::to_string(getpid()) + "-" +
                                  std::to_string(reinterpret_cast<std::uintptr_t>(this));
    unlinkat(directory, temporary.c_str(), 0);
    sockaddr_un address{};
    socklen_t length = 0;
    if (!DescriptorAddress(directory, temporary, &address, &length)) {
        errno = ENAMETOOLONG;
        return false;
    }
    listener_ = NewStreamSocket();
    if (listener_.get() < 0) {
        return false;
    }
    if (bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return false;
    }
    struct stat status {};
    if (listen(listener_.get(), SOMAXCONN) != 0 ||
        fstatat(directory, temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        renameat(directory, temporary.c_str(), directory, identifier_.c_str()) != 0) {
        const int error = errno;
        unlinkat(directory, temporary.c_str(), 0);
        errno = error;
        return false;
    }
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return true;
}

void SocketFile::remove() {
    struct stat status {};
    if (directory_.get() >= 0 && inode_ != 0 &&
        fstatat(directory_.get(), identifier_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == device_ && status.st_ino == inode_) {
        unlinkat(directory_.get(), identifier_.c_str(), 0);
    }
}

}  // namespace vantle::detail
