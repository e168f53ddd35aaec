#ifndef STOPWELL_TESTS_SUPPORT_FAKES_FAKE_SYSTEM_HPP
#define STOPWELL_TESTS_SUPPORT_FAKES_FAKE_SYSTEM_HPP

// A fake of the tool's system calls (src/stopwell/system.hpp) for unit tests. Its calls are
// logged in a log of its own (FakeLog::Merged reads it in order with the snapshot calls):
//
//   "open PID"          OpenProcess
//   "signal PID SIG"    SignalProcess, on the descriptor of PID
//   "kill PID SIG"      SignalProcessId
//   "killpg PGID SIG"   SignalProcessGroup
//   "wait PID... T"     WaitForAnyToEnd for the processes PID... (or "-"), at most T ms
//
// Signals reach a process only when it is an unreaped child of the test itself; to any other
// pid they are logged and do nothing, and succeed unless Refuse() says otherwise. Waiting never
// sleeps: it moves the fake clock (FakeMonotonicCounter::counter, read with a 1/1 timebase, so in ns)
// to the first scheduled exit or to the end of the wait, and every process whose exit time has
// come leaves fake_pexor's table.

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "support/fakes/fake_log.hpp"

namespace fake_system {

// Forgets every setting below and the log, and closes every descriptor.
void Reset();
// This fake's log.
const FakeLog& Log();
// Process `pid` ends `afterMs` after the fake clock's present reading.
void ScheduleExit(pid_t pid, uint64_t afterMs);
// Process descriptors fail with ENOSYS, as on a kernel without them.
void WithoutDescriptors();
// Signals to `pid` fail with `error`.
void Refuse(pid_t pid, int error);
// Process `pid` ends, and is reaped, just before a descriptor for it is opened: the open fails
// with ESRCH and the process leaves fake_pexor's table.
void EndBeforeOpen(pid_t pid);
// Process `pid` is in the process group `group`. Every other process is in the test's own.
void SetGroup(pid_t pid, pid_t group);
// Runs after every wait, with its number from 1, to change the fake world.
void AfterWait(std::function<void(int)> hook);
// Descriptors opened and not yet closed.
int OpenDescriptors();

}  // namespace fake_system

#endif  // STOPWELL_TESTS_SUPPORT_FAKES_FAKE_SYSTEM_HPP
