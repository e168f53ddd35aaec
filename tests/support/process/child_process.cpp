/*
 * Starts a child through a named link or by fork, and owns its pid, its link directory and the
 * read end of its output until destruction. A child can be waited for with or without reaping, and
 * only reaping sets reaped_ and status_, which the signalling and exit queries then go by. Output
 * flows from the pipe through readMore into pending_, from which readLine and readOutput take it.
 * A move passes everything on and leaves a source that owns nothing.
 */
#include "support/process/child_process.hpp"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>  // chmod
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/process/child_exit.hpp"
#include "support/process/pipe.hpp"
#include "support/process/process_state.hpp"
#include "support/process/spawn.hpp"
#include "support/process/timing.hpp"

namespace support {

ChildProcess::ChildProcess(const std::string& name, const std::string& program,
                           const std::vector<std::string>& args, const ChildOptions& options)
    : name_(name), directory_(std::in_place) {
    const std::string link = directory_->path() + "/" + name;
    if (options.user && chmod(directory_->path().c_str(), 0755) != 0) {
        throw std::runtime_error("chmod " + directory_->path() + ": " + std::strerror(errno));
    }
    if (symlink(program.c_str(), link.c_str()) != 0) {
        throw std::runtime_error("symlink " + link + ": " + std::strerror(errno));
    }
    std::vector<std::string> argv{options.argv0.value_or(link)};
    argv.insert(argv.end(), args.begin(), args.end());
    if (options.captureOutput) {
        Pipe output;
        pid_ = Spawn(link, argv, output.write, output.write, options.environment, options.user);
        // output still closes its write end when this scope ends. If the test kept that end open,
        // reading would never reach the end of output.
        output_ = output.takeRead();
    } else {
        pid_ = Spawn(link, argv, -1, -1, options.environment, options.user);
    }
    // Exec has closed the report pipe before the kernel has laid out the new command line, and
    // names longer than the kernel's 15 bytes are read from it. A program that has already
    // ended its first thread shows an empty one for good.
    constexpr std::chrono::seconds kExecWait(10);
    Eventually(
        [this] {
            // An empty file means the command line is not there yet. A child that is a zombie or
            // whose state cannot be read ends the wait early.
            std::ifstream file("/proc/" + std::to_string(pid_) + "/cmdline");
            return file.get() != std::ifstream::traits_type::eof() || ProcessState(pid_) == 'Z' ||
                   ProcessState(pid_) == '?';
        },
        kExecWait);
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid) {}

ChildProcess ChildProcess::Sleeper(const std::string& name) {
    return ChildProcess(name, "/bin/sleep", {"300"});
}

ChildProcess ChildProcess::Fork(const std::function<int()>& body) {
    // Read before the fork for the child to compare with getppid(): a parent that died before
    // prctl sends no death signal, and the changed parent pid shows it.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Like a spawned child, it does not outlive the test process.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            _exit(127);
        }
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise run or be written twice.
        _exit(body());
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : name_(std::move(other.name_)),
      directory_(std::move(other.directory_)),
      pid_(other.pid_),
      reaped_(other.reaped_),
      status_(other.status_),
      output_(other.output_),
      pending_(std::move(other.pending_)) {
    // Without this the source's destructor would kill and reap the child that the new object now
    // owns.
    other.pid_ = -1;
    other.directory_.reset();
    other.output_ = -1;
}

ChildProcess::~ChildProcess() {
    // Once reaped, the pid may belong to another process, so it must not be signalled again.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    if (output_ >= 0) {
        close(output_);
    }
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (!reaped_) {
        reaped_ = ReapWithin(pid_, timeout, status_);
    }
    return reaped_;
}

bool ChildProcess::waitForZombie(std::chrono::milliseconds timeout) {
    return reaped_ || WaitForEnd(pid_, timeout);
}

void ChildProcess::kill(int signal) {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, signal);
    }
}

int ChildProcess::exitCode() const {
    return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::killedBy(int signal) const {
    return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == signal;
}

bool ChildProcess::readMore(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const long long left = Milliseconds(deadline - std::chrono::steady_clock::now());
        // Time is checked before the pipe, so a timeout of 0 reads nothing new, even if output is
        // waiting.
        if (output_ < 0 || left <= 0) {
            return false;
        }
        pollfd entry{output_, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        // A timeout or an interruption goes round again, and the check of the deadline at the top
        // decides.
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t length = read(output_, buffer, sizeof buffer);
        if (length > 0) {
            pending_.append(buffer, static_cast<size_t>(length));
            return true;
        }
        if (length == 0 || errno != EINTR) {  // end of output: every writer has closed it
            close(output_);
            output_ = -1;
            return false;
        }
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
        if (!readMore(deadline)) {
            // An unfinished line stays in pending_ for a later call.
            return std::nullopt;
        }
    }
    std::string line = pending_.substr(0, end);
    // With ab, a line feed and cd pending, the call returns ab and keeps cd.
    pending_.erase(0, end + 1);
    return line;
}

std::string ChildProcess::readOutput(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (readMore(deadline)) {}
    std::string rest;
    rest.swap(pending_);
    return rest;
}

}  // namespace support
