// Bridge identifiers and the socket directory they live in.
#include "socket_path.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "support/process/temp_dir.hpp"

namespace {

// Checks which names are accepted as bridge identifiers and how the socket directory follows from
// XDG_RUNTIME_DIR. The identifier test is a plain table; the directory tests change the process
// environment, so they run on a fixture that saves the variable before each test and restores it
// afterwards.
TEST(Identifier, ValidAndInvalid) {
    struct Case {
        std::string identifier;
        bool valid;
    };
    // Accepted lengths run from 1 to 100, with 101 as the first refusal. The last entry passes its
    // length, 4, because a string built from the literal alone would stop at the NUL and test
    // "nul" instead.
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
        // Kept apart from the text, since a variable set to "" must come back as empty, not unset.
        hadValue_ = value != nullptr;
        if (hadValue_) {
            // Copied, because a later setenv may invalidate the pointer getenv returned.
            saved_ = value;
        }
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
    // An empty value counts as unset and gives the per-user fallback in /tmp.
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(vantle::detail::SocketDirectory(), fallback);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(vantle::detail::SocketDirectory(), fallback);
    // The XDG rules require an absolute path: a relative one counts as unset.
    setenv("XDG_RUNTIME_DIR", "run/user/1234", 1);
    EXPECT_EQ(vantle::detail::SocketDirectory(), fallback);
    setenv("XDG_RUNTIME_DIR", "./1234", 1);
    EXPECT_EQ(vantle::detail::SocketDirectory(), fallback);
}

// A runtime directory reached through a symbolic link is the directory it leads to.
TEST_F(RuntimeDirEnvironment, SymbolicLinksAreResolved) {
    const support::TempDir dir;
    const std::string real = dir.path() + "/real";
    const std::string link = dir.path() + "/link";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // The temporary directory may itself lie behind a link, so the expected path is resolved too.
    // With a null buffer realpath allocates the result, which the caller frees.
    char* resolved = realpath(real.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string expected = std::string(resolved) + "/vantle";
    free(resolved);
    setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
    EXPECT_EQ(vantle::detail::SocketDirectory(), expected);
    // 7 is the length of "/vantle", leaving the resolved directory alone.
    EXPECT_EQ(vantle::detail::RuntimeDirectory(), std::string(expected, 0, expected.size() - 7));
}

}  // namespace
