// The process table against a recording fake of the snapshot library and of kill: the calls,
// their order, the release on every path, and which processes get SIGKILL. Signals reach only
// children that the test started itself (see fake_pexor.hpp).
#include "stopwell/process_table.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "support/fakes/fake_pexor.hpp"
#include "support/process/child_process.hpp"
#include "support/process/unique_name.hpp"

namespace {

using Calls = std::vector<std::string>;
using fake_pexor::Entry;
using support::ChildProcess;

constexpr std::chrono::seconds kDeathWait(10);

std::string Kill(int64_t pid) {
    return "kill " + std::to_string(pid) + " " + std::to_string(SIGKILL);
}

ChildProcess Sleeper() {
    return ChildProcess::Sleeper(support::UniqueName());
}

// Not killed: still running shortly after the call returned.
bool StillRunning(ChildProcess& child) {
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
        int64_t pid = -42;
        EXPECT_EQ(ProcessExists(c.name, &pid), c.found) << c.rule;
        EXPECT_EQ(pid, c.pid) << c.rule;
        EXPECT_EQ(fake_pexor::Calls(), c.calls) << c.rule;
    }
}

TEST(ProcessExists, MatchesWholeNamesByteForByte) {
    const std::vector<Entry> entries{{"Foo", 10}};
    const std::string names[] = {
        "foo", "Foo ", " Foo", "Fo", "Fooo", "/usr/bin/Foo", std::string("Foo\0x", 5)};
    for (const std::string& name : names) {
        fake_pexor::Reset(entries);
        EXPECT_FALSE(ProcessExists(name)) << "'" << name << "'";
    }
    fake_pexor::Reset(entries);
    EXPECT_TRUE(ProcessExists("Foo"));
}

TEST(ProcessExists, WithoutAnIdPointerAsksForNoId) {
    fake_pexor::Reset({{"X", 10}});
    EXPECT_TRUE(ProcessExists("X"));
    EXPECT_EQ(fake_pexor::Calls(), (Calls{"create", "enum 0", "name 0", "release"}));
}

TEST(KillAllProcess, SignalsEveryMatchAndNothingElse) {
    ChildProcess first = Sleeper();
    ChildProcess other = Sleeper();
    ChildProcess second = Sleeper();
    fake_pexor::Reset({{"X", first.pid()}, {"Y", other.pid()}, {"X", second.pid()}});

    KillAllProcess("X");

    EXPECT_EQ(fake_pexor::Calls(), (Calls{"create", "enum 0", "name 0", "pid 0", Kill(first.pid()),
                                          "enum 1", "name 1", "enum 2", "name 2", "pid 2",
                                          Kill(second.pid()), "enum 3 -> null", "release"}));
    ASSERT_TRUE(first.waitForExit(kDeathWait));
    ASSERT_TRUE(second.waitForExit(kDeathWait));
    EXPECT_TRUE(first.killedBy(SIGKILL));
    EXPECT_TRUE(second.killedBy(SIGKILL));
    EXPECT_TRUE(StillRunning(other));
}

TEST(KillAllProcess, SkipsIdsThatNameNoSingleProcess) {
    ChildProcess decoy = Sleeper();
    ChildProcess target = Sleeper();
    // Each id below would reach a process group, every process, or (cut to 32 bits) the decoy.
    const int64_t ids[] = {0,
                           -1,
                           -static_cast<int64_t>(decoy.pid()),
                           (int64_t{1} << 32) + decoy.pid(),
                           INT64_MIN + decoy.pid(),
                           INT64_MIN};
    std::vector<Entry> entries;
    Calls expected{"create"};
    for (int64_t id : ids) {
        const std::string index = std::to_string(entries.size());
        entries.push_back({"X", id});
        expected.insert(expected.end(), {"enum " + index, "name " + index, "pid " + index});
    }
    entries.push_back({"X", target.pid()});
    expected.insert(expected.end(),
                    {"enum 6", "name 6", "pid 6", Kill(target.pid()), "enum 7 -> null", "release"});
    fake_pexor::Reset(entries);

    KillAllProcess("X");

    EXPECT_EQ(fake_pexor::Calls(), expected);
    ASSERT_TRUE(target.waitForExit(kDeathWait));
    EXPECT_TRUE(StillRunning(decoy));
}

TEST(KillAllProcess, GoesOnAfterAFailedKill) {
    ChildProcess gone = Sleeper();
    gone.kill();
    ASSERT_TRUE(gone.waitForExit(kDeathWait));
    ChildProcess target = Sleeper();
    // The reaped child's kill fails (ESRCH), and so does the one of the test's own process,
    // which the library may list like any other: neither stops the walk.
    fake_pexor::Reset({{"X", gone.pid()}, {"X", getpid()}, {"X", target.pid()}});

    KillAllProcess("X");

    EXPECT_EQ(fake_pexor::Calls(),
              (Calls{"create", "enum 0", "name 0", "pid 0", Kill(gone.pid()), "enum 1", "name 1",
                     "pid 1", Kill(getpid()), "enum 2", "name 2", "pid 2", Kill(target.pid()),
                     "enum 3 -> null", "release"}));
    EXPECT_TRUE(target.waitForExit(kDeathWait));
}

TEST(KillAllProcess, ReleasesOnlyWhatWasCreated) {
    fake_pexor::Reset({{"X", 10}}, true);
    KillAllProcess("X");
    EXPECT_EQ(fake_pexor::Calls(), (Calls{"create -> null"}));

    fake_pexor::Reset({});
    KillAllProcess("X");
    EXPECT_EQ(fake_pexor::Calls(), (Calls{"create", "enum 0 -> null", "release"}));

    fake_pexor::Reset({{"Foo", 10}});
    KillAllProcess("foo");
    EXPECT_EQ(fake_pexor::Calls(),
              (Calls{"create", "enum 0", "name 0", "enum 1 -> null", "release"}));
}

TEST(KillProcessWithID, SendsSigkillToPositiveIdsOnly) {
    ChildProcess child = Sleeper();
    fake_pexor::Reset({});
    for (int pid : {0, -1, -child.pid(), INT_MIN}) {
        KillProcessWithID(pid);
    }
    EXPECT_TRUE(fake_pexor::Calls().empty());

    KillProcessWithID(child.pid());
    EXPECT_EQ(fake_pexor::Calls(), (Calls{Kill(child.pid())}));
    ASSERT_TRUE(child.waitForExit(kDeathWait));
    EXPECT_TRUE(child.killedBy(SIGKILL));
}

}  // namespace
