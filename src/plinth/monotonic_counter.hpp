#ifndef STOPWELL_SRC_PLINTH_MONOTONIC_COUNTER_HPP
#define STOPWELL_SRC_PLINTH_MONOTONIC_COUNTER_HPP

#include <cstdint>

// The system's monotonic counter, read raw: the seam under Clock. Each platform has its body
// (clock_linux.cpp, clock_apple.cpp); the clock's tests link a fake counter instead.

// How long one counter unit is: numer / denom nanoseconds. A denom of 0 means unknown.
struct CounterTimebase {
    uint32_t numer = 0;
    uint32_t denom = 0;
};

// The counter's current value, in units of its timebase.
uint64_t ReadMonotonicCounter();
// The counter's timebase; {0, 0} when the system cannot tell it.
CounterTimebase QueryCounterTimebase();

#endif  // STOPWELL_SRC_PLINTH_MONOTONIC_COUNTER_HPP
