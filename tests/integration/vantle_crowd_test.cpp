// Crowds of clients of the application's own user, and the close request that must still be
// answered among them: idle clients, clients that reconnect as soon as they are dropped, and
// clients that send requests without pause. The crowd runs in a forked child; the application
// serves on a thread of this process, under the descriptor limit a login session gives (1024),
// over the shipped library with its real deadline.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/bridge/frames.hpp"
#include "support/bridge/vantle_support.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

enum class Behaviour {
    kIdle,       // greets, then says nothing
    kReconnect,  // greets, and connects again as soon as it is dropped
    kChatty,     // greets, then sends a request as soon as the last one is answered
};

struct Crowd {
    const char* testName;
    const char* name;
    Behaviour behaviour;
    int size;
};

void PrintTo(const Crowd& crowd, std::ostream* out) {
    *out << crowd.name;
}

bool SendWhole(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// One member of the crowd: a connection that has greeted, or -1.
int Join(const std::string& path) {
    const int fd = ConnectPlainly(path);
    if (fd >= 0 && !SendWhole(fd, HelloFrame("crowd"))) {
        close(fd);
        return -1;
    }
    return fd;
}

// The crowd's loop, in the child: keeps `crowd.size` members behaving until `stop` is readable
// or closed. Reports on `ready` once every member has joined.
int RunCrowd(const Crowd& crowd, const std::string& path, int ready, int stop) {
    // The crowd needs more descriptors than the application is given.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::vector<int> members;
    for (int i = 0; i < crowd.size; ++i) {
        const int fd = Join(path);
        if (fd < 0) {
            return 1;
        }
        members.push_back(fd);
    }
    if (crowd.behaviour == Behaviour::kChatty) {
        for (int fd : members) {
            SendWhole(fd, RequestFrame(1));
        }
    }
    if (write(ready, "r", 1) != 1) {
        return 2;
    }
    std::vector<pollfd> entries;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        entries.clear();
        entries.push_back({stop, POLLIN, 0});
        for (int fd : members) {
            entries.push_back({fd, POLLIN, 0});
        }
        if (poll(entries.data(), entries.size(), 1000) < 0 && errno != EINTR) {
            return 3;
        }
        if (entries[0].revents != 0) {
            return 0;
        }
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].revents == 0) {
                continue;
            }
            int& fd = members[i - 1];
            const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got > 0) {
                // A chatty member asks again on every reply (the welcome counts as one too).
                if (crowd.behaviour == Behaviour::kChatty) {
                    SendWhole(fd, RequestFrame(2));
                }
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            close(fd);
            fd = crowd.behaviour == Behaviour::kReconnect ? Join(path) : -1;
            if (fd < 0 && crowd.behaviour == Behaviour::kReconnect) {
                return 4;
            }
            if (fd < 0) {
                members.erase(members.begin() + static_cast<long>(i - 1));
                break;  // the entries no longer line up with the members
            }
        }
    }
}

// Gives this process the soft descriptor limit of a login session while it lives.
class SessionDescriptorLimit {
public:
    SessionDescriptorLimit() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit session = saved_;
        session.rlim_cur = std::min<rlim_t>(saved_.rlim_max, 1024);
        setrlimit(RLIMIT_NOFILE, &session);
    }
    ~SessionDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    SessionDescriptorLimit(const SessionDescriptorLimit&) = delete;
    SessionDescriptorLimit& operator=(const SessionDescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

class CrowdTest : public ::testing::TestWithParam<Crowd> {
protected:
    SessionDescriptorLimit limit_;
    RuntimeDir runtime_;
    const std::string identifier_ = UniqueName(24, "crowd-");
};

// The time from connecting to reading the reply to the close request; nothing when no reply came.
std::optional<long long> AskToClose(const std::string& identifier) {
    const auto start = std::chrono::steady_clock::now();
    VtlConnection* connection = VtlConnectApplication(identifier.c_str(), "stopwell");
    if (connection == nullptr) {
        return std::nullopt;
    }
    ResponseRecorder response;
    const int crossed =
        VtlBridgeCross(connection, "ApplicationMain", "/d/Application", R"({"method":"DELETE"})",
                       "null", ResponseRecorder::Record, &response);
    VtlDisconnectApplication(connection);
    if (crossed == 0 || response.reply != "closing") {
        return std::nullopt;
    }
    return Milliseconds(std::chrono::steady_clock::now() - start);
}

TEST_P(CrowdTest, CloseRequestIsAnswered) {
    const Crowd& crowd = GetParam();
    const ServiceThread service(identifier_, [](VtlExchange* exchange, const VtlRequest&) {
        VtlRespond(exchange, 200, "closing");
    });
    ASSERT_TRUE(service.registered());

    int readyEnds[2];
    int stopEnds[2];
    ASSERT_EQ(pipe2(readyEnds, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(stopEnds, O_CLOEXEC), 0);
    const std::string path = runtime_.socketDir() + "/" + identifier_;
    ChildProcess child = ChildProcess::Fork([&] {
        close(readyEnds[0]);
        close(stopEnds[1]);
        return RunCrowd(crowd, path, readyEnds[1], stopEnds[0]);
    });
    close(readyEnds[1]);
    close(stopEnds[0]);
    pollfd entry{readyEnds[0], POLLIN, 0};
    char byte = 0;
    ASSERT_TRUE(poll(&entry, 1, 60000) == 1 && read(readyEnds[0], &byte, 1) == 1)
        << "the crowd did not gather";
    close(readyEnds[0]);

    // Five requests, each with the crowd in full swing (the service has taken in every member
    // that gathered); the median goes to the log.
    std::vector<long long> times;
    for (int i = 0; i < 5; ++i) {
        usleep((i == 0 ? 1000 : 300) * 1000);
        const std::optional<long long> elapsed = AskToClose(identifier_);
        ASSERT_TRUE(elapsed) << "request " << i << " was not answered";
        // The bridge promises an answer within a second; the slack covers a loaded machine.
        EXPECT_LT(*elapsed, 3000) << "request " << i;
        times.push_back(*elapsed);
    }
    std::sort(times.begin(), times.end());
    std::cout << "[ crowd    ] " << crowd.name << ": close request answered in " << times[2]
              << " ms (median of 5; " << times.front() << " to " << times.back() << ")\n";
    RecordProperty("median_ms", std::to_string(times[2]));

    close(stopEnds[1]);
    EXPECT_TRUE(child.waitForExit(std::chrono::seconds(20)));
    EXPECT_EQ(child.exitCode(), 0);
}

// The last crowd is twice as large as the places the service keeps under this limit (512), so
// that clients make room for each other all the time.
INSTANTIATE_TEST_SUITE_P(
    Crowds, CrowdTest,
    ::testing::Values(Crowd{"Idle", "1000 idle", Behaviour::kIdle, 1000},
                      Crowd{"Reconnecting", "400 reconnecting", Behaviour::kReconnect, 400},
                      Crowd{"Chatty", "64 chatty", Behaviour::kChatty, 64},
                      Crowd{"ReconnectingPastThePlaces", "1000 reconnecting", Behaviour::kReconnect,
                            1000}),
    [](const ::testing::TestParamInfo<Crowd>& info) { return std::string(info.param.testName); });

}  // namespace
