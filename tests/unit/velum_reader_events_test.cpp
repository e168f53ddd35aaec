#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json/reader_run.hpp"

// The events a receiver is sent, alone and beside an output, and a receiver's cancel at every
// event.

namespace {

using namespace reader_test;

const char kNested[] = R"({"a":[null,true,false,1,2.5,"s",{}],"b":{"c":[]}})";

TEST(ReaderEvents, NestedDocumentInDocumentOrder) {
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
    EXPECT_EQ(Events(R"({"a":1,"a":2})"), (Strings{"start_object", "key(a)", "integer(1)", "key(a)",
                                                   "integer(2)", "end_object(2)"}));
    EXPECT_EQ(Events("[1,]", kAllowTrailingComma),
              (Strings{"start_array", "integer(1)", "end_array(1)"}));
    EXPECT_EQ(Events(R"({"a":1,})", kAllowTrailingComma),
              (Strings{"start_object", "key(a)", "integer(1)", "end_object(1)"}));
}

TEST(ReaderEvents, EventsBeforeAFailureStaySent) {
    EXPECT_EQ(Events("[1,2,x]", kStrict, nullptr, kUnexpectedCharacter),
              (Strings{"start_array", "integer(1)", "integer(2)"}));
    // the key is sent before its colon is looked for
    EXPECT_EQ(Events(R"({"a" 1})", kStrict, nullptr, kObjectString),
              (Strings{"start_object", "key(a)"}));
    EXPECT_EQ(Events("truex", kStrict, nullptr, kGarbage), (Strings{"boolean(true)"}));
}

// With an output and a receiver, the tree is built and only keys and ends are sent.
TEST(ReaderEvents, TreeWithKeyAndEndEvents) {
    Value output;
    EXPECT_EQ(Events(kNested, kStrict, &output),
              (Strings{"key(a)", "end_object(0)", "end_array(7)", "key(b)", "key(c)",
                       "end_array(0)", "end_object(1)", "end_object(2)"}));
    EXPECT_EQ(Describe(output), R"({"a":[null,true,false,1,f(2.5),"s",{}],"b":{"c":[]}})");

    Value small;
    EXPECT_EQ(Events(R"({"k":[1,2]})", kStrict, &small),
              (Strings{"key(k)", "end_array(2)", "end_object(1)"}));
    EXPECT_EQ(Describe(small), R"({"k":[1,2]})");

    Value scalar;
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
        const Strings all = Events(document, kStrict, withTree ? &full : nullptr);
        for (std::size_t at = 0; at < all.size(); ++at) {
            SCOPED_TRACE("cancel at " + all[at] + (withTree ? " (tree and keys)" : " (events)"));
            Countdown countdown(at);
            Value tree;
            const Outcome run = ParseRange(document.cbegin(), document.cend(), kStrict,
                                           withTree ? &tree : nullptr, &countdown);
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.message, kCancel);
            EXPECT_EQ(countdown.events, Strings(all.begin(), all.begin() + at + 1));
        }
    }
}

TEST(ReaderEvents, CancelledStartReadsNothingMore) {
    // After a cancelled start the rest (which is broken) is never looked at.
    Countdown first(0);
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
    explicit OutputSnapshots(const Value& output) : output_(output) {}
    std::vector<Value> copies;
    std::vector<std::string> pictures;  // each copy as it was when taken

    bool on_key(const std::string& /*key*/) override { return Take(); }
    bool on_end_array(const uint64_t& /*count*/) override { return Take(); }
    bool on_end_object(const uint64_t& /*count*/) override { return Take(); }

private:
    bool Take() {
        copies.push_back(output_);
        pictures.push_back(Describe(output_));
        return true;
    }
    const Value& output_;
};

TEST(ReaderEvents, CopiesOfTheOutputTakenMidRunStayUnchanged) {
    for (const char* text : {R"({"a":{"b":1,"c":{"d":[2,{"e":3}]}},"f":[{"g":4}]})",
                             R"([{"a":[1,{"b":2}]},{"c":3}])"}) {
        Value output;
        OutputSnapshots snapshots(output);
        const std::string document = text;
        ASSERT_TRUE(ParseRange(document.cbegin(), document.cend(), kStrict, &output, &snapshots).ok)
            << text;
        ASSERT_FALSE(snapshots.copies.empty());
        for (std::size_t i = 0; i < snapshots.copies.size(); ++i) {
            EXPECT_EQ(Describe(snapshots.copies[i]), snapshots.pictures[i])
                << text << " copy " << i;
        }
        EXPECT_EQ(Describe(snapshots.copies.back()), Describe(output));
    }
}

}  // namespace
