/*
 * Names a failed check on stderr, then ends the process.
 */
#include "violation.hpp"

#include <cstdio>
#include <cstdlib>

void Violation(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    // Returning here would break the declaration's [[noreturn]].
    std::abort();
}
