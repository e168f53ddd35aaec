// The client against applications that misbehave: raw servers in this process
// that speak the frame format only as far as each case needs.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "channel.hpp"
#include "frame.hpp"
#include "support/bridge/deadline.hpp"
#include "support/bridge/frames.hpp"
#include "support/bridge/vantle_support.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

// Listens at the identifier's socket path and runs a script on the first
// connection; the connection is closed when the script returns.
class RawPeer {
public:
    using Script = std::function<void(int fd)>;

    RawPeer(const std::string& socketDir, const std::string& identifier, Script script)
        : path_(socketDir + "/" + identifier) {
        mkdir(socketDir.c_str(), 0700);
        listener_ = ListenAt(path_, 4);
        listening_ = listener_ >= 0;
        if (listening_) {
            thread_ = std::thread([this, script] { acceptOne(script); });
        }
    }

    ~RawPeer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        close(listener_);
        unlink(path_.c_str());
    }

    bool listening() const { return listening_; }

private:
    void acceptOne(const Script& script) {
        pollfd entry{listener_, POLLIN, 0};
        if (poll(&entry, 1, 30000) <= 0) {
            return;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        script(fd);
        close(fd);
    }

    std::string path_;
    int listener_ = -1;
    bool listening_ = false;
    std::thread thread_;
};

void Send(int fd, const std::string& bytes) {
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool ReadFrame(int fd, vantle::detail::FrameKind kind) {
    vantle::detail::Frame frame;
    return vantle::detail::ReceiveFrame(fd, vantle::detail::Deadline(std::chrono::seconds(20)),
                                        &frame) == vantle::detail::IoStatus::kDone &&
           frame.kind == kind;
}

std::string Reply(int status, const std::string& text) {
    return ReplyFrame(1, status, text);  // the answer to a connection's first request
}

class HostilePeerTest : public ::testing::Test {
protected:
    RuntimeDir runtime_;
    const std::string identifier_ = UniqueName(24, "hostile-");
};

struct ExchangeCase {
    const char* name;
    std::string answer;  // sent in place of a reply
    bool hangUp;         // close right after the answer, or wait for the client to leave
    bool delivered;
    int status;
    const char* reply;
    bool disconnected;  // the application dropped the connection
    bool promptly;      // over before the deadline
};

// Each answer to a request ends the exchange cleanly: a reply delivered as
// sent, or 0 with no response callback, within the deadline; the disconnect
// callback exactly when the application went away.
TEST_F(HostilePeerTest, AnswersToARequest) {
    // clang-format off
    const ExchangeCase cases[] = {
        {"reply that is not JSON", Reply(200, "<html>not json"), false, true, 200, "<html>not json", false, true},
        {"empty reply", Reply(201, ""), false, true, 201, "", false, true},
        {"reply, then hang up", Reply(202, "{}"), true, true, 202, "{}", false, true},
        {"hang up without a reply", "", true, false, 0, nullptr, true, true},
        {"truncated header, then hang up", std::string("\0\0", 2), true, false, 0, nullptr, true, true},
        {"truncated frame, then hang up", Reply(200, "{\"a\":1}").substr(0, 12), true, false, 0, nullptr, true, true},
        {"truncated frame, held open", Reply(200, "{\"a\":1}").substr(0, 12), false, false, 0, nullptr, false, false},
        {"nothing, held open", "", false, false, 0, nullptr, false, false},
        {"size over 16 MiB", U32(vantle::detail::kMaxFrameBody + 1) + "R", false, false, 0, nullptr, false, true},
        {"size 2^32 - 1", U32(0xffffffffu), false, false, 0, nullptr, false, true},
        {"size 0", U32(0), false, false, 0, nullptr, false, true},
        {"welcome instead of a reply", WelcomeFrame(), false, false, 0, nullptr, false, true},
        {"reply without its text", RawFrame('R', Word(1) + Word(200)), false, false, 0, nullptr, false, true},
        {"reply holding a NUL", RawFrame('R', Word(1) + Word(200) + Field(std::string(1, '\0'))), false, false, 0, nullptr, false, true},
        // Only the answer to this request counts: another id is passed over.
        {"reply to another request only", ReplyFrame(7, 200, "{}"), false, false, 0, nullptr, false, false},
        {"stale reply, then the answer", ReplyFrame(0, 500, "\"stale\"") + Reply(200, "\"mine\""), false, true, 200, "\"mine\"", false, true},
    };
    // clang-format on
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string identifier = UniqueName(24, "hostile-");
        RawPeer peer(runtime_.socketDir(), identifier, [&c](int fd) {
            if (!ReadFrame(fd, vantle::detail::FrameKind::kHello)) {
                return;
            }
            Send(fd, WelcomeFrame());
            if (!ReadFrame(fd, vantle::detail::FrameKind::kRequest)) {
                return;
            }
            Send(fd, c.answer);
            if (!c.hangUp) {
                WaitForClose(fd, 30s);
            }
        });
        ASSERT_TRUE(peer.listening());
        VtlConnection* connection = VtlConnectApplication(identifier.c_str(), "stopwell");
        ASSERT_NE(connection, nullptr);
        DisconnectRecorder disconnect;
        VtlSetApplicationDidDisconnectCallback(connection, DisconnectRecorder::Record, &disconnect);

        ResponseRecorder response;
        const auto start = std::chrono::steady_clock::now();
        const int result =
            VtlBridgeCross(connection, "ApplicationMain", "/d/Application",
                           R"({"method":"DELETE"})", "null", ResponseRecorder::Record, &response);
        const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(result != 0, c.delivered);
        EXPECT_EQ(response.calls, c.delivered ? 1 : 0);
        if (c.delivered) {
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.reply, c.reply);
        }
        EXPECT_EQ(disconnect.calls, c.disconnected ? 1 : 0);
        if (c.promptly) {
            EXPECT_TRUE(EndedPromptly(elapsed)) << elapsed << " ms";
        } else {
            EXPECT_TRUE(WaitedOutTheDeadline(elapsed)) << elapsed << " ms";
        }
        if (!c.delivered) {
            // Gone or given up: later exchanges fail at once, with no callback.
            EXPECT_EQ(VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record,
                                     &response),
                      0);
            EXPECT_EQ(response.calls, 0);
        }
        VtlDisconnectApplication(connection);
        EXPECT_EQ(disconnect.calls, c.disconnected ? 1 : 0);
    }
}

struct ConnectCase {
    const char* name;
    std::string answer;  // sent in place of the welcome
    bool hangUp;
    int error;  // errno of the failed connection
};

// An application that does not greet properly yields no connection, within the connection
// deadline and with an errno that says why; one of another protocol version is refused at once.
TEST_F(HostilePeerTest, AnswersToAGreeting) {
    const ConnectCase cases[] = {
        {"hang up at once", "", true, EPROTO},
        {"reply instead of a welcome", Reply(200, "{}"), false, EPROTO},
        {"size over 16 MiB", U32(0x7fffffffu), false, EPROTO},
        {"truncated welcome, then hang up", WelcomeFrame().substr(0, 3), true, EPROTO},
        {"truncated welcome, held open", WelcomeFrame().substr(0, 4), false, ETIMEDOUT},
        {"never greets", "", false, ETIMEDOUT},
        {"a later version", WelcomeFrame(kVersion + 1), false, EPROTONOSUPPORT},
        {"version 0", WelcomeFrame(0), false, EPROTONOSUPPORT},
        {"the unversioned welcome of old", RawFrame('W', ""), false, EPROTO},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string identifier = UniqueName(24, "hostile-");
        RawPeer peer(runtime_.socketDir(), identifier, [&c](int fd) {
            if (!ReadFrame(fd, vantle::detail::FrameKind::kHello)) {
                return;
            }
            Send(fd, c.answer);
            if (!c.hangUp) {
                WaitForClose(fd, 30s);
            }
        });
        ASSERT_TRUE(peer.listening());
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(VtlConnectApplication(identifier.c_str(), "stopwell"), nullptr);
        EXPECT_EQ(errno, c.error);
        const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
        if (c.error == ETIMEDOUT) {
            EXPECT_TRUE(WaitedOutTheDeadline(elapsed)) << elapsed << " ms";
        } else {
            EXPECT_TRUE(EndedPromptly(elapsed)) << elapsed << " ms";
        }
    }
}

// Sends one byte every quarter deadline until the bytes run out or the client has gone.
void Trickle(int fd, const std::string& bytes) {
    for (char byte : bytes) {
        if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kDeadlineMs / 4));
    }
}

// A reply sent one byte every quarter deadline takes far longer than the exchange may: the
// deadline covers the whole exchange, not each read, so it ends at the deadline.
TEST_F(HostilePeerTest, TrickledReply) {
    RawPeer peer(runtime_.socketDir(), identifier_, [](int fd) {
        if (!ReadFrame(fd, vantle::detail::FrameKind::kHello)) {
            return;
        }
        Send(fd, WelcomeFrame());
        if (!ReadFrame(fd, vantle::detail::FrameKind::kRequest)) {
            return;
        }
        Trickle(fd, Reply(200, "{\"trickled\":true}"));
    });
    ASSERT_TRUE(peer.listening());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record, &response),
        0);
    const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(response.calls, 0);
    EXPECT_TRUE(WaitedOutTheDeadline(elapsed)) << elapsed << " ms";
    VtlDisconnectApplication(connection);
}

// An application that greets and then never reads: a request larger than the
// socket buffers cannot be sent, and sending gives up at the deadline.
TEST_F(HostilePeerTest, NeverReads) {
    RawPeer peer(runtime_.socketDir(), identifier_, [](int fd) {
        if (!ReadFrame(fd, vantle::detail::FrameKind::kHello)) {
            return;
        }
        Send(fd, WelcomeFrame());
        WaitForHangUp(fd, 30s);  // holds the connection open without reading
    });
    ASSERT_TRUE(peer.listening());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    DisconnectRecorder disconnect;
    VtlSetApplicationDidDisconnectCallback(connection, DisconnectRecorder::Record, &disconnect);
    const std::string params = "\"" + std::string(8 * 1024 * 1024, 'x') + "\"";
    ResponseRecorder response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VtlBridgeCross(connection, "t", "/p", params.c_str(), "null",
                             ResponseRecorder::Record, &response),
              0);
    const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(response.calls, 0);
    EXPECT_EQ(disconnect.calls, 0);  // given up by the library, not dropped by the application
    EXPECT_TRUE(WaitedOutTheDeadline(elapsed)) << elapsed << " ms";
    VtlDisconnectApplication(connection);
}

// An application that answers one request twice: the second reply, sent with the first, must
// never pass for the answer to the next request, which carries another id.
TEST_F(HostilePeerTest, AnswersTwice) {
    RawPeer peer(runtime_.socketDir(), identifier_, [](int fd) {
        if (!ReadFrame(fd, vantle::detail::FrameKind::kHello)) {
            return;
        }
        Send(fd, WelcomeFrame());
        if (!ReadFrame(fd, vantle::detail::FrameKind::kRequest)) {
            return;
        }
        Send(fd, ReplyFrame(1, 200, "\"first\"") + ReplyFrame(1, 201, "\"again\""));
        if (!ReadFrame(fd, vantle::detail::FrameKind::kRequest)) {
            return;
        }
        Send(fd, ReplyFrame(2, 202, "\"second\""));
        WaitForClose(fd, 30s);
    });
    ASSERT_TRUE(peer.listening());
    VtlConnection* connection = VtlConnectApplication(identifier_.c_str(), "stopwell");
    ASSERT_NE(connection, nullptr);
    ResponseRecorder response;
    ASSERT_NE(
        VtlBridgeCross(connection, "t", "/p", "1", "null", ResponseRecorder::Record, &response), 0);
    EXPECT_EQ(response.reply, "\"first\"");

    ResponseRecorder next;
    ASSERT_NE(VtlBridgeCross(connection, "t", "/p", "2", "null", ResponseRecorder::Record, &next),
              0);
    EXPECT_EQ(next.calls, 1);
    EXPECT_EQ(next.status, 202);
    EXPECT_EQ(next.reply, "\"second\"");
    VtlDisconnectApplication(connection);
}

// A listener that never accepts, with its backlog full: connecting gives up at
// the deadline.
TEST_F(HostilePeerTest, FullBacklog) {
    ASSERT_EQ(mkdir(runtime_.socketDir().c_str(), 0700), 0);
    const std::string path = runtime_.socketDir() + "/" + identifier_;
    const int listener = ListenAt(path, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    ASSERT_TRUE(SocketAddress(path, &address));
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VtlConnectApplication(identifier_.c_str(), "stopwell"), nullptr);
    const auto elapsed = Milliseconds(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(WaitedOutTheDeadline(elapsed)) << elapsed << " ms";
    for (int fd : fillers) {
        close(fd);
    }
    close(listener);
}

}  // namespace
