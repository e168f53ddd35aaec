/*
 * Checks Clock against real time: successive readings must not go backwards, and a sleep must show
 * up in ticks.
 */
#include "plinth/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The real counter of this system.
TEST(ClockSystem, ReadingsNeverDecreaseAndFollowTime) {
    Clock start;
    start.update();
    int64_t previous = start.ticks;
    for (int i = 0; i < 10000; ++i) {
        const int64_t reading = Clock().update().ticks;
        // Equal readings pass, since two updates may fall within one tick.
        ASSERT_GE(reading, previous);
        previous = reading;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t elapsed = Clock().update().ticks - start.ticks;
    // sleep_for may oversleep but not undersleep, so the lower bound is exact.
    EXPECT_GE(elapsed, 20 * Clock::kTicksPerMillisecond);
    EXPECT_LT(elapsed, 60000 * Clock::kTicksPerMillisecond);  // generous: a loaded machine
}

}  // namespace
