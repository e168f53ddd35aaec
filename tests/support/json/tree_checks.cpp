/*
 * Walks velum::Value trees recursively to compare a written tree with the one read back, to look
 * for NaN or infinity, and to measure nesting and indentation. Objects and Arrays recurse into
 * their children, and the other types end the walk. The stack used grows with the nesting of the
 * tree. No state outlives a call.
 */
#include "support/json/tree_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using velum::Value;

namespace {

// A Float that the writer's "%.17g" prints without a point or an exponent reads back as an
// Integer: an integral magnitude below 1e17.
bool ReadsBackAsInteger(double number, int64_t integer) {
    // The bound is tested before the cast, because converting a double outside the range of
    // int64_t is undefined. 2.0 matches 2 and 2.5 fails at trunc; 1e17 is integral but fails at
    // the bound, as it prints as 1e+17.
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e17 &&
           static_cast<int64_t>(number) == integer;
}

}  // namespace

bool EquivalentAfterRoundTrip(const Value& written, const Value& read) {
    if (written.type() == Value::Float && read.type() == Value::Integer) {
        return ReadsBackAsInteger(written.as_float(), read.as_integer());
    }
    // The reader takes only magnitudes up to the largest int64_t as Integers, so the smallest one
    // comes back as a Float.
    if (written.type() == Value::Integer && read.type() == Value::Float) {
        return written.as_integer() == std::numeric_limits<int64_t>::min() &&
               read.as_float() == -9223372036854775808.0;
    }
    if (written.type() != read.type()) {
        return false;
    }
    switch (written.type()) {
        case Value::Float:
            // == also takes -0.0 for 0.0; for every other double it means the same bits.
            return written.as_float() == read.as_float();
        case Value::Object: {
            const auto& a = written.as_object();
            const auto& b = read.as_object();
            // The sizes are compared first because std::equal with three iterators reads as many
            // members of b as a has. Members pair up by position, so the same keys in another
            // order do not match.
            return a.size() == b.size() &&
                   std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                       return x.first == y.first && EquivalentAfterRoundTrip(x.second, y.second);
                   });
        }
        case Value::Array: {
            const auto& a = written.as_array();
            const auto& b = read.as_array();
            return a.size() == b.size() &&
                   std::equal(a.begin(), a.end(), b.begin(), EquivalentAfterRoundTrip);
        }
        default:
            return written == read;
    }
}

bool HoldsNonFinite(const Value& value) {
    switch (value.type()) {
        case Value::Float:
            return !std::isfinite(value.as_float());
        case Value::Object:
            return std::any_of(value.as_object().begin(), value.as_object().end(),
                               [](const auto& member) { return HoldsNonFinite(member.second); });
        case Value::Array:
            return std::any_of(value.as_array().begin(), value.as_array().end(), HoldsNonFinite);
        default:
            return false;
    }
}

std::size_t NestingDepth(const Value& value) {
    std::size_t deepest = 0;
    if (value.type() == Value::Object) {
        for (const auto& member : value.as_object()) {
            deepest = std::max(deepest, NestingDepth(member.second));
        }
        // An empty container still counts: [] gives 1, and [[1], 2] gives 2.
        return deepest + 1;
    }
    if (value.type() == Value::Array) {
        for (const Value& element : value.as_array()) {
            deepest = std::max(deepest, NestingDepth(element));
        }
        return deepest + 1;
    }
    return 0;
}

namespace {

std::size_t IndentUnitsInside(const Value& value, std::size_t depth) {
    std::size_t units = 0;
    const auto line = [&](const Value& nested) {
        // The child's own line is indented one deeper than its container, and whatever the child
        // holds is added on top.
        units += depth + 1 + IndentUnitsInside(nested, depth + 1);
    };
    if (value.type() == Value::Object) {
        for (const auto& member : value.as_object()) {
            line(member.second);
        }
        // An empty container gets no closing line, so it adds nothing here.
        if (!value.as_object().empty()) {
            units += depth;
        }
    } else if (value.type() == Value::Array) {
        for (const Value& element : value.as_array()) {
            line(element);
        }
        if (!value.as_array().empty()) {
            units += depth;
        }
    }
    return units;
}

}  // namespace

std::size_t IndentUnits(const Value& value) {
    return IndentUnitsInside(value, 0);
}
