// The owner and environment of real processes, read from the system: the test's own process,
// a child that has taken a made-up user and groups, and a process that has ended.
#include "stopwell/process_owner.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A child that takes `uid`, `gid` and `groups` and then waits for the test to read it; the test
// reaps it. Needs root; exits 1 when a change of ids fails.
pid_t StartChildAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, int readyPipe) {
    const pid_t pid = fork();
    if (pid == 0) {
        const bool changed =
            setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
        const char ready = changed ? 'y' : 'n';
        (void)!write(readyPipe, &ready, 1);
        pause();
        _exit(0);
    }
    return pid;
}

TEST(ProcessOwner, OwnProcessIsTheEffectiveUserAndGroups) {
    const std::optional<ProcessOwner> owner = ReadProcessOwner(getpid());
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->uid, geteuid());
    EXPECT_EQ(owner->gid, getegid());
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    EXPECT_EQ(owner->groups, groups);
}

TEST(ProcessOwner, ChildOfAMadeUpUserAndGroups) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "taking another user's ids needs root";
    }
    // Ids no account on the machine is expected to have.
    const uid_t uid = 64000 + static_cast<uid_t>(getpid() % 1000);
    const std::vector<gid_t> groups = {uid + 1, uid + 2};
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = StartChildAs(uid, uid, groups, ready[1]);
    ASSERT_GT(child, 0);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const std::optional<ProcessOwner> owner = ReadProcessOwner(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(answer, 'y');
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->uid, uid);
    EXPECT_EQ(owner->gid, uid);
    EXPECT_EQ(owner->groups, groups);
}

TEST(ProcessEnvironment, ReadsTheVariableAsTheProcessStarted) {
    // The test's environment as the kernel holds it: the one this process was started with.
    const char* path = std::getenv("PATH");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(ReadProcessEnvironment(getpid(), "PATH"), std::string(path));
    // A prefix of a name is not the name.
    EXPECT_EQ(ReadProcessEnvironment(getpid(), "PAT"), std::nullopt);
    EXPECT_EQ(ReadProcessEnvironment(getpid(), "STOPWELL_NO_SUCH_VARIABLE"), std::nullopt);
}

TEST(ProcessOwner, AnEndedProcessHasNeither) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ReadProcessOwner(child), std::nullopt);
    EXPECT_EQ(ReadProcessEnvironment(child, "PATH"), std::nullopt);
}

}  // namespace
