#ifndef STOPWELL_SRC_STOPWELL_HELD_PROCESSES_HPP
#define STOPWELL_SRC_STOPWELL_HELD_PROCESSES_HPP

#include <sys/types.h>

#include <map>
#include <vector>

#include "stopwell/process_table.hpp"

// The processes below the processes of the name (--tree), each held by a process descriptor
// from the first time it was listed until it ends. A process whose parent ended before it is
// given to another parent by the system and no longer shows below the name; held, it still
// counts as part of the application, for the wait and for the force stage. Without process
// descriptors (an old kernel) nothing is held and only what is listed counts.
class HeldProcesses {
public:
    HeldProcesses() = default;
    HeldProcesses(const HeldProcesses&) = delete;
    HeldProcesses& operator=(const HeldProcesses&) = delete;
    ~HeldProcesses();

    // Holds each of `processes` that is not held yet and still has the parent it was listed
    // with (so an id that went to another process is not taken for it).
    void hold(const std::vector<ListedProcess>& processes);
    // The held processes that still run, in the order they were first held; those that ended
    // are let go.
    std::vector<pid_t> running();
    // Sends `signal` to every held process that still runs.
    SignalResult signal(int signal);

private:
    std::vector<std::pair<pid_t, int>> descriptors_;  // pid and its process descriptor
};

#endif  // STOPWELL_SRC_STOPWELL_HELD_PROCESSES_HPP
