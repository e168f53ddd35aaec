#include "support/fakes/fake_mach_time.hpp"

#include "plinth/mach_time.hpp"

uint64_t FakeMachTime::counter = 0;
int FakeMachTime::counterReads = 0;
uint32_t FakeMachTime::numer = 0;
uint32_t FakeMachTime::denom = 0;
int FakeMachTime::timebaseQueries = 0;

uint64_t mach_absolute_time() {
    ++FakeMachTime::counterReads;
    return FakeMachTime::counter;
}

int mach_timebase_info(mach_timebase_info_data_t* info) {
    ++FakeMachTime::timebaseQueries;
    info->numer = FakeMachTime::numer;
    info->denom = FakeMachTime::denom;
    return 0;
}
