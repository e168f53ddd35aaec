#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json/reader_run.hpp"

// What the reader leaves in the output Value: failed runs, existing and shared containers, and
// long and nested arrays whose elements wait on the reader's stack.

namespace {

using namespace reader_test;

// The elements of arrays being read wait on a stack kept in blocks; arrays of every length,
// nested after every number of waiting elements, keep their elements and order, also in one
// parser that runs again after a run failed with elements still waiting.

TEST(ReaderArrays, LongAndNestedArraysKeepTheirElements) {
    Parser parser;
    for (std::size_t waiting = 0; waiting <= 70; ++waiting) {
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
            EXPECT_EQ(Describe(output), text);

            // The element that failed is appended as Null, like the ones before it.
            const std::string cut = "[" + outer + (waiting > 0 ? "," : "") + "[" + inner + ",";
            Value failed;
            EXPECT_FALSE(
                parser.parse(&failed, nullptr, cut.cbegin(), cut.cend(), kStrict, nullptr));
            EXPECT_EQ(Describe(failed),
                      (length > 0 ? cut : cut.substr(0, cut.size() - 1)) + "null]]");
        }
    }
}

TEST(ReaderOutput, FailedScalarsLeaveTheOutputUnchanged) {
    for (const char* text : {"tru", "nul", "\"abc", "\"\\x\"", "-", "01", "1.", "1e", "x", ""}) {
        Value output;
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
    array.push_back(Value());
    ParseInto(array, "[1,2]");
    EXPECT_EQ(Describe(array), "[null,1,2]");

    Value object;
    object["a"] = 0;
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
    EXPECT_EQ(ParseInto(partial, "[1,[2,x").message, kUnexpectedCharacter);
    EXPECT_EQ(Describe(partial), "[null,1,[2,null]]");

    Value retyped;
    retyped["a"] = 0;
    ParseInto(retyped, "[1]");
    EXPECT_EQ(Describe(retyped), "[1]");
    ParseInto(retyped, "null");
    EXPECT_EQ(retyped.type(), Value::Null);
}

TEST(ReaderOutput, SharedContainersAreLeftAlone) {
    Value array;
    array.push_back(Value());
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
    const std::string* container = &text.as_string();
    ParseInto(text, R"("a somewhat longer new text")");
    EXPECT_EQ(&text.as_string(), container);
    EXPECT_EQ(text.as_string(), "a somewhat longer new text");
}

}  // namespace
