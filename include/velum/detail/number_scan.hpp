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
#include <type_traits>  // is_same, decay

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

// Bit 7 set in each byte of `word` that is not a decimal digit; `values` is digit_values(word).
// A byte is marked when it is below '0' (the subtraction wraps) or above '9' (adding 0x46
// reaches 0x80; bytes from 0xBA up carry out of that sum instead, but keep bit 7 in the
// subtraction). A borrow or carry only moves up from a byte that is marked itself, so the lowest
// mark is exact; the marks above it may not be.
inline uint64_t non_digit_marks(uint64_t word, uint64_t values) noexcept {
    return (values | (word + 0x4646464646464646u)) & 0x8080808080808080u;
}

// The number that the digit values before the lowest mark make, where `markBit` is that mark's
// bit, 8 × (the count of digits before it) + 7: they are moved to the top of the word behind
// zeros and read as eight digits. The shift, 64 - 8 × count, is 8 + (63 - markBit): one byte's
// shift apart, so that a count of 0 shifts everything out with two defined shifts, and first,
// where the compiler leaves it a single shift rather than folding it into the multiplications.
inline uint32_t digits_before_mark(uint64_t values, int markBit) noexcept {
    return eight_digits_value((values << 8) << (63 - markBit));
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

// One word of a run of digits in contiguous input, eight readable bytes at `current`: its leading
// digits extend `value` (with kValue) and `current` moves past them. True when all eight are
// digits, and the run may go on.
template <bool kValue>
[[gnu::always_inline]] inline bool read_digit_word(const char*& current, uint64_t& value) noexcept {
    static constexpr uint32_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    uint64_t word;
    std::memcpy(&word, current, sizeof word);
    const uint64_t values = digit_values(word);
    const uint64_t marks = non_digit_marks(word, values);
    if (marks != 0) {
        const int markBit = __builtin_ctzll(marks);
        if constexpr (kValue) {
            value = value * kScale[markBit / 8] + digits_before_mark(values, markBit);
        }
        current += markBit / 8;
        return false;
    }
    if constexpr (kValue) {
        value = value * 100000000 + eight_digits_value(values);
    }
    current += 8;
    return true;
}

// A run of digits in contiguous input, from `current`: a word at a time while eight bytes can be
// read, byte by byte near the end of the input. With kValue the digits extend `value` (value × 10
// + digit each; wraps past 19 digits, which the caller knows from the run's length). Returns the
// first byte after the run. Where sixteen bytes can be read, the first two words are read
// without testing the end between them: most runs that need words end in these two (a fraction of
// up to 16 digits), and as straight code, not a loop's first turns, they compile shorter.
template <bool kValue>
[[gnu::always_inline]] inline const char* read_digit_run(const char* current, const char* end,
                                                         uint64_t& value) noexcept {
    if (is_little_endian()) {
        if (end - current >= 16 && (!read_digit_word<kValue>(current, value) ||
                                    !read_digit_word<kValue>(current, value))) {
            return current;
        }
        while (end - current >= 8) {
            if (!read_digit_word<kValue>(current, value)) {
                return current;
            }
        }
    }
    for (; current != end; ++current) {
        // One subtraction serves the test and the value: bytes below '0' wrap above 9.
        const unsigned digit = static_cast<unsigned char>(*current) - unsigned{'0'};
        if (digit > 9) {
            break;
        }
        if constexpr (kValue) {
            value = value * 10 + digit;
        }
    }
    return current;
}

constexpr int64_t kExponentCap = int64_t{1} << 40;  // far beyond any double, far from overflow
constexpr std::size_t kMaxSignificantDigits = 19;   // 10^19 - 1 < 2^64

// Whether an integer part of `digits` digits, `magnitude` being their value when there are at
// most 19, is beyond int64_t: more than 19 digits, or 19 above 9223372036854775807.
inline bool beyond_integer(std::size_t digits, uint64_t magnitude) noexcept {
    return digits >= kMaxSignificantDigits &&
           (digits > kMaxSignificantDigits ||
            magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

// scan_number for any forward iterator, byte by byte, every byte stepped over handed to `copy`.
//
// The integer part is too large for an Integer exactly when it holds more than 19 digits, or 19
// digits above 9223372036854775807. The exponent counts as zero when all its digits are 0.
template <bool kValue, class It, class Copy>
[[gnu::always_inline]] inline const char* scan_number_copying(It& current, const It& end,
                                                              NumberParts& parts, Copy& copy) {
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
        p = read_digits<kValue>(p, end, parts.significand, integerDigits, copy);
    }
    if constexpr (kValue) {
        parts.isFloat = beyond_integer(integerDigits, parts.significand);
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

// Contiguous input, read in place: scan_number without the copy. A value's integer part is read
// byte by byte: mostly short, and a loop the branch predictor learns lets the fraction be read
// before the value is ready (by words, their constants would also be held through the fraction).
// Validation reads it by words, like the fraction: byte by byte was faster on short integer
// parts but slower on long ones (ids of nine digits and more). A zero integer part's fraction
// skips its leading zeros byte by byte, so that the significant digits start after them. The
// bookkeeping is on the paths that need it: the Integer range check only without a fraction,
// the count of significant digits from where they start and end.
template <bool kValue>
[[gnu::always_inline]] inline const char* scan_number_in_place(const char*& current,
                                                               const char* end,
                                                               NumberParts& parts) noexcept {
    const char* p = current;
    if (p == end) {
        return kMissingDigitMessage;
    }
    // A branch, not an addition: the sign is mostly predictable (in a list of coordinates it
    // alternates), and a predicted branch lets the next bytes be read before this one arrives.
    const bool negative = *p == '-';
    if (negative) {
        ++p;
        if (p == end) {
            return kMissingDigitMessage;
        }
    }

    // Integer part. Its first digit is taken apart from the loop, which sees the byte after the
    // last digit and tells whether it is the point (it is not the end of the input then).
    const char* const integerStart = p;
    uint64_t significand = static_cast<unsigned char>(*p) - unsigned{'0'};
    const bool zeroInteger = significand == 0;
    bool point = false;
    if (zeroInteger) {
        ++p;
        if (p != end) {
            if (is_digit(*p)) {
                return kLeadingZeroMessage;
            }
            point = *p == '.';
        }
    } else if (significand > 9) {
        return kMissingDigitMessage;
    } else if constexpr (kValue) {
        for (++p; p != end; ++p) {
            // One subtraction serves the test and the value: bytes below '0' wrap above 9.
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit > 9) {
                point = *p == '.';
                break;
            }
            significand = significand * 10 + digit;
        }
    } else {
        p = read_digit_run<false>(p + 1, end, significand);
        point = p != end && *p == '.';
    }

    // Fraction: its digits join the significand, each lowering the exponent by one. The
    // significant digits run from `significantStart` to the fraction's end, less the point
    // between them where the integer part has any.
    bool isFloat;
    int64_t exponent = 0;
    std::size_t significantDigits;
    if (point) {
        ++p;
        const char* const fractionStart = p;
        const char* significantStart = integerStart + 1;  // +1: the point
        if (kValue && zeroInteger) {
            while (p != end && *p == '0') {
                ++p;
            }
            significantStart = p;
        }
        p = read_digit_run<kValue>(p, end, significand);
        exponent = fractionStart - p;
        if (exponent == 0) {
            return kMissingFractionMessage;
        }
        significantDigits = static_cast<std::size_t>(p - significantStart);
        isFloat = true;
    } else {
        const auto integerDigits = static_cast<std::size_t>(p - integerStart);
        significantDigits = zeroInteger ? 0 : integerDigits;
        isFloat = kValue && beyond_integer(integerDigits, significand);
    }

    // Exponent.
    bool capped = false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        if (p == end || !is_digit(*p)) {
            return kMissingExponentMessage;
        }
        int64_t written = 0;
        for (; p != end && is_digit(*p); ++p) {
            if (written < kExponentCap) {
                written = written * 10 + (*p - '0');
            } else {
                capped = true;
            }
        }
        isFloat = isFloat || written != 0;
        exponent += negativeExponent ? -written : written;
    }
    current = p;
    if constexpr (kValue) {
        parts.negative = negative;
        parts.isFloat = isFloat;
        parts.exact = !capped && significantDigits <= kMaxSignificantDigits;
        parts.significand = significand;
        parts.exponent = exponent;
        parts.digits = static_cast<int64_t>(significantDigits);
    }
    return nullptr;
}

// Reads one number, with `current` on its minus sign or first digit; on success `current` stops
// on the first byte after it and the result is null, else the result is the failure's message.
// Without kValue only the grammar is checked and `parts` means nothing, for a number that nothing
// receives. Contiguous input is read in place; other input hands every byte stepped over, sign
// to last digit, to `copy`, so that the conversion can have the text.
template <bool kValue = true, class It, class Copy = const NoCopy>
[[gnu::always_inline]] inline const char* scan_number(It& current, const It& end,
                                                      NumberParts& parts, Copy&& copy = {}) {
    if constexpr (std::is_same_v<It, const char*> && std::is_same_v<std::decay_t<Copy>, NoCopy>) {
        return scan_number_in_place<kValue>(current, end, parts);
    } else {
        return scan_number_copying<kValue>(current, end, parts, copy);
    }
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_NUMBER_SCAN_HPP
