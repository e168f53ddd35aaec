/*
 * Answers counter and timebase queries from static fields and counts each query; the fields keep
 * their values from one test to the next until reassigned.
 */
#include "support/fakes/fake_mach_time.hpp"

#include "plinth/monotonic_counter.hpp"

uint64_t FakeMachTime::counter = 0;
int FakeMachTime::counterReads = 0;
uint32_t FakeMachTime::numer = 0;
uint32_t FakeMachTime::denom = 0;
int FakeMachTime::timebaseQueries = 0;

uint64_t ReadMonotonicCounter() {
    ++FakeMachTime::counterReads;
    return FakeMachTime::counter;
}

CounterTimebase QueryCounterTimebase() {
    ++FakeMachTime::timebaseQueries;
    return CounterTimebase{FakeMachTime::numer, FakeMachTime::denom};
}
