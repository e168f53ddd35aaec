// The desktop session that the desktop tests run applications in: what it starts is there while
// it lives and gone, with its files, when it goes. xterm runs as a link under a made-up name,
// so nothing but the test's own process carries the name.

#include "support/desktop/desktop_session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/process/unique_name.hpp"

namespace {

using support::DesktopOptions;
using support::DesktopSession;

constexpr std::chrono::seconds kWindowLimit(20);

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class DesktopSessionTest : public testing::TestWithParam<bool> {};

TEST_P(DesktopSessionTest, ShowsAnApplicationsWindowAndLeavesNothingBehind) {
    std::string home;
    std::string lock;
    {
        DesktopOptions options;
        options.windowManager = GetParam();
        const DesktopSession session(options);
        home = session.home();
        lock = "/tmp/.X" + session.display().substr(1) + "-lock";
        ASSERT_TRUE(Exists(lock));
        ASSERT_EQ(session.busAddress().rfind("unix:path=", 0), 0u) << session.busAddress();
        support::ChildProcess xterm = session.start(support::UniqueName(), "/usr/bin/xterm");
        ASSERT_TRUE(session.waitForWindows(xterm.pid(), 1, kWindowLimit));
        EXPECT_EQ(session.windows(xterm.pid()).size(), 1u);
    }
    EXPECT_FALSE(Exists(home));
    EXPECT_FALSE(Exists(lock));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DesktopSessionTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "openbox" : "none"; });

}  // namespace
