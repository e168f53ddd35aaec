/*
 * Works out which directory holds an application's sockets and opens it for use. The environment
 * is read once per call by RuntimeDirectory, and its result selects either a subdirectory of that
 * path or a per-user directory under /tmp. SocketDirectory only builds the path as text, while
 * OpenSocketDirectory creates the directory, checks it and hands back a descriptor. The identifier
 * check is separate and touches no file.
 */
#include "socket_path.hpp"

#include <cerrno>
#include <cstdlib>  // getenv

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "socket_trust.hpp"
#include "unique_fd.hpp"

namespace vantle::detail {
namespace {

bool IsIdentifierByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

int Refuse(int error) {
    errno = error;
    return -1;
}

// After an open of a directory that failed: a link or something else in its place is EPERM.
int RefuseDirectory() {
    // With O_NOFOLLOW and O_DIRECTORY together a link can fail with either value, so both are
    // mapped. Other errors, such as ENOENT or EACCES, reach the caller unchanged.
    if (errno == ELOOP || errno == ENOTDIR) {
        errno = EPERM;
    }
    return -1;
}

}  // namespace

bool IsValidIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaxIdentifierLength) {
        return false;
    }
    // This also rules out "." and "..", and since '/' is not an accepted byte, the name cannot
    // leave the directory.
    if (identifier.front() == '.') {
        return false;
    }
    for (char c : identifier) {
        if (!IsIdentifierByte(c)) {
            return false;
        }
    }
    return true;
}

std::string RuntimeSocketDirectory(const std::string& runtime) {
    return runtime + "/" + kSocketDirectoryName;
}

std::string TemporarySocketDirectory(uid_t uid) {
    return "/tmp/" + std::string(kSocketDirectoryName) + "-" + std::to_string(uid);
}

std::optional<std::string> RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The test of the first byte covers the empty value too, as its first byte is the terminator.
    if (runtime == nullptr || runtime[0] != '/') {
        return std::nullopt;
    }
    // Links are resolved here because the directory is later opened with O_NOFOLLOW, which would
    // reject a value whose last step is a link. realpath allocates the result, so it has to be
    // freed after the copy.
    char* resolved = realpath(runtime, nullptr);
    if (resolved == nullptr) {
        return std::string(runtime);
    }
    std::string path(resolved);
    std::free(resolved);
    return path;
}

std::string SocketDirectory() {
    if (const auto runtime = RuntimeDirectory()) {
        return RuntimeSocketDirectory(*runtime);
    }
    return TemporarySocketDirectory(geteuid());
}

int OpenSocketDirectory() {
    const auto runtime = RuntimeDirectory();
    UniqueFd parent;
    if (runtime) {
        parent = UniqueFd(open(runtime->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (parent.get() < 0) {
            return RefuseDirectory();
        }
        // The expected owner is filled in beforehand. Left empty, a process running as root would
        // accept a runtime directory of any user, since IsTrustedOwner lets root through.
        std::optional<uid_t> owner = geteuid();
        if (!IsTrustedDirectory(parent.get(), &owner)) {
            return Refuse(EPERM);
        }
    }
    const std::string name =
        runtime ? std::string(kSocketDirectoryName) : TemporarySocketDirectory(geteuid());
    // The temporary name is absolute, so AT_FDCWD has no influence on where it leads.
    const int at = runtime ? parent.get() : AT_FDCWD;
    // EEXIST is no failure: whatever already has the name is examined below.
    if (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    // O_NOFOLLOW: a symbolic link planted under the directory's name is refused,
    // not followed; everything below works on the descriptor, not the path.
    UniqueFd directory(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        return RefuseDirectory();
    }
    struct stat status {};
    if (fstat(directory.get(), &status) != 0) {
        return -1;
    }
    // Ownership comes before the mode change, because root could otherwise alter a directory that
    // belongs to someone else.
    if (status.st_uid != geteuid()) {
        return Refuse(EPERM);
    }
    // An existing directory of mode 0755 gives 0755 & 077 = 055 and is narrowed; 0700 gives 0 and
    // is left alone.
    if ((status.st_mode & 077) != 0 && fchmod(directory.get(), 0700) != 0) {
        return -1;
    }
    // The caller now owns the descriptor and must close it.
    return directory.release();
}

}  // namespace vantle::detail
