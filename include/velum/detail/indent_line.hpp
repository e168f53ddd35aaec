#ifndef VELUM_DETAIL_INDENT_LINE_HPP
#define VELUM_DETAIL_INDENT_LINE_HPP

// The line breaks and indentation of the usual pretty layouts, cut from constant text.

#include <cstddef>
#include <string>

namespace velum::detail {

// Bytes of indentation a constant line holds: 128 levels of two spaces, 64 of four.
inline constexpr std::size_t kIndentLineFill = 256;

// "\r\n" and then kIndentLineFill bytes of one fill: every shorter line break and indentation of
// that fill is a piece of it.
struct IndentLine {
    char text[2 + kIndentLineFill];
};

constexpr IndentLine make_indent_line(char fill) noexcept {
    IndentLine line{};
    line.text[0] = '\r';
    line.text[1] = '\n';
    for (std::size_t i = 2; i < sizeof line.text; ++i) {
        line.text[i] = fill;
    }
    return line;
}

inline constexpr IndentLine kSpaceLine = make_indent_line(' ');
inline constexpr IndentLine kTabLine = make_indent_line('\t');

// Where the text of `newline` followed by indent units starts in a constant line, when it is one
// for every depth up to kIndentLineFill bytes of units: a line break of "\n" or "\r\n" (or none)
// and a unit of spaces or of tabs. Null otherwise; the caller then builds the text itself.
inline const char* indent_line(const std::string& newline, const std::string& unit) noexcept {
    if (unit.empty() || newline.size() > 2) {
        return nullptr;
    }
    const char fill = unit[0];
    const IndentLine* line = fill == ' ' ? &kSpaceLine : fill == '\t' ? &kTabLine : nullptr;
    if (line == nullptr) {
        return nullptr;
    }
    for (const char byte : unit) {
        if (byte != fill) {
            return nullptr;
        }
    }
    const char* start = line->text + 2 - newline.size();
    for (std::size_t i = 0; i < newline.size(); ++i) {
        if (start[i] != newline[i]) {
            return nullptr;
        }
    }
    return start;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_INDENT_LINE_HPP
