// The server side of the bridge library: registration, the serve loop, and
// clients that misbehave.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "channel.hpp"
#include "support/bridge/deadline.hpp"
#include "support/bridge/frames.hpp"
#include "support/bridge/vantle_support.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

class BridgeServiceTest : public ::testing::Test {
protected:
    RuntimeDir runtime_;
    const std::string identifier_ = UniqueName(24, "app-");

    std::string socketPath() const { return runtime_.socketDir() + "/" + identifier_; }
};

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The socket directory is made private, or narrowed to private when wider.
TEST_F(BridgeServiceTest, SocketDirectoryIsPrivate) {
    VtlService* service = VtlRegisterApplication(identifier_.c_str());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(ModeOf(runtime_.socketDir()), 0700u);
    VtlUnregisterApplication(service);
    EXPECT_FALSE(PathExists(socketPath()));

    ASSERT_EQ(chmod(runtime_.socketDir().c_str(), 0755), 0);
    service = VtlRegisterApplication(identifier_.c_str());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(ModeOf(runtime_.socketDir()), 0700u);
    VtlUnregisterApplication(service);
}

TEST_F(BridgeServiceTest, InvalidIdentifiersAreRefused) {
    for (const char* identifier : {"", ".", "..", ".hidden", "/", "a/b", "../up", "a b"}) {
        errno = 0;
        EXPECT_EQ(VtlRegisterApplication(identifier), nullptr) << '"' << identifier << '"';
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(VtlRegisterApplication(std::string(101, 'x').c_str()), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(VtlRegisterApplication(nullptr), nullptr);
}

// A socket directory that is a link, or not the user's, is not used.
TEST_F(BridgeServiceTest, UnsafeSocketDirectoryIsRefused) {
    const std::string elsewhere = runtime_.path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), runtime_.socketDir().c_str()), 0);
    errno = 0;
    EXPECT_EQ(VtlRegisterApplication(identifier_.c_str()), nullptr);
    EXPECT_EQ(errno, EPERM);
    ASSERT_EQ(unlink(runtime_.socketDir().c_str()), 0);

    ASSERT_EQ(mkdir(runtime_.socketDir().c_str(), 0700), 0);
    if (geteuid() != 0) {
        GTEST_SKIP() << "handing the directory to another user needs root";
    }
    ASSERT_EQ(chown(runtime_.socketDir().c_str(), kOtherUid, kOtherUid), 0);
    errno = 0;
    EXPECT_EQ(VtlRegisterApplication(identifier_.c_str()), nullptr);
    EXPECT_EQ(errno, EPERM);
}

// Only a socket nobody listens on is replaced; anything else keeps its name.
TEST_F(BridgeServiceTest, ExistingEntries) {
    VtlService* first = VtlRegisterApplication(identifier_.c_str());
    ASSERT_NE(first, nullptr);
    errno = 0;
    EXPECT_EQ(VtlRegisterApplication(identifier_.c_str()), nullptr);
    EXPECT_EQ(errno, EADDRINUSE);
    VtlUnregisterApplication(first);

    const int file = open(socketPath().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
    errno = 0;
    EXPECT_EQ(VtlRegisterApplication(identifier_.c_str()), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(PathExists(socketPath()));
}

// Unregistering removes the service's own socket, never one that has taken
// its place since.
TEST_F(BridgeServiceTest, UnregisterLeavesAReplacementAlone) {
    VtlService* first = VtlRegisterApplication(identifier_.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(unlink(socketPath().c_str()), 0);
    VtlService* second = VtlRegisterApplication(identifier_.c_str());
    ASSERT_NE(second, nullptr);
    VtlUnregisterApplication(first);
    EXPECT_TRUE(PathExists(socketPath()));
    VtlUnregisterApplication(second);
    EXPECT_FALSE(PathExists(socketPath()));
}

TEST_F(BridgeServiceTest, StopRequests) {
    VtlService* service = VtlRegisterApplication(identifier_.c_str());
    ASSERT_NE(service, nullptr);
    const auto handler = [](VtlExchange*, const VtlRequest*, void*) {
    };
    EXPECT_EQ(VtlServeApplication(service, nullptr, nullptr), 0);
    EXPECT_EQ(VtlServeApplication(nullptr, handler, nullptr), 0);
    VtlStopServing(nullptr);

    // A stop made before the loop runs ends its next run at once, and only that one.
    VtlStopServing(service);
    VtlStopServing(service);
    EXPECT_EQ(VtlServeApplication(service, handler, nullptr), 1);

    // A stop from another thread ends a running loop: once a client has been answered, the
    // loop is surely running.
    const auto answer = [](VtlExchange* exchange, const VtlRequest*, void*) {
        VtlRespond(exchange, 200, "{}");
    };
    std::thread stopper([&] {
        VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopper");
        EXPECT_NE(VtlBridgeCross(connection, "t", "/p", "{}", "null", nullptr, nullptr), 0);
        VtlStopServing(service);
        VtlDisconnectApplication(connection);
    });
    EXPECT_EQ(VtlServeApplication(service, answer, nullptr), 1);
    stopper.join();
    VtlUnregisterApplication(service);
    VtlUnregisterApplication(nullptr);
}

struct Answers {
    VtlService* service = nullptr;
    int first = -1;
    int second = -1;
};

// A handler's first answer is sent and any later one refused; an answer
// given before the handler stops the loop reaches the client.
TEST_F(BridgeServiceTest, OneAnswerPerExchange) {
    VtlService* service = VtlRegisterApplication(identifier_.c_str());
    ASSERT_NE(service, nullptr);
    Answers answers{service};
    VtlConnection* connection = nullptr;
    std::thread client([&] {
        connection = VtlConnectApplication(identifier_.c_str(), "client");
        ResponseRecorder response;
        EXPECT_NE(VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record,
                                 &response),
                  0);
        EXPECT_EQ(response.status, 204);
        EXPECT_EQ(response.reply, "");
    });
    const auto handler = [](VtlExchange* exchange, const VtlRequest*, void* context) {
        auto* self = static_cast<Answers*>(context);
        self->first = VtlRespond(exchange, 204, nullptr);
        self->second = VtlRespond(exchange, 500, "again");
        VtlStopServing(self->service);
    };
    EXPECT_EQ(VtlServeApplication(service, handler, &answers), 1);
    client.join();
    EXPECT_EQ(answers.first, 1);
    EXPECT_EQ(answers.second, 0);
    EXPECT_EQ(VtlRespond(nullptr, 200, "{}"), 0);
    VtlDisconnectApplication(connection);
    VtlUnregisterApplication(service);
}

// Clients that break the format, never greet, or stall halfway are
// disconnected, while an honest client is served all along.
TEST_F(BridgeServiceTest, MisbehavingClientsAreDisconnected) {
    ServiceThread service(identifier_);
    ASSERT_TRUE(service.registered());
    const std::string hello = HelloFrame("raw");
    const std::string request = RequestFrame(1);

    struct Case {
        const char* name;
        std::string bytes;
        bool promptly;  // refused on sight rather than at the deadline
    };
    const Case cases[] = {
        {"oversized frame", std::string("\x01\x00\x00\x01", 4), true},
        {"request before the greeting", request, true},
        {"a second greeting", hello + hello, true},
        {"a greeting of another version", HelloFrame("raw", kVersion + 1), true},
        {"unknown frame kind", std::string("\0\0\0\x01X", 5), true},
        {"no greeting at all", "", false},
        {"half a greeting", hello.substr(0, 6), false},
        {"half a request", hello + request.substr(0, request.size() - 1), false},
    };
    VtlConnection* honest = VtlConnectApplication(identifier_.c_str(), "honest");
    ASSERT_NE(honest, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ConnectPlainly(socketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        ResponseRecorder response;
        EXPECT_NE(
            VtlBridgeCross(honest, "t", "/p", "{}", "null", ResponseRecorder::Record, &response),
            0);
        EXPECT_TRUE(WaitForClose(fd, 15s));
        const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
        if (c.promptly) {
            EXPECT_TRUE(EndedPromptly(elapsed)) << elapsed << " ms";
        } else {
            EXPECT_TRUE(WaitedOutTheDeadline(elapsed)) << elapsed << " ms";
        }
        close(fd);
    }
    VtlDisconnectApplication(honest);
    for (const RecordedRequest& request : service.requests()) {
        EXPECT_EQ(request.clientName, "honest");
    }
}

// A client that is gone by the time the answer is sent makes VtlRespond fail,
// and the loop goes on serving others.
TEST_F(BridgeServiceTest, AnswerToAClientThatLeft) {
    std::atomic<int> answered{-1};
    std::promise<void> left;
    std::shared_future<void> leftFuture = left.get_future().share();
    ServiceThread service(identifier_, [&](VtlExchange* exchange, const VtlRequest& request) {
        if (std::string(request.clientName) == "leaving") {
            leftFuture.wait();
            answered = VtlRespond(exchange, 200, std::string(1024 * 1024, 'x').c_str());
        } else {
            VtlRespond(exchange, 200, "{}");
        }
    });
    ASSERT_TRUE(service.registered());
    const std::string hello = HelloFrame("leaving");
    const std::string request = RequestFrame(1);
    const int fd = ConnectPlainly(socketPath());
    ASSERT_GE(fd, 0);
    const std::string bytes = hello + request;
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(Eventually([&] { return service.requests().size() == 1; }, 10s));
    close(fd);
    left.set_value();
    ASSERT_TRUE(Eventually([&] { return answered.load() != -1; }, 10s));
    EXPECT_EQ(answered.load(), 0);

    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "staying");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    EXPECT_NE(
        VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record, &response),
        0);
    VtlDisconnectApplication(connection);
}

// 64 greeted clients that then say nothing hold every place: a new client still gets in (the
// longest idle makes room) and its close request is answered within its deadline, and clients
// that stay silent past the idle limit are dropped.
TEST_F(BridgeServiceTest, IdleClientsCannotLockOthersOut) {
    ServiceThread service(identifier_);
    ASSERT_TRUE(service.registered());
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        const int fd = ConnectPlainly(socketPath());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
        const std::string hello = HelloFrame("idle");
        ASSERT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(hello.size()));
    }
    // Each welcome says that its client holds a place.
    for (int fd : idle) {
        vantle::detail::Frame welcome;
        ASSERT_EQ(vantle::detail::ReceiveMessage(fd, vantle::detail::Deadline(10s),
                                                 vantle::detail::FrameKind::kWelcome, &welcome),
                  vantle::detail::IoStatus::kDone);
    }
    const auto start = std::chrono::steady_clock::now();
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    EXPECT_NE(VtlBridgeCross(connection, "ApplicationMain", "/d/Application",
                             R"({"method":"DELETE"})", "null", ResponseRecorder::Record, &response),
              0);
    const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(EndedPromptly(elapsed)) << elapsed << " ms";
    VtlDisconnectApplication(connection);

    // The idle limit is six deadlines; the slack covers a loaded machine.
    int dropped = 0;
    for (int fd : idle) {
        dropped += WaitForClose(fd, std::chrono::milliseconds(6 * kDeadlineMs + 10000)) ? 1 : 0;
        close(fd);
    }
    EXPECT_EQ(dropped, 64);
}

// An application on its own event loop: the service's descriptor becomes readable when there is
// work, and each dispatch does the ready work without blocking, the handler running inside it.
TEST_F(BridgeServiceTest, EventLoopServing) {
    EXPECT_EQ(VtlGetServiceFd(nullptr), -1);
    EXPECT_EQ(VtlDispatchService(
                  nullptr, [](VtlExchange*, const VtlRequest*, void*) {}, nullptr),
              0);
    VtlService* service = VtlRegisterApplication(identifier_.c_str());
    ASSERT_NE(service, nullptr);
    const int fd = VtlGetServiceFd(service);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VtlDispatchService(service, nullptr, nullptr), 0);
    pollfd idle{fd, POLLIN, 0};
    EXPECT_EQ(poll(&idle, 1, 0), 0);  // nothing to do yet

    std::atomic<bool> crossed{false};
    std::thread client([&] {
        VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "looper");
        ResponseRecorder response;
        EXPECT_NE(VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record,
                                 &response),
                  0);
        EXPECT_EQ(response.status, 201);
        VtlDisconnectApplication(connection);
        crossed = true;
    });
    int handled = 0;
    const auto handler = [](VtlExchange* exchange, const VtlRequest* request, void* context) {
        EXPECT_STREQ(request->clientName, "looper");
        ++*static_cast<int*>(context);
        VtlRespond(exchange, 201, "{}");
    };
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!crossed && std::chrono::steady_clock::now() < end) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) == 1) {
            ASSERT_EQ(VtlDispatchService(service, handler, &handled), 1);
        }
    }
    client.join();
    EXPECT_EQ(handled, 1);
    VtlUnregisterApplication(service);
}

}  // namespace
