// Running velum's reader in the tests and describing what it gave: the reader's messages written
// out, a compact picture of a value, receivers that record events, and the table case shared by
// the reader's test files.
#ifndef STOPWELL_TESTS_SUPPORT_JSON_READER_RUN_HPP
#define STOPWELL_TESTS_SUPPORT_JSON_READER_RUN_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "velum/parser.hpp"
#include "velum/value.hpp"

namespace reader_test {

using velum::AbstractParseHandler;
using velum::ParseOption;
using velum::Parser;
using velum::Value;
using namespace std::string_literals;

// The reader's messages, written out here so that a changed text fails the tests.
inline constexpr char kUnexpectedCharacter[] = "Unexpected character exists while parsing.";
inline constexpr char kInvalidBoolean[] = "Invalid boolean type string exists.";
inline constexpr char kInvalidNull[] = "Invalid null type string exists.";
inline constexpr char kObjectString[] = "Unexpected string exists while parsing object.";
inline constexpr char kObjectComma[] = "Unexpected comma exists while parsing object.";
inline constexpr char kArrayString[] = "Unexpected string exists while parsing array.";
inline constexpr char kArrayComma[] = "Unexpected comma exists while parsing array.";
inline constexpr char kGarbage[] = "Gabage string exists after json string.";
inline constexpr char kCancel[] = "SAX handler cancels parsing.";
inline constexpr char kTooDeep[] = "Nesting depth exceeds the limit while parsing.";
inline constexpr char kMissingQuote[] = "Expected string ending character '\"' is not found.";
inline constexpr char kBadEscape[] = "Unexpected escape character is found while parsing string.";
inline constexpr char kBadHex[] = "Invalid unicode hex string is found while parsing string.";
inline constexpr char kBadSurrogate[] =
    "Invalid unicode surrogate pair is found while parsing string.";
inline constexpr char kNoDigit[] = "Digit is not found while parsing number.";
inline constexpr char kLeadingZero[] = "Unexpected '0' character is found while parsing number.";
inline constexpr char kNoFraction[] =
    "Digit is not found after the decimal point while parsing number.";
inline constexpr char kNoExponent[] =
    "Digit is not found after exponent keyword while parsing number.";

// The option words by name, as a user writes them.
inline constexpr uint32_t kStrict = ParseOption::kStrict;
inline constexpr uint32_t kAllowTrailingComma = ParseOption::kAllowTrailingComma;
inline constexpr uint32_t kIgnoreTrailingGarbage = ParseOption::kIgnoreTrailingGarbage;

// --- Describing values and inputs -----------------------------------------------------------

inline std::string Printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
            out.push_back(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

inline std::string FormatFloat(double number) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", number);
    return text;
}

// A compact picture of a value: Integers plain, Floats as f(...), strings quoted with
// unprintable bytes as \xHH, members in the Object's key order.
inline std::string Describe(const Value& value) {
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
                if (out.size() > 1) {
                    out += ",";
                }
                out += "\"" + Printable(key) + "\":" + Describe(member);
            }
            return out + "}";
        }
        case Value::Array: {
            std::string out = "[";
            for (const Value& element : value.as_array()) {
                if (out.size() > 1) {
                    out += ",";
                }
                out += Describe(element);
            }
            return out + "]";
        }
    }
    return "?";
}

// --- Receivers ------------------------------------------------------------------------------

// Records every event as a short text: key(a), end_array(2), float(2.5), ...
class Recorder : public AbstractParseHandler {
public:
    std::vector<std::string> events;

    bool on_null() override { return Add("null"); }
    bool on_boolean(const bool& value) override {
        return Add(value ? "boolean(true)" : "boolean(false)");
    }
    bool on_integer(const int64_t& value) override {
        return Add("integer(" + std::to_string(value) + ")");
    }
    bool on_float(const double& value) override { return Add("float(" + FormatFloat(value) + ")"); }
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
        Recorder::Add(std::move(event));
        return events.size() != cancelAt_ + 1;
    }
    std::size_t cancelAt_;
};

// --- Running the reader ---------------------------------------------------------------------

struct Outcome {
    bool ok = false;
    std::string message;
    Value tree;
};

template <class It>
Outcome ParseRange(It begin, It end, uint32_t option, Value* output,
                   AbstractParseHandler* handler) {
    Parser parser;
    Outcome run;
    run.message = "unset";
    run.ok = parser.parse(output, handler, begin, end, ParseOption(option), &run.message);
    EXPECT_EQ(run.message, parser.lastError);
    if (output != nullptr) {
        run.tree = *output;
    }
    return run;
}

// Tree mode over the iterator of std::string, the one the tool uses.
inline Outcome ParseTree(const std::string& text, uint32_t option = kStrict) {
    Value output;
    return ParseRange(text.cbegin(), text.cend(), option, &output, nullptr);
}

// A comma-separated run of the numbers from `first` on.
inline std::string Numbers(std::size_t first, std::size_t count) {
    std::string out;
    for (std::size_t n = first; n < first + count; ++n) {
        out += (out.empty() ? "" : ",") + std::to_string(n);
    }
    return out;
}

// The events a recording receiver is sent; the run must end with `message`.
inline std::vector<std::string> Events(const std::string& text, uint32_t option = kStrict,
                                       Value* output = nullptr, const char* message = "") {
    Recorder recorder;
    const Outcome run = ParseRange(text.cbegin(), text.cend(), option, output, &recorder);
    EXPECT_EQ(run.message, message) << text;
    return recorder.events;
}

using Strings = std::vector<std::string>;

// Tree mode into an output that may already hold a value.
inline Outcome ParseInto(Value& output, const std::string& text, uint32_t option = kStrict) {
    return ParseRange(text.cbegin(), text.cend(), option, &output, nullptr);
}

// --- Tables ---------------------------------------------------------------------------------

struct Case {
    std::string text;
    const char* tree;     // the output afterwards, starting from Null
    const char* message;  // empty when the run succeeds
    uint32_t option = kStrict;
};

inline void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE("input: " + Printable(c.text) + " option: " + std::to_string(c.option));
        const Outcome run = ParseTree(c.text, c.option);
        EXPECT_EQ(run.ok, *c.message == '\0');
        EXPECT_EQ(run.message, c.message);
        EXPECT_EQ(Describe(run.tree), c.tree);
    }
}

// The tables of cases, each defined in the test file of its rule, and all of them together for
// the cross-checks of modes and inputs.
const std::vector<Case>& LiteralCases();
const std::vector<Case>& TrailingCases();
const std::vector<Case>& StringCases();
const std::vector<Case>& NumberCases();
const std::vector<Case>& ArrayCases();
const std::vector<Case>& ObjectCases();

inline std::vector<const std::vector<Case>*> AllTables() {
    return {&LiteralCases(), &TrailingCases(), &StringCases(),
            &NumberCases(),  &ArrayCases(),    &ObjectCases()};
}

}  // namespace reader_test

#endif  // STOPWELL_TESTS_SUPPORT_JSON_READER_RUN_HPP
