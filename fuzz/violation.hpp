// How a fuzz target reports a broken invariant: a message, then abort(), which libFuzzer
// records as a crash with the input that caused it.
#ifndef STOPWELL_FUZZ_VIOLATION_HPP
#define STOPWELL_FUZZ_VIOLATION_HPP

[[noreturn]] void Violation(const char* what);

// Aborts with `what` unless `condition` holds.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        Violation(what);
    }
}

#endif  // STOPWELL_FUZZ_VIOLATION_HPP
