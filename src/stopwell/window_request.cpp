/*
 * Groups the processes by the display and cookie file that apply to them, opens one connection per
 * group and asks the windows that WindowsToClose picks there to close. A process without a
 * display, or a display that cannot be opened, adds a report line and does not stop the others.
 * Once at least one window was asked, the result carries a callback that keeps the connections and
 * repeats the requests, returning the new report lines of that round.
 */
#include "stopwell/window_request.hpp"

#include <pwd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "desktop/x_windows.hpp"
#include "stopwell/process_owner.hpp"
#include "stopwell/report.hpp"

namespace {

// Where a process shows its windows: its display and the cookie file for it.
struct DisplayAddress {
    std::string display;
    std::string authority;
    // Both must match: two processes on ":0" with different cookie files get separate connections.
    bool operator==(const DisplayAddress& other) const {
        return display == other.display && authority == other.authority;
    }
};

// Nothing when the process's environment names no display.
std::optional<DisplayAddress> AddressOf(pid_t pid) {
    const std::optional<std::string> display = ReadProcessEnvironment(pid, "DISPLAY");
    if (!display || display->empty()) {
        return std::nullopt;
    }
    std::optional<std::string> authority = ReadProcessEnvironment(pid, "XAUTHORITY");
    if (!authority || authority->empty()) {
        // Where the X library looks for the process: the file in its user's home.
        authority = std::string();
        // When the owner or its passwd entry cannot be read, the path stays empty and the address
        // is still returned: only a missing or empty DISPLAY drops a process.
        if (const std::optional<ProcessOwner> owner = ReadProcessOwner(pid)) {
            if (const passwd* entry = getpwuid(owner->uid)) {
                authority = std::string(entry->pw_dir) + "/.Xauthority";
            }
        }
    }
    return DisplayAddress{*display, *authority};
}

std::string WindowList(const std::vector<uint32_t>& windows) {
    std::string list;
    for (const uint32_t window : windows) {
        // "0x", at most 8 hex digits and the terminator need 11 bytes, so any 32-bit id fits.
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", window);
        list += (list.empty() ? "" : " ") + std::string(id);
    }
    return list;
}

// One display, the processes of the name on it, and the windows asked there. The connection
// stays open through the wait, for the requests asked again.
struct Screen {
    std::string display;
    std::unique_ptr<desktop::XDisplay> connection;
    std::vector<pid_t> pids;
    // Filled in the first round only; AskAgain reads it, so windows opened later are not asked.
    std::vector<uint32_t> asked;
    bool dialogSeen = false;  // said once
};

// Asks the windows of `screen`'s processes that were asked before and are still there, except
// those of a process that shows a dialog.
void AskAgain(Screen& screen, std::vector<std::string>& lines) {
    const std::vector<desktop::XWindow> windows = screen.connection->windows();
    // The flag only keeps the line from repeating. Whether a window is asked is decided afresh
    // below, so requests resume once the dialog is gone.
    if (!screen.dialogSeen && desktop::ShowsDialog(windows, screen.pids)) {
        screen.dialogSeen = true;
        lines.push_back("a dialog is up on " + screen.display +
                        ": not asking its process's windows again");
    }
    std::vector<uint32_t> again;
    for (const desktop::XWindow& window : windows) {
        const bool askedBefore =
            std::find(screen.asked.begin(), screen.asked.end(), window.id) != screen.asked.end();
        // The one-window list puts this window alone to the test of WindowsToClose. The dialog
        // test takes all windows but only this window's process, so a dialog of process 12 does
        // not hold back the windows of process 34.
        if (askedBefore && !desktop::WindowsToClose({window}, screen.pids).empty() &&
            !desktop::ShowsDialog(windows, {window.pid}) &&
            screen.connection->askToClose(window.id)) {
            again.push_back(window.id);
        }
    }
    if (!again.empty()) {
        lines.push_back("asked windows " + WindowList(again) + " on " + screen.display + " again");
    }
}

}  // namespace

CloseRequestResult AskWindowsToClose(const Argument& argument,
                                     const std::vector<NamedProcess>& processes) {
    CloseRequestResult result;
    if (!argument.closeWindows) {
        return result;
    }
    if (!desktop::XWindowsBuilt()) {
        result.lines.push_back("--close-windows is not available: this build has no xcb");
        return result;
    }
    // The processes grouped by display, one connection each.
    std::vector<DisplayAddress> addresses;
    // Shared so that the askAgain lambda keeps the connections open after this function returns; a
    // Screen holds a unique_ptr and cannot be copied into it.
    auto screens = std::make_shared<std::vector<Screen>>();
    for (const NamedProcess& process : processes) {
        const std::optional<DisplayAddress> address = AddressOf(process.pid);
        if (!address) {
            result.lines.push_back("process " + std::to_string(process.pid) + " has no display");
            continue;
        }
        // Both vectors grow together, so an address and its screen have the same index. With 12
        // and 34 on one address and 56 on another, there are two screens, with pids {12, 34} and
        // {56}.
        const auto known = std::find(addresses.begin(), addresses.end(), *address);
        if (known != addresses.end()) {
            (*screens)[known - addresses.begin()].pids.push_back(process.pid);
            continue;
        }
        addresses.push_back(*address);
        screens->push_back(
            Screen{address->display,
                   std::make_unique<desktop::XDisplay>(address->display, address->authority),
                   {process.pid},
                   {},
                   false});
    }
    for (Screen& screen : *screens) {
        if (!screen.connection->connected()) {
            result.lines.push_back(screen.connection->error() + ": no window asked for " +
                                   PidList(screen.pids));
            continue;
        }
        for (const uint32_t window :
             desktop::WindowsToClose(screen.connection->windows(), screen.pids)) {
            if (screen.connection->askToClose(window)) {
                screen.asked.push_back(window);
            }
        }
        result.asked = result.asked || !screen.asked.empty();
        result.lines.push_back(screen.asked.empty()
                                   ? "no window of " + PidList(screen.pids) + " on " +
                                         screen.display + " takes a close request"
                                   : "asked windows " + WindowList(screen.asked) + " on " +
                                         screen.display + " to close");
    }
    if (result.asked) {
        result.askAgain = [screens] {
            std::vector<std::string> lines;
            for (Screen& screen : *screens) {
                // Also skips displays that never connected, since their list stayed empty.
                if (!screen.asked.empty()) {
                    AskAgain(screen, lines);
                }
            }
            return lines;
        };
    }
    return result;
}
