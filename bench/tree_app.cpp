// tree_app CHILDREN DELAY_MS: the close benchmark's application tree. A parent forks CHILDREN
// children (which carry its name) and prints "ready"; on SIGTERM it waits DELAY_MS, as an
// application finishing its work would, then sends SIGTERM to each child, reaps them all and
// exits. A child exits on SIGTERM. With 0 children it is a single process that closes DELAY_MS
// after it is asked, the same program as the tree for the single-process row.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tree_app CHILDREN DELAY_MS\n");
        return 2;
    }
    const int children = std::atoi(argv[1]);
    const long delayMs = std::atol(argv[2]);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    std::vector<pid_t> pids;
    for (int i = 0; i < children; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            int signal = 0;
            sigwait(&term, &signal);
            _exit(0);
        }
        pids.push_back(pid);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&term, &signal);
    const timespec delay{delayMs / 1000, (delayMs % 1000) * 1000000};
    nanosleep(&delay, nullptr);
    for (const pid_t pid : pids) {
        kill(pid, SIGTERM);
    }
    while (wait(nullptr) > 0) {}
    return 0;
}
