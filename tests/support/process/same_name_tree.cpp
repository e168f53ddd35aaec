// same-name-tree LOG CHILDREN [FIRST_CHILD_PID]: an application of one process name in a tree,
// as a database server or a web server with workers is: a parent and CHILDREN children of the
// same name (forked, so they carry the parent's name), where the parent alone knows how to stop
// them. Run under a made-up name.
//
// The parent, on SIGTERM, SIGINT or SIGQUIT, sends SIGTERM to each child, waits for them and
// exits 0. A child that ends before the parent was asked to stop is what a real server takes for
// a crash (a database restarts recovery, a web server starts a replacement): the parent records
// it. Every child records each signal it gets with its sender (the kernel's si_pid), and ends on
// it. With FIRST_CHILD_PID, the parent writes the namespace's ns_last_pid before each fork so
// that the children get pids from FIRST_CHILD_PID on, lower than its own when it was started
// with a higher one: as happens on any machine whose pids have wrapped. That needs a PID
// namespace of the caller's own, with its /proc mounted (unshare --pid --fork --mount-proc).
//
// LOG gets one line per event, appended whole with one write():
//   ready PARENT CHILD...                   the children are running
//   parent PID got SIG from SENDER          the parent was asked to stop
//   child PID got SIG from SENDER           a child got a signal
//   crash: child PID ended before the parent was asked
//   parent done
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int gLog = -1;

void Record(const std::string& line) {
    const std::string whole = line + "\n";
    if (write(gLog, whole.data(), whole.size()) < 0) {
        std::perror("same-name-tree: log");
    }
}

// A descriptor that reads the signals of `signals`, which are blocked so that only it sees them.
int SignalReader(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) {
        sigaddset(&set, signal);
    }
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC);
}

bool ReadSignal(int reader, signalfd_siginfo& info) {
    return read(reader, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

[[noreturn]] void Child(int reader) {
    const std::string self = std::to_string(getpid());
    for (;;) {
        signalfd_siginfo info{};
        if (ReadSignal(reader, info)) {
            Record("child " + self + " got " + std::to_string(info.ssi_signo) + " from " +
                   std::to_string(info.ssi_pid));
            _exit(info.ssi_pid == static_cast<uint32_t>(getppid()) ? 0 : 1);
        }
    }
}

void SetLastPid(long pid) {
    const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    const std::string text = std::to_string(pid);
    if (fd < 0 || write(fd, text.data(), text.size()) < 0) {
        std::perror("same-name-tree: ns_last_pid");
        std::exit(2);
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: same-name-tree LOG CHILDREN [FIRST_CHILD_PID]\n");
        return 2;
    }
    gLog = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int children = std::atoi(argv[2]);
    const long firstChild = argc > 3 ? std::atol(argv[3]) : 0;
    if (gLog < 0 || children < 0) {
        std::perror("same-name-tree");
        return 2;
    }
    // Every signal a stop command might send, and the children's exits, are read in order.
    const int reader = SignalReader({SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGCHLD});
    std::vector<pid_t> pids;
    std::string ready = "ready " + std::to_string(getpid());
    for (int i = 0; i < children; ++i) {
        if (firstChild > 0) {
            SetLastPid(firstChild + i - 1);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            Child(reader);
        }
        pids.push_back(pid);
        ready += " " + std::to_string(pid);
    }
    Record(ready);
    bool asked = false;
    size_t ended = 0;
    while (ended < pids.size() || !asked) {
        signalfd_siginfo info{};
        if (!ReadSignal(reader, info)) {
            continue;
        }
        if (info.ssi_signo == SIGCHLD) {
            while (const pid_t pid = waitpid(-1, nullptr, WNOHANG)) {
                if (pid < 0) {
                    break;
                }
                ++ended;
                if (!asked) {
                    Record("crash: child " + std::to_string(pid) +
                           " ended before the parent was asked");
                }
            }
            continue;
        }
        Record("parent " + std::to_string(getpid()) + " got " + std::to_string(info.ssi_signo) +
               " from " + std::to_string(info.ssi_pid));
        if (info.ssi_signo == SIGHUP || info.ssi_signo == SIGUSR1 || asked) {
            continue;
        }
        asked = true;
        for (const pid_t pid : pids) {
            kill(pid, SIGTERM);
        }
    }
    Record("parent done");
    return 0;
}
