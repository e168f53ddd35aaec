#include "pexor/pexor.h"

#include <cerrno>
#include <memory>

#include "snapshot.hpp"

namespace {

// A new snapshot filled by `list`, or null with errno set: as `list` left it when the process
// list cannot be read, ENOMEM when memory ran out. No exception crosses the C interface; the
// standard library throws only when memory runs out.
template <typename List>
PxrSnapshot* CreateSnapshot(List list) {
    try {
        auto snapshot = std::make_unique<PxrSnapshot>();
        if (!list(snapshot->processes)) {
            const int error = errno;
            snapshot.reset();
            errno = error;
            return nullptr;
        }
        return snapshot.release();
    } catch (...) {
        errno = ENOMEM;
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
