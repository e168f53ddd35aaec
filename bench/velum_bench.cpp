// velum: Parser::parse into a tree, to a receiver that does nothing, and with neither
// (validation); Serializer compact and indented by two spaces.

#include <iterator>
#include <string>

#include "registry.hpp"
#include "velum/velum.hpp"

namespace bench {
namespace {

// Every event is accepted and dropped: the base receiver's own bodies.
struct NullReceiver final : velum::AbstractParseHandler {};

velum::Value ReadTree(const std::string& text) {
    velum::Value tree;
    velum::Parser().parse(&tree, nullptr, text.begin(), text.end(), velum::ParseOption::kStrict,
                          nullptr);
    return tree;
}

bool Read(const std::string& text, velum::AbstractParseHandler* receiver) {
    return velum::Parser().parse(nullptr, receiver, text.begin(), text.end(),
                                 velum::ParseOption::kStrict, nullptr);
}

std::string Write(const velum::Value& tree, const velum::SerializeOption& option) {
    std::string text;
    velum::Serializer().serialize(std::back_inserter(text), tree, option);
    return text;
}

}  // namespace

void RegisterVelum(const Corpus& corpus) {
    constexpr char kLibrary[] = "velum";
    const std::string& text = corpus.text;
    RegisterTreeRead(corpus, kLibrary, [&text] { return ReadTree(text); });
    Register(corpus, kReadEvents, kLibrary, [&text] {
        NullReceiver receiver;
        benchmark::DoNotOptimize(Read(text, &receiver));
    });
    Register(corpus, kValidate, kLibrary,
             [&text] { benchmark::DoNotOptimize(Read(text, nullptr)); });
    const auto make = [&text] {
        return ReadTree(text);
    };
    RegisterWrite(corpus, kWriteCompact, kLibrary, make, [](const velum::Value& tree) {
        return Write(tree, velum::SerializeOption::kCompact);
    });
    RegisterWrite(corpus, kWritePretty, kLibrary, make, [](const velum::Value& tree) {
        return Write(tree, velum::SerializeOption::kPretty);
    });
}

}  // namespace bench
