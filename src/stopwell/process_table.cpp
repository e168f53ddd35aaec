#include "stopwell/process_table.hpp"

#include <signal.h>
#include <sys/types.h>

#include "pexor/pexor.h"

namespace {

bool NameEquals(PxrProcess* process, const std::string& name) {
    return name == PxrGetProcessName(process);
}

}  // namespace

bool ProcessExists(const std::string& name, int64_t* pid) {
    PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
    if (snapshot == nullptr) {
        return false;
    }
    bool found = false;
    for (int32_t index = 0; PxrProcess* process = PxrEnumRunningProcess(snapshot, index); ++index) {
        if (NameEquals(process, name)) {
            if (pid != nullptr) {
                *pid = PxrGetProcessPID(process);
            }
            found = true;
            break;
        }
    }
    PxrReleaseSnapshot(snapshot);
    return found;
}

void KillAllProcess(const std::string& name) {
    PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
    if (snapshot == nullptr) {
        return;
    }
    for (int32_t index = 0; PxrProcess* process = PxrEnumRunningProcess(snapshot, index); ++index) {
        if (NameEquals(process, name)) {
            const int64_t id = PxrGetProcessPID(process);
            // An id that pid_t cannot hold would be cut to some other process's id.
            if (static_cast<pid_t>(id) == id) {
                KillProcessWithID(static_cast<pid_t>(id));
            }
        }
    }
    PxrReleaseSnapshot(snapshot);
}

void KillProcessWithID(int pid) {
    if (pid > 0) {
        kill(pid, SIGKILL);  // ESRCH: gone already, which is what was wanted
    }
}
