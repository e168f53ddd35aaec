/*
 * Feeds JSON texts to the reader and compares the tree, the message and the events with expected
 * texts. A table row goes through CheckCases and ParseTree to ParseRange, which runs a fresh
 * Parser; ReaderModes walks the same tables again with the other modes and iterator kinds.
 * Describe turns a Value into text and Recorder does the same for events, so expectations can be
 * written as strings. Further tests compare the block scans with a byte loop and the number
 * conversion with strtod, and the last one reads whole corpus documents in each mode.
 */
#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/json/event_tree.hpp"

namespace {

using velum::AbstractParseHandler;
using velum::ParseOption;
using velum::Parser;
using velum::Value;
using namespace std::string_literals;

// The reader's messages, written out here so that a changed text fails the tests.
constexpr char kUnexpectedCharacter[] = "Unexpected character exists while parsing.";
constexpr char kInvalidBoolean[] = "Invalid boolean type string exists.";
constexpr char kInvalidNull[] = "Invalid null type string exists.";
// One text for several places: a missing key, a missing colon, and a missing comma or closing
// brace after a member value. ObjectCases has rows for each, so splitting the message means
// changing those rows.
constexpr char kObjectString[] = "Unexpected string exists while parsing object.";
// Expected just for a closing brace right after a comma while trailing commas are not allowed.
// {"a":1,} gives this text, but {"a":1,x} gives kObjectString.
constexpr char kObjectComma[] = "Unexpected comma exists while parsing object.";
// Expected after an element when neither a comma nor the closing bracket follows, the end of the
// input included: both [1 2] and [1 give it.
constexpr char kArrayString[] = "Unexpected string exists while parsing array.";
constexpr char kArrayComma[] = "Unexpected comma exists while parsing array.";
constexpr char kGarbage[] = "Gabage string exists after json string.";
constexpr char kCancel[] = "SAX handler cancels parsing.";
constexpr char kTooDeep[] = "Nesting depth exceeds the limit while parsing.";
constexpr char kMissingQuote[] = "Expected string ending character '\"' is not found.";
constexpr char kBadEscape[] = "Unexpected escape character is found while parsing string.";
constexpr char kBadHex[] = "Invalid unicode hex string is found while parsing string.";
constexpr char kBadSurrogate[] = "Invalid unicode surrogate pair is found while parsing string.";
constexpr char kNoDigit[] = "Digit is not found while parsing number.";
constexpr char kLeadingZero[] = "Unexpected '0' character is found while parsing number.";
constexpr char kNoFraction[] = "Digit is not found after the decimal point while parsing number.";
constexpr char kNoExponent[] = "Digit is not found after exponent keyword while parsing number.";

// The option words by name, as a user writes them.
constexpr uint32_t kStrict = ParseOption::kStrict;
// Plain 32-bit words, so they can be combined with | and stored in a Case; ParseRange turns the
// word into a ParseOption.
constexpr uint32_t kAllowTrailingComma = ParseOption::kAllowTrailingComma;
constexpr uint32_t kIgnoreTrailingGarbage = ParseOption::kIgnoreTrailingGarbage;

// --- Describing values and inputs -----------------------------------------------------------

std::string Printable(const std::string& bytes) {
    // The backslash and the quote are written as hex too. Each backslash in the result therefore
    // starts a \xHH group, and the quotes Describe puts around a string cannot be confused with
    // its content.
    std::string out;
    for (const char c : bytes) {
        // Plain char may be signed; without this step 0xFF would reach the format as a negative
        // int and print as FFFFFFFF instead of FF.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
            out.push_back(c);
        } else {
            // A backslash, an x, two digits and the closing NUL need five bytes.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

std::string FormatFloat(double number) {
    // Seventeen significant digits tell any two finite doubles apart, so equal texts mean equal
    // values, the sign of zero included. The longest finite text, with sign, point and a
    // three-digit exponent, has 24 characters.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", number);
    return text;
}

// A compact picture of a value: Integers plain, Floats as f(...), strings quoted with
// unprintable bytes as \xHH, members in the Object's key order.
std::string Describe(const Value& value) {
    // Containers are described recursively. Equal pictures stand for equal trees in these tests,
    // so each type has to look different: the %g format prints 1.0 as 1, and only the f(...)
    // around it keeps that Float apart from the Integer 1.
    switch (value.type()) {
        case Value::Null:
            return "null";
        case Value::Boolean:
            return value.as_boolean() ? "true" : "false";
        case Value::Integer:
            return std::to_string(value.as_integer());
        case Value::Float:
            return "f(" + FormatFloat(value.as_float()) + ")";
        case Value::String:
            return "\"" + Printable(value.as_string()) + "\"";
        case Value::Object: {
            std::string out = "{";
            for (const auto& [key, member] : value.as_object()) {
                // A size of 1 means that just the opening brace is there, so the first member gets
                // no comma. The array branch below uses the same test.
                if (out.size() > 1) out += ",";
                out += "\"" + Printable(key) + "\":" + Describe(member);
            }
            return out + "}";
        }
        case Value::Array: {
            std::string out = "[";
            for (const Value& element : value.as_array()) {
                if (out.size() > 1) out += ",";
                out += Describe(element);
            }
            return out + "]";
        }
    }
    // Reached only when type() returns something other than the seven cases above.
    return "?";
}

// --- Receivers ------------------------------------------------------------------------------

// Records every event as a short text: key(a), end_array(2), float(2.5), ...
class Recorder : public AbstractParseHandler {
public:
    // Kept in arrival order and never cleared here, so a recorder used for two runs holds the
    // events of both, one after the other.
    std::vector<std::string> events;

    bool on_null() override { return Add("null"); }
    bool on_boolean(const bool& value) override {
        return Add(value ? "boolean(true)" : "boolean(false)");
    }
    bool on_integer(const int64_t& value) override {
        return Add("integer(" + std::to_string(value) + ")");
    }
    bool on_float(const double& value) override { return Add("float(" + FormatFloat(value) + ")"); }
    // No quotes are added, unlike in Describe: the string s is recorded as string(s).
    bool on_string(const std::string& text) override {
        return Add("string(" + Printable(text) + ")");
    }
    bool on_start_array() override { return Add("start_array"); }
    bool on_end_array(const uint64_t& count) override {
        return Add("end_array(" + std::to_string(count) + ")");
    }
    bool on_start_object() override { return Add("start_object"); }
    bool on_key(const std::string& key) override { return Add("key(" + Printable(key) + ")"); }
    bool on_end_object(const uint64_t& count) override {
        return Add("end_object(" + std::to_string(count) + ")");
    }

protected:
    // The event methods return what Add returns, so a subclass can change the answer to the reader
    // in this one place. Returning true lets the run go on.
    virtual bool Add(std::string event) {
        events.push_back(std::move(event));
        return true;
    }
};

// Records events and cancels the run at the event with the given index (counted from 0).
class Countdown : public Recorder {
public:
    explicit Countdown(std::size_t cancelAt) : cancelAt_(cancelAt) {}

private:
    bool Add(std::string event) override {
        // The event is stored before the answer is worked out, so the cancelling event is itself
        // in the list. With index 2 the third event makes the size 3 and returns false. Events
        // after that would get true again and be stored, which is how a reader that goes on after
        // a cancel would be noticed.
        Recorder::Add(std::move(event));
        return events.size() != cancelAt_ + 1;
    }
    std::size_t cancelAt_;
};

// --- Running the reader ---------------------------------------------------------------------

struct Outcome {
    // The default is failure; ParseRange overwrites it with the result of the run.
    bool ok = false;
    std::string message;
    // Filled from the output when there is one, after a failed run as well; in the event and
    // validation modes it stays a default Value.
    Value tree;
};

// Makes one run with a parser of its own. The two pointers choose the mode: an output alone builds
// the tree, a handler alone receives the events, both together build the tree and send keys and
// ends, and neither just validates. The output is used as the caller left it, so existing content
// matters.
template <class It>
Outcome ParseRange(It begin, It end, uint32_t option, Value* output,
                   AbstractParseHandler* handler) {
    Parser parser;
    Outcome run;
    // A value the reader does not use, so a run that leaves the caller's message untouched is
    // noticed even when it succeeds.
    run.message = "unset";
    run.ok = parser.parse(output, handler, begin, end, ParseOption(option), &run.message);
    // EXPECT rather than ASSERT, because the fatal macros return without a value and cannot be
    // used in a function that returns an Outcome.
    EXPECT_EQ(run.message, parser.lastError);
    if (output != nullptr) run.tree = *output;
    return run;
}

// Tree mode over the iterator of std::string, the one the tool uses.
Outcome ParseTree(const std::string& text, uint32_t option = kStrict) {
    Value output;
    return ParseRange(text.cbegin(), text.cend(), option, &output, nullptr);
}

// --- Tables ---------------------------------------------------------------------------------

struct Case {
    // A std::string and not a C string, because some inputs contain NUL bytes; those rows use the
    // s suffix, which keeps the full length.
    std::string text;
    // Written the way Describe prints it, which means members in key order, Floats as f(...) and
    // special bytes as \xHH.
    const char* tree;     // the output afterwards, starting from Null
    const char* message;  // empty when the run succeeds
    uint32_t option = kStrict;
};

void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Names the row in failure output; the rows share the checks below, so the line number
        // alone would not tell which one failed.
        SCOPED_TRACE("input: " + Printable(c.text) + " option: " + std::to_string(c.option));
        const Outcome run = ParseTree(c.text, c.option);
        // An empty message and success have to go together, in both directions.
        EXPECT_EQ(run.ok, *c.message == '\0');
        EXPECT_EQ(run.message, c.message);
        // Compared for failed rows too: what a broken input leaves in the output is part of what
        // the tables fix.
        EXPECT_EQ(Describe(run.tree), c.tree);
    }
}

const std::vector<Case>& LiteralCases() {
    // The first letter chooses the literal, so a wrong first letter is an unexpected character
    // (True), while a wrong later one gets the literal's own message (tRue). The table is a local
    // static because AllTables hands out its address, which has to stay valid after the return.
    static const std::vector<Case> cases = {
        {"null", "null", ""},
        {"true", "true", ""},
        {"false", "false", ""},
        {" \t\r\ntrue \t\r\n", "true", ""},
        // a value is expected
        {"", "null", kUnexpectedCharacter},
        {" \t\r\n", "null", kUnexpectedCharacter},
        {"x", "null", kUnexpectedCharacter},
        {"+1", "null", kUnexpectedCharacter},
        {"\v1", "null", kUnexpectedCharacter},  // vertical tab is not whitespace
        {"\f1", "null", kUnexpectedCharacter},
        {"\0"s, "null", kUnexpectedCharacter},
        {"True", "null", kUnexpectedCharacter},
        // literals are matched letter by letter
        {"t", "null", kInvalidBoolean},
        {"tru", "null", kInvalidBoolean},
        {"trux", "null", kInvalidBoolean},
        {"tRue", "null", kInvalidBoolean},
        {"f", "null", kInvalidBoolean},
        {"fals", "null", kInvalidBoolean},
        {"falsy", "null", kInvalidBoolean},
        {"n", "null", kInvalidNull},
        {"nul", "null", kInvalidNull},
        {"nulL", "null", kInvalidNull},
        // the byte after the last letter belongs to the caller: here, the trailing check
        {"truex", "true", kGarbage},
        {"nullx", "null", kGarbage},
        {"false0", "false", kGarbage},
    };
    return cases;
}

const std::vector<Case>& TrailingCases() {
    // The value is complete before the bytes after it are examined, so the kGarbage rows still
    // show it in the tree. A NUL ends the examination only if nothing but whitespace comes before
    // it: "{} \0garbage" passes, "{} x\0" does not.
    static const std::vector<Case> cases = {
        {"1 2", "1", kGarbage},
        {"1 2", "1", "", kIgnoreTrailingGarbage},
        {"1\v", "1", kGarbage},
        {"[1]]", "[1]", kGarbage},
        {"[1]]", "[1]", "", kIgnoreTrailingGarbage},
        {"{}x", "{}", "", kIgnoreTrailingGarbage},
        {"{} \t\r\n", "{}", ""},
        // a NUL byte ends the examination
        {"{} \0garbage"s, "{}", ""},
        {"1\0"s, "1", ""},
        {"{}\0\0"s, "{}", ""},
        {"{} x\0"s, "{}", kGarbage},
        // the byte order mark is skipped only as the very first bytes
        {"\xEF\xBB\xBF{}", "{}", ""},
        {"\xEF\xBB\xBF \"x\"", "\"x\"", ""},
        {"\xEF\xBB\xBF", "null", kUnexpectedCharacter},
        {"\xEF{}", "null", kUnexpectedCharacter},
        {"\xEF\xBB{}", "null", kUnexpectedCharacter},
        {"\xEF\xBB\xBE{}", "null", kUnexpectedCharacter},
        {" \xEF\xBB\xBF{}", "null", kUnexpectedCharacter},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "null", kUnexpectedCharacter},
        {"{}\xEF\xBB\xBF", "{}", kGarbage},
    };
    return cases;
}

const std::vector<Case>& StringCases() {
    // The escapes sit on both sides of each change in UTF-8 length: 7F and 80, 7FF and 800, FFFF
    // and the first surrogate pair. For the pair D83D DE00 the code point is 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, which takes the four bytes F0 9F 98 80. A high surrogate with broken
    // hex digits in its second half reports the hex error, not the surrogate error. In the failed
    // rows nothing of the string is stored, not even the part before the error.
    static const std::vector<Case> cases = {
        {R"("")", R"("")", ""},
        {R"("abc")", R"("abc")", ""},
        {R"("\"\\\/\b\f\n\r\t")", R"("\x22\x5C/\x08\x0C\x0A\x0D\x09")", ""},
        // raw bytes are copied unchanged, control bytes and invalid UTF-8 included
        {"\"a\tb\xFF\x01\"", R"("a\x09b\xFF\x01")", ""},
        {"\"\xC3\xA9\"", R"("\xC3\xA9")", ""},
        // \u escapes, one to four UTF-8 bytes
        {R"("\u0041")", R"("A")", ""},
        {R"("\u0000")", R"("\x00")", ""},
        {R"("\u007F")", R"("\x7F")", ""},
        {R"("\u0080")", R"("\xC2\x80")", ""},
        {R"("\u00e9\u00E9")", R"("\xC3\xA9\xC3\xA9")", ""},
        {R"("\u07FF")", R"("\xDF\xBF")", ""},
        {R"("\u0800")", R"("\xE0\xA0\x80")", ""},
        {R"("\u20AC")", R"("\xE2\x82\xAC")", ""},
        {R"("\uD7FF")", R"("\xED\x9F\xBF")", ""},
        {R"("\uE000")", R"("\xEE\x80\x80")", ""},
        {R"("\uFFFF")", R"("\xEF\xBF\xBF")", ""},
        {R"("\uD83D\uDE00")", R"("\xF0\x9F\x98\x80")", ""},
        {R"("\ud83d\ude00")", R"("\xF0\x9F\x98\x80")", ""},
        {R"("\uD800\uDC00")", R"("\xF0\x90\x80\x80")", ""},
        {R"("\uDBFF\uDFFF")", R"("\xF4\x8F\xBF\xBF")", ""},
        {R"("a\u0041b\nc")", R"("aAb\x0Ac")", ""},
        // the input ends inside the string
        {R"(")", "null", kMissingQuote},
        {R"("abc)", "null", kMissingQuote},
        {R"("abc\")", "null", kMissingQuote},
        {R"("\u0041)", "null", kMissingQuote},
        {R"("\uD83D\uDE00)", "null", kMissingQuote},
        // escapes
        {R"("\x")", "null", kBadEscape},
        {R"("\U0041")", "null", kBadEscape},
        {R"("\)", "null", kBadEscape},
        {R"("\u12")", "null", kBadHex},
        {R"("\u123")", "null", kBadHex},
        {R"("\u12G4")", "null", kBadHex},
        {R"("\u)", "null", kBadHex},
        {R"("\u12)", "null", kBadHex},
        // surrogates: a complete high-low pair or nothing
        {R"("\uDE00")", "null", kBadSurrogate},
        {R"("\uDC00\uD800")", "null", kBadSurrogate},
        {R"("\uDFFF")", "null", kBadSurrogate},
        {R"("\uD83D")", "null", kBadSurrogate},
        {R"("\uD83Dx")", "null", kBadSurrogate},
        {R"("\uD83D\n")", "null", kBadSurrogate},
        {R"("\uD83D\u0041")", "null", kBadSurrogate},
        {R"("\uD83D\uD83D")", "null", kBadSurrogate},
        {R"("\uD83D\uE000")", "null", kBadSurrogate},
        {R"("\uD83D)", "null", kBadSurrogate},
        {R"("\uD83D\)", "null", kBadSurrogate},
        {R"("\uD83D\uDE0")", "null", kBadHex},
        {R"("\uD83D\uDE)", "null", kBadHex},
    };
    return cases;
}

const std::vector<Case>& NumberCases() {
    // A number stays an Integer when it has no fraction, its exponent is zero or absent, and its
    // magnitude is at most 2^63 - 1. So -0 is the Integer 0 and loses its sign, -0.0 is a Float
    // and keeps it, and 0e5 is a Float although its value is zero. The magnitude decides for
    // negative numbers as well, which makes -9223372036854775808 a Float even though an int64_t
    // could hold it.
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

const std::vector<Case>& ArrayCases() {
    // Null in a failed row marks an element that was begun and not stored. [1,x] style input
    // therefore ends in null, while [1,] does not: the closing bracket is recognised before an
    // element is begun. The same holds for [1 2], where the failure comes after the element 1 and
    // before another.
    static const std::vector<Case> cases = {
        {"[]", "[]", ""},
        {"[ ]", "[]", ""},
        {"[\t\r\n]", "[]", ""},
        {"[1]", "[1]", ""},
        {R"([1,"a",true,null,2.5,[],{}])", R"([1,"a",true,null,f(2.5),[],{}])", ""},
        {" [ 1 , [ 2 , [ ] ] ] ", "[1,[2,[]]]", ""},
        // trailing commas
        {"[1,]", "[1]", kArrayComma},
        {"[1,]", "[1]", "", kAllowTrailingComma},
        {"[1,2 , ]", "[1,2]", "", kAllowTrailingComma},
        {"[1,,]", "[1,null]", kUnexpectedCharacter, kAllowTrailingComma},
        {"[,1]", "[null]", kUnexpectedCharacter},
        {"[,1]", "[null]", kUnexpectedCharacter, kAllowTrailingComma},
        {"[,]", "[null]", kUnexpectedCharacter, kAllowTrailingComma},
        // after an element: a comma or the closing bracket
        {"[1 2]", "[1]", kArrayString},
        {"[1}", "[1]", kArrayString},
        {"[1:2]", "[1]", kArrayString},
        {"[1", "[1]", kArrayString},
        {"[1 ", "[1]", kArrayString},
        {"[[1,2],[3", "[[1,2],[3]]", kArrayString},
        // an element is expected
        {"[", "[null]", kUnexpectedCharacter},
        {"[ ", "[null]", kUnexpectedCharacter},
        {"[1,", "[1,null]", kUnexpectedCharacter},
        {"[1, ", "[1,null]", kUnexpectedCharacter},
        {"[1,2,x]", "[1,2,null]", kUnexpectedCharacter},
        {"[1,2,]]", "[1,2]", kArrayComma},
        // a failed element stays as what was stored of it
        {"[tru]", "[null]", kInvalidBoolean},
        {"[1,\"ab", "[1,null]", kMissingQuote},
        {"[1,-]", "[1,null]", kNoDigit},
        {"[[1,[2,x]]]", "[[1,[2,null]]]", kUnexpectedCharacter},
        {"[]]", "[]", kGarbage},
    };
    return cases;
}

const std::vector<Case>& ObjectCases() {
    // A member appears in the tree once its colon has been read. {"a"} leaves {}, but {"a": leaves
    // {"a":null}. For a repeated key the first member stays as it was even when the later value
    // fails, as in {"a":1,"a":tru}.
    static const std::vector<Case> cases = {
        {"{}", "{}", ""},
        {"{ }", "{}", ""},
        {R"({"a":1})", R"({"a":1})", ""},
        {R"( { "a" : 1 , "b" : [ true ] } )", R"({"a":1,"b":[true]})", ""},
        {R"({"":null})", R"({"":null})", ""},
        {R"({"\u0041\n":1})", R"({"A\x0A":1})", ""},
        // members in ascending byte-wise key order
        {R"({"b":1,"a":2,"B":3,"ab":4})", R"({"B":3,"a":2,"ab":4,"b":1})", ""},
        // duplicate keys: the first one wins, later ones are read and dropped
        {R"({"a":1,"a":2})", R"({"a":1})", ""},
        {R"({"a":[1],"b":0,"a":{"c":2}})", R"({"a":[1],"b":0})", ""},
        {R"({"a":1,"a":tru})", R"({"a":1})", kInvalidBoolean},
        // trailing commas
        {R"({"a":1,})", R"({"a":1})", kObjectComma},
        {R"({"a":1,})", R"({"a":1})", "", kAllowTrailingComma},
        {R"({"a":1 , })", R"({"a":1})", "", kAllowTrailingComma},
        {"{,}", "{}", kObjectString, kAllowTrailingComma},
        {R"({,"a":1})", "{}", kObjectString, kAllowTrailingComma},
        {R"({"a":1,,})", R"({"a":1})", kObjectString, kAllowTrailingComma},
        // where a member or the closing brace is expected
        {"{", "{}", kObjectString},
        {"{ ", "{}", kObjectString},
        {"{x}", "{}", kObjectString},
        {"{1:2}", "{}", kObjectString},
        {"{'a':1}", "{}", kObjectString},
        {R"({"a":1,)", R"({"a":1})", kObjectString},
        {R"({"a":1, )", R"({"a":1})", kObjectString},
        {R"({"a":1,x})", R"({"a":1})", kObjectString},
        // after a key: a colon; a member whose key or colon failed is not added
        {R"({"a"})", "{}", kObjectString},
        {R"({"a" 1})", "{}", kObjectString},
        {R"({"a")", "{}", kObjectString},
        {R"({"a" )", "{}", kObjectString},
        {R"({"a":1,"b"})", R"({"a":1})", kObjectString},
        {R"({"a)", "{}", kMissingQuote},
        {R"({"a\x":1})", "{}", kBadEscape},
        // after a member value: a comma or the closing brace
        {R"({"a":1 "b":2})", R"({"a":1})", kObjectString},
        {R"({"a":1])", R"({"a":1})", kObjectString},
        {R"({"a":1)", R"({"a":1})", kObjectString},
        {R"({"a":1 )", R"({"a":1})", kObjectString},
        // a failed member value stays as what was stored of it
        {R"({"a":)", R"({"a":null})", kUnexpectedCharacter},
        {R"({"a": )", R"({"a":null})", kUnexpectedCharacter},
        {R"({"a":1,"b":tru})", R"({"a":1,"b":null})", kInvalidBoolean},
        {R"({"a":{"b":[1,{"c":x}]}})", R"({"a":{"b":[1,{"c":null}]}})", kUnexpectedCharacter},
        {R"({"a":"x)", R"({"a":null})", kMissingQuote},
        {R"({"a":{}}})", R"({"a":{}})", kGarbage},
    };
    return cases;
}

std::vector<const std::vector<Case>*> AllTables() {
    // ReaderModes gets its rows from this list alone; a new table has to be added here as well as
    // given its own ReaderTable test.
    return {&LiteralCases(), &TrailingCases(), &StringCases(),
            &NumberCases(),  &ArrayCases(),    &ObjectCases()};
}

TEST(ReaderTable, Literals) {
    CheckCases(LiteralCases());
}
TEST(ReaderTable, TrailingBytesAndByteOrderMark) {
    CheckCases(TrailingCases());
}
TEST(ReaderTable, Strings) {
    CheckCases(StringCases());
}
TEST(ReaderTable, Numbers) {
    CheckCases(NumberCases());
}
TEST(ReaderTable, Arrays) {
    CheckCases(ArrayCases());
}
TEST(ReaderTable, Objects) {
    CheckCases(ObjectCases());
}

// The block scans for the end of a plain run agree with a byte loop for a quote, a backslash or
// neither at every position of runs of every length, from every alignment; the sixteen-byte
// scan is the build's choice on x86, the word scan everywhere else.
TEST(ReaderScans, StringStopScansAgreeWithAByteLoop) {
    // The longest range ends at byte 64, so at least sixteen plain bytes follow each range and a
    // stop found there would be reported past last.
    std::vector<char> buffer(80, 'a');
    buffer[3] = static_cast<char>(0xE3);  // bytes above 0x7F are plain too
    buffer[4] = static_cast<char>(0xA2);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; offset + length <= 64; ++length) {
            // When stop equals length no mark is written and the expected answer is last itself,
            // the case of a run that reaches the end of the input.
            for (std::size_t stop = 0; stop <= length; ++stop) {
                for (const char mark : {'"', '\\'}) {
                    // A fresh copy for each round, so the mark of the round before is gone.
                    std::vector<char> text = buffer;
                    const char* const first = text.data() + offset;
                    if (stop < length) text[offset + stop] = mark;
                    const char* const last = first + length;
                    SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(length) + "/" +
                                 std::to_string(stop));
                    // The word scan is called by name because find_string_stop may be using the
                    // sixteen-byte scan in this build, and the word scan would then go untested.
                    EXPECT_EQ(velum::detail::find_string_stop_words(first, last), first + stop);
                    EXPECT_EQ(velum::detail::find_string_stop(first, last), first + stop);
#if defined(__SSE2__)
                    EXPECT_EQ(velum::detail::find_string_stop_sse2(first, last), first + stop);
#endif
                }
            }
        }
    }
}

// Digits are counted and valued eight bytes at a time; every byte value at every position,
// after digits and before a second odd byte (where a borrow or carry would land), gives the
// count and value of a byte loop.
TEST(ReaderScans, DigitWordsAgreeWithAByteLoop) {
    // The skip leaves the test at once. The helpers take the first byte of the text to be the
    // lowest byte of the word, which holds on little-endian machines.
    if (!velum::detail::is_little_endian()) GTEST_SKIP() << "words are read on little-endian only";
    for (int position = 0; position < 8; ++position) {
        for (int odd = 0; odd < 256; ++odd) {
            // The second odd byte covers both ends of the digit range (0x30 and 0x39), the bytes
            // just outside it (0x2F and 0x3A), zero, and values with the top bit set; 0xBA is 0x3A
            // with that bit added.
            for (const int next : {0x30, 0x39, 0x2F, 0x3A, 0x00, 0x80, 0xBA, 0xFF}) {
                unsigned char bytes[8];
                // The digits 1 to 8 are all different, so a helper that mixed up their order would
                // give another value. With a non-digit at position 3 the expected count is 3 and
                // the value 123.
                for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>('1' + i);
                bytes[position] = static_cast<unsigned char>(odd);
                // The last position has no byte after it, so there the second odd byte is left
                // out.
                if (position < 7) bytes[position + 1] = static_cast<unsigned char>(next);
                // The reference answer: one byte at a time up to the first non-digit, or all
                // eight. Eight digits give at most 99999999, which fits in 32 bits.
                int count = 0;
                uint32_t value = 0;
                for (; count < 8 && bytes[count] >= '0' && bytes[count] <= '9'; ++count)
                    value = value * 10 + (bytes[count] - '0');
                uint64_t word;
                // Copying the bytes avoids reading a char array through a uint64_t pointer, which
                // would break the aliasing and alignment rules.
                std::memcpy(&word, bytes, sizeof word);
                SCOPED_TRACE(std::to_string(position) + "/" + std::to_string(odd) + "/" +
                             std::to_string(next));
                const uint64_t values = velum::detail::digit_values(word);
                // A fatal check, since the next line passes the count on and a wrong count would
                // make the value meaningless.
                ASSERT_EQ(velum::detail::leading_digit_count(word, values), count);
                EXPECT_EQ(velum::detail::leading_digits_value(values, count), value);
            }
        }
    }
}

// The elements of arrays being read wait on a stack kept in blocks; arrays of every length,
// nested after every number of waiting elements, keep their elements and order, also in one
// parser that runs again after a run failed with elements still waiting.
std::string Numbers(std::size_t first, std::size_t count) {
    // Numbers(3, 2) gives 3,4 and a count of zero gives an empty text. Callers therefore add the
    // comma after the list themselves, and only when the list is not empty.
    std::string out;
    for (std::size_t n = first; n < first + count; ++n)
        out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

TEST(ReaderArrays, LongAndNestedArraysKeepTheirElements) {
    // One parser for all rounds: each round ends with a failed run, and the next one has to start
    // clean in spite of the elements that were waiting.
    Parser parser;
    for (std::size_t waiting = 0; waiting <= 70; ++waiting) {
        // The lengths lie at and beside 32 and 64, and waiting runs past 64 as well, so the inner
        // array starts at many different fill levels of the stack. With waiting 2 and length 1 the
        // text is [0,1,[2],[[2]]].
        for (std::size_t length : {0, 1, 2, 31, 32, 33, 64, 65, 100}) {
            const std::string outer = Numbers(0, waiting);
            const std::string inner = Numbers(waiting, length);
            const std::string text =
                "[" + outer + (waiting > 0 ? "," : "") + "[" + inner + "],[[" + inner + "]]]";
            SCOPED_TRACE(text);
            Value output;
            ASSERT_TRUE(
                parser.parse(&output, nullptr, text.cbegin(), text.cend(), kStrict, nullptr))
                << parser.lastError;
            // The text has only Integers and no spaces, so it is its own picture.
            EXPECT_EQ(Describe(output), text);

            // The element that failed is appended as Null, like the ones before it.
            const std::string cut = "[" + outer + (waiting > 0 ? "," : "") + "[" + inner + ",";
            Value failed;
            EXPECT_FALSE(
                parser.parse(&failed, nullptr, cut.cbegin(), cut.cend(), kStrict, nullptr));
            // With waiting 1 and length 2 the input [0,[1,2, leaves [0,[1,2,null]]. With length 0
            // the input is [0,[, and the comma itself is the failed element; it is not part of the
            // picture, so it is cut off before null is added, giving [0,[null]].
            EXPECT_EQ(Describe(failed),
                      (length > 0 ? cut : cut.substr(0, cut.size() - 1)) + "null]]");
        }
    }
}

// Runs of plain bytes and of whitespace of every length around 8, the width of the fast scans.
TEST(ReaderScans, RunsOfEveryLength) {
    // Each pair holds an escape as written in the document and the bytes it stands for. The empty
    // pair at the end joins the two plain runs into one without any escape.
    const std::pair<const char*, const char*> escapes[] = {
        {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\\u00e9", "\xC3\xA9"}, {"", ""}};
    for (std::size_t before = 0; before <= 20; ++before) {
        for (std::size_t after = 0; after <= 20; after += 5) {
            for (const auto& [escape, decoded] : escapes) {
                const std::string body =
                    std::string(before, 'a') + escape + std::string(after, 'b');
                // The same two lengths are used for the plain runs around the escape and for the
                // blanks around the tab and after the number, so a single loop covers both the
                // string scan and the whitespace scan.
                const std::string text = "[\"" + body + "\"," + std::string(before, ' ') + "\t" +
                                         std::string(after, ' ') + "1" + std::string(before, '\n') +
                                         "]";
                SCOPED_TRACE(Printable(text));
                const Outcome run = ParseTree(text);
                // Fatal, because the lines below index into the array and would have nothing to
                // index after a failed run.
                ASSERT_TRUE(run.ok) << run.message;
                EXPECT_EQ(run.tree.as_array()[0].as_string(),
                          std::string(before, 'a') + decoded + std::string(after, 'b'));
                EXPECT_EQ(run.tree.as_array()[1].as_integer(), 1);
                // Cut inside the string: the closing quote is missing.
                EXPECT_EQ(
                    ParseTree("\"" + std::string(before, 'a') + std::string(after, 'b')).message,
                    kMissingQuote);
            }
        }
    }
}

// Every mode and every kind of iterator gives the same result and message for every case; the
// event mode sends exactly the events of the tree.
TEST(ReaderModes, AgreeOnEveryCase) {
    for (const auto* table : AllTables()) {
        for (const Case& c : *table) {
            SCOPED_TRACE("input: " + Printable(c.text) + " option: " + std::to_string(c.option));
            // The tree run over the string iterator is the reference for this row; CheckCases has
            // compared it with the table, so here the other runs only have to agree with it.
            const Outcome tree = ParseTree(c.text, c.option);

            // Builds a second tree from the events alone, so a missing, extra or misplaced event
            // shows up as a different tree or as a fault.
            EventTree builder;
            const Outcome events =
                ParseRange(c.text.cbegin(), c.text.cend(), c.option, nullptr, &builder);
            EXPECT_EQ(events.ok, tree.ok);
            EXPECT_EQ(events.message, tree.message);
            // Expected for failed rows too: the events sent before an error must not be a fault in
            // themselves.
            EXPECT_EQ(builder.fault(), "");
            // Only successful runs are compared. After a failure the tree mode leaves a Null for
            // the element that failed, but no event is sent for it, so the two trees may differ.
            if (tree.ok) {
                EXPECT_EQ(Describe(builder.root()), Describe(tree.tree));
            }

            const Outcome validation =
                ParseRange(c.text.cbegin(), c.text.cend(), c.option, nullptr, nullptr);
            // This run has neither output nor handler, so success and the message are all there is
            // to compare.
            EXPECT_EQ(validation.ok, tree.ok);
            EXPECT_EQ(validation.message, tree.message);

            Value both;
            // What it records is not looked at here. It is present so that the tree is built
            // beside a receiver, which must not change the tree.
            Recorder keys;
            const Outcome treeAndKeys =
                ParseRange(c.text.cbegin(), c.text.cend(), c.option, &both, &keys);
            EXPECT_EQ(treeAndKeys.ok, tree.ok);
            EXPECT_EQ(treeAndKeys.message, tree.message);
            EXPECT_EQ(Describe(both), Describe(tree.tree));

            Value fromPointers;
            const char* data = c.text.data();
            const Outcome pointers =
                ParseRange(data, data + c.text.size(), c.option, &fromPointers, nullptr);
            // The message is enough, as it is empty exactly when a run succeeds.
            EXPECT_EQ(pointers.message, tree.message);
            EXPECT_EQ(Describe(fromPointers), Describe(tree.tree));

            // A list has no contiguous storage: the generic path.
            const std::list<char> bytes(c.text.begin(), c.text.end());
            Value fromList;
            const Outcome list =
                ParseRange(bytes.cbegin(), bytes.cend(), c.option, &fromList, nullptr);
            EXPECT_EQ(list.message, tree.message);
            EXPECT_EQ(Describe(fromList), Describe(tree.tree));
            EventTree listBuilder;
            const Outcome listEvents =
                ParseRange(bytes.cbegin(), bytes.cend(), c.option, nullptr, &listBuilder);
            EXPECT_EQ(listEvents.message, tree.message);
            if (tree.ok) {
                EXPECT_EQ(Describe(listBuilder.root()), Describe(tree.tree));
            }
        }
    }
}

// Documents that cover every construct; each proper prefix is incomplete and must fail.
const std::vector<std::string>& Documents() {
    // Each document is an array or an object, possibly after a byte order mark, because a prefix
    // of such a text cannot be complete. A bare number would not do: 12 has the valid prefix 1.
    static const std::vector<std::string> documents = {
        R"({"a":[null,true,false,-1,2.5e-3,"s\u00e9\uD83D\uDE00\n"],"b":{"c":[],"d":{}},"e":-0.0})",
        R"([ {"k" : "v" , "n" : 123456789012345678901234567890 } , [ [ ] ] , "\\" , 1E+5 ])",
        "\xEF\xBB\xBF[1,2]",
    };
    return documents;
}

TEST(ReaderPrefixes, EveryProperPrefixFailsCleanly) {
    for (const std::string& document : Documents()) {
        // Checked first, since the failures below would prove nothing if the whole document were
        // broken as well.
        ASSERT_TRUE(ParseTree(document).ok) << document;
        // Starts with the empty text and stops one byte short of the document.
        for (std::size_t size = 0; size < document.size(); ++size) {
            const std::string prefix = document.substr(0, size);
            SCOPED_TRACE("prefix: " + Printable(prefix));
            const Outcome tree = ParseTree(prefix);
            EXPECT_FALSE(tree.ok);
            EXPECT_FALSE(tree.message.empty());
            Recorder recorder;
            const Outcome events =
                ParseRange(prefix.cbegin(), prefix.cend(), kStrict, nullptr, &recorder);
            // Comparing messages also shows that this run failed, because the tree run's message
            // was just found to be non-empty.
            EXPECT_EQ(events.message, tree.message);
            const Outcome validation =
                ParseRange(prefix.cbegin(), prefix.cend(), kStrict, nullptr, nullptr);
            EXPECT_EQ(validation.message, tree.message);
        }
    }
}

// --- Events ---------------------------------------------------------------------------------

std::vector<std::string> Events(const std::string& text, uint32_t option = kStrict,
                                Value* output = nullptr, const char* message = "") {
    // The default message is empty, so a plain call also checks that the run succeeds; callers
    // that expect a failure pass its message.
    Recorder recorder;
    const Outcome run = ParseRange(text.cbegin(), text.cend(), option, output, &recorder);
    EXPECT_EQ(run.message, message) << text;
    return recorder.events;
}

using Strings = std::vector<std::string>;

// Holds each kind of scalar and both empty and filled containers, so the tests that walk its
// events meet each kind of event.
const char kNested[] = R"({"a":[null,true,false,1,2.5,"s",{}],"b":{"c":[]}})";

TEST(ReaderEvents, NestedDocumentInDocumentOrder) {
    // The counts cover direct children only: the outer array has seven elements, the empty object
    // among them, and the outermost object has the two members a and b.
    EXPECT_EQ(Events(kNested),
              (Strings{"start_object", "key(a)", "start_array", "null", "boolean(true)",
                       "boolean(false)", "integer(1)", "float(2.5)", "string(s)", "start_object",
                       "end_object(0)", "end_array(7)", "key(b)", "start_object", "key(c)",
                       "start_array", "end_array(0)", "end_object(1)", "end_object(2)"}));
    EXPECT_EQ(Events("[ ]"), (Strings{"start_array", "end_array(0)"}));
    EXPECT_EQ(Events("{ }"), (Strings{"start_object", "end_object(0)"}));
    EXPECT_EQ(Events("\"x\""), (Strings{"string(x)"}));
}

TEST(ReaderEvents, CountsIncludeDuplicatesAndTrailingCommas) {
    // The count tells how many members were read, not how many a tree would keep: a repeated key
    // gives 2 here, although the output of such a document has one member.
    EXPECT_EQ(Events(R"({"a":1,"a":2})"), (Strings{"start_object", "key(a)", "integer(1)", "key(a)",
                                                   "integer(2)", "end_object(2)"}));
    EXPECT_EQ(Events("[1,]", kAllowTrailingComma),
              (Strings{"start_array", "integer(1)", "end_array(1)"}));
    EXPECT_EQ(Events(R"({"a":1,})", kAllowTrailingComma),
              (Strings{"start_object", "key(a)", "integer(1)", "end_object(1)"}));
}

TEST(ReaderEvents, EventsBeforeAFailureStaySent) {
    // Nothing is sent for the element that failed and no end event follows, so a receiver has to
    // be ready for arrays and objects that never end.
    EXPECT_EQ(Events("[1,2,x]", kStrict, nullptr, kUnexpectedCharacter),
              (Strings{"start_array", "integer(1)", "integer(2)"}));
    // the key is sent before its colon is looked for
    EXPECT_EQ(Events(R"({"a" 1})", kStrict, nullptr, kObjectString),
              (Strings{"start_object", "key(a)"}));
    // The value's event goes out before the trailing check, so a receiver may see a complete value
    // from a run that then fails.
    EXPECT_EQ(Events("truex", kStrict, nullptr, kGarbage), (Strings{"boolean(true)"}));
}

// With an output and a receiver, the tree is built and only keys and ends are sent.
TEST(ReaderEvents, TreeWithKeyAndEndEvents) {
    Value output;
    // Eight of the nineteen events of this document remain. Scalars and starts are found in the
    // output instead, and the counts are the same as in event mode.
    EXPECT_EQ(Events(kNested, kStrict, &output),
              (Strings{"key(a)", "end_object(0)", "end_array(7)", "key(b)", "key(c)",
                       "end_array(0)", "end_object(1)", "end_object(2)"}));
    EXPECT_EQ(Describe(output), R"({"a":[null,true,false,1,f(2.5),"s",{}],"b":{"c":[]}})");

    Value small;
    EXPECT_EQ(Events(R"({"k":[1,2]})", kStrict, &small),
              (Strings{"key(k)", "end_array(2)", "end_object(1)"}));
    EXPECT_EQ(Describe(small), R"({"k":[1,2]})");

    Value scalar;
    // A scalar at the top level has neither key nor end, so the receiver hears nothing and the
    // output alone shows the result.
    EXPECT_EQ(Events("7", kStrict, &scalar), Strings{});
    EXPECT_EQ(Describe(scalar), "7");

    // A member dropped as a duplicate key is read all the same: its key and ends are sent.
    Value duplicate;
    EXPECT_EQ(Events(R"({"k":[1],"k":{"c":[]}})", kStrict, &duplicate),
              (Strings{"key(k)", "end_array(1)", "key(k)", "key(c)", "end_array(0)",
                       "end_object(1)", "end_object(2)"}));
    EXPECT_EQ(Describe(duplicate), R"({"k":[1]})");
}

// A receiver that cancels at each event in turn: the run fails with the cancel message and
// nothing is sent after the cancelling event.
TEST(ReaderEvents, CancellationAtEveryEvent) {
    const std::string document = kNested;
    for (const bool withTree : {false, true}) {
        Value full;
        // A run without cancelling gives the full list first; each event in it then gets a run of
        // its own that is cancelled there. That makes 19 runs in event mode and 8 beside a tree.
        const Strings all = Events(document, kStrict, withTree ? &full : nullptr);
        for (std::size_t at = 0; at < all.size(); ++at) {
            SCOPED_TRACE("cancel at " + all[at] + (withTree ? " (tree and keys)" : " (events)"));
            Countdown countdown(at);
            Value tree;
            const Outcome run = ParseRange(document.cbegin(), document.cend(), kStrict,
                                           withTree ? &tree : nullptr, &countdown);
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.message, kCancel);
            // The events up to and including the cancelling one, hence at + 1 of them. The
            // comparison fails if even one more was sent.
            EXPECT_EQ(countdown.events, Strings(all.begin(), all.begin() + at + 1));
        }
    }
}

TEST(ReaderEvents, CancelledStartReadsNothingMore) {
    // After a cancelled start the rest (which is broken) is never looked at.
    Countdown first(0);
    // If the reader went on past the start event, the x would give kObjectString here, and
    // kUnexpectedCharacter in the array below, instead of the cancel message.
    const std::string text = "{x";
    const Outcome run = ParseRange(text.cbegin(), text.cend(), kStrict, nullptr, &first);
    EXPECT_EQ(run.message, kCancel);
    const std::string array = "[x";
    Countdown again(0);
    EXPECT_EQ(ParseRange(array.cbegin(), array.cend(), kStrict, nullptr, &again).message, kCancel);
}

// A receiver that copies the output at each key and end: copies share containers with the tree
// being built, so the reader must not write into them afterwards.
class OutputSnapshots : public AbstractParseHandler {
public:
    // Has to be given the same Value that the run writes to, and that Value has to outlive this
    // object, as only a reference is kept.
    explicit OutputSnapshots(const Value& output) : output_(output) {}
    std::vector<Value> copies;
    std::vector<std::string> pictures;  // each copy as it was when taken

    bool on_key(const std::string& /*key*/) override { return Take(); }
    bool on_end_array(const uint64_t& /*count*/) override { return Take(); }
    bool on_end_object(const uint64_t& /*count*/) override { return Take(); }

private:
    bool Take() {
        // The copy and its picture are added together, so equal indexes belong together. The
        // picture is made at once, as text, because text shares nothing with the tree and cannot
        // change with it.
        copies.push_back(output_);
        pictures.push_back(Describe(output_));
        return true;
    }
    const Value& output_;
};

TEST(ReaderEvents, CopiesOfTheOutputTakenMidRunStayUnchanged) {
    // Between them the documents put objects and arrays into both members and elements, with
    // several containers still open when copies are taken.
    for (const char* text : {R"({"a":{"b":1,"c":{"d":[2,{"e":3}]}},"f":[{"g":4}]})",
                             R"([{"a":[1,{"b":2}]},{"c":3}])"}) {
        Value output;
        OutputSnapshots snapshots(output);
        const std::string document = text;
        ASSERT_TRUE(ParseRange(document.cbegin(), document.cend(), kStrict, &output, &snapshots).ok)
            << text;
        // Without any copies the loop below would pass without checking anything, and back() would
        // have no element to return.
        ASSERT_FALSE(snapshots.copies.empty());
        for (std::size_t i = 0; i < snapshots.copies.size(); ++i) {
            EXPECT_EQ(Describe(snapshots.copies[i]), snapshots.pictures[i])
                << text << " copy " << i;
        }
        // The last event is the end of the outermost container, by which time the output already
        // has to be complete.
        EXPECT_EQ(Describe(snapshots.copies.back()), Describe(output));
    }
}

// --- The output Value -----------------------------------------------------------------------

Outcome ParseInto(Value& output, const std::string& text, uint32_t option = kStrict) {
    // Unlike ParseTree, this reads into a Value of the caller's, so what it held before the run
    // takes part in the result. The caller may ignore the Outcome and look at its own Value.
    return ParseRange(text.cbegin(), text.cend(), option, &output, nullptr);
}

TEST(ReaderOutput, FailedScalarsLeaveTheOutputUnchanged) {
    for (const char* text : {"tru", "nul", "\"abc", "\"\\x\"", "-", "01", "1.", "1e", "x", ""}) {
        Value output;
        // Any value that none of the inputs could leave behind would do; it shows that a failed
        // scalar does not even reset the output to Null.
        output = 5;
        ParseInto(output, text);
        EXPECT_EQ(Describe(output), "5") << text;
    }
    Value output;
    output = 5;
    EXPECT_EQ(ParseInto(output, "1 2").message, kGarbage);
    EXPECT_EQ(Describe(output), "1");  // the trailing check keeps the complete value
}

TEST(ReaderOutput, ExistingContainersAreExtended) {
    Value array;
    // Turns the Null into an array that already has one element, so the test can tell appending
    // from replacing.
    array.push_back(Value());
    ParseInto(array, "[1,2]");
    EXPECT_EQ(Describe(array), "[null,1,2]");

    Value object;
    object["a"] = 0;
    // The same rule as for repeated keys inside a document: the member that is there first wins,
    // so a stays 0 and only b is added.
    ParseInto(object, R"({"a":1,"b":2})");
    EXPECT_EQ(Describe(object), R"({"a":0,"b":2})");

    // An existing key keeps its value but counts as a member read.
    Value keyed;
    keyed["a"] = 0;
    EXPECT_EQ(Events(R"({"a":1,"b":2})", kStrict, &keyed),
              (Strings{"key(a)", "key(b)", "end_object(2)"}));
    EXPECT_EQ(Describe(keyed), R"({"a":0,"b":2})");

    // A failure inside: the elements read so far follow the existing ones.
    Value partial;
    partial.push_back(Value());
    // The run puts 1 after the existing null, opens the inner array, stores 2 and fails at x,
    // whose place is taken by a Null.
    EXPECT_EQ(ParseInto(partial, "[1,[2,x").message, kUnexpectedCharacter);
    EXPECT_EQ(Describe(partial), "[null,1,[2,null]]");

    Value retyped;
    retyped["a"] = 0;
    // The kinds differ, so nothing can be extended: the object is replaced by the array, and the
    // array then by Null.
    ParseInto(retyped, "[1]");
    EXPECT_EQ(Describe(retyped), "[1]");
    ParseInto(retyped, "null");
    EXPECT_EQ(retyped.type(), Value::Null);
}

TEST(ReaderOutput, SharedContainersAreLeftAlone) {
    Value array;
    array.push_back(Value());
    // The copy shares its container with the original until one of them is written to. The reader
    // has to give the output a container of its own before it appends, or the copy would change as
    // well.
    const Value arrayCopy = array;
    ParseInto(array, "[1]");
    EXPECT_EQ(Describe(arrayCopy), "[null]");
    EXPECT_EQ(Describe(array), "[null,1]");

    Value text;
    text = "old";
    const Value textCopy = text;
    ParseInto(text, R"("new")");
    EXPECT_EQ(textCopy.as_string(), "old");
    EXPECT_EQ(text.as_string(), "new");
}

TEST(ReaderOutput, UnsharedStringKeepsItsContainer) {
    Value text;
    text = "old";
    // The address of the string object, not of its characters, so it may stay the same even though
    // the longer text needs a new buffer.
    const std::string* container = &text.as_string();
    // The returned Outcome holds a copy of the output, but that copy is made after the run, so the
    // string is still unshared while it is being read.
    ParseInto(text, R"("a somewhat longer new text")");
    EXPECT_EQ(&text.as_string(), container);
    EXPECT_EQ(text.as_string(), "a somewhat longer new text");
}

// --- The parser object and options ----------------------------------------------------------

TEST(ReaderParser, LastErrorFollowsEachRun) {
    Parser parser;
    EXPECT_TRUE(parser.lastError.empty());
    const std::string bad = "[1,]";
    const std::string good = "[1]";
    Value output;
    EXPECT_FALSE(parser.parse(&output, nullptr, bad.cbegin(), bad.cend(), kStrict, nullptr));
    EXPECT_EQ(parser.lastError, kArrayComma);
    // Holds text beforehand, so the check for an empty string shows that success clears it and
    // does not merely leave it alone.
    std::string error = "stale";
    EXPECT_TRUE(parser.parse(&output, nullptr, good.cbegin(), good.cend(), kStrict, &error));
    EXPECT_TRUE(parser.lastError.empty());
    EXPECT_TRUE(error.empty());
}

// A parser is a value: copies, moves and the moved-from parser all read on their own.
TEST(ReaderParser, CopiedAndMovedParsersReadOnTheirOwn) {
    // Two levels of forty elements each make the parser keep elements of the outer array while it
    // reads the inner one, so the state being copied or moved has been in real use.
    const std::string text = "[" + Numbers(0, 40) + ",[" + Numbers(40, 40) + "]]";
    const auto read = [&text](Parser& parser) {
        Value output;
        EXPECT_TRUE(parser.parse(&output, nullptr, text.cbegin(), text.cend(), kStrict, nullptr));
        return Describe(output);
    };
    Parser first;
    EXPECT_EQ(read(first), text);
    Parser copy = first;
    Parser moved = std::move(first);
    EXPECT_EQ(read(copy), text);
    EXPECT_EQ(read(moved), text);
    EXPECT_EQ(read(first), text);  // a moved-from string is valid, and empty
    // The targets of both assignments have run before, so state they already hold has to be
    // replaced correctly.
    first = copy;
    copy = std::move(moved);
    EXPECT_EQ(read(first), text);
    EXPECT_EQ(read(copy), text);
}

TEST(ReaderParser, OptionWordSetsTheFlags) {
    EXPECT_EQ(sizeof(ParseOption), 4u);
    const ParseOption none;
    EXPECT_FALSE(none.allowTrailingComma);
    EXPECT_FALSE(none.ignoreTrailingGarbage);
    const ParseOption comma(kAllowTrailingComma);
    EXPECT_TRUE(comma.allowTrailingComma);
    EXPECT_FALSE(comma.ignoreTrailingGarbage);
    const ParseOption garbage(kIgnoreTrailingGarbage);
    EXPECT_FALSE(garbage.allowTrailingComma);
    EXPECT_TRUE(garbage.ignoreTrailingGarbage);
    EXPECT_EQ(kAllowTrailingComma | kIgnoreTrailingGarbage, 3u);  // the bridge's word
    // Copy-initialisation without a cast, so the constructor that takes the word must stay usable
    // for implicit conversion.
    const ParseOption both = kAllowTrailingComma | kIgnoreTrailingGarbage;
    EXPECT_TRUE(both.allowTrailingComma);
    EXPECT_TRUE(both.ignoreTrailingGarbage);
}

// The scalar readers stop right after their value and leave the next byte alone.
TEST(ReaderParser, ScalarReadersStopAfterTheValue) {
    Parser parser;
    const std::string number = "12abc";
    // The pair holds the current position and the end. The call moves the position forward, which
    // is how the caller finds out where the number stopped.
    Parser::Iterator<std::string::const_iterator> it{number.cbegin(), number.cend()};
    Value output;
    ASSERT_TRUE(parser.parse_number(&output, nullptr, it));
    EXPECT_EQ(output.as_integer(), 12);
    EXPECT_EQ(*it.current, 'a');

    const char empty[] = R"(""x)";
    // The end is given as three bytes, so the NUL that closes the array is not part of the input.
    Parser::Iterator<const char*> text{empty, empty + 3};
    std::string decoded;
    ASSERT_TRUE(parser.parse_string(decoded, text));
    EXPECT_TRUE(decoded.empty());
    EXPECT_EQ(*text.current, 'x');

    const char escape[] = R"(u00e9")";
    // Here the backslash has already been passed and the range begins on the u. The position is
    // left on the last digit, not after it, so the caller still has to step over that digit.
    Parser::Iterator<const char*> unicode{escape, escape + 6};
    ASSERT_TRUE(parser.parse_unicode(decoded, unicode));
    EXPECT_EQ(decoded, "\xC3\xA9");
    EXPECT_EQ(*unicode.current, '9');  // on the last hex digit
}

// --- Nesting limit --------------------------------------------------------------------------

std::string Nested(const std::string& open, const std::string& inner, const std::string& close,
                   std::size_t depth) {
    // Nested("[", "1", "]", 2) gives [[1]]. The closing text may be empty, which
    // HugeDepthFailsCleanlyInEveryMode uses to get input that is never closed.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

std::size_t Depth(const Value& value) {
    // Walks down through the last elements, so it suits trees where the deepest branch comes last.
    // [[null]] counts 2 in the loop; [[]] counts 1 there and gets the second at the return,
    // because an empty array has no last element to step to.
    std::size_t depth = 0;
    const Value* at = &value;
    while (at->type() == Value::Array && !at->as_array().empty()) {
        ++depth;
        at = &at->as_array().back();
    }
    return at->type() == Value::Array ? depth + 1 : depth;
}

TEST(ReaderNesting, LimitIsExact) {
    const std::size_t limit = Parser::kMaxNestingDepth;
    // Guards against a limit set too low for real documents; a higher one passes without changes
    // here.
    ASSERT_GE(limit, 512u);
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{R"({"a":)", "}"}}) {
        // Exactly the limit has to be read and one level more has to fail, for arrays and for
        // objects, so an error of one in either direction is caught.
        const std::string deepest = Nested(open, "1", close, limit);
        const std::string tooDeep = Nested(open, "1", close, limit + 1);
        SCOPED_TRACE(open);
        for (const bool tree : {true, false}) {
            Value output;
            Recorder recorder;
            Value* out = tree ? &output : nullptr;
            AbstractParseHandler* handler = tree ? nullptr : &recorder;
            EXPECT_TRUE(ParseRange(deepest.cbegin(), deepest.cend(), kStrict, out, handler).ok);
            EXPECT_EQ(ParseRange(tooDeep.cbegin(), tooDeep.cend(), kStrict, out, handler).message,
                      kTooDeep);
        }
    }
    // The partial tree: the arrays within the limit, the innermost holding the failed Null.
    Value output;
    // The bracket one level past the limit is refused and its place holds a Null. The innermost
    // array is therefore not empty, and the depth comes out as the limit itself.
    const std::string tooDeep = Nested("[", "", "]", limit + 1);
    EXPECT_EQ(ParseInto(output, tooDeep).message, kTooDeep);
    EXPECT_EQ(Depth(output), limit);
}

TEST(ReaderNesting, HugeDepthFailsCleanlyInEveryMode) {
    // A hundred thousand levels without a closing bracket. The depth message has to come before
    // any complaint about the missing end, and a reader that went down without a limit could run
    // out of stack.
    const std::string brackets(100000, '[');
    const std::string members = Nested(R"({"a":)", "", "", 100000);
    for (const std::string* text : {&brackets, &members}) {
        Value tree;
        EXPECT_EQ(ParseInto(tree, *text).message, kTooDeep);
        Recorder recorder;
        EXPECT_EQ(ParseRange(text->cbegin(), text->cend(), kStrict, nullptr, &recorder).message,
                  kTooDeep);
        EXPECT_EQ(ParseRange(text->cbegin(), text->cend(), kStrict, nullptr, nullptr).message,
                  kTooDeep);
        Value both;
        EXPECT_EQ(ParseRange(text->cbegin(), text->cend(), kStrict, &both, &recorder).message,
                  kTooDeep);
        // The same depth over input without contiguous storage, where the limit has to hold as
        // well.
        const std::list<char> bytes(text->begin(), text->end());
        EXPECT_EQ(ParseRange(bytes.cbegin(), bytes.cend(), kStrict, nullptr, nullptr).message,
                  kTooDeep);
    }
}

// --- Number conversion against strtod -------------------------------------------------------

// Exact decimal arithmetic on fixed-point texts, to build the halfway points between doubles.
std::string ExactDecimal(double number) {
    // The largest double has 309 digits before the point; with the point, 1100 digits after it and
    // the closing NUL that makes 1411 bytes. The smallest subnormal, 2^-1074, needs 1074 digits
    // after the point, so none are lost.
    std::vector<char> text(1500);
    std::snprintf(text.data(), text.size(), "%.1100f", number);  // exact: every double fits
    return text.data();
}

std::string AddDecimals(std::string a, std::string b) {
    // The position of the point equals the number of digits before it. Both texts need a point and
    // the same number of digits after it, as ExactDecimal gives them; after the zeros are put in
    // front, equal indexes have equal weight.
    const auto integerDigits = [](const std::string& s) {
        return s.find('.');
    };
    while (integerDigits(a) < integerDigits(b)) a.insert(a.begin(), '0');
    while (integerDigits(b) < integerDigits(a)) b.insert(b.begin(), '0');
    std::string sum(a.size(), '0');
    int carry = 0;
    // Goes from the last digit to the first, as in addition by hand. The test comes before the
    // decrement takes effect, so the unsigned index reaches 0 and stops there.
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] == '.') {
            sum[i] = '.';
            continue;
        }
        const int digit = (a[i] - '0') + (b[i] - '0') + carry;
        sum[i] = static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    // A carry left over needs one more digit in front: 9.5 + 0.5 gives 0.0 with carry 1, hence
    // 10.0.
    return carry ? "1" + sum : sum;
}

std::string HalveDecimal(const std::string& a) {
    std::string half;
    int remainder = 0;
    // Long division by two, digit by digit. The added 0 gives the last remainder a place: 2.5 is
    // read as 2.50 and gives 1.25. One extra digit is enough, because a remainder of 1 turns into
    // exactly 5. The zeros are trimmed afterwards, which needs a point in the text, or zeros of a
    // whole number would go too.
    for (const char c : a + "0") {
        if (c == '.') {
            half += '.';
            continue;
        }
        const int value = remainder * 10 + (c - '0');
        half += static_cast<char>('0' + value / 2);
        remainder = value % 2;
    }
    while (half.size() > 1 && half[0] == '0' && half[1] != '.') half.erase(0, 1);
    while (half.back() == '0') half.pop_back();
    if (half.back() == '.') half.pop_back();
    return half;
}

// The texts to convert: random digits and exponents, shortest and longer forms of random
// doubles, exact halfway points and their neighbours, the edges of the range, long mantissas.
std::vector<std::string> ConversionInputs() {
    // The fixed seed repeats the same texts on each run of a build, so a failure can be
    // reproduced.
    std::mt19937_64 random(20240611);
    const auto below = [&](uint64_t n) {
        return static_cast<int>(random() % n);
    };
    // With leadingNonZero the first digit is 1 to 9, because an integer part such as 07 would be
    // refused by the reader before any conversion.
    const auto digits = [&](int count, bool leadingNonZero) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += static_cast<char>('0' + (i == 0 && leadingNonZero ? 1 + below(9) : below(10)));
        return out;
    };
    const auto randomDouble = [&](bool subnormal) {
        double d;
        do {
            // The mask clears the sign bit, so the doubles are positive. Clearing the exponent
            // bits as well leaves a subnormal, and the loop draws again for zero, infinities and
            // NaN.
            uint64_t bits = random() & 0x7FFFFFFFFFFFFFFFu;
            if (subnormal) bits &= 0x000FFFFFFFFFFFFFu;
            std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d) || d == 0);
        return d;
    };
    std::vector<std::string> inputs;

    for (int i = 0; i < 30000; ++i) {
        std::string text = below(2) ? "-" : "";
        // One text in four has the integer part 0. Fraction and exponent are added independently
        // below, so some texts stay plain integers and others look like -0.05E+7.
        text += below(4) == 0 ? "0" : digits(1 + below(25), true);
        if (below(2)) text += "." + digits(1 + below(25), false);
        if (below(4))
            text += std::string(below(2) ? "e" : "E") + (below(2) ? "-" : (below(2) ? "+" : "")) +
                    std::to_string(below(400));
        inputs.push_back(text);
    }
    char text[64];
    for (int i = 0; i < 20000; ++i) {
        const double d = randomDouble(i % 10 == 0);
        // Seventeen digits are enough to identify a double. With 15 or 16 the text may belong to a
        // neighbour, and with more it gives digits beyond those needed.
        for (const int precision : {15, 16, 17, 18, 20, 25}) {
            std::snprintf(text, sizeof text, "%.*g", precision, d);
            inputs.push_back(text);
        }
    }
    for (int i = 0; i < 4000; ++i) {
        const double d = randomDouble(i % 4 == 0);
        // Above the largest double comes infinity, which has no decimal text to take a halfway
        // point from.
        if (std::isinf(std::nextafter(d, HUGE_VAL))) continue;
        const std::string half =
            HalveDecimal(AddDecimals(ExactDecimal(d), ExactDecimal(std::nextafter(d, HUGE_VAL))));
        inputs.push_back(half);        // a tie: to even
        inputs.push_back(half + "1");  // just above
        const std::size_t firstDigit = half.find_first_not_of("0.");
        // Lengths around the seventeen digits that identify a double, and two well beyond. When
        // the halfway text is shorter than the cut, substr returns all of it, which is the tie
        // itself.
        for (const std::size_t kept : {17, 18, 19, 20, 25, 40}) {
            std::string cut =
                half.substr(0, firstDigit + kept + 1);  // just below (or the tie itself)
            // The reader wants a digit after a decimal point, so a cut that ends on the point
            // loses it.
            if (cut.back() == '.') cut.pop_back();
            inputs.push_back(cut);
        }
    }
    // Around the largest double and the smallest subnormal.
    const std::string overflowTie =
        AddDecimals(ExactDecimal(DBL_MAX), ExactDecimal(std::ldexp(1.0, 970)));
    // Half of 2^-1074, the smallest subnormal: halfway between it and zero, so it rounds to zero
    // and anything above it does not. The sum with zero changes no digit. The other tie is the
    // largest double plus 2^970, half the distance to the next power of two, where rounding goes
    // to infinity.
    const std::string underflowTie =
        HalveDecimal(AddDecimals(ExactDecimal(0), ExactDecimal(std::ldexp(1.0, -1074))));
    for (const std::string& tie : {overflowTie, underflowTie}) {
        std::string trimmed = tie;
        while (trimmed.back() == '0') trimmed.pop_back();
        if (trimmed.back() == '.') trimmed.pop_back();
        inputs.push_back(trimmed);
        // The upper tie is a whole number and has lost its point by now. Adding a bare 1 would
        // make it about ten times larger, so it gets .1 instead.
        inputs.push_back(trimmed + (trimmed.find('.') == std::string::npos ? ".1" : "1"));
        inputs.push_back("-" + trimmed);
    }
    for (int i = 0; i < 4000; ++i) {
        const std::string mantissa = digits(1 + below(20), true);
        // Up to twenty digits with exponents from 288 to 312 fall on both sides of the largest
        // double, about 1.8e308. The next line does the same near zero, with exponents down to
        // -349.
        inputs.push_back(mantissa + "e" + std::to_string(288 + below(25)));
        inputs.push_back(mantissa + "e-" + std::to_string(300 + below(50)));
        // Zeros after the point and a positive exponent work against each other, so a very long
        // text can still have an ordinary value. The next input does it the other way round, with
        // zeros at the end and a negative exponent.
        inputs.push_back("0." + std::string(below(400), '0') + mantissa + "e" +
                         std::to_string(below(400)));
        inputs.push_back(mantissa + std::string(below(400), '0') + "e-" +
                         std::to_string(below(800)));
        inputs.push_back(digits(100 + below(700), true) + "." + digits(1 + below(100), false) +
                         "e-" + std::to_string(below(700)));
    }
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
    // 9007199254740992. The two texts beginning with 2.47032822920623 lie just below and just
    // above half the smallest subnormal, so one gives zero and the other does not.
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

bool SameDouble(double a, double b) {
    // Compares the bytes, because == takes 0.0 and -0.0 for equal and would hide a lost sign.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ReaderNumbers, ConversionAgreesWithStrtod) {
    Parser parser;
    std::size_t checked = 0;
    for (const std::string& text : ConversionInputs()) {
        SCOPED_TRACE(text);
        const double expected = std::strtod(text.c_str(), nullptr);
        // Both halves of the conversion: the parts alone where they answer, and the text.
        const char* stop = text.data();
        velum::detail::NumberParts parts;
        // A null result means that no error message was given. The scan also moves stop, and the
        // next check makes sure that it took in the whole text.
        ASSERT_EQ(velum::detail::scan_number(stop, text.data() + text.size(), parts), nullptr);
        ASSERT_EQ(stop, text.data() + text.size());
        double fast = -1;
        // The significand is used only when it holds the number exactly, and the conversion may
        // still decline by returning false. Then there is nothing to compare here and the
        // conversion from the text has to give the answer.
        const bool fromParts =
            parts.exact && velum::detail::significand_to_double(parts.significand, parts.exponent,
                                                                parts.negative, fast);
        if (fromParts) {
            ASSERT_TRUE(SameDouble(fast, expected))
                << FormatFloat(fast) << " vs " << FormatFloat(expected);
        }
        double fromText = -1;
        ASSERT_TRUE(
            velum::detail::text_to_double(parts, text.data(), text.data() + text.size(), fromText));
        ASSERT_TRUE(SameDouble(fromText, expected))
            << FormatFloat(fromText) << " vs " << FormatFloat(expected);
        double fallback = -1;
        // Called directly for each text, since the ordinary path may not need it and its result
        // has to be the same.
        ASSERT_TRUE(
            velum::detail::strtod_decimal(text.data(), text.data() + text.size(), fallback));
        ASSERT_TRUE(SameDouble(fallback, expected));

        // Bare, the number ends the input; padded, its digits can be read in whole words.
        for (const std::string& document : {text, text + std::string(24, ' ')}) {
            Value output;
            ASSERT_TRUE(parser.parse(&output, nullptr, document.cbegin(), document.cend(), kStrict,
                                     nullptr))
                << parser.lastError;
            if (output.type() == Value::Float) {
                ASSERT_TRUE(SameDouble(output.as_float(), expected));
            } else {
                ASSERT_EQ(output.type(), Value::Integer);
                // Whole numbers within the int64_t range come back as Integers. The cast rounds to
                // the nearest double just as strtod does, so 9007199254740993 still matches. The
                // comparison uses == because the Integer read from -0 has no sign, while strtod
                // gives -0.0.
                ASSERT_EQ(static_cast<double>(output.as_integer()), expected);
            }
        }
        // Input that is not contiguous converts the copy the scanner made of the text.
        if (!fromParts && parts.isFloat) {
            // Taken only for Floats whose parts gave no answer, as those are the ones that need
            // the text again.
            const std::list<char> bytes(text.begin(), text.end());
            Value output;
            ASSERT_TRUE(parser.parse(&output, nullptr, bytes.cbegin(), bytes.cend(), 0, nullptr))
                << parser.lastError;
            ASSERT_TRUE(SameDouble(output.as_float(), expected));
        }
        ++checked;
    }
    // Makes sure that the inputs were really produced: the groups add up to a little over 202000,
    // so the check fails if one of the larger groups is lost.
    EXPECT_GT(checked, 200000u);
}

// --- Corpora --------------------------------------------------------------------------------

std::string CorpusDirectory() {
    // The environment variable and the macro share a name but are separate: the macro is the
    // directory fixed by the build, the variable replaces it at run time. A variable that is set
    // but empty still counts as a replacement.
    const char* overridden = std::getenv("STOPWELL_CORPUS_DIR");
    return overridden != nullptr ? overridden : STOPWELL_CORPUS_DIR;
}

struct Tally {
    uint64_t values = 0;
    uint64_t members = 0;
};

void CountValues(const Value& value, Tally& tally) {
    // Counts the value itself and then everything below it. {"a":[1,2]} gives four values (the
    // object, the array and two numbers) and one member.
    ++tally.values;
    if (value.type() == Value::Array) {
        for (const Value& element : value.as_array()) CountValues(element, tally);
    } else if (value.type() == Value::Object) {
        for (const auto& member : value.as_object()) {
            ++tally.members;
            CountValues(member.second, tally);
        }
    }
}

class KeyCounter : public AbstractParseHandler {
public:
    uint64_t keys = 0;
    // The only event it handles; for the ends it relies on the answers of the base class.
    bool on_key(const std::string& /*key*/) override {
        ++keys;
        return true;
    }
};

class ReaderCorpus : public testing::TestWithParam<const char*> {};

TEST_P(ReaderCorpus, EveryModeReadsTheSameDocument) {
    const std::string path = CorpusDirectory() + "/" + GetParam();
    // Binary mode keeps the bytes as they are in the file, with no translation of line ends.
    std::ifstream file(path, std::ios::binary);
    // A missing document is a failure and not a skip, so a wrong directory cannot pass unnoticed.
    ASSERT_TRUE(file) << "corpus not found: " << path;
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();

    const Outcome first = ParseTree(text);
    ASSERT_TRUE(first.ok) << first.message;
    const Outcome second = ParseTree(text);
    ASSERT_TRUE(second.ok);
    // Two runs build two separate trees, so this compares their contents. The first tree is then
    // the reference for the other modes.
    EXPECT_TRUE(first.tree == second.tree);
    Tally tally;
    CountValues(first.tree, tally);

    EventTree builder;
    ASSERT_TRUE(ParseRange(text.cbegin(), text.cend(), kStrict, nullptr, &builder).ok);
    EXPECT_EQ(builder.fault(), "");
    EXPECT_TRUE(builder.root() == first.tree);
    // The number of values the builder received is checked against a count made by walking the
    // finished tree.
    EXPECT_EQ(builder.values(), tally.values);

    EXPECT_TRUE(ParseRange(text.cbegin(), text.cend(), kStrict, nullptr, nullptr).ok);

    Value both;
    KeyCounter keys;
    ASSERT_TRUE(ParseRange(text.cbegin(), text.cend(), kStrict, &both, &keys).ok);
    EXPECT_TRUE(both == first.tree);
    EXPECT_EQ(keys.keys, tally.members);  // the corpora repeat no key within an object
}

// Each name becomes a test of its own, so a failure in one document does not keep the others from
// being read.
INSTANTIATE_TEST_SUITE_P(Corpora, ReaderCorpus,
                         testing::Values("twitter.json", "citm_catalog.json", "canada.json"));

}  // namespace
