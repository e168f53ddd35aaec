#include "plinth/clock.hpp"

#include "plinth/mach_time.hpp"

Clock& Clock::update() {
    static mach_timebase_info_data_t info{};
    if (info.denom == 0) mach_timebase_info(&info);
    // A timebase that stays unknown reads the counter as nanoseconds rather than dividing by 0;
    // the query is tried again at the next reading.
    const uint64_t numer = info.denom == 0 ? 1 : info.numer;
    const uint64_t denom = info.denom == 0 ? 1 : info.denom;

    // Both divisions come first: the product of a large counter and numer could overflow, so
    // every reading is a whole multiple of numer ticks.
    const uint64_t counter = mach_absolute_time();
    ticks = static_cast<int64_t>(counter / denom / 100 * numer);
    return *this;
}
