#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_PROCESS_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_PROCESS_HPP

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/process/spawn.hpp"
#include "support/process/temp_dir.hpp"

namespace support {

// How a ChildProcess is started, beyond its name, program and arguments.
struct ChildOptions {
    // argv[0]; the path of the link that carries the name when not given.
    std::optional<std::string> argv0;
    // The child's whole environment ("NAME=value" entries, see EnvironmentWith); the test's
    // own when not given.
    std::optional<std::vector<std::string>> environment;
    // Standard output and error go to one pipe that readLine() and readOutput() read, in
    // place of the test's own.
    bool captureOutput = false;
    // The user the child runs as (uid and gid, no supplementary groups); the test's own when
    // not given. The link that carries the name is then in a directory that user can search.
    std::optional<SpawnUser> user;
};

// A child process of the test. It is only ever signalled by its pid, and the destructor kills
// and reaps it if it is still there, also when a test fails.
class ChildProcess {
public:
    // Starts `program` (an absolute path) with `args` under the process name `name`: through a
    // symbolic link of that name in a fresh temporary directory, since the kernel names a
    // process after the file it executes. Returns once the program runs under its name;
    // throws std::runtime_error when it cannot be started.
    ChildProcess(const std::string& name, const std::string& program,
                 const std::vector<std::string>& args = {}, const ChildOptions& options = {});
    // A child that sleeps long enough for any test: the usual target to be ended.
    static ChildProcess Sleeper(const std::string& name);
    // Runs `body` in a forked copy of the test process, which exits with body's result. The
    // copy keeps the test's own process name; name() is empty.
    static ChildProcess Fork(const std::function<int()>& body);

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
    // Sends `signal` to the child unless it has been reaped; does not wait.
    void kill(int signal = SIGKILL);

    // The wait status (as for WIFSIGNALED and friends) once waitForExit() returned true.
    int status() const { return status_; }
    // The exit code once waitForExit() saw the child exit; -1 when it has not, or was killed.
    int exitCode() const;
    // Whether waitForExit() saw the child die of `signal`.
    bool killedBy(int signal) const;

    // With captureOutput: the next line of the child's output, without its line feed, once it
    // is complete. Nothing when the output ends first or `timeout` passes.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // With captureOutput: the rest of the child's output, up to its end or until `timeout`
    // passes, whichever comes first.
    std::string readOutput(std::chrono::milliseconds timeout);

private:
    explicit ChildProcess(pid_t pid);
    // Reads what the output pipe holds into pending_, waiting until `deadline` for something;
    // false at end of output or when the deadline passes.
    bool readMore(std::chrono::steady_clock::time_point deadline);

    std::string name_;
    std::optional<TempDir> directory_;  // holds the link named `name_`
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int output_ = -1;      // read end of the captured output, or -1
    std::string pending_;  // output read but not yet handed out
};

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_PROCESS_HPP
