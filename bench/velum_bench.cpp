// velum: Parser::parse into a tree, to a receiver that does nothing (one called directly, as the
// peers' handlers are, and one through the virtual base), and with neither (validation);
// Serializer compact and indented by two spaces.

#include <iterator>
#include <string>

#include "registry.hpp"
#include "velum/velum.hpp"

namespace bench {
namespace {

// Every event is accepted and dropped by bodies the reader calls directly, keys and strings as
// views: the shape of the peers' null handlers.
struct NullReceiver final : velum::StaticParseHandler {};

// The same through the virtual base: each event an indirect call, each key and string a
// std::string.
struct NullVirtualReceiver final : velum::AbstractParseHandler {};

velum::Value ReadTree(const std::string& text) {
    velum::Value tree;
    velum::Parser().parse(&tree, nullptr, text.begin(), text.end(), velum::ParseOption::kStrict,
                          nullptr);
    return tree;
}

template <class Receiver>
bool Read(const std::string& text, Receiver* receiver) {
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
    Register(corpus, kReadVirtualEvents, kLibrary, [&text] {
        NullVirtualReceiver receiver;
        velum::AbstractParseHandler* const base = &receiver;
        benchmark::DoNotOptimize(Read(text, base));
    });
    Register(corpus, kValidate, kLibrary, [&text] {
        benchmark::DoNotOptimize(Read(text, static_cast<velum::AbstractParseHandler*>(nullptr)));
    });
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
