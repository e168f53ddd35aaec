#ifndef STOPWELL_SRC_STOPWELL_ASK_WINDOWS_HPP
#define STOPWELL_SRC_STOPWELL_ASK_WINDOWS_HPP

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stopwell/report.hpp"

namespace desktop {
class XDisplay;
}

// The window close request (--close-windows): WM_DELETE_WINDOW to every viewable, top-level
// window of the processes that takes it, dialogs excepted, on the display each process was
// started with (DISPLAY and XAUTHORITY in its environment; without XAUTHORITY, the cookie
// file in its owner's home). Every display stays open while the object lives, so that the
// wait can ask again.
class WindowCloseRequest {
public:
    // Asks the windows of `pids` to close, saying on `report` which windows it asked or why it
    // asked none.
    WindowCloseRequest(const std::vector<pid_t>& pids, const Report& report);
    WindowCloseRequest(const WindowCloseRequest&) = delete;
    WindowCloseRequest& operator=(const WindowCloseRequest&) = delete;
    ~WindowCloseRequest();

    // Whether a window was asked.
    bool asked() const;
    // Asks again, once a second at most (`elapsedMs` is the wait's time so far), the windows
    // asked first that are still there, skipping the processes that show a dialog: a plain X
    // client sometimes misses a first request, and the user's answer to a "Save changes?"
    // dialog is not to be hurried.
    void askAgain(uint32_t elapsedMs, const Report& report);

private:
    // One display with the processes on it and the windows asked there.
    struct Screen {
        std::string display;
        std::unique_ptr<desktop::XDisplay> connection;
        std::vector<pid_t> pids;
        std::vector<uint32_t> asked;
        bool dialogSeen = false;  // said once on the report
    };
    std::vector<Screen> screens_;
    uint32_t lastAskMs_ = 0;
};

#endif  // STOPWELL_SRC_STOPWELL_ASK_WINDOWS_HPP
