#include "support/desktop/desktop_session.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/process/run_program.hpp"
#include "support/process/timing.hpp"
#include "support/process/unique_name.hpp"

namespace support {

namespace {

constexpr std::chrono::seconds kStartLimit(20);
constexpr std::chrono::seconds kStopLimit(10);
constexpr std::chrono::seconds kToolLimit(20);
// Display numbers are drawn from here, far above the ones people and CI servers use.
constexpr int kFirstDisplay = 200;
constexpr int kLastDisplay = 9999;
constexpr int kDisplayAttempts = 8;

void MakeDirectory(const std::string& path, const std::optional<SpawnUser>& user) {
    if (mkdir(path.c_str(), 0700) != 0) {
        throw std::runtime_error("mkdir " + path + ": " + std::strerror(errno));
    }
    if (user && chown(path.c_str(), user->uid, user->gid) != 0) {
        throw std::runtime_error("chown " + path + ": " + std::strerror(errno));
    }
}

std::string Hostname() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// One entry of an X authority file: the family (local), the host, the display number, the
// scheme and the secret, each field but the family preceded by its length, big-endian.
void WriteCookieFile(const std::string& path, int displayNumber) {
    std::random_device random;
    std::string secret(16, '\0');
    for (char& byte : secret) {
        byte = static_cast<char>(random() & 0xff);
    }
    std::string entry;
    const auto field = [&entry](const std::string& text) {
        entry += static_cast<char>(text.size() >> 8);
        entry += static_cast<char>(text.size() & 0xff);
        entry += text;
    };
    constexpr unsigned kFamilyLocal = 256;
    entry += static_cast<char>(kFamilyLocal >> 8);
    entry += static_cast<char>(kFamilyLocal & 0xff);
    field(Hostname());
    field(std::to_string(displayNumber));
    field("MIT-MAGIC-COOKIE-1");
    field(secret);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << entry;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
    chmod(path.c_str(), 0600);
}

// The text of a small file without surrounding blanks; empty when it cannot be read.
std::string ReadTrimmed(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    in >> text;
    return text;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Ends a server of the session: asked with SIGTERM so that it removes what it left on the
// machine (the X server its lock file and socket), then SIGKILL if it does not go.
void Stop(std::optional<ChildProcess>& process) {
    if (process) {
        process->kill(SIGTERM);
        if (!process->waitForExit(kStopLimit)) {
            process->kill(SIGKILL);
            process->waitForExit(kStopLimit);
        }
        process.reset();
    }
}

}  // namespace

DesktopSession::DesktopSession(const DesktopOptions& options)
    : options_(options), directory_("stopwell-desktop") {
    // The user's directories lie below the test's; the user must be able to reach them.
    if (options_.user && chmod(directory_.path().c_str(), 0755) != 0) {
        throw std::runtime_error("chmod " + directory_.path() + ": " + std::strerror(errno));
    }
    home_ = directory_.path() + "/home";
    runtime_ = directory_.path() + "/runtime";
    MakeDirectory(home_, options_.user);
    MakeDirectory(runtime_, options_.user);
    try {
        if (options_.display) {
            startDisplay();
            if (options_.windowManager) {
                startWindowManager();
            }
        }
        if (options_.bus) {
            startBus();
        }
    } catch (...) {
        Stop(bus_);
        Stop(windowManager_);
        Stop(xServer_);
        throw;
    }
}

DesktopSession::~DesktopSession() {
    Stop(bus_);
    Stop(windowManager_);
    Stop(xServer_);
}

void DesktopSession::startDisplay() {
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> numbers(kFirstDisplay, kLastDisplay);
    for (int attempt = 0; attempt < kDisplayAttempts; ++attempt) {
        const int number = numbers(random);
        const std::string text = std::to_string(number);
        if (Exists("/tmp/.X" + text + "-lock") || Exists("/tmp/.X11-unix/X" + text)) {
            continue;
        }
        authority_ = directory_.path() + "/Xauthority";
        WriteCookieFile(authority_, number);
        if (options_.user && chown(authority_.c_str(), options_.user->uid, options_.user->gid)) {
            throw std::runtime_error("chown " + authority_ + ": " + std::strerror(errno));
        }
        xServer_.emplace(UniqueName(24, "sw-xvfb-"), "/usr/bin/Xvfb",
                         std::vector<std::string>{":" + text, "-auth", authority_, "-nolisten",
                                                  "tcp", "-screen", "0", "1024x768x24"});
        // The server locks the number with a file holding its pid, then listens on the
        // socket; a server that took the number first makes it exit instead. Clients that
        // connect before it has finished starting wait for it.
        const std::string pid = std::to_string(xServer_->pid());
        const bool listening = Eventually(
            [&] {
                return ReadTrimmed("/tmp/.X" + text + "-lock") == pid &&
                       Exists("/tmp/.X11-unix/X" + text);
            },
            kStartLimit);
        if (listening) {
            display_ = ":" + text;
            return;
        }
        Stop(xServer_);
    }
    throw std::runtime_error("cannot start an X server on a free display");
}

void DesktopSession::startWindowManager() {
    ChildOptions childOptions;
    childOptions.environment = environment();
    windowManager_.emplace(UniqueName(24, "sw-wm-"), "/usr/bin/openbox", std::vector<std::string>{},
                           childOptions);
    // An EWMH window manager names itself on the root window once it manages the screen.
    const bool managing = Eventually(
        [this] {
            return runOnDisplay("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
                       .find("window id") != std::string::npos;
        },
        kStartLimit);
    if (!managing) {
        throw std::runtime_error("the window manager did not start on " + display_);
    }
}

void DesktopSession::startBus() {
    const std::string socket = runtime_ + "/bus";
    ChildOptions childOptions;
    childOptions.captureOutput = true;
    childOptions.environment = environment();
    childOptions.user = options_.user;
    // The session configuration, so that the bus starts services as a user's bus does.
    bus_.emplace(UniqueName(24, "sw-bus-"), "/usr/bin/dbus-daemon",
                 std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                          "--address=unix:path=" + socket, "--print-address=1"},
                 childOptions);
    const auto line = bus_->readLine(kStartLimit);
    if (!line || line->rfind("unix:", 0) != 0) {
        throw std::runtime_error("the session bus did not start");
    }
    busAddress_ = *line;
}

std::vector<std::string> DesktopSession::environment() const {
    std::vector<std::string> environment{
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
        "HOME=" + home_,
        "XDG_CONFIG_HOME=" + home_ + "/.config",
        "XDG_CACHE_HOME=" + home_ + "/.cache",
        "XDG_DATA_HOME=" + home_ + "/.local/share",
        "XDG_RUNTIME_DIR=" + runtime_,
        // No accessibility bus and no settings service started for the applications: the
        // session holds only what the test started.
        "NO_AT_BRIDGE=1",
        "GSETTINGS_BACKEND=memory",
    };
    if (!display_.empty()) {
        environment.push_back("DISPLAY=" + display_);
        environment.push_back("XAUTHORITY=" + authority_);
    }
    if (!busAddress_.empty()) {
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    }
    environment.insert(environment.end(), options_.environment.begin(), options_.environment.end());
    return environment;
}

ChildProcess DesktopSession::start(const std::string& name, const std::string& program,
                                   const std::vector<std::string>& args) const {
    ChildOptions childOptions;
    childOptions.environment = environment();
    childOptions.user = options_.user;
    return ChildProcess(name, program, args, childOptions);
}

std::string DesktopSession::runOnDisplay(const std::string& program,
                                         const std::vector<std::string>& args,
                                         bool* succeeded) const {
    const ProgramResult result = RunProgram(program, args, kToolLimit, environment());
    if (succeeded != nullptr) {
        *succeeded = result.exitCode() == 0;
    }
    return result.out;
}

std::vector<std::string> DesktopSession::windows(pid_t pid) const {
    const std::string out =
        runOnDisplay("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)});
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            end = out.size();
        }
        if (end > start) {
            char text[32];
            std::snprintf(text, sizeof text, "0x%lx", std::stoul(out.substr(start, end - start)));
            ids.emplace_back(text);
        }
        start = end + 1;
    }
    return ids;
}

std::string DesktopSession::windowName(const std::string& window) const {
    std::string name = runOnDisplay("/usr/bin/xdotool", {"getwindowname", window});
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

bool DesktopSession::waitForWindows(pid_t pid, size_t count,
                                    std::chrono::milliseconds timeout) const {
    return Eventually([&] { return windows(pid).size() >= count; }, timeout);
}

bool DesktopSession::typeInto(pid_t pid, const std::string& text) const {
    const std::vector<std::string> found = windows(pid);
    if (found.empty()) {
        return false;
    }
    bool focused = false;
    runOnDisplay("/usr/bin/xdotool", {"windowfocus", "--sync", found.front()}, &focused);
    bool typed = false;
    runOnDisplay("/usr/bin/xdotool", {"type", "--delay", "20", text}, &typed);
    return focused && typed;
}

bool DesktopSession::screenshot(const std::string& file) const {
    bool saved = false;
    runOnDisplay("/usr/bin/import", {"-window", "root", file}, &saved);
    return saved;
}

}  // namespace support
