#ifndef VELUM_DETAIL_DECIMAL_TO_DOUBLE_HPP
#define VELUM_DETAIL_DECIMAL_TO_DOUBLE_HPP

// Conversion of a JSON number's text to the double that strtod gives in the "C" locale.

#include <charconv>      // from_chars
#include <cmath>         // copysign
#include <cstdint>
#include <cstdlib>       // strtod
#include <limits>
#include <string>
#include <system_error>  // errc
#include <type_traits>
#include <utility>       // declval

#include "velum/detail/byte_classes.hpp"

namespace velum::detail {

// Whether the standard library converts text to this floating-point type with std::from_chars
// (some libraries only have the integer overloads).
template <class Number, class = void>
struct has_from_chars : std::false_type {};
template <class Number>
struct has_from_chars<Number, std::void_t<decltype(std::from_chars(std::declval<const char*>(),
                                                                   std::declval<const char*>(),
                                                                   std::declval<Number&>()))>>
    : std::true_type {};

// strtod over a NUL-terminated copy of the text. The library never changes the locale, so this
// is the "C" one. False when the conversion stops before `last`.
inline bool strtod_decimal(const char* first, const char* last, double& value) {
    const std::string text(first, last);
    char* stop = nullptr;
    value = std::strtod(text.c_str(), &stop);
    return stop == text.c_str() + text.size();
}

// For the text of a JSON number that has a non-zero digit: whether its magnitude is at least 1.
// Written as 0.d1d2... times ten to the power `scale` with d1 non-zero, that is scale > 0.
inline bool magnitude_at_least_one(const char* current, const char* last) noexcept {
    constexpr int64_t kExponentCap = int64_t{1} << 40;  // far beyond any double, far from overflow
    if (*current == '-') ++current;
    const bool zeroInteger = *current == '0';
    int64_t scale = 0;
    for (; current != last && is_digit(*current); ++current) ++scale;
    if (zeroInteger) scale = 0;
    if (current != last && *current == '.') {
        ++current;
        for (; zeroInteger && current != last && *current == '0'; ++current) --scale;
        while (current != last && is_digit(*current)) ++current;
    }
    int64_t exponent = 0;
    bool negativeExponent = false;
    if (current != last) {  // the exponent mark
        ++current;
        if (*current == '+' || *current == '-') negativeExponent = *current++ == '-';
        for (; current != last; ++current) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (*current - '0');
        }
    }
    return scale + (negativeExponent ? -exponent : exponent) > 0;
}

// std::from_chars is correctly rounded like strtod, but it reports a result beyond the range of
// a double as an error and leaves the value alone; strtod then gives an infinity (too large) or
// zero (too small) with the number's sign, and so does this.
template <class Number>
bool from_chars_decimal(const char* first, const char* last, Number& value) noexcept {
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        const Number magnitude =
            magnitude_at_least_one(first, last) ? std::numeric_limits<Number>::infinity() : Number(0);
        value = std::copysign(magnitude, *first == '-' ? Number(-1) : Number(1));
    } else if (result.ec != std::errc()) {
        return false;
    }
    return result.ptr == last;
}

// Converts the text of a JSON number (sign, digits, fraction, exponent; already checked) to the
// double strtod gives in the "C" locale: correctly rounded, an infinity of the number's sign
// beyond the largest double, zero or a subnormal below the smallest normal one. False when the
// conversion stops before `last`. Takes no locale and allocates nothing where from_chars exists.
template <class Number = double>
bool decimal_to_double(const char* first, const char* last, Number& value) {
    static_assert(std::is_same_v<Number, double>, "JSON numbers are read as double");
    if constexpr (has_from_chars<Number>::value) {
        return from_chars_decimal(first, last, value);
    } else {
        return strtod_decimal(first, last, value);
    }
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_DECIMAL_TO_DOUBLE_HPP
