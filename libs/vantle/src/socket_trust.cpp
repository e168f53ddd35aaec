#include "socket_trust.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>  // getenv
#include <string_view>

#include "platform.hpp"
#include "socket_path.hpp"

namespace vantle::detail {
namespace {

constexpr const char* kRuntimeRoot = "/run/user";
constexpr const char* kTemporaryRoot = "/tmp";

// A uid written in decimal, as directory names carry it; nothing else.
std::optional<uid_t> ParseUid(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value >= static_cast<unsigned long>(static_cast<uid_t>(-1))) return std::nullopt;
    return static_cast<uid_t>(value);
}

// The uids of the entries of `root` named prefix<uid>.
std::vector<uid_t> UidsIn(const char* root, std::string_view prefix) {
    std::vector<uid_t> uids;
    DIR* listing = opendir(root);
    if (listing == nullptr) return uids;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, prefix.size()) != prefix) continue;
        if (const auto uid = ParseUid(name.substr(prefix.size()))) uids.push_back(*uid);
    }
    closedir(listing);
    std::sort(uids.begin(), uids.end());
    return uids;
}

// Checks one directory of the way to a socket through its descriptor: no one but its owner
// may write to it, and the owner must be the expected one, once one is known.
bool IsTrustedDirectory(int fd, std::optional<uid_t>* owner) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    if (*owner && **owner != status.st_uid) return false;
    *owner = status.st_uid;
    return IsTrustedOwner(status.st_uid);
}

// Opens a directory without following a link in its last step.
UniqueFd OpenDirectory(int at, const char* path) {
    return UniqueFd(openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd Refuse(int error) {
    errno = error;
    return UniqueFd();
}

// After an open that failed: ENOENT when nothing is there, EACCES for anything else found.
UniqueFd RefuseFailedOpen() {
    return Refuse(errno == ENOENT ? ENOENT : EACCES);
}

}  // namespace

bool IsTrustedOwner(uid_t uid) {
    const uid_t self = geteuid();
    return self == 0 || uid == self;
}

SocketLocation OwnSocketLocation() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return {runtime, SocketDirectory(), std::nullopt};
    return {"", SocketDirectory(), geteuid()};
}

std::vector<SocketLocation> OtherSocketLocations() {
    const std::string own = SocketDirectory();
    std::vector<SocketLocation> locations;
    const auto add = [&](SocketLocation location) {
        if (location.directory == own) return;
        struct stat status {};
        if (lstat(location.directory.c_str(), &status) == 0) locations.push_back(location);
    };
    for (uid_t uid : UidsIn(kRuntimeRoot, "")) {
        const std::string runtime = std::string(kRuntimeRoot) + "/" + std::to_string(uid);
        add({runtime, RuntimeSocketDirectory(runtime), uid});
    }
    for (uid_t uid : UidsIn(kTemporaryRoot, std::string(kSocketDirectoryName) + "-")) {
        add({"", TemporarySocketDirectory(uid), uid});
    }
    return locations;
}

UniqueFd OpenTrustedSocket(const SocketLocation& location, const char* identifier, uid_t* owner) {
    std::optional<uid_t> expected = location.owner;
    UniqueFd directory;
    if (!location.runtime.empty()) {
        // The socket directory is reached through the runtime directory's descriptor, so both
        // checks are of the directories actually used.
        const UniqueFd runtime = OpenDirectory(AT_FDCWD, location.runtime.c_str());
        if (runtime.get() < 0) return RefuseFailedOpen();
        if (!IsTrustedDirectory(runtime.get(), &expected)) return Refuse(EACCES);
        directory = OpenDirectory(runtime.get(), kSocketDirectoryName);
    } else {
        directory = OpenDirectory(AT_FDCWD, location.directory.c_str());
    }
    if (directory.get() < 0) return RefuseFailedOpen();
    if (!IsTrustedDirectory(directory.get(), &expected)) return Refuse(EACCES);

    UniqueFd socket = OpenPath(directory.get(), identifier);
    if (socket.get() < 0) return RefuseFailedOpen();
    struct stat status {};
    if (fstat(socket.get(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != *expected) {
        return Refuse(EACCES);
    }
    *owner = status.st_uid;
    return socket;
}

}  // namespace vantle::detail
