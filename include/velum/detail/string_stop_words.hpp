#ifndef VELUM_DETAIL_STRING_STOP_WORDS_HPP
#define VELUM_DETAIL_STRING_STOP_WORDS_HPP

// The end of a run of plain string bytes, eight bytes per step in a 64-bit word: for any target.

#include <cstdint>
#include <cstring>  // memcpy

namespace velum::detail {

// The first position in [current, end) holding a quote or a backslash, or end. A word that may
// hold one is left to the byte loop, which finds the exact position whatever the byte order.
inline const char* find_string_stop_words(const char* current, const char* end) noexcept {
    constexpr uint64_t kEveryByte = 0x0101010101010101u;
    constexpr uint64_t kHighBits = kEveryByte * 0x80;
    constexpr uint64_t kQuotes = kEveryByte * '"';
    constexpr uint64_t kBackslashes = kEveryByte * '\\';
    while (end - current >= 8) {
        uint64_t word;
        std::memcpy(&word, current, sizeof word);
        const uint64_t quote = word ^ kQuotes;           // a zero byte where a quote is
        const uint64_t backslash = word ^ kBackslashes;  // a zero byte where a backslash is
        const uint64_t zero =
            ((quote - kEveryByte) & ~quote) | ((backslash - kEveryByte) & ~backslash);
        if ((zero & kHighBits) != 0) {
            break;
        }
        current += 8;
    }
    while (current != end && *current != '"' && *current != '\\') {
        ++current;
    }
    return current;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_STRING_STOP_WORDS_HPP
