/*
 * Checks number reading at three levels: whole documents from a case table, the eight-byte digit
 * helpers against std::from_chars, and conversion to double against strtod. For the last,
 * ConversionInputs produces about 200,000 texts, using the decimal string helpers to build exact
 * halfway points between neighbouring doubles. Each text then passes through the scanner, each
 * conversion routine and a full parse, and the resulting doubles are compared bit for bit.
 * Integers are compared by value after a cast.
 */
#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>  // from_chars
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "support/json/reader_run.hpp"
#include "velum/detail/number_scan.hpp"

// Numbers: the table of cases, the eight-byte digit scan, and conversion held against strtod.

namespace reader_test {

// Expected trees write a Float as f(...) and an Integer as bare digits, so "1.0" gives f(1) while
// "1e0" gives 1. A malformed number leaves null, but a complete one followed by a stray byte is
// kept: "12abc" leaves 12 and fails on the rest. The function sits outside the unnamed namespace,
// so other test sources can link to it.
const std::vector<Case>& NumberCases() {
    static const std::vector<Case> cases = {
        {"0", "0", ""},
        {"-0", "0", ""},
        {"-0.0", "f(-0)", ""},
        {"7", "7", ""},
        {"-12", "-12", ""},
        {"0.5", "f(0.5)", ""},
        {"1.0", "f(1)", ""},
        {"1E+2", "f(100)", ""},
        {"1e-2", "f(0.01)", ""},
        {"2.5e0", "f(2.5)", ""},
        {"10e-1", "f(1)", ""},
        {"0e5", "f(0)", ""},
        // a zero exponent keeps an Integer
        {"1e0", "1", ""},
        {"5E-00", "5", ""},
        {"-0e+0", "0", ""},
        {"1e0000000000", "1", ""},
        // the Integer/Float boundary is the int64_t maximum, 2^63 - 1, for either sign
        {"922337203685477580", "922337203685477580", ""},
        {"9223372036854775807", "9223372036854775807", ""},
        {"-9223372036854775807", "-9223372036854775807", ""},
        {"9223372036854775808", "f(9.2233720368547758e+18)", ""},
        {"9223372036854775810", "f(9.2233720368547758e+18)", ""},
        {"-9223372036854775808", "f(-9.2233720368547758e+18)", ""},
        {"92233720368547758070", "f(9.2233720368547758e+19)", ""},
        {"18446744073709551616", "f(1.8446744073709552e+19)", ""},
        {"9223372036854775807e0", "9223372036854775807", ""},
        {"9223372036854775807e1", "f(9.2233720368547758e+19)", ""},
        // beyond the range of a double: infinities, zeros and subnormals as strtod gives them
        {"1e400", "f(inf)", ""},
        {"-1e400", "f(-inf)", ""},
        {"1e4294967296", "f(inf)", ""},
        {"1e-400", "f(0)", ""},
        {"-1e-400", "f(-0)", ""},
        {"4.9e-324", "f(4.9406564584124654e-324)", ""},
        // exponents far beyond any double, with their sign, leading zeros and long mantissas
        {"-1e-99999999999999999999", "f(-0)", ""},
        {"-0e-99999999999999999999", "f(-0)", ""},
        {"0.0001e99999999999999999999", "f(inf)", ""},
        {"1000000000000000000000000e-99999999999999999999", "f(0)", ""},
        {"1e-0000000000000000000000000000400", "f(0)", ""},
        {"-9223372036854775809", "f(-9.2233720368547758e+18)", ""},
        {"1.7976931348623157e308", "f(1.7976931348623157e+308)", ""},
        // digit runs that end on and across the eight-byte words the fraction is read in
        {"0.12345678", "f(0.12345678)", ""},
        {"0.1234567812345678", "f(0.1234567812345678)", ""},
        {"12345678.9", "f(12345678.9)", ""},
        {"123456789.12345678", "f(123456789.12345678)", ""},
        {"-65.613616999999977", "f(-65.613616999999977)", ""},
        // a zero integer part's leading fraction zeros are not significant digits
        {"-0.0000", "f(-0)", ""},
        {"0.00000000000000000001234", "f(1.234e-20)", ""},
        {"0.0000000000000000000000000000000012345678901234567", "f(1.2345678901234567e-33)", ""},
        // 19 significant digits convert from their parts, 20 from the text; the same double
        {"1234567890.123456789", "f(1234567890.1234567)", ""},
        {"1234567890.1234567891", "f(1234567890.1234567)", ""},
        {"9223372036854775807.5", "f(9.2233720368547758e+18)", ""},
        {"100000000000000000000e-1", "f(1e+19)", ""},
        {"0.1e1", "f(1)", ""},
        // the integer part
        {"-", "null", kNoDigit},
        {"-a", "null", kNoDigit},
        {"- 1", "null", kNoDigit},
        {"-.5", "null", kNoDigit},
        {"01", "null", kLeadingZero},
        {"-01", "null", kLeadingZero},
        {"00", "null", kLeadingZero},
        // fraction and exponent
        {"1.", "null", kNoFraction},
        {"1.e5", "null", kNoFraction},
        {"1.x", "null", kNoFraction},
        {"-0.", "null", kNoFraction},
        {"1e", "null", kNoExponent},
        {"1E", "null", kNoExponent},
        {"1e+", "null", kNoExponent},
        {"1e-x", "null", kNoExponent},
        {"1e+-1", "null", kNoExponent},
        {"1.5e", "null", kNoExponent},
        // the byte after a number is the caller's
        {"12abc", "12", kGarbage},
        {"1.5.2", "f(1.5)", kGarbage},
        {"0x10", "0", kGarbage},
    };
    return cases;
}

}  // namespace reader_test

namespace {

using namespace reader_test;

TEST(ReaderTable, Numbers) {
    CheckCases(NumberCases());
}

// Digits are counted and valued eight bytes at a time; every byte value at every position,
// after digits and before a second odd byte (where a borrow or carry would land), gives the
// count and value std::from_chars gives.
TEST(ReaderScans, DigitWordsAgreeWithFromChars) {
    // The checks below take the first character from the lowest byte of the word, which holds only
    // on little-endian machines.
    if (!velum::detail::is_little_endian()) {
        GTEST_SKIP() << "words are read on little-endian only";
    }
    // The base text is 12345678 with one byte replaced by odd and the one after it by next. With
    // position 2, an odd 'x' leaves the leading digits 12, so count is 2 and value 12; an odd '7'
    // followed by '0' gives 12705678 and count 8.
    for (int position = 0; position < 8; ++position) {
        for (int odd = 0; odd < 256; ++odd) {
            // The digits 0 and 9, their neighbours just outside the digit range, zero, and three
            // bytes with the top bit set. 0xBA is 0x3A with that bit added.
            for (const int next : {0x30, 0x39, 0x2F, 0x3A, 0x00, 0x80, 0xBA, 0xFF}) {
                unsigned char bytes[8];
                for (int i = 0; i < 8; ++i) {
                    bytes[i] = static_cast<unsigned char>('1' + i);
                }
                bytes[position] = static_cast<unsigned char>(odd);
                // At position 7 there is no following byte to replace, so the eight values of next
                // repeat the same word.
                if (position < 7) {
                    bytes[position + 1] = static_cast<unsigned char>(next);
                }
                // The leading digits as the standard library reads them.
                uint32_t value = 0;
                const char* const text = reinterpret_cast<const char*>(bytes);
                // When the first byte is no digit, from_chars returns the start pointer and leaves
                // value untouched, so the zero it was initialised with is the expected value.
                // Eight digits reach at most 99999999, which fits uint32_t.
                const int count =
                    static_cast<int>(std::from_chars(text, text + 8, value).ptr - text);
                uint64_t word;
                std::memcpy(&word, bytes, sizeof word);
                SCOPED_TRACE(std::to_string(position) + "/" + std::to_string(odd) + "/" +
                             std::to_string(next));
                const uint64_t values = velum::detail::digit_values(word);
                const uint64_t marks = velum::detail::non_digit_marks(word, values);
                // The lowest mark belongs to the first non-digit, and its bit position divided by
                // 8 is the number of digits before it. No marks means all eight are digits; that
                // case is tested first because __builtin_ctzll is undefined for zero.
                ASSERT_EQ(marks == 0 ? 8 : __builtin_ctzll(marks) / 8, count);
                EXPECT_EQ(marks == 0
                              ? velum::detail::eight_digits_value(values)
                              : velum::detail::digits_before_mark(values, __builtin_ctzll(marks)),
                          value);
            }
        }
    }
}

// Exact decimal arithmetic on fixed-point texts, to build the halfway points between doubles.
std::string ExactDecimal(double number) {
    // The largest double has 309 integer digits, so with the point and 1100 decimals it takes 1410
    // characters plus the terminator. The smallest subnormal, 2^-1074, needs 1074 decimals, so
    // nothing is rounded away.
    std::vector<char> text(1500);
    std::snprintf(text.data(), text.size(), "%.1100f", number);  // exact: every double fits
    return text.data();
}

// Adds two unsigned decimals digit by digit from the right. Both need a point and equally many
// fraction digits, as ExactDecimal gives them, because only the integer parts are padded. "9.50"
// and "12.75" become "09.50" and "12.75" and sum to "22.25".
std::string AddDecimals(std::string a, std::string b) {
    const auto integerDigits = [](const std::string& s) {
        return s.find('.');
    };
    while (integerDigits(a) < integerDigits(b)) {
        a.insert(a.begin(), '0');
    }
    while (integerDigits(b) < integerDigits(a)) {
        b.insert(b.begin(), '0');
    }
    std::string sum(a.size(), '0');
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] == '.') {
            sum[i] = '.';
            continue;
        }
        const int digit = (a[i] - '0') + (b[i] - '0') + carry;
        sum[i] = static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    // A carry left after the top digit adds a place: "9.5" plus "0.5" leaves "0.0" with carry 1
    // and returns "10.0".
    return carry ? "1" + sum : sum;
}

// Long division by two, from the left. The input must contain a point, or the appended zero and
// the trimming at the end would change its magnitude: "20" would come out as "1".
std::string HalveDecimal(const std::string& a) {
    std::string half;
    int remainder = 0;
    // The extra zero gives the last remainder a place to go, and one is enough because 10 halves
    // to 5. "2.5" is read as 2.50 and gives 1, then 2 with remainder 1, then 5: "1.25".
    for (const char c : a + "0") {
        if (c == '.') {
            half += '.';
            continue;
        }
        const int value = remainder * 10 + (c - '0');
        half += static_cast<char>('0' + value / 2);
        remainder = value % 2;
    }
    // Leading zeros go, except the one directly before the point, since the grammar rejects "01"
    // and also needs a digit ahead of the point.
    while (half.size() > 1 && half[0] == '0' && half[1] != '.') {
        half.erase(0, 1);
    }
    // The point stops this loop, so zeros of the integer part survive. A bare point left at the
    // end is then dropped, as "1." is not a valid number.
    while (half.back() == '0') {
        half.pop_back();
    }
    if (half.back() == '.') {
        half.pop_back();
    }
    return half;
}

// The texts to convert: random digits and exponents, shortest and longer forms of random
// doubles, exact halfway points and their neighbours, the edges of the range, long mantissas.
std::vector<std::string> ConversionInputs() {
    // The fixed seed makes a given build produce the same texts on every run, so a failure can be
    // repeated.
    std::mt19937_64 random(20240611);
    const auto below = [&](uint64_t n) {
        return static_cast<int>(random() % n);
    };
    const auto digits = [&](int count, bool leadingNonZero) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += static_cast<char>('0' + (i == 0 && leadingNonZero ? 1 + below(9) : below(10)));
        }
        return out;
    };
    const auto randomDouble = [&](bool subnormal) {
        double d;
        do {
            // The mask clears the sign bit, so results are positive, which AddDecimals relies on.
            // The subnormal mask clears the exponent field as well and leaves only the 52 fraction
            // bits. Infinity, NaN and zero are drawn again.
            uint64_t bits = random() & 0x7FFFFFFFFFFFFFFFu;
            if (subnormal) {
                bits &= 0x000FFFFFFFFFFFFFu;
            }
            std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d) || d == 0);
        return d;
    };
    std::vector<std::string> inputs;

    for (int i = 0; i < 30000; ++i) {
        std::string text = below(2) ? "-" : "";
        // A quarter of the integer parts are a single 0; the others start with a non-zero digit
        // because the reader refuses leading zeros.
        text += below(4) == 0 ? "0" : digits(1 + below(25), true);
        if (below(2)) {
            text += "." + digits(1 + below(25), false);
        }
        if (below(4)) {
            text += std::string(below(2) ? "e" : "E") + (below(2) ? "-" : (below(2) ? "+" : "")) +
                    std::to_string(below(400));
        }
        inputs.push_back(text);
    }
    char text[64];
    for (int i = 0; i < 20000; ++i) {
        const double d = randomDouble(i % 10 == 0);
        // Seventeen digits identify a double uniquely, while 15 or 16 may round to a neighbour.
        // That does no harm, because strtod judges the printed text and not d itself.
        for (const int precision : {15, 16, 17, 18, 20, 25}) {
            std::snprintf(text, sizeof text, "%.*g", precision, d);
            inputs.push_back(text);
        }
    }
    for (int i = 0; i < 4000; ++i) {
        const double d = randomDouble(i % 4 == 0);
        // The largest double has no finite neighbour above it, so there is no midpoint to build
        // here; its rounding boundary is covered separately below.
        if (std::isinf(std::nextafter(d, HUGE_VAL))) {
            continue;
        }
        // Half the exact sum of two adjacent doubles is their midpoint. For 9007199254740992 and
        // 9007199254740994 it is 9007199254740993, which ties to even and converts to the lower
        // one.
        const std::string half =
            HalveDecimal(AddDecimals(ExactDecimal(d), ExactDecimal(std::nextafter(d, HUGE_VAL))));
        inputs.push_back(half);        // a tie: to even
        inputs.push_back(half + "1");  // just above
        // Skips leading zeros and the point, so that the lengths below count from the first
        // significant digit. The extra character in the cut makes room for a point among those
        // digits; for a number below 1 the point comes earlier, and one more digit is kept
        // instead.
        const std::size_t firstDigit = half.find_first_not_of("0.");
        for (const std::size_t kept : {17, 18, 19, 20, 25, 40}) {
            std::string cut =
                half.substr(0, firstDigit + kept + 1);  // just below (or the tie itself)
            // When the integer part has exactly as many digits as are kept, the cut ends on the
            // point, which the grammar would reject.
            if (cut.back() == '.') {
                cut.pop_back();
            }
            inputs.push_back(cut);
        }
    }
    // Around the largest double and the smallest subnormal.
    const std::string overflowTie =
        AddDecimals(ExactDecimal(DBL_MAX), ExactDecimal(std::ldexp(1.0, 970)));
    // This is 2^-1075, halfway between zero and the smallest subnormal; the even neighbour is
    // zero.
    const std::string underflowTie =
        HalveDecimal(AddDecimals(ExactDecimal(0), ExactDecimal(std::ldexp(1.0, -1074))));
    // The overflow tie is the largest double plus 2^970, half the gap to 2^1024, and rounds to
    // infinity. Each tie is tried as it is, slightly above and negated.
    for (const std::string& tie : {overflowTie, underflowTie}) {
        std::string trimmed = tie;
        while (trimmed.back() == '0') {
            trimmed.pop_back();
        }
        if (trimmed.back() == '.') {
            trimmed.pop_back();
        }
        inputs.push_back(trimmed);
        // The overflow tie has lost its point by now, so a bare 1 would make it ten times larger;
        // ".1" keeps it just above. The underflow tie still has its point and takes the digit
        // directly.
        inputs.push_back(trimmed + (trimmed.find('.') == std::string::npos ? ".1" : "1"));
        inputs.push_back("-" + trimmed);
    }
    // The first two forms sit near the ends of the double range, with exponents 288 to 312 and
    // -300 to -349. The others set long runs of zeros or digits against an exponent, so that an
    // extreme exponent alone does not tell whether the value is in range.
    for (int i = 0; i < 4000; ++i) {
        const std::string mantissa = digits(1 + below(20), true);
        inputs.push_back(mantissa + "e" + std::to_string(288 + below(25)));
        inputs.push_back(mantissa + "e-" + std::to_string(300 + below(50)));
        inputs.push_back("0." + std::string(below(400), '0') + mantissa + "e" +
                         std::to_string(below(400)));
        inputs.push_back(mantissa + std::string(below(400), '0') + "e-" +
                         std::to_string(below(800)));
        inputs.push_back(digits(100 + below(700), true) + "." + digits(1 + below(100), false) +
                         "e-" + std::to_string(below(700)));
    }
    // Among these, 2.4703282292062327e-324 lies just below half the smallest subnormal and the
    // text ending in 8 just above, so they convert to zero and to that subnormal.
    for (const char* edge : {"1e400",
                             "-1e400",
                             "1e-400",
                             "-1e-400",
                             "1e4294967296",
                             "1e-4294967296",
                             "1e99999999999999999999",
                             "0e99999999999999999999",
                             "4.9e-324",
                             "2e-324",
                             "2.4703282292062327e-324",
                             "2.4703282292062328e-324",
                             "2.2250738585072011e-308",
                             "1.7976931348623157e308",
                             "1.7976931348623158e308",
                             "1.7976931348623159e308",
                             "0.0",
                             "-0.0",
                             "9007199254740993",
                             "9007199254740992.5"}) {
        inputs.push_back(edge);
    }
    return inputs;
}

// Compares bits because == treats 0.0 and -0.0 as equal, while a text such as "-1e-400" must keep
// its sign.
bool SameDouble(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One Parser serves all texts, so a parse must not depend on what an earlier one left behind.
TEST(ReaderNumbers, ConversionAgreesWithStrtod) {
    Parser parser;
    std::size_t checked = 0;
    for (const std::string& text : ConversionInputs()) {
        SCOPED_TRACE(text);
        const double expected = std::strtod(text.c_str(), nullptr);
        // Both halves of the conversion: the parts alone where they answer, and the text.
        const char* stop = text.data();
        velum::detail::NumberParts parts;
        // A null return means the scanner found no error. It moves stop, which must land on the
        // end: a scan that stopped early would leave parts describing only a piece of the text.
        ASSERT_EQ(velum::detail::scan_number(stop, text.data() + text.size(), parts), nullptr);
        ASSERT_EQ(stop, text.data() + text.size());
        double fast = -1;
        // Conversion from the parts may decline, and then fast is not looked at. When it does
        // answer, it must match strtod exactly.
        const bool fromParts =
            parts.exact && velum::detail::significand_to_double(parts.significand, parts.exponent,
                                                                parts.negative, fast);
        if (fromParts) {
            ASSERT_TRUE(SameDouble(fast, expected))
                << FormatFloat(fast) << " vs " << FormatFloat(expected);
        }
        // Runs for every text, including those the parts have already answered, so this route is
        // also held to strtod on the easy inputs.
        double fromText = -1;
        ASSERT_TRUE(
            velum::detail::text_to_double(parts, text.data(), text.data() + text.size(), fromText));
        ASSERT_TRUE(SameDouble(fromText, expected))
            << FormatFloat(fromText) << " vs " << FormatFloat(expected);
        double fallback = -1;
        ASSERT_TRUE(
            velum::detail::strtod_decimal(text.data(), text.data() + text.size(), fallback));
        ASSERT_TRUE(SameDouble(fallback, expected));

        // Bare, the number ends the input; padded, its digits can be read in whole words.
        for (const std::string& document : {text, text + std::string(24, ' ')}) {
            Value output;
            ASSERT_TRUE(parser.parse(&output, nullptr, document.cbegin(), document.cend(), kStrict,
                                     nullptr))
                << parser.lastError;
            // Texts without a fraction or a non-zero exponent may be read as an Integer, so either
            // type is accepted and checked in its own way.
            if (output.type() == Value::Float) {
                ASSERT_TRUE(SameDouble(output.as_float(), expected));
            } else {
                ASSERT_EQ(output.type(), Value::Integer);
                // The integer keeps more precision than a double: 9007199254740993 is stored
                // exactly, and the cast rounds it to 9007199254740992 as strtod does. Plain == is
                // needed here because "-0" reads as Integer 0 while strtod gives -0.0.
                ASSERT_EQ(static_cast<double>(output.as_integer()), expected);
            }
        }
        // Input that is not contiguous converts the copy the scanner made of the text.
        if (!fromParts && parts.isFloat) {
            const std::list<char> bytes(text.begin(), text.end());
            Value output;
            ASSERT_TRUE(parser.parse(&output, nullptr, bytes.cbegin(), bytes.cend(), 0, nullptr))
                << parser.lastError;
            ASSERT_TRUE(SameDouble(output.as_float(), expected));
        }
        ++checked;
    }
    // Guards against a generator that quietly shrinks. The groups add up to 30000 + 120000 + 32000
    // + 6 + 20000 + 20 = 202026 texts, less 8 for each skipped midpoint, so lowering a loop count
    // can mean lowering this bound.
    EXPECT_GT(checked, 200000u);
}

}  // namespace
