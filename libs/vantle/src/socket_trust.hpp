// Where a client looks for an application's socket, and which sockets it trusts. A socket is
// trusted when its directory (and, under a runtime directory, that directory too) is no
// symbolic link, is owned by the socket's owner and is writable by nobody else, and the owner
// is the one the directory's name implies; a client that is not root trusts only itself.
#ifndef STOPWELL_LIBS_VANTLE_SRC_SOCKET_TRUST_HPP
#define STOPWELL_LIBS_VANTLE_SRC_SOCKET_TRUST_HPP

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "unique_fd.hpp"

namespace vantle::detail {

// One directory that may hold sockets of applications.
struct SocketLocation {
    std::string runtime;         // the runtime directory that holds `directory`, or empty
    std::string directory;       // the socket directory itself
    std::optional<uid_t> owner;  // the user that its name implies, if it names one
};

// The caller's own socket directory (see SocketDirectory).
SocketLocation OwnSocketLocation();

// Where user `uid` keeps its sockets when the caller does not share its environment, in the
// order they are tried: /run/user/<uid>/vantle, then /tmp/vantle-<uid>.
std::vector<SocketLocation> UserSocketLocations(uid_t uid);

// Checks one directory of the way to a socket through its descriptor: a directory that no one
// but its owner may write to, owned by *owner once that is known (and then recorded there), and
// whose owner this client may talk to.
bool IsTrustedDirectory(int fd, std::optional<uid_t>* owner);

// Opens the socket named identifier in location for connecting (see OpenPath) when it is
// trusted, and sets *owner to its user. Otherwise an empty UniqueFd with errno set: ENOENT
// when there is no such socket, EACCES when something there is not to be trusted.
UniqueFd OpenTrustedSocket(const SocketLocation& location, const char* identifier, uid_t* owner);

// Whether this client may talk to a process of user `uid`: root to anyone, others to themselves.
bool IsTrustedOwner(uid_t uid);

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_SOCKET_TRUST_HPP
