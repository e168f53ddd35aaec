#ifndef VELUM_ERROR_POSITION_HPP
#define VELUM_ERROR_POSITION_HPP

#include <cstddef>

namespace velum {

// Where a run of the reader failed: the byte at which it stopped, as an offset from the start of
// the input and as the line and column an editor shows for it. Lines end at "\n", "\r\n" or a
// lone "\r"; a column counts characters, so a UTF-8 character of several bytes and a tab are one
// column each, and a byte order mark none. All zero when the run did not fail.
struct ErrorPosition {
    std::size_t offset = 0;  // bytes before the failure, counted from the first byte given
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based
};

namespace detail {

// The position of `stop` in [begin, end): one pass over the bytes before it, made only once a run
// has failed, so that reading costs nothing for it.
template <class It>
ErrorPosition locate(It current, const It& stop, const It& end) {
    static constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
    ErrorPosition position;
    position.line = 1;
    position.column = 1;
    It probe = current;
    std::size_t marked = 0;
    while (marked < 3 && probe != stop &&
           static_cast<unsigned char>(*probe) == kByteOrderMark[marked]) {
        ++probe;
        ++marked;
    }
    if (marked == 3) {  // the mark takes up bytes but no column
        current = probe;
        position.offset = 3;
    }
    for (; current != stop; ++current, ++position.offset) {
        const auto byte = static_cast<unsigned char>(*current);
        if (byte == '\r') {  // a line break unless "\n" follows, which then makes it
            It next = current;
            if (++next != end && *next == '\n') {
                continue;
            }
        }
        if (byte == '\n' || byte == '\r') {
            ++position.line;
            position.column = 1;
        } else if ((byte & 0xC0) != 0x80) {  // not a continuation byte of a UTF-8 character
            ++position.column;
        }
    }
    return position;
}

}  // namespace detail
}  // namespace velum

#endif  // VELUM_ERROR_POSITION_HPP
