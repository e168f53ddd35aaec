// The process table against recording fakes of the snapshot library and of the system calls:
// the calls, their order, the release on every path, and which processes get a signal. Signals
// reach only children that the test started itself (see fake_system.hpp).
#include "stopwell/process_table.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "support/fakes/fake_log.hpp"
#include "support/fakes/fake_pexor.hpp"
#include "support/fakes/fake_system.hpp"
#include "support/process/child_process.hpp"
#include "support/process/unique_name.hpp"

namespace {

using Calls = std::vector<std::string>;
using fake_pexor::Entry;
using support::ChildProcess;

constexpr std::chrono::seconds kDeathWait(10);

// Builds the log line of a signal sent through a process descriptor, so Signal(31) gives "signal
// 31 9". The default is the signal that KillAllProcess sends; a signal sent by id is logged as
// "kill" instead.
std::string Signal(int64_t pid, int signal = SIGKILL) {
    return "signal " + std::to_string(pid) + " " + std::to_string(signal);
}

std::string Open(int64_t pid) {
    return "open " + std::to_string(pid);
}

// The calls of the snapshot and system fakes that start with one of `prefixes`, in the order
// they were made.
Calls Only(std::initializer_list<const char*> prefixes) {
    Calls calls;
    // The two logs are merged because the order between a snapshot call and a system call is part
    // of what the tests check.
    for (const std::string& call : FakeLog::Merged({&fake_pexor::Log(), &fake_system::Log()})) {
        for (const char* prefix : prefixes) {
            // Searching backwards from position 0 can only match at the start. "create" therefore
            // takes in the full snapshot, "create 31" for one process and "create -> null".
            // Prefixes passed together must not overlap, or a call would be added twice.
            if (call.rfind(prefix, 0) == 0) {
                calls.push_back(call);
            }
        }
    }
    return calls;
}

// Every snapshot created is released once.
void ExpectEverySnapshotReleased() {
    const Calls calls = fake_pexor::Calls();
    // A failed snapshot gives nothing to release, so "create -> null" is not counted. Snapshots of
    // a single process count like full ones.
    const auto created = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("create", 0) == 0 && call != "create -> null";
    });
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "release"), created);
}

ChildProcess Sleeper() {
    return ChildProcess::Sleeper(support::UniqueName());
}

// Not killed: still running shortly after the call returned.
bool StillRunning(ChildProcess& child) {
    // A signal takes effect after the call that sent it returns, so an immediate look could miss a
    // wrong kill. The 100 ms give it time to show.
    return !child.waitForExit(std::chrono::milliseconds(100));
}

TEST(ProcessExists, CallsInOrderAndReportsTheFirstMatch) {
    struct Case {
        const char* rule;
        std::vector<Entry> entries;
        bool fail;
        std::string name;
        bool found;
        int64_t pid;  // -42: left as it was
        Calls calls;
    };
    // The expected calls also fix how little is asked for. With X as entries 1 and 2, the walk
    // reads names 0 and 1, asks the id of entry 1 alone and releases without touching entry 2. A
    // walk without a match ends at the first null entry.
    const Case cases[] = {
        {"failed snapshot: nothing to release", {}, true, "X", false, -42, {"create -> null"}},
        {"empty snapshot: still released",
         {},
         false,
         "X",
         false,
         -42,
         {"create", "enum 0 -> null", "release"}},
        {"no match: walks to the end",
         {{"Foo", 10}, {"Bar", 11}},
         false,
         "X",
         false,
         -42,
         {"create", "enum 0", "name 0", "enum 1", "name 1", "enum 2 -> null", "release"}},
        {"first of two matches, then stops",
         {{"Foo", 10}, {"X", 20}, {"X", 30}},
         false,
         "X",
         true,
         20,
         {"create", "enum 0", "name 0", "enum 1", "name 1", "pid 1", "release"}},
        {"ids are reported unchanged, 0 included",
         {{"X", 0}},
         false,
         "X",
         true,
         0,
         {"create", "enum 0", "name 0", "pid 0", "release"}},
        {"negative ids too",
         {{"X", -7}},
         false,
         "X",
         true,
         -7,
         {"create", "enum 0", "name 0", "pid 0", "release"}},
        {"64-bit ids too",
         {{"X", INT64_MAX}},
         false,
         "X",
         true,
         INT64_MAX,
         {"create", "enum 0", "name 0", "pid 0", "release"}},
        {"the empty name matches an empty name only",
         {{"Foo", 10}, {"", 11}},
         false,
         "",
         true,
         11,
         {"create", "enum 0", "name 0", "enum 1", "name 1", "pid 1", "release"}},
    };
    for (const Case& c : cases) {
        fake_pexor::Reset(c.entries, c.fail);
        // A value that no entry carries, so a pid written without a match would show. 0 or -1
        // would not do as well, since ids of 0 and below are reported too.
        int64_t pid = -42;
        EXPECT_EQ(ProcessExists(c.name, &pid), c.found) << c.rule;
        EXPECT_EQ(pid, c.pid) << c.rule;
        EXPECT_EQ(fake_pexor::Calls(), c.calls) << c.rule;
    }
}

TEST(ProcessExists, MatchesWholeNamesByteForByte) {
    const std::vector<Entry> entries{{"Foo", 10}};
    // The last name holds a null byte after "Foo". A comparison as C strings would stop there and
    // wrongly match, so the length has to count as well.
    const std::string names[] = {
        "foo", "Foo ", " Foo", "Fo", "Fooo", "/usr/bin/Foo", std::string("Foo\0x", 5)};
    for (const std::string& name : names) {
        fake_pexor::Reset(entries);
        EXPECT_FALSE(ProcessExists(name)) << "'" << name << "'";
    }
    // The same entries do match the exact name, which shows that the refusals above come from the
    // names and not from the setup.
    fake_pexor::Reset(entries);
    EXPECT_TRUE(ProcessExists("Foo"));
}

TEST(ProcessExists, WithoutAnIdPointerAsksForNoId) {
    fake_pexor::Reset({{"X", 10}});
    EXPECT_TRUE(ProcessExists("X"));
    // No "pid 0" follows "name 0": the id is not read when the caller gave nowhere to put it.
    EXPECT_EQ(fake_pexor::Calls(), (Calls{"create", "enum 0", "name 0", "release"}));
}

TEST(ProcessIds, ListsEveryMatchButThisProcessAndIdsOfNoSingleProcess) {
    // The sixth entry is 2^32 + 12, which would turn into 12 if it were cut to a 32-bit pid_t. It
    // must be dropped before any narrowing, so 12 may not appear in the result. The ids that
    // remain keep the order of the snapshot.
    const int64_t own = getpid();
    fake_pexor::Reset({{"X", 10},
                       {"Y", 11},
                       {"X", own},
                       {"X", 0},
                       {"X", -5},
                       {"X", (int64_t{1} << 32) + 12},
                       {"X", 13}});
    EXPECT_EQ(ProcessIds("X"), (std::vector<pid_t>{10, 13}));
    // A failed snapshot gives the same empty list as a name without a match, even though an entry
    // named X is set up.
    fake_pexor::Reset({{"X", 10}}, true);
    EXPECT_TRUE(ProcessIds("X").empty());
}

class KillAllProcessTest : public ::testing::Test {
protected:
    // Only the system fake is reset here. Each test sets up its own snapshot entries, as these
    // often need the pids of children it has just started.
    void SetUp() override { fake_system::Reset(); }
};

TEST_F(KillAllProcessTest, SignalsEveryMatchAndNothingElse) {
    ChildProcess first = Sleeper();
    ChildProcess other = Sleeper();
    ChildProcess second = Sleeper();
    fake_pexor::Reset({{"X", first.pid()}, {"Y", other.pid()}, {"X", second.pid()}});

    KillAllProcess("X");

    // Each process is held, its name checked once more, and only then signalled.
    EXPECT_EQ(Only({"open", "create", "signal"}),
              (Calls{"create", Open(first.pid()), "create " + std::to_string(first.pid()),
                     Signal(first.pid()), Open(second.pid()),
                     "create " + std::to_string(second.pid()), Signal(second.pid())}));
    ExpectEverySnapshotReleased();
    EXPECT_EQ(fake_system::OpenDescriptors(), 0);
    ASSERT_TRUE(first.waitForExit(kDeathWait));
    ASSERT_TRUE(second.waitForExit(kDeathWait));
    EXPECT_TRUE(first.killedBy(SIGKILL));
    EXPECT_TRUE(second.killedBy(SIGKILL));
    EXPECT_TRUE(StillRunning(other));
}

TEST_F(KillAllProcessTest, SkipsIdsThatNameNoSingleProcessAndItsOwnProcess) {
    ChildProcess decoy = Sleeper();
    ChildProcess target = Sleeper();
    // Each id below would reach a process group, every process, the decoy (cut to 32 bits), or
    // the test itself.
    const int64_t ids[] = {0,
                           -1,
                           -static_cast<int64_t>(decoy.pid()),
                           (int64_t{1} << 32) + decoy.pid(),
                           INT64_MIN + decoy.pid(),
                           INT64_MIN,
                           getpid()};
    // A test for positive ids alone would let 2^32 + pid through, and a cut to 32 bits alone would
    // turn INT64_MIN + pid into the decoy's pid. Both the sign and the range have to be checked on
    // the 64-bit value.
    std::vector<Entry> entries;
    for (int64_t id : ids) {
        entries.push_back({"X", id});
    }
    entries.push_back({"X", target.pid()});
    fake_pexor::Reset(entries);

    KillAllProcess("X");

    // "kill" is among the prefixes so that a signal sent by id would show up too. The skipped ids
    // are not even opened.
    EXPECT_EQ(Only({"open", "signal", "kill"}), (Calls{Open(target.pid()), Signal(target.pid())}));
    ASSERT_TRUE(target.waitForExit(kDeathWait));
    EXPECT_TRUE(StillRunning(decoy));
}

TEST_F(KillAllProcessTest, GoesOnAfterAFailedSignal) {
    ChildProcess target = Sleeper();
    // The real child comes last, so it is reached only if the loop goes on past both refusals,
    // whichever errno they carry.
    fake_pexor::Reset({{"X", 31}, {"X", 32}, {"X", target.pid()}});
    fake_system::Refuse(31, ESRCH);
    fake_system::Refuse(32, EPERM);

    KillAllProcess("X");

    EXPECT_EQ(Only({"signal"}), (Calls{Signal(31), Signal(32), Signal(target.pid())}));
    EXPECT_TRUE(target.waitForExit(kDeathWait));
}

// The id of a listed process may have gone to another process by the time it is signalled, or
// the process may have renamed itself: either way it no longer carries the name, and is left
// alone.
TEST_F(KillAllProcessTest, LeavesAloneAProcessThatNoLongerCarriesTheName) {
    ChildProcess renamed = Sleeper();
    ChildProcess target = Sleeper();
    // The third field is the name found at the second look: the full listing says X, the check
    // just before the signal says Y.
    fake_pexor::Reset({{"X", renamed.pid(), "Y"}, {"X", target.pid()}});

    KillAllProcess("X");

    // The renamed process is opened but gets no signal, since the check comes after the hold. Its
    // descriptor must be closed on this path as well.
    EXPECT_EQ(Only({"open", "signal"}),
              (Calls{Open(renamed.pid()), Open(target.pid()), Signal(target.pid())}));
    EXPECT_EQ(fake_system::OpenDescriptors(), 0);
    ASSERT_TRUE(target.waitForExit(kDeathWait));
    EXPECT_TRUE(StillRunning(renamed));
}

// A kernel without process descriptors: the name is checked, then the signal goes by id.
TEST_F(KillAllProcessTest, FallsBackToSignalsByIdWithoutProcessDescriptors) {
    ChildProcess renamed = Sleeper();
    ChildProcess target = Sleeper();
    fake_system::WithoutDescriptors();
    fake_pexor::Reset({{"X", renamed.pid(), "Y"}, {"X", target.pid()}});

    KillAllProcess("X");

    // The signal now appears as "kill" with the pid, and no "signal" line may appear. The renamed
    // process gets neither, so the second look at the name is kept without descriptors.
    EXPECT_EQ(Only({"signal", "kill"}),
              (Calls{"kill " + std::to_string(target.pid()) + " " + std::to_string(SIGKILL)}));
    ASSERT_TRUE(target.waitForExit(kDeathWait));
    EXPECT_TRUE(target.killedBy(SIGKILL));
    EXPECT_TRUE(StillRunning(renamed));
}

TEST_F(KillAllProcessTest, ReleasesOnlyWhatWasCreated) {
    // The entry would match, so the single logged call shows that a failed listing ends the work
    // at once, with no walk and no release.
    fake_pexor::Reset({{"X", 10}}, true);
    KillAllProcess("X");
    EXPECT_EQ(fake_pexor::Calls(), (Calls{"create -> null"}));

    fake_pexor::Reset({});
    KillAllProcess("X");
    EXPECT_EQ(fake_pexor::Calls(), (Calls{"create", "enum 0 -> null", "release"}));

    // Names differ in case only, so nothing matches: the walk reaches the end and no snapshot of a
    // single process is taken.
    fake_pexor::Reset({{"Foo", 10}});
    KillAllProcess("foo");
    EXPECT_EQ(fake_pexor::Calls(),
              (Calls{"create", "enum 0", "name 0", "enum 1 -> null", "release"}));
}

// With a report, one line per process that was not signalled and one for those that were.
TEST_F(KillAllProcessTest, ReportsWhatItDidOnlyWhenAsked) {
    // One entry for each outcome: 31 is refused by the system, 32 has lost its name by the second
    // look, and 33 is signalled.
    const std::vector<Entry> entries{{"X", 31}, {"X", 32, "Y"}, {"X", 33}};
    // Set once for both rounds, because the reset inside the loop touches the snapshot fake and
    // not the system fake.
    fake_system::Refuse(31, EPERM);
    for (const bool verbose : {false, true}) {
        fake_pexor::Reset(entries);
        ::testing::internal::CaptureStderr();
        // Both rounds do the same work with SIGTERM and differ only in the report, so the quiet
        // one must leave stderr empty even though one signal fails.
        SignalAllProcess("X", SIGTERM, Report(verbose));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, verbose ? "stopwell: could not signal 31: EPERM\n"
                                 "stopwell: left 32 alone: no longer named X\n"
                                 "stopwell: sent SIGTERM to 33\n"
                               : "");
    }
}

}  // namespace
