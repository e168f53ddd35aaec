/*
 * Asks the windows of given processes to close, over one connection for each distinct pair of
 * display and cookie file. The constructor groups the processes into screens_, connects, asks, and
 * records in each Screen the windows that took the request. askAgain() works from that record,
 * repeating the request to recorded windows that are still listed and whose process shows no
 * dialog.
 */
#include "stopwell/ask_windows.hpp"

#include <pwd.h>

#include <algorithm>
#include <cstdio>

#include "desktop/x_windows.hpp"
#include "stopwell/process_owner.hpp"

namespace {

constexpr uint32_t kAskAgainMs = 1000;

// Where process `pid` shows its windows: its display and cookie file. Nothing when its
// environment names no display.
struct DisplayAddress {
    std::string display;
    std::string authority;
    // Both parts must match: two processes on :0 with different cookie files get a connection
    // each.
    bool operator==(const DisplayAddress& other) const {
        return display == other.display && authority == other.authority;
    }
};

std::optional<DisplayAddress> AddressOf(pid_t pid) {
    std::optional<std::string> display = ReadProcessEnvironment(pid, "DISPLAY");
    if (!display || display->empty()) {
        return std::nullopt;
    }
    std::optional<std::string> authority = ReadProcessEnvironment(pid, "XAUTHORITY");
    // An empty XAUTHORITY counts as unset. If the owner or its account cannot be read, the path
    // stays empty and the address is still returned.
    if (!authority || authority->empty()) {
        // As the X library does for the process: the file in its user's home.
        authority = std::string();
        if (const std::optional<ProcessOwner> owner = ReadProcessOwner(pid)) {
            if (const passwd* entry = getpwuid(owner->uid)) {
                authority = std::string(entry->pw_dir) + "/.Xauthority";
            }
        }
    }
    return DisplayAddress{*display, *authority};
}

std::string WindowId(uint32_t window) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", window);
    return text;
}

std::string WindowList(const std::vector<uint32_t>& windows) {
    std::string list;
    for (const uint32_t window : windows) {
        list += (list.empty() ? "" : " ") + WindowId(window);
    }
    return list;
}

}  // namespace

WindowCloseRequest::WindowCloseRequest(const std::vector<pid_t>& pids, const Report& report) {
    if (!desktop::XWindowsBuilt()) {
        report.line("--close-windows is not available in this build (no xcb)");
        return;
    }
    std::vector<DisplayAddress> addresses;
    for (const pid_t pid : pids) {
        const std::optional<DisplayAddress> address = AddressOf(pid);
        if (!address) {
            report.line("process " + std::to_string(pid) + " has no display");
            continue;
        }
        const auto known = std::find(addresses.begin(), addresses.end(), *address);
        if (known != addresses.end()) {
            // addresses and screens_ grow together, so an index fits both: with :0 and :1 known, a
            // process on :1 is found at index 1 and joins screens_[1].
            screens_[known - addresses.begin()].pids.push_back(pid);
            continue;
        }
        addresses.push_back(*address);
        screens_.push_back(
            Screen{address->display,
                   std::make_unique<desktop::XDisplay>(address->display, address->authority),
                   {pid},
                   {}});
    }
    for (Screen& screen : screens_) {
        // A screen without a connection stays in the list with nothing in asked, so askAgain()
        // passes it over.
        if (!screen.connection->connected()) {
            report.line(screen.connection->error() + ": no window asked for " +
                        PidList(screen.pids));
            continue;
        }
        for (const uint32_t window :
             desktop::WindowsToClose(screen.connection->windows(), screen.pids)) {
            if (screen.connection->askToClose(window)) {
                screen.asked.push_back(window);
            }
        }
        report.line(screen.asked.empty() ? "no window of " + PidList(screen.pids) + " on " +
                                               screen.display + " takes a close request"
                                         : "asked windows " + WindowList(screen.asked) + " on " +
                                               screen.display + " to close");
    }
}

// Defined here, where XDisplay is a complete type, because the unique_ptr in Screen has to delete
// it and the header only declares the class.
WindowCloseRequest::~WindowCloseRequest() = default;

bool WindowCloseRequest::asked() const {
    return std::any_of(screens_.begin(), screens_.end(),
                       [](const Screen& screen) { return !screen.asked.empty(); });
}

void WindowCloseRequest::askAgain(uint32_t elapsedMs, const Report& report) {
    // The constructor's request counts as made at 0: calls at 400, 1000, 1900 and 2100 ms ask at
    // 1000 and 2100. The time must not run backwards, or the unsigned difference wraps.
    if (elapsedMs - lastAskMs_ < kAskAgainMs) {
        return;
    }
    lastAskMs_ = elapsedMs;
    for (Screen& screen : screens_) {
        if (screen.asked.empty()) {
            continue;
        }
        const std::vector<desktop::XWindow> windows = screen.connection->windows();
        // This only limits the report to one line per screen. The skipping is decided for each
        // window's process below, so one process's dialog does not hold back another's windows.
        if (!screen.dialogSeen && desktop::ShowsDialog(windows, screen.pids)) {
            screen.dialogSeen = true;
            report.line("a dialog is up on " + screen.display +
                        ": its process's windows are not asked again");
        }
        std::vector<uint32_t> again;
        for (const uint32_t window : desktop::WindowsToClose(windows, screen.pids)) {
            const pid_t pid = std::find_if(windows.begin(), windows.end(), [window](const auto& w) {
                                  return w.id == window;
                              })->pid;
            // A window that was not asked by the constructor, such as one opened since, is left
            // alone.
            const bool first =
                std::find(screen.asked.begin(), screen.asked.end(), window) != screen.asked.end();
            if (first && !desktop::ShowsDialog(windows, {pid}) &&
                screen.connection->askToClose(window)) {
                again.push_back(window);
            }
        }
        if (!again.empty()) {
            report.line("asked windows " + WindowList(again) + " on " + screen.display + " again");
        }
    }
}
