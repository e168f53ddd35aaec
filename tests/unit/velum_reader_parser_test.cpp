/*
 * Checks the Parser object around its runs: the error text it keeps, how it reads after copies and
 * moves, which option bits set which flag, where the scalar readers leave their iterator, and how
 * deep arrays and objects may nest. The first tests call the parser's own methods so that its
 * state and position can be looked at, while the nesting tests build input with Nested and go
 * through ParseRange and ParseInto. No test shares a parser or a value with another, so they can
 * run in any order.
 */
#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "support/json/reader_run.hpp"

// The parser object and its options, the scalar readers' stopping point, and the nesting limit.

namespace {

using namespace reader_test;

TEST(ReaderParser, LastErrorFollowsEachRun) {
    Parser parser;
    EXPECT_TRUE(parser.lastError.empty());
    const std::string bad = "[1,]";
    const std::string good = "[1]";
    Value output;
    EXPECT_FALSE(parser.parse(&output, nullptr, bad.cbegin(), bad.cend(), kStrict, nullptr));
    EXPECT_EQ(parser.lastError, kArrayComma);
    // Starts non-empty, so the check below shows that a successful run clears the caller's string
    // too.
    std::string error = "stale";
    EXPECT_TRUE(parser.parse(&output, nullptr, good.cbegin(), good.cend(), kStrict, &error));
    EXPECT_TRUE(parser.lastError.empty());
    EXPECT_TRUE(error.empty());
}

// A parser is a value: copies, moves and the moved-from parser all read on their own.
TEST(ReaderParser, CopiedAndMovedParsersReadOnTheirOwn) {
    // Forty elements wait in the outer array while forty more are read in the inner one. The text
    // holds Integers without spaces, so it is also the picture Describe returns.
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
    // Assignment, by copy and by move, goes into parsers that have already run, unlike the
    // construction above.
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
    // Written without a cast: the combined word has to convert to ParseOption implicitly.
    const ParseOption both = kAllowTrailingComma | kIgnoreTrailingGarbage;
    EXPECT_TRUE(both.allowTrailingComma);
    EXPECT_TRUE(both.ignoreTrailingGarbage);
}

// The scalar readers stop right after their value and leave the next byte alone.
TEST(ReaderParser, ScalarReadersStopAfterTheValue) {
    Parser parser;
    const std::string number = "12abc";
    Parser::Iterator<std::string::const_iterator> it{number.cbegin(), number.cend()};
    Value output;
    ASSERT_TRUE(parser.parse_number(&output, nullptr, it));
    EXPECT_EQ(output.as_integer(), 12);
    EXPECT_EQ(*it.current, 'a');

    const char empty[] = R"(""x)";
    // Three bytes, two quotes and the x; the array's closing NUL stays outside the range.
    Parser::Iterator<const char*> text{empty, empty + 3};
    std::string decoded;
    ASSERT_TRUE(parser.parse_string(decoded, text));
    EXPECT_TRUE(decoded.empty());
    EXPECT_EQ(*text.current, 'x');

    const char escape[] = R"(u00e9")";
    // The range starts on the u, after the backslash. The string is still empty from the step
    // before, so the comparison sees just the two new bytes.
    Parser::Iterator<const char*> unicode{escape, escape + 6};
    ASSERT_TRUE(parser.parse_unicode(decoded, unicode));
    EXPECT_EQ(decoded, "\xC3\xA9");
    EXPECT_EQ(*unicode.current, '9');  // on the last hex digit
}

// Nested("[", "1", "]", 2) gives [[1]]; an empty close leaves the text unclosed.
std::string Nested(const std::string& open, const std::string& inner, const std::string& close,
                   std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// Follows the last element down. Both [[]] and [[null]] give 2: an empty innermost array ends the
// loop uncounted and is added at the return.
std::size_t Depth(const Value& value) {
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
    // A floor only: the limit may be raised freely, but not lowered below 512.
    ASSERT_GE(limit, 512u);
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{R"({"a":)", "}"}}) {
        const std::string deepest = Nested(open, "1", close, limit);
        const std::string tooDeep = Nested(open, "1", close, limit + 1);
        SCOPED_TRACE(open);
        for (const bool tree : {true, false}) {
            Value output;
            Recorder recorder;
            // Exactly one of the two pointers is set, so tree mode and event mode are each tried
            // alone.
            Value* out = tree ? &output : nullptr;
            AbstractParseHandler* handler = tree ? nullptr : &recorder;
            EXPECT_TRUE(ParseRange(deepest.cbegin(), deepest.cend(), kStrict, out, handler).ok);
            EXPECT_EQ(ParseRange(tooDeep.cbegin(), tooDeep.cend(), kStrict, out, handler).message,
                      kTooDeep);
        }
    }
    // The partial tree: the arrays within the limit, the innermost holding the failed Null.
    Value output;
    const std::string tooDeep = Nested("[", "", "]", limit + 1);
    EXPECT_EQ(ParseInto(output, tooDeep).message, kTooDeep);
    EXPECT_EQ(Depth(output), limit);
}

TEST(ReaderNesting, HugeDepthFailsCleanlyInEveryMode) {
    // Nothing is ever closed, so the expected message also shows that the depth is checked on the
    // way down, before the end of the input is reached.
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
        const std::list<char> bytes(text->begin(), text->end());
        EXPECT_EQ(ParseRange(bytes.cbegin(), bytes.cend(), kStrict, nullptr, nullptr).message,
                  kTooDeep);
    }
}

}  // namespace
