#include "support/fakes/fake_pexor.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <set>

#include "pexor/pexor.h"

struct PxrProcess {
    int32_t index;
    fake_pexor::Entry entry;
};

struct PxrSnapshot {
    std::vector<PxrProcess> processes;
};

namespace {

std::vector<fake_pexor::Entry> gEntries;
bool gFail = false;
std::vector<std::string> gCalls;
std::set<const PxrSnapshot*> gLive;

void Log(std::string call) {
    gCalls.push_back(std::move(call));
}

bool IsLive(const PxrSnapshot* snapshot) {
    return gLive.count(snapshot) != 0;
}

bool IsLive(const PxrProcess* process) {
    for (const PxrSnapshot* snapshot : gLive) {
        const auto& processes = snapshot->processes;
        if (!processes.empty() && process >= processes.data() &&
            process < processes.data() + processes.size()) {
            return true;
        }
    }
    return false;
}

// Whether `pid` is an unreaped child of this process; asks without reaping anything.
bool IsOwnChild(pid_t pid) {
    siginfo_t info{};
    return pid > 0 &&
           waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

}  // namespace

namespace fake_pexor {

void Reset(std::vector<Entry> entries, bool fail) {
    gEntries = std::move(entries);
    gFail = fail;
    gCalls.clear();
}

const std::vector<std::string>& Calls() {
    return gCalls;
}

}  // namespace fake_pexor

extern "C" {

PxrSnapshot* PxrCreateRunningProcessSnapshot(void) {
    if (gFail) {
        Log("create -> null");
        return nullptr;
    }
    Log("create");
    auto* snapshot = new PxrSnapshot;
    for (size_t i = 0; i < gEntries.size(); ++i) {
        snapshot->processes.push_back(PxrProcess{static_cast<int32_t>(i), gEntries[i]});
    }
    gLive.insert(snapshot);
    return snapshot;
}

PxrProcess* PxrEnumRunningProcess(PxrSnapshot* snapshot, int32_t index) {
    if (!IsLive(snapshot)) {
        Log("stale handle");
        return nullptr;
    }
    if (index < 0 || static_cast<size_t>(index) >= snapshot->processes.size()) {
        Log("enum " + std::to_string(index) + " -> null");
        return nullptr;
    }
    Log("enum " + std::to_string(index));
    return &snapshot->processes[static_cast<size_t>(index)];
}

const char* PxrGetProcessName(PxrProcess* process) {
    if (!IsLive(process)) {
        Log("stale handle");
        return "";
    }
    Log("name " + std::to_string(process->index));
    return process->entry.name.c_str();
}

int64_t PxrGetProcessPID(PxrProcess* process) {
    if (!IsLive(process)) {
        Log("stale handle");
        return 0;
    }
    Log("pid " + std::to_string(process->index));
    return process->entry.pid;
}

void PxrReleaseSnapshot(PxrSnapshot* snapshot) {
    if (!IsLive(snapshot)) {
        Log("stale handle");
        return;
    }
    Log("release");
    gLive.erase(snapshot);
    delete snapshot;
}

int __real_kill(pid_t pid, int signal);

int __wrap_kill(pid_t pid, int signal) {
    Log("kill " + std::to_string(pid) + " " + std::to_string(signal));
    if (!IsOwnChild(pid)) {
        errno = ESRCH;
        return -1;
    }
    return __real_kill(pid, signal);
}

}  // extern "C"
