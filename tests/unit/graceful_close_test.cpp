// The graceful close stage against fakes of the bridge library, the snapshot library, the
// system calls and the clock, where only fakes can show the order of calls and the timing
// without waiting for it: every wait moves the fake clock instead of sleeping.
#include "stopwell/graceful_close.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "stopwell/bridge_request.hpp"
#include "support/fakes/fake_ask_bus.hpp"
#include "support/fakes/fake_log.hpp"
#include "support/fakes/fake_monotonic_counter.hpp"
#include "support/fakes/fake_pexor.hpp"
#include "support/fakes/fake_system.hpp"
#include "support/fakes/fake_vantle.hpp"

namespace {

using ::testing::ElementsAre;
using Calls = std::vector<std::string>;

constexpr uint64_t kStart = 1000000000000;  // an arbitrary counter value, in ns
constexpr pid_t kViewer = 4242;

Argument CloseArgument(uint32_t timeoutMs) {
    Argument argument;
    argument.processName = "Viewer";
    argument.hasPackage = true;
    argument.package = "com.example.viewer";
    argument.target = "ApplicationMain";
    argument.timeoutMs = timeoutMs;
    return argument;
}

Argument SignalArgument(uint32_t timeoutMs) {
    Argument argument = CloseArgument(timeoutMs);
    argument.hasPackage = false;
    argument.hasSignal = true;
    argument.signal = SIGTERM;
    return argument;
}

// Every fake's calls, in the order they were made.
Calls AllCalls() {
    return FakeLog::Merged({&fake_pexor::Log(), &fake_system::Log(), &fake_ask_bus::Log()});
}

// The calls of the fakes that start with `prefix`, in order.
Calls Only(const std::string& prefix) {
    Calls calls;
    for (const std::string& call : AllCalls()) {
        if (call.rfind(prefix, 0) == 0) {
            calls.push_back(call);
        }
    }
    return calls;
}

// The stage with a hold of its own, let go before the test looks at open descriptors.
void Close(const Argument& argument) {
    HeldProcesses held;
    CloseGracefully(argument, held);
}

uint64_t ElapsedMs() {
    return (FakeMonotonicCounter::counter - kStart) / 1000000;
}

class GracefulCloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeVantle::Reset();
        FakeVantle::connectResult = FakeHandle(1);
        FakeMonotonicCounter::numer = 1;
        FakeMonotonicCounter::denom = 1;
        FakeMonotonicCounter::counter = kStart;
        FakeMonotonicCounter::counterReads = 0;
        fake_pexor::Reset({{"Viewer", kViewer}});
        fake_system::Reset();
        fake_ask_bus::Reset();
    }
};

TEST_F(GracefulCloseTest, SendsOneDeleteRequestThenClosesTheConnection) {
    Close(CloseArgument(0));
    EXPECT_THAT(
        FakeVantle::calls,
        ElementsAre("connect(com.example.viewer,stopwell)", "setDisconnectCallback(h1)",
                    "cross(h1,ApplicationMain,/" STOPWELL_BRIDGE_SERVICE_DOMAIN "/Application)",
                    "disconnect(h1)"));
    EXPECT_EQ(FakeVantle::lastParams, R"({"method":"DELETE"})");
    EXPECT_EQ(FakeVantle::lastPayload, "null");
}

// How long the stage waits, how often it looks at the process table, and on what it sleeps.
// The time is checked before the table, every sleep ends at the latest a second after it began,
// and earlier when a watched process ends.
TEST_F(GracefulCloseTest, WaitsUntilTheProcessesEndOrTheTimeoutPasses) {
    struct Case {
        const char* rule;
        Argument argument;
        std::function<void()> setUp;
        size_t snapshots;  // full snapshots taken by the wait
        Calls waits;
        uint64_t elapsedMs;
        int clockReads = -1;  // counted where they show that the stage ended at once
    };
    const Calls none;
    const Case cases[] = {
        {"a failed connect and no bus: the stage ends at once, without a clock reading",
         CloseArgument(30000), [] { FakeVantle::connectResult = nullptr; }, 0, none, 0, 0},
        {"a failed connect and a request delivered on the bus: the wait follows",
         CloseArgument(30000),
         [] {
             FakeVantle::connectResult = nullptr;
             fake_ask_bus::Answer(true);
             fake_system::ScheduleExit(kViewer, 400);
         },
         2,
         {"wait 4242 1000"},
         400},
        {"a zero timeout ends at the first check, without asking the table", CloseArgument(0),
         nullptr, 0, none, 0, 2},
        {"a process gone at the first check: no wait", CloseArgument(30000),
         [] {
             fake_pexor::Reset({{"Other", 1}});
         },
         1, none, 0},
        {"a reply does not change the wait",
         CloseArgument(1000),
         [] {
             FakeVantle::respond = true;
             FakeVantle::responseStatus = 200;
             FakeVantle::reply = "{}";
             FakeVantle::crossResult = 1;
         },
         1,
         {"wait 4242 1000"},
         1000},
        {"a process that stays is looked for once a second, past a fractional timeout",
         CloseArgument(2500), nullptr, 3, Calls(3, "wait 4242 1000"), 3000},
        {"a process that ends during a wait ends the wait at once", CloseArgument(30000),
         [] { fake_system::ScheduleExit(kViewer, 2300); }, 4, Calls(3, "wait 4242 1000"), 2300},
        {"a process that starts during the wait is seen at the next look and waited for",
         CloseArgument(30000),
         [] {
             fake_system::ScheduleExit(kViewer, 500);
             fake_system::AfterWait([](int wait) {
                 if (wait != 1) {
                     return;
                 }
                 fake_pexor::Add({"Viewer", 4243});
                 fake_system::ScheduleExit(4243, 700);
             });
         },
         3,
         {"wait 4242 1000", "wait 4243 1000"},
         1200},
        {"a process gone before its descriptor opens: the next look comes at once",
         CloseArgument(30000), [] { fake_system::EndBeforeOpen(kViewer); }, 2, none, 0},
        {"without process descriptors every sleep runs its full second",
         CloseArgument(30000),
         [] {
             fake_system::WithoutDescriptors();
             fake_system::ScheduleExit(kViewer, 300);
         },
         2,
         {"wait - 1000"},
         1000},
        {"a signal alone: sent, then the wait",
         SignalArgument(30000),
         [] { fake_system::ScheduleExit(kViewer, 400); },
         2,
         {"wait 4242 1000"},
         400},
        {"an unserved identifier with a signal: still signalled and waited for",
         [] {
             Argument argument = SignalArgument(30000);
             argument.hasPackage = true;
             return argument;
         }(),
         [] {
             FakeVantle::connectResult = nullptr;
             fake_system::ScheduleExit(kViewer, 400);
         },
         2,
         {"wait 4242 1000"},
         400},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.setUp) {
            c.setUp();
        }
        Close(c.argument);
        const size_t snapshots = Only("create").size() - Only("create ").size();
        // The stage lists the processes of the name once before it asks.
        EXPECT_EQ(snapshots, c.snapshots + 1) << c.rule;
        EXPECT_EQ(Only("wait"), c.waits) << c.rule;
        EXPECT_EQ(ElapsedMs(), c.elapsedMs) << c.rule;
        EXPECT_EQ(fake_system::OpenDescriptors(), 0) << c.rule;
        if (c.clockReads >= 0) {
            EXPECT_EQ(FakeMonotonicCounter::counterReads, c.clockReads) << c.rule;
        }
    }
}

// The session bus is asked only when nothing serves the identifier over the bridge, and then
// with the processes of the name.
TEST_F(GracefulCloseTest, AsksTheSessionBusOnlyWhenNothingServesTheBridge) {
    fake_pexor::Reset({{"Viewer", kViewer}, {"Other", 7}, {"Viewer", 4243}});
    Close(CloseArgument(0));
    EXPECT_THAT(Only("bus"), ElementsAre());

    FakeVantle::connectResult = nullptr;
    Close(CloseArgument(0));
    EXPECT_THAT(Only("bus"), ElementsAre("bus com.example.viewer 4242 4243"));
}

// A connection that cannot be opened is reported with the errno that says why, so that a
// missing application reads apart from one that refused or is not trusted.
TEST_F(GracefulCloseTest, NamesTheErrnoWhenNothingServesTheBridge) {
    struct Case {
        int error;
        const char* line;
    };
    const Case cases[] = {
        {ENOENT, "nothing serves com.example.viewer (ENOENT)"},
        {ECONNREFUSED, "nothing serves com.example.viewer (ECONNREFUSED)"},
        {EACCES, "nothing serves com.example.viewer (EACCES)"},
        {EPROTO, "nothing serves com.example.viewer (EPROTO)"},
    };
    for (const Case& c : cases) {
        FakeVantle::connectResult = nullptr;
        FakeVantle::connectError = c.error;
        const CloseRequestResult result = AskOverBridge(CloseArgument(0), {});
        EXPECT_FALSE(result.asked) << c.line;
        EXPECT_THAT(result.lines, ElementsAre(c.line));
    }
}

// Where the signal goes: the tops of the trees of the name by default, every process of the
// name parents first with --signal-all, the top's group or whole tree with --tree.
TEST_F(GracefulCloseTest, SendsTheSignalWhereTheOptionsSay) {
    using fake_pexor::Entry;
    struct Case {
        const char* rule;
        std::vector<Entry> entries;
        bool signalAll, tree;
        std::function<void()> setUp;
        Calls signals;
    };
    // A server (20) whose same-named workers got lower pids, a helper of another name (30)
    // with a child (31), and a second server (40) of its own.
    const std::vector<Entry> servers = {
        {"Viewer", 5, {}, 20},  {"Viewer", 6, {}, 20}, {"Viewer", 20, {}, 1},
        {"helper", 30, {}, 20}, {"sh", 31, {}, 30},    {"Viewer", 40, {}, 1},
        {"Viewer", 41, {}, 40}, {"other", 50, {}, 1},
    };
    const Case cases[] = {
        {"the tops only", servers, false, false, nullptr, {"signal 20 15", "signal 40 15"}},
        {"every process of the name, parents first",
         servers,
         true,
         false,
         nullptr,
         {"signal 20 15", "signal 40 15", "signal 5 15", "signal 6 15", "signal 41 15"}},
        {"the whole tree, parents first, where the top leads no group",
         servers,
         false,
         true,
         nullptr,
         {"signal 20 15", "signal 5 15", "signal 6 15", "signal 30 15", "signal 31 15",
          "signal 40 15", "signal 41 15"}},
        {"the group of a top that leads one",
         servers,
         false,
         true,
         [] { fake_system::SetGroup(20, 20); },
         {"killpg 20 15", "signal 40 15", "signal 41 15"}},
        {"never stopwell's own group",
         servers,
         false,
         true,
         [] { fake_system::SetGroup(40, getpgrp()); },
         {"signal 20 15", "signal 5 15", "signal 6 15", "signal 30 15", "signal 31 15",
          "signal 40 15", "signal 41 15"}},
    };
    for (const Case& c : cases) {
        SetUp();
        fake_pexor::Reset(c.entries);
        if (c.setUp) {
            c.setUp();
        }
        Argument argument = SignalArgument(0);
        argument.signalAll = c.signalAll;
        argument.tree = c.tree;
        Close(argument);
        Calls signals;
        for (const std::string& call : AllCalls()) {
            if (call.rfind("signal ", 0) == 0 || call.rfind("killpg ", 0) == 0) {
                signals.push_back(call);
            }
        }
        EXPECT_EQ(signals, c.signals) << c.rule;
    }
}

TEST_F(GracefulCloseTest, SignalsBeforeTheWaitAndAfterTheRequest) {
    Argument argument = SignalArgument(30000);
    argument.hasPackage = true;
    fake_system::ScheduleExit(kViewer, 10);
    Close(argument);
    EXPECT_EQ(FakeVantle::calls.size(), 4u) << "the request went first";
    const Calls calls = AllCalls();
    const auto signal = std::find(calls.begin(), calls.end(), "signal 4242 15");
    const auto wait = std::find(calls.begin(), calls.end(), "wait 4242 1000");
    EXPECT_LT(signal, wait);
    EXPECT_NE(wait, calls.end());
}

}  // namespace
