#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/json/reader_run.hpp"
#include "velum/detail/string_stop.hpp"

// Strings and their escapes: the table of cases and the scans for the end of a plain run.

namespace reader_test {

const std::vector<Case>& StringCases() {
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

}  // namespace reader_test

namespace {

using namespace reader_test;

TEST(ReaderTable, Strings) {
    CheckCases(StringCases());
}

// The block scans for the end of a plain run agree with a byte loop for a quote, a backslash or
// neither at every position of runs of every length, from every alignment; the sixteen-byte
// scan is the build's choice on x86, the word scan everywhere else.
TEST(ReaderScans, StringStopScansAgreeWithAByteLoop) {
    std::vector<char> buffer(80, 'a');
    buffer[3] = static_cast<char>(0xE3);  // bytes above 0x7F are plain too
    buffer[4] = static_cast<char>(0xA2);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; offset + length <= 64; ++length) {
            for (std::size_t stop = 0; stop <= length; ++stop) {
                for (const char mark : {'"', '\\'}) {
                    std::vector<char> text = buffer;
                    const char* const first = text.data() + offset;
                    if (stop < length) {
                        text[offset + stop] = mark;
                    }
                    const char* const last = first + length;
                    SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(length) + "/" +
                                 std::to_string(stop));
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

// Runs of plain bytes and of whitespace of every length around 8 and 16, the widths of the fast
// scans, inside the document and up to its end.
TEST(ReaderScans, RunsOfEveryLength) {
    const std::pair<const char*, const char*> escapes[] = {
        {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\\u00e9", "\xC3\xA9"}, {"", ""}};
    for (std::size_t before = 0; before <= 34; ++before) {
        for (std::size_t after = 0; after <= 20; after += 5) {
            for (const auto& [escape, decoded] : escapes) {
                const std::string body =
                    std::string(before, 'a') + escape + std::string(after, 'b');
                const std::string text = "[\"" + body + "\"," + std::string(before, ' ') + "\t" +
                                         std::string(after, ' ') + "1" + std::string(before, '\n') +
                                         "]";
                SCOPED_TRACE(Printable(text));
                const Outcome run = ParseTree(text);
                ASSERT_TRUE(run.ok) << run.message;
                EXPECT_EQ(run.tree.as_array()[0].as_string(),
                          std::string(before, 'a') + decoded + std::string(after, 'b'));
                EXPECT_EQ(run.tree.as_array()[1].as_integer(), 1);
                EXPECT_TRUE(ParseTree("1" + std::string(before, ' ') + std::string(after, ' ')).ok);
                // Cut inside the string: the closing quote is missing.
                EXPECT_EQ(
                    ParseTree("\"" + std::string(before, 'a') + std::string(after, 'b')).message,
                    kMissingQuote);
            }
        }
    }
}

}  // namespace
