#ifndef STOPWELL_TESTS_SUPPORT_DESKTOP_DESKTOP_SESSION_HPP
#define STOPWELL_TESTS_SUPPORT_DESKTOP_DESKTOP_SESSION_HPP

#include <optional>
#include <string>
#include <vector>

#include "support/process/child_process.hpp"
#include "support/process/spawn.hpp"
#include "support/process/temp_dir.hpp"

namespace support {

// What a DesktopSession starts.
struct DesktopOptions {
    bool display = true;         // an X server (Xvfb)
    bool windowManager = false;  // openbox on that display
    bool bus = true;             // a session bus (dbus-daemon)
    // The bus and the applications run as this user; the X server and the window manager stay
    // the test's. The session's directories and the cookie are then that user's.
    std::optional<SpawnUser> user;
    // More "NAME=value" entries for the environment of the bus and the applications (a user
    // database of the test's own through nss_wrapper, for one).
    std::vector<std::string> environment;
};

// A desktop session of the test's own, as a user's login would give it: an X server on a
// made-up free display number that takes only the session's cookie, optionally a window
// manager, and a private session bus, with a home and runtime directory in a fresh temporary
// directory. Everything runs under made-up names, is ended by its pid when the session goes,
// and the temporary directory is removed; nothing is written to the test user's own home.
class DesktopSession {
public:
    // Throws std::runtime_error when a part cannot be started.
    explicit DesktopSession(const DesktopOptions& options = {});
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession();

    // ":N", or empty without a display.
    const std::string& display() const { return display_; }
    // The cookie file (XAUTHORITY), or empty without a display.
    const std::string& authority() const { return authority_; }
    // The bus address (DBUS_SESSION_BUS_ADDRESS), or empty without a bus.
    const std::string& busAddress() const { return busAddress_; }
    // The home directory of the session's applications.
    const std::string& home() const { return home_; }

    // The environment of an application in the session: PATH and LANG, the session's home,
    // configuration, cache and runtime directories, its display and cookie, and its bus.
    std::vector<std::string> environment() const;
    // Starts `program` (an absolute path) in the session under the made-up name `name`, as
    // the session's user.
    ChildProcess start(const std::string& name, const std::string& program,
                       const std::vector<std::string>& args = {}) const;

    // The ids of the viewable windows of process `pid` ("0x200003"), as found through the
    // process's _NET_WM_PID; with a window manager, the client windows, not the frames.
    std::vector<std::string> windows(pid_t pid) const;
    // The title of window `window`.
    std::string windowName(const std::string& window) const;
    // Waits up to `timeout` until process `pid` has `count` viewable windows, or more.
    bool waitForWindows(pid_t pid, size_t count, std::chrono::milliseconds timeout) const;
    // Types `text` through the XTest extension, as a keyboard would, into the first viewable
    // window of process `pid` (given the focus first). False when it has none.
    bool typeInto(pid_t pid, const std::string& text) const;
    // Saves a picture of the whole screen to `file` (PNG). False when that fails.
    bool screenshot(const std::string& file) const;

private:
    void startDisplay();
    void startWindowManager();
    void startBus();
    // Runs an X client of the test's (xdotool, xprop, import) on the session's display.
    std::string runOnDisplay(const std::string& program, const std::vector<std::string>& args,
                             bool* succeeded = nullptr) const;

    DesktopOptions options_;
    TempDir directory_;
    std::string home_;
    std::string runtime_;
    std::string display_;
    std::string authority_;
    std::string busAddress_;
    std::optional<ChildProcess> xServer_;
    std::optional<ChildProcess> windowManager_;
    std::optional<ChildProcess> bus_;
};

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_DESKTOP_DESKTOP_SESSION_HPP
