#ifndef VELUM_DETAIL_STRING_SCAN_HPP
#define VELUM_DETAIL_STRING_SCAN_HPP

// Finding the end of a run of plain bytes inside a string, so the run is appended at once.

#include <cstdint>
#include <cstring>  // memcpy

namespace velum::detail {

// The first position in [current, end) holding a quote or a backslash, or end.
template <class It>
It find_string_stop(It current, const It& end) {
    while (current != end && *current != '"' && *current != '\\') ++current;
    return current;
}

// Contiguous input: eight bytes per step. A word that may hold a quote or a backslash is left to
// the byte loop, which finds the exact position whatever the byte order.
inline const char* find_string_stop(const char* current, const char* end) noexcept {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    constexpr uint64_t kQuotes = kOnes * '"';
    constexpr uint64_t kBackslashes = kOnes * '\\';
    while (end - current >= 8) {
        uint64_t word;
        std::memcpy(&word, current, sizeof word);
        const uint64_t quote = word ^ kQuotes;          // a zero byte where a quote is
        const uint64_t backslash = word ^ kBackslashes;  // a zero byte where a backslash is
        const uint64_t zero = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
        if ((zero & kHighBits) != 0) break;
        current += 8;
    }
    while (current != end && *current != '"' && *current != '\\') ++current;
    return current;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_STRING_SCAN_HPP
