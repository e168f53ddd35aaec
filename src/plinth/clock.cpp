#include "plinth/clock.hpp"

#include "plinth/monotonic_counter.hpp"

Clock& Clock::update() {
    static CounterTimebase timebase{};
    if (timebase.denom == 0) {
        timebase = QueryCounterTimebase();
    }
    // A timebase that stays unknown reads the counter as nanoseconds rather than dividing by 0;
    // the query is tried again at the next reading.
    const uint64_t numer = timebase.denom == 0 ? 1 : timebase.numer;
    const uint64_t denom = timebase.denom == 0 ? 1 : timebase.denom;

    // Both divisions come first: the product of a large counter and numer could overflow, so
    // every reading is a whole multiple of numer ticks.
    const uint64_t counter = ReadMonotonicCounter();
    ticks = static_cast<int64_t>(counter / denom / 100 * numer);
    return *this;
}
