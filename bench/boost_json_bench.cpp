// Boost.JSON with its default memory resource: parse, basic_parser with a handler that does
// nothing (events and validation alike), serialize. It has no indented writer.

#include <boost/json/basic_parser_impl.hpp>  // basic_parser's body, for our handler
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "registry.hpp"

namespace bench {
namespace {

namespace json = boost::json;

// Every event is accepted and dropped; no limits.
struct NullHandler {
    static constexpr std::size_t max_array_size = -1;
    static constexpr std::size_t max_object_size = -1;
    static constexpr std::size_t max_string_size = -1;
    static constexpr std::size_t max_key_size = -1;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_array_begin(json::error_code&) { return true; }
    bool on_array_end(std::size_t, json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) { return true; }
    bool on_object_end(std::size_t, json::error_code&) { return true; }
    bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
    bool on_string(json::string_view, std::size_t, json::error_code&) { return true; }
    bool on_key_part(json::string_view, std::size_t, json::error_code&) { return true; }
    bool on_key(json::string_view, std::size_t, json::error_code&) { return true; }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t, json::string_view, json::error_code&) { return true; }
    bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return true; }
    bool on_double(double, json::string_view, json::error_code&) { return true; }
    bool on_bool(bool, json::error_code&) { return true; }
    bool on_null(json::error_code&) { return true; }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

bool ReadWithNullHandler(const std::string& text) {
    json::basic_parser<NullHandler> parser{json::parse_options{}};
    json::error_code error;
    parser.write_some(false, text.data(), text.size(), error);
    return !error;
}

}  // namespace

void RegisterBoostJson(const Corpus& corpus) {
    constexpr char kLibrary[] = "Boost.JSON";
    const std::string& text = corpus.text;
    RegisterTreeRead(corpus, kLibrary, [&text] { return json::parse(text); });
    Register(corpus, kReadEvents, kLibrary,
             [&text] { benchmark::DoNotOptimize(ReadWithNullHandler(text)); });
    Register(corpus, kValidate, kLibrary,
             [&text] { benchmark::DoNotOptimize(ReadWithNullHandler(text)); });
    RegisterWrite(
        corpus, kWriteCompact, kLibrary, [&text] { return json::parse(text); },
        [](const json::value& tree) { return json::serialize(tree); });
}

}  // namespace bench
