// One run of the reader in a fuzz target, with the checks every run must pass, for the targets
// that compare runs of the reader with each other.
#ifndef STOPWELL_FUZZ_READER_RUN_HPP
#define STOPWELL_FUZZ_READER_RUN_HPP

#include <cstdint>
#include <string>

#include "velum/parser.hpp"
#include "violation.hpp"

struct ReaderRun {
    bool ok = false;
    std::string error;
};

// Reads [begin, end) with a fresh Parser and a receiver called by its own class; the error string
// is lastError, empty exactly after a success.
template <class Handler, class It>
ReaderRun ReadDirect(velum::Value* output, Handler* handler, It begin, It end, uint32_t option) {
    ReaderRun run;
    velum::Parser parser;
    run.ok = parser.parse(output, handler, begin, end, velum::ParseOption(option), &run.error);
    Require(run.error == parser.lastError, "the error string differs from lastError");
    Require(run.ok == run.error.empty(), "a result that disagrees with its message");
    return run;
}

// The same through the virtual base, or with no receiver.
template <class It>
ReaderRun Read(velum::Value* output, velum::AbstractParseHandler* handler, It begin, It end,
               uint32_t option) {
    return ReadDirect(output, handler, begin, end, option);
}

inline void RequireSameRun(const ReaderRun& a, const ReaderRun& b, const char* what) {
    Require(a.ok == b.ok && a.error == b.error, what);
}

#endif  // STOPWELL_FUZZ_READER_RUN_HPP
