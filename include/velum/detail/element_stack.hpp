#ifndef VELUM_DETAIL_ELEMENT_STACK_HPP
#define VELUM_DETAIL_ELEMENT_STACK_HPP

// The reader's stack of array elements waiting for their array to end.

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "velum/value.hpp"

namespace velum::detail {

// Values in fixed blocks that never move and are kept for the next run. A growing contiguous
// stack would copy every pending element at each growth, and its large requests send glibc's
// malloc into consolidating every small free chunk, which then slows each allocation of the tree
// being built. A block stays under the allocator's small-request limit (1008 bytes).
class ElementStack {
public:
    ElementStack() = default;
    // A copy holds copies of the waiting values (sharing their containers), so that a parser
    // stays copyable like the values it builds.
    ElementStack(const ElementStack& other) {
        for (std::size_t index = 0; index < other.size_; ++index) {
            push(Value(slot(other.blocks_.data(), index)));
        }
    }
    ElementStack(ElementStack&& other) noexcept
        : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
    ElementStack& operator=(ElementStack other) noexcept {
        std::swap(blocks_, other.blocks_);
        std::swap(size_, other.size_);
        return *this;
    }

    std::size_t size() const noexcept { return size_; }

    void push(Value&& value) {
        if (size_ == blocks_.size() * kBlockValues) {
            blocks_.push_back(std::make_unique<Value[]>(kBlockValues));
        }
        at(size_) = std::move(value);
        ++size_;
    }

    // Moves the values above `base`, in order, to the end of the output's Array (making it one
    // first), then drops them from the stack. A run within one block, the common case of short
    // arrays, is appended straight from its slots.
    void move_above(std::size_t base, Value& output) {
        if (base / kBlockValues == (size_ - 1) / kBlockValues) {
            Value* const first = &at(base);
            output.push_back_moved(first, first + (size_ - base));
        } else {
            output.push_back_moved(Cursor{blocks_.data(), base}, Cursor{blocks_.data(), size_});
        }
        size_ = base;  // the moved-from values are Null
    }

    // Drops the values above `base`; moved-from ones are Null already and cost nothing.
    void drop_above(std::size_t base) noexcept {
        for (std::size_t index = base; index < size_; ++index) {
            at(index).reset();
        }
        size_ = base;
    }

private:
    static constexpr std::size_t kBlockValues = 32;

    // A forward iterator over the stack's slots, for appending a run of them in one step.
    struct Cursor {
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        const std::unique_ptr<Value[]>* blocks;
        std::size_t index;

        Value& operator*() const noexcept { return slot(blocks, index); }
        Cursor& operator++() noexcept {
            ++index;
            return *this;
        }
        Cursor operator++(int) noexcept {
            Cursor before = *this;
            ++index;
            return before;
        }
        friend bool operator==(const Cursor& a, const Cursor& b) noexcept {
            return a.index == b.index;
        }
        friend bool operator!=(const Cursor& a, const Cursor& b) noexcept {
            return a.index != b.index;
        }
    };

    static Value& slot(const std::unique_ptr<Value[]>* blocks, std::size_t index) noexcept {
        return blocks[index / kBlockValues][index % kBlockValues];
    }
    Value& at(std::size_t index) noexcept { return slot(blocks_.data(), index); }

    std::vector<std::unique_ptr<Value[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace velum::detail

#endif  // VELUM_DETAIL_ELEMENT_STACK_HPP
