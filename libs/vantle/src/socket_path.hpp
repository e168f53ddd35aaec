// Where an application's socket lives, and which identifiers may name one.
#ifndef STOPWELL_LIBS_VANTLE_SRC_SOCKET_PATH_HPP
#define STOPWELL_LIBS_VANTLE_SRC_SOCKET_PATH_HPP

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantle::detail {

inline constexpr std::size_t kMaxIdentifierLength = 100;

// 1 to 100 bytes of A-Z a-z 0-9 '.' '_' '-', not starting with a dot: such a
// name can only ever be a plain entry of the socket directory.
bool IsValidIdentifier(std::string_view identifier);

// The name of the socket directory inside a runtime directory.
inline constexpr const char* kSocketDirectoryName = "vantle";

// The socket directory inside the runtime directory `runtime`: <runtime>/vantle.
std::string RuntimeSocketDirectory(const std::string& runtime);

// The socket directory of `uid` when it has no runtime directory: /tmp/vantle-<uid>.
std::string TemporarySocketDirectory(uid_t uid);

// The runtime directory that XDG_RUNTIME_DIR names, with symbolic links resolved (a path that
// does not resolve is kept as it is). Nothing when it is unset, empty or relative: the XDG base
// directory rules require an absolute path. Application and client both read it here.
std::optional<std::string> RuntimeDirectory();

// The socket directory of the effective user: <RuntimeDirectory()>/vantle, or
// /tmp/vantle-<uid> without a runtime directory.
std::string SocketDirectory();

// Opens the effective user's socket directory for an application, creating it (mode 0700) when
// missing, and refuses what a client would refuse: the runtime directory (when there is one)
// and the socket directory must be real directories, not symbolic links, owned by the
// effective user and writable by no one else; a socket directory of a wider mode is narrowed
// to 0700 (the runtime directory is not the library's to change). Returns a read-only directory
// descriptor, or -1 with errno set (EPERM for a directory that clients would not trust).
int OpenSocketDirectory();

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_SOCKET_PATH_HPP
