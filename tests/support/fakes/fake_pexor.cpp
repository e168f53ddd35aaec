/*
 * Serves process snapshots from an in-memory table and logs the library calls made on them as
 * text. Tests fill gEntries through Reset, Add and Remove; a create call copies the entries it
 * needs into a new snapshot, so later changes to the table leave existing snapshots alone. The set
 * of live snapshots is shared by the create, query and release calls, and decides whether a handle
 * still counts. A snapshot and the entry pointers taken from it are good from the create call
 * until the release.
 */
#include "support/fakes/fake_pexor.hpp"

#include <algorithm>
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
FakeLog gLog;
// Snapshots created and not yet released. Reset leaves the set alone, so a snapshot taken before a
// Reset can still be read and released after it.
std::set<const PxrSnapshot*> gLive;

bool IsLive(const PxrSnapshot* snapshot) {
    return gLive.count(snapshot) != 0;
}

bool IsLive(const PxrProcess* process) {
    for (const PxrSnapshot* snapshot : gLive) {
        const auto& processes = snapshot->processes;
        // Tests the address alone, without reading through `process`, which may point into a
        // snapshot already deleted.
        if (!processes.empty() && process >= processes.data() &&
            process < processes.data() + processes.size()) {
            return true;
        }
    }
    return false;
}

PxrSnapshot* NewSnapshot(std::vector<PxrProcess> processes) {
    auto* snapshot = new PxrSnapshot{std::move(processes)};
    gLive.insert(snapshot);
    return snapshot;
}

}  // namespace

namespace fake_pexor {

void Reset(std::vector<Entry> entries, bool fail) {
    gEntries = std::move(entries);
    gFail = fail;
    gLog.clear();
}

void Add(Entry entry) {
    gEntries.push_back(std::move(entry));
}

void Remove(int64_t pid) {
    gEntries.erase(std::remove_if(gEntries.begin(), gEntries.end(),
                                  [pid](const Entry& entry) { return entry.pid == pid; }),
                   gEntries.end());
}

const FakeLog& Log() {
    return gLog;
}

std::vector<std::string> Calls() {
    return gLog.calls();
}

}  // namespace fake_pexor

namespace {

void Record(std::string call) {
    gLog.add(std::move(call));
}

}  // namespace

extern "C" {

PxrSnapshot* PxrCreateRunningProcessSnapshot(void) {
    if (gFail) {
        Record("create -> null");
        return nullptr;
    }
    Record("create");
    std::vector<PxrProcess> processes;
    for (size_t i = 0; i < gEntries.size(); ++i) {
        processes.push_back(PxrProcess{static_cast<int32_t>(i), gEntries[i]});
    }
    return NewSnapshot(std::move(processes));
}

PxrSnapshot* PxrCreateSingleProcessSnapshot(int64_t pid) {
    Record("create " + std::to_string(pid));
    std::vector<PxrProcess> processes;
    for (const fake_pexor::Entry& entry : gEntries) {
        if (entry.pid == pid) {
            // An entry with name "a" and nameNow "b" shows as "a" in a snapshot of all processes
            // and as "b" here; an empty nameNow falls back to the listed name.
            fake_pexor::Entry now{
                entry.nameNow.empty() ? entry.name : entry.nameNow, pid, {}, entry.parent};
            processes.push_back(PxrProcess{0, now});
            break;
        }
    }
    // With no entry for `pid` the snapshot is empty, not null: enumerating index 0 gives null, and
    // the caller still has the snapshot to release.
    return NewSnapshot(std::move(processes));
}

PxrProcess* PxrEnumRunningProcess(PxrSnapshot* snapshot, int32_t index) {
    if (!IsLive(snapshot)) {
        Record("stale handle");
        return nullptr;
    }
    if (index < 0 || static_cast<size_t>(index) >= snapshot->processes.size()) {
        Record("enum " + std::to_string(index) + " -> null");
        return nullptr;
    }
    Record("enum " + std::to_string(index));
    return &snapshot->processes[static_cast<size_t>(index)];
}

const char* PxrGetProcessName(PxrProcess* process) {
    if (!IsLive(process)) {
        Record("stale handle");
        return "";
    }
    Record("name " + std::to_string(process->index));
    return process->entry.name.c_str();
}

int64_t PxrGetProcessPID(PxrProcess* process) {
    if (!IsLive(process)) {
        Record("stale handle");
        return 0;
    }
    Record("pid " + std::to_string(process->index));
    return process->entry.pid;
}

int64_t PxrGetProcessParentPID(PxrProcess* process) {
    if (!IsLive(process)) {
        Record("stale handle");
        return 0;
    }
    Record("parent " + std::to_string(process->index));
    return process->entry.parent;
}

void PxrReleaseSnapshot(PxrSnapshot* snapshot) {
    if (!IsLive(snapshot)) {
        Record("stale handle");
        return;
    }
    Record("release");
    // The snapshot must leave gLive when it is deleted: the entry check walks every snapshot in
    // the set and would read freed memory through one left behind.
    gLive.erase(snapshot);
    delete snapshot;
}

}  // extern "C"
