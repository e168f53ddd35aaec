// vantle-sample-app under load: many clients at once, round after round. It
// serves each of them, one after another, loses none, and does not grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge/vantle_support.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

// More clients at once than the service keeps open connections for.
constexpr int kClientsPerRound = 150;
constexpr int kRounds = 6;

// AddressSanitizer holds freed memory back in a quarantine of up to 256 MiB, which would pass
// for growth: children started while this lives get a small one, so that the resident set
// measured is the application's own. Other builds ignore the setting.
class SmallQuarantineForChildren {
public:
    SmallQuarantineForChildren() {
        if (const char* value = std::getenv("ASAN_OPTIONS")) {
            saved_ = value;
        }
        setenv("ASAN_OPTIONS",
               (saved_ ? *saved_ + ":" : std::string()).append("quarantine_size_mb=1").c_str(), 1);
    }
    ~SmallQuarantineForChildren() {
        if (saved_) {
            setenv("ASAN_OPTIONS", saved_->c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
    }

private:
    std::optional<std::string> saved_;
};

// The resident set of a process in KiB, from /proc; -1 when unreadable.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// One client as the tool is one: connect, one exchange, disconnect. True when
// the reply came.
bool OneClient(const std::string& identifier, int number) {
    VtlConnection* connection = VtlConnectApplication(identifier.c_str(), "load");
    if (connection == nullptr) {
        return false;
    }
    const std::string params = "{\"client\":" + std::to_string(number) + "}";
    ResponseRecorder response;
    const int delivered =
        VtlBridgeCross(connection, "ApplicationMain", "/load/Ping", params.c_str(), "null",
                       ResponseRecorder::Record, &response);
    VtlDisconnectApplication(connection);
    return delivered != 0 && response.calls == 1 && response.status == 200 &&
           response.reply == "{}";
}

// Runs one round of clients at once; the number that got their reply.
int Round(const std::string& identifier, int round) {
    std::atomic<int> served{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClientsPerRound; ++i) {
        clients.emplace_back([&, i] {
            if (OneClient(identifier, round * kClientsPerRound + i)) {
                ++served;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    return served;
}

TEST(SampleAppLoad, ServesManyClientsAtOnceWithoutLosingOrGrowing) {
    RuntimeDir runtime;
    const std::string identifier = UniqueName(24, "load-");
    std::optional<SampleApp> started;
    {
        const SmallQuarantineForChildren quarantine;
        started.emplace(runtime.path(), identifier);
    }
    SampleApp& app = *started;
    ASSERT_TRUE(app.ready());
    const pid_t pid = app.process().pid();

    // The first round settles the allocator and the buffers; later rounds must not add to it.
    ASSERT_EQ(Round(identifier, 0), kClientsPerRound);
    const long settled = ResidentKiB(pid);
    ASSERT_GT(settled, 0);
    long peak = settled;
    for (int round = 1; round < kRounds; ++round) {
        EXPECT_EQ(Round(identifier, round), kClientsPerRound) << "round " << round;
        peak = std::max(peak, ResidentKiB(pid));
    }
    const long last = ResidentKiB(pid);
    std::printf(
        "vantle-sample-app RSS: %ld KiB after the first round, %ld KiB after %d rounds (peak "
        "%ld)\n",
        settled, last, kRounds, peak);
    // 750 clients more; one lost buffer of a read chunk each would add 48 MiB.
    EXPECT_LE(last - settled, 8 * 1024) << "KiB";
    EXPECT_EQ(app.logLines().size(), static_cast<std::size_t>(kClientsPerRound * kRounds));
}

}  // namespace
