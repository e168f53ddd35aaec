#ifndef VELUM_DETAIL_INPUT_SCAN_HPP
#define VELUM_DETAIL_INPUT_SCAN_HPP

// Fast scans over runs of bytes: whitespace between tokens, plain bytes inside strings.

#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <string>

#include "velum/detail/byte_classes.hpp"
#include "velum/detail/string_stop.hpp"

namespace velum::detail {

// The first position in [current, end) that is not whitespace, or end.
template <class It>
It skip_whitespace(It current, const It& end) {
    while (current != end && is_whitespace(*current)) {
        ++current;
    }
    return current;
}

// Contiguous input: indentation is mostly runs of spaces, taken eight at a time.
inline const char* skip_whitespace(const char* current, const char* end) noexcept {
    constexpr uint64_t kSpaces = 0x2020202020202020u;
    while (current != end && is_whitespace(*current)) {
        ++current;
        for (uint64_t word; end - current >= 8; current += 8) {
            std::memcpy(&word, current, sizeof word);
            if (word != kSpaces) {
                break;
            }
        }
    }
    return current;
}

// The first position in [current, end) holding a quote or a backslash, or end. Contiguous input
// takes the block scan of string_stop.hpp instead.
template <class It>
It find_string_stop(It current, const It& end) {
    while (current != end && *current != '"' && *current != '\\') {
        ++current;
    }
    return current;
}

// Appends the bytes of [first, last) to the text.
template <class It>
void append_run(std::string& text, const It& first, const It& last) {
    text.append(first, last);
}

// Contiguous input: a plain append, cheaper than the general range replace behind the above.
inline void append_run(std::string& text, const char* first, const char* last) {
    if (first != last) {
        text.append(first, static_cast<std::size_t>(last - first));
    }
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_INPUT_SCAN_HPP
