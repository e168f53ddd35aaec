#ifndef VELUM_DETAIL_ESCAPE_SCAN_HPP
#define VELUM_DETAIL_ESCAPE_SCAN_HPP

// Finding the next byte of a string that the writer must escape.

#include <cstdint>
#include <cstring>  // memcpy

#include "velum/detail/escape_table.hpp"

#if defined(__SSE2__)
#include "velum/detail/escape_scan_sse2.hpp"
#endif

namespace velum::detail {

// Whether any of the eight bytes in word is zero; exact for the word as a whole.
constexpr bool has_zero_byte(uint64_t word) noexcept {
    return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
}

// Whether any of the eight bytes needs an escape: below 0x20, '"', '\\' or 0x7F. The same set as
// the non-zero entries of kEscape, eight bytes at a time.
constexpr bool has_escape_byte(uint64_t word) noexcept {
    const bool control = ((word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull) != 0;
    return control || has_zero_byte(word ^ 0x2222222222222222ull) ||
           has_zero_byte(word ^ 0x5C5C5C5C5C5C5C5Cull) ||
           has_zero_byte(word ^ 0x7F7F7F7F7F7F7F7Full);
}

// The first byte in [first, last) with a non-zero kEscape entry, or last. Plain text is passed
// over sixteen bytes at a time where the target has SSE2, then a word at a time; the word that
// holds an escape is searched byte by byte.
inline const char* find_escape(const char* first, const char* last) noexcept {
#if defined(__SSE2__)
    first = find_escape_sse2(first, last);
    if (last - first >= 16) return first;  // stopped on an escape
#endif
    for (uint64_t word; last - first >= 8; first += 8) {
        std::memcpy(&word, first, sizeof word);
        if (has_escape_byte(word)) break;
    }
    while (first != last && kEscape[static_cast<unsigned char>(*first)] == 0) ++first;
    return first;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_ESCAPE_SCAN_HPP
