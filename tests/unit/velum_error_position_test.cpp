// Where a failed run stopped: Parser::lastErrorPosition, beside the fixed message. The same
// position in every mode and from every kind of input.
#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "support/json/reader_run.hpp"

namespace {

using namespace reader_test;
using velum::ErrorPosition;

struct Case {
    std::string text;
    const char* message;
    std::size_t offset;
    std::size_t line;
    std::size_t column;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // At the first byte.
        {"x", kUnexpectedCharacter, 0, 1, 1},
        {"", kUnexpectedCharacter, 0, 1, 1},
        {"}", kUnexpectedCharacter, 0, 1, 1},
        // In the middle of a line: the byte at which the fault shows.
        {R"({"a": tru})", kInvalidBoolean, 9, 1, 10},
        {"[1, 2 3]", kArrayString, 6, 1, 7},
        {R"({"a" 1})", kObjectString, 5, 1, 6},
        {"[1,]", kArrayComma, 3, 1, 4},
        {"\t\tx", kUnexpectedCharacter, 2, 1, 3},  // a tab is one column
        // After characters of several bytes: one column each.
        {"[\"\xC3\xA9\", x]", kUnexpectedCharacter, 7, 1, 7},      // é, 2 bytes
        {"\"\xE2\x82\xAC\" x", kGarbage, 6, 1, 5},                 // €, 3 bytes
        {"{\"\xF0\x9F\x98\x80\": nul}", kInvalidNull, 12, 1, 10},  // 😀, 4 bytes
        {"\xEF\xBB\xBF x", kUnexpectedCharacter, 4, 1, 2},         // the byte order mark: none
        // After line breaks: "\r\n", "\n" and a lone "\r" each end one line.
        {"{\r\n  \"a\": 1,\r\n  \"b\": tru\r\n}", kInvalidBoolean, 24, 3, 11},
        {"{\n  \"a\": 1,\n  \"b\": tru\n}", kInvalidBoolean, 22, 3, 11},
        {"[1,\r2\r3]", kArrayString, 6, 3, 1},
        {"\n\r\nx", kUnexpectedCharacter, 3, 3, 1},
        {"\r\n\r\n x", kUnexpectedCharacter, 5, 3, 2},
        // At the end of the input.
        {"[1, 2", kArrayString, 5, 1, 6},
        {R"({"a": "open)", kMissingQuote, 11, 1, 12},
        {"[\n", kUnexpectedCharacter, 2, 2, 1},
        {"[1]\n\n ]", kGarbage, 6, 3, 2},
        // A malformed number: at its first byte, the sign or the first digit.
        {"[1, 01]", kLeadingZero, 4, 1, 5},
        {"[1,\n -2.]", kNoFraction, 5, 2, 2},
        {"1.", kNoFraction, 0, 1, 1},
    };
    return cases;
}

// What a run left: its message and its position.
struct Failure {
    std::string message;
    ErrorPosition position;
};

template <class It>
Failure ReadFailing(const It& begin, const It& end, Value* output,
                    velum::AbstractParseHandler* handler) {
    Parser parser;
    std::string error;
    EXPECT_FALSE(parser.parse(output, handler, begin, end, velum::ParseOption::kStrict, &error));
    EXPECT_EQ(error, parser.lastError);
    return {parser.lastError, parser.lastErrorPosition};
}

void ExpectFailure(const Failure& got, const Case& expected, const char* how) {
    EXPECT_EQ(got.message, expected.message) << how;
    EXPECT_EQ(got.position.offset, expected.offset) << how;
    EXPECT_EQ(got.position.line, expected.line) << how;
    EXPECT_EQ(got.position.column, expected.column) << how;
}

TEST(ErrorPosition, OffsetLineAndColumnOfEachFault) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE("input: " + Printable(c.text));
        Value tree;
        ExpectFailure(ReadFailing(c.text.cbegin(), c.text.cend(), &tree, nullptr), c, "tree");
    }
}

// Events and validation stop at the same byte as the tree.
TEST(ErrorPosition, EveryModeStopsAtTheSameByte) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE("input: " + Printable(c.text));
        velum::AbstractParseHandler accepting;
        ExpectFailure(ReadFailing(c.text.cbegin(), c.text.cend(), nullptr, &accepting), c,
                      "events");
        ExpectFailure(ReadFailing(c.text.cbegin(), c.text.cend(), nullptr, nullptr), c,
                      "validation");
    }
}

// Pointers, a list's forward iterators and a stream's single-pass iterators give one position.
TEST(ErrorPosition, EveryKindOfInputGivesTheSamePosition) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE("input: " + Printable(c.text));
        Value tree;
        const char* data = c.text.data();
        ExpectFailure(ReadFailing(data, data + c.text.size(), &tree, nullptr), c, "const char*");
        const std::list<char> bytes(c.text.begin(), c.text.end());
        ExpectFailure(ReadFailing(bytes.cbegin(), bytes.cend(), &tree, nullptr), c, "std::list");
        std::istringstream stream(c.text);
        ExpectFailure(ReadFailing(std::istreambuf_iterator<char>(stream),
                                  std::istreambuf_iterator<char>(), &tree, nullptr),
                      c, "std::istreambuf_iterator");
    }
}

TEST(ErrorPosition, ASuccessfulRunClearsIt) {
    Parser parser;
    const std::string bad = "[1, 2";
    const std::string good = "[1, 2]";
    EXPECT_FALSE(parser.parse(nullptr, nullptr, bad.begin(), bad.end(), 0, nullptr));
    EXPECT_EQ(parser.lastErrorPosition.line, 1u);
    EXPECT_TRUE(parser.parse(nullptr, nullptr, good.begin(), good.end(), 0, nullptr));
    EXPECT_EQ(parser.lastErrorPosition.offset, 0u);
    EXPECT_EQ(parser.lastErrorPosition.line, 0u);
    EXPECT_EQ(parser.lastErrorPosition.column, 0u);
}

}  // namespace
