#ifndef VELUM_DETAIL_STRING_STOP_SSE2_HPP
#define VELUM_DETAIL_STRING_STOP_SSE2_HPP

// The end of a run of plain string bytes, sixteen bytes per step: for x86 targets with SSE2
// (every x86-64 one).

#include <emmintrin.h>

namespace velum::detail {

// The first position in [current, end) holding a quote or a backslash, or end. Each block's
// comparison gives a bit per byte, so the first match is found without a byte loop. The bytes
// after the last whole block, met only at the end of the input, take a byte loop: the word scan
// there would grow the reader's inlined string path and cost it more than it saves.
inline const char* find_string_stop_sse2(const char* current, const char* end) noexcept {
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    while (end - current >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current));
        const __m128i stops =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, backslashes));
        const int mask = _mm_movemask_epi8(stops);
        if (mask != 0) {
            return current + __builtin_ctz(static_cast<unsigned>(mask));
        }
        current += 16;
    }
    while (current != end && *current != '"' && *current != '\\') {
        ++current;
    }
    return current;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_STRING_STOP_SSE2_HPP
