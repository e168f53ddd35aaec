#ifndef STOPWELL_TESTS_SUPPORT_FAKES_FAKE_LOG_HPP
#define STOPWELL_TESTS_SUPPORT_FAKES_FAKE_LOG_HPP

// The record one fake keeps of the calls it received, as short texts. Every entry is stamped
// from one counter that all fakes share, so a test that cares how the calls of several fakes
// interleave (a signal before the wait, a snapshot between two signals) reads them merged.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class FakeLog {
public:
    // Appends `call`, stamped after every call logged so far by any fake.
    void add(std::string call);
    // Forgets this fake's calls; the other fakes' logs stay.
    void clear();
    // This fake's calls since the last clear, in order.
    std::vector<std::string> calls() const;

    // The calls of `logs` together, in the order they were made.
    static std::vector<std::string> Merged(std::initializer_list<const FakeLog*> logs);

private:
    std::vector<std::pair<uint64_t, std::string>> entries_;
};

#endif  // STOPWELL_TESTS_SUPPORT_FAKES_FAKE_LOG_HPP
