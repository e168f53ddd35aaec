// Peer checks for real: services and clients in forked children, some of them
// running as another user. These tests need root, to change users.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel.hpp"
#include "frame.hpp"
#include "support/bridge/frames.hpp"
#include "support/bridge/vantle_support.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

bool BecomeUser(uid_t uid) {
    if (uid == 0) {
        return true;
    }
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Runs body in a forked child as uid with the runtime directory given; the
// child's exit status is body's result (100 when it could not change users).
ChildProcess RunAs(uid_t uid, const std::string& runtimeDir, const std::function<int()>& body) {
    return ChildProcess::Fork([&] {
        if (!BecomeUser(uid)) {
            return 100;
        }
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        return body();
    });
}

// The child's exit code once it has ended, within limit; -1 otherwise.
int ExitCode(ChildProcess& child, std::chrono::milliseconds limit) {
    child.waitForExit(limit);
    return child.exitCode();
}

// A service in a forked child, as uid, answering 200 "{}" to everything and
// reporting each client's name, one per line, on a pipe.
class ForkedService {
public:
    ForkedService(uid_t uid, const std::string& runtimeDir, const std::string& identifier)
        : child_(Start(uid, runtimeDir, identifier)) {
        pollfd entry{readyRead_, POLLIN, 0};
        char byte = 0;
        ready_ = poll(&entry, 1, 20000) == 1 && read(readyRead_, &byte, 1) == 1;
    }
    ~ForkedService() {
        close(readyRead_);
        close(reportRead_);
    }
    ForkedService(const ForkedService&) = delete;
    ForkedService& operator=(const ForkedService&) = delete;

    bool ready() const { return ready_; }

    // The client names reported so far.
    std::string reported() {
        char buffer[256];
        for (;;) {
            pollfd entry{reportRead_, POLLIN, 0};
            if (poll(&entry, 1, 100) != 1) {
                break;
            }
            const ssize_t got = read(reportRead_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            report_.append(buffer, static_cast<std::size_t>(got));
        }
        return report_;
    }

private:
    struct Pipes {
        int ready, report;
    };

    static void OnRequest(VtlExchange* exchange, const VtlRequest* request, void* context) {
        const int report = *static_cast<int*>(context);
        const std::string line = std::string(request->clientName) + "\n";
        if (write(report, line.data(), line.size()) < 0) {
            return;
        }
        VtlRespond(exchange, 200, "{}");
    }

    ChildProcess Start(uid_t uid, const std::string& runtimeDir, const std::string& identifier) {
        int ready[2], report[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
            std::abort();
        }
        readyRead_ = ready[0];
        reportRead_ = report[0];
        ChildProcess child = RunAs(uid, runtimeDir, [&] {
            VtlService* service = VtlRegisterApplication(identifier.c_str());
            if (service == nullptr) {
                return 1;
            }
            if (write(ready[1], "r", 1) != 1) {
                return 2;
            }
            int reportFd = report[1];
            VtlServeApplication(service, OnRequest, &reportFd);
            return 3;
        });
        close(ready[1]);
        close(report[1]);
        return child;
    }

    int readyRead_ = -1;
    int reportRead_ = -1;
    std::string report_;
    ChildProcess child_;
    bool ready_ = false;
};

// One exchange over the library; 0 on success, or where it failed.
int ConnectAndCross(const std::string& identifier, const std::string& clientName) {
    VtlConnection* connection = VtlConnectApplication(identifier.c_str(), clientName.c_str());
    if (connection == nullptr) {
        return 20;
    }
    ResponseRecorder response;
    const int crossed =
        VtlBridgeCross(connection, "t", "/p", "{}", "null", ResponseRecorder::Record, &response);
    VtlDisconnectApplication(connection);
    return crossed != 0 && response.status == 200 ? 0 : 21;
}

// Greets over a plain connection; whether the welcome came back. Sets
// *closedSilently when the peer hung up without sending a byte.
bool GreetPlainly(const std::string& path, bool* closedSilently) {
    *closedSilently = false;
    const int fd = ConnectPlainly(path);
    if (fd < 0) {
        return false;
    }
    const std::string hello = HelloFrame("plain");
    // The send fails when the peer has already hung up; the read tells either way.
    send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    vantle::detail::Frame frame;
    const vantle::detail::IoStatus status = vantle::detail::ReceiveFrame(
        fd, vantle::detail::Deadline(std::chrono::seconds(10)), &frame);
    const bool welcomed = status == vantle::detail::IoStatus::kDone &&
                          frame.kind == vantle::detail::FrameKind::kWelcome;
    *closedSilently = status == vantle::detail::IoStatus::kClosed;
    close(fd);
    return welcomed;
}

// Two runtime directories side by side: root's, and one of the other user,
// who can reach its own but not root's.
class OwnershipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "changing users needs root";
        }
        ASSERT_EQ(chmod(top_.path().c_str(), 0711), 0);
        ASSERT_EQ(mkdir(rootRuntime().c_str(), 0700), 0);
        ASSERT_EQ(mkdir(otherRuntime().c_str(), 0700), 0);
        ASSERT_EQ(chown(otherRuntime().c_str(), kOtherUid, kOtherUid), 0);
    }

    std::string rootRuntime() const { return top_.path() + "/root"; }
    std::string otherRuntime() const { return top_.path() + "/other"; }
    std::string otherSocketDir() const { return otherRuntime() + "/vantle"; }

    // Makes root's socket reachable for the other user: linked into the other
    // user's socket directory, and writable by everyone, so that only the
    // library's own checks stand in the way.
    std::string exposeRootSocket() {
        EXPECT_EQ(mkdir(otherSocketDir().c_str(), 0700), 0);
        EXPECT_EQ(chown(otherSocketDir().c_str(), kOtherUid, kOtherUid), 0);
        const std::string exposed = otherSocketDir() + "/" + identifier_;
        EXPECT_EQ(link((rootRuntime() + "/vantle/" + identifier_).c_str(), exposed.c_str()), 0);
        EXPECT_EQ(chmod(exposed.c_str(), 0777), 0);
        return exposed;
    }

    TempDir top_;
    const std::string identifier_ = UniqueName(24, "owned-");
};

// A client does not talk through a socket file that belongs to another user,
// even when the process behind it is the client's own user.
TEST_F(OwnershipTest, ClientRefusesAnotherUsersSocketFile) {
    ForkedService service(kOtherUid, otherRuntime(), identifier_);
    ASSERT_TRUE(service.ready());
    const std::string socket = otherSocketDir() + "/" + identifier_;
    ASSERT_EQ(chown(socket.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(socket.c_str(), 0777), 0);
    const auto connectAsOther = [&] {
        return RunAs(kOtherUid, otherRuntime(), [&] {
            const int reachable = ConnectPlainly(socket);
            if (reachable < 0) {
                return 10;  // the test's setup, not the library, would refuse
            }
            close(reachable);
            return VtlConnectApplication(identifier_.c_str(), "other") == nullptr ? 0 : 11;
        });
    };
    ChildProcess refused = connectAsOther();
    EXPECT_EQ(ExitCode(refused, 20s), 0);

    // Handed back to its user, the same socket serves the same client.
    ASSERT_EQ(chown(socket.c_str(), kOtherUid, kOtherUid), 0);
    ChildProcess client =
        RunAs(kOtherUid, otherRuntime(), [&] { return ConnectAndCross(identifier_, "other"); });
    EXPECT_EQ(ExitCode(client, 20s), 0);
    EXPECT_EQ(service.reported(), "other\n");
}

// A plain root server that welcomes every client, listening at path with
// the socket file handed to owner; in a forked child, until it is killed.
ChildProcess StartWelcomingServer(const std::string& path, uid_t owner, int* readyFd) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        std::abort();
    }
    *readyFd = ready[0];
    ChildProcess child = ChildProcess::Fork([&] {
        const int listener = ListenAt(path, 8);
        if (listener < 0 || chown(path.c_str(), owner, owner) != 0 ||
            chmod(path.c_str(), 0777) != 0 || write(ready[1], "r", 1) != 1) {
            return 1;
        }
        const std::string welcome = WelcomeFrame();
        for (;;) {
            const int fd =
                accept(listener, nullptr, nullptr);  // kept open: the child lives until killed
            vantle::detail::Frame hello;
            if (fd >= 0 &&
                vantle::detail::ReceiveFrame(fd, vantle::detail::Deadline(std::chrono::seconds(10)),
                                             &hello) == vantle::detail::IoStatus::kDone) {
                send(fd, welcome.data(), welcome.size(), MSG_NOSIGNAL);
            }
        }
    });
    close(ready[1]);
    return child;
}

// A socket file of the client's own user is still refused when the process
// listening on it is another user's, by that user and by root.
TEST_F(OwnershipTest, ClientRefusesAnotherUsersServerBehindItsOwnSocketFile) {
    ASSERT_EQ(mkdir(otherSocketDir().c_str(), 0700), 0);
    ASSERT_EQ(chown(otherSocketDir().c_str(), kOtherUid, kOtherUid), 0);
    int readyFd = -1;
    ChildProcess server =
        StartWelcomingServer(otherSocketDir() + "/" + identifier_, kOtherUid, &readyFd);
    pollfd entry{readyFd, POLLIN, 0};
    char byte = 0;
    ASSERT_TRUE(poll(&entry, 1, 20000) == 1 && read(readyFd, &byte, 1) == 1);
    close(readyFd);

    ChildProcess client = RunAs(kOtherUid, otherRuntime(), [&] {
        return VtlConnectApplication(identifier_.c_str(), "other") == nullptr ? 0 : 11;
    });
    EXPECT_EQ(ExitCode(client, 20s), 0);

    // Root, which trusts every user's application, trusts none served by someone else than
    // the owner of its socket, although this server does welcome clients.
    support::ScopedEnvironment setting("XDG_RUNTIME_DIR", otherRuntime());
    EXPECT_EQ(VtlConnectApplication(identifier_.c_str(), "root"), nullptr);
    EXPECT_EQ(errno, EACCES);
}

// A service turns away a client of another user before it is greeted; the
// same greeting from root is welcomed.
TEST_F(OwnershipTest, ServiceRefusesClientOfAnotherUser) {
    ForkedService service(0, rootRuntime(), identifier_);
    ASSERT_TRUE(service.ready());
    const std::string exposed = exposeRootSocket();

    ChildProcess client = RunAs(kOtherUid, otherRuntime(), [&] {
        bool closedSilently = false;
        if (GreetPlainly(exposed, &closedSilently)) {
            return 12;
        }
        return closedSilently ? 0 : 13;
    });
    EXPECT_EQ(ExitCode(client, 30s), 0);

    bool closedSilently = false;
    EXPECT_TRUE(GreetPlainly(exposed, &closedSilently));
}

// An application of an ordinary user serves that user's clients and root's,
// from a private directory of its own.
TEST_F(OwnershipTest, ServiceOfAnotherUserServesItsUserAndRoot) {
    ForkedService service(kOtherUid, otherRuntime(), identifier_);
    ASSERT_TRUE(service.ready());
    struct stat status {};
    ASSERT_EQ(lstat(otherSocketDir().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOtherUid);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    ChildProcess client =
        RunAs(kOtherUid, otherRuntime(), [&] { return ConnectAndCross(identifier_, "other"); });
    EXPECT_EQ(ExitCode(client, 20s), 0);
    support::ScopedEnvironment setting("XDG_RUNTIME_DIR", otherRuntime());
    EXPECT_EQ(ConnectAndCross(identifier_, "root"), 0);
    EXPECT_EQ(service.reported(), "other\nroot\n");
}

}  // namespace
