#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_PROCESS_STATE_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_PROCESS_STATE_HPP

#include <sys/types.h>

#include <chrono>

namespace support {

// The state letter of the first thread of `pid` in /proc/PID/stat ('R', 'S', 'Z', ...); '?'
// when it cannot be read.
char ProcessState(pid_t pid);

// Waits up to `timeout` for the first thread of `pid` to show as a zombie: the process has
// ended and waits to be reaped, or (with other threads running on) only its first thread has.
bool WaitForFirstThreadZombie(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_PROCESS_STATE_HPP
