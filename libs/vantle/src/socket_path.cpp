#include "socket_path.hpp"

#include <cerrno>
#include <cstdlib>  // getenv

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle::detail {
namespace {

bool IsIdentifierByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

bool IsValidIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaxIdentifierLength) return false;
    if (identifier.front() == '.') return false;
    for (char c : identifier) {
        if (!IsIdentifierByte(c)) return false;
    }
    return true;
}

std::string RuntimeSocketDirectory(const std::string& runtime) {
    return runtime + "/" + kSocketDirectoryName;
}

std::string TemporarySocketDirectory(uid_t uid) {
    return "/tmp/" + std::string(kSocketDirectoryName) + "-" + std::to_string(uid);
}

std::string SocketDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return RuntimeSocketDirectory(runtime);
    return TemporarySocketDirectory(geteuid());
}

int OpenSocketDirectory(const std::string& directory) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    // O_NOFOLLOW: a symbolic link planted under the directory's name is refused,
    // not followed; everything below works on the descriptor, not the path.
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) errno = EPERM;
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (status.st_uid != geteuid()) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    if ((status.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace vantle::detail
