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
    // on its own with status 0 and without a word.
    StopwellRun stopwell(const std::vector<std::string>& args) {
        StopwellRun run;
        run.start = Steady::now();
        run.result =
            support::RunProgram(STOPWELL_BUILD_DIR "/bin/stopwell", args, 30s,
                                support::EnvironmentWith("XDG_RUNTIME_DIR", runtime_.path()));
        run.end = Steady::now();
        EXPECT_TRUE(run.result.finished) << "still running after 30 s";
        EXPECT_EQ(run.result.exitCode(), 0);
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.result.err, "");
        return run;
    }

    static void Report(const std::string& measured) {
        std::cout << "[ measured ] " << measured << std::endl;
    }
};

// The application gets exactly one request, from "stopwell", with the exact texts, target and
// path; it closes itself, and stopwell, which would wait 30 s, ends at its next poll.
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
        EXPECT_LT(afterApp, 2500) << "stopwell polls once a second";
        EXPECT_LT(run.milliseconds(), 4000);
        Report("close to target " + c.target + ": application gone after " +
               std::to_string(Milliseconds(appEnded - run.start)) + " ms, stopwell ended " +
               std::to_string(afterApp) + " ms later, " + std::to_string(run.milliseconds()) +
               " ms in all");
    }
}

// An application that stays after the request is killed once the timeout has passed.
TEST_F(GracefulCloseEndToEnd, AnApplicationThatIgnoresTheRequestIsKilledAfterTheTimeout) {
    const std::string identifier = UniqueName(24, "app-");
    SampleApp app = startApplication(identifier, {"--ignore-delete"});
    ASSERT_TRUE(app.ready());

    const StopwellRun run = stopwell({app.name(), "-p", identifier, "-k", "2"});

    EXPECT_TRUE(app.process().waitForExit(kDeathWait));
    EXPECT_TRUE(app.process().killedBy(SIGKILL));
    EXPECT_EQ(app.logLines(), std::vector<std::string>{CloseRequestLogLine("ApplicationMain")});
    EXPECT_GE(run.milliseconds(), 2000) << "killed before the timeout";
    EXPECT_LT(run.milliseconds(), 5000);
    Report("--ignore-delete, -k 2: killed, stopwell ran " + std::to_string(run.milliseconds()) +
           " ms");
}

// With -s, the same application is still running after the wait.
TEST_F(GracefulCloseEndToEnd, SkipKillLeavesAnApplicationThatIgnoresTheRequestRunning) {
    const std::string identifier = UniqueName(24, "app-");
    SampleApp app = startApplication(identifier, {"--ignore-delete"});
    ASSERT_TRUE(app.ready());

    const StopwellRun run = stopwell({app.name(), "-p", identifier, "-k", "1", "-s"});

    EXPECT_FALSE(app.process().waitForExit(kSurvivalWait));
    EXPECT_EQ(app.logLines(), std::vector<std::string>{CloseRequestLogLine("ApplicationMain")});
    EXPECT_GE(run.milliseconds(), 1000) << "the wait ended before the timeout";
    EXPECT_LT(run.milliseconds(), 4000);
    Report("--ignore-delete, -k 1 -s: still running, stopwell ran " +
           std::to_string(run.milliseconds()) + " ms");
}

// An application that never answers holds stopwell for the exchange's 5 s deadline at most,
// then the wait and the force stage follow as usual.
TEST_F(GracefulCloseEndToEnd, AHungApplicationDelaysTheRunByTheExchangeDeadlineAtMost) {
    const std::string identifier = UniqueName(24, "app-");
    SampleApp app = startApplication(identifier, {"--hang"});
    ASSERT_TRUE(app.ready());

    const StopwellRun run = stopwell({app.name(), "-p", identifier, "-k", "1"});

    EXPECT_TRUE(app.process().waitForExit(kDeathWait));
    EXPECT_TRUE(app.process().killedBy(SIGKILL));
    EXPECT_EQ(app.logLines(), std::vector<std::string>{CloseRequestLogLine("ApplicationMain")});
    EXPECT_LT(run.milliseconds(), 5000 + 1000 + 3000);
    Report("--hang, -k 1: killed, stopwell ran " + std::to_string(run.milliseconds()) + " ms");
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
    Report("unserved identifier, -k 30: killed, stopwell ran " +
           std::to_string(run.milliseconds()) + " ms");
}

}  // namespace
