#ifndef VELUM_DETAIL_UTF8_HPP
#define VELUM_DETAIL_UTF8_HPP

// UTF-8 encoding of one code point, for the reader's \u escapes.

#include <cstdint>
#include <string>

namespace velum::detail {

// Appends the code point (at most U+10FFFF) as one to four UTF-8 bytes; U+0000 appends a NUL byte.
inline void append_utf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text.push_back(static_cast<char>(code));
        return;
    }
    char bytes[4];
    std::size_t size = 0;
    if (code < 0x800) {
        bytes[size++] = static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        bytes[size++] = static_cast<char>(0xE0 | (code >> 12));
        bytes[size++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
        bytes[size++] = static_cast<char>(0xF0 | (code >> 18));
        bytes[size++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    bytes[size++] = static_cast<char>(0x80 | (code & 0x3F));
    text.append(bytes, size);
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_UTF8_HPP
