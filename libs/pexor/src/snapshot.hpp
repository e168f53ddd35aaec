#ifndef STOPWELL_LIBS_PEXOR_SRC_SNAPSHOT_HPP
#define STOPWELL_LIBS_PEXOR_SRC_SNAPSHOT_HPP

// Internal layout of the opaque handles of pexor.h. An entry's address and its
// name's characters stay put from the end of the walk until the release.

#include <cstdint>
#include <string>
#include <vector>

struct PxrProcess {
    int64_t pid;
    int64_t parent;    // 0: none in this PID namespace
    std::string name;  // names up to 15 bytes fit the string itself: no allocation
};

struct PxrSnapshot {
    std::vector<PxrProcess> processes;
};

// The platform's own file holds the bodies of these two.

// Appends one entry per running process. False when the process list cannot be
// read at all; a process that vanishes during the walk is skipped.
bool ListRunningProcesses(std::vector<PxrProcess>& processes);

// Appends the entry of process `pid` when it is running. False when the
// process list cannot be read at all.
bool ListProcess(int64_t pid, std::vector<PxrProcess>& processes);

#endif  // STOPWELL_LIBS_PEXOR_SRC_SNAPSHOT_HPP
