#ifndef STOPWELL_SRC_DESKTOP_X_WINDOWS_HPP
#define STOPWELL_SRC_DESKTOP_X_WINDOWS_HPP

// Asking an application's windows to close, the way a window's close button does: the ICCCM
// WM_DELETE_WINDOW message, sent to the windows that list it in their WM_PROTOCOLS. The
// application then closes its window, or asks its user first (a "Save changes?" dialog), as
// it would for a click. Nothing here knows which processes are to be closed: the caller names
// them, and decides which windows to ask from what a scan of the screen reports.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

// Whether this build speaks to X servers. When it does not, an XDisplay never connects.
bool XWindowsBuilt();

// A top-level window on the screen, as an application sees it: with a window manager, the
// application's own window inside the manager's frame.
struct XWindow {
    uint32_t id = 0;
    pid_t pid = 0;                   // its process, by _NET_WM_PID or the server; 0 when unknown
    bool viewable = false;           // mapped, and so are all its ancestors
    bool takesCloseRequest = false;  // lists WM_DELETE_WINDOW in WM_PROTOCOLS
    bool dialog = false;             // transient for another window, or typed as a dialog
};

// The windows of `windows` that a close request goes to: viewable, taking the request, no
// dialog, and belonging to one of `pids`. A dialog is never asked: for a dialog, the request
// means Cancel, and a "Save changes?" dialog would go with the user's answer still open.
std::vector<uint32_t> WindowsToClose(const std::vector<XWindow>& windows,
                                     const std::vector<pid_t>& pids);
// Whether one of `pids` shows a viewable dialog among `windows`: it is asking its user.
bool ShowsDialog(const std::vector<XWindow>& windows, const std::vector<pid_t>& pids);

// The MIT-MAGIC-COOKIE-1 secret for display number `displayNumber` in the X authority file
// `text` (its whole content): the entry for this machine (`hostname`) or for any host, else
// one for that display from another host. Empty when there is none.
std::string FindCookie(const std::string& text, const std::string& displayNumber,
                       const std::string& hostname);
// The display number of a display name: "1" for ":1", ":1.0", "unix:1" or "host:1.0".
// Empty when the name has none.
std::string DisplayNumber(const std::string& display);

// One connection to an X server, for as long as the object lives.
class XDisplay {
public:
    // Connects to `display` (":1", as in DISPLAY) with the cookie for it from the X authority
    // file `authorityFile`; without one, as the X library would by itself. Does not throw:
    // connected() says whether it worked, and error() why not.
    XDisplay(const std::string& display, const std::string& authorityFile);
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ~XDisplay();

    bool connected() const { return connection_ != nullptr; }
    const std::string& error() const { return error_; }

    // Every top-level window of the screen, as the server reports it now. Empty when not
    // connected.
    std::vector<XWindow> windows();
    // Sends WM_DELETE_WINDOW to `window` with the server's current time as the event's time,
    // as a window manager does for a click (a client may ignore a request stamped
    // CurrentTime). False when not connected or the request could not be sent.
    bool askToClose(uint32_t window);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::string error_;
};

}  // namespace desktop

#endif  // STOPWELL_SRC_DESKTOP_X_WINDOWS_HPP
