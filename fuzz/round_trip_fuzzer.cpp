// What the reader reads, written back: the writer's texts must read back to the same tree. Split
// from reader_fuzzer because writing and reading again cost more than all the reader's modes.
//
// Input: the first byte chooses the options (bits 0-1 the ParseOption word, bits 2-4 the indent
// style and line break of the pretty layout); the rest is the text read.
//
// Invariants, checked after every successful read:
// - the tree written compact and pretty reads back strictly to an equivalent tree, and writing
//   that again gives the same text; unless a Float is infinite, which the writer refuses with its
//   message and leaves the error string alone otherwise;
// - what a failed read leaves is still a sound tree: it can be written.
// The pretty layout indents each line to its depth, so a deep tree's text grows with the square
// of its depth: it is written pretty only up to kMostIndentUnits (deep and wide trees still go
// through the compact layout, and the pretty layout's depth handling through the shallower ones).
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "support/json/tree_checks.hpp"
#include "velum/velum.hpp"
#include "violation.hpp"

using velum::Value;

namespace {

constexpr char kNanOrInfMessage[] = "Floating point is nan or inf.";
constexpr std::size_t kMostIndentUnits = std::size_t{1} << 14;

bool Read(Value* output, const std::string& text, uint32_t option) {
    return velum::Parser().parse(output, nullptr, text.cbegin(), text.cend(),
                                 velum::ParseOption(option), nullptr);
}

// Writes the tree with `layout`, reads it back strictly, and checks it against the tree.
void CheckRoundTrip(const Value& tree, uint32_t layout) {
    std::string text;
    std::string error = "untouched";
    const bool written =
        velum::Serializer().serialize(std::back_inserter(text), tree, layout, &error);
    if (!written) {
        Require(error == kNanOrInfMessage, "the writer failed with another message");
        Require(HoldsNonFinite(tree), "the writer failed on a tree without NaN or infinity");
        return;
    }
    Require(error == "untouched", "the writer changed the error string on success");
    Require(!HoldsNonFinite(tree), "the writer wrote an infinity");

    Value back;
    Require(Read(&back, text, velum::ParseOption::kStrict), "the writer's text does not read back");
    Require(EquivalentAfterRoundTrip(tree, back),
            "the tree read back differs from the tree written");

    std::string again;
    Require(velum::Serializer().serialize(std::back_inserter(again), back, layout, nullptr),
            "the tree read back cannot be written");
    Require(again == text, "writing the tree read back gives another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint32_t option = data[0] & 0x3u;
    const uint32_t prettyLayout = velum::SerializeOption::kPretty | ((data[0] >> 2) & 0x7u);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    Value tree;
    const bool read = Read(&tree, text, option);
    const bool prettyBounded = IndentUnits(tree) <= kMostIndentUnits;
    if (read) {
        CheckRoundTrip(tree, velum::SerializeOption::kCompact);
        if (prettyBounded) {
            CheckRoundTrip(tree, prettyLayout);
        }
    } else {
        std::string ignored;
        velum::Serializer().serialize(
            std::back_inserter(ignored), tree,
            prettyBounded ? prettyLayout : velum::SerializeOption::kCompact, nullptr);
    }
    return 0;
}
