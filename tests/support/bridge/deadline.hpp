// The bridge deadline of the library a test links (the tests of the deadlines link a copy with
// a short one), and how a test tells a call that waited it out from one that did not.
#ifndef STOPWELL_TESTS_SUPPORT_BRIDGE_DEADLINE_HPP
#define STOPWELL_TESTS_SUPPORT_BRIDGE_DEADLINE_HPP

#include "channel.hpp"

namespace vantle_test {

inline constexpr long long kDeadlineMs = vantle::detail::kDeadlineSpan.count();

// A call that ends for a reason of its own is over well before the deadline; one that waits the
// deadline out never ends before it, and not long after (generous slack for a loaded machine).
inline bool EndedPromptly(long long elapsedMs) {
    return elapsedMs < kDeadlineMs * 3 / 4;
}
inline bool WaitedOutTheDeadline(long long elapsedMs) {
    return elapsedMs >= kDeadlineMs - 5 && elapsedMs <= kDeadlineMs * 2 + 10000;
}

}  // namespace vantle_test

#endif  // STOPWELL_TESTS_SUPPORT_BRIDGE_DEADLINE_HPP
