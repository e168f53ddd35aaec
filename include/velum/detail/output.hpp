#ifndef VELUM_DETAIL_OUTPUT_HPP
#define VELUM_DETAIL_OUTPUT_HPP

// Writing bytes through the writer's output iterator.

#include <cstddef>
#include <iterator>
#include <string>

namespace velum::detail {

// Any output iterator of char: one assignment per byte.
template <class OutputIterator>
void write_byte(OutputIterator& out, char byte) {
    *out = byte;
    ++out;
}

template <class OutputIterator>
void write_bytes(OutputIterator& out, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        *out = data[i];
        ++out;
    }
}

// The usual destination, a back-insert iterator on a std::string, takes a whole run in one
// append instead of one push_back per byte. Its container pointer is a protected member that the
// standard names, reached through a derived class.
struct StringInserterAccess : std::back_insert_iterator<std::string> {
    static std::string& target(std::back_insert_iterator<std::string>& out) noexcept {
        return *(out.*&StringInserterAccess::container);
    }
};

inline void write_bytes(std::back_insert_iterator<std::string>& out, const char* data, std::size_t size) {
    StringInserterAccess::target(out).append(data, size);
}

// A fixed text such as "null", without its terminating zero.
template <class OutputIterator, std::size_t N>
void write_text(OutputIterator& out, const char (&text)[N]) {
    write_bytes(out, text, N - 1);
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_OUTPUT_HPP
