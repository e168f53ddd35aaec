/*
 * Keeps a process descriptor open for each process it is given, so that later checks and signals
 * reach that very process even if its id is reused. hold() adds entries, running() drops those
 * that ended, and signal() goes through what remains; the object owns the descriptors and closes
 * each when its entry goes.
 */
#include "stopwell/held_processes.hpp"

#include <algorithm>
#include <cerrno>

#include "stopwell/system.hpp"

HeldProcesses::~HeldProcesses() {
    for (const auto& [pid, descriptor] : descriptors_) {
        os::CloseProcess(descriptor);
    }
}

void HeldProcesses::hold(const std::vector<ListedProcess>& processes) {
    for (const ListedProcess& process : processes) {
        const bool held =
            std::any_of(descriptors_.begin(), descriptors_.end(),
                        [&process](const auto& entry) { return entry.first == process.pid; });
        if (held) {
            continue;
        }
        const int descriptor = os::OpenProcess(process.pid);
        if (descriptor < 0) {
            continue;  // gone already, or no process descriptors
        }
        // The parent is read after the descriptor is open: if it differs from the listed one, the
        // id may by now belong to another process, so it is not held.
        if (ParentOf(process.pid) == process.parent) {
            descriptors_.emplace_back(process.pid, descriptor);
        } else {
            os::CloseProcess(descriptor);
        }
    }
}

std::vector<pid_t> HeldProcesses::running() {
    std::vector<int> descriptors;
    for (const auto& entry : descriptors_) {
        descriptors.push_back(entry.second);
    }
    const std::vector<int> ended =
        descriptors.empty() ? descriptors : os::WaitForAnyToEnd(descriptors, 0);
    std::vector<pid_t> pids;
    for (auto it = descriptors_.begin(); it != descriptors_.end();) {
        // The descriptor is closed before its entry goes; erase() already yields the next entry,
        // so only the other branch advances.
        if (std::find(ended.begin(), ended.end(), it->second) != ended.end()) {
            os::CloseProcess(it->second);
            it = descriptors_.erase(it);
        } else {
            pids.push_back(it->first);
            ++it;
        }
    }
    return pids;
}

SignalResult HeldProcesses::signal(int signal) {
    SignalResult result;
    // Called for its effect of dropping ended processes; the returned ids are not needed.
    running();
    for (const auto& [pid, descriptor] : descriptors_) {
        if (os::SignalProcess(descriptor, signal) == 0) {
            // A process that ended just before the signal (ESRCH) counts as neither sent nor
            // refused.
            result.sent.push_back(pid);
        } else if (errno != ESRCH) {
            result.refused.push_back(pid);
            result.notes.push_back("could not signal " + std::to_string(pid) + ": " +
                                   os::ErrorName(errno));
        }
    }
    return result;
}
