#ifndef STOPWELL_SRC_STOPWELL_PROCESS_TABLE_HPP
#define STOPWELL_SRC_STOPWELL_PROCESS_TABLE_HPP

#include <cstdint>
#include <string>

// The running processes, through the process-snapshot library. Every call takes a fresh
// snapshot and releases it before returning; names are compared byte for byte.

// Whether a process named `name` is running. When it is and `pid` is not null, the id of the
// first such process is stored through `pid`; otherwise `pid` is left alone. False also when
// no snapshot could be taken.
bool ProcessExists(const std::string& name, int64_t* pid = nullptr);

// Sends SIGKILL to every process named `name`. Failures (the process already gone, no
// permission, no snapshot) are ignored.
void KillAllProcess(const std::string& name);

// Sends SIGKILL to process `pid`. Ids of 0 and below are ignored: they would reach a
// process group or every process.
void KillProcessWithID(int pid);

#endif  // STOPWELL_SRC_STOPWELL_PROCESS_TABLE_HPP
