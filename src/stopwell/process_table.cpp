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

// Whether `id` names one process other than this one: 0 and negative ids reach process groups,
// and one that pid_t cannot hold would be cut to some other process's id.
bool IsOtherProcess(int64_t id) {
    return id > 0 && static_cast<pid_t>(id) == id && id != os::OwnProcessId();
}

// What became of one process that was to be signalled.
enum class Outcome { kSent, kRenamed, kFailed };

// An outcome with the errno of the call that failed (0 unless `kFailed`), read where it was set.
struct Attempt {
    Outcome outcome;
    int error;
};

// The attempt of a call that has just failed: errno is read here, before anything can change it.
Attempt Failed() {
    return Attempt{Outcome::kFailed, errno};
}

Attempt SentOrFailed(int status) {
    return status == 0 ? Attempt{Outcome::kSent, 0} : Failed();
}

// Sends `signal` to `pid` if `stillThere(pid)` holds. The check is made while a process
// descriptor holds the process, so the signal reaches the process that was checked or none.
// Without process descriptors (an old kernel) both go by id.
template <typename Check>
Attempt SignalIf(pid_t pid, int signal, Check stillThere) {
    const int descriptor = os::OpenProcess(pid);
    if (descriptor < 0) {
        if (errno != ENOSYS) {
            return Failed();
        }
        if (!stillThere(pid)) {
            return Attempt{Outcome::kRenamed, 0};
        }
        return SentOrFailed(os::SignalProcessId(pid, signal));
    }
    Attempt attempt{Outcome::kRenamed, 0};
    if (stillThere(pid)) {
        attempt = SentOrFailed(os::SignalProcess(descriptor, signal));
    }
    os::CloseProcess(descriptor);
    return attempt;
}

// Records what became of `pid` in `result`; `changed` says why it was left alone.
void Record(SignalResult& result, pid_t pid, Attempt attempt, const std::string& changed) {
    switch (attempt.outcome) {
        case Outcome::kSent:
            result.sent.push_back(pid);
            break;
        case Outcome::kRenamed:
            result.notes.push_back("left " + std::to_string(pid) + " alone: " + changed);
            break;
        case Outcome::kFailed:
            if (attempt.error != ESRCH) {  // ESRCH: gone already, which is what was wanted
                result.refused.push_back(pid);
            }
            result.notes.push_back("could not signal " + std::to_string(pid) + ": " +
                                   os::ErrorName(attempt.error));
            break;
    }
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
    for (int32_t index = 0; PxrProcess* process = PxrEnumRunningProcess(snapshot, index); ++index) {
        if (NameEquals(process, name)) {
            const int64_t id = PxrGetProcessPID(process);
            if (IsOtherProcess(id)) {
                pids.push_back(static_cast<pid_t>(id));
            }
        }
    }
    PxrReleaseSnapshot(snapshot);
    return pids;
}

pid_t ParentOf(pid_t pid) {
    PxrSnapshot* snapshot = PxrCreateSingleProcessSnapshot(pid);
    if (snapshot == nullptr) {
        return 0;
    }
    PxrProcess* process = PxrEnumRunningProcess(snapshot, 0);
    const auto parent =
        static_cast<pid_t>(process != nullptr ? PxrGetProcessParentPID(process) : 0);
    PxrReleaseSnapshot(snapshot);
    return parent;
}

ProcessFamily ListFamily(const std::string& name, bool withDescendants) {
    PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
    if (snapshot == nullptr) {
        return {};
    }
    std::vector<ListedProcess> all;
    std::vector<bool> named;
    for (int32_t index = 0; PxrProcess* process = PxrEnumRunningProcess(snapshot, index); ++index) {
        const int64_t id = PxrGetProcessPID(process);
        const int64_t parent = PxrGetProcessParentPID(process);
        if (IsOtherProcess(id) && parent >= 0 && static_cast<pid_t>(parent) == parent) {
            all.push_back(ListedProcess{static_cast<pid_t>(id), static_cast<pid_t>(parent)});
            named.push_back(NameEquals(process, name));
        }
    }
    PxrReleaseSnapshot(snapshot);
    return SortFamily(all, named, withDescendants);
}

void SignalResult::add(const SignalResult& other) {
    sent.insert(sent.end(), other.sent.begin(), other.sent.end());
    refused.insert(refused.end(), other.refused.begin(), other.refused.end());
    notes.insert(notes.end(), other.notes.begin(), other.notes.end());
}

SignalResult SignalProcesses(const std::vector<pid_t>& pids, const std::string& name, int signal) {
    SignalResult result;
    const auto carriesName = [&name](pid_t pid) {
        return CarriesName(pid, name);
    };
    for (const pid_t pid : pids) {
        Record(result, pid, SignalIf(pid, signal, carriesName), "no longer named " + name);
    }
    return result;
}

SignalResult SignalGroupOf(pid_t pid, const std::string& name, int signal) {
    SignalResult result;
    const pid_t own = os::OwnProcessGroup();
    // The group is signalled by its id, so it is looked up while a descriptor holds its leader
    // and the leader still carries the name.
    const auto leadsOtherGroup = [&name, own](pid_t leader) {
        return CarriesName(leader, name) && os::ProcessGroup(leader) == leader && leader != own;
    };
    const int descriptor = os::OpenProcess(pid);
    const bool leads = leadsOtherGroup(pid);
    if (!leads) {
        result.notes.push_back(std::to_string(pid) + " leads no group of its own");
    } else if (os::SignalProcessGroup(pid, signal) == 0) {
        result.sent.push_back(-pid);
    } else {
        Record(result, pid, Failed(), {});
    }
    if (descriptor >= 0) {
        os::CloseProcess(descriptor);
    }
    return result;
}

SignalResult SignalListed(const std::vector<ListedProcess>& processes, int signal) {
    SignalResult result;
    for (const ListedProcess& process : processes) {
        const auto sameParent = [&process](pid_t pid) {
            return ParentOf(pid) == process.parent;
        };
        Record(result, process.pid, SignalIf(process.pid, signal, sameParent),
               "no longer a child of " + std::to_string(process.parent));
    }
    return result;
}

void ReportSignals(const SignalResult& result, int signal, const Report& report) {
    for (const std::string& note : result.notes) {
        report.line(note);
    }
    report.line((signal == SIGKILL ? "killed " : "sent " + SignalName(signal) + " to ") +
                PidList(result.sent));
}

void SignalAllProcess(const std::string& name, int signal, const Report& report) {
    ReportSignals(SignalProcesses(ProcessIds(name), name, signal), signal, report);
}

void KillAllProcess(const std::string& name, const Report& report) {
    SignalAllProcess(name, SIGKILL, report);
}
