// The monotonic counter on Apple systems: mach_absolute_time, whose unit the timebase gives.

#include <mach/kern_return.h>  // KERN_SUCCESS
#include <mach/mach_time.h>

#include "plinth/monotonic_counter.hpp"

uint64_t ReadMonotonicCounter() {
    return mach_absolute_time();
}

CounterTimebase QueryCounterTimebase() {
    mach_timebase_info_data_t info{};
    if (mach_timebase_info(&info) != KERN_SUCCESS) {
        return CounterTimebase{};
    }
    return CounterTimebase{info.numer, info.denom};
}
