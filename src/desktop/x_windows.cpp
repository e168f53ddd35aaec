/*
 * Decides which scanned windows get a close request and picks the login cookie for a display, all
 * from data passed in and without contacting an X server. The window functions share one process
 * test and differ in how they treat dialogs. For the cookie, DisplayNumber extracts the number
 * from a display name, and FindCookie compares it with the entries that AuthorityReader decodes
 * one after another from the authority file's bytes.
 */
#include "desktop/x_windows.hpp"

#include <algorithm>

namespace desktop {

namespace {

constexpr const char* kCookieScheme = "MIT-MAGIC-COOKIE-1";
// Families of the X authority file's entries (Xauth.h).
constexpr unsigned kFamilyLocal = 256;
constexpr unsigned kFamilyWild = 65535;

// A pid of 0 means the window's process is unknown, so it matches nothing, even if the list
// contains 0.
bool IsOneOf(pid_t pid, const std::vector<pid_t>& pids) {
    return pid != 0 && std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// An entry of an X authority file: a big-endian 16-bit family, then four fields each preceded
// by its big-endian 16-bit length.
struct AuthorityEntry {
    unsigned family = 0;
    std::string address;
    std::string number;
    std::string scheme;
    std::string secret;
};

// Keeps a reference to the text and a position in it, so the text must outlive the reader. The
// position never passes the end, which keeps the subtractions below from wrapping round.
class AuthorityReader {
public:
    explicit AuthorityReader(const std::string& text) : text_(text) {}

    // The && chain fixes the reading order to that of the file. False means the end or a truncated
    // entry; `entry` may then be partly overwritten and must not be used.
    bool next(AuthorityEntry& entry) {
        return number(entry.family) && field(entry.address) && field(entry.number) &&
               field(entry.scheme) && field(entry.secret);
    }

private:
    bool number(unsigned& value) {
        if (text_.size() - at_ < 2) {
            return false;
        }
        // The casts stop bytes from 0x80 up turning negative. Bytes 0x01 0x00 give 256,
        // kFamilyLocal.
        value = static_cast<unsigned char>(text_[at_]) << 8 |
                static_cast<unsigned char>(text_[at_ + 1]);
        at_ += 2;
        return true;
    }
    bool field(std::string& value) {
        unsigned length = 0;
        // The length is compared with what is left after its own two bytes, so a field cut short
        // is rejected rather than shortened.
        if (!number(length) || text_.size() - at_ < length) {
            return false;
        }
        value = text_.substr(at_, length);
        at_ += length;
        return true;
    }

    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

std::vector<uint32_t> WindowsToClose(const std::vector<XWindow>& windows,
                                     const std::vector<pid_t>& pids) {
    std::vector<uint32_t> ids;
    for (const XWindow& window : windows) {
        // Windows are returned in scan order, and an empty `pids` selects none.
        if (window.viewable && window.takesCloseRequest && !window.dialog &&
            IsOneOf(window.pid, pids)) {
            ids.push_back(window.id);
        }
    }
    return ids;
}

bool ShowsDialog(const std::vector<XWindow>& windows, const std::vector<pid_t>& pids) {
    return std::any_of(windows.begin(), windows.end(), [&pids](const XWindow& window) {
        return window.viewable && window.dialog && IsOneOf(window.pid, pids);
    });
}

std::string FindCookie(const std::string& text, const std::string& displayNumber,
                       const std::string& hostname) {
    AuthorityReader reader(text);
    AuthorityEntry entry;
    std::string fromElsewhere;
    while (reader.next(entry)) {
        // An entry with an empty number applies to every display.
        if (entry.scheme != kCookieScheme ||
            (!entry.number.empty() && entry.number != displayNumber)) {
            continue;
        }
        // A match for this machine ends the search at once, even if an entry from another host
        // came earlier.
        if (entry.family == kFamilyWild ||
            (entry.family == kFamilyLocal && entry.address == hostname)) {
            return entry.secret;
        }
        // Keeps the first non-empty secret as a fallback; later ones do not replace it.
        if (fromElsewhere.empty()) {
            fromElsewhere = entry.secret;
        }
    }
    return fromElsewhere;
}

std::string DisplayNumber(const std::string& display) {
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) {
        return "";
    }
    // The search starts at the colon, so dots in the host are ignored. In "host.example:1.0" the
    // colon is at 12 and the dot at 14, leaving "1".
    const size_t end = display.find('.', colon);
    const std::string number =
        display.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    // Only digits pass, so ":" and ":1a" both give an empty result.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return "";
    }
    return number;
}

}  // namespace desktop
