#include "pexor/pexor.h"

#include <memory>

#include "snapshot.hpp"

namespace {

// A new snapshot filled by `list`, or null. No exception may cross the C interface: running
// out of memory is a failed snapshot.
template <typename List>
PxrSnapshot* CreateSnapshot(List list) {
    try {
        auto snapshot = std::make_unique<PxrSnapshot>();
        if (!list(snapshot->processes)) {
            return nullptr;
        }
        return snapshot.release();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

PxrSnapshot* PxrCreateRunningProcessSnapshot(void) {
    return CreateSnapshot(ListRunningProcesses);
}

PxrSnapshot* PxrCreateSingleProcessSnapshot(int64_t pid) {
    return CreateSnapshot(
        [pid](std::vector<PxrProcess>& processes) { return ListProcess(pid, processes); });
}

PxrProcess* PxrEnumRunningProcess(PxrSnapshot* snapshot, int32_t index) {
    if (snapshot == nullptr || index < 0 ||
        static_cast<size_t>(index) >= snapshot->processes.size()) {
        return nullptr;
    }
    return &snapshot->processes[static_cast<size_t>(index)];
}

const char* PxrGetProcessName(PxrProcess* process) {
    return process != nullptr ? process->name.c_str() : "";
}

int64_t PxrGetProcessPID(PxrProcess* process) {
    return process != nullptr ? process->pid : 0;
}

int64_t PxrGetProcessParentPID(PxrProcess* process) {
    return process != nullptr ? process->parent : 0;
}

void PxrReleaseSnapshot(PxrSnapshot* snapshot) {
    delete snapshot;
}

}  // extern "C"
