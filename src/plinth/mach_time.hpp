#ifndef STOPWELL_SRC_PLINTH_MACH_TIME_HPP
#define STOPWELL_SRC_PLINTH_MACH_TIME_HPP

// The monotonic counter and its timebase. Apple systems have them; elsewhere a small shim
// (mach_time_shim.cpp) provides the same two calls over CLOCK_MONOTONIC with a 1/1 timebase.
#if defined(__APPLE__)
#include <mach/mach_time.h>
#else
#include <cstdint>

struct mach_timebase_info_data_t {
    uint32_t numer;
    uint32_t denom;
};

// The counter: nanoseconds of CLOCK_MONOTONIC.
uint64_t mach_absolute_time();
// Always 1/1: one counter unit is one nanosecond. Returns 0 (success).
int mach_timebase_info(mach_timebase_info_data_t* info);
#endif

#endif  // STOPWELL_SRC_PLINTH_MACH_TIME_HPP
