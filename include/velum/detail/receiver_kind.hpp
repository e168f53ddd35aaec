#ifndef VELUM_DETAIL_RECEIVER_KIND_HPP
#define VELUM_DETAIL_RECEIVER_KIND_HPP

// What the reader asks of a receiver's class: whether it is a class of the caller's own rather
// than the virtual base, and whether it takes keys and strings as views.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>  // declval

namespace velum {
class AbstractParseHandler;
}  // namespace velum

namespace velum::detail {

// Whether every one of the ten operations can be called on a Receiver& from outside (a class
// that overrides some of AbstractParseHandler's privately answers no, and is called through the
// base as before), each returning something that converts to bool.
template <class Receiver, class = void>
inline constexpr bool has_receiver_operations_v = false;
template <class Receiver>
inline constexpr bool has_receiver_operations_v<
    Receiver,
    std::enable_if_t<std::is_convertible_v<
        decltype(std::declval<Receiver&>().on_null() &&
                 std::declval<Receiver&>().on_boolean(bool{}) &&
                 std::declval<Receiver&>().on_integer(int64_t{}) &&
                 std::declval<Receiver&>().on_float(double{}) &&
                 std::declval<Receiver&>().on_string(std::declval<const std::string&>()) &&
                 std::declval<Receiver&>().on_start_array() &&
                 std::declval<Receiver&>().on_end_array(uint64_t{}) &&
                 std::declval<Receiver&>().on_start_object() &&
                 std::declval<Receiver&>().on_key(std::declval<const std::string&>()) &&
                 std::declval<Receiver&>().on_end_object(uint64_t{})),
        bool>>> = true;

// A receiver class other than AbstractParseHandler itself (which has an entry of its own) with
// the ten operations.
template <class Receiver>
using if_receiver_class_t =
    std::enable_if_t<!std::is_same_v<std::remove_cv_t<Receiver>, AbstractParseHandler> &&
                         has_receiver_operations_v<Receiver>,
                     int>;

// Whether on_key takes a std::string_view (a std::string does not convert to one implicitly the
// other way, so a receiver taking const std::string& answers no).
template <class Receiver, class = void>
inline constexpr bool takes_key_views_v = false;
template <class Receiver>
inline constexpr bool takes_key_views_v<
    Receiver,
    std::void_t<decltype(std::declval<Receiver&>().on_key(std::declval<std::string_view>()))>> =
    true;

// The same for on_string.
template <class Receiver, class = void>
inline constexpr bool takes_string_views_v = false;
template <class Receiver>
inline constexpr bool takes_string_views_v<
    Receiver,
    std::void_t<decltype(std::declval<Receiver&>().on_string(std::declval<std::string_view>()))>> =
    true;

}  // namespace velum::detail

#endif  // VELUM_DETAIL_RECEIVER_KIND_HPP
