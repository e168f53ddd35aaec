// The graceful close end to end: the real stopwell binary with its real libraries against
// vantle-sample-app, both real processes. The application runs under a made-up process name
// and bridge identifier; it and stopwell share a fresh XDG_RUNTIME_DIR of their own. Times are
// checked against generous upper bounds only, and against the lower bounds that the timeout
// itself sets; each case prints what it measured.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/bridge/sample_app.hpp"
#include "support/process/environment.hpp"
#include "support/process/run_program.hpp"
#include "support/process/temp_dir.hpp"
#include "support/process/timing.hpp"
#include "support/process/unique_name.hpp"
#include "velum/serializer.hpp"
#include "velum/value.hpp"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using support::Milliseconds;
using support::SampleApp;
using support::UniqueName;

// How long a process that was told to end, or was killed, gets to be gone.
constexpr std::chrono::seconds kDeathWait(10);
// How long a process that must survive is watched. Too short a wait can only let a wrong kill
// go unnoticed, never fail a sound run.
constexpr std::chrono::milliseconds kSurvivalWait(300);

// The close request as vantle-sample-app logs it: the texts it received, as one compact JSON
// object written by the same writer.
std::string CloseRequestLogLine(const std::string& target) {
    velum::Value entry;
    entry["client"] = "stopwell";
    entry["target"] = target;
    entry["path"] = "/" STOPWELL_BRIDGE_SERVICE_DOMAIN "/Application";
    entry["params"] = R"({"method":"DELETE"})";
    entry["payload"] = "null";
    std::string line;
    velum::Serializer().serialize(std::back_inserter(line), entry, velum::SerializeOption(),
                                  nullptr);
    return line;
}

// The report lines of `err` without their "stopwell: " prefix, with each made-up word replaced
// by its placeholder and every number by N.
std::string Normalised(const std::string& err,
                       const std::vector<std::pair<std::string, std::string>>& words) {
    std::string text = err;
    for (const auto& [word, placeholder] : words) {
        for (size_t at; (at = text.find(word)) != std::string::npos;) {
            text.replace(at, word.size(), placeholder);
        }
    }
    text = std::regex_replace(text, std::regex("[0-9]+"), "N");
    return std::regex_replace(text, std::regex("(^|\n)stopwell: "), "$1");
}

// stopwell's arguments: the process name, then `options` with "ID" standing for `identifier`.
std::vector<std::string> Arguments(const std::string& name, const std::string& identifier,
                                   const std::vector<std::string>& options) {
    std::vector<std::string> args{name};
    for (const std::string& option : options) {
        args.push_back(option == "ID" ? identifier : option);
    }
    return args;
}

// One run of stopwell and when it ended.
struct StopwellRun {
    support::ProgramResult result;
    Steady::time_point start;
    Steady::time_point end;

    long long milliseconds() const { return Milliseconds(end - start); }
};

class GracefulCloseEndToEnd : public ::testing::Test {
protected:
    support::TempDir runtime_{"stopwell-e2e"};

    // vantle-sample-app serving `identifier`, once it listens.
    SampleApp startApplication(const std::string& identifier,
                               const std::vector<std::string>& options = {}) {
        SampleApp app(runtime_.path(), identifier, options);
        EXPECT_TRUE(app.ready()) << app.output();
        return app;
    }

    // Runs stopwell in the same runtime directory as the application, and checks that it ended
    // on its own with status 0 and nothing on standard output.
    StopwellRun run(const std::vector<std::string>& args) {
        StopwellRun run;
        run.start = Steady::now();
        run.result =
            support::RunProgram(STOPWELL_BUILD_DIR "/bin/stopwell", args, 30s,
                                support::EnvironmentWith("XDG_RUNTIME_DIR", runtime_.path()));
        run.end = Steady::now();
        EXPECT_TRUE(run.result.finished) << "still running after 30 s";
        EXPECT_EQ(run.result.exitCode(), 0);
        EXPECT_EQ(run.result.out, "");
        return run;
    }

    // The same, and checks that it did not say a word either.
    StopwellRun stopwell(const std::vector<std::string>& args) {
        StopwellRun quiet = run(args);
        EXPECT_EQ(quiet.result.err, "");
        return quiet;
    }

    static void PrintMeasured(const std::string& measured) {
        std::cout << "[ measured ] " << measured << std::endl;
    }
};

// The application gets exactly one request, from "stopwell", with the exact texts, target and
// path; it closes itself, and stopwell, which would wait 30 s, ends right after it.
TEST_F(GracefulCloseEndToEnd, TheApplicationClosesOnTheRequestAndTheToolEndsSoonAfter) {
    struct Case {
        std::vector<std::string> options;
        std::string target;
    };
    const Case cases[] = {
        {{}, "ApplicationMain"},
        {{"-t", "Viewer.Document"}, "Viewer.Document"},
        {{"--target", "x"}, "x"},
    };
    for (const Case& c : cases) {
        const std::string identifier = UniqueName(24, "app-");
        SampleApp app = startApplication(identifier);
        ASSERT_TRUE(app.ready());
        std::vector<std::string> args{app.name(), "-p", identifier};
        args.insert(args.end(), c.options.begin(), c.options.end());

        // stopwell runs on a thread of its own while this one notes when the application ends.
        std::future<StopwellRun> running =
            std::async(std::launch::async, [&] { return stopwell(args); });
        const bool ended = app.process().waitForExit(kDeathWait);
        const Steady::time_point appEnded = Steady::now();
        const StopwellRun run = running.get();

        ASSERT_TRUE(ended) << "target " << c.target;
        EXPECT_EQ(app.process().exitCode(), 0) << "it closed itself, it was not killed";
        EXPECT_EQ(app.logLines(), std::vector<std::string>{CloseRequestLogLine(c.target)});
        const long long afterApp = Milliseconds(run.end - appEnded);
        // Below the one-second look at the process table: the end itself woke the wait.
        EXPECT_LT(afterApp, 900) << "stopwell wakes when the application ends";
        EXPECT_LT(run.milliseconds(), 4000);
        PrintMeasured("close to target " + c.target + ": application gone after " +
                      std::to_string(Milliseconds(appEnded - run.start)) + " ms, stopwell ended " +
                      std::to_string(afterApp) + " ms later, " +
                      std::to_string(run.milliseconds()) + " ms in all");
    }
}

// An application that stays after the request is killed once the timeout has passed.
TEST_F(GracefulCloseEndToEnd, AnApplicationThatIgnoresTheRequestIsKilledAfterTheTimeout) {
    const std::string identifier = UniqueName(24, "app-");
    SampleApp app = startApplication(identifier, {"--ignore-delete"});
    ASSERT_TRUE(app.ready());

    const StopwellRun run = stopwell({app.name(), "-p", identifier, "-k", "0.5"});

    EXPECT_TRUE(app.process().waitForExit(kDeathWait));
    EXPECT_TRUE(app.process().killedBy(SIGKILL));
    EXPECT_EQ(app.logLines(), std::vector<std::string>{CloseRequestLogLine("ApplicationMain")});
    EXPECT_GE(run.milliseconds(), 500) << "killed before the timeout";
    EXPECT_LT(run.milliseconds(), 4000);
    PrintMeasured("--ignore-delete, -k 0.5: killed, stopwell ran " +
                  std::to_string(run.milliseconds()) + " ms");
}

// With -s, the same application is still running after the wait.
TEST_F(GracefulCloseEndToEnd, SkipKillLeavesAnApplicationThatIgnoresTheRequestRunning) {
    const std::string identifier = UniqueName(24, "app-");
    SampleApp app = startApplication(identifier, {"--ignore-delete"});
    ASSERT_TRUE(app.ready());

    const StopwellRun run = stopwell({app.name(), "-p", identifier, "-k", "0.3", "-s"});

    EXPECT_FALSE(app.process().waitForExit(kSurvivalWait));
    EXPECT_EQ(app.logLines(), std::vector<std::string>{CloseRequestLogLine("ApplicationMain")});
    EXPECT_GE(run.milliseconds(), 300) << "the wait ended before the timeout";
    EXPECT_LT(run.milliseconds(), 4000);
    PrintMeasured("--ignore-delete, -k 0.3 -s: still running, stopwell ran " +
                  std::to_string(run.milliseconds()) + " ms");
}

// An application that never answers holds stopwell for the exchange's 5 s deadline at most,
// then the wait and the force stage follow as usual.
TEST_F(GracefulCloseEndToEnd, AHungApplicationDelaysTheRunByTheExchangeDeadlineAtMost) {
    const std::string identifier = UniqueName(24, "app-");
    SampleApp app = startApplication(identifier, {"--hang"});
    ASSERT_TRUE(app.ready());

    const StopwellRun run = this->run({app.name(), "-p", identifier, "-k", "0.3", "-v"});

    EXPECT_TRUE(app.process().waitForExit(kDeathWait));
    EXPECT_TRUE(app.process().killedBy(SIGKILL));
    EXPECT_EQ(app.logLines(), std::vector<std::string>{CloseRequestLogLine("ApplicationMain")});
    EXPECT_EQ(Normalised(run.result.err, {{app.name(), "NAME"}, {identifier, "ID"}}),
              "found NAME: N\n"
              "asked ID to close: no reply\n"
              "waited N ms: the timeout has passed\n"
              "killed N\n");
    EXPECT_LT(run.milliseconds(), 5000 + 300 + 3000);
    PrintMeasured("--hang, -k 0.3: killed, stopwell ran " + std::to_string(run.milliseconds()) +
                  " ms");
}

// When nothing serves the identifier, no request is sent and there is no wait: the process of
// the name is killed at once, although the timeout is 30 s.
TEST_F(GracefulCloseEndToEnd, AnIdentifierThatNothingServesGoesStraightToTheForceStage) {
    const std::string identifier = UniqueName(24, "app-");
    SampleApp app = startApplication(identifier);
    ASSERT_TRUE(app.ready());

    const StopwellRun run = stopwell({app.name(), "-p", UniqueName(24, "nobody-"), "-k", "30"});

    EXPECT_TRUE(app.process().waitForExit(kDeathWait));
    EXPECT_TRUE(app.process().killedBy(SIGKILL));
    EXPECT_TRUE(app.logLines().empty());
    EXPECT_LT(run.milliseconds(), 3000);
    PrintMeasured("unserved identifier, -k 30: killed, stopwell ran " +
                  std::to_string(run.milliseconds()) + " ms");
}

// With a signal, the graceful stage needs no bridge: every process of the name gets the signal,
// and the wait ends when they do, the timeout and the force stage as with a package.
TEST_F(GracefulCloseEndToEnd, ASignalAsksEveryApplicationToClose) {
    enum Ending { closedItself, killed, running };
    struct Case {
        std::vector<std::string> appOptions;
        std::vector<std::string> options;  // after NAME; ID stands for the identifier
        Ending ending;
        long long atLeastMs;  // how long stopwell must run: the close delay or the timeout
    };
    // clang-format off
    const Case cases[] = {
        {{}, {"--signal", "TERM"}, closedItself, 0},
        {{}, {"--signal", "sigterm", "-p", "nobody"}, closedItself, 0},
        // The bridge request first, then the signal.
        {{"--ignore-delete"}, {"-p", "ID", "--signal", "TERM"}, closedItself, 0},
        {{"--close-delay", "400"}, {"--signal", "TERM"}, closedItself, 400},
        {{"--ignore-sigterm"}, {"--signal", "TERM", "-k", "0.3"}, killed, 300},
        {{"--ignore-sigterm"}, {"--signal", "TERM", "-k", "0.3", "-s"}, running, 300},
        {{"--ignore-sigterm", "--ignore-delete"}, {"-p", "ID", "--signal", "15", "-k", "0.3"}, killed, 300},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string identifier = UniqueName(24, "app-");
        SampleApp app = startApplication(identifier, c.appOptions);
        ASSERT_TRUE(app.ready());
        const std::vector<std::string> args = Arguments(app.name(), identifier, c.options);
        std::string shown;
        for (const std::string& word : c.options) {
            shown += word + " ";
        }

        // stopwell runs on a thread of its own while this one notes when the application ends.
        std::future<StopwellRun> stopping =
            std::async(std::launch::async, [&] { return stopwell(args); });
        const bool ended = c.ending != running && app.process().waitForExit(kDeathWait);
        const Steady::time_point appEnded = Steady::now();
        const StopwellRun run = stopping.get();

        if (c.ending == running) {
            EXPECT_FALSE(app.process().waitForExit(kSurvivalWait)) << shown;
        } else {
            ASSERT_TRUE(ended) << shown;
            if (c.ending == closedItself) {
                EXPECT_EQ(app.process().exitCode(), 0) << shown << ": it closed itself";
                // At its next one-second look, it would end 600 ms after a 400 ms close.
                EXPECT_LT(Milliseconds(run.end - appEnded), 400)
                    << shown << ": stopwell wakes when the application ends";
            } else {
                EXPECT_TRUE(app.process().killedBy(SIGKILL)) << shown;
            }
        }
        EXPECT_GE(run.milliseconds(), c.atLeastMs) << shown;
        PrintMeasured(shown + ": stopwell ran " + std::to_string(run.milliseconds()) + " ms, " +
                      (c.ending == running
                           ? std::string("the application runs on")
                           : "ended " + std::to_string(Milliseconds(run.end - appEnded)) +
                                 " ms after the application"));
    }
}

// -v says what was found, asked, sent, waited for and killed, one line each, on standard error.
TEST_F(GracefulCloseEndToEnd, VerboseSaysWhatWasDone) {
    struct Case {
        std::vector<std::string> appOptions;
        std::vector<std::string> options;  // after NAME; ID stands for the identifier
        std::string lines;
    };
    const Case cases[] = {
        {{},
         {"-p", "ID", "-v"},
         "found NAME: N\nasked ID to close: reply status N\n"
         "waited N ms: no process named NAME is left\nkilled none\n"},
        {{},
         {"--verbose", "-p", "nobody"},
         "found NAME: N\nnothing serves nobody (ENOENT)\n"
         "nobody cannot be a bus name; not asked over the bus\nkilled N\n"},
        {{"--ignore-sigterm"},
         {"--signal", "TERM", "-k", "0.2", "-v"},
         "found NAME: N\nsent SIGTERM to N\nwaited N ms: the timeout has passed\nkilled N\n"},
        {{}, {"-v", "-s"}, "found NAME: N\n"},
    };
    for (const Case& c : cases) {
        const std::string identifier = UniqueName(24, "app-");
        SampleApp app = startApplication(identifier, c.appOptions);
        ASSERT_TRUE(app.ready());
        const std::vector<std::string> args = Arguments(app.name(), identifier, c.options);
        const StopwellRun run = this->run(args);
        EXPECT_EQ(Normalised(run.result.err, {{app.name(), "NAME"}, {identifier, "ID"}}), c.lines);
    }
    const std::string absent = UniqueName();
    EXPECT_EQ(Normalised(run({absent, "-v"}).result.err, {{absent, "NAME"}}),
              "no process named NAME\n");
}

}  // namespace
