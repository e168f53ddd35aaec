#include "plinth/clock.hpp"

#include <gtest/gtest.h>

#include "support/fakes/fake_monotonic_counter.hpp"

namespace {

int64_t ReadingAt(uint64_t counter) {
    FakeMonotonicCounter::counter = counter;
    return Clock().update().ticks;
}

TEST(Clock, NewClockReadsZero) {
    EXPECT_EQ(Clock().ticks, 0);
}

// The timebase is cached for the whole process, so its life is one sequence.
TEST(Clock, TimebaseLifecycleAndArithmetic) {
    // Unknown timebase (denom 0): counted as 1/1 instead of dividing by zero, asked again later.
    EXPECT_EQ(ReadingAt(12345678999), 123456789);
    EXPECT_EQ(FakeMonotonicCounter::timebaseQueries, 1);
    EXPECT_EQ(ReadingAt(12345678999), 123456789);
    EXPECT_EQ(FakeMonotonicCounter::timebaseQueries, 2);

    // Both divisions before the multiplication: 1000000 / 3 / 100 * 125, not the exact 416666.
    FakeMonotonicCounter::numer = 125;
    FakeMonotonicCounter::denom = 3;
    EXPECT_EQ(ReadingAt(1000000), 416625);
    EXPECT_EQ(FakeMonotonicCounter::timebaseQueries, 3);

    // From now on the timebase is cached, however many clocks take readings.
    int64_t previous = 0;
    for (uint64_t counter = 1000000; counter < 1100000; counter += 7919) {
        const int64_t reading = ReadingAt(counter);
        EXPECT_GE(reading, previous);
        EXPECT_EQ(reading % 125, 0) << "readings advance in steps of numer ticks";
        previous = reading;
    }
    EXPECT_EQ(FakeMonotonicCounter::timebaseQueries, 3);
}

}  // namespace
