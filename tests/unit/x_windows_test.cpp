// The parts of the window close request that need no X server: which windows are asked, when a
// process is asking its user, and where the cookie for a display is found.
#include "desktop/x_windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using desktop::XWindow;

// Which windows are asked: viewable, taking the request, no dialog, of one of the processes.
TEST(WindowsToClose, AsksOnlyTheViewableMainWindowsOfTheProcesses) {
    struct Case {
        XWindow window;
        bool asked;
        const char* why;
    };
    // The braces give id, process, viewable, takes WM_DELETE_WINDOW, dialog. Apart from its id,
    // each refused row differs from the first in a single field, so a failure points at one rule.
    const Case cases[] = {
        {{0x100, 10, true, true, false}, true, "a main window"},
        {{0x101, 10, false, true, false}, false, "not viewable (iconified, or a leader window)"},
        {{0x102, 10, true, false, false}, false, "does not take WM_DELETE_WINDOW"},
        {{0x103, 10, true, true, true}, false, "a dialog"},
        {{0x104, 11, true, true, false}, false, "another process"},
        {{0x105, 0, true, true, false}, false, "no known process"},
        {{0x106, 12, true, true, false}, true, "the second process of the name"},
    };
    for (const Case& c : cases) {
        // One window per call keeps the result at zero or one entries. Processes 10 and 12 are
        // wanted, which makes 11 the stranger.
        const std::vector<uint32_t> asked = desktop::WindowsToClose({c.window}, {10, 12});
        EXPECT_EQ(asked.size(), c.asked ? 1u : 0u) << c.why;
    }
}

TEST(ShowsDialog, OnlyAViewableDialogOfTheProcessCounts) {
    const XWindow main{0x100, 10, true, true, false};
    const XWindow dialog{0x101, 10, true, true, true};
    const XWindow hiddenDialog{0x102, 10, false, true, true};
    const XWindow otherDialog{0x103, 11, true, true, true};
    EXPECT_TRUE(desktop::ShowsDialog({main, dialog}, {10}));
    // No window here counts: the first is no dialog, the second is not viewable, the third belongs
    // to process 11.
    EXPECT_FALSE(desktop::ShowsDialog({main, hiddenDialog, otherDialog}, {10}));
    // The same dialog refused above counts once its process is in the list.
    EXPECT_TRUE(desktop::ShowsDialog({otherDialog}, {10, 11}));
}

TEST(DisplayNumber, ReadsTheNumberOfEveryFormOfDisplayName) {
    // A screen suffix is dropped, and "[::1]:3" has colons inside the address, so the first colon
    // can't simply be taken as the separator. Names without a number give an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {":1", "1"}, {":201.0", "201"}, {"unix:7", "7"}, {"host:12.1", "12"}, {"[::1]:3", "3"},
        {"", ""},    {"nocolon", ""},   {":", ""},       {":x", ""},
    };
    for (const auto& [display, number] : cases) {
        EXPECT_EQ(desktop::DisplayNumber(display), number) << display;
    }
}

// An X authority entry as the file holds it: family, then address, number, scheme and secret,
// each with a big-endian 16-bit length.
std::string Entry(unsigned family, const std::string& address, const std::string& number,
                  const std::string& secret, const std::string& scheme = "MIT-MAGIC-COOKIE-1") {
    // High byte first: family 256 becomes the bytes 1 and 0.
    std::string entry{static_cast<char>(family >> 8), static_cast<char>(family & 0xff)};
    // The scheme is the last parameter only so that it can have a default; in the entry it must
    // come before the secret.
    for (const std::string& field : {address, number, scheme, secret}) {
        // "here" is preceded by the bytes 0 and 4. A field over 65535 bytes would not fit its
        // length.
        entry += static_cast<char>(field.size() >> 8);
        entry += static_cast<char>(field.size() & 0xff);
        entry += field;
    }
    return entry;
}

constexpr unsigned kLocal = 256;
constexpr unsigned kWild = 65535;
constexpr unsigned kInternet = 0;

TEST(FindCookie, TakesTheEntryForThisMachineAndDisplay) {
    // Order matters: for display 5 the entry "five-tcp" stands before this machine's cookie, so
    // taking the first cookie with the right number would fail.
    const std::string file = Entry(kLocal, "here", "3", "three") +
                             Entry(kLocal, "here", "5", "five-here", "XDM-AUTHORIZATION-1") +
                             Entry(kInternet, "\x7f\0\0\x01", "5", "five-tcp") +
                             Entry(kLocal, "here", "5", "five-here") +
                             Entry(kWild, "", "9", "nine");
    struct Case {
        const char* number;
        const char* secret;
        const char* why;
    };
    const Case cases[] = {
        {"3", "three", "the only entry for the display"},
        {"5", "five-here", "this machine's entry wins over another host's, other schemes skipped"},
        {"9", "nine", "an entry for any host"},
        {"4", "", "no entry for the display"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop::FindCookie(file, c.number, "here"), c.secret) << c.why;
    }
    // The earlier "five-here" entry of the other scheme must not be the fallback.
    EXPECT_EQ(desktop::FindCookie(file, "5", "elsewhere"), "five-tcp")
        << "another host's entry when none is for this one";
}

TEST(FindCookie, StopsAtATruncatedEntry) {
    const std::string whole = Entry(kLocal, "here", "1", "one") + Entry(kLocal, "here", "2", "two");
    // Each entry is 36 bytes, so a cut at 36 leaves only display 1, and one at 71 leaves "tw"
    // where the length promises three bytes. A partial secret must not be returned.
    for (size_t length = 0; length < whole.size(); ++length) {
        const std::string cut = whole.substr(0, length);
        const std::string found = desktop::FindCookie(cut, "2", "here");
        EXPECT_EQ(found, "") << "cut at " << length;
    }
    // The uncut file shows that the empty results above come from the cut.
    EXPECT_EQ(desktop::FindCookie(whole, "2", "here"), "two");
}

}  // namespace
