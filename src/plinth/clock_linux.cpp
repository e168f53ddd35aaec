// The monotonic counter on Linux: CLOCK_MONOTONIC, counted in nanoseconds.

#include <ctime>

#include "plinth/monotonic_counter.hpp"

uint64_t ReadMonotonicCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

CounterTimebase QueryCounterTimebase() {
    return CounterTimebase{1, 1};
}
