/*
 * Holds the reader's modes and input kinds against a plain tree parse. ParseTree supplies the
 * reference outcome, and ParseRange then reads the same text into a tree, a handler, both or
 * neither. The table cases are also read through raw pointers and from a list, and both they and
 * the prefixes must reproduce the reference message. Corpus files must parse in every mode, where
 * trees are compared with operator== and values and keys are counted.
 */
#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "support/json/event_tree.hpp"
#include "support/json/reader_run.hpp"

// Cross-checks: every mode and every kind of input agree on every case of the tables, every
// proper prefix of a document fails cleanly, and the corpora read the same in every mode.

namespace {

using namespace reader_test;

// Every mode and every kind of iterator gives the same result and message for every case; the
// event mode sends exactly the events of the tree.
TEST(ReaderModes, AgreeOnEveryCase) {
    for (const auto* table : AllTables()) {
        for (const Case& c : *table) {
            SCOPED_TRACE("input: " + Printable(c.text) + " option: " + std::to_string(c.option));
            const Outcome tree = ParseTree(c.text, c.option);

            // A null tree with a handler selects the event mode. The rebuilt tree is compared only
            // after success: a failed parse leaves a partial tree, such as [1,null] for "[1,".
            EventTree builder;
            const Outcome events =
                ParseRange(c.text.cbegin(), c.text.cend(), c.option, nullptr, &builder);
            EXPECT_EQ(events.ok, tree.ok);
            EXPECT_EQ(events.message, tree.message);
            EXPECT_EQ(builder.fault(), "");
            if (tree.ok) {
                EXPECT_EQ(Describe(builder.root()), Describe(tree.tree));
            }

            // With neither tree nor handler the text is only validated, so ok and message are all
            // there is to compare.
            const Outcome validation =
                ParseRange(c.text.cbegin(), c.text.cend(), c.option, nullptr, nullptr);
            EXPECT_EQ(validation.ok, tree.ok);
            EXPECT_EQ(validation.message, tree.message);

            // With both targets set, the trees must match on failing cases too, partial values
            // included. What the Recorder collected is not compared here.
            Value both;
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
    // Every document is an array or object that ends on its closing bracket, and a new one must be
    // too. A top-level 12 would break the prefix test because its prefix 1 parses, and so would a
    // trailing space, since the text before it is complete.
    static const std::vector<std::string> documents = {
        R"({"a":[null,true,false,-1,2.5e-3,"s\u00e9\uD83D\uDE00\n"],"b":{"c":[],"d":{}},"e":-0.0})",
        R"([ {"k" : "v" , "n" : 123456789012345678901234567890 } , [ [ ] ] , "\\" , 1E+5 ])",
        "\xEF\xBB\xBF[1,2]",
    };
    return documents;
}

TEST(ReaderPrefixes, EveryProperPrefixFailsCleanly) {
    for (const std::string& document : Documents()) {
        ASSERT_TRUE(ParseTree(document).ok) << document;
        // Size runs from 0, the empty text, to one byte short of the whole. The last document has
        // 8 bytes, so its prefix of 3 is a bare byte order mark, which fails for want of a value.
        for (std::size_t size = 0; size < document.size(); ++size) {
            const std::string prefix = document.substr(0, size);
            SCOPED_TRACE("prefix: " + Printable(prefix));
            const Outcome tree = ParseTree(prefix);
            EXPECT_FALSE(tree.ok);
            EXPECT_FALSE(tree.message.empty());
            Recorder recorder;
            const Outcome events =
                ParseRange(prefix.cbegin(), prefix.cend(), kStrict, nullptr, &recorder);
            EXPECT_EQ(events.message, tree.message);
            const Outcome validation =
                ParseRange(prefix.cbegin(), prefix.cend(), kStrict, nullptr, nullptr);
            EXPECT_EQ(validation.message, tree.message);
        }
    }
}

// The environment variable wins over the macro of the same name, which the build has to define.
// Only an unset variable gives null, so one set to an empty string still wins and yields paths
// such as "/twitter.json".
std::string CorpusDirectory() {
    const char* overridden = std::getenv("STOPWELL_CORPUS_DIR");
    return overridden != nullptr ? overridden : STOPWELL_CORPUS_DIR;
}

// Totals for a whole tree: values includes the root and the containers themselves, members only
// the entries of objects. For [1,{"a":2}] that is 4 values and 1 member.
struct Tally {
    uint64_t values = 0;
    uint64_t members = 0;
};

// Adds to the tally without resetting it, so the caller starts from a fresh one. Recursion goes as
// deep as the document nests.
void CountValues(const Value& value, Tally& tally) {
    ++tally.values;
    if (value.type() == Value::Array) {
        for (const Value& element : value.as_array()) {
            CountValues(element, tally);
        }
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
    bool on_key(const std::string& /*key*/) override {
        ++keys;
        return true;
    }
};

class ReaderCorpus : public testing::TestWithParam<const char*> {};

TEST_P(ReaderCorpus, EveryModeReadsTheSameDocument) {
    const std::string path = CorpusDirectory() + "/" + GetParam();
    // Binary mode keeps the bytes as stored, with no line-end translation.
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "corpus not found: " << path;
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();

    const Outcome first = ParseTree(text);
    ASSERT_TRUE(first.ok) << first.message;
    const Outcome second = ParseTree(text);
    ASSERT_TRUE(second.ok);
    // Wrapping the comparison in EXPECT_TRUE keeps a mismatch from printing both trees, which
    // would be huge for a corpus.
    EXPECT_TRUE(first.tree == second.tree);
    Tally tally;
    CountValues(first.tree, tally);

    EventTree builder;
    ASSERT_TRUE(ParseRange(text.cbegin(), text.cend(), kStrict, nullptr, &builder).ok);
    EXPECT_EQ(builder.fault(), "");
    EXPECT_TRUE(builder.root() == first.tree);
    // The builder's own count has to match the recursive walk over the first tree.
    EXPECT_EQ(builder.values(), tally.values);

    EXPECT_TRUE(ParseRange(text.cbegin(), text.cend(), kStrict, nullptr, nullptr).ok);

    Value both;
    KeyCounter keys;
    ASSERT_TRUE(ParseRange(text.cbegin(), text.cend(), kStrict, &both, &keys).ok);
    EXPECT_TRUE(both == first.tree);
    EXPECT_EQ(keys.keys, tally.members);  // the corpora repeat no key within an object
}

INSTANTIATE_TEST_SUITE_P(Corpora, ReaderCorpus,
                         testing::Values("twitter.json", "citm_catalog.json", "canada.json"));

}  // namespace
