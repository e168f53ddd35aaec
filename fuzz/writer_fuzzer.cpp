// The writer on trees built from the fuzzer's bytes: every type, every double (NaN, infinities,
// -0.0 and subnormals included), any bytes in texts and keys, containers nested up to one level
// past the reader's limit and arrays wide through shared elements.
//
// Invariants:
// - the writer fails exactly when a Float is NaN or infinite, with its message, and leaves the
//   error string alone on success;
// - the compact text holds no raw line break or tab; the pretty text breaks lines as its option
//   says;
// - both texts read back strictly to an equivalent tree (Floats with integral values come back as
//   Integers, -0.0 as 0.0), or, nested past the reader's limit, fail with its nesting message
//   (a tree that deep is written compact only: indented, it would be megabytes of spaces);
// - a write through a copy leaves the original's text unchanged (copy-on-write);
// - each number alone is written exactly as printf's "%lld" and "%.17g" write it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>

#include "support/json/tree_checks.hpp"
#include "velum/velum.hpp"
#include "violation.hpp"

using velum::Value;

namespace {

constexpr char kNanOrInfMessage[] = "Floating point is nan or inf.";
constexpr char kNestingMessage[] = "Nesting depth exceeds the limit while parsing.";
// One level past the reader's limit, so that its refusal is checked too.
constexpr std::size_t kDeepest = velum::Parser::kMaxNestingDepth + 1;

// A bound on the size of the texts, so that sharing and deep indentation cannot make them grow
// without bound: each value costs one plus its depth (its indentation in the pretty layout) plus
// its texts as escaped at worst, and a shared one counts each time it is written. Small enough
// that each input takes a few milliseconds: a campaign digs through many small trees rather
// than through a few large ones.
constexpr std::size_t kMostWrittenCost = std::size_t{1} << 12;
constexpr std::size_t kEscapedByteCost = 6;  // \u00XX
// A deep chain may take the tree past that bound, up to this one, to reach past the reader's
// limit; the tree is then written compact only. One level of a chain written compact: a key of
// up to one byte, escaped at worst, its quotes, colon and braces.
constexpr std::size_t kMostChainCost = std::size_t{1} << 14;
constexpr std::size_t kChainKeyBytes = 1;
constexpr std::size_t kChainLevelCost = kEscapedByteCost * kChainKeyBytes + 5;
static_assert(kChainLevelCost * kDeepest < kMostChainCost);

constexpr double kSpecialDoubles[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.1,
    0.5,
    1e17,
    -1e17,
    1e16,
    9007199254740993.0,
    9223372036854775808.0,
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::lowest(),
    std::numeric_limits<double>::epsilon(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
};

// A number alone is written as printf writes it in the "C" locale: "%lld", and "%.17g" for a
// finite non-zero double ("0.0" for both zeros).
template <class Number>
void CheckNumberText(Number number) {
    Value value;
    value = number;
    std::string text;
    const bool written = velum::Serializer().serialize(std::back_inserter(text), value, 0, nullptr);
    char expected[64];
    if constexpr (std::is_same_v<Number, double>) {
        if (!std::isfinite(number)) {
            return;
        }
        if (number == 0.0) {
            std::snprintf(expected, sizeof expected, "0.0");
        } else {
            std::snprintf(expected, sizeof expected, "%.17g", number);
        }
    } else {
        std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(number));
    }
    Require(written && text == expected, "a number is not written as printf writes it");
}

class TreeBuilder {
public:
    explicit TreeBuilder(FuzzedDataProvider& bytes) : bytes_(bytes) {}

    Value build(std::size_t depth) {
        Value value;
        written_ += 1 + depth;
        if (bytes_.remaining_bytes() == 0) {
            return value;
        }
        switch (bytes_.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                break;  // Null
            case 1:
                value = bytes_.ConsumeBool();
                break;
            case 2: {
                const int64_t number = bytes_.ConsumeIntegral<int64_t>();
                CheckNumberText(number);
                value = number;
                break;
            }
            case 3: {
                const uint64_t bits = bytes_.ConsumeIntegral<uint64_t>();
                double number;
                std::memcpy(&number, &bits, sizeof number);
                CheckNumberText(number);
                value = number;
                break;
            }
            case 4:
                value = bytes_.PickValueInArray(kSpecialDoubles);
                break;
            case 5: {
                const std::string text = bytes_.ConsumeRandomLengthString(64);
                written_ += kEscapedByteCost * text.size();
                value = text;
                break;
            }
            case 6: {  // Object, its members set by assignment or by insert
                value.make_object();
                const int members = depth < kDeepest ? bytes_.ConsumeIntegralInRange<int>(0, 8) : 0;
                for (int i = 0; i < members; ++i) {
                    const std::string key = bytes_.ConsumeRandomLengthString(16);
                    written_ += kEscapedByteCost * key.size();
                    if (bytes_.ConsumeBool()) {
                        value[key] = build(depth + 1);
                    } else {
                        value.insert(key, build(depth + 1));
                    }
                }
                break;
            }
            case 7: {  // Array
                value.make_array();
                const int elements =
                    depth < kDeepest ? bytes_.ConsumeIntegralInRange<int>(0, 8) : 0;
                for (int i = 0; i < elements; ++i) {
                    value.push_back(build(depth + 1));
                }
                break;
            }
            case 8: {  // wide: one element shared many times
                value.make_array();
                if (depth >= kDeepest) {
                    break;
                }
                const std::size_t before = written_;
                const Value element = build(depth + 1);
                const std::size_t weight = written_ - before;
                const std::size_t room =
                    written_ < kMostWrittenCost ? (kMostWrittenCost - written_) / weight : 0;
                const std::size_t copies =
                    std::min(bytes_.ConsumeIntegralInRange<std::size_t>(0, 1024), room);
                for (std::size_t i = 0; i < copies; ++i) {
                    value.push_back(element);
                }
                written_ += copies * weight;
                break;
            }
            case 9: {  // deep: a chain of single-member containers around one value
                const std::size_t levels = bytes_.ConsumeIntegralInRange<std::size_t>(1, kDeepest);
                std::size_t chain = depth + levels <= kDeepest ? levels : kDeepest - depth;
                const auto compactCost = [&](std::size_t levels) {
                    return levels * kChainLevelCost;
                };
                const auto prettyCost = [&](std::size_t levels) {
                    return compactCost(levels) + levels * (depth + levels);
                };
                while (chain > 0 && written_ + compactCost(chain) > kMostChainCost) {
                    chain /= 2;
                }
                // Indented, a chain past the reader's limit is megabytes of spaces: such a tree
                // is written compact only.
                if (written_ + prettyCost(chain) > kMostWrittenCost) {
                    compactOnly_ = true;
                }
                value = build(depth + chain);
                written_ += compactOnly_ ? compactCost(chain) : prettyCost(chain);
                for (std::size_t i = 0; i < chain; ++i) {
                    Value outer;
                    if (bytes_.ConsumeBool()) {
                        outer.push_back(value);
                    } else {
                        outer[bytes_.ConsumeRandomLengthString(kChainKeyBytes)] = value;
                    }
                    value = std::move(outer);
                }
                break;
            }
        }
        return value;
    }

    // Whether the tree is too deep to be written pretty within the bound.
    bool compactOnly() const { return compactOnly_; }

private:
    FuzzedDataProvider& bytes_;
    std::size_t written_ = 0;  // the cost of the tree so far
    bool compactOnly_ = false;
};

// What the checks need to know of the tree, found once: each is a walk over all of it.
struct TreeFacts {
    explicit TreeFacts(const Value& tree)
        : finite(!HoldsNonFinite(tree)),
          tooDeep(NestingDepth(tree) > velum::Parser::kMaxNestingDepth) {}

    bool finite;   // no NaN or infinity anywhere: the writer must write it
    bool tooDeep;  // nested past the reader's limit: the reader must refuse the text
};

// Writes the tree with `option`, checks the layout, and returns the text; empty after a refusal.
std::string Write(const Value& tree, const TreeFacts& facts, uint32_t option, bool* written) {
    std::string text;
    std::string error = "untouched";
    *written = velum::Serializer().serialize(std::back_inserter(text), tree, option, &error);
    Require(*written == facts.finite,
            "the writer refused a finite tree or wrote a NaN or infinity");
    Require(*written ? error == "untouched" : error == kNanOrInfMessage,
            "the writer's error string is wrong");
    if (!*written) {
        return text;
    }

    // Texts in strings escape every control byte, so raw ones are the layout's own.
    const bool pretty = (option & velum::SerializeOption::kPretty) != 0;
    const bool crlf = (option & velum::SerializeOption::kCrlf) != 0;
    if (!pretty) {
        Require(text.find_first_of("\n\r\t") == std::string::npos,
                "a line break or tab in compact text");
        return text;
    }
    for (std::size_t at = text.find_first_of("\r\n"); at != std::string::npos;
         at = text.find_first_of("\r\n", at + 1)) {
        if (text[at] == '\r') {
            Require(crlf && at + 1 < text.size() && text[at + 1] == '\n',
                    "a stray carriage return");
        } else {
            Require(!crlf || (at > 0 && text[at - 1] == '\r'), "a line feed without its return");
        }
    }
    return text;
}

void CheckReadsBack(const Value& tree, const TreeFacts& facts, const std::string& text) {
    Value back;
    velum::Parser parser;
    std::string error;
    const bool ok = parser.parse(&back, nullptr, text.cbegin(), text.cend(),
                                 velum::ParseOption::kStrict, &error);
    if (facts.tooDeep) {
        Require(!ok && error == kNestingMessage, "a tree nested past the limit read back");
        return;
    }
    Require(ok, "the writer's text does not read back");
    Require(EquivalentAfterRoundTrip(tree, back),
            "the tree read back differs from the tree written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider bytes(data, size);
    const uint32_t prettyOption =
        bytes.ConsumeIntegral<uint32_t>() | velum::SerializeOption::kPretty;
    const uint32_t compactOption =
        prettyOption & ~velum::SerializeOption::kPretty;  // the other bits must not matter
    TreeBuilder builder(bytes);
    const Value tree = builder.build(0);
    const TreeFacts facts(tree);

    bool written = false;
    const std::string compact = Write(tree, facts, compactOption, &written);
    if (written) {
        CheckReadsBack(tree, facts, compact);
        std::string plain;
        velum::Serializer().serialize(std::back_inserter(plain), tree,
                                      velum::SerializeOption::kCompact, nullptr);
        Require(plain == compact, "bits other than the pretty bit changed the compact text");
    }
    if (!builder.compactOnly()) {
        bool prettyWritten = false;
        const std::string pretty = Write(tree, facts, prettyOption, &prettyWritten);
        if (prettyWritten) {
            CheckReadsBack(tree, facts, pretty);
        }
    }

    // A write through a copy detaches it: the original's text stays.
    if (written && (tree.type() == Value::Object || tree.type() == Value::Array)) {
        Value copy = tree;
        if (copy.type() == Value::Object) {
            copy["\x7f added"] = true;
        } else {
            copy.push_back(Value());
        }
        bool again = false;
        Require(Write(tree, facts, compactOption, &again) == compact,
                "a write through a copy changed the original");
    }
    return 0;
}
