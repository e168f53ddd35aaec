#ifndef VELUM_DETAIL_ESCAPE_SCAN_HPP
#define VELUM_DETAIL_ESCAPE_SCAN_HPP

// The scan for the next byte of a string that the writer must escape, in the widest form the
// target has.

#include "velum/detail/escape_scan_words.hpp"
#if defined(__SSE2__)
#include "velum/detail/escape_scan_sse2.hpp"
#endif

namespace velum::detail {

// The first byte in [first, last) with a non-zero kEscape entry, or last.
inline const char* find_escape(const char* first, const char* last) noexcept {
#if defined(__SSE2__)
    return find_escape_sse2(first, last);
#else
    return find_escape_words(first, last);
#endif
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_ESCAPE_SCAN_HPP
