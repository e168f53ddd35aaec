#ifndef VELUM_DETAIL_DECIMAL_TO_DOUBLE_HPP
#define VELUM_DETAIL_DECIMAL_TO_DOUBLE_HPP

// Conversion of a JSON number to the double that strtod gives in the "C" locale: from the
// significand and exponent that the scanner gathered where they suffice, from the text otherwise.

#include <charconv>  // from_chars
#include <cmath>     // copysign
#include <cstdint>
#include <cstdlib>  // strtod
#include <cstring>  // memcpy
#include <limits>
#include <string>
#include <system_error>  // errc
#include <type_traits>
#include <utility>  // declval

#include "velum/detail/number_scan.hpp"
#include "velum/detail/power_of_five_table.hpp"

namespace velum::detail {

// Whether the standard library converts text to this floating-point type with std::from_chars
// (some libraries only have the integer overloads).
template <class Number, class = void>
struct has_from_chars : std::false_type {};
template <class Number>
struct has_from_chars<Number, std::void_t<decltype(std::from_chars(
                                  std::declval<const char*>(), std::declval<const char*>(),
                                  std::declval<Number&>()))>> : std::true_type {};

// strtod over a NUL-terminated copy of the text. The library never changes the locale, so this
// is the "C" one. False when the conversion stops before `last`.
inline bool strtod_decimal(const char* first, const char* last, double& value) {
    const std::string text(first, last);
    char* stop = nullptr;
    value = std::strtod(text.c_str(), &stop);
    return stop == text.c_str() + text.size();
}

// std::from_chars is correctly rounded like strtod, but it reports a result beyond the range of
// a double as an error and leaves the value alone; strtod then gives an infinity (too large) or
// zero (too small) with the number's sign, and so does this, told which by the scanner's parts.
template <class Number>
bool from_chars_decimal(const NumberParts& parts, const char* first, const char* last,
                        Number& value) noexcept {
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        const Number magnitude =
            parts.at_least_one() ? std::numeric_limits<Number>::infinity() : Number(0);
        value = std::copysign(magnitude, parts.negative ? Number(-1) : Number(1));
    } else if (result.ec != std::errc()) {
        return false;
    }
    return result.ptr == last;
}

// The double strtod gives in the "C" locale for the text [first, last) of a number that
// scan_number read into `parts`: correctly rounded, an infinity of the number's sign beyond the
// largest double, zero or a subnormal below the smallest normal one. For the numbers that
// significand_to_double leaves to the text (more than 19 significant digits, a huge exponent, a
// product too close to a rounding boundary). False when the conversion stops before `last`.
// Takes no locale and allocates nothing where from_chars exists.
template <class Number>
bool text_to_double(const NumberParts& parts, const char* first, const char* last, Number& value) {
    if constexpr (has_from_chars<Number>::value) {
        return from_chars_decimal(parts, first, last, value);
    } else {
        return strtod_decimal(first, last, value);
    }
}

// The double nearest to significand × 10^exponent (ties to even), as strtod rounds it, when it
// can be had quickly and surely: then true. False in the rare cases it leaves to the text.
//
// This follows Eisel and Lemire: the significand, normalised, times a 128-bit approximation of
// 5^exponent; the top bits of the product are the double's significand, unless the product lies
// so close to a rounding boundary that the approximation cannot tell, which is then left to the
// full conversion. Small cases take the same path rather than an exact multiplication or division
// of doubles: on mixed input, choosing between the two costs more in mispredicted branches than
// the division saves.
[[gnu::always_inline]] inline bool significand_to_double(uint64_t significand, int64_t exponent,
                                                         bool negative, double& value) noexcept {
    if (significand == 0) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    // The table's row for 5^exponent; one unsigned comparison tells both ends of its range.
    const auto row = static_cast<uint64_t>(exponent - kSmallestPowerOfFive);
    if (row > static_cast<uint64_t>(kLargestPowerOfFive - kSmallestPowerOfFive)) {
        // At most 10^19 × 10^-343, below half the smallest subnormal; at least 10^309.
        const double magnitude = exponent < 0 ? 0.0 : std::numeric_limits<double>::infinity();
        value = negative ? -magnitude : magnitude;
        return true;
    }
    __extension__ using Wide = unsigned __int128;
    constexpr int kExplicitBits = 52;
    constexpr int kMinimumExponent = -1023;
    constexpr int kInfinitePower = 0x7FF;
    constexpr uint64_t kPrecisionMask = ~uint64_t{0} >> (kExplicitBits + 3);

    const int q = static_cast<int>(exponent);
    const int leadingZeros = __builtin_clzll(significand);
    const uint64_t w = significand << leadingZeros;
    const std::size_t index = 2 * row;
    Wide product = static_cast<Wide>(w) * kPowerOfFive128[index];
    uint64_t high = static_cast<uint64_t>(product >> 64);
    uint64_t low = static_cast<uint64_t>(product);
    if ((high & kPrecisionMask) ==
        kPrecisionMask) {  // the next 64 bits of 5^q may carry into these
        const Wide second = static_cast<Wide>(w) * kPowerOfFive128[index + 1];
        const uint64_t secondHigh = static_cast<uint64_t>(second >> 64);
        low += secondHigh;
        if (secondHigh > low) {
            ++high;
        }
    }
    // Still all ones: the product may sit on a boundary that 128 bits cannot resolve, except
    // where 5^q is exact in them (q in [-27, 55]).
    if (low == ~uint64_t{0} && (q < -27 || q > 55)) {
        return false;
    }

    const int upperBit = static_cast<int>(high >> 63);
    const int shift = upperBit + 64 - kExplicitBits - 3;
    uint64_t mantissa = high >> shift;
    // floor(log2(10^q)) + 63, exact over the table's range.
    int power2 = (((152170 + 65536) * q) >> 16) + 63 + upperBit - leadingZeros - kMinimumExponent;
    if (power2 <= 0) {  // subnormal or zero
        if (-power2 + 1 >= 64) {
            mantissa = 0;
            power2 = 0;
        } else {
            mantissa >>= -power2 + 1;
            mantissa += mantissa & 1;  // round half up: no exact tie exists this far down
            mantissa >>= 1;
            power2 = mantissa < (uint64_t{1} << kExplicitBits) ? 0 : 1;
        }
    } else {
        // Exactly halfway, possible only where 5^q is exact: round to even.
        if (low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 && (mantissa << shift) == high) {
            mantissa &= ~uint64_t{1};
        }
        mantissa += mantissa & 1;
        mantissa >>= 1;
        if (mantissa >= (uint64_t{2} << kExplicitBits)) {
            mantissa = uint64_t{1} << kExplicitBits;
            ++power2;
        }
        mantissa &= ~(uint64_t{1} << kExplicitBits);
        if (power2 >= kInfinitePower) {
            power2 = kInfinitePower;
            mantissa = 0;
        }
    }
    const uint64_t bits = mantissa | (static_cast<uint64_t>(power2) << kExplicitBits) |
                          (static_cast<uint64_t>(negative) << 63);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_DECIMAL_TO_DOUBLE_HPP
