#ifndef STOPWELL_TESTS_SUPPORT_FAKES_FAKE_ASK_BUS_HPP
#define STOPWELL_TESTS_SUPPORT_FAKES_FAKE_ASK_BUS_HPP

// A fake of the session bus request (src/stopwell/ask_bus.hpp) for unit tests of the graceful
// stage. Each request is logged in a log of its own (FakeLog::Merged reads it in order with the
// other fakes' calls):
//
//   "bus ID PID..."     AskOverSessionBus for the application ID and the processes PID...
//
// It asks nothing and reports no line; whether the request counts as delivered is set here.

#include "support/fakes/fake_log.hpp"

namespace fake_ask_bus {

// Forgets the log; requests report not delivered.
void Reset();

// From now on requests report `delivered` (false until told otherwise).
void Answer(bool delivered);
// This fake's log.
const FakeLog& Log();

}  // namespace fake_ask_bus

#endif  // STOPWELL_TESTS_SUPPORT_FAKES_FAKE_ASK_BUS_HPP
