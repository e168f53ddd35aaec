/*
 * Runs a program to its end or to a deadline while collecting its two output streams. The main
 * loop polls both pipes together, so that a program filling one is not blocked while the other is
 * being read. One deadline covers both the reading and the wait for the exit that follows.
 */
#include "support/process/run_program.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/process/child_exit.hpp"
#include "support/process/pipe.hpp"
#include "support/process/spawn.hpp"

namespace support {

namespace {

// Appends what is ready on `pipe` to `text`; closes the pipe at end of file.
void Drain(Pipe& pipe, std::string& text) {
    char buffer[4096];
    const ssize_t length = ::read(pipe.read, buffer, sizeof buffer);
    if (length > 0) {
        text.append(buffer, static_cast<size_t>(length));
    } else if (length == 0 || errno != EINTR) {
        pipe.closeRead();
    }
}

}  // namespace

int ProgramResult::exitCode() const {
    return finished && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout,
                         const std::optional<std::vector<std::string>>& environment) {
    Pipe out;
    Pipe err;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = Spawn(program, argv, out.write, err.write, environment);
    // The test's own write ends must go, or the pipes would not reach end of file when the program
    // ends.
    out.closeWrite();
    err.closeWrite();

    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.read >= 0 || err.read >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // A closed pipe has -1 here, which poll skips, leaving its revents at 0.
        pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        // Any event counts, as a pipe closed with no data left reports POLLHUP and not POLLIN; the
        // read then returns 0.
        if (fds[0].revents != 0) {
            Drain(out, result.out);
        }
        if (fds[1].revents != 0) {
            Drain(err, result.err);
        }
    }
    // Both outputs closed: the program is ending. A program that closed them and runs on is
    // given what is left of the timeout.
    result.finished = ReapWithin(pid,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()),
                                 result.status);
    if (!result.finished) {
        // finished stays false whatever status the wait then stores, so exitCode() gives -1.
        kill(pid, SIGKILL);
        waitpid(pid, &result.status, 0);
    }
    return result;
}

}  // namespace support
