// Checks on velum trees shared by the reader and writer fuzz targets.
#ifndef STOPWELL_TESTS_SUPPORT_JSON_TREE_CHECKS_HPP
#define STOPWELL_TESTS_SUPPORT_JSON_TREE_CHECKS_HPP

#include <cstddef>
#include <iterator>
#include <string>

#include "velum/value.hpp"

// Whether `read` is what reading the writer's text of `written` must give. The writer drops what
// the text cannot carry: a Float with an integral value small enough to be written without an
// exponent (2.0 as 2) comes back as that Integer, -0.0 comes back as 0.0, and the smallest
// Integer, whose magnitude is past the reader's Integer range, comes back as a Float. Everything else
// must come back exactly: types, texts, keys, order and doubles to the last bit.
bool EquivalentAfterRoundTrip(const velum::Value& written, const velum::Value& read);

// Whether a Float anywhere in the tree is NaN or infinite.
bool HoldsNonFinite(const velum::Value& value);

// The number of nested Objects and Arrays on the deepest path; 0 for a scalar.
std::size_t NestingDepth(const velum::Value& value);

// The number of indent units the pretty layout writes for the tree: one line per element or
// member and one per closing bracket of a non-empty container, each indented to its depth. It grows
// with the square of the depth, which is why the fuzz targets bound it before writing pretty.
std::size_t IndentUnits(const velum::Value& value);

// A forward iterator over bytes that the reader cannot see through as contiguous storage, so that
// it takes its general path: one byte at a time, numbers copied as they are read.
class ForwardBytes {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    ForwardBytes() = default;
    explicit ForwardBytes(const char* at) : at_(at) {}
    reference operator*() const { return *at_; }
    ForwardBytes& operator++() {
        ++at_;
        return *this;
    }
    ForwardBytes operator++(int) {
        ForwardBytes before = *this;
        ++at_;
        return before;
    }
    friend bool operator==(const ForwardBytes& a, const ForwardBytes& b) { return a.at_ == b.at_; }
    friend bool operator!=(const ForwardBytes& a, const ForwardBytes& b) { return a.at_ != b.at_; }

private:
    const char* at_ = nullptr;
};

#endif  // STOPWELL_TESTS_SUPPORT_JSON_TREE_CHECKS_HPP
