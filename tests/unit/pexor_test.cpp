// The real libpexor against real processes started under made-up names.
#include "pexor/pexor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/process/child_process.hpp"
#include "support/process/long_names.hpp"
#include "support/process/process_state.hpp"
#include "support/process/unique_name.hpp"

namespace {

using support::ChildProcess;
using support::UniqueName;

constexpr std::chrono::seconds kWait(10);

// A snapshot's entries as (pid, name) pairs, in the library's order.
using Entries = std::vector<std::pair<int64_t, std::string>>;

Entries Walk(PxrSnapshot* snapshot) {
    Entries entries;
    for (int32_t i = 0; PxrProcess* process = PxrEnumRunningProcess(snapshot, i); ++i) {
        entries.emplace_back(PxrGetProcessPID(process), PxrGetProcessName(process));
    }
    return entries;
}

Entries TakeSnapshot() {
    PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
    EXPECT_NE(snapshot, nullptr);
    Entries entries = Walk(snapshot);
    PxrReleaseSnapshot(snapshot);
    return entries;
}

// The names under which `pid` is listed: one when listed, none when not.
std::vector<std::string> NamesOf(const Entries& entries, int64_t pid) {
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        if (entry.first == pid) {
            names.push_back(entry.second);
        }
    }
    return names;
}

TEST(Pexor, ListsProcessesUnderTheirFullFileNames) {
    // The kernel keeps 15 bytes of a name; longer ones come from argv[0]. Parentheses and
    // blanks inside a name must not confuse the reading of /proc/PID/stat.
    const std::string names[] = {
        UniqueName(13),
        UniqueName(15),
        UniqueName(16),
        UniqueName(30),
        UniqueName(255),
        UniqueName(14, "a) (") + ")",
        UniqueName(40, "x) b) (c ) "),
        UniqueName(20, "\xff\xfe\x80 "),
    };
    std::vector<ChildProcess> children;
    for (const std::string& name : names) {
        children.push_back(ChildProcess::Sleeper(name));
    }
    const Entries entries = TakeSnapshot();
    for (const ChildProcess& child : children) {
        EXPECT_EQ(NamesOf(entries, child.pid()), std::vector<std::string>{child.name()})
            << child.name().size() << " bytes: " << child.name();
    }
}

TEST(Pexor, KeepsTheKernelNameWhenArgvZeroIsAnotherName) {
    const std::string name = UniqueName(30);
    const std::string commName = name.substr(0, 15);
    struct Case {
        std::string argv0;
        std::string listedAs;
    };
    const Case cases[] = {
        {"unrelated", commName},
        {"", commName},
        {"/elsewhere/" + name, name},  // only the file name of argv[0] counts
        {name, name},
        {commName, commName},
    };
    for (const Case& c : cases) {
        support::ChildOptions options;
        options.argv0 = c.argv0;
        ChildProcess child(name, "/bin/sleep", {"300"}, options);
        EXPECT_EQ(NamesOf(TakeSnapshot(), child.pid()), std::vector<std::string>{c.listedAs})
            << "argv[0] " << c.argv0;
    }
}

// Where the kernel's 15 bytes are the start of a longer file name that is not argv[0]'s: a
// script's path, an executable that set its own argv[0]. Neither lists as its interpreter.
TEST(Pexor, NamesScriptsAndProgramsThatSetTheirOwnArgvZeroByTheirFullFileNames) {
    support::LongNamedChildren children;

    PxrSnapshot* single = PxrCreateSingleProcessSnapshot(children.script().pid());
    ASSERT_NE(single, nullptr);
    const Entries alone = Walk(single);
    PxrReleaseSnapshot(single);
    EXPECT_EQ(alone, (Entries{{children.script().pid(), children.script().name()}}));

    const Entries entries = TakeSnapshot();
    for (const ChildProcess& child : children.all()) {
        EXPECT_EQ(NamesOf(entries, child.pid()), std::vector<std::string>{child.name()})
            << child.name();
    }
}

// A snapshot of one process holds it when it runs, and nothing otherwise.
TEST(Pexor, SnapshotsOneProcessById) {
    ChildProcess running = ChildProcess::Sleeper(UniqueName(20));
    ChildProcess zombie(UniqueName(), "/bin/true");
    ASSERT_TRUE(zombie.waitForZombie(kWait));
    ChildProcess reaped = ChildProcess::Sleeper(UniqueName());
    reaped.kill();
    ASSERT_TRUE(reaped.waitForExit(kWait));
    const std::pair<int64_t, Entries> cases[] = {
        {running.pid(), {{running.pid(), running.name()}}},
        {zombie.pid(), {}},
        {reaped.pid(), {}},
        {0, {}},
        {-1, {}},
        {INT64_MAX, {}},
    };
    for (const auto& [pid, expected] : cases) {
        PxrSnapshot* snapshot = PxrCreateSingleProcessSnapshot(pid);
        ASSERT_NE(snapshot, nullptr) << pid;
        EXPECT_EQ(Walk(snapshot), expected) << pid;
        PxrReleaseSnapshot(snapshot);
    }
}

TEST(Pexor, LeavesOutZombies) {
    ChildProcess zombie(UniqueName(), "/bin/true");
    ASSERT_TRUE(zombie.waitForZombie(kWait));
    ASSERT_EQ(support::ProcessState(zombie.pid()), 'Z');  // still in /proc, under its name
    EXPECT_TRUE(NamesOf(TakeSnapshot(), zombie.pid()).empty());
}

TEST(Pexor, ListsAProcessWhoseFirstThreadExitedWhileOthersRun) {
    // The first thread shows as a zombie, with an empty command line; the process runs on.
    for (const std::string& name : {UniqueName(13), UniqueName(30)}) {
        ChildProcess child(name, LEADER_EXITS_PROGRAM);
        ASSERT_TRUE(support::WaitForFirstThreadZombie(child.pid(), kWait)) << name;
        EXPECT_EQ(NamesOf(TakeSnapshot(), child.pid()), std::vector<std::string>{name}) << name;
    }
}

TEST(Pexor, IsAPictureOfOneMoment) {
    ChildProcess early = ChildProcess::Sleeper(UniqueName());
    PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
    ASSERT_NE(snapshot, nullptr);
    ChildProcess late = ChildProcess::Sleeper(UniqueName());
    early.kill();
    ASSERT_TRUE(early.waitForExit(kWait));

    const Entries entries = Walk(snapshot);
    PxrReleaseSnapshot(snapshot);
    EXPECT_EQ(NamesOf(entries, early.pid()), std::vector<std::string>{early.name()});
    EXPECT_TRUE(NamesOf(entries, late.pid()).empty());
}

TEST(Pexor, EnumeratesWithoutGapsAndListsEachProcessOnce) {
    PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
    ASSERT_NE(snapshot, nullptr);
    const Entries entries = Walk(snapshot);
    const auto count = static_cast<int32_t>(entries.size());
    EXPECT_EQ(PxrEnumRunningProcess(snapshot, count), nullptr);
    EXPECT_EQ(PxrEnumRunningProcess(snapshot, -1), nullptr);
    EXPECT_EQ(PxrEnumRunningProcess(snapshot, INT32_MAX), nullptr);
    // Entries and names stay put until the release.
    PxrProcess* first = PxrEnumRunningProcess(snapshot, 0);
    ASSERT_NE(first, nullptr);
    const char* name = PxrGetProcessName(first);
    EXPECT_EQ(PxrEnumRunningProcess(snapshot, 0), first);
    EXPECT_EQ(PxrGetProcessName(first), name);
    PxrReleaseSnapshot(snapshot);

    std::set<int64_t> pids;
    for (const auto& entry : entries) {
        EXPECT_GT(entry.first, 0);
        EXPECT_TRUE(pids.insert(entry.first).second) << "listed twice: " << entry.first;
    }
    EXPECT_EQ(NamesOf(entries, getpid()), std::vector<std::string>{"pexor_test"});
}

// The parent is read from the field after the name, which may itself hold blanks and parentheses.
TEST(Pexor, GivesEachProcessItsParent) {
    ChildProcess plain = ChildProcess::Sleeper(UniqueName());
    ChildProcess odd = ChildProcess::Sleeper(UniqueName(13) + ") 1 (x");
    std::map<int64_t, int64_t> parents;
    PxrSnapshot* snapshot = PxrCreateRunningProcessSnapshot();
    ASSERT_NE(snapshot, nullptr);
    for (int32_t i = 0; PxrProcess* process = PxrEnumRunningProcess(snapshot, i); ++i) {
        parents[PxrGetProcessPID(process)] = PxrGetProcessParentPID(process);
    }
    PxrReleaseSnapshot(snapshot);
    EXPECT_EQ(parents[plain.pid()], getpid());
    EXPECT_EQ(parents[odd.pid()], getpid()) << odd.name();
    EXPECT_EQ(parents[getpid()], getppid());
    EXPECT_EQ(parents.at(1), 0) << "the first process of the namespace has none";

    PxrSnapshot* single = PxrCreateSingleProcessSnapshot(plain.pid());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(PxrGetProcessParentPID(PxrEnumRunningProcess(single, 0)), getpid());
    PxrReleaseSnapshot(single);
}

TEST(Pexor, TreatsNullAsNothing) {
    EXPECT_EQ(PxrEnumRunningProcess(nullptr, 0), nullptr);
    EXPECT_STREQ(PxrGetProcessName(nullptr), "");
    EXPECT_EQ(PxrGetProcessPID(nullptr), 0);
    EXPECT_EQ(PxrGetProcessParentPID(nullptr), 0);
    PxrReleaseSnapshot(nullptr);
}

// A snapshot that cannot be made is NULL with errno saying why: here the process may open no
// more descriptors, so /proc cannot be opened (EMFILE). Each call runs in a child of its own,
// whose descriptor limit the test lowers without touching its own.
TEST(Pexor, FailsWithErrnoWhenTheProcessListCannotBeOpened) {
    struct Case {
        const char* call;
        PxrSnapshot* (*create)();
    };
    const Case cases[] = {
        {"PxrCreateRunningProcessSnapshot",
         [] {
             return PxrCreateRunningProcessSnapshot();
         }},
        {"PxrCreateSingleProcessSnapshot",
         [] {
             return PxrCreateSingleProcessSnapshot(1);
         }},
    };
    for (const Case& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 0;
            errno = 0;
            const bool failed = setrlimit(RLIMIT_NOFILE, &limit) == 0 && c.create() == nullptr;
            _exit(failed && errno == EMFILE ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.call;
    }
}

}  // namespace
