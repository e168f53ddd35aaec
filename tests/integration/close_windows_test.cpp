// --close-windows end to end: the real stopwell asks real applications from Debian packages
// (xterm, the mousepad editor, xeyes) and a small client that logs what it receives to close
// their windows, in a desktop session of the test's own, with a window manager (openbox) and
// without one. The applications have fixed
// names, so each runs as a link under a made-up name, and stopwell is given that name.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/desktop/desktop_session.hpp"
#include "support/process/child_process.hpp"
#include "support/process/process_state.hpp"
#include "support/process/run_program.hpp"
#include "support/process/timing.hpp"
#include "support/process/unique_name.hpp"

namespace {

using support::ChildProcess;
using support::DesktopOptions;
using support::DesktopSession;
using support::ProgramResult;

constexpr std::chrono::seconds kWindowLimit(30);
constexpr std::chrono::seconds kExitLimit(30);
constexpr const char* kSaveDialogTitle = "Save Changes";

// A display without a window manager or a bus, for the session's user or `user`.
DesktopOptions DisplayOnly(const std::optional<support::SpawnUser>& user = std::nullopt) {
    DesktopOptions options;
    options.bus = false;
    options.user = user;
    return options;
}

ProgramResult Stopwell(const std::vector<std::string>& args) {
    return support::RunProgram(STOPWELL_BUILD_DIR "/bin/stopwell", args, std::chrono::seconds(60));
}

class CloseWindowsTest : public testing::TestWithParam<bool> {
protected:
    static DesktopOptions Options() {
        DesktopOptions options;
        options.windowManager = GetParam();
        options.bus = true;  // the editor is a GApplication: it registers on the session bus
        return options;
    }
    DesktopSession session_{Options()};
};

// Each application closes its window and exits by itself: its own exit status, with -s so
// that no SIGKILL can stand in for it. xeyes does not set _NET_WM_PID; its window is found
// through the X server's record of its client.
TEST_P(CloseWindowsTest, ApplicationsCloseByThemselves) {
    for (const char* program : {"/usr/bin/xterm", "/usr/bin/mousepad", "/usr/bin/xeyes"}) {
        SCOPED_TRACE(program);
        ChildProcess application = session_.start(support::UniqueName(), program);
        ASSERT_TRUE(session_.waitForWindowOfClass(application.name(), kWindowLimit));
        const ProgramResult result =
            Stopwell({application.name(), "--close-windows", "-k", "20", "-s", "-v"});
        EXPECT_EQ(result.exitCode(), 0);
        EXPECT_NE(result.err.find("asked windows 0x"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("no process named " + application.name() + " is left"),
                  std::string::npos)
            << result.err;
        ASSERT_TRUE(application.waitForExit(kExitLimit));
        EXPECT_EQ(application.exitCode(), 0) << "wait status " << application.status();
    }
}

// With unsaved text the editor answers with its "Save changes?" dialog. The dialog is never
// asked (for a dialog the request means Cancel), nor hurried by the requests repeated during
// the wait: at the timeout it is still up, and -s leaves the editor running with it.
TEST_P(CloseWindowsTest, SaveDialogStaysUpUntilTheTimeout) {
    ChildProcess editor = session_.start(support::UniqueName(), "/usr/bin/mousepad");
    ASSERT_TRUE(session_.waitForWindows(editor.pid(), 1, kWindowLimit));
    const std::string mainWindow = session_.windows(editor.pid()).front();
    ASSERT_TRUE(session_.typeInto(editor.pid(), "unsaved words"));
    ASSERT_TRUE(support::Eventually(
        [&] { return session_.windowName(mainWindow).rfind("*", 0) == 0; }, kWindowLimit))
        << "the editor did not take the typed text";

    const ProgramResult result =
        Stopwell({editor.name(), "--close-windows", "-k", "3", "-s", "-v"});
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_NE(result.err.find("asked windows " + mainWindow + " on"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("the timeout has passed"), std::string::npos) << result.err;

    EXPECT_NE(support::ProcessState(editor.pid()), 'Z') << "the editor has ended";
    const std::vector<std::string> windows = session_.windows(editor.pid());
    ASSERT_EQ(windows.size(), 2u) << "the editor's window and its dialog";
    const std::string dialog = windows[0] == mainWindow ? windows[1] : windows[0];
    EXPECT_EQ(session_.windowName(dialog), kSaveDialogTitle);
    EXPECT_EQ(result.err.find(dialog), std::string::npos) << "the dialog was asked\n" << result.err;
}

// The requests as the logging client received them: "main" or "dialog", and the time.
std::vector<std::pair<std::string, uint32_t>> ReadRequests(const std::string& log) {
    std::ifstream in(log);
    std::vector<std::pair<std::string, uint32_t>> requests;
    std::string window;
    uint32_t time;
    while (in >> window >> time) {
        requests.emplace_back(window, time);
    }
    return requests;
}

// A client that misses the first requests is asked again, once a second, each request stamped
// with the server's time as it was sent, until it closes.
TEST_P(CloseWindowsTest, AsksAgainOnceASecondWithTheServersTime) {
    const std::string log = session_.home() + "/requests";
    ChildProcess client = session_.start(support::UniqueName(), CLOSE_REQUEST_LOGGER, {log, "2"});
    ASSERT_TRUE(session_.waitForWindows(client.pid(), 1, kWindowLimit));

    const ProgramResult result =
        Stopwell({client.name(), "--close-windows", "-k", "20", "-s", "-v"});
    ASSERT_TRUE(client.waitForExit(kExitLimit));
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_NE(result.err.find(" again"), std::string::npos) << result.err;
    const auto requests = ReadRequests(log);
    ASSERT_EQ(requests.size(), 3u) << result.err;
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].first, "main");
        EXPECT_NE(requests[i].second, 0u) << "CurrentTime in place of the server's time";
        if (i > 0) {
            // A second apart, by the server's clock; the slack is for a busy machine.
            EXPECT_GE(requests[i].second - requests[i - 1].second, 500u);
            EXPECT_LE(requests[i].second - requests[i - 1].second, 10000u);
        }
    }
}

// A dialog is never asked; while one is up, the main window is asked once and not again.
TEST_P(CloseWindowsTest, NeverAsksADialogNorAsksAgainWhileOneIsUp) {
    const std::string log = session_.home() + "/requests";
    ChildProcess client =
        session_.start(support::UniqueName(), CLOSE_REQUEST_LOGGER, {log, "1000", "--dialog"});
    ASSERT_TRUE(session_.waitForWindows(client.pid(), 2, kWindowLimit));

    const ProgramResult result =
        Stopwell({client.name(), "--close-windows", "-k", "3", "-s", "-v"});
    EXPECT_NE(result.err.find("the timeout has passed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("a dialog is up"), std::string::npos) << result.err;
    const auto requests = ReadRequests(log);
    ASSERT_EQ(requests.size(), 1u) << result.err;
    EXPECT_EQ(requests[0].first, "main");
    EXPECT_NE(support::ProcessState(client.pid()), 'Z');
}

INSTANTIATE_TEST_SUITE_P(WindowManager, CloseWindowsTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "openbox" : "none"; });

// Root reaches the windows of another user's application, as under sudo: the display and the
// user's cookie come from the application's environment. The user is a made-up uid.
TEST(CloseWindowsAsRoot, ReachesAnotherUsersWindowsWithTheirCookie) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    const uid_t uid = 40000 + static_cast<uid_t>(getpid() % 20000);
    const DesktopSession session(DisplayOnly(support::SpawnUser{uid, uid}));
    ChildProcess application = session.start(support::UniqueName(), "/usr/bin/xeyes");
    ASSERT_TRUE(session.waitForWindowOfClass(application.name(), kWindowLimit));
    struct stat process;
    ASSERT_EQ(stat(("/proc/" + std::to_string(application.pid())).c_str(), &process), 0);
    ASSERT_EQ(process.st_uid, uid) << "the application runs as the made-up user";

    const ProgramResult result =
        Stopwell({application.name(), "--close-windows", "-k", "20", "-s", "-v"});
    EXPECT_NE(result.err.find("asked windows 0x"), std::string::npos) << result.err;
    ASSERT_TRUE(application.waitForExit(kExitLimit));
    EXPECT_EQ(application.exitCode(), 0);
}

// Processes that cannot be reached on a display: one -v line, and the run goes on to the force
// stage, which ends them.
TEST(CloseWindowsUnreachable, SaysWhyAndGoesOn) {
    const DesktopSession session(DisplayOnly());
    struct Case {
        std::vector<std::string> environment;
        std::string line;
    };
    // clang-format off
    const Case cases[] = {
        {{"PATH=/usr/bin:/bin"}, "has no display"},
        // No XAUTHORITY: the cookie file in the owner's home, which holds none for the display.
        {{"PATH=/usr/bin:/bin", "DISPLAY=" + session.display()}, "cannot open display " + session.display()},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        support::ChildOptions options;
        options.environment = c.environment;
        ChildProcess sleeper(support::UniqueName(), "/bin/sleep", {"300"}, options);
        const ProgramResult result = Stopwell({sleeper.name(), "--close-windows", "-k", "5", "-v"});
        EXPECT_EQ(result.exitCode(), 0);
        EXPECT_NE(result.err.find(c.line), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("killed " + std::to_string(sleeper.pid())), std::string::npos)
            << result.err;
        ASSERT_TRUE(sleeper.waitForExit(kExitLimit));
        EXPECT_TRUE(sleeper.killedBy(SIGKILL));
    }
}

}  // namespace
