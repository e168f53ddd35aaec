// Where an application's socket lives, and which identifiers may name one.
#ifndef STOPWELL_LIBS_VANTLE_SRC_SOCKET_PATH_HPP
#define STOPWELL_LIBS_VANTLE_SRC_SOCKET_PATH_HPP

#include <sys/types.h>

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

// The socket directory of the effective user: $XDG_RUNTIME_DIR/vantle, or
// /tmp/vantle-<uid> when XDG_RUNTIME_DIR is unset or empty.
std::string SocketDirectory();

// Opens the socket directory for an application, creating it (mode 0700) when
// missing. It must be a real directory, not a symbolic link, owned by the
// effective user; a wider mode is narrowed to 0700. Returns a read-only
// directory descriptor, or -1 with errno set (EPERM for a directory that is not
// acceptable).
int OpenSocketDirectory(const std::string& directory);

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_SOCKET_PATH_HPP
