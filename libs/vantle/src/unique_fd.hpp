// Ownership of one file descriptor.
#ifndef STOPWELL_LIBS_VANTLE_SRC_UNIQUE_FD_HPP
#define STOPWELL_LIBS_VANTLE_SRC_UNIQUE_FD_HPP

#include <unistd.h>

namespace vantle::detail {

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        // close() is not retried on EINTR: on Linux the descriptor is gone either way.
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_UNIQUE_FD_HPP
