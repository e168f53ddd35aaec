#ifndef VELUM_DETAIL_ITERATOR_KIND_HPP
#define VELUM_DETAIL_ITERATOR_KIND_HPP

// Which entry of the reader an iterator type takes: forward iterators are read where they point,
// single-pass input iterators (those of a stream) are gathered first.

#include <iterator>
#include <type_traits>

namespace velum::detail {

template <class It, class Category>
inline constexpr bool has_iterator_category_v =
    std::is_base_of_v<Category, typename std::iterator_traits<It>::iterator_category>;

template <class It>
using if_forward_iterator_t =
    std::enable_if_t<has_iterator_category_v<It, std::forward_iterator_tag>, int>;

template <class It>
using if_single_pass_iterator_t =
    std::enable_if_t<has_iterator_category_v<It, std::input_iterator_tag> &&
                         !has_iterator_category_v<It, std::forward_iterator_tag>,
                     int>;

}  // namespace velum::detail

#endif  // VELUM_DETAIL_ITERATOR_KIND_HPP
