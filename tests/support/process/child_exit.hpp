#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_EXIT_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_EXIT_HPP

#include <sys/types.h>

#include <chrono>

namespace support {

// Waits up to `timeout` for the child `pid` to end, sleeping on a process descriptor until it
// does, and leaves it unreaped: a zombie. True when it has ended.
bool WaitForEnd(pid_t pid, std::chrono::milliseconds timeout);

// WaitForEnd, then reaps the child. True when it ended; then `status` is its wait status.
bool ReapWithin(pid_t pid, std::chrono::milliseconds timeout, int& status);

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_EXIT_HPP
