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

}  // namespace
