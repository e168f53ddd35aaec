#ifndef STOPWELL_SRC_STOPWELL_WINDOW_REQUEST_HPP
#define STOPWELL_SRC_STOPWELL_WINDOW_REQUEST_HPP

#include "stopwell/close_request.hpp"

// The window close request, with closeWindows: WM_DELETE_WINDOW, what a window's close button
// sends, to every viewable top-level window of the processes that takes it, dialogs excepted,
// on the display each process was started with (DISPLAY and XAUTHORITY from its environment;
// without XAUTHORITY, the cookie file in its owner's home). While the stage waits it asks again,
// once a second, the windows it asked that are still there, unless their process shows a
// dialog: a plain X client sometimes misses a first request, and a user's answer to "Save
// changes?" is not to be hurried.
CloseRequestResult AskWindowsToClose(const Argument& argument,
                                     const std::vector<NamedProcess>& processes);

#endif  // STOPWELL_SRC_STOPWELL_WINDOW_REQUEST_HPP
