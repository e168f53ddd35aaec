// The real stopwell binary, with its real libpexor, against real processes started under
// made-up names. Every run must print nothing, whatever the input, unless it is refused or asked
// for help.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/process/child_process.hpp"
#include "support/process/long_names.hpp"
#include "support/process/process_state.hpp"
#include "support/process/run_program.hpp"
#include "support/process/temp_dir.hpp"
#include "support/process/unique_name.hpp"

namespace {

using support::ChildProcess;
using support::ProgramResult;
using support::UniqueName;

constexpr std::chrono::seconds kDeathWait(10);
// Time for a signal that stopwell had sent before it exited to take effect. Too short a wait
// can only let a wrongly sent signal go unnoticed, never fail a sound run.
constexpr std::chrono::milliseconds kSurvivalWait(200);

// Runs the binary and checks that it ended on its own without a word.
ProgramResult Stopwell(const std::vector<std::string>& args) {
    const ProgramResult result = support::RunProgram(STOPWELL_BUILD_DIR "/bin/stopwell", args);
    EXPECT_TRUE(result.finished) << "still running after 30 s";
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    return result;
}

// The tokens with every "NAME" replaced by `name`.
std::vector<std::string> WithName(std::vector<std::string> tokens, const std::string& name) {
    std::replace(tokens.begin(), tokens.end(), std::string("NAME"), name);
    return tokens;
}

std::string Show(const std::vector<std::string>& tokens) {
    std::string shown;
    for (const std::string& token : tokens) {
        shown += "'" +
                 (token.size() > 60
                      ? token.substr(0, 60) + "...(" + std::to_string(token.size()) + " bytes)"
                      : token) +
                 "' ";
    }
    return shown;
}

bool KilledBySigkill(ChildProcess& child) {
    return child.waitForExit(kDeathWait) && child.killedBy(SIGKILL);
}

bool StillRunning(ChildProcess& child) {
    return !child.waitForExit(kSurvivalWait);
}

TEST(Stopwell, RunsAsTheOptionsSay) {
    struct Case {
        std::vector<std::string> tokens;
        int status;
        bool killed;
    };
    const Case cases[] = {
        {{"NAME"}, 0, true},
        {{"NAME", "Y"}, 0, true},
        {{"NAME", "--skip-kill"}, 0, false},
        {{"NAME", "-s"}, 0, false},
        {{"NAME", "-s", "false"}, 0, false},
        {{"-s", "NAME"}, 1, false},  // NAME is the value of -s: no process name
        {{"-k", "NAME"}, 1, false},
        // Without a bridge the graceful close asks nothing; the force stage follows.
        {{"NAME", "-p", "ID"}, 0, true},
        {{"--package", "ID", "NAME", "-k", "0"}, 0, true},
        {{"NAME", "-p", "ID", "-s"}, 0, false},
        {{"NAME", "-t", "T", "-k", "5"}, 0, true},
    };
    for (const Case& c : cases) {
        ChildProcess child = ChildProcess::Sleeper(UniqueName());
        const std::vector<std::string> tokens = WithName(c.tokens, child.name());
        EXPECT_EQ(Stopwell(tokens).exitCode(), c.status) << Show(tokens);
        if (c.killed) {
            EXPECT_TRUE(KilledBySigkill(child)) << Show(tokens);
        } else {
            EXPECT_TRUE(StillRunning(child)) << Show(tokens);
        }
    }
}

// Without a process name, or without a process of that name, nothing is done at once.
TEST(Stopwell, EndsAtOnceWithNothingToEnd) {
    const std::string absent = UniqueName();
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 1},
        {{"-p", "ID", "--skip-kill"}, 1},
        {{"--signal", "TERM"}, 1},
        {{absent}, 0},
        {{absent, "-p", "ID", "-k", "60"}, 0},
        {{absent, "--signal", "TERM", "-k", "60"}, 0},
    };
    for (const auto& [tokens, status] : cases) {
        EXPECT_EQ(Stopwell(tokens).exitCode(), status) << Show(tokens);
    }
}

// What the tool does not understand it refuses: one line, status 2, and no process is touched.
// Help and version answer on standard output. Every signal name of `kill -l` is taken.
TEST(Stopwell, RefusesWhatItDoesNotUnderstand) {
    struct Case {
        std::vector<std::string> tokens;
        int status;
        std::string out;  // the first line
        std::string err;
        bool killed;
    };
    // clang-format off
    const Case cases[] = {
        {{"NAME", "--sigal", "TERM"}, 2, "", "stopwell: unknown option '--sigal'\n", false},
        {{"NAME", "--signal=TERM"}, 2, "", "stopwell: unknown option '--signal=TERM' (the value is a word of its own: '--signal TERM')\n", false},
        {{"NAME", "-sv"}, 2, "", "stopwell: unknown option '-sv' (short options go one by one: '-s -v')\n", false},
        {{"NAME", "--skipkill"}, 2, "", "stopwell: unknown option '--skipkill'\n", false},
        {{"NAME", "-x"}, 2, "", "stopwell: unknown option '-x'\n", false},
        {{"NAME", "--signal"}, 2, "", "stopwell: option '--signal' needs a value\n", false},
        {{"NAME", "--signal", "NOPE"}, 2, "", "stopwell: unknown signal 'NOPE'\n", false},
        {{"NAME", "-p", "ID", "--signal", "99"}, 2, "", "stopwell: unknown signal '99'\n", false},
        {{"NAME", "--help"}, 0, "usage: stopwell NAME [options]", "", false},
        {{"-h"}, 0, "usage: stopwell NAME [options]", "", false},
        {{"NAME", "--version"}, 0, "stopwell " STOPWELL_VERSION, "", false},
        // Each name the first release did not know, ending a process that does not handle it.
        {{"NAME", "--signal", "IO", "-s"}, 0, "", "", true},
        {{"NAME", "--signal", "POLL", "-s"}, 0, "", "", true},
        {{"NAME", "--signal", "PWR", "-s"}, 0, "", "", true},
        {{"NAME", "--signal", "STKFLT", "-s"}, 0, "", "", true},
        {{"NAME", "--signal", "IOT", "-s"}, 0, "", "", true},
        {{"NAME", "--signal", "RTMIN", "-s"}, 0, "", "", true},
        {{"NAME", "--signal", "RTMIN+1", "-s"}, 0, "", "", true},
        {{"NAME", "--signal", "SIGRTMAX-1", "-s"}, 0, "", "", true},
        // CLD is SIGCHLD, which a process ignores unless it asks for it.
        {{"NAME", "--signal", "CLD", "-s", "-k", "0.2", "--exit-status"}, 4, "", "", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        ChildProcess child = ChildProcess::Sleeper(UniqueName());
        const std::vector<std::string> args = WithName(c.tokens, child.name());
        const ProgramResult result = support::RunProgram(STOPWELL_BUILD_DIR "/bin/stopwell", args);
        EXPECT_EQ(result.exitCode(), c.status) << Show(args);
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.out) << Show(args);
        EXPECT_EQ(result.err, c.err) << Show(args);
        if (c.killed) {
            EXPECT_TRUE(child.waitForExit(kDeathWait)) << Show(args);
            EXPECT_FALSE(child.killedBy(SIGKILL)) << Show(args);
        } else {
            EXPECT_TRUE(StillRunning(child)) << Show(args);
        }
    }
}

// With --exit-status the status tells the outcome; without it, it is 0 in each of these cases.
TEST(Stopwell, TellsTheOutcomeWithExitStatus) {
    struct Case {
        std::vector<std::string> tokens;
        int status;
        bool running;  // the process runs on afterwards
    };
    const std::string absent = UniqueName();
    const Case cases[] = {
        {{"NAME", "--signal", "TERM", "-k", "10"}, 0, false},  // closed by the signal
        {{"NAME", "--signal", "URG", "-k", "0.2"}, 3, false},  // ignored it: forced
        {{"NAME"}, 3, false},                                  // no graceful stage: forced
        {{"NAME", "--signal", "URG", "-k", "0.2", "-s"}, 4, true},
        {{"NAME", "-s"}, 4, true},
        {{absent}, 5, true},  // the test's process is not the one named
        {{absent, "--signal", "TERM", "--tree"}, 5, true},
    };
    for (const Case& c : cases) {
        for (const bool tell : {true, false}) {
            ChildProcess child = ChildProcess::Sleeper(UniqueName());
            std::vector<std::string> args = WithName(c.tokens, child.name());
            if (tell) {
                args.push_back("--exit-status");
            }
            EXPECT_EQ(Stopwell(args).exitCode(), tell ? c.status : 0) << Show(args);
            EXPECT_EQ(StillRunning(child), c.running) << Show(args);
        }
    }
}

// A copy of stopwell that carries the name of its victims ends them all and lives to say so.
TEST(Stopwell, NeverSignalsItself) {
    const std::string name = UniqueName();
    ChildProcess first = ChildProcess::Sleeper(name);
    ChildProcess second = ChildProcess::Sleeper(name);
    const support::TempDir dir;
    const std::string copy = dir.path() + "/" + name;
    ASSERT_EQ(symlink(STOPWELL_BUILD_DIR "/bin/stopwell", copy.c_str()), 0);
    // The signal stage and the wait pass it over too: the wait does not last the timeout.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--signal", "KILL", "-k", "20"}, {}}) {
        std::vector<std::string> args{name};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult result = support::RunProgram(copy, args, std::chrono::seconds(10));
        EXPECT_EQ(result.exitCode(), 0) << Show(args);
        EXPECT_EQ(result.err, "") << Show(args);
    }
    EXPECT_TRUE(KilledBySigkill(first));
    EXPECT_TRUE(KilledBySigkill(second));
}

// Scripts and programs that set their own argv[0] go by their full file names, not by their
// interpreter's. Only names the test made up are signalled: the interpreters' names are only
// looked up (-s).
TEST(Stopwell, FindsScriptsAndProgramsByTheirFullFileNames) {
    support::LongNamedChildren children;
    for (const char* common : {"sh", "tail", "sleep"}) {
        const ProgramResult result =
            support::RunProgram(STOPWELL_BUILD_DIR "/bin/stopwell", {common, "-s", "-v"});
        std::istringstream words(result.err);
        const std::vector<std::string> found{std::istream_iterator<std::string>(words),
                                             std::istream_iterator<std::string>()};
        for (const ChildProcess& child : children.all()) {
            EXPECT_EQ(std::count(found.begin(), found.end(), std::to_string(child.pid())), 0)
                << common << " found " << child.name() << ": " << result.err;
        }
    }
    for (ChildProcess& child : children.all()) {
        EXPECT_EQ(Stopwell({child.name()}).exitCode(), 0) << child.name();
        EXPECT_TRUE(KilledBySigkill(child)) << child.name();
    }
}

TEST(Stopwell, KillsEveryProcessOfTheNameAndNoOther) {
    const std::string name = UniqueName(30);
    ChildProcess first = ChildProcess::Sleeper(name);
    ChildProcess second = ChildProcess::Sleeper(name);
    ChildProcess longer = ChildProcess::Sleeper(name + "x");
    ChildProcess shorter = ChildProcess::Sleeper(name.substr(0, 29));

    EXPECT_EQ(Stopwell({name}).exitCode(), 0);

    EXPECT_TRUE(KilledBySigkill(first));
    EXPECT_TRUE(KilledBySigkill(second));
    EXPECT_TRUE(StillRunning(longer));
    EXPECT_TRUE(StillRunning(shorter));
}

TEST(Stopwell, MatchesTheWholeNameExactly) {
    const std::string name = UniqueName(30);
    ChildProcess child = ChildProcess::Sleeper(name);
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    const std::string near[] = {
        name.substr(0, 15),  // what the kernel keeps of it
        name.substr(0, 29), name + " ", " " + name, upper, "/tmp/" + name,
    };
    for (const std::string& other : near) {
        EXPECT_EQ(Stopwell({other}).exitCode(), 0) << other;
        EXPECT_TRUE(StillRunning(child)) << other;
    }
    EXPECT_EQ(Stopwell({name}).exitCode(), 0);
    EXPECT_TRUE(KilledBySigkill(child));
}

TEST(Stopwell, FindsNamesOfAnyLength) {
    const std::string names[] = {
        UniqueName(15),
        UniqueName(16),
        UniqueName(30),
        UniqueName(255),
        UniqueName(24, "\xff\xfe\xc3("),  // not UTF-8
        UniqueName(24, "a) (b ) "),
    };
    for (const std::string& name : names) {
        ChildProcess child = ChildProcess::Sleeper(name);
        EXPECT_EQ(Stopwell({name}).exitCode(), 0) << name.size() << " bytes: " << name;
        EXPECT_TRUE(KilledBySigkill(child)) << name.size() << " bytes: " << name;
    }
}

TEST(Stopwell, DoesNotCountAZombieAsRunning) {
    const std::string name = UniqueName();
    ChildProcess zombie(name, "/bin/true");
    ASSERT_TRUE(zombie.waitForZombie(kDeathWait));
    EXPECT_EQ(Stopwell({name}).exitCode(), 0);

    ChildProcess running = ChildProcess::Sleeper(name);
    EXPECT_EQ(Stopwell({name}).exitCode(), 0);
    EXPECT_TRUE(KilledBySigkill(running));
    ASSERT_TRUE(zombie.waitForExit(kDeathWait));
    EXPECT_TRUE(WIFEXITED(zombie.status()));
}

TEST(Stopwell, KillsAProcessWhoseFirstThreadExitedWhileOthersRun) {
    // Its first thread is a zombie, yet the process runs on, under a name of any length.
    for (const std::string& name : {UniqueName(13), UniqueName(40)}) {
        ChildProcess child(name, LEADER_EXITS_PROGRAM);
        ASSERT_TRUE(support::WaitForFirstThreadZombie(child.pid(), kDeathWait)) << name;
        EXPECT_EQ(Stopwell({name}).exitCode(), 0) << name;
        EXPECT_TRUE(KilledBySigkill(child)) << name;
    }
}

TEST(Stopwell, NeverCrashesOrPrintsOnOddInput) {
    // Tokens that could name a process the test did not start carry -s: nothing is killed.
    const std::string big(100 * 1024, 'q');  // the kernel caps one argument near 128 KiB
    const std::string bigName = UniqueName(100 * 1024);
    const std::string notUtf8 = "\xff\xfe\xc3\x28\xa0\xa1\xed\xa0\x80";
    struct Case {
        std::vector<std::string> tokens;
        int status;
    };
    const Case cases[] = {
        {{""}, 0},  // the empty name
        {{"", "", ""}, 0},
        {{"-", "--"}, 1},
        {{"-p"}, 1},
        {{"-p", ""}, 1},
        {{"--", "-", "-p", "", "-k", ""}, 1},
        {{bigName}, 0},
        {{big}, 0},
        {{UniqueName(), "-p", big, "-t", big, "-k", big}, 0},
        {{notUtf8}, 0},
        {{UniqueName() + notUtf8, "-p", notUtf8, "-t", notUtf8, "-k", notUtf8}, 0},
        {{UniqueName(), "-p", "ID", "-k", "1e999999"}, 0},
        {{UniqueName(), "-p", "ID", "-k", " -nan"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tokens = c.tokens;
        tokens.push_back("-s");
        EXPECT_EQ(Stopwell(tokens).exitCode(), c.status) << Show(tokens);
    }
    // Options it does not know are refused with one line, however odd.
    for (const std::vector<std::string>& tokens : {std::vector<std::string>{"-", "--", "---", ""},
                                                   {"-" + notUtf8, notUtf8, "--" + big, big}}) {
        const ProgramResult result =
            support::RunProgram(STOPWELL_BUILD_DIR "/bin/stopwell", tokens);
        EXPECT_EQ(result.exitCode(), 2) << Show(tokens);
        EXPECT_EQ(result.err.rfind("stopwell: unknown option '-", 0), 0u) << Show(tokens);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << Show(tokens);
    }
    // Odd tokens around a made-up name still end its process.
    ChildProcess child = ChildProcess::Sleeper(UniqueName());
    EXPECT_EQ(Stopwell({"-", child.name(), "", "-p", "", "-k", big, notUtf8}).exitCode(), 0);
    EXPECT_TRUE(KilledBySigkill(child));
}

}  // namespace
