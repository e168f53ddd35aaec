#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/reader_run.hpp"

// Receivers the reader calls by their own class: views of keys and strings, a final class derived
// from the virtual base, and a class that overrides some operations privately. Each must see
// exactly what the virtual receiver sees.

namespace {

using namespace reader_test;

// Records every event as Recorder does, from views; cancels at the event with index `cancelAt`
// when one is given.
class ViewRecorder : public velum::StaticParseHandler {
public:
    explicit ViewRecorder(std::size_t cancelAt = SIZE_MAX) : cancelAt_(cancelAt) {}

    std::vector<std::string> events;
    // The views of keys and strings as given, to tell where they point.
    std::vector<std::string_view> texts;

    bool on_null() { return Add("null"); }
    bool on_boolean(bool value) { return Add(value ? "boolean(true)" : "boolean(false)"); }
    bool on_integer(int64_t value) { return Add("integer(" + std::to_string(value) + ")"); }
    bool on_float(double value) { return Add("float(" + FormatFloat(value) + ")"); }
    bool on_string(std::string_view text) {
        texts.push_back(text);
        return Add("string(" + Printable(std::string(text)) + ")");
    }
    bool on_start_array() { return Add("start_array"); }
    bool on_end_array(uint64_t count) { return Add("end_array(" + std::to_string(count) + ")"); }
    bool on_start_object() { return Add("start_object"); }
    bool on_key(std::string_view key) {
        texts.push_back(key);
        return Add("key(" + Printable(std::string(key)) + ")");
    }
    bool on_end_object(uint64_t count) { return Add("end_object(" + std::to_string(count) + ")"); }

private:
    bool Add(std::string event) {
        events.push_back(std::move(event));
        return events.size() != cancelAt_ + 1;
    }
    std::size_t cancelAt_;
};

// Called directly, with keys and strings as std::string.
class FinalRecorder final : public Recorder {};

// Overrides one operation privately: not callable as its own class, so it is called through the
// base, as a receiver always was.
class PrivateKeys : public Recorder {
private:
    bool on_key(const std::string& key) override { return Recorder::on_key("private " + key); }
};

// Runs the reader with a receiver of its own class.
template <class Receiver, class It>
Outcome ParseDirect(It begin, It end, uint32_t option, Value* output, Receiver* receiver) {
    Parser parser;
    Outcome run;
    run.message = "unset";
    run.ok = parser.parse(output, receiver, begin, end, ParseOption(option), &run.message);
    if (output != nullptr) {
        run.tree = *output;
    }
    return run;
}

// Every case of every table, contiguous and not, alone and beside an output: the same events, the
// same message and the same tree as through the virtual base.
TEST(ReaderDirectReceivers, AgreeWithTheVirtualReceiverOnEveryCase) {
    for (const auto* table : AllTables()) {
        for (const Case& c : *table) {
            SCOPED_TRACE("input: " + Printable(c.text) + " option: " + std::to_string(c.option));
            const std::list<char> listed(c.text.begin(), c.text.end());
            for (const bool withTree : {false, true}) {
                Value expectedTree;
                Recorder expected;
                const Outcome base = ParseRange(c.text.cbegin(), c.text.cend(), c.option,
                                                withTree ? &expectedTree : nullptr, &expected);

                Value viewTree, finalTree, listTree;
                ViewRecorder views, listViews;
                FinalRecorder final;
                const Outcome runs[] = {
                    ParseDirect(c.text.data(), c.text.data() + c.text.size(), c.option,
                                withTree ? &viewTree : nullptr, &views),
                    ParseDirect(c.text.cbegin(), c.text.cend(), c.option,
                                withTree ? &finalTree : nullptr, &final),
                    ParseDirect(listed.cbegin(), listed.cend(), c.option,
                                withTree ? &listTree : nullptr, &listViews),
                };
                for (const Outcome& run : runs) {
                    EXPECT_EQ(run.ok, base.ok);
                    EXPECT_EQ(run.message, base.message);
                    EXPECT_EQ(Describe(run.tree), Describe(base.tree));
                }
                EXPECT_EQ(views.events, expected.events);
                EXPECT_EQ(final.events, expected.events);
                EXPECT_EQ(listViews.events, expected.events);
            }
        }
    }
}

// A key or string without an escape is a view of the input itself, never a copy; one with an
// escape is the decoded text.
TEST(ReaderDirectReceivers, PlainTextsAreViewsOfTheInput) {
    const std::string text = R"({"plain":"value","esc\u00e9":"a\nb","":""})";
    ViewRecorder views;
    ASSERT_TRUE(ParseDirect(text.data(), text.data() + text.size(), kStrict, nullptr, &views).ok);
    const auto inInput = [&text](std::string_view view) {
        return view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size();
    };
    ASSERT_EQ(views.texts.size(), 6u);
    EXPECT_EQ(views.texts[0], "plain");
    EXPECT_TRUE(inInput(views.texts[0]));
    EXPECT_TRUE(inInput(views.texts[1]));
    EXPECT_EQ(views.events,
              (Strings{"start_object", "key(plain)", "string(value)", "key(esc\\xC3\\xA9)",
                       "string(a\\x0Ab)", "key()", "string()", "end_object(3)"}));
}

// Cancelling at each event in turn: the run fails with the cancel message, nothing is sent after.
TEST(ReaderDirectReceivers, CancellationAtEveryEvent) {
    const std::string document = R"({"a":[null,true,false,1,2.5,"s",{}],"b":{"c":[]}})";
    ViewRecorder all;
    ASSERT_TRUE(
        ParseDirect(document.data(), document.data() + document.size(), kStrict, nullptr, &all).ok);
    for (std::size_t at = 0; at < all.events.size(); ++at) {
        SCOPED_TRACE("cancel at " + all.events[at]);
        ViewRecorder countdown(at);
        const Outcome run = ParseDirect(document.data(), document.data() + document.size(), kStrict,
                                        nullptr, &countdown);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.message, kCancel);
        EXPECT_EQ(countdown.events,
                  std::vector<std::string>(all.events.begin(), all.events.begin() + at + 1));
    }
}

// A receiver whose overrides are not all public still compiles and is called as before.
TEST(ReaderDirectReceivers, PrivateOverridesGoThroughTheBase) {
    static_assert(!velum::detail::has_receiver_operations_v<PrivateKeys>);
    static_assert(velum::detail::has_receiver_operations_v<FinalRecorder>);
    static_assert(!velum::detail::takes_key_views_v<FinalRecorder>);
    static_assert(velum::detail::takes_key_views_v<ViewRecorder>);
    PrivateKeys receiver;
    const std::string text = R"({"k":1})";
    ASSERT_TRUE(ParseDirect(text.cbegin(), text.cend(), kStrict, nullptr, &receiver).ok);
    EXPECT_EQ(receiver.events,
              (Strings{"start_object", "key(private k)", "integer(1)", "end_object(1)"}));
}

}  // namespace
