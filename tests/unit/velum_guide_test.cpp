// The examples of docs/velum.md, each compiled and checked here. Every code block of the guide is
// the text between a "guide: begin" and a "guide: end" line below, in the same order; the last
// test holds the two against each other, so that an example cannot drift from the code that runs.
#include "velum/velum.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using velum::Value;

// guide: begin
// Adds one to the "retries" setting of a JSON file (3 when it has none) and writes it back.
bool AddRetry(const std::string& path) {
    velum::Parser parser;
    velum::Value config;
    if (!velum::parse_file(parser, &config, nullptr, path)) {
        const velum::ErrorPosition& at = parser.lastErrorPosition;
        std::fprintf(stderr, "%s:%zu:%zu: %s\n", path.c_str(), at.line, at.column,
                     parser.lastError.c_str());
        return false;  // config.json:3:17: Invalid boolean type string exists.
    }
    const int64_t retries = config.get("retries").integer_or(3);  // 3: absent or not an Integer
    config["retries"] = retries + 1;
    std::string error;
    if (!velum::serialize_file(path, config, velum::SerializeOption::kPretty, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());  // Cannot open the file: config.json: ...
        return false;
    }
    return true;
}
// guide: end

// A file of the test's own, removed at the end also on failure.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& content)
        : path_((std::filesystem::temp_directory_path() /
                 ("velum_guide_test_" + std::to_string(::getpid()) + ".json"))
                    .string()) {
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TemporaryFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);

TEST(Guide, FirstFiveMinutes) {
    {
        const TemporaryFile config(R"({"name": "stopwell", "retries": 1})");
        ASSERT_TRUE(AddRetry(config.path()));
        EXPECT_EQ(ReadFile(config.path()), "{\n  \"name\": \"stopwell\",\n  \"retries\": 2\n}");
    }
    {
        const TemporaryFile config(R"({"name": "stopwell"})");
        ASSERT_TRUE(AddRetry(config.path()));
        EXPECT_EQ(ReadFile(config.path()), "{\n  \"name\": \"stopwell\",\n  \"retries\": 4\n}");
    }
    const std::string broken = "{\n  \"name\": \"stopwell\",\n  \"retries\": tru\n}";
    const TemporaryFile config(broken);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AddRetry(config.path()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              config.path() + ":3:17: Invalid boolean type string exists.\n");
    EXPECT_EQ(ReadFile(config.path()), broken);
}

TEST(Guide, ReadingIntoATree) {
    // guide: begin
    const std::string text = R"({"name": "stopwell", "retries": 3, "tags": ["a", "b"]})";
    velum::Value config;
    std::string error;
    velum::Parser parser;
    if (!parser.parse(&config, nullptr, text.begin(), text.end(), velum::ParseOption::kStrict,
                      &error)) {
        std::fprintf(stderr, "not JSON: %s\n", error.c_str());
    }
    // guide: end
    ASSERT_EQ(config.type(), Value::Object);
    EXPECT_EQ(error, "");
    EXPECT_EQ(config.as_object().at("retries").as_integer(), 3);
}

TEST(Guide, FilesAndStreams) {
    // guide: begin
    std::istringstream input(R"({"id": 7, "tags": ["a"]})");  // any std::istream: std::cin, ...
    velum::Parser parser;
    velum::Value job;
    velum::parse_stream(parser, &job, nullptr, input);

    std::ostringstream output;  // any std::ostream: std::cout, a std::ofstream, ...
    output << job;              // compact: {"id":7,"tags":["a"]}
    velum::serialize_stream(output, job, velum::SerializeOption::kPretty);  // or pretty

    std::istringstream more("[1, 2]");  // a stream's iterators are read too
    velum::Value list;
    parser.parse(&list, nullptr, std::istreambuf_iterator<char>(more),
                 std::istreambuf_iterator<char>(), velum::ParseOption::kStrict, nullptr);
    // guide: end
    EXPECT_EQ(parser.lastError, "");
    EXPECT_EQ(output.str(),
              "{\"id\":7,\"tags\":[\"a\"]}{\n  \"id\": 7,\n  \"tags\": [\n    \"a\"\n  ]\n}");
    EXPECT_TRUE(list == Value::array({1, 2}));
}

Value Config() {
    const std::string text = R"({"name": "stopwell", "retries": 3, "tags": ["a", "b"]})";
    Value config;
    velum::Parser().parse(&config, nullptr, text.begin(), text.end(), velum::ParseOption::kStrict,
                          nullptr);
    return config;
}

TEST(Guide, WalkingATree) {
    const Value config = Config();
    // guide: begin
    std::vector<std::string> keys;
    for (const auto& [key, member] : config.as_object()) {  // in byte-wise key order
        if (member.type() != velum::Value::Array) {
            keys.push_back(key);
        }
    }
    // keys: name, retries

    std::string tags;
    for (const velum::Value& tag : config.as_object().at("tags").as_array()) {
        tags += tag.as_string();
    }
    // tags: ab
    // guide: end
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "retries"}));
    EXPECT_EQ(tags, "ab");
}

// guide: begin
// A one-line summary of any value: the switch covers the seven types.
std::string Describe(const velum::Value& value) {
    switch (value.type()) {
        case velum::Value::Null:
            return "null";
        case velum::Value::Boolean:
            return value.as_boolean() ? "true" : "false";
        case velum::Value::Integer:
            return std::to_string(value.as_integer());
        case velum::Value::Float:
            return std::to_string(value.as_float());
        case velum::Value::String:
            return '"' + value.as_string() + '"';
        case velum::Value::Object:
            return std::to_string(value.as_object().size()) + " members";
        case velum::Value::Array:
            return std::to_string(value.as_array().size()) + " elements";
    }
    return "";
}
// guide: end

TEST(Guide, DescribingEachType) {
    const Value config = Config();
    EXPECT_EQ(Describe(config), "3 members");
    EXPECT_EQ(Describe(config.as_object().at("name")), "\"stopwell\"");
    EXPECT_EQ(Describe(config.as_object().at("tags")), "2 elements");
    EXPECT_EQ(Describe(Value()), "null");
}

TEST(Guide, CheckedAccess) {
    // guide: begin
    const velum::Value config = velum::Value::object(
        {{"name", "stopwell"}, {"retries", 3}, {"owner", velum::Value::object({{"name", "ops"}})}});

    // The content, or a fallback when the member is absent or of another type.
    config.get("retries").integer_or(1);            // 3
    config.get("timeout").float_or(1.5);            // 1.5: absent
    config.get("name").integer_or(0);               // 0: a String
    config.get("owner").get("name").string_or("");  // ops

    // A pointer to the content, null unless the value has that type.
    if (const int64_t* retries = config.get("retries").if_integer()) {
        std::printf("%lld retries\n", static_cast<long long>(*retries));
    }

    // Whether a key is there; the member, or null.
    config.contains("owner");  // true
    config.find("group");      // nullptr

    // A lookup that throws, naming the key and the type found.
    try {
        config.at("owner").at("group");
    } catch (const velum::AccessError& error) {
        std::fprintf(stderr, "%s\n", error.what());  // velum: no member "group" in the Object
    }
    // guide: end
    EXPECT_EQ(config.get("retries").integer_or(1), 3);
    EXPECT_EQ(config.get("timeout").float_or(1.5), 1.5);
    EXPECT_EQ(config.get("name").integer_or(0), 0);
    EXPECT_EQ(config.get("owner").get("name").string_or(""), "ops");
    EXPECT_TRUE(config.contains("owner"));
    EXPECT_EQ(config.find("group"), nullptr);
    EXPECT_THROW(config.at("owner").at("group"), velum::AccessError);
}

TEST(Guide, BuildingAndChanging) {
    // guide: begin
    velum::Value request;
    request["method"] = "DELETE";      // operator[] makes a Null value an Object
    request["retries"] = 3;            // Integer
    request["ratio"] = 0.5;            // Float
    request["verbose"] = true;         // Boolean
    request["owner"]["name"] = "ops";  // nested Objects are made on the way

    velum::Value tag;
    tag = "urgent";
    request["tags"].push_back(tag);  // push_back makes a Null value an Array
    request["tags"].push_back(velum::Value());

    request.insert("method", tag);  // insert keeps a member that is there: method stays DELETE
    request["ratio"].reset();       // back to Null
    // guide: end
    std::string text;
    velum::Serializer().serialize(std::back_inserter(text), request,
                                  velum::SerializeOption::kCompact);
    EXPECT_EQ(text, R"({"method":"DELETE","owner":{"name":"ops"},"ratio":null,"retries":3,)"
                    R"("tags":["urgent",null],"verbose":true})");
}

TEST(Guide, BuildingFromPlainValues) {
    // guide: begin
    velum::Value job = velum::Value::object({
        {"id", 7},
        {"name", "close"},
        {"targets", velum::Value::array({"editor", "terminal"})},
        {"force", false},
    });
    job["targets"].push_back("browser");  // plain values convert: 5, 2.5, true, "text", nullptr
    job.erase("force");                   // 1: removed
    job["targets"].erase(0);              // the first element; the later ones move down
    job.contains("force");                // false
    job["targets"].size();                // 2
    velum::Value five{5};                 // the Integer 5: braces around one value are that value
    // guide: end
    EXPECT_FALSE(job.contains("force"));
    EXPECT_EQ(job["targets"].size(), 2u);
    EXPECT_TRUE(job == Value::object({{"id", 7},
                                      {"name", "close"},
                                      {"targets", Value::array({"terminal", "browser"})}}));
    EXPECT_EQ(five.as_integer(), 5);
}

TEST(Guide, CopiesShareUntilAWrite) {
    // guide: begin
    velum::Value original;
    original["name"] = "first";

    velum::Value copy = original;  // constant time: both refer to one container
    copy["name"] = "second";       // the write gives the copy a container of its own

    // original["name"] is still "first"; copy["name"] is "second".
    // guide: end
    EXPECT_EQ(original.as_object().at("name").as_string(), "first");
    EXPECT_EQ(copy.as_object().at("name").as_string(), "second");
}

TEST(Guide, ReferencesAndIteratorsAcrossWrites) {
    velum::Value original;
    original["name"] = "first";
    // guide: begin
    velum::Value& name = original["name"];
    name = "renamed";  // fine: nothing was written through original since the reference was taken

    velum::Value snapshot = original;
    original["other"] = 1;  // detaches original: `name` now points into the snapshot's container
    original["name"] = "again";  // so take the reference again after a write

    // Collect while iterating, write after the loop.
    std::vector<std::string> empty;
    for (const auto& [key, member] : original.as_object()) {
        if (member.type() == velum::Value::Null) {
            empty.push_back(key);
        }
    }
    for (const std::string& key : empty) {
        original[key] = 0;
    }
    // guide: end
    EXPECT_EQ(snapshot.as_object().at("name").as_string(), "renamed");
    EXPECT_EQ(original.as_object().at("name").as_string(), "again");
    EXPECT_TRUE(snapshot.as_object().count("other") == 0);
}

// guide: begin
// Counts the numbers of a document, and stops the reader at the first string.
class NumberCounter : public velum::AbstractParseHandler {
public:
    std::size_t numbers = 0;

    bool on_integer(const int64_t& /*value*/) override {
        ++numbers;
        return true;
    }
    bool on_float(const double& /*value*/) override {
        ++numbers;
        return true;
    }
    bool on_string(const std::string& /*text*/) override { return false; }  // cancels the run
};
// guide: end

TEST(Guide, EventsAndCancelling) {
    // guide: begin
    const std::string text = R"([1, 2.5, {"n": -3}, "stop", 4])";
    NumberCounter counter;
    std::string error;
    const bool ok = velum::Parser().parse(nullptr, &counter, text.begin(), text.end(),
                                          velum::ParseOption::kStrict, &error);
    // ok is false, counter.numbers is 3, error is "SAX handler cancels parsing."
    // guide: end
    EXPECT_FALSE(ok);
    EXPECT_EQ(counter.numbers, 3u);
    EXPECT_EQ(error, "SAX handler cancels parsing.");
}

// guide: begin
// Counts the members named "id", at any depth. The reader calls it directly, and each key
// without an escape is a view of the input: nothing is copied.
struct IdCounter final : velum::StaticParseHandler {
    std::size_t ids = 0;

    bool on_key(std::string_view key) {
        ids += key == "id" ? 1 : 0;
        return true;
    }
};
// guide: end

TEST(Guide, ReceiverCalledDirectly) {
    // guide: begin
    const std::string text = R"([{"id": 1, "tags": {"id": "x"}}, {"name": "id"}])";
    IdCounter counter;
    velum::Parser().parse(nullptr, &counter, text.begin(), text.end(), velum::ParseOption::kStrict,
                          nullptr);
    // counter.ids is 2
    // guide: end
    EXPECT_EQ(counter.ids, 2u);
}

// guide: begin
bool IsJson(const std::string& text) {
    return velum::Parser().parse(nullptr, nullptr, text.begin(), text.end(),
                                 velum::ParseOption::kStrict, nullptr);
}
// guide: end

TEST(Guide, Validation) {
    EXPECT_TRUE(IsJson(R"({"a": [1, 2]})"));
    EXPECT_FALSE(IsJson(R"({"a": [1, 2,]})"));
    EXPECT_FALSE(IsJson(""));
}

TEST(Guide, LeniencyOptions) {
    // guide: begin
    const std::string text = R"({"a": [1, 2,],} and then some words)";
    velum::Value value;
    std::string error;
    velum::Parser parser;

    parser.parse(&value, nullptr, text.begin(), text.end(), velum::ParseOption::kStrict, &error);
    // fails: "Unexpected comma exists while parsing array."

    value.reset();
    parser.parse(
        &value, nullptr, text.begin(), text.end(),
        velum::ParseOption::kAllowTrailingComma | velum::ParseOption::kIgnoreTrailingGarbage,
        &error);
    // succeeds: value is {"a":[1,2]}, error is empty
    // guide: end
    EXPECT_EQ(error, "");
    std::string written;
    velum::Serializer().serialize(std::back_inserter(written), value,
                                  velum::SerializeOption::kCompact);
    EXPECT_EQ(written, R"({"a":[1,2]})");
}

TEST(Guide, WhatAFailedReadLeaves) {
    // guide: begin
    const std::string text = R"({"kept": 1, "broken": tru})";
    velum::Value value;
    std::string error;
    velum::Parser().parse(&value, nullptr, text.begin(), text.end(), velum::ParseOption::kStrict,
                          &error);
    // error is "Invalid boolean type string exists."; value is {"broken":null,"kept":1}
    // guide: end
    EXPECT_EQ(error, "Invalid boolean type string exists.");
    std::string written;
    velum::Serializer().serialize(std::back_inserter(written), value,
                                  velum::SerializeOption::kCompact);
    EXPECT_EQ(written, R"({"broken":null,"kept":1})");
}

TEST(Guide, WhereAReadFailed) {
    // guide: begin
    const std::string text = "{\n  \"name\": \"stopwell\",\n  \"retries\": tru\n}";
    velum::Parser parser;
    velum::Value value;
    if (!parser.parse(&value, nullptr, text.begin(), text.end(), velum::ParseOption::kStrict,
                      nullptr)) {
        const velum::ErrorPosition& at = parser.lastErrorPosition;
        std::fprintf(stderr, "%zu:%zu: %s\n", at.line, at.column, parser.lastError.c_str());
        // 3:17: Invalid boolean type string exists.  at.offset is 40, the line break after tru
    }
    // guide: end
    EXPECT_EQ(parser.lastError, "Invalid boolean type string exists.");
    EXPECT_EQ(parser.lastErrorPosition.offset, 40u);
    EXPECT_EQ(parser.lastErrorPosition.line, 3u);
    EXPECT_EQ(parser.lastErrorPosition.column, 17u);
}

TEST(Guide, WritingCompactAndPretty) {
    // guide: begin
    velum::Value value;
    value["a"] = 1;
    value["b"].push_back(velum::Value());
    value["c"].make_object();

    std::string compact;
    velum::Serializer().serialize(std::back_inserter(compact), value,
                                  velum::SerializeOption::kCompact);
    // {"a":1,"b":[null],"c":{}}

    std::string pretty;
    velum::Serializer().serialize(
        std::back_inserter(pretty), value,
        velum::SerializeOption::kPretty | velum::SerializeOption::kIndentFourSpaces);
    // {
    //     "a": 1,
    //     "b": [
    //         null
    //     ],
    //     "c": {}
    // }
    // guide: end
    EXPECT_EQ(compact, R"({"a":1,"b":[null],"c":{}})");
    EXPECT_EQ(pretty, "{\n    \"a\": 1,\n    \"b\": [\n        null\n    ],\n    \"c\": {}\n}");
}

TEST(Guide, WritingRefusesNanAndInfinity) {
    // guide: begin
    velum::Value ratio;
    ratio = std::numeric_limits<double>::quiet_NaN();
    std::string text;
    std::string error;
    const bool ok = velum::Serializer().serialize(std::back_inserter(text), ratio,
                                                  velum::SerializeOption::kCompact, &error);
    // ok is false, error is "Floating point is nan or inf.", text is empty
    // guide: end
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Floating point is nan or inf.");
    EXPECT_EQ(text, "");
}

TEST(Guide, ReadingNumbers) {
    // guide: begin
    velum::Parser parser;
    const auto read = [&parser](const std::string& text) {
        velum::Value number;
        parser.parse(&number, nullptr, text.begin(), text.end(), velum::ParseOption::kStrict,
                     nullptr);
        return number;
    };
    read("42");                   // Integer 42
    read("-0");                   // Integer 0
    read("1e0");                  // Integer 1: the exponent is zero
    read("1e2");                  // Float 100
    read("2.50");                 // Float 2.5
    read("9223372036854775807");  // Integer: the largest int64_t
    read("9223372036854775808");  // Float: past the int64_t range
    read("0.1");                  // Float, the very double std::strtod("0.1", nullptr) gives
    // guide: end
    EXPECT_EQ(read("42").as_integer(), 42);
    EXPECT_EQ(read("-0").type(), Value::Integer);
    EXPECT_EQ(read("1e0").as_integer(), 1);
    EXPECT_EQ(read("1e2").as_float(), 100.0);
    EXPECT_EQ(read("2.50").as_float(), 2.5);
    EXPECT_EQ(read("9223372036854775807").as_integer(), INT64_MAX);
    EXPECT_EQ(read("9223372036854775808").type(), Value::Float);
    EXPECT_EQ(read("0.1").as_float(), 0.1);
}

TEST(Guide, WritingNumbers) {
    // guide: begin
    const auto write = [](double number) {
        velum::Value value;
        value = number;
        std::string text;
        velum::Serializer().serialize(std::back_inserter(text), value,
                                      velum::SerializeOption::kCompact);
        return text;
    };
    write(0.1);   // 0.10000000000000001: "%.17g", every double reads back to itself
    write(2.0);   // 2: no point is added, so it reads back as the Integer 2
    write(-0.0);  // 0.0
    write(1e17);  // 1e+17
    // guide: end
    EXPECT_EQ(write(0.1), "0.10000000000000001");
    EXPECT_EQ(write(2.0), "2");
    EXPECT_EQ(write(-0.0), "0.0");
    EXPECT_EQ(write(1e17), "1e+17");
}

TEST(Guide, UnsignedNumbers) {
    // guide: begin
    velum::Value count = std::numeric_limits<uint64_t>::max();  // 18446744073709551615
    // count is the Float 1.8446744073709552e+19, as reading those digits gives; never -1
    velum::Value size = std::size_t{42};  // inside the int64_t range: the Integer 42
    // guide: end
    EXPECT_EQ(count.as_float(), 18446744073709551616.0);
    EXPECT_EQ(size.as_integer(), 42);
}

TEST(Guide, NestingLimit) {
    // guide: begin
    const std::size_t levels = velum::Parser::kMaxNestingDepth + 1;  // 1001
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    std::string error;
    velum::Parser().parse(nullptr, nullptr, deep.begin(), deep.end(), velum::ParseOption::kStrict,
                          &error);
    // error is "Nesting depth exceeds the limit while parsing."
    // guide: end
    EXPECT_EQ(error, "Nesting depth exceeds the limit while parsing.");
    const std::string deepest = deep.substr(1, deep.size() - 2);
    EXPECT_TRUE(IsJson(deepest));
}

TEST(Guide, HandingAValueToAThread) {
    // guide: begin
    velum::Value job;
    job["id"] = 7;
    std::string written;
    // Moved, not copied: the worker holds the only reference to the job's containers.
    std::thread worker([job = std::move(job), &written] {
        velum::Serializer().serialize(std::back_inserter(written), job,
                                      velum::SerializeOption::kCompact);
    });
    worker.join();
    // guide: end
    EXPECT_EQ(written, R"({"id":7})");
}

TEST(Guide, Version) {
    // guide: begin
    static_assert(VELUM_VERSION >= 100, "needs velum 0.1.0 or later");  // 10000 * major + ...
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", VELUM_VERSION_MAJOR, VELUM_VERSION_MINOR,
                  VELUM_VERSION_PATCH);  // 0.1.0, the version find_package(velum) compares
    // guide: end
    EXPECT_STREQ(version, "0.1.0");
}

// --- The guide and these examples -----------------------------------------------------------

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The guide's C++ blocks: the lines between "```cpp" and "```".
std::vector<std::string> GuideBlocks(const std::string& markdown) {
    std::vector<std::string> blocks;
    bool inside = false;
    for (const std::string& line : Lines(markdown)) {
        if (!inside && line == "```cpp") {
            inside = true;
            blocks.emplace_back();
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

// This file's examples: the lines between the markers, less the indentation of the marker.
std::vector<std::string> ExampleBlocks(const std::string& source) {
    const std::string begin = "// guide: begin";
    const std::string end = "// guide: end";
    std::vector<std::string> blocks;
    std::size_t indent = std::string::npos;
    for (const std::string& line : Lines(source)) {
        const std::size_t at = line.find_first_not_of(' ');
        const std::string content = at == std::string::npos ? "" : line.substr(at);
        if (indent == std::string::npos && content == begin) {
            indent = at;
            blocks.emplace_back();
        } else if (indent != std::string::npos && content == end) {
            indent = std::string::npos;
        } else if (indent != std::string::npos) {
            blocks.back() += (line.size() > indent ? line.substr(indent) : "") + "\n";
        }
    }
    return blocks;
}

TEST(Guide, TheGuideShowsExactlyTheseExamples) {
    const std::string source = STOPWELL_SOURCE_DIR;
    const std::vector<std::string> guide = GuideBlocks(ReadFile(source + "/docs/velum.md"));
    const std::vector<std::string> examples =
        ExampleBlocks(ReadFile(source + "/tests/unit/velum_guide_test.cpp"));
    ASSERT_FALSE(examples.empty());
    ASSERT_EQ(guide.size(), examples.size()) << "docs/velum.md and this file differ in examples";
    for (std::size_t i = 0; i < guide.size(); ++i) {
        EXPECT_EQ(guide[i], examples[i]) << "example " << i + 1 << " of docs/velum.md";
    }
}

}  // namespace
