// The application id as a bus name and the object path made from it, one row per rule.
#include "desktop/session_bus.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SessionBusId, BusNamesAndTheirObjectPaths) {
    struct Case {
        std::string id;
        bool valid;
        const char* path;  // when valid
    };
    const Case cases[] = {
        // Dots become slashes, dashes underscores; the rest stays.
        {"org.xfce.mousepad", true, "/org/xfce/mousepad"},
        {"org.example.Text-Edit", true, "/org/example/Text_Edit"},
        {"org.gnome.TextEditor", true, "/org/gnome/TextEditor"},
        {"a_b.c-d.e9", true, "/a_b/c_d/e9"},
        // Two elements at least, none empty.
        {"mousepad", false, nullptr},
        {"", false, nullptr},
        {".org.example", false, nullptr},
        {"org..example", false, nullptr},
        {"org.example.", false, nullptr},
        // No element starts with a digit.
        {"org.9example", false, nullptr},
        {"9org.example", false, nullptr},
        // ASCII letters, digits, '_' and '-' only: no unique names, spaces or slashes.
        {":1.42", false, nullptr},
        {"org.exa mple", false, nullptr},
        {"org/example.app", false, nullptr},
        {"org.exämple", false, nullptr},
        // 255 bytes at most.
        {"a." + std::string(253, 'b'), true, nullptr},
        {"a." + std::string(254, 'b'), false, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop::IsApplicationId(c.id), c.valid) << c.id;
        if (c.path != nullptr) {
            EXPECT_EQ(desktop::ApplicationObjectPath(c.id), c.path) << c.id;
        }
    }
}

// Addresses read from another process's environment: unix sockets only.
TEST(SessionBusId, OnlyUnixSocketAddressesAreUsed) {
    struct Case {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", true},
        {"unix:path=/tmp/dbus-x,guid=0123456789abcdef0123456789abcdef", true},
        {"unix:abstract=/tmp/dbus-Xy12", true},
        {"unix:path=/a;unix:path=/b", true},
        {"unix:path=/a;", true},
        {"tcp:host=localhost,port=4000", false},
        {"unixexec:path=/bin/sh,argv1=-c", false},
        {"unix:path=/a;unixexec:path=/bin/sh", false},
        {"autolaunch:", false},
        {"disabled:", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop::IsLocalBusAddress(c.address), c.local) << c.address;
    }
}

}  // namespace
