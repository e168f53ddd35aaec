#ifndef VELUM_DETAIL_BYTE_CLASSES_HPP
#define VELUM_DETAIL_BYTE_CLASSES_HPP

// Byte classes of the reader: whitespace, decimal digits, escape letters and hex digits.

#include <cstdint>

namespace velum::detail {

// Exactly tab, line feed, carriage return and space; no other byte is whitespace. Most bytes
// tested are tokens above the space, which the first comparison alone turns away.
constexpr bool is_whitespace(char byte) noexcept {
    constexpr uint64_t kWhitespace = (uint64_t{1} << ' ') | (uint64_t{1} << '\n') |
                                     (uint64_t{1} << '\r') | (uint64_t{1} << '\t');
    const auto code = static_cast<unsigned char>(byte);
    return code <= ' ' && ((kWhitespace >> code) & 1) != 0;
}

constexpr bool is_digit(char byte) noexcept {
    return byte >= '0' && byte <= '9';
}

// The byte that a backslash escape stands for, by its letter (" \\ / b f n r t), or NUL for a
// letter that is no escape; \u escapes are read apart.
constexpr char unescaped_byte(char letter) noexcept {
    switch (letter) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return '\0';
    }
}

// The value of a hex digit (either case) by byte, -1 for every other byte.
inline constexpr int8_t kHexValue[256] = {
    /* 0_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 1_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 2_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 3_ */ 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  -1, -1, -1, -1, -1, -1,
    /* 4_ */ -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 5_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 6_ */ -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 7_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 8_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* 9_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* A_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* B_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* C_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* D_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* E_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    /* F_ */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

constexpr int hex_value(char byte) noexcept {
    return kHexValue[static_cast<unsigned char>(byte)];
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_BYTE_CLASSES_HPP
