#ifndef STOPWELL_SRC_STOPWELL_PROCESS_TABLE_HPP
#define STOPWELL_SRC_STOPWELL_PROCESS_TABLE_HPP

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stopwell/report.hpp"

// The running processes, through the process-snapshot library. Every call takes a fresh
// snapshot and releases it before returning; names are compared byte for byte.

// Whether a process named `name` is running. When it is and `pid` is not null, the id of the
// first such process is stored through `pid`; otherwise `pid` is left alone. False also when
// no snapshot could be taken.
bool ProcessExists(const std::string& name, int64_t* pid = nullptr);

// The ids of every process named `name`, in the library's order, without this process and
// without ids that name no single process (0, negative, or too large for pid_t). Empty also
// when no snapshot could be taken.
std::vector<pid_t> ProcessIds(const std::string& name);

// What signalling processes did: the ids that received the signal, and one note, for a
// report, for each process that did not.
struct SignalResult {
    std::vector<pid_t> sent;
    std::vector<std::string> notes;
};

// Sends `signal` to each process of `pids` that still carries `name`, in the order given, as
// SignalAllProcess does.
SignalResult SignalProcesses(const std::vector<pid_t>& pids, const std::string& name, int signal);

// Sends `signal` to every process named `name` but this one. Each process is held by a process
// descriptor while its name is checked once more and the signal sent, so an id that has gone to
// another process since the snapshot never receives it. Without process descriptors (an old
// kernel) the check and the signal go by id. Failures (the process already gone, no
// permission, no snapshot) are reported on `report` and otherwise ignored.
void SignalAllProcess(const std::string& name, int signal, const Report& report);

// SignalAllProcess with SIGKILL.
void KillAllProcess(const std::string& name, const Report& report = Report());

#endif  // STOPWELL_SRC_STOPWELL_PROCESS_TABLE_HPP
