/*
 * Waits for a child with poll on its process descriptor, then takes its state from the wait calls,
 * which do not block.
 */
#include "support/process/child_exit.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/process/timing.hpp"

namespace support {

bool WaitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (descriptor >= 0) {
        // Readable once the child has ended; a signal that interrupts the sleep shortens it.
        for (;;) {
            // Taken afresh each round, so interruptions do not stretch the wait past the deadline.
            const long long left = Milliseconds(deadline - std::chrono::steady_clock::now());
            pollfd entry{descriptor, POLLIN, 0};
            const int ready = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
            if (ready >= 0 || errno != EINTR) {
                break;
            }
        }
        close(descriptor);
    }
    // With WNOHANG, waitid also returns 0 when the child is still running, and si_pid is then 0;
    // WNOWAIT leaves the child to be reaped later.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

bool ReapWithin(pid_t pid, std::chrono::milliseconds timeout, int& status) {
    if (!WaitForEnd(pid, timeout)) {
        return false;
    }
    pid_t reaped;
    while ((reaped = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    return reaped == pid;
}

}  // namespace support
