/*
 * Defines the counter and timebase functions over static fields that a test sets, counting the
 * calls to each. A program can link only one definition of these two functions.
 */
#include "support/fakes/fake_monotonic_counter.hpp"

#include "plinth/monotonic_counter.hpp"

uint64_t FakeMonotonicCounter::counter = 0;
int FakeMonotonicCounter::counterReads = 0;
uint32_t FakeMonotonicCounter::numer = 0;
uint32_t FakeMonotonicCounter::denom = 0;
int FakeMonotonicCounter::timebaseQueries = 0;

uint64_t ReadMonotonicCounter() {
    ++FakeMonotonicCounter::counterReads;
    return FakeMonotonicCounter::counter;
}

CounterTimebase QueryCounterTimebase() {
    ++FakeMonotonicCounter::timebaseQueries;
    return CounterTimebase{FakeMonotonicCounter::numer, FakeMonotonicCounter::denom};
}
