// simdjson's DOM API: dom::parser::parse into its tape (the tree), and to_string for compact
// text. The timed reading reuses one parser, as simdjson is meant to be used, so the tree's
// storage is allocated once, not per document. It has no event mode, no validation without
// building the tape, and no indented writer.

#include <simdjson.h>

#include <memory>
#include <string>

#include "registry.hpp"

namespace bench {
namespace {

// A parser with one document in it; the element refers into the parser's buffers.
struct ParsedDocument {
    std::unique_ptr<simdjson::dom::parser> parser = std::make_unique<simdjson::dom::parser>();
    simdjson::dom::element root;
};

ParsedDocument ReadTree(const simdjson::padded_string& text) {
    ParsedDocument document;
    document.root = document.parser->parse(text).value();
    return document;
}

}  // namespace

void RegisterSimdjson(const Corpus& corpus) {
    constexpr char kLibrary[] = "simdjson";
    // The padding simdjson needs past the text is made once, outside the timed loops.
    const auto text = std::make_shared<simdjson::padded_string>(corpus.text);
    const auto parser = std::make_shared<simdjson::dom::parser>();
    RegisterTreeRead(
        corpus, kLibrary, [text, parser] { return parser->parse(*text).error(); },
        [text] { return ReadTree(*text); });
    RegisterWrite(
        corpus, kWriteCompact, kLibrary, [text] { return ReadTree(*text); },
        [](const ParsedDocument& document) { return simdjson::to_string(document.root); });
}

}  // namespace bench
