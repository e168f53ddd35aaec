#ifndef VELUM_DETAIL_STRING_STOP_HPP
#define VELUM_DETAIL_STRING_STOP_HPP

// The scan for the end of a run of plain string bytes in contiguous input, in the widest form
// the target has.

#include "velum/detail/string_stop_words.hpp"
#if defined(__SSE2__)
#include "velum/detail/string_stop_sse2.hpp"
#endif

namespace velum::detail {

// The first position in [current, end) holding a quote or a backslash, or end.
inline const char* find_string_stop(const char* current, const char* end) noexcept {
#if defined(__SSE2__)
    return find_string_stop_sse2(current, end);
#else
    return find_string_stop_words(current, end);
#endif
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_STRING_STOP_HPP
