#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_EXIT_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_EXIT_HPP

#include <sys/types.h>

#include <chrono>

namespace support {

// Waits up to `timeout` for the child `pid` to end, sleeping on a process descriptor until it
// does, and reaps it. True when it ended; then `status` is its wait status.
bool ReapWithin(pid_t pid, std::chrono::milliseconds timeout, int& status);

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_CHILD_EXIT_HPP
