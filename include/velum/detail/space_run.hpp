#ifndef VELUM_DETAIL_SPACE_RUN_HPP
#define VELUM_DETAIL_SPACE_RUN_HPP

// The end of a run of spaces in contiguous input, a block of bytes per step: indentation, most of
// the whitespace of an indented document. Sixteen bytes per step where the target has SSE2
// (every x86-64 one), eight in a 64-bit word otherwise.

#include <cstdint>
#include <cstring>  // memcpy

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velum::detail {

// Moves past whole blocks of spaces and, with SSE2, to the first other byte of the first block
// that holds one. Stops short of `end` by less than a block; the caller's byte loop takes the
// rest.
inline const char* skip_space_blocks(const char* current, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i spaces = _mm_set1_epi8(' ');
    while (end - current >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current));
        const unsigned others =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces))) & 0xFFFFu;
        if (others != 0) {
            return current + __builtin_ctz(others);
        }
        current += 16;
    }
#else
    constexpr uint64_t kSpaces = 0x2020202020202020u;
    for (uint64_t word; end - current >= 8; current += 8) {
        std::memcpy(&word, current, sizeof word);
        if (word != kSpaces) {
            break;
        }
    }
#endif
    return current;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_SPACE_RUN_HPP
