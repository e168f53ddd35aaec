#ifndef STOPWELL_TESTS_SUPPORT_FAKES_FAKE_MONOTONIC_COUNTER_HPP
#define STOPWELL_TESTS_SUPPORT_FAKES_FAKE_MONOTONIC_COUNTER_HPP

#include <cstdint>

// What the fake counter and timebase report, and how often each was asked for.
struct FakeMonotonicCounter {
    static uint64_t counter;
    static int counterReads;
    static uint32_t numer;
    static uint32_t denom;
    static int timebaseQueries;
};

#endif  // STOPWELL_TESTS_SUPPORT_FAKES_FAKE_MONOTONIC_COUNTER_HPP
