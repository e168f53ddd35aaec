#ifndef VELUM_DETAIL_INPUT_SCAN_HPP
#define VELUM_DETAIL_INPUT_SCAN_HPP

// Fast scans over runs of bytes: whitespace between tokens, plain bytes inside strings.

#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <string>

#include "velum/detail/byte_classes.hpp"

namespace velum::detail {

inline constexpr uint64_t kEveryByte = 0x0101010101010101u;

// The first position in [current, end) that is not whitespace, or end.
template <class It>
It skip_whitespace(It current, const It& end) {
    while (current != end && is_whitespace(*current)) ++current;
    return current;
}

// Contiguous input: indentation is mostly runs of spaces, taken eight at a time.
inline const char* skip_whitespace(const char* current, const char* end) noexcept {
    constexpr uint64_t kSpaces = kEveryByte * ' ';
    while (current != end && is_whitespace(*current)) {
        ++current;
        for (uint64_t word; end - current >= 8; current += 8) {
            std::memcpy(&word, current, sizeof word);
            if (word != kSpaces) break;
        }
    }
    return current;
}

// The first position in [current, end) holding a quote or a backslash, or end.
template <class It>
It find_string_stop(It current, const It& end) {
    while (current != end && *current != '"' && *current != '\\') ++current;
    return current;
}

// Contiguous input: eight bytes per step. A word that may hold a quote or a backslash is left to
// the byte loop, which finds the exact position whatever the byte order.
inline const char* find_string_stop(const char* current, const char* end) noexcept {
    constexpr uint64_t kHighBits = kEveryByte * 0x80;
    constexpr uint64_t kQuotes = kEveryByte * '"';
    constexpr uint64_t kBackslashes = kEveryByte * '\\';
    while (end - current >= 8) {
        uint64_t word;
        std::memcpy(&word, current, sizeof word);
        const uint64_t quote = word ^ kQuotes;          // a zero byte where a quote is
        const uint64_t backslash = word ^ kBackslashes;  // a zero byte where a backslash is
        const uint64_t zero = ((quote - kEveryByte) & ~quote) | ((backslash - kEveryByte) & ~backslash);
        if ((zero & kHighBits) != 0) break;
        current += 8;
    }
    while (current != end && *current != '"' && *current != '\\') ++current;
    return current;
}

// Appends the bytes of [first, last) to the text.
template <class It>
void append_run(std::string& text, const It& first, const It& last) {
    text.append(first, last);
}

// Contiguous input: a plain append, cheaper than the general range replace behind the above.
inline void append_run(std::string& text, const char* first, const char* last) {
    if (first != last) text.append(first, static_cast<std::size_t>(last - first));
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_INPUT_SCAN_HPP
