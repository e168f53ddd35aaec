// Which sockets a client trusts, for real: directories and listeners made by made-up users in
// forked children, in /tmp and /run/user as the library finds them. These tests need root, to
// change users; they leave /tmp and /run/user as they found them.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/bridge/vantle_support.hpp"
#include "support/process/run_program.hpp"
#include "vantle/vantle.h"

namespace {

using namespace vantle_test;

// Two users that exist nowhere else, fresh for each run.
uid_t MadeUpUid(int which) {
    return 2000000000u + static_cast<uid_t>(getpid() % 100000) * 10u + static_cast<uid_t>(which);
}

// Runs body in a forked child as uid (uid and gid alike, no groups, as setpriv --reuid=N
// --regid=N --clear-groups would), with XDG_RUNTIME_DIR set to runtime, or unset when it is
// empty. The child reports readiness with a byte on *ready;
// its exit code is body's result (100 when it could not change users).
ChildProcess ForkAs(uid_t uid, const std::string& runtime, int* ready,
                    const std::function<int(int ready)>& body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::abort();
    }
    *ready = ends[0];
    ChildProcess child = ChildProcess::Fork([&] {
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
            return 100;
        }
        if (runtime.empty()) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
        return body(ends[1]);
    });
    close(ends[1]);
    return child;
}

bool AwaitReady(int ready) {
    pollfd entry{ready, POLLIN, 0};
    char byte = 0;
    const bool got = poll(&entry, 1, 20000) == 1 && read(ready, &byte, 1) == 1;
    close(ready);
    return got;
}

// A directory tree that the test made, removed with everything in it at the end.
class MadeTree {
public:
    explicit MadeTree(std::string path) : path_(std::move(path)) {}
    ~MadeTree() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    MadeTree(const MadeTree&) = delete;
    MadeTree& operator=(const MadeTree&) = delete;

private:
    std::string path_;
};

// How the squatter lays out its socket: paths in the order the child makes them.
struct Layout {
    std::string directory;  // the socket's directory, made with `mode`
    mode_t mode;
    std::string link;  // when not empty: a symbolic link to `directory` made here
};

// A listener of a made-up user that never accepts: a client that connected would sit in its
// backlog. Runs until seen() asks it.
class Squatter {
public:
    Squatter(uid_t uid, const Layout& layout, const std::string& identifier) {
        int ready = -1;
        int ask[2];
        if (pipe2(ask, O_CLOEXEC) != 0) {
            std::abort();
        }
        ask_ = ask[1];
        child_.emplace(ForkAs(uid, "", &ready, [&](int readyFd) {
            close(ask[1]);  // so that the parent's close is the end of the pipe
            // A directory made by someone else is taken as it is.
            if (mkdir(layout.directory.c_str(), layout.mode) == 0) {
                chmod(layout.directory.c_str(), layout.mode);
            }
            if (!layout.link.empty() &&
                symlink(layout.directory.c_str(), layout.link.c_str()) != 0) {
                return 1;
            }
            const int listener = ListenAt(layout.directory + "/" + identifier, 8);
            if (listener < 0 || write(readyFd, "r", 1) != 1) {
                return 2;
            }
            char byte;
            while (read(ask[0], &byte, 1) < 0 && errno == EINTR) {}
            pollfd entry{listener, POLLIN, 0};
            return poll(&entry, 1, 0) == 1 ? 3 : 0;  // 3: a connection is waiting
        }));
        close(ask[0]);
        ready_ = AwaitReady(ready);
    }
    ~Squatter() {
        if (ask_ >= 0) {
            close(ask_);
        }
    }

    bool ready() const { return ready_; }
    // Whether a connection reached the listener; ends the squatter.
    bool seen() {
        close(ask_);
        ask_ = -1;
        child_->waitForExit(std::chrono::seconds(20));
        return child_->exitCode() != 0;
    }

private:
    int ask_ = -1;
    std::optional<ChildProcess> child_;
    bool ready_ = false;
};

// An application of a made-up user, registered in its runtime directory and serving. It
// answers every request and reports each on the pipe it reported readiness on.
class UsersApplication {
public:
    UsersApplication(uid_t uid, const std::string& runtime, const std::string& identifier) {
        child_.emplace(ForkAs(uid, runtime, &report_, [&](int reportFd) {
            VtlService* service = VtlRegisterApplication(identifier.c_str());
            if (service == nullptr) {
                const char failure[2] = {'e', static_cast<char>(errno)};
                return write(reportFd, failure, 2) == 2 ? 1 : 2;
            }
            if (write(reportFd, "r", 1) != 1) {
                return 1;
            }
            VtlServeApplication(
                service,
                [](VtlExchange* exchange, const VtlRequest*, void* context) {
                    VtlRespond(exchange, 200, "\"closing\"");
                    if (write(*static_cast<int*>(context), "q", 1) != 1) {
                        std::abort();
                    }
                },
                &reportFd);
            return 2;
        }));
        const char first = Next();
        ready_ = first == 'r';
        if (first == 'e') {
            error_ = Next();
        }
    }
    ~UsersApplication() { close(report_); }
    UsersApplication(const UsersApplication&) = delete;
    UsersApplication& operator=(const UsersApplication&) = delete;

    bool ready() const { return ready_; }
    // The errno of a registration that failed; 0 when it did not.
    int error() const { return error_; }
    // Whether it reports one more request (the reply has been sent before the report).
    bool requested() { return Next() == 'q'; }

private:
    char Next() {
        pollfd entry{report_, POLLIN, 0};
        char byte = 0;
        return poll(&entry, 1, 20000) == 1 && read(report_, &byte, 1) == 1 ? byte : '\0';
    }

    int report_ = -1;
    std::optional<ChildProcess> child_;
    bool ready_ = false;
    int error_ = 0;
};

// One close request over the library, to the caller's own application or, with a user, to
// that user's; whether it was answered by the application.
bool Reached(const std::string& identifier, std::optional<uid_t> user = std::nullopt) {
    VtlConnection* connection =
        user ? VtlConnectUserApplication(identifier.c_str(), "stopwell", *user)
             : VtlConnectApplication(identifier.c_str(), "stopwell");
    if (connection == nullptr) {
        return false;
    }
    ResponseRecorder response;
    const int crossed =
        VtlBridgeCross(connection, "ApplicationMain", "/d/Application", R"({"method":"DELETE"})",
                       "null", ResponseRecorder::Record, &response);
    VtlDisconnectApplication(connection);
    return crossed != 0 && response.reply == "\"closing\"";
}

class TrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "changing users needs root";
        }
        ASSERT_TRUE(std::filesystem::is_directory("/run/user")) << "no /run/user on this machine";
    }

    // A runtime directory of uid under /run/user, as a login would make it.
    std::string makeRuntime(uid_t uid) {
        const std::string path = "/run/user/" + std::to_string(uid);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chown(path.c_str(), uid, uid), 0);
        trees_.push_back(std::make_unique<MadeTree>(path));
        return path;
    }

    const uid_t user_ = MadeUpUid(1);
    const uid_t other_ = MadeUpUid(2);
    const std::string identifier_ = UniqueName(24, "trust-");
    std::vector<std::unique_ptr<MadeTree>> trees_;
};

// Sockets that root must never talk to, whatever the listener would answer: the squatter's
// listener sees no connection.
TEST_F(TrustTest, UntrustedSocketsAreNeverConnected) {
    const std::string runtime = makeRuntime(user_);
    struct Case {
        const char* name;
        Layout layout;
        uid_t squatter;
    };
    // clang-format off
    const Case cases[] = {
        {"a vantle directory that is a link", {runtime + "/elsewhere", 0700, runtime + "/vantle"}, user_},
        {"a socket directory writable by others", {runtime + "/vantle", 0777, ""}, user_},
        {"a socket directory writable by the group", {runtime + "/vantle", 0770, ""}, user_},
        // The directory is the user's own, opened to everyone only while the other user puts
        // a socket there.
        {"another user's socket in this user's directory", {runtime + "/vantle", 0700, ""}, other_},
    };
    // clang-format on
    support::ScopedEnvironment setting("XDG_RUNTIME_DIR", runtime);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(runtime + "/vantle");
        std::filesystem::remove_all(runtime + "/elsewhere");
        const bool handedOver = c.squatter != user_;
        if (handedOver) {
            ASSERT_EQ(chmod(runtime.c_str(), 0711), 0);  // open to pass through, not to write
            ASSERT_EQ(mkdir(c.layout.directory.c_str(), 0777), 0);
            ASSERT_EQ(chmod(c.layout.directory.c_str(), 0777), 0);
            ASSERT_EQ(chown(c.layout.directory.c_str(), user_, user_), 0);
        }
        Squatter squatter(c.squatter, c.layout, identifier_);
        ASSERT_TRUE(squatter.ready());
        if (handedOver) {
            ASSERT_EQ(chmod(c.layout.directory.c_str(), 0700), 0);
            ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
        }
        errno = 0;
        EXPECT_EQ(VtlConnectApplication(identifier_.c_str(), "stopwell"), nullptr);
        EXPECT_EQ(errno, EACCES);
        EXPECT_FALSE(squatter.seen());
    }
}

// sudo leaves XDG_RUNTIME_DIR unset: root looks in /tmp/vantle-0, which another user has
// taken. Root talks to none of it, and reaches the application where its user keeps it.
TEST_F(TrustTest, RootPassesASquatterByAndReachesTheUsersApplication) {
    const std::string squatted = "/tmp/vantle-0";
    if (std::filesystem::exists(std::filesystem::symlink_status(squatted))) {
        GTEST_SKIP() << squatted << " is in use on this machine";
    }
    MadeTree squattedTree(squatted);
    const std::string runtime = makeRuntime(user_);
    // The application first: a child forked later would hold the squatter's pipe open.
    UsersApplication application(user_, runtime, identifier_);
    ASSERT_TRUE(application.ready());
    Squatter squatter(other_, {squatted, 0700, ""}, identifier_);
    ASSERT_TRUE(squatter.ready());

    support::ScopedEnvironment unset("XDG_RUNTIME_DIR", "");  // empty counts as unset
    errno = 0;
    EXPECT_FALSE(Reached(identifier_));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(Reached(identifier_, user_));
    EXPECT_TRUE(application.requested());
    EXPECT_FALSE(squatter.seen());
}

// Another user's application in that user's own runtime directory is reached by root through
// XDG_RUNTIME_DIR pointing there, or by naming the user; a user who is not root reaches only
// its own, whatever it names.
TEST_F(TrustTest, AnotherUsersApplicationInItsOwnDirectory) {
    const std::string runtime = makeRuntime(user_);
    const std::string otherRuntime = makeRuntime(other_);
    UsersApplication application(user_, runtime, identifier_);
    ASSERT_TRUE(application.ready());
    {
        support::ScopedEnvironment setting("XDG_RUNTIME_DIR", runtime);
        EXPECT_TRUE(Reached(identifier_));
        EXPECT_TRUE(application.requested());
    }
    {
        support::ScopedEnvironment unset("XDG_RUNTIME_DIR", "");  // empty counts as unset
        EXPECT_FALSE(Reached(identifier_));
        EXPECT_TRUE(Reached(identifier_, user_));
        EXPECT_TRUE(application.requested());
    }
    for (const std::string& clientRuntime : {otherRuntime, std::string()}) {
        SCOPED_TRACE(clientRuntime.empty() ? "unset" : clientRuntime);
        int ready = -1;
        ChildProcess client = ForkAs(other_, clientRuntime, &ready, [&](int readyFd) {
            close(readyFd);
            if (VtlConnectApplication(identifier_.c_str(), "other") != nullptr) {
                return 1;
            }
            errno = 0;
            if (VtlConnectUserApplication(identifier_.c_str(), "other", user_) != nullptr) {
                return 2;
            }
            return errno == EACCES ? 0 : 3;
        });
        close(ready);
        ASSERT_TRUE(client.waitForExit(std::chrono::seconds(20)));
        EXPECT_EQ(client.exitCode(), 0);
    }
}

// Root that names a user reaches that user's application, once, and no other user's with the
// same identifier.
TEST_F(TrustTest, RootAsksOnlyTheUserItNames) {
    UsersApplication first(user_, makeRuntime(user_), identifier_);
    ASSERT_TRUE(first.ready());
    UsersApplication second(other_, makeRuntime(other_), identifier_);
    ASSERT_TRUE(second.ready());
    support::ScopedEnvironment unset("XDG_RUNTIME_DIR", "");  // empty counts as unset
    EXPECT_TRUE(Reached(identifier_, user_));
    EXPECT_TRUE(first.requested());
    EXPECT_TRUE(Reached(identifier_, other_));
    EXPECT_TRUE(second.requested());
    EXPECT_TRUE(Reached(identifier_, user_));
    EXPECT_TRUE(first.requested());
}

// Application and client read XDG_RUNTIME_DIR the same way: through a symbolic link both use
// the directory it leads to; a relative value both ignore (the user's /tmp directory serves);
// a runtime directory that others may write to the application refuses at registration, as
// the client refuses it.
TEST_F(TrustTest, ApplicationAndClientReadTheRuntimeDirectoryAlike) {
    const std::string runtime = makeRuntime(user_);
    const std::string temporary = "/tmp/vantle-" + std::to_string(user_);
    MadeTree temporaryTree(temporary);
    struct Row {
        const char* name;
        std::string value;  // XDG_RUNTIME_DIR
        std::string real;   // the directory to make, owned by the user, with `mode`
        mode_t mode;
        std::string link;       // when not empty: a symbolic link to `real` made here
        int registrationError;  // 0: registers, and the client reaches it
    };
    const Row rows[] = {
        {"symlinked", runtime + "/link", runtime + "/real", 0700, runtime + "/link", 0},
        {"relative", "relative/runtime", "", 0, "", 0},
        {"group-writable", runtime + "/shared", runtime + "/shared", 0770, "", EPERM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.real.empty()) {
            ASSERT_EQ(mkdir(row.real.c_str(), row.mode), 0);
            ASSERT_EQ(chmod(row.real.c_str(), row.mode), 0);
            ASSERT_EQ(chown(row.real.c_str(), user_, user_), 0);
        }
        if (!row.link.empty()) {
            ASSERT_EQ(symlink(row.real.c_str(), row.link.c_str()), 0);
        }
        UsersApplication application(user_, row.value, identifier_);
        EXPECT_EQ(application.ready(), row.registrationError == 0);
        EXPECT_EQ(application.error(), row.registrationError);

        int ready = -1;
        ChildProcess client = ForkAs(user_, row.value, &ready, [&](int readyFd) {
            close(readyFd);
            return Reached(identifier_) ? 0 : 1;
        });
        close(ready);
        ASSERT_TRUE(client.waitForExit(std::chrono::seconds(20)));
        EXPECT_EQ(client.exitCode() == 0, application.ready()) << "the client disagrees";
        if (application.ready()) {
            EXPECT_TRUE(application.requested());
        }
    }
    EXPECT_TRUE(std::filesystem::exists(temporary + "/" + identifier_) ||
                !std::filesystem::exists(temporary))
        << "the relative row registered elsewhere than the user's /tmp directory";
}

// stopwell run with sudo: the processes of the name belong to one user, and another user
// serves the same identifier from both of its directories. stopwell asks the first user's
// application, which closes, and never connects to the other's listeners.
TEST_F(TrustTest, StopwellAsRootAsksOnlyTheOwnersOfTheProcesses) {
    const std::string runtime = makeRuntime(user_);
    const std::string otherRuntime = makeRuntime(other_);
    const std::string otherTemporary = "/tmp/vantle-" + std::to_string(other_);
    MadeTree otherTemporaryTree(otherTemporary);

    // The application under a made-up name, as the first user (setpriv --reuid --regid
    // --clear-groups, done in the forked child before it runs the program).
    const std::string name = UniqueName(15, "own-");
    TempDir programs;
    ASSERT_EQ(chmod(programs.path().c_str(), 0755), 0);
    const std::string program = programs.path() + "/" + name;
    ASSERT_EQ(symlink(SampleApp::Path().c_str(), program.c_str()), 0);
    int ready = -1;
    ChildProcess application = ForkAs(user_, runtime, &ready, [&](int readyFd) {
        close(readyFd);
        execl(program.c_str(), program.c_str(), "--package", identifier_.c_str(),
              static_cast<char*>(nullptr));
        return 101;
    });
    close(ready);
    const std::string socket = runtime + "/vantle/" + identifier_;
    ASSERT_TRUE(Eventually([&] { return PathExists(socket); }, 20s)) << "the application is not up";

    Squatter inRuntime(other_, {otherRuntime + "/vantle", 0700, ""}, identifier_);
    ASSERT_TRUE(inRuntime.ready());
    Squatter inTemporary(other_, {otherTemporary, 0700, ""}, identifier_);
    ASSERT_TRUE(inTemporary.ready());

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("XDG_RUNTIME_DIR=", 0) != 0) {
            environment.push_back(*entry);
        }
    }
    const support::ProgramResult run = support::RunProgram(
        STOPWELL_BUILD_DIR "/bin/stopwell", {name, "-p", identifier_, "-v"}, 60s, environment);
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.err.find("asked " + identifier_ + " of user " + std::to_string(user_) +
                           " to close: reply status 200\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("nothing serves"), std::string::npos) << run.err;
    ASSERT_TRUE(application.waitForExit(20s));
    EXPECT_EQ(application.exitCode(), 0) << "the application did not close on the request";
    // The later squatter first: it holds the earlier one's pipe open.
    EXPECT_FALSE(inTemporary.seen());
    EXPECT_FALSE(inRuntime.seen());
}

}  // namespace
