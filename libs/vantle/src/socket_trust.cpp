/*
 * Finds the directories in which a client may look for a socket and opens one only after checking
 * each step towards it. A SocketLocation carries the path and, where the path implies one, the
 * owner. OpenTrustedSocket passes that owner through the checks of the runtime directory, the
 * socket directory and the socket, so all of them must belong to one user. Each later step is
 * opened relative to the descriptor just checked.
 */
#include "socket_trust.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform.hpp"
#include "socket_path.hpp"

namespace vantle::detail {
namespace {

constexpr const char* kRuntimeRoot = "/run/user";

// Opens a directory without following a link in its last step.
UniqueFd OpenDirectory(int at, const char* path) {
    return UniqueFd(openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd Refuse(int error) {
    // The returned object is empty, so errno is the only thing that tells the caller why.
    errno = error;
    return UniqueFd();
}

// After an open that failed: ENOENT when nothing is there, EACCES for anything else found.
UniqueFd RefuseFailedOpen() {
    return Refuse(errno == ENOENT ? ENOENT : EACCES);
}

}  // namespace

bool IsTrustedDirectory(int fd, std::optional<uid_t>* owner) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return false;
    }
    // Only write permission counts: 0755 & 022 is 0 and passes, while 0775 & 022 is 020 and fails.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return false;
    }
    // An empty *owner accepts whoever owns this directory, and the line after records that user
    // for the next check.
    if (*owner && **owner != status.st_uid) {
        return false;
    }
    *owner = status.st_uid;
    // The owner has been recorded by now even if this returns false, so *owner means something
    // only after a true result.
    return IsTrustedOwner(status.st_uid);
}

bool IsTrustedOwner(uid_t uid) {
    const uid_t self = geteuid();
    return self == 0 || uid == self;
}

SocketLocation OwnSocketLocation() {
    if (const auto runtime = RuntimeDirectory()) {
        // A path from the environment implies no user, so the owner is left open and the runtime
        // directory itself settles it.
        return {*runtime, RuntimeSocketDirectory(*runtime), std::nullopt};
    }
    return {"", SocketDirectory(), geteuid()};
}

std::vector<SocketLocation> UserSocketLocations(uid_t uid) {
    const std::string runtime = std::string(kRuntimeRoot) + "/" + std::to_string(uid);
    return {{runtime, RuntimeSocketDirectory(runtime), uid},
            {"", TemporarySocketDirectory(uid), uid}};
}

UniqueFd OpenTrustedSocket(const SocketLocation& location, const char* identifier, uid_t* owner) {
    // A local copy, so the location stays as it was while the checks fill in the owner.
    std::optional<uid_t> expected = location.owner;
    UniqueFd directory;
    if (!location.runtime.empty()) {
        // The socket directory is reached through the runtime directory's descriptor, so both
        // checks are of the directories actually used.
        const UniqueFd runtime = OpenDirectory(AT_FDCWD, location.runtime.c_str());
        if (runtime.get() < 0) {
            return RefuseFailedOpen();
        }
        if (!IsTrustedDirectory(runtime.get(), &expected)) {
            return Refuse(EACCES);
        }
        // The new descriptor stays valid after the runtime directory's one is closed at the end of
        // this block.
        directory = OpenDirectory(runtime.get(), kSocketDirectoryName);
    } else {
        directory = OpenDirectory(AT_FDCWD, location.directory.c_str());
    }
    if (directory.get() < 0) {
        return RefuseFailedOpen();
    }
    if (!IsTrustedDirectory(directory.get(), &expected)) {
        return Refuse(EACCES);
    }

    UniqueFd socket = OpenPath(directory.get(), identifier);
    if (socket.get() < 0) {
        return RefuseFailedOpen();
    }
    struct stat status {};
    // Reading *expected is valid here: a successful IsTrustedDirectory has set it, even when the
    // location named no owner.
    if (fstat(socket.get(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != *expected) {
        return Refuse(EACCES);
    }
    *owner = status.st_uid;
    return socket;
}

}  // namespace vantle::detail
