// The real stopwell against applications that are trees of processes: a parent with children of
// its own name (tests/support/process/same_name_tree.cpp), a shell script with a trap and a
// foreground child, all under made-up names. The cases with wrapped pids run inside a PID
// namespace of their own (unshare --pid --fork --mount-proc), where stopwell runs too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process/child_process.hpp"
#include "support/process/process_state.hpp"
#include "support/process/run_program.hpp"
#include "support/process/temp_dir.hpp"
#include "support/process/timing.hpp"
#include "support/process/unique_name.hpp"

namespace {

using support::ChildProcess;
using support::ProgramResult;
using support::UniqueName;

constexpr std::chrono::seconds kWait(10);
constexpr const char* kStopwell = STOPWELL_BUILD_DIR "/bin/stopwell";

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "  " + line + "\n";
    }
    return text;
}

// What the tree's log says about one run.
struct TreeLog {
    long parent = 0;
    std::vector<long> children;
    std::vector<std::string> lines;

    explicit TreeLog(const std::string& path) : lines(Lines(path)) {
        for (const std::string& line : lines) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "ready") {
                words >> parent;
                for (long child; words >> child;) {
                    children.push_back(child);
                }
            }
        }
    }
    bool has(const std::string& start) const {
        for (const std::string& line : lines) {
            if (line.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    // Every signal a child got came from its parent.
    bool childrenHeardOnlyTheirParent() const {
        const std::string fromParent = " from " + std::to_string(parent);
        for (const std::string& line : lines) {
            if (line.rfind("child ", 0) == 0 &&
                line.compare(line.size() - fromParent.size(), fromParent.size(), fromParent) != 0) {
                return false;
            }
        }
        return true;
    }
};

bool Ready(const std::string& log) {
    return TreeLog(log).parent != 0;
}

// Children of the same name get --signal from their parent only, so the parent never sees one
// of them end early; the wait covers them all, so nothing is left to kill (status 0).
TEST(ProcessTree, SignalsOnlyTheTopOfEachTree) {
    const support::TempDir dir;
    const std::string name = UniqueName();
    const std::string logs[] = {dir.path() + "/first", dir.path() + "/second"};
    ChildProcess first(name, SAME_NAME_TREE_PROGRAM, {logs[0], "3"});
    ChildProcess second(name, SAME_NAME_TREE_PROGRAM, {logs[1], "2"});
    for (const std::string& log : logs) {
        ASSERT_TRUE(support::Eventually([&] { return Ready(log); }, kWait)) << log;
    }
    const ProgramResult result =
        support::RunProgram(kStopwell, {name, "--signal", "TERM", "-k", "10", "--exit-status"});
    EXPECT_EQ(result.exitCode(), 0) << result.err;
    for (ChildProcess* parent : {&first, &second}) {
        ASSERT_TRUE(parent->waitForExit(kWait));
        EXPECT_EQ(parent->exitCode(), 0);
    }
    for (const std::string& log : logs) {
        const TreeLog tree(log);
        EXPECT_TRUE(tree.has("parent " + std::to_string(tree.parent) + " got 15 from "))
            << Joined(tree.lines);
        EXPECT_TRUE(tree.childrenHeardOnlyTheirParent()) << Joined(tree.lines);
        EXPECT_FALSE(tree.has("crash")) << Joined(tree.lines);
        EXPECT_TRUE(tree.has("parent done")) << Joined(tree.lines);
    }
}

// The same where the children's pids are lower than their parent's, as on a machine whose pids
// have wrapped: inside a PID namespace of the test's own, the tree sets the namespace's last pid
// before each fork. Pid order would reach the children first; --signal reaches the parent only,
// and --signal-all the parent before its children (which may have heard their parent by then),
// so neither leaves the parent a crash to see.
TEST(ProcessTree, ReachesTheParentFirstWhenItsChildrenHaveLowerPids) {
    struct Case {
        const char* option;
        bool onlyTheParentHearsStopwell;
    };
    const Case cases[] = {{"--signal", true}, {"--signal-all", false}};
    for (const Case& c : cases) {
        const support::TempDir dir;
        const std::string name = UniqueName();
        const std::string program = dir.path() + "/" + name;
        ASSERT_EQ(symlink(SAME_NAME_TREE_PROGRAM, program.c_str()), 0);
        const std::string log = dir.path() + "/log";
        const std::string stopwellOptions = std::string(c.option) == "--signal-all"
                                                ? "--signal TERM --signal-all"
                                                : "--signal TERM";
        const std::string script =
            "echo 3000 > /proc/sys/kernel/ns_last_pid\n" + program + " " + log +
            " 4 100 &\n"
            "while ! grep -q ready " +
            log + "; do sleep 0.02; done\n" + kStopwell + " " + name + " " + stopwellOptions +
            " -k 10 --exit-status\n"
            "echo stopwell $? >> " +
            log + "\nwait\n";
        const ProgramResult result = support::RunProgram(
            "/usr/bin/unshare",
            {"--pid", "--fork", "--mount-proc", "--kill-child", "/bin/sh", "-c", script},
            kWait * 3);
        ASSERT_TRUE(result.finished) << c.option;
        const TreeLog tree(log);
        ASSERT_EQ(tree.children.size(), 4u) << c.option << result.err << Joined(tree.lines);
        for (const long child : tree.children) {
            EXPECT_LT(child, tree.parent) << c.option << Joined(tree.lines);
        }
        EXPECT_TRUE(tree.has("stopwell 0")) << c.option << Joined(tree.lines);
        EXPECT_FALSE(tree.has("crash")) << c.option << Joined(tree.lines);
        EXPECT_TRUE(tree.has("parent done")) << c.option << Joined(tree.lines);
        EXPECT_TRUE(tree.has("parent " + std::to_string(tree.parent) + " got 15 from "))
            << c.option << Joined(tree.lines);
        if (c.onlyTheParentHearsStopwell) {
            EXPECT_TRUE(tree.childrenHeardOnlyTheirParent()) << c.option << Joined(tree.lines);
        }
    }
}

// The children of `pid`, from the kernel's list.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> children;
    for (pid_t child; file >> child;) {
        children.push_back(child);
    }
    return children;
}

// A shell script with a trap and a foreground child: bash runs the trap only once the
// foreground child has ended. --tree signals the script and its child, as a terminal's Ctrl-C
// does, so the trap runs at once and nothing is left, also where the script leads a process
// group of its own (which then gets the signal as a whole).
TEST(ProcessTree, TreeRunsAScriptsTrapAndLeavesNothing) {
    for (const bool ownGroup : {false, true}) {
        const support::TempDir dir;
        const std::string name = UniqueName();
        const std::string script = dir.path() + "/" + name;
        const std::string trapped = dir.path() + "/trapped";
        {
            std::ofstream file(script);
            file << "#!/bin/bash\n"
                 << "trap 'echo trap ran > " << trapped << "; exit 0' TERM\n"
                 << "sleep 1000\n";
        }
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        support::ChildOptions asScript;
        asScript.argv0 = script;
        ChildProcess bash = ownGroup
                                ? ChildProcess(name, "/usr/bin/setsid", {"-w", script}, asScript)
                                : ChildProcess(name, script);
        ASSERT_TRUE(support::Eventually([&] { return ChildrenOf(bash.pid()).size() == 1; }, kWait));
        const pid_t sleeper = ChildrenOf(bash.pid())[0];
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult result = support::RunProgram(
            kStopwell, {name, "--signal", "TERM", "--tree", "-k", "10", "--exit-status", "-v"});
        EXPECT_EQ(result.exitCode(), 0) << ownGroup << result.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << result.err;
        EXPECT_EQ(Lines(trapped), std::vector<std::string>{"trap ran"}) << ownGroup << result.err;
        EXPECT_TRUE(bash.waitForExit(kWait));
        EXPECT_EQ(bash.exitCode(), 0) << ownGroup;
        const bool sleeperGone = support::Eventually(
            [&] { return kill(sleeper, 0) != 0 || support::ProcessState(sleeper) == 'Z'; }, kWait);
        EXPECT_TRUE(sleeperGone) << "the script's child was left running";
        if (!sleeperGone) {
            kill(sleeper, SIGKILL);
        }
    }
}

// A process below the name that ignores the signal and outlives its parent is given to another
// parent by the system: --tree still counts it (held since the first look), so the wait lasts
// the timeout and the force stage kills it. Nothing is left, and the status says it was forced.
TEST(ProcessTree, TreeKeepsAnOrphanThatOutlivesItsParent) {
    const support::TempDir dir;
    const std::string name = UniqueName();
    const std::string script = dir.path() + "/" + name;
    const std::string orphanFile = dir.path() + "/orphan";
    {
        std::ofstream file(script);
        file << "#!/bin/bash\n"
             << "(trap '' TERM; exec sleep 1000) &\n"
             << "echo $! > " << orphanFile << "\n"
             << "sleep 1000\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    ChildProcess bash(name, script);
    ASSERT_TRUE(support::Eventually([&] { return ChildrenOf(bash.pid()).size() == 2; }, kWait));
    const pid_t orphan = std::stoi(Lines(orphanFile).at(0));
    const ProgramResult result = support::RunProgram(
        kStopwell, {name, "--signal", "TERM", "--tree", "-k", "1", "--exit-status", "-v"});
    EXPECT_EQ(result.exitCode(), 3) << result.err;
    EXPECT_NE(result.err.find("killed " + std::to_string(orphan)), std::string::npos) << result.err;
    const bool gone = support::Eventually(
        [&] { return kill(orphan, 0) != 0 || support::ProcessState(orphan) == 'Z'; }, kWait);
    EXPECT_TRUE(gone) << "the orphan was left running";
    if (!gone) {
        kill(orphan, SIGKILL);
    }
}

}  // namespace
