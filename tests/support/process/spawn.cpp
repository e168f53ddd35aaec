#include "support/process/spawn.hpp"

#include <fcntl.h>
#include <grp.h>  // setgroups
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace support {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls. Any failure is
// reported to the parent as an errno through `reportFd`.
[[noreturn]] void ExecChild(const char* path, char* const* argv, char* const* envp, int outFd,
                            int errFd, pid_t parent, int reportFd, const SpawnUser* user) {
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The groups and gid go first, while the child may still change them.
    const bool becameUser = user == nullptr || (setgroups(0, nullptr) == 0 &&
                                                setresgid(user->gid, user->gid, user->gid) == 0 &&
                                                setresuid(user->uid, user->uid, user->uid) == 0);
    if (becameUser && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent && null >= 0 &&
        dup2(null, STDIN_FILENO) >= 0 && (outFd < 0 || dup2(outFd, STDOUT_FILENO) >= 0) &&
        (errFd < 0 || dup2(errFd, STDERR_FILENO) >= 0)) {
        execve(path, argv, envp);
    }
    const int error = errno != 0 ? errno : ECHILD;
    const ssize_t ignored = write(reportFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// The entries as the null-terminated array of pointers that exec takes; they must outlive it.
std::vector<char*> Pointers(const std::vector<std::string>& entries) {
    std::vector<char*> pointers;
    for (const std::string& entry : entries) {
        pointers.push_back(const_cast<char*>(entry.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t Spawn(const std::string& path, const std::vector<std::string>& argv, int outFd, int errFd,
            const std::optional<std::vector<std::string>>& environment,
            const std::optional<SpawnUser>& user) {
    // Everything the child needs is laid out before the fork: it may only make system calls.
    std::vector<char*> arguments = Pointers(argv);
    std::vector<char*> variables = environment ? Pointers(*environment) : std::vector<char*>();
    char* const* envp = environment ? variables.data() : environ;

    // The child writes errno here when exec fails; a successful exec closes it (O_CLOEXEC),
    // so end of file tells the parent that the program runs under its new name.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        ExecChild(path.c_str(), arguments.data(), envp, outFd, errFd, parent, report[1],
                  user ? &*user : nullptr);
    }
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    int error = 0;
    ssize_t length;
    do {
        length = read(report[0], &error, sizeof error);
    } while (length < 0 && errno == EINTR);
    close(report[0]);
    if (length != 0) {
        int status;
        waitpid(pid, &status, 0);
        throw std::runtime_error("cannot start " + path + ": " +
                                 std::strerror(length > 0 ? error : errno));
    }
    return pid;
}

}  // namespace support
