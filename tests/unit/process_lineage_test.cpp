// Lines of parents of real processes: the test's parent, the test and a child of the test.
#include "stopwell/process_lineage.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "support/process/child_process.hpp"
#include "support/process/unique_name.hpp"

namespace {

using namespace std::chrono_literals;

// IsInTreesOf(pid, roots) is true when the pid itself or one of its ancestors is among the roots,
// so the order of the arguments matters.
TEST(ProcessLineage, AProcessIsInItsOwnTreeAndInItsAncestorsTrees) {
    support::ChildProcess child = support::ChildProcess::Sleeper(support::UniqueName());
    const pid_t self = getpid();
    const pid_t parent = getppid();
    EXPECT_TRUE(IsInTreesOf(self, {self}));
    EXPECT_TRUE(IsInTreesOf(child.pid(), {self}));
    EXPECT_TRUE(IsInTreesOf(child.pid(), {parent})) << "two generations up";
    // One matching root is enough: the first entry is not the parent, the second is.
    EXPECT_TRUE(IsInTreesOf(child.pid(), {1234567, parent}));
    EXPECT_FALSE(IsInTreesOf(self, {child.pid()})) << "a parent is not in its child's tree";
    EXPECT_FALSE(IsInTreesOf(self, {}));
    // Equal ids alone are not enough, since 0 stands on both sides here.
    EXPECT_FALSE(IsInTreesOf(0, {0})) << "0 names no process";
    // The kill returns before the child is gone, so its exit is awaited first.
    child.kill();
    ASSERT_TRUE(child.waitForExit(10s));
    EXPECT_FALSE(IsInTreesOf(child.pid(), {self})) << "an ended process is in no tree";
}

}  // namespace
