// The socket file of one registered application, from its making to its removal: the socket
// directory opened (and created when missing), the name checked to be free or held only by a
// stale socket, the listener bound and put in place, and at the end the file removed only while
// it is still the one made here.
#ifndef STOPWELL_LIBS_VANTLE_SRC_SOCKET_FILE_HPP
#define STOPWELL_LIBS_VANTLE_SRC_SOCKET_FILE_HPP

#include <sys/types.h>

#include <string>

#include "unique_fd.hpp"

namespace vantle::detail {

class SocketFile {
public:
    // Opens the effective user's socket directory and listens there under `identifier` (a
    // valid identifier). False with errno set: EADDRINUSE when an application listens under
    // that name, EEXIST when something else than a socket has it, or what the directory or the
    // socket calls failed with.
    bool open(const std::string& identifier);

    // The listening socket, or -1 before open succeeded.
    int listener() const { return listener_.get(); }

    // Removes the socket file, unless another application has put its own in its place since.
    void remove();

private:
    UniqueFd directory_;
    std::string identifier_;
    // The socket file made here, known by device and inode.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    UniqueFd listener_;
};

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_SOCKET_FILE_HPP
