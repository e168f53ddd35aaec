#ifndef VELUM_DETAIL_NUMBER_FORMAT_HPP
#define VELUM_DETAIL_NUMBER_FORMAT_HPP

// Number texts of the writer, formatted into a caller's stack buffer without allocation and
// independent of the locale.

#include <charconv>  // to_chars: the same digits as printf's %lld and %.17g
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy

namespace velum::detail {

// Room for the longest texts, "-9223372036854775808" (20 characters) and
// "-2.2250738585072014e-308" (24), with slack.
inline constexpr std::size_t kNumberBufferSize = 32;

// Writes the decimal text of "%lld" at the start of the buffer; returns the end of the text.
inline char* format_integer(char (&buffer)[kNumberBufferSize], int64_t number) noexcept {
    return std::to_chars(buffer, buffer + kNumberBufferSize, number).ptr;
}

// Writes the text of "%.17g" in the "C" locale at the start of the buffer; returns its end.
// std::to_chars with a precision is defined to give exactly printf's %.*g.
inline char* format_float(char (&buffer)[kNumberBufferSize], double number) noexcept {
    return std::to_chars(buffer, buffer + kNumberBufferSize, number, std::chars_format::general, 17).ptr;
}

// NaN, +infinity and -infinity: all eleven exponent bits set. Read from the bits, so that no
// floating-point mode of the compiler can change the answer.
inline bool is_nan_or_infinity(double number) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    constexpr uint64_t kExponentBits = 0x7FF0000000000000ull;
    return (bits & kExponentBits) == kExponentBits;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_NUMBER_FORMAT_HPP
