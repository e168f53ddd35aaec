// The stopwell tool against applications that misbehave on the bridge, each a
// real process under a made-up name (tests/integration/hostile_peer.cpp): every
// run must end within the tool's deadlines (one to connect, one for the
// exchange, then the timeout), print nothing, leak nothing (in the asan build a
// leak makes the run fail), and still end the application by force. The tool is
// the test build over the bridge library with the short deadline, so that a run
// waits a fraction of a second where the shipped one waits 5 s; the shipped span
// is kept by graceful_close_e2e_test.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "support/bridge/vantle_support.hpp"
#include "support/process/child_process.hpp"
#include "support/process/run_program.hpp"
#include "support/process/unique_name.hpp"

namespace {

using support::ChildProcess;
using support::UniqueName;
using vantle_test::Eventually;
using vantle_test::Milliseconds;
using vantle_test::PathExists;
using vantle_test::RuntimeDir;

// Connecting and one exchange (a deadline each), the timeout given with -k (1 s) and its last
// poll (1 s), with generous slack for a loaded machine and the sanitizers.
constexpr long long kLongestRunMs = 2 * VANTLE_TEST_DEADLINE_MS + 1000 + 1000 + 8000;
constexpr int kRunsPerPeer = 2;

class StopwellAgainstHostilePeer : public ::testing::TestWithParam<const char*> {};

TEST_P(StopwellAgainstHostilePeer, EndsInTimeAndKillsIt) {
    const RuntimeDir runtime;  // the peer and stopwell both inherit it
    for (int run = 0; run < kRunsPerPeer; ++run) {
        const std::string identifier = UniqueName(24, "hostile-");
        ChildProcess peer(UniqueName(), STOPWELL_BUILD_DIR "/tests/hostile-peer",
                          {GetParam(), identifier});
        ASSERT_TRUE(Eventually([&] { return PathExists(runtime.socketDir() + "/" + identifier); },
                               std::chrono::seconds(20)));

        const auto start = std::chrono::steady_clock::now();
        const support::ProgramResult result = support::RunProgram(
            STOPWELL_SHORT_DEADLINE_PROGRAM, {peer.name(), "-p", identifier, "-k", "1"},
            std::chrono::seconds(60));
        const long long elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
        std::printf("stopwell against a %s peer: %lld ms\n", GetParam(), elapsed);

        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode(), 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");  // the sanitizers report here
        EXPECT_LE(elapsed, kLongestRunMs);
        EXPECT_TRUE(peer.waitForExit(std::chrono::seconds(10)) && peer.killedBy(SIGKILL));
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, StopwellAgainstHostilePeer,
                         ::testing::Values("silent", "huge-length", "trickle", "half-frame",
                                           "twice"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
