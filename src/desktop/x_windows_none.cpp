// A build without xcb: no X server is ever reached.
#include "desktop/x_windows.hpp"

namespace desktop {

struct XDisplay::Connection {};

bool XWindowsBuilt() {
    return false;
}

XDisplay::XDisplay(const std::string&, const std::string&)
    : error_("this build has no window close requests (xcb was not found)") {}

XDisplay::~XDisplay() = default;

std::vector<XWindow> XDisplay::windows() {
    return {};
}

bool XDisplay::askToClose(uint32_t) {
    return false;
}

}  // namespace desktop
