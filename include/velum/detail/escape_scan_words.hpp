#ifndef VELUM_DETAIL_ESCAPE_SCAN_WORDS_HPP
#define VELUM_DETAIL_ESCAPE_SCAN_WORDS_HPP

// Finding the next byte the writer must escape, eight bytes per step in a 64-bit word: for any
// target.

#include <cstdint>
#include <cstring>  // memcpy

#include "velum/detail/escape_table.hpp"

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

// The first byte in [first, last) with a non-zero kEscape entry, or last. A word that may hold
// one is left to the byte loop, which finds the exact position whatever the byte order.
inline const char* find_escape_words(const char* first, const char* last) noexcept {
    for (uint64_t word; last - first >= 8; first += 8) {
        std::memcpy(&word, first, sizeof word);
        if (has_escape_byte(word)) {
            break;
        }
    }
    while (first != last && kEscape[static_cast<unsigned char>(*first)] == 0) {
        ++first;
    }
    return first;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_ESCAPE_SCAN_WORDS_HPP
