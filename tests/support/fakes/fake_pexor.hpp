#ifndef STOPWELL_TESTS_SUPPORT_FAKES_FAKE_PEXOR_HPP
#define STOPWELL_TESTS_SUPPORT_FAKES_FAKE_PEXOR_HPP

// A recording fake of the process-snapshot library. Every call is logged as a short text:
//
//   "create"            PxrCreateRunningProcessSnapshot, which gave a snapshot
//   "create PID"        PxrCreateSingleProcessSnapshot of PID
//   "create -> null"    PxrCreateRunningProcessSnapshot, which failed
//   "enum I"            PxrEnumRunningProcess with index I, which gave an entry
//   "enum I -> null"    PxrEnumRunningProcess with index I past the last entry
//   "name I"            PxrGetProcessName of entry I
//   "pid I"             PxrGetProcessPID of entry I
//   "parent I"          PxrGetProcessParentPID of entry I
//   "release"           PxrReleaseSnapshot
//   "stale handle"      any call with a handle that is not a live snapshot or its entry
//
// The other fakes keep logs of their own; FakeLog::Merged puts them in one order.

#include <cstdint>
#include <string>
#include <vector>

#include "support/fakes/fake_log.hpp"

namespace fake_pexor {

struct Entry {
    std::string name;
    int64_t pid;
    // The name that a snapshot of this process alone gives, when not `name`: the process has
    // renamed itself, or its id has gone to another process, since it was listed.
    std::string nameNow = {};
    int64_t parent = 1;  // the id of its parent; 0 for none
};

// From now on every snapshot lists `entries` in this order, or cannot be made when `fail`.
// Clears this fake's log.
void Reset(std::vector<Entry> entries, bool fail = false);

// A process has started: later snapshots list it last.
void Add(Entry entry);

// The process `pid` has ended: no later snapshot lists it.
void Remove(int64_t pid);

// This fake's log.
const FakeLog& Log();

// The calls received since the last Reset, in order.
std::vector<std::string> Calls();

}  // namespace fake_pexor

#endif  // STOPWELL_TESTS_SUPPORT_FAKES_FAKE_PEXOR_HPP
