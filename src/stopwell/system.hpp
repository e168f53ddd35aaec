#ifndef STOPWELL_SRC_STOPWELL_SYSTEM_HPP
#define STOPWELL_SRC_STOPWELL_SYSTEM_HPP

// The operating system's calls with which the tool signals processes and waits for them to
// end. The tool links the platform's body (system_linux.cpp); the unit tests link a fake that
// records every call, moves a fake clock instead of sleeping, and lets signals reach only the
// test's own children. Nothing else in the tool signals or pauses.

#include <sys/types.h>

#include <string>
#include <vector>

namespace os {

// The symbolic name of an errno value ("EPERM"), for reports.
std::string ErrorName(int error);

// This process's id.
pid_t OwnProcessId();

// The process group of `pid`: its id, or -1 with errno set (ESRCH when no such process runs).
pid_t ProcessGroup(pid_t pid);

// This process's own process group.
pid_t OwnProcessGroup();

// Sends `signal` to every process of the process group `group`: 0, or -1 with errno set.
int SignalProcessGroup(pid_t group, int signal);

// Opens a descriptor that refers to the process `pid` as long as it is open, even once that
// id has gone to another process. -1 with errno set when it cannot: ESRCH when no such process
// runs, ENOSYS when the kernel has no process descriptors.
int OpenProcess(pid_t pid);

// Closes a descriptor that OpenProcess gave.
void CloseProcess(int descriptor);

// Sends `signal` to the process of `descriptor`: 0, or -1 with errno set (ESRCH when it has
// ended, EPERM when this process may not signal it).
int SignalProcess(int descriptor, int signal);

// Sends `signal` to the process `pid` by its id, for kernels without process descriptors:
// 0, or -1 with errno set.
int SignalProcessId(pid_t pid, int signal);

// Sleeps until a process of `descriptors` has ended or `timeoutMs` has passed, whichever comes
// first; without descriptors, sleeps `timeoutMs`. Returns the descriptors whose processes have
// ended, in the order given; none when the time ran out.
std::vector<int> WaitForAnyToEnd(const std::vector<int>& descriptors, int timeoutMs);

}  // namespace os

#endif  // STOPWELL_SRC_STOPWELL_SYSTEM_HPP
