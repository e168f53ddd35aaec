#ifndef VELUM_DETAIL_CONTIGUOUS_INPUT_HPP
#define VELUM_DETAIL_CONTIGUOUS_INPUT_HPP

// Iterators over contiguous char storage, which the reader turns into plain pointers.

#include <memory>  // addressof
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velum::detail {

template <class It>
inline constexpr bool is_contiguous_char_iterator_v =
    std::is_same_v<It, const char*> || std::is_same_v<It, char*> ||
    std::is_same_v<It, std::string::const_iterator> || std::is_same_v<It, std::string::iterator> ||
    std::is_same_v<It, std::string_view::const_iterator> ||
    std::is_same_v<It, std::vector<char>::const_iterator> ||
    std::is_same_v<It, std::vector<char>::iterator>;

// The bytes of [begin, end) as pointers. An empty range is never dereferenced: it gives two nulls.
template <class It>
std::pair<const char*, const char*> pointer_range(const It& begin, const It& end) {
    if (begin == end) {
        return {nullptr, nullptr};
    }
    const char* first = std::addressof(*begin);
    return {first, first + (end - begin)};
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_CONTIGUOUS_INPUT_HPP
