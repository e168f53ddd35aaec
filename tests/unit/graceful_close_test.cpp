// The graceful close stage against fakes of the bridge library, the snapshot library and the
// clock, where only fakes can show the order of calls and the timing without waiting for it.
// The test defines usleep itself: a pause moves the fake clock on instead of sleeping.
#include "stopwell/graceful_close.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fakes/fake_mach_time.hpp"
#include "support/fakes/fake_pexor.hpp"
#include "support/fakes/fake_vantle.hpp"

namespace {

// Pauses taken through usleep, and what to do after each (by its number, from 1).
std::vector<useconds_t> pauses;
std::function<void(size_t)> afterPause;

}  // namespace

extern "C" int usleep(useconds_t microseconds) {
    pauses.push_back(microseconds);
    FakeMachTime::counter += static_cast<uint64_t>(microseconds) * 1000;  // 1/1 timebase: ns
    if (afterPause) afterPause(pauses.size());
    return 0;
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint64_t kStart = 1000000000000;  // an arbitrary counter value, in ns

Argument CloseArgument(uint32_t timeoutMs) {
    Argument argument;
    argument.processName = "Viewer";
    argument.hasPackage = true;
    argument.package = "com.example.viewer";
    argument.target = "ApplicationMain";
    argument.timeoutMs = timeoutMs;
    return argument;
}

// Snapshots taken since the last reset of the fake.
size_t Snapshots() {
    size_t count = 0;
    for (const std::string& call : fake_pexor::Calls()) count += call.rfind("create", 0) == 0;
    return count;
}

uint64_t ElapsedNs() {
    return FakeMachTime::counter - kStart;
}

class GracefulCloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeVantle::Reset();
        FakeVantle::connectResult = FakeHandle(1);
        FakeMachTime::numer = 1;
        FakeMachTime::denom = 1;
        FakeMachTime::counter = kStart;
        FakeMachTime::counterReads = 0;
        fake_pexor::Reset({{"Viewer", 4242}});
        pauses.clear();
        afterPause = nullptr;
    }
};

TEST_F(GracefulCloseTest, SendsOneDeleteRequestThenClosesTheConnection) {
    CloseGracefully(CloseArgument(0));
    EXPECT_THAT(
        FakeVantle::calls,
        ElementsAre("connect(com.example.viewer,stopwell)", "setDisconnectCallback(h1)",
                    "cross(h1,ApplicationMain,/" STOPWELL_BRIDGE_SERVICE_DOMAIN "/Application)",
                    "disconnect(h1)"));
    EXPECT_EQ(FakeVantle::lastParams, R"({"method":"DELETE"})");
    EXPECT_EQ(FakeVantle::lastPayload, "null");
}

TEST_F(GracefulCloseTest, ReplyDoesNotChangeTheWait) {
    FakeVantle::respond = true;
    FakeVantle::responseStatus = 200;
    FakeVantle::reply = "{}";
    FakeVantle::crossResult = 1;
    CloseGracefully(CloseArgument(1000));
    EXPECT_EQ(Snapshots(), 1u);
    EXPECT_EQ(pauses.size(), 1u);
}

TEST_F(GracefulCloseTest, FailedConnectEndsTheStageAtOnce) {
    FakeVantle::connectResult = nullptr;
    CloseGracefully(CloseArgument(30000));
    EXPECT_THAT(FakeVantle::calls,
                ElementsAre("connect(com.example.viewer,stopwell)", "setDisconnectCallback(null)"));
    EXPECT_THAT(fake_pexor::Calls(), IsEmpty());
    EXPECT_THAT(pauses, IsEmpty());
    EXPECT_EQ(FakeMachTime::counterReads, 0);
}

TEST_F(GracefulCloseTest, ZeroTimeoutReturnsAtTheFirstPollWithoutAsking) {
    CloseGracefully(CloseArgument(0));
    EXPECT_THAT(fake_pexor::Calls(), IsEmpty());
    EXPECT_THAT(pauses, IsEmpty());
    EXPECT_EQ(FakeMachTime::counterReads, 2) << "the start reading and one poll";
}

TEST_F(GracefulCloseTest, ProcessGoneAtTheFirstPollReturnsWithoutPausing) {
    fake_pexor::Reset({{"Other", 1}});
    CloseGracefully(CloseArgument(30000));
    EXPECT_EQ(Snapshots(), 1u);
    EXPECT_THAT(pauses, IsEmpty());
}

TEST_F(GracefulCloseTest, ProcessThatStaysIsPolledOnceASecondPastAFractionalTimeout) {
    CloseGracefully(CloseArgument(2500));
    EXPECT_EQ(Snapshots(), 3u);
    EXPECT_THAT(pauses, ElementsAre(1000000u, 1000000u, 1000000u));
    EXPECT_EQ(ElapsedNs(), 3000000000u);
    EXPECT_EQ(FakeMachTime::counterReads, 5)
        << "the start reading and four polls, the last without a snapshot";
}

TEST_F(GracefulCloseTest, ProcessThatExitsDuringAPauseIsNoticedAtTheNextPoll) {
    afterPause = [](size_t pause) {
        if (pause == 2) fake_pexor::Reset({});  // the application has gone
    };
    CloseGracefully(CloseArgument(30000));
    EXPECT_EQ(pauses.size(), 2u);
    EXPECT_EQ(Snapshots(), 1u) << "one snapshot after the exit";
    EXPECT_EQ(ElapsedNs(), 2000000000u);
}

}  // namespace
