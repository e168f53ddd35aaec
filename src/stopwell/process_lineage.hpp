#ifndef STOPWELL_SRC_STOPWELL_PROCESS_LINEAGE_HPP
#define STOPWELL_SRC_STOPWELL_PROCESS_LINEAGE_HPP

#include <sys/types.h>

#include <vector>

// Whether process `pid` is one of `roots` or descends from one of them, following parents as
// the system reports them now. A process that has ended, or whose line of parents cannot be
// read, is not.
bool IsInTreesOf(pid_t pid, const std::vector<pid_t>& roots);

#endif  // STOPWELL_SRC_STOPWELL_PROCESS_LINEAGE_HPP
