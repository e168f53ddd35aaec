// Bridge identifiers and the socket directory they live in.
#include "socket_path.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

TEST(Identifier, ValidAndInvalid) {
    struct Case {
        std::string identifier;
        bool valid;
    };
    const Case cases[] = {
        {"a", true},
        {"com.example.Sample_App-2", true},
        {"a..b", true},  // dots inside a name never leave the directory
        {"a.", true},
        {std::string(100, 'x'), true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"/", false},
        {"a/b", false},
        {"../up", false},
        {std::string(101, 'x'), false},
        {"with space", false},
        {"colon:", false},
        {"back\\slash", false},
        {"tab\t", false},
        {"caf\xc3\xa9", false},
        {std::string("nul\0", 4), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vantle::detail::IsValidIdentifier(c.identifier), c.valid)
            << '"' << c.identifier << '"';
    }
}

// Sets or clears XDG_RUNTIME_DIR for one test and puts it back afterwards.
class RuntimeDirEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        const char* value = std::getenv("XDG_RUNTIME_DIR");
        hadValue_ = value != nullptr;
        if (hadValue_) saved_ = value;
    }
    void TearDown() override {
        if (hadValue_) {
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    bool hadValue_ = false;
    std::string saved_;
};

TEST_F(RuntimeDirEnvironment, SocketDirectory) {
    setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(vantle::detail::SocketDirectory(), "/run/user/1234/vantle");
    const std::string fallback = "/tmp/vantle-" + std::to_string(geteuid());
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(vantle::detail::SocketDirectory(), fallback);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(vantle::detail::SocketDirectory(), fallback);
}

}  // namespace
