#ifndef STOPWELL_SRC_PLINTH_CLOCK_HPP
#define STOPWELL_SRC_PLINTH_CLOCK_HPP

#include <cstdint>

// Readings of the system's monotonic counter in ticks of 100 ns (10000 per millisecond).
// Readings have no calendar meaning; compare two of them by their signed difference.
class Clock {
public:
    static constexpr int64_t kTicksPerMillisecond = 10000;

    // Takes a new reading into `ticks`. The counter's timebase is queried once per process.
    Clock& update();

    // The last reading; 0 until the first update.
    int64_t ticks = 0;
};

#endif  // STOPWELL_SRC_PLINTH_CLOCK_HPP
