/*
 * Plays the operating system's process calls from a scripted world of scheduled exits, refused
 * signals, groups and made-up descriptors, set up through fake_system and read back by the os
 * functions. Time is the shared fake counter, which WaitForAnyToEnd moves on; each exit it reaches
 * also leaves fake_pexor's table, so the two fakes agree on what is running. A process must be
 * opened before it can be signalled by descriptor or waited for, since both look the descriptor up
 * in gDescriptors.
 */
#include "support/fakes/fake_system.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>  // strerrorname_np
#include <map>
#include <set>
#include <string>

#include "stopwell/system.hpp"
#include "support/fakes/fake_monotonic_counter.hpp"
#include "support/fakes/fake_pexor.hpp"

namespace {

constexpr uint64_t kNsPerMs = 1000000;

FakeLog gLog;

// Sorted by time, so begin() is the next exit. Several processes may end at the same reading; they
// then come in the order they were scheduled.
std::multimap<uint64_t, pid_t> gExits;  // fake clock reading to the process that ends then
bool gWithoutDescriptors = false;
std::map<pid_t, int> gRefused;
std::set<pid_t> gEndBeforeOpen;
std::map<pid_t, pid_t> gGroups;
std::function<void(int)> gAfterWait;
int gWaits = 0;
std::map<int, pid_t> gDescriptors;
// Counts on across a Reset, so a descriptor left over from before it is not mistaken for one
// opened later.
int gNextDescriptor = 1000;

// Whether `pid` is an unreaped child of this process; asks without reaping anything.
bool IsOwnChild(pid_t pid) {
    siginfo_t info{};
    // waitid fails for a pid that is not a child. WNOHANG makes it return 0 at once for a child
    // still running, and WNOWAIT leaves an ended one to be reaped by its owner.
    return pid > 0 &&
           waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// A refusal comes first, even for a real child. Otherwise only a child of the test gets a real
// signal: a made-up pid may match an unrelated process on the machine, so it just reports success.
int Deliver(pid_t pid, int signal) {
    const auto refused = gRefused.find(pid);
    if (refused != gRefused.end()) {
        errno = refused->second;
        return -1;
    }
    return IsOwnChild(pid) ? ::kill(pid, signal) : 0;
}

}  // namespace

namespace fake_system {

void Reset() {
    gExits.clear();
    gWithoutDescriptors = false;
    gRefused.clear();
    gEndBeforeOpen.clear();
    gGroups.clear();
    gAfterWait = nullptr;
    gWaits = 0;
    gDescriptors.clear();
    gLog.clear();
}

const FakeLog& Log() {
    return gLog;
}

void ScheduleExit(pid_t pid, uint64_t afterMs) {
    // With the counter at 5000000 and `afterMs` 20, the exit falls at 25000000. It is fixed now;
    // moving the counter later does not shift it.
    gExits.emplace(FakeMonotonicCounter::counter + afterMs * kNsPerMs, pid);
}

void WithoutDescriptors() {
    gWithoutDescriptors = true;
}

void Refuse(pid_t pid, int error) {
    gRefused[pid] = error;
}

void EndBeforeOpen(pid_t pid) {
    gEndBeforeOpen.insert(pid);
}

void SetGroup(pid_t pid, pid_t group) {
    gGroups[pid] = group;
}

void AfterWait(std::function<void(int)> hook) {
    gAfterWait = std::move(hook);
}

int OpenDescriptors() {
    return static_cast<int>(gDescriptors.size());
}

}  // namespace fake_system

namespace os {

// Named as the real body names them, so that report lines read the same.
std::string ErrorName(int error) {
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : "error " + std::to_string(error);
}

pid_t OwnProcessId() {
    return getpid();
}

pid_t ProcessGroup(pid_t pid) {
    const auto group = gGroups.find(pid);
    return group != gGroups.end() ? group->second : getpgrp();
}

pid_t OwnProcessGroup() {
    return getpgrp();
}

int SignalProcessGroup(pid_t group, int signal) {
    gLog.add("killpg " + std::to_string(group) + " " + std::to_string(signal));
    return 0;
}

int OpenProcess(pid_t pid) {
    gLog.add("open " + std::to_string(pid));
    if (gWithoutDescriptors) {
        errno = ENOSYS;
        return -1;
    }
    // The erase both asks and clears the mark, so only the first open fails and a second one of
    // the same pid succeeds.
    if (gEndBeforeOpen.erase(pid) != 0) {
        fake_pexor::Remove(pid);
        errno = ESRCH;
        return -1;
    }
    gDescriptors[gNextDescriptor] = pid;
    return gNextDescriptor++;
}

void CloseProcess(int descriptor) {
    gDescriptors.erase(descriptor);
}

int SignalProcess(int descriptor, int signal) {
    const pid_t pid = gDescriptors.at(descriptor);
    gLog.add("signal " + std::to_string(pid) + " " + std::to_string(signal));
    return Deliver(pid, signal);
}

int SignalProcessId(pid_t pid, int signal) {
    gLog.add("kill " + std::to_string(pid) + " " + std::to_string(signal));
    return Deliver(pid, signal);
}

std::vector<int> WaitForAnyToEnd(const std::vector<int>& descriptors, int timeoutMs) {
    // Descriptors are logged as their pids: watching 7 and 9 for 50 ms gives "wait 7 9 50",
    // watching none gives "wait - 50".
    std::string call = "wait";
    for (const int descriptor : descriptors) {
        call += " " + std::to_string(gDescriptors.at(descriptor));
    }
    gLog.add(call + (descriptors.empty() ? " - " : " ") + std::to_string(timeoutMs));

    // Say the wait is 50 ms, with exits due after 10 ms (unwatched), 30 ms (watched) and 40 ms.
    // The clock goes to 10, then 30, and the wait ends there; the exit at 40 stays scheduled for a
    // later wait.
    const uint64_t end =
        FakeMonotonicCounter::counter + static_cast<uint64_t>(timeoutMs) * kNsPerMs;
    std::vector<int> ended;
    // Exits come in their order until one of them is a watched process's, which ends the wait.
    while (!gExits.empty() && gExits.begin()->first <= end && ended.empty()) {
        // A copy, because the next line erases the element it comes from.
        const auto [when, pid] = *gExits.begin();
        gExits.erase(gExits.begin());
        FakeMonotonicCounter::counter = when;
        fake_pexor::Remove(pid);
        for (const int descriptor : descriptors) {
            if (gDescriptors.at(descriptor) == pid) {
                ended.push_back(descriptor);
            }
        }
    }
    if (ended.empty()) {
        FakeMonotonicCounter::counter = end;
    }
    // The hook sees the clock and the process table already moved on, before the caller gets the
    // result. Waits are numbered only while a hook is set.
    if (gAfterWait) {
        gAfterWait(++gWaits);
    }
    return ended;
}

}  // namespace os
