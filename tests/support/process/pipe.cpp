/*
 * Opens a pipe and marks each end that is closed or handed over with -1, so that closing it again
 * does nothing.
 */
#include "support/process/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace support {

Pipe::Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    read = fds[0];
    write = fds[1];
}

Pipe::~Pipe() {
    closeRead();
    closeWrite();
}

void Pipe::closeRead() {
    if (read >= 0) {
        close(read);
    }
    read = -1;
}

void Pipe::closeWrite() {
    if (write >= 0) {
        close(write);
    }
    write = -1;
}

int Pipe::takeRead() {
    const int fd = read;
    // Keeps the destructor from closing the caller's descriptor.
    read = -1;
    return fd;
}

}  // namespace support
