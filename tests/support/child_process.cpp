/*
 * Runs a program through a symbolic link in a fresh directory and tracks the child by pid until it
 * is reaped. waitForExit() reaps it and stores the status that killedBy() reads, while
 * waitForZombie() only looks. Once set, reaped_ keeps kill() and the destructor from signalling a
 * pid that the kernel may have reused.
 */
#include "support/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/spawn.hpp"

namespace support {

namespace {

constexpr std::chrono::milliseconds kPollInterval(5);

// Calls `ready` until it is true or `timeout` has passed; true when it became true.
template <typename Ready>
bool PollUntil(std::chrono::milliseconds timeout, Ready ready)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tried before the deadline is checked, so a zero timeout still gives one
    // try.
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                           const std::optional<std::string>& argv0)
    : name_(name)
{
    char directory[] = "/tmp/stopwell-test-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    directory_ = directory;
    const std::string link = directory_ + "/" + name;
    if (symlink(program.c_str(), link.c_str()) != 0) {
        // Saved first, because rmdir may overwrite errno.
        const int error = errno;
        rmdir(directory_.c_str());
        throw std::runtime_error("symlink " + link + ": " + std::strerror(error));
    }
    std::vector<std::string> argv{argv0.value_or(link)};
    argv.insert(argv.end(), args.begin(), args.end());
    try {
        pid_ = Spawn(link, argv);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the link and directory are
        // removed here.
        unlink(link.c_str());
        rmdir(directory_.c_str());
        throw;
    }
}

ChildProcess ChildProcess::Sleeper(const std::string& name)
{
    return ChildProcess(name, "/bin/sleep", {"300"});
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : name_(std::move(other.name_)),
      directory_(std::move(other.directory_)),
      pid_(other.pid_),
      reaped_(other.reaped_),
      status_(other.status_)
{
    // With no pid and no directory, the destructor of the moved-from object neither kills the
    // child nor removes its link.
    other.pid_ = -1;
    other.directory_.clear();
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status;
        // Waits again when a signal interrupts the call, so no zombie is left behind.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!directory_.empty()) {
        // The link goes first, since rmdir removes only an empty directory.
        unlink((directory_ + "/" + name_).c_str());
        rmdir(directory_.c_str());
    }
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    return reaped_ || PollUntil(timeout, [this] {
               // With WNOHANG, waitpid returns 0 while the child still runs, so polling goes on.
               reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
               return reaped_;
           });
}

bool ChildProcess::waitForZombie(std::chrono::milliseconds timeout)
{
    return reaped_ || PollUntil(timeout, [this] {
               siginfo_t info{};
               // WNOWAIT leaves the child to be reaped later. waitid also returns 0 when nothing
               // has ended yet, so the zeroed si_pid tells the two cases apart.
               return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                      info.si_pid == pid_;
           });
}

void ChildProcess::kill()
{
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
    }
}

bool ChildProcess::killedBy(int signal) const
{
    return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == signal;
}

}  // namespace support
