#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_PIPE_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_PIPE_HPP

namespace support {

// Both ends of a fresh pipe, close-on-exec, each closed when the object goes unless closed or
// taken before. Throws std::runtime_error when no pipe can be made.
struct Pipe {
    int read = -1;
    int write = -1;

    Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe();

    void closeRead();
    void closeWrite();
    // Hands the read end over to the caller, who closes it.
    int takeRead();
};

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_PIPE_HPP
