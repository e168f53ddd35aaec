// Boost.JSON with its default memory resource: parse, basic_parser with a handler that does
// nothing (events and validation alike), serialize. It has no indented writer.

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>

#include "boost_null_handler.hpp"
#include "registry.hpp"

namespace bench {

namespace json = boost::json;

void RegisterBoostJson(const Corpus& corpus) {
    constexpr char kLibrary[] = "Boost.JSON";
    const std::string& text = corpus.text;
    RegisterTreeRead(corpus, kLibrary, [&text] { return json::parse(text); });
    Register(corpus, kReadEvents, kLibrary,
             [&text] { benchmark::DoNotOptimize(BoostReadWithNullHandler(text)); });
    Register(corpus, kValidate, kLibrary,
             [&text] { benchmark::DoNotOptimize(BoostReadWithNullHandler(text)); });
    RegisterWrite(
        corpus, kWriteCompact, kLibrary, [&text] { return json::parse(text); },
        [](const json::value& tree) { return json::serialize(tree); });
}

}  // namespace bench
