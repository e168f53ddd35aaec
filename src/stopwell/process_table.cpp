#include "stopwell/process_table.hpp"

#include <signal.h>

#include <cerrno>

#include "pexor/pexor.h"
#include "stopwell/signal_name.hpp"
#include "stopwell/system.hpp"

namespace {

bool NameEquals(PxrProcess* process, const std::string& name) {
    return name == PxrGetProcessName(process);
}

// Whether the process `pid` runs under `name` now, by the library's own naming rule.
bool CarriesName(pid_t pid, const std::string& name) {
    PxrSnapshot* snapshot = PxrCreateSingleProcessSnapshot(pid);
    if (snapshot == nullptr) {
        return false;
    }
    PxrProcess* process = PxrEnumRunningProcess(snapshot, 0);
    const bool carries = process != nullptr && NameEquals(process, name);
    PxrReleaseSnapshot(snapshot);
    return carries;
}

// What became of one process that was to be signalled.
enum class Outcome { sent, renamed, failed };

// Sends `signal` to `pid` if it still carries `name`; on failure errno tells why. The name is
// checked while the descriptor holds the process, so the signal reaches the process that was
// checked or none.
Outcome SignalIfNamed(pid_t pid, const std::string& name, int signal) {
    const int descriptor = os::OpenProcess(pid);
    if (descriptor < 0) {
        if (errno != ENOSYS) {
            return Outcome::failed;
        }
        if (!CarriesName(pid, name)) {
            return Outcome::renamed;
        }
        return os::SignalProcessId(pid, signal) == 0 ? Outcome::sent : Outcome::failed;
    }
    Outcome outcome = Outcome::renamed;
    if (CarriesName(pid, name)) {
        outcome = os::SignalProcess(descriptor, signal) == 0 ? Outcome::sent : Outcome::failed;
    }
    const int error = errno;
    os::CloseProcess(descriptor);
    errno = error;
    return outcome;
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

std::vector<pid_t> ProcessIds(const std::string& name) {
    std::vector<pid_t> pids;
    PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
    if (snapshot == nullptr) {
        return pids;
    }
    const pid_t own = os::OwnProcessId();
    for (int32_t index = 0; PxrProcess* process = PxrEnumRunningProcess(snapshot, index); ++index) {
        if (NameEquals(process, name)) {
            const int64_t id = PxrGetProcessPID(process);
            // 0 and negative ids reach process groups; one that pid_t cannot hold would be cut
            // to some other process's id.
            if (id > 0 && static_cast<pid_t>(id) == id && id != own) {
                pids.push_back(static_cast<pid_t>(id));
            }
        }
    }
    PxrReleaseSnapshot(snapshot);
    return pids;
}

SignalResult SignalProcesses(const std::vector<pid_t>& pids, const std::string& name, int signal) {
    SignalResult result;
    for (const pid_t pid : pids) {
        switch (SignalIfNamed(pid, name, signal)) {
            case Outcome::sent:
                result.sent.push_back(pid);
                break;
            case Outcome::renamed:
                result.notes.push_back("left " + std::to_string(pid) + " alone: no longer named " +
                                       name);
                break;
            case Outcome::failed:  // ESRCH: gone already, which is what was wanted
                result.notes.push_back("could not signal " + std::to_string(pid) + ": " +
                                       os::ErrorName(errno));
                break;
        }
    }
    return result;
}

void SignalAllProcess(const std::string& name, int signal, const Report& report) {
    const SignalResult result = SignalProcesses(ProcessIds(name), name, signal);
    for (const std::string& note : result.notes) {
        report.line(note);
    }
    report.line((signal == SIGKILL ? "killed " : "sent " + SignalName(signal) + " to ") +
                PidList(result.sent));
}

void KillAllProcess(const std::string& name, const Report& report) {
    SignalAllProcess(name, SIGKILL, report);
}
