/*
 * Polls a condition by sleeping between checks, against a deadline on the steady clock.
 */
#include "support/process/timing.hpp"

#include <thread>

namespace support {

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kInterval(5);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Tested only after the condition fails, so even a zero limit asks once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kInterval);
    }
    return true;
}

}  // namespace support
