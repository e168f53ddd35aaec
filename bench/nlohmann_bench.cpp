// nlohmann/json: parse, sax_parse with a receiver that does nothing, accept, dump() and dump(2).

#include <nlohmann/json.hpp>

#include <string>

#include "registry.hpp"

namespace bench {
namespace {

using Json = nlohmann::json;

// Every event is accepted and dropped.
struct NullSax final : nlohmann::json_sax<Json> {
    // true tells the parser to go on; false from an event would end the parse early.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Called on malformed input. Returning false ends the parse and makes sax_parse return false,
    // whereas Json::parse as called below throws.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

}  // namespace

void RegisterNlohmann(const Corpus& corpus) {
    constexpr char kLibrary[] = "nlohmann";
    const std::string& text = corpus.text;
    RegisterTreeRead(corpus, kLibrary, [&text] { return Json::parse(text); });
    Register(corpus, kReadEvents, kLibrary, [&text] {
        NullSax sax;
        benchmark::DoNotOptimize(Json::sax_parse(text, &sax));
    });
    // accept reports malformed input through its bool result and does not throw; DoNotOptimize
    // uses that result so that the compiler cannot drop the work.
    Register(corpus, kValidate, kLibrary,
             [&text] { benchmark::DoNotOptimize(Json::accept(text)); });
    // Both write benchmarks parse the text the same way, but each run builds a tree of its own.
    const auto make = [&text] {
        return Json::parse(text);
    };
    // Without an argument dump keeps everything on one line, while dump(2) breaks and indents:
    // [1,2] stays as it is here and becomes four lines there.
    RegisterWrite(corpus, kWriteCompact, kLibrary, make,
                  [](const Json& tree) { return tree.dump(); });
    RegisterWrite(corpus, kWritePretty, kLibrary, make,
                  [](const Json& tree) { return tree.dump(2); });
}

}  // namespace bench
