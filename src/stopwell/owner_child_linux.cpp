#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "stopwell/owner_child.hpp"
#include "stopwell/system.hpp"

namespace {

// The first byte of what the child writes: the body's answer follows, or why there is none.
constexpr char kAnswer = 'A';
constexpr char kFailure = 'F';

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// Takes the owner's ids: groups first and the user last, since only root may change the others.
std::string TakeIds(const ProcessOwner& owner) {
    if (geteuid() == owner.uid && getegid() == owner.gid) {
        return "";
    }
    if (setgroups(owner.groups.size(), owner.groups.data()) != 0) {
        return "setgroups: " + os::ErrorName(errno);
    }
    if (setgid(owner.gid) != 0) {
        return "setgid: " + os::ErrorName(errno);
    }
    if (setuid(owner.uid) != 0) {
        return "setuid: " + os::ErrorName(errno);
    }
    return "";
}

[[noreturn]] void RunChild(const ProcessOwner& owner, const std::function<std::string()>& body,
                           pid_t parent, int out) {
    const std::string failure = TakeIds(owner);
    // Set after the change of ids, which clears it; the parent may have gone in between.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(1);
    }
    WriteAll(out, failure.empty() ? kAnswer + body() : kFailure + failure);
    _exit(0);
}

// Reads `fd` up to its end or until `deadline`; false when the deadline came first.
bool ReadUntilEnd(int fd, std::chrono::steady_clock::time_point deadline, std::string& text) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return false;
        }
        if (ready < 0) {
            return true;  // nothing more can be read: what came so far is the answer
        }
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

OwnerChildResult RunAsOwner(const ProcessOwner& owner, const std::function<std::string()>& body,
                            int timeoutMs) {
    OwnerChildResult result;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        result.failure = "pipe: " + os::ErrorName(errno);
        return result;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        RunChild(owner, body, parent, ends[1]);
    }
    close(ends[1]);
    if (child < 0) {
        result.failure = "fork: " + os::ErrorName(errno);
        close(ends[0]);
        return result;
    }
    std::string text;
    const bool ended = ReadUntilEnd(
        ends[0], std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), text);
    close(ends[0]);
    if (!ended) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!ended) {
        result.failure = "no answer within " + std::to_string(timeoutMs) + " ms";
    } else if (text.empty()) {
        result.failure = "the child ended without an answer";
    } else if (text[0] == kFailure) {
        result.failure = text.substr(1);
    } else {
        result.answer = text.substr(1);
    }
    return result;
}
