#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_TIMING_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_TIMING_HPP

#include <chrono>
#include <functional>

namespace support {

// Asks `condition` every few milliseconds until it holds or `limit` has passed; whether it
// came to hold.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A duration as a count of milliseconds, which test failures print readably.
inline long long Milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_TIMING_HPP
