#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>  // strerrorname_np

#include "stopwell/system.hpp"

namespace os {

std::string ErrorName(int error) {
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : "error " + std::to_string(error);
}

pid_t OwnProcessId() {
    return getpid();
}

pid_t ProcessGroup(pid_t pid) {
    return getpgid(pid);
}

pid_t OwnProcessGroup() {
    return getpgrp();
}

int SignalProcessGroup(pid_t group, int signal) {
    return group > 1 ? kill(-group, signal) : (errno = EINVAL, -1);
}

int OpenProcess(pid_t pid) {
    // Through syscall(): glibc 2.36 declares its wrappers without C linkage for C++.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void CloseProcess(int descriptor) {
    close(descriptor);
}

int SignalProcess(int descriptor, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, descriptor, signal, nullptr, 0));
}

int SignalProcessId(pid_t pid, int signal) {
    return kill(pid, signal);
}

std::vector<int> WaitForAnyToEnd(const std::vector<int>& descriptors, int timeoutMs) {
    // A process descriptor becomes readable when its process has ended.
    std::vector<pollfd> entries;
    for (int descriptor : descriptors) {
        entries.push_back(pollfd{descriptor, POLLIN, 0});
    }
    // A signal that interrupts the sleep does not shorten it: poll again for what is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = poll(entries.data(), entries.size(), left.count() > 0 ? int(left.count()) : 0);
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }
    std::vector<int> ended;
    for (const pollfd& entry : entries) {
        if (ready > 0 && entry.revents != 0) {
            ended.push_back(entry.fd);
        }
    }
    return ended;
}

}  // namespace os
