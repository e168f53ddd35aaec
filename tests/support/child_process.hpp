#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace support {

// A child process running under a process name of the test's choosing.
//
// The program is started through a symbolic link named `name` in a fresh temporary directory:
// the kernel names a process after the file it executes. The child is only ever signalled by
// its pid, and the destructor kills and reaps it if it is still there, also when a test fails.
class ChildProcess {
public:
    // Starts `program` (an absolute path) with `args`. argv[0] is the path of the link, or
    // `argv0` when given. Returns once the program runs under its name; throws
    // std::runtime_error when it cannot be started. Standard output and error are the test's.
    ChildProcess(const std::string& name, const std::string& program, const std::vector<std::string>& args = {},
                 const std::optional<std::string>& argv0 = std::nullopt);
    // A child that sleeps long enough for any test: the usual target to be ended.
    static ChildProcess Sleeper(const std::string& name);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    const std::string& name() const { return name_; }

    // Waits up to `timeout` for the child to end and reaps it. True when it has ended; then
    // status() is its wait status. Returns at once when it was reaped before.
    bool waitForExit(std::chrono::milliseconds timeout);
    // Waits up to `timeout` for the child to end without reaping it: the child stays a zombie
    // under its name until waitForExit() or the destructor.
    bool waitForZombie(std::chrono::milliseconds timeout);
    // Sends SIGKILL to the child unless it has been reaped; does not wait.
    void kill();

    // The wait status (as for WIFSIGNALED and friends) once waitForExit() returned true.
    int status() const { return status_; }
    // Whether waitForExit() saw the child die of `signal`.
    bool killedBy(int signal) const;

private:
    std::string name_;
    std::string directory_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace support
