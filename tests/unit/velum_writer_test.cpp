/*
 * Checks the text that velum::Serializer produces, down to the byte, in three ways. A table of
 * values, option words and expected texts covers layout, escaping and key order. Simpler
 * references, namely snprintf for numbers and a byte-by-byte quoting function for strings, check
 * the writer on large sets of generated input. The escape scans underneath are also called
 * directly. Of, Array and Object build the values and Write runs the writer, returning success
 * together with the text, so that failures can be checked for the partial output they leave. The
 * random engines have fixed seeds.
 */
#include "velum/serializer.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using velum::SerializeOption;
using velum::Serializer;
using velum::Value;

// The option words by name, as a user writes them.
constexpr uint32_t kCompact = SerializeOption::kCompact;
// Bit 7 alone switches line breaks and indentation on. Without it the indent and line-break
// options below have no effect, as the cases for 0x01, 0x02 and 0x04 show.
constexpr uint32_t kPretty = SerializeOption::kPretty;
// The two low bits form one field, not two flags: 1 means four spaces and 2 a tab, while 0 and 3
// both give two spaces. Combining this with kIndentTab therefore yields two spaces.
constexpr uint32_t kIndentFourSpaces = SerializeOption::kIndentFourSpaces;
constexpr uint32_t kIndentTab = SerializeOption::kIndentTab;
constexpr uint32_t kCrlf = SerializeOption::kCrlf;

// The type is picked by assignment from T. A string literal arrives as const char* and becomes a
// String, an int an Integer and a double a Float.
template <class T>
Value Of(T scalar) {
    Value v;
    v = scalar;
    return v;
}

Value Array(std::initializer_list<Value> elements) {
    Value v;
    // Making the array first lets an empty list give "[]"; without it the value would stay Null
    // and be written as "null".
    v.make_array();
    for (const Value& element : elements) {
        v.push_back(element);
    }
    return v;
}

Value Object(std::initializer_list<std::pair<std::string, Value>> members) {
    Value v;
    // As in Array, this makes an empty list an empty Object. Members are added with insert, so the
    // first of two equal keys stays.
    v.make_object();
    for (const auto& [key, member] : members) {
        v.insert(key, member);
    }
    return v;
}

double FromBits(uint64_t bits) {
    double number;
    // Copying the bytes is the defined way to view an integer as a double, and it lets the tests
    // build NaN patterns and subnormals that have no literal.
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

// The writer's text of a value, and whether it succeeded.
std::pair<bool, std::string> Write(const Value& value, uint32_t option = kCompact,
                                   std::string* error = nullptr) {
    std::string text;
    // The text is returned even when the call fails, because the NaN test checks what was written
    // up to that point.
    bool ok = Serializer().serialize(std::back_inserter(text), value, option, error);
    return {ok, text};
}

std::string Printf(const char* format, double number) {
    // The longest "%.17g" text has 24 characters, as in -2.2250738585072014e-308, so nothing is
    // cut off. The decimal point follows the C locale, which is "C" unless a program changes it.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, number);
    return buffer;
}

// The value of the pretty-layout example: a: 1, b: [true, null], c: {}.
Value Sample() {
    return Object({{"a", Of(1)}, {"b", Array({Of(true), Value()})}, {"c", Object({})}});
}

struct Case {
    const char* name;
    Value value;
    uint32_t option;
    const char* expected;
};

// A value containing a zero byte must be built as a std::string with its length, as "control
// escapes" does, or the literal would end early. "high bytes and space" is not valid UTF-8 and
// still passes through unchanged: the writer escapes bytes but does not check the encoding.
std::vector<Case> WriterCases() {
    // Each row's option word may be a name or a raw number. 0xFFFFFF7F sets every bit but bit 7
    // and stays compact. 0xFFFFFFFF adds that bit, and since its indent field is then 3 it gives
    // two spaces, with CRLF line breaks.
    return {
        // Top-level scalars stand alone, with no line break in either layout.
        {"null", Value(), kCompact, "null"},
        {"null pretty", Value(), kPretty, "null"},
        {"false", Of(false), kCompact, "false"},
        {"true pretty", Of(true), kPretty, "true"},
        {"42 pretty", Of(42), kPretty, "42"},
        {"string pretty", Of("x"), kPretty | kCrlf, "\"x\""},

        // Integers as "%lld": 2^63 - 1 and -2^63 in full.
        {"zero", Of(0), kCompact, "0"},
        {"minus one", Of(-1), kCompact, "-1"},
        {"int64 max", Of(INT64_MAX), kCompact, "9223372036854775807"},
        {"int64 min", Of(INT64_MIN), kCompact, "-9223372036854775808"},

        // Doubles as "%.17g", nothing added; both zeros as 0.0.
        {"+0.0", Of(0.0), kCompact, "0.0"},
        {"-0.0", Of(-0.0), kCompact, "0.0"},
        {"2.0", Of(2.0), kCompact, "2"},
        {"100.0", Of(100.0), kCompact, "100"},
        {"0.5", Of(0.5), kCompact, "0.5"},
        {"-1.5", Of(-1.5), kCompact, "-1.5"},
        {"0.1", Of(0.1), kCompact, "0.10000000000000001"},
        {"1e17", Of(1e17), kCompact, "1e+17"},
        {"smallest subnormal", Of(5e-324), kCompact, "4.9406564584124654e-324"},
        {"largest double", Of(DBL_MAX), kCompact, "1.7976931348623157e+308"},
        {"smallest normal negated", Of(-DBL_MIN), kCompact, "-2.2250738585072014e-308"},

        // Escapes: quotation mark, backslash, tab, 0x01, 0x7F; solidus and UTF-8 unchanged.
        {"escapes", Of("\"\\/\t\x01\x7f\xc3\xa9"), kCompact,
         "\"\\\"\\\\/\\t\\u0001\\u007f\xc3\xa9\""},
        {"short escapes", Of("\b\f\n\r\t"), kCompact, "\"\\b\\f\\n\\r\\t\""},
        {"control escapes", Of(std::string("\0\x0b\x0e\x1f", 4)), 0,
         "\"\\u0000\\u000b\\u000e\\u001f\""},
        {"high bytes and space", Of(" ~\x80\xff"), kCompact, "\" ~\x80\xff\""},
        {"empty string", Of(""), kCompact, "\"\""},
        {"escape between runs", Of("ab\ncd\"ef"), kCompact, "\"ab\\ncd\\\"ef\""},
        {"keys escaped", Object({{"a\"b\n\x01/", Of(1)}}), kCompact, "{\"a\\\"b\\n\\u0001/\":1}"},

        // Members in byte-wise key order, whatever order they were added in.
        {"key order", Object({{"B", Of(1)}, {"a", Of(2)}, {"A", Of(3)}}), 0,
         "{\"A\":3,\"B\":1,\"a\":2}"},
        {"prefix key first", Object({{"ab", Of(1)}, {"a", Of(2)}, {"\xc3", Of(3)}}), 0,
         "{\"a\":2,\"ab\":1,\"\xc3\":3}"},

        // Empty containers in both layouts, also nested.
        {"empty object", Object({}), kCompact, "{}"},
        {"empty array", Array({}), kCompact, "[]"},
        {"empty object pretty", Object({}), kPretty, "{}"},
        {"empty array pretty", Array({}), kPretty, "[]"},
        {"nested empties pretty",
         Object({{"a", Object({})}, {"b", Array({})}, {"c", Array({Array({}), Object({})})}}),
         kPretty, "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    [],\n    {}\n  ]\n}"},

        // The layouts of the example value.
        {"sample compact", Sample(), kCompact, "{\"a\":1,\"b\":[true,null],\"c\":{}}"},
        {"sample pretty", Sample(), kPretty,
         "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ],\n  \"c\": {}\n}"},
        {"deep pretty", Array({Array({Object({{"k", Array({Of(1)})}})})}), kPretty,
         "[\n  [\n    {\n      \"k\": [\n        1\n      ]\n    }\n  ]\n]"},

        // Option words: bits 0-2 alone leave the layout compact; other bits are ignored.
        {"option 0", Object({{"a", Array({Of(1), Of(2)})}}), kCompact, "{\"a\":[1,2]}"},
        {"option 0x01", Object({{"a", Array({Of(1), Of(2)})}}), 0x01, "{\"a\":[1,2]}"},
        {"option 0x02", Object({{"a", Array({Of(1), Of(2)})}}), 0x02, "{\"a\":[1,2]}"},
        {"option 0x04", Object({{"a", Array({Of(1), Of(2)})}}), 0x04, "{\"a\":[1,2]}"},
        {"option 0xFFFFFF7F", Object({{"a", Array({Of(1), Of(2)})}}), 0xFFFFFF7F, "{\"a\":[1,2]}"},
        {"option 0x80", Object({{"a", Array({Of(1), Of(2)})}}), 0x80,
         "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
        {"option 0x81", Object({{"a", Array({Of(1), Of(2)})}}), 0x81,
         "{\n    \"a\": [\n        1,\n        2\n    ]\n}"},
        {"option 0x82", Object({{"a", Array({Of(1), Of(2)})}}), 0x82,
         "{\n\t\"a\": [\n\t\t1,\n\t\t2\n\t]\n}"},
        {"option 0x83", Object({{"a", Array({Of(1), Of(2)})}}), 0x83,
         "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
        {"option 0x84", Object({{"a", Array({Of(1), Of(2)})}}), 0x84,
         "{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ]\r\n}"},
        {"option 0xFFFFFFFF", Object({{"a", Array({Of(1), Of(2)})}}), 0xFFFFFFFF,
         "{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ]\r\n}"},
    };
}

TEST(Writer, WritesEachCaseExactly) {
    for (const Case& c : WriterCases()) {
        SCOPED_TRACE(c.name);
        // The marker shows that a successful call leaves the error string alone, so callers must
        // go by the returned flag and not by the string's contents.
        std::string error = "untouched";
        auto [ok, text] = Write(c.value, c.option, &error);
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(error, "untouched");
    }
}

TEST(Writer, AppendsToWhatTheOutputHolds) {
    std::string text = "prefix:";
    EXPECT_TRUE(Serializer().serialize(std::back_inserter(text), Sample(), kCompact));
    EXPECT_EQ(text, "prefix:{\"a\":1,\"b\":[true,null],\"c\":{}}");
}

TEST(Writer, OptionFieldsComeFromTheirBits) {
    // The word is 0x80 | 0x02 | 0x04. Taken apart, the indent field reads 2, while the two flags
    // read 1 and not their place values 0x04 and 0x80.
    EXPECT_EQ(kPretty | kIndentTab | kCrlf, 0x86u);
    const SerializeOption option(kPretty | kIndentTab | kCrlf);
    EXPECT_EQ(option.indentStyle, 2u);
    EXPECT_EQ(option.crlf, 1u);
    EXPECT_EQ(option.pretty, 1u);
    // A default-built option is the compact layout, the same as the word 0.
    const SerializeOption none;
    EXPECT_EQ(none.indentStyle, 0u);
    EXPECT_EQ(none.crlf, 0u);
    EXPECT_EQ(none.pretty, 0u);
}

// NaN and infinities fail the call where they stand; what was written before them stays.
// Every line is a line break and the unit once per level, also for lines deeper than a few
// hundred bytes of indentation and for units of mixed bytes (through the recursive step).
TEST(Writer, DeepLinesAndMixedUnitsIndentUnitByUnit) {
    // With four spaces per level the deepest line has 600 bytes of indentation.
    constexpr int kDepth = 150;
    Value value = Of(7);
    for (int level = 0; level < kDepth; ++level) {
        // The old value is copied into the new array before the assignment, so each round wraps it
        // in one more pair of brackets.
        value = Array({value});
    }
    // "->" has two different bytes, so it cannot be produced by repeating a single character. The
    // empty unit leaves bare line breaks.
    for (const std::string unit : {"    ", "\t", "->", ""}) {
        SCOPED_TRACE("unit '" + unit + "'");
        const auto line = [&](int level) {
            std::string text = "\r\n";
            for (int i = 0; i < level; ++i) {
                text += unit;
            }
            return text;
        };
        std::string expected = "7";
        // The expected text grows from the inside out. The container at a given level puts its
        // element one level deeper and its closing bracket at its own level; at level 0 that is
        // "[", a line break, one unit, the content, a line break and "]".
        for (int level = kDepth - 1; level >= 0; --level) {
            expected = "[" + line(level + 1) + expected + line(level) + "]";
        }

        // Attributes state the layout directly, so the unit and the line break can be strings that
        // the option word cannot express.
        Serializer::Attributes attributes;
        attributes.pretty = true;
        attributes.indentUnit = unit;
        attributes.newline = "\r\n";
        std::string text;
        auto out = std::back_inserter(text);
        ASSERT_TRUE(Serializer().serialize(out, value, attributes, 0, nullptr));
        EXPECT_EQ(text, expected);
    }
}

TEST(Writer, NanOrInfinityFailsAndLeavesThePartialText) {
    const double kInf = std::numeric_limits<double>::infinity();
    // A double whose exponent bits are all ones is an infinity when the mantissa is zero and a NaN
    // otherwise. 0x7FF0000000000001 has the quiet bit clear, and 0xFFF8000000000000 has the sign
    // bit set. The partial texts show that commas, keys and indentation are written before the
    // number is examined: "[1," already holds the comma for the element that fails.
    const struct {
        const char* name;
        Value value;
        uint32_t option;
        const char* partial;
    } cases[] = {
        {"quiet NaN", Of(std::numeric_limits<double>::quiet_NaN()), kCompact, ""},
        {"signalling NaN bits", Of(FromBits(0x7FF0000000000001ull)), kCompact, ""},
        {"negative NaN bits", Of(FromBits(0xFFF8000000000000ull)), kCompact, ""},
        {"+infinity", Of(kInf), kCompact, ""},
        {"-infinity", Of(-kInf), kPretty, ""},
        {"in an array", Array({Of(1), Of(kInf), Of(2)}), kCompact, "[1,"},
        {"in an object", Object({{"a", Of(1)}, {"b", Of(-kInf)}, {"c", Of(2)}}), 0,
         "{\"a\":1,\"b\":"},
        {"deep, pretty", Array({Of(1), Object({{"x", Array({Of(kInf)})}})}), kPretty,
         "[\n  1,\n  {\n    \"x\": [\n      "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = "before";
        auto [ok, text] = Write(c.value, c.option, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "Floating point is nan or inf.");
        EXPECT_EQ(text, c.partial);

        // The error pointer may be null; the result and the partial text must stay the same.
        auto [okWithoutError, sameText] = Write(c.value, c.option, nullptr);
        EXPECT_FALSE(okWithoutError);
        EXPECT_EQ(sameText, c.partial);
    }
}

// Escapes written one byte at a time, straight from the rules, to check the writer's faster scan.
std::string QuoteByRule(const std::string& text) {
    std::string quoted = "\"";
    // The byte must be unsigned. With a signed char, 0x80 to 0xFF would be negative, pass the test
    // for less than 0x20 and be escaped by mistake. The solidus has no case, so it is copied as it
    // is.
    for (unsigned char byte : text) {
        switch (byte) {
            case '\b':
                quoted += "\\b";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\f':
                quoted += "\\f";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    // A backslash, the u, four digits and the terminator take seven of the eight
                    // bytes.
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    quoted += escape;
                } else {
                    quoted += static_cast<char>(byte);
                }
        }
    }
    return quoted + "\"";
}

// Strings of every length around the scan's eight-byte words, made of the bytes next to each
// boundary of the escape set, with the escapes at every position.
TEST(Writer, StringsMatchTheByteRules) {
    // Besides the neighbours of 0x20, 0x22, 0x5C and 0x7F, the list has bytes that match an
    // escaped one once their top bit is dropped, such as 0xA2 for the quotation mark and 0xDC for
    // the backslash. A word-wide scan that ignored that bit would stop at them.
    const unsigned char kBytes[] = {0x00, 0x01, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x2F,
                                    0x5B, 0x5C, 0x5D, 0x61, 0x7E, 0x7F, 0x80, 0x9F,
                                    0xA0, 0xA2, 0xDC, 0xFF, 0x08, 0x0A, 0x0D};
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, sizeof kBytes - 1);
    std::uniform_int_distribution<int> plain(0, 3);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 40, which gives up to five whole words with every possible
        // remainder. In 20000 rounds each length comes up about 488 times.
        std::string text(static_cast<size_t>(round % 41), 'a');
        for (char& c : text) {
            // About one byte in four is replaced, which leaves runs of plain letters long enough
            // for the scan to pass whole words.
            if (plain(random) == 0) {
                c = static_cast<char>(kBytes[pick(random)]);
            }
        }
        auto [ok, written] = Write(Of(text));
        ASSERT_TRUE(ok);
        ASSERT_EQ(written, QuoteByRule(text)) << "input of " << text.size() << " bytes";
    }
}

// A value that reaches every path of the writer: all 256 bytes in a string, every type, nesting.
Value EveryPath() {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    return Object(
        {{"bytes", Of(bytes)},
         {"key\t\"", Array({Value(), Of(true), Of(false), Of(-7), Of(0.25), Of(-0.0), Object({})})},
         {"nested", Object({{"x", Array({Array({}), Of(1e300)})}})}});
}

// Any output iterator of char gives the bytes of the back-insert iterator on a std::string.
TEST(Writer, OtherOutputIteratorsGiveTheSameBytes) {
    const Value value = EveryPath();
    for (uint32_t option :
         {kCompact, kPretty, kPretty | kIndentFourSpaces, kPretty | kIndentTab, kPretty | kCrlf}) {
        SCOPED_TRACE(option);
        // The back-insert result on a std::string is the reference for the three other kinds of
        // output below.
        const auto [ok, expected] = Write(value, option);
        ASSERT_TRUE(ok);

        std::ostringstream stream;
        EXPECT_TRUE(Serializer().serialize(std::ostreambuf_iterator<char>(stream), value, option));
        EXPECT_EQ(stream.str(), expected);

        std::vector<char> bytes;
        EXPECT_TRUE(Serializer().serialize(std::back_inserter(bytes), value, option));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

        // One extra byte is a guard. If the '#' survives, the writer stopped after exactly
        // expected.size() bytes and added no terminator. With a bare pointer it cannot know how
        // much room there is, so the caller has to provide enough.
        std::vector<char> buffer(expected.size() + 1, '#');
        EXPECT_TRUE(Serializer().serialize(buffer.data(), value, option));
        EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), expected);
        EXPECT_EQ(buffer.back(), '#');
    }
}

// The writer's doubles are byte for byte those of snprintf("%.17g") in the "C" locale, and its
// integers those of "%lld".
class WriterNumbers : public ::testing::Test {
protected:
    // NaN and infinities are passed over, since the writer has no text for them; this lets callers
    // feed in any bit pattern.
    void ExpectLikePrintf(double number) {
        if (std::isnan(number) || std::isinf(number)) {
            return;
        }
        auto [ok, text] = Write(Of(number));
        // ASSERT_TRUE returns from this helper alone, and the calling test goes on with its next
        // number.
        ASSERT_TRUE(ok);
        // -0.0 compares equal to 0.0, so both zeros expect "0.0", where "%.17g" would print 0 and
        // -0.
        const std::string expected = number == 0.0 ? "0.0" : Printf("%.17g", number);
        if (text != expected) {
            uint64_t bits;
            std::memcpy(&bits, &number, sizeof bits);
            // The bits are printed as well because they identify the double exactly and can be
            // given to FromBits to repeat the case.
            ADD_FAILURE() << "bits 0x" << std::hex << bits << ": wrote " << text << ", %.17g gives "
                          << expected;
            ++failures_;
        }
    }

    // The neighbours on either side are where a digit routine that is right for a round number may
    // be wrong by one. At DBL_MAX the upper neighbour is DBL_MAX itself, so no infinity arises.
    void ExpectAround(double number) {
        ExpectLikePrintf(number);
        ExpectLikePrintf(std::nextafter(number, 0.0));
        ExpectLikePrintf(std::nextafter(number, DBL_MAX));
        ExpectLikePrintf(-number);
    }

    // Loops stop once this reaches 10, so a broken writer does not print a million failures.
    // GoogleTest builds a new fixture for each test, so the count starts at 0 and the random
    // sequence at its seed every time.
    int failures_ = 0;
    std::mt19937_64 random_{20240611};
};

TEST_F(WriterNumbers, RandomBitPatternsMatchPrintf) {
    for (int i = 0; i < 1000000 && failures_ < 10; ++i) {
        // One exponent in 2048 is the one for NaN and infinity, so about 490 of the million
        // patterns are skipped.
        ExpectLikePrintf(FromBits(random_()));
    }
}

TEST_F(WriterNumbers, EveryExponentMatchesPrintf) {
    // Random mantissas under each of the 2047 finite exponents, subnormals included.
    for (uint64_t exponent = 0; exponent < 0x7FF && failures_ < 10; ++exponent) {
        for (int i = 0; i < 100; ++i) {
            const uint64_t mantissa = random_() & 0x000FFFFFFFFFFFFFull;
            // The exponent goes to bits 52 to 62 above the 52-bit mantissa, and a separate draw
            // supplies the sign in bit 63. Exponent 1023, for example, gives magnitudes from 1 up
            // to just below 2. The loop stops before 0x7FF, which holds no finite number.
            ExpectLikePrintf(FromBits((exponent << 52) | mantissa | (random_() & (1ull << 63))));
        }
    }
}

TEST_F(WriterNumbers, EveryDayNumbersMatchPrintf) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> digits(0, 999999);
    std::uniform_int_distribution<int> scale(0, 9);
    for (int i = 0; i < 200000 && failures_ < 10; ++i) {
        ExpectLikePrintf(unit(random_));
        // Digits 12345 with scale 3 give 12.345. Most such decimals have no exact double, so all
        // 17 digits come into play.
        ExpectLikePrintf(digits(random_) /
                         std::pow(10.0, scale(random_)));  // decimals such as 12.345
    }
}

TEST_F(WriterNumbers, EdgeValuesMatchPrintf) {
    // 1e16 and 1e17 lie on either side of the point where "%.17g" changes form: the first is
    // written out in full, the second as 1e+17.
    for (double number :
         {5e-324, DBL_MIN, DBL_MAX, DBL_EPSILON, 1e17, 1e16, 1e15, 0.1, 0.2, 0.3, 1.0 / 3.0,
          2.0 / 3.0, 123456789012345678.0, 9.5, 0.5, 1.5, 2.5, 1e23, 5e-310}) {
        ExpectAround(number);
    }
    // The exponents run from the smallest subnormal, 2^-1074, to the largest power of two that is
    // finite. Among normal numbers the gap below a power of two is half the gap above it, which
    // makes these a special case when digits are chosen.
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        ExpectAround(std::ldexp(1.0, exponent));
    }
    for (int exponent = -323; exponent <= 308; ++exponent) {
        // strtod gives the double nearest to each power of ten, so the whole decimal range is
        // covered without the rounding errors that repeated multiplication would add.
        ExpectAround(std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr));
    }
    const double kTwo53 = 9007199254740992.0;  // 2^53: above it not every integer is a double
    for (int offset = -1000; offset <= 1000; ++offset) {
        ExpectAround(kTwo53 + offset);
    }
    for (int64_t integer = -100000; integer <= 100000; ++integer) {
        // Whole numbers are written without a point or exponent, as in 100, and 0 takes the "0.0"
        // form.
        ExpectLikePrintf(static_cast<double>(integer));
    }
}

TEST_F(WriterNumbers, TiesAtTheSeventeenthDigitMatchPrintf) {
    // m / 2^(p+1) with m odd has 18 significant digits ending in 5 when m × 5^p / 2 lies in
    // [10^16, 10^17): exactly halfway between two 17-digit texts, which go to the even one.
    for (int p = 1; p <= 23 && failures_ < 10; ++p) {
        // For p = 1 the lower bound is 4 × 10^15. The next odd m, 4000000000000001, divided by 4
        // is 1000000000000000.25, which has 18 digits. It lies halfway between the texts ending in
        // .2 and .3, and the even one, .2, is expected.
        const double lowest = std::ceil(2e16 / std::pow(5.0, p));
        // The second limit is 2^53 - 1: up to there every integer is exact as a double, so m is
        // not rounded on the way.
        const double highest = std::min(2e17 / std::pow(5.0, p), 9007199254740991.0);
        std::uniform_real_distribution<double> between(lowest, highest);
        for (int i = 0; i < 2000; ++i) {
            // Setting the lowest bit makes m odd. An even m would cancel against the power of two
            // and lose the final 5.
            const auto m = static_cast<uint64_t>(between(random_)) | 1;
            // ldexp changes just the exponent, so the value stays exactly on the tie.
            ExpectAround(std::ldexp(static_cast<double>(m), -(p + 1)));
        }
    }
}

TEST_F(WriterNumbers, IntegersMatchPrintf) {
    std::vector<int64_t> numbers = {
        INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX - 1, 0, -1, 1, 9, 10, -10};
    // The bound keeps the multiplication from overflowing: 10^17 is the last power used, and the
    // step to 10^18 still fits. The numbers around each power are where the count of digits
    // changes, such as 99, 100 and 101.
    for (int64_t power = 1; power <= INT64_MAX / 10; power *= 10) {
        for (int64_t near : {power - 1, power, power + 1}) {
            numbers.push_back(near);
            numbers.push_back(-near);
        }
    }
    for (int i = 0; i < 100000; ++i) {
        // Unshifted, nearly all random numbers would have 18 or 19 digits. A shift by 0 to 63
        // places spreads them over every length, and converting to a signed type first keeps the
        // negative ones negative.
        numbers.push_back(static_cast<int64_t>(random_()) >> (random_() % 64));
    }
    for (int64_t number : numbers) {
        char expected[32];
        // The cast matches "%lld", since int64_t is long on some platforms. The longest text, that
        // of INT64_MIN, takes 20 characters.
        std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(number));
        auto [ok, text] = Write(Of(number));
        ASSERT_TRUE(ok);
        ASSERT_EQ(text, expected);
    }
}

// The scans for the next byte to escape agree with the escape table for each kind of such byte
// at every position of runs of every length, from every alignment; the sixteen-byte scan is the
// build's choice on x86, the word scan everywhere else.
TEST(WriterScans, EscapeScansAgreeWithTheTable) {
    std::vector<char> buffer(80, 'a');
    buffer[3] = static_cast<char>(0xE3);  // bytes above 0x7F need no escape
    // 0xA2 is the quotation mark's 0x22 with the top bit set, so a scan that dropped this bit
    // would stop here.
    buffer[4] = static_cast<char>(0xA2);
    // Sixteen consecutive starting points cover every alignment to a sixteen-byte block, wherever
    // the vector's storage begins. Offset and length together stay within 64 of the 80 bytes.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; offset + length <= 64; ++length) {
            // stop equal to length stands for a run with nothing to escape. No mark is placed
            // then, and the expected result, first + stop, is the end of the run.
            for (std::size_t stop = 0; stop <= length; ++stop) {
                // The marks cover both ends of the control range, then the quotation mark, the
                // backslash and 0x7F.
                for (const char mark : {'\0', '\x1F', '"', '\\', '\x7F'}) {
                    // A new copy each time removes the mark of the previous round, which could
                    // otherwise be found first.
                    std::vector<char> text = buffer;
                    const char* const first = text.data() + offset;
                    if (stop < length) {
                        text[offset + stop] = mark;
                    }
                    const char* const last = first + length;
                    SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(length) + "/" +
                                 std::to_string(stop) + "/" + std::to_string(mark));
                    EXPECT_EQ(velum::detail::find_escape_words(first, last), first + stop);
                    EXPECT_EQ(velum::detail::find_escape(first, last), first + stop);
#if defined(__SSE2__)
                    // The macro is defined when the compiler targets SSE2, so other builds check
                    // the two scans above and do not refer to this function.
                    EXPECT_EQ(velum::detail::find_escape_sse2(first, last), first + stop);
#endif
                }
            }
        }
    }
}

}  // namespace
