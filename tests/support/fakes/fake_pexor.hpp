#ifndef STOPWELL_TESTS_SUPPORT_FAKES_FAKE_PEXOR_HPP
#define STOPWELL_TESTS_SUPPORT_FAKES_FAKE_PEXOR_HPP

// A recording fake of the process-snapshot library, and of the system's kill (the test
// executable is linked with --wrap=kill). Every call is logged as a short text:
//
//   "create"            PxrCreateRunningProcessSnapshot, which gave a snapshot
//   "create -> null"    PxrCreateRunningProcessSnapshot, which failed
//   "enum I"            PxrEnumRunningProcess with index I, which gave an entry
//   "enum I -> null"    PxrEnumRunningProcess with index I past the last entry
//   "name I"            PxrGetProcessName of entry I
//   "pid I"             PxrGetProcessPID of entry I
//   "release"           PxrReleaseSnapshot
//   "kill PID SIG"      kill(PID, SIG)
//   "stale handle"      any call with a handle that is not a live snapshot or its entry
//
// kill reaches a process only when it is a child of the test itself; any other pid (0,
// negative, someone else's) is logged and refused with ESRCH, so a faulty caller can never
// signal a process that the test did not start.

#include <cstdint>
#include <string>
#include <vector>

namespace fake_pexor {

struct Entry {
    std::string name;
    int64_t pid;
};

// From now on every snapshot lists `entries` in this order, or cannot be made when `fail`.
// Clears the log.
void Reset(std::vector<Entry> entries, bool fail = false);

// The calls received since the last Reset, in order.
const std::vector<std::string>& Calls();

}  // namespace fake_pexor

#endif  // STOPWELL_TESTS_SUPPORT_FAKES_FAKE_PEXOR_HPP
