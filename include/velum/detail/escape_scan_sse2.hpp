#ifndef VELUM_DETAIL_ESCAPE_SCAN_SSE2_HPP
#define VELUM_DETAIL_ESCAPE_SCAN_SSE2_HPP

// Finding the next byte the writer must escape, sixteen bytes per step: for x86 targets with SSE2
// (every x86-64 one).

#include <emmintrin.h>

#include "velum/detail/escape_scan_words.hpp"

namespace velum::detail {

// The first position in [first, last) of a byte below 0x20, '"', '\\' or 0x7F, or last. Each
// block's comparisons give a bit per byte, so the first match is found without a byte loop; the
// bytes after the last whole block go to the word scan.
inline const char* find_escape_sse2(const char* first, const char* last) noexcept {
    const __m128i highestControl = _mm_set1_epi8(0x1F);
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    const __m128i deletes = _mm_set1_epi8(0x7F);
    while (last - first >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        // A byte is a control byte when the unsigned minimum with 0x1F leaves it unchanged.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes);
        const __m128i marks = _mm_or_si128(
            _mm_or_si128(control, _mm_cmpeq_epi8(bytes, quotes)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, backslashes), _mm_cmpeq_epi8(bytes, deletes)));
        const int mask = _mm_movemask_epi8(marks);
        if (mask != 0) {
            return first + __builtin_ctz(static_cast<unsigned>(mask));
        }
        first += 16;
    }
    return find_escape_words(first, last);
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_ESCAPE_SCAN_SSE2_HPP
