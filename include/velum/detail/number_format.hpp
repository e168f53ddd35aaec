#ifndef VELUM_DETAIL_NUMBER_FORMAT_HPP
#define VELUM_DETAIL_NUMBER_FORMAT_HPP

// Number texts of the writer, formatted into a caller's stack buffer without allocation and
// independent of the locale.

#include <charconv>  // to_chars: the same digits as printf's %.17g, for the rare hard cases
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy

#include "velum/detail/power_of_five_table.hpp"

namespace velum::detail {

// Room for the longest texts, "-9223372036854775808" (20 characters) and
// "-2.2250738585072014e-308" (24), and for the fixed-size copies of the double layout.
inline constexpr std::size_t kNumberBufferSize = 48;

// Two decimal digits per entry, "00" to "99".
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^0 to 10^19, every power of ten a uint64_t holds.
struct PowersOfTen {
    uint64_t value[20];
};

constexpr PowersOfTen make_powers_of_ten() noexcept {
    PowersOfTen powers{};
    uint64_t power = 1;
    for (uint64_t& entry : powers.value) {
        entry = power;
        power *= 10;  // wraps once, after the last entry
    }
    return powers;
}

inline constexpr PowersOfTen kPowersOfTen = make_powers_of_ten();

// How many decimal digits the number has (1 for zero), without a loop: its bit length times
// log10(2) (1233 / 4096) is the digit count or one less, and one comparison with a power of ten
// tells which.
inline int decimal_length(uint64_t number) noexcept {
    const uint64_t nonZero = number | 1;  // zero has one digit, as one has
    const int bits = 64 - __builtin_clzll(nonZero);
    const int guess = (bits * 1233) >> 12;
    return guess + (nonZero >= kPowersOfTen.value[guess] ? 1 : 0);
}

// Writes the decimal text of "%lld" at the start of the buffer; returns the end of the text.
// The length is found first, then the digits are written from the end, two at a time.
inline char* format_integer(char (&buffer)[kNumberBufferSize], int64_t number) noexcept {
    // The magnitude in unsigned arithmetic: -INT64_MIN does not fit int64_t.
    uint64_t magnitude =
        number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    const int length = decimal_length(magnitude);
    char* out = buffer;
    if (number < 0) {
        *out++ = '-';
    }
    char* const end = out + length;
    char* cursor = end;
    while (magnitude >= 100) {
        cursor -= 2;
        std::memcpy(cursor, kDigitPairs + 2 * (magnitude % 100), 2);
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        std::memcpy(cursor - 2, kDigitPairs + 2 * magnitude, 2);
    } else {
        cursor[-1] = static_cast<char>('0' + magnitude);
    }
    return end;
}

// The 17 significant digits of a finite, non-zero double, rounded to nearest with ties to even
// as printf rounds them, as an integer in [10^16, 10^17), and the decimal exponent of the first:
// |number| ≈ digits × 10^(exponent - 16). False when the product below lies so close to a
// rounding boundary that its approximation cannot tell; the exact formatter then decides.
//
// |number| = m × 2^e with m of 53 bits; times 10^p, where p = 16 - k puts the result in
// [10^16, 10^18), it is m × 5^p × 2^(e+p). 5^p comes from the reader's 128-bit table, so the
// product is m times a 128-bit number, exact for p in [0, 55] and otherwise within one unit of
// its last bit, far below the margin kept around each rounding boundary.
inline bool seventeen_digits(double number, uint64_t& digits, int& exponent) noexcept {
    __extension__ using Wide = unsigned __int128;
    constexpr uint64_t kTen16 = 10000000000000000u;
    constexpr uint64_t kTen17 = 100000000000000000u;
    constexpr uint64_t kHalf = uint64_t{1} << 63;
    constexpr uint64_t kMargin = uint64_t{1} << 16;

    uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    if ((bits << 1) == 0) {
        return false;  // a zero has no first significant digit
    }
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    int e;
    if (biased == 0) {  // subnormal: normalised to 53 bits, with the exponent to match
        const int shift = __builtin_clzll(m) - 11;
        m <<= shift;
        e = -1074 - shift;
    } else {
        m |= uint64_t{1} << 52;
        e = biased - 1075;
    }
    const int k = ((e + 52) * 78913) >> 18;  // floor(log10(2^(e+52))): the exponent, or one less
    const int p = 16 - k;
    if (p < kSmallestPowerOfFive || p > kLargestPowerOfFive) {
        return false;
    }
    const int log2Power = ((217706 * p) >> 16) - p;  // floor(log2(5^p))
    // The table holds 5^p × 2^(127 - log2Power); t is the number of fraction bits in the middle word.
    const int t = 127 - 64 - e - p - log2Power;
    if (t < 1 || t > 63) {
        return false;
    }

    const std::size_t index = 2 * static_cast<std::size_t>(p - kSmallestPowerOfFive);
    const Wide low = static_cast<Wide>(m) * kPowerOfFive128[index + 1];
    const Wide high = static_cast<Wide>(m) * kPowerOfFive128[index];
    const Wide middle = (low >> 64) + static_cast<uint64_t>(high);
    const uint64_t word0 = static_cast<uint64_t>(low);
    const uint64_t word1 = static_cast<uint64_t>(middle);
    const uint64_t word2 = static_cast<uint64_t>(high >> 64) + static_cast<uint64_t>(middle >> 64);
    const uint64_t integer = (word2 << (64 - t)) | (word1 >> t);
    const uint64_t fraction = (word1 << (64 - t)) | (word0 >> t);  // the top 64 fraction bits

    // For p in [0, 55] the product is exact, and a boundary is decided exactly, ties to even;
    // the bits below the fraction's top 64 then tell a tie from a hair above it.
    const bool exact = p >= 0 && p <= 55;
    const bool restZero = (word0 << (64 - t)) == 0;
    if (integer < kTen17) {
        if (!exact && fraction - (kHalf - kMargin) <= 2 * kMargin) {
            return false;  // near .5
        }
        const bool above = fraction > kHalf || (fraction == kHalf && !restZero);
        const bool tie = fraction == kHalf && restZero;
        digits = integer + (above || (tie && (integer & 1) != 0));
        exponent = k;
    } else {  // one digit too many: round at the tens
        const uint64_t tens = integer / 10;
        const uint64_t unit = integer % 10;
        if (!exact && ((unit == 5 && fraction <= kMargin) || (unit == 4 && fraction >= ~kMargin))) {
            return false;
        }
        const bool above = unit > 5 || (unit == 5 && (fraction != 0 || !restZero));
        const bool tie = unit == 5 && fraction == 0 && restZero;
        digits = tens + (above || (tie && (tens & 1) != 0));
        exponent = k + 1;
    }
    if (digits == kTen17) {
        digits = kTen16;
        ++exponent;
    }
    return true;
}

// Lays out "%.17g" from the digits and exponent above: fixed notation for exponents -4 to 16,
// else d.ddde±XX; trailing zeros of the fraction and a bare decimal point dropped. Copies are of
// fixed sizes, cheaper than exact ones; `out` needs room for 40 bytes.
inline char* layout_seventeen_digits(char* out, bool negative, uint64_t digits,
                                     int exponent) noexcept {
    // Two halves of eight and nine digits, two digits per step, in two independent chains.
    char text[33] = {};
    uint32_t low = static_cast<uint32_t>(digits % 100000000u);
    uint32_t high = static_cast<uint32_t>(digits / 100000000u);
    for (int i = 15; i >= 9; i -= 2) {
        std::memcpy(text + i, kDigitPairs + 2 * (low % 100), 2);
        low /= 100;
        std::memcpy(text + i - 8, kDigitPairs + 2 * (high % 100), 2);
        high /= 100;
    }
    text[0] = static_cast<char>('0' + high);
    int used = 17;
    while (text[used - 1] == '0') {
        --used;  // the first digit is not 0
    }

    if (negative) {
        *out++ = '-';
    }
    if (exponent >= -4 && exponent < 17) {
        if (exponent >= 0) {  // ddd.ddd
            const int whole = exponent + 1;
            std::memcpy(out, text, 17);
            if (used <= whole) {
                return out + whole;
            }
            out[whole] = '.';
            std::memcpy(out + whole + 1, text + whole, 16);
            return out + used + 1;
        }
        std::memcpy(out, "0.000", 5);  // 0.000ddd
        out += 1 - exponent;
        std::memcpy(out, text, 17);
        return out + used;
    }
    out[0] = text[0];  // d.ddde±XX
    out[1] = '.';
    std::memcpy(out + 2, text + 1, 16);
    out += used > 1 ? used + 1 : 1;
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (magnitude >= 100) {
        *out++ = static_cast<char>('0' + magnitude / 100);
        magnitude %= 100;
    }
    std::memcpy(out, kDigitPairs + 2 * magnitude, 2);
    return out + 2;
}

// Writes the text of "%.17g" in the "C" locale at the start of the buffer; returns its end.
// For a finite, non-zero double. std::to_chars with a precision is defined to give exactly
// printf's %.*g; it decides the rare cases next to a rounding boundary.
inline char* format_float(char (&buffer)[kNumberBufferSize], double number) noexcept {
    uint64_t digits;
    int exponent;
    if (seventeen_digits(number, digits, exponent)) {
        return layout_seventeen_digits(buffer, number < 0, digits, exponent);
    }
    return std::to_chars(buffer, buffer + kNumberBufferSize, number, std::chars_format::general, 17)
        .ptr;
}

// NaN, +infinity and -infinity: all eleven exponent bits set. Read from the bits, so that no
// floating-point mode of the compiler can change the answer.
inline bool is_nan_or_infinity(double number) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    constexpr uint64_t kExponentBits = 0x7FF0000000000000ull;
    return (bits & kExponentBits) == kExponentBits;
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_NUMBER_FORMAT_HPP
