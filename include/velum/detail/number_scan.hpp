#ifndef VELUM_DETAIL_NUMBER_SCAN_HPP
#define VELUM_DETAIL_NUMBER_SCAN_HPP

// The grammar of a JSON number, written once for every kind of input: one pass that checks the
// text, decides Integer or Float, and gathers the decimal significand and exponent that the
// conversion to a double starts from. Contiguous input is read in place, digits a word at a time;
// other forward iterators are read byte by byte, and their bytes can be copied on the way for the
// rare conversion that needs the text.

#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <limits>
#include <string>

#include "velum/detail/byte_classes.hpp"
#include "velum/detail/parser_messages.hpp"

namespace velum::detail {

// The number as significand × 10^exponent, with its sign.
struct NumberParts {
    bool negative = false;
    // Not an Integer: a fraction, a non-zero exponent, or an integer part beyond int64_t.
    bool isFloat = false;
    // The significand holds every significant digit (at most 19) and the exponent is not capped,
    // so the two give the number exactly. Otherwise only the text does.
    bool exact = true;
    uint64_t significand = 0;  // the integer part's magnitude when !isFloat
    int64_t exponent = 0;
    // Significant digits from the first non-zero one (all of them, not only the 19 that fit):
    // a number with any is 0.d1d2... × 10^(digits + exponent).
    int64_t digits = 0;

    // Whether the magnitude is at least 1; for a number with a non-zero digit.
    bool at_least_one() const noexcept { return digits + exponent > 0; }
};

// Where the scanner puts the bytes it steps over. Contiguous input needs no copy: its text stays
// in place.
struct NoCopy {
    void operator()(char /*byte*/) const noexcept {}
};

// Appends each byte to a text, for input that is not contiguous.
struct CopyTo {
    std::string& text;
    void operator()(char byte) const { text.push_back(byte); }
};

// The eight bytes less '0' each: a digit's byte becomes its value, 0 to 9. A byte below '0'
// borrows from the byte above it, so only the bytes before the first non-digit are sure; that
// is all the functions below use.
inline uint64_t digit_values(uint64_t word) noexcept {
    return word - 0x3030303030303030u;
}

// The number that eight digit values make, the first one in the lowest byte (little-endian
// order).
inline uint32_t eight_digits_value(uint64_t values) noexcept {
    constexpr uint64_t kMask = 0x000000FF000000FFu;
    constexpr uint64_t kMul1 = 0x000F424000000064u;  // 100 + (1000000 << 32)
    constexpr uint64_t kMul2 = 0x0000271000000001u;  // 1 + (10000 << 32)
    values = (values * 10) + (values >> 8);
    values = (((values & kMask) * kMul1) + (((values >> 16) & kMask) * kMul2)) >> 32;
    return static_cast<uint32_t>(values);
}

// How many of the eight bytes of `word`, in memory order from the lowest, are decimal digits
// before the first byte that is not one; `values` is digit_values(word).
inline int leading_digit_count(uint64_t word, uint64_t values) noexcept {
    // Bit 7 of a byte is set when it is below '0' (the subtraction wraps) or above '9' (adding
    // 0x46 reaches 0x80; bytes from 0xBA up carry out of that sum instead, but keep bit 7 in the
    // subtraction). A borrow or carry only moves up from a byte that is marked itself, so the
    // lowest mark is exact.
    const uint64_t marks = (values | (word + 0x4646464646464646u)) & 0x8080808080808080u;
    return marks == 0 ? 8 : __builtin_ctzll(marks) / 8;
}

// The number that the first `count` digit values (0 to 8) make: they are moved to the top of the
// word behind zeros and read as eight digits. Shifts are split in two so that a shift by 64 is
// defined.
inline uint32_t leading_digits_value(uint64_t values, int count) noexcept {
    const unsigned unused = 8 * static_cast<unsigned>(8 - count);
    const unsigned half = unused / 2;
    return eight_digits_value(values << half << (unused - half));
}

inline bool is_little_endian() noexcept {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Reads a run of digits from any forward iterator, copying each byte; returns the first byte
// after the run. With kValue, also into value (value × 10 + digit each; wraps past 19 digits,
// which the caller knows from the count). `count` grows by the run's length.
template <bool kValue, class It, class Copy>
It read_digits(It current, const It& end, uint64_t& value, std::size_t& count, Copy& copy) {
    for (; current != end && is_digit(*current); ++current, ++count) {
        copy(*current);
        if constexpr (kValue) {
            value = value * 10 + static_cast<unsigned>(*current - '0');
        }
    }
    return current;
}

// Contiguous input: where eight bytes can be read, a whole word of digits is taken at once, and a
// shorter run in one step too: it is shifted to the top of the word behind zeros and read as
// eight digits.
//
// With kValue and sixteen readable bytes, the first two words are read without a branch on their
// digit counts: both results are computed and one is chosen, since runs of varying length (the
// fractions of a list of coordinates) would otherwise mispredict where the run ends.
template <bool kValue>
[[gnu::always_inline]] inline const char* read_digits(const char* current, const char* end,
                                                      uint64_t& value, std::size_t& count,
                                                      const NoCopy& /*copy*/) noexcept {
    static constexpr uint32_t kScale[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};
    const char* const start = current;
    if (is_little_endian()) {
        if constexpr (kValue) {
            if (end - current >= 16) {
                uint64_t first, second;
                std::memcpy(&first, current, sizeof first);
                std::memcpy(&second, current + 8, sizeof second);
                const uint64_t firstValues = digit_values(first);
                const uint64_t secondValues = digit_values(second);
                const int firstCount = leading_digit_count(first, firstValues);
                const int secondCount = leading_digit_count(second, secondValues);
                const uint64_t firstValue = leading_digits_value(firstValues, firstCount);
                const uint64_t secondValue = leading_digits_value(secondValues, secondCount);
                const uint64_t withinFirst = value * kScale[firstCount] + firstValue;
                const uint64_t intoSecond =
                    (value * kScale[8] + firstValue) * kScale[secondCount] + secondValue;
                const bool firstFull = firstCount == 8;
                value = firstFull ? intoSecond : withinFirst;
                const int taken = firstFull ? 8 + secondCount : firstCount;
                current += taken;
                if (taken < 16) {
                    count += static_cast<std::size_t>(current - start);
                    return current;
                }
            }
        }
        for (uint64_t word; end - current >= 8;) {
            std::memcpy(&word, current, sizeof word);
            const uint64_t values = digit_values(word);
            const int taken = leading_digit_count(word, values);
            if (taken == 0) {
                break;
            }
            if constexpr (kValue) {
                value = value * kScale[taken] + leading_digits_value(values, taken);
            }
            current += taken;
            if (taken < 8) {
                count += static_cast<std::size_t>(current - start);
                return current;
            }
        }
    }
    for (; current != end && is_digit(*current); ++current) {
        if constexpr (kValue) {
            value = value * 10 + static_cast<unsigned>(*current - '0');
        }
    }
    count += static_cast<std::size_t>(current - start);
    return current;
}

// The integer part's digits, byte by byte on every input: integer parts are mostly short, and a
// predicted loop lets the fraction be read before the value is ready, where a word's digit count
// would hold it back. Input that is not contiguous is read byte by byte anyway.
template <class It, class Copy>
[[gnu::always_inline]] inline It read_integer_digits(It current, const It& end, uint64_t& value,
                                                     std::size_t& count, Copy& copy) {
    return read_digits<true>(current, end, value, count, copy);
}

// Contiguous input: the count is the distance, not a second counter in the loop.
[[gnu::always_inline]] inline const char* read_integer_digits(const char* current, const char* end,
                                                              uint64_t& value, std::size_t& count,
                                                              const NoCopy& /*copy*/) noexcept {
    const char* const start = current;
    for (; current != end; ++current) {
        // One subtraction serves the test and the value: bytes below '0' wrap above 9.
        const unsigned digit = static_cast<unsigned char>(*current) - unsigned{'0'};
        if (digit > 9) {
            break;
        }
        value = value * 10 + digit;
    }
    count += static_cast<std::size_t>(current - start);
    return current;
}

// Reads one number, with `current` on its minus sign or first digit; on success `current` stops
// on the first byte after it and the result is null, else the result is the failure's message.
// Every byte stepped over is handed to `copy`, sign to last digit, so that the conversion can
// have the text of input that is not contiguous. Without kValue only the grammar is checked and
// `parts` means nothing, for a number that nothing receives.
//
// The integer part is too large for an Integer exactly when it holds more than 19 digits, or 19
// digits above 9223372036854775807. The exponent counts as zero when all its digits are 0.
template <bool kValue = true, class It, class Copy = const NoCopy>
[[gnu::always_inline]] inline const char* scan_number(It& current, const It& end,
                                                      NumberParts& parts, Copy&& copy = {}) {
    constexpr int64_t kExponentCap = int64_t{1} << 40;  // far beyond any double, far from overflow
    constexpr std::size_t kMaxSignificantDigits = 19;   // 10^19 - 1 < 2^64
    It p = current;
    const auto take = [&] {
        copy(*p);
        ++p;
    };
    if (p == end) {
        return kMissingDigitMessage;
    }
    parts.negative = *p == '-';
    if (parts.negative) {
        take();
        if (p == end) {
            return kMissingDigitMessage;
        }
    }

    // Integer part.
    std::size_t integerDigits = 0;
    const bool zeroInteger = *p == '0';
    if (zeroInteger) {
        take();
        integerDigits = 1;
        if (p != end && is_digit(*p)) {
            return kLeadingZeroMessage;
        }
    } else {
        if (!is_digit(*p)) {
            return kMissingDigitMessage;
        }
        if constexpr (kValue) {
            p = read_integer_digits(p, end, parts.significand, integerDigits, copy);
        } else {
            p = read_digits<false>(p, end, parts.significand, integerDigits, copy);
        }
    }
    if constexpr (kValue) {
        parts.isFloat =
            integerDigits > kMaxSignificantDigits ||
            (integerDigits == kMaxSignificantDigits &&
             parts.significand > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    }
    // A zero integer part has no significant digit; other integer parts have no leading zero.
    std::size_t significantDigits = zeroInteger ? 0 : integerDigits;

    // Fraction: its digits join the significand, each lowering the exponent by one.
    if (p != end && *p == '.') {
        take();
        const It fractionStart = p;
        std::size_t leadingZeros = 0;
        if (zeroInteger) {
            for (; p != end && *p == '0'; ++leadingZeros) {
                take();
            }
        }
        std::size_t fractionDigits = 0;
        p = read_digits<kValue>(p, end, parts.significand, fractionDigits, copy);
        if (kValue ? leadingZeros + fractionDigits == 0 : p == fractionStart) {
            return kMissingFractionMessage;
        }
        if constexpr (kValue) {
            significantDigits += fractionDigits;
            parts.exponent = -static_cast<int64_t>(leadingZeros + fractionDigits);
            parts.isFloat = true;
        }
    }

    // Exponent.
    if (p != end && (*p == 'e' || *p == 'E')) {
        take();
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            take();
        }
        if (p == end || !is_digit(*p)) {
            return kMissingExponentMessage;
        }
        int64_t exponent = 0;
        do {
            if constexpr (kValue) {
                if (*p != '0') {
                    parts.isFloat = true;
                }
                if (exponent < kExponentCap) {
                    exponent = exponent * 10 + (*p - '0');
                } else {
                    parts.exact = false;
                }
            }
            take();
        } while (p != end && is_digit(*p));
        parts.exponent += negativeExponent ? -exponent : exponent;
    }
    if constexpr (kValue) {
        parts.digits = static_cast<int64_t>(significantDigits);
        if (significantDigits > kMaxSignificantDigits) {
            parts.exact = false;
        }
    }
    current = p;
    return nullptr;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_NUMBER_SCAN_HPP
