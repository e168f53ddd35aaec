// Reading from files and streams, and writing to them: each equal to the pointer path and the
// compact writer, on the three corpora and on the cases of their own (open and write failures,
// NaN, a stream that fails).
#include "velum/stream.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

using velum::Parser;
using velum::Value;

// The environment variable wins over the folder compiled in as a macro, so a built test can be
// pointed at other corpora. A variable that is set but empty still counts as set, because the test
// is for a null pointer, and the paths would then start at "/".
std::string CorpusDirectory() {
    const char* overridden = std::getenv("STOPWELL_CORPUS_DIR");
    return overridden != nullptr ? overridden : STOPWELL_CORPUS_DIR;
}

// A failed write is reported but does not stop the test, since EXPECT_TRUE goes on. The text
// returned then holds whatever was written before the failure.
std::string Compact(const Value& value) {
    std::string text;
    EXPECT_TRUE(velum::Serializer().serialize(std::back_inserter(text), value,
                                              velum::SerializeOption::kCompact));
    return text;
}

// A file of the test's own under the temporary folder, removed at the end also on failure.
class TemporaryFile {
public:
    // The process id keeps test processes running side by side apart, and the counter keeps
    // objects within one process apart: process 4321 gets velum_stream_test_4321_0.json, then
    // ..._1.json. Nothing is created here; the file appears when a test first writes to path().
    TemporaryFile()
        : path_(std::filesystem::temp_directory_path() /
                ("velum_stream_test_" + std::to_string(::getpid()) + "_" +
                 std::to_string(counter_++) + ".json")) {}
    ~TemporaryFile() {
        // The overload taking an error code reports a failure through it instead of throwing,
        // which a destructor must not do. A test that never created its file passes through here
        // without harm.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// --- The corpora: a file, a stream and a stream's iterators read what the pointers read ---------

class StreamCorpus : public testing::TestWithParam<const char*> {};

// The pointer parse is the reference, and three other ways of reading the same bytes are compared
// with it. The steps that later ones build on use ASSERT, so that a failed parse is not also
// reported as a difference.
TEST_P(StreamCorpus, FilesAndStreamsReadWhatPointersRead) {
    const std::filesystem::path path = CorpusDirectory() + "/" + GetParam();
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "corpus not found: " << path;
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();

    Parser parser;
    Value expected;
    ASSERT_TRUE(parser.parse(&expected, nullptr, text.data(), text.data() + text.size(),
                             velum::ParseOption::kStrict, nullptr))
        << parser.lastError;

    Value fromFile;
    ASSERT_TRUE(velum::parse_file(parser, &fromFile, nullptr, path)) << parser.lastError;
    EXPECT_TRUE(fromFile == expected);

    // A second stream is opened because copying rdbuf() above has left the first one at its end.
    std::ifstream opened(path, std::ios::binary);
    Value fromStream;
    ASSERT_TRUE(velum::parse_stream(parser, &fromStream, nullptr, opened)) << parser.lastError;
    EXPECT_TRUE(fromStream == expected);

    std::istringstream stream(text);
    Value fromIterators;
    // A default-built istreambuf_iterator marks the end of the input. These iterators are
    // single-pass, so the parser can neither step back nor learn the length in advance as it could
    // with pointers.
    ASSERT_TRUE(parser.parse(&fromIterators, nullptr, std::istreambuf_iterator<char>(stream),
                             std::istreambuf_iterator<char>(), velum::ParseOption::kStrict,
                             nullptr))
        << parser.lastError;
    EXPECT_TRUE(fromIterators == expected);
}

TEST_P(StreamCorpus, StreamOperatorWritesTheCompactText) {
    const std::filesystem::path path = CorpusDirectory() + "/" + GetParam();
    Parser parser;
    Value document;
    ASSERT_TRUE(velum::parse_file(parser, &document, nullptr, path)) << parser.lastError;
    std::ostringstream written;
    written << document;
    EXPECT_TRUE(written.good());
    EXPECT_EQ(written.str(), Compact(document));
}

// Both parameterised tests run with each of the three names, which makes six tests. GetParam()
// returns the bare name, and CorpusDirectory() supplies the folder.
INSTANTIATE_TEST_SUITE_P(Corpora, StreamCorpus,
                         testing::Values("twitter.json", "citm_catalog.json", "canada.json"));

// --- Reading: what a failure leaves ---------------------------------------------------------

TEST(StreamReading, AFileThatCannotBeOpenedNamesItsPathAndReason) {
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / "velum_stream_test_no_such_file.json";
    Parser parser;
    Value output;
    std::string error;
    EXPECT_FALSE(velum::parse_file(parser, &output, nullptr, missing, 0, &error));
    EXPECT_EQ(error, "Cannot open the file: " + missing.string() + ": No such file or directory");
    EXPECT_EQ(parser.lastError, error);
    // Lines count from 1 once text is read, as the position test further down shows, so 0 means
    // that no text was reached.
    EXPECT_EQ(parser.lastErrorPosition.line, 0u);
    EXPECT_EQ(output.type(), Value::Null);
}

// A receiver of the caller's own class reads from a file and a stream as from memory, and a file
// that cannot be opened fails before it is sent anything.
TEST(StreamReading, AReceiverCalledDirectly) {
    // The receiver is passed as a pointer to its own class, not to a base. It copies each key into
    // seen, so the result does not depend on how long the string_view stays valid.
    struct Keys final : velum::StaticParseHandler {
        std::string seen;
        bool on_key(std::string_view key) {
            seen.append(key).append(";");
            return true;
        }
    };
    TemporaryFile file;
    std::ofstream(file.path()) << R"({"a": {"b\u00e9": 1}, "c": [{"d": 2}]})";
    Parser parser;
    Keys fromFile;
    ASSERT_TRUE(velum::parse_file(parser, nullptr, &fromFile, file.path())) << parser.lastError;
    // Keys arrive in document order, an outer key before those nested in its value: a, é, c, d.
    EXPECT_EQ(fromFile.seen, "a;b\xC3\xA9;c;d;");

    std::ifstream opened(file.path(), std::ios::binary);
    Keys fromStream;
    ASSERT_TRUE(velum::parse_stream(parser, nullptr, &fromStream, opened)) << parser.lastError;
    EXPECT_EQ(fromStream.seen, fromFile.seen);

    Keys none;
    std::string error;
    EXPECT_FALSE(velum::parse_file(parser, nullptr, &none, file.path().string() + ".absent",
                                   velum::ParseOption::kStrict, &error));
    // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
    // out the path and the system's reason.
    EXPECT_EQ(error.rfind("Cannot open the file: ", 0), 0u) << error;
    EXPECT_EQ(none.seen, "");
}

// The position counts from where the stream stood when the call began.
TEST(StreamReading, APositionCountsFromWhereTheStreamStood) {
    // After getline the stream stands at "[1,\n 2 3]". Counted from there, the bytes before the 3
    // are [ 1 , newline, space, 2, space, which puts it at offset 7. On the second line it follows
    // a space, the 2 and a space, hence column 4.
    std::istringstream stream("ignored line\n[1,\n 2 3]");
    std::string first;
    std::getline(stream, first);
    Parser parser;
    std::string error;
    EXPECT_FALSE(velum::parse_stream(parser, nullptr, nullptr, stream, 0, &error));
    EXPECT_EQ(error, "Unexpected string exists while parsing array.");
    EXPECT_EQ(parser.lastErrorPosition.offset, 7u);
    EXPECT_EQ(parser.lastErrorPosition.line, 2u);
    EXPECT_EQ(parser.lastErrorPosition.column, 4u);
}

// A stream buffer that gives some bytes and then fails, as a broken device does.
class FailingBuffer : public std::streambuf {
protected:
    // The first call offers two bytes and returns the first without consuming it, as underflow
    // must. When both are used up the stream buffer calls again, and that call throws.
    int_type underflow() override {
        if (given_) {
            throw std::ios_base::failure("device gone");
        }
        given_ = true;
        setg(bytes_, bytes_, bytes_ + 2);
        // to_int_type keeps a byte from being mistaken for the end-of-file value.
        return traits_type::to_int_type(bytes_[0]);
    }

private:
    char bytes_[2] = {'[', '1'};
    bool given_ = false;
};

TEST(StreamReading, AStreamThatFailsIsNotParsed) {
    FailingBuffer buffer;
    std::istream stream(&buffer);
    Parser parser;
    Value output;
    std::string error;
    // "[1" is also unfinished JSON, so the exact message below matters: it shows that the read
    // failure was reported and not a syntax error. The exception must not leave parse_stream
    // either, or the test would fail here.
    EXPECT_FALSE(velum::parse_stream(parser, &output, nullptr, stream, 0, &error));
    EXPECT_EQ(error, "Cannot read the input stream.");
    EXPECT_EQ(output.type(), Value::Null);
}

// --- Writing --------------------------------------------------------------------------------

TEST(StreamWriting, PrettyThroughTheSerializersOptions) {
    const Value value = Value::object({{"a", 1}, {"b", Value::array({true})}});
    std::ostringstream out;
    ASSERT_TRUE(velum::serialize_stream(out, value, velum::SerializeOption::kPretty));
    EXPECT_EQ(out.str(), "{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}");
}

TEST(StreamWriting, NanWritesNothingAndSetsFailbit) {
    // The NaN comes second on purpose. Written straight to an output iterator, an array such as
    // this leaves "[1," behind, while the stream must receive nothing at all.
    const Value value = Value::array({1, std::numeric_limits<double>::quiet_NaN()});
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(velum::serialize_stream(out, value, 0, &error));
    EXPECT_EQ(error, "Floating point is nan or inf.");
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(out.fail());

    std::ostringstream shifted;
    // operator<< has no error parameter, so failbit is the sign a caller gets.
    shifted << value;
    EXPECT_EQ(shifted.str(), "");
    EXPECT_TRUE(shifted.fail());
}

TEST(StreamWriting, AFileWrittenReadsBackEqual) {
    const TemporaryFile file;
    // 2.5 is exact in binary and comes back as the same Float, so equality after the round trip is
    // a fair demand.
    const Value value = Value::object({{"name", "stopwell"}, {"tags", Value::array({"a", 2.5})}});
    std::string error;
    ASSERT_TRUE(velum::serialize_file(file.path(), value, velum::SerializeOption::kPretty, &error))
        << error;
    Parser parser;
    Value read;
    ASSERT_TRUE(velum::parse_file(parser, &read, nullptr, file.path())) << parser.lastError;
    EXPECT_TRUE(read == value);
    // Written again, the file holds only the new text.
    ASSERT_TRUE(velum::serialize_file(file.path(), Value(1)));
    // The new text is a single byte, shorter than the pretty text before it, so a file opened
    // without truncation would show its old tail here.
    std::ifstream in(file.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "1");
}

TEST(StreamWriting, AFileThatCannotBeOpenedNamesItsPathAndReason) {
    // The folder itself is missing. Opening a file for writing can create the file but not its
    // folder, so this fails whatever rights the user has.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "velum_stream_test_no_such_folder" / "out.json";
    std::string error;
    EXPECT_FALSE(velum::serialize_file(path, Value(1), 0, &error));
    EXPECT_EQ(error, "Cannot open the file: " + path.string() + ": No such file or directory");
}

}  // namespace
