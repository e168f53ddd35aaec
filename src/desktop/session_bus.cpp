/*
 * Checks and converts the strings needed to reach an application on a session bus, without
 * connecting to one. The functions are independent and keep no state. ApplicationObjectPath does
 * no checking itself, so an id has to pass IsApplicationId first.
 */
#include "desktop/session_bus.hpp"

namespace desktop {

namespace {

constexpr size_t kMaxBusNameLength = 255;

bool IsElementCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

bool IsApplicationId(const std::string& id) {
    if (id.empty() || id.size() > kMaxBusNameLength) {
        return false;
    }
    size_t elements = 0;
    size_t start = 0;
    for (;;) {
        size_t end = id.find('.', start);
        if (end == std::string::npos) {
            end = id.size();
        }
        // An empty element is caught before id[start] is looked at, which covers a leading,
        // doubled or trailing dot.
        if (end == start || (id[start] >= '0' && id[start] <= '9')) {
            return false;
        }
        for (size_t i = start; i < end; ++i) {
            if (!IsElementCharacter(id[i])) {
                return false;
            }
        }
        ++elements;
        // "org.example.App" ends here with three elements and passes; "org" ends with one and does
        // not.
        if (end == id.size()) {
            return elements >= 2;
        }
        start = end + 1;
    }
}

bool IsLocalBusAddress(const std::string& address) {
    size_t start = 0;
    for (;;) {
        // In "unix:path=/a;tcp:host=b" the second entry starts at 13 and reads "tcp:h", so the
        // whole address is refused.
        if (address.compare(start, 5, "unix:") != 0) {
            return false;
        }
        const size_t end = address.find(';', start);
        // One trailing ';' is accepted, but an empty entry elsewhere fails the comparison above.
        if (end == std::string::npos || end + 1 == address.size()) {
            return true;
        }
        start = end + 1;
    }
}

std::string ApplicationObjectPath(const std::string& id) {
    std::string path = "/";
    for (char c : id) {
        // Each character maps to exactly one, so a valid id, having no empty element, gives a path
        // without "//".
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    }
    return path;
}

}  // namespace desktop
