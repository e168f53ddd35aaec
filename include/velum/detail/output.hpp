#ifndef VELUM_DETAIL_OUTPUT_HPP
#define VELUM_DETAIL_OUTPUT_HPP

// Writing bytes through the writer's output iterator.

#include <algorithm>  // max, min
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <iterator>
#include <memory>  // unique_ptr
#include <string>
#include <utility>  // move
#include <vector>

namespace velum::detail {

// Any output iterator of char: one assignment per byte.
template <class OutputIterator>
void write_byte(OutputIterator& out, char byte) {
    *out = byte;
    ++out;
}

template <class OutputIterator>
void write_bytes(OutputIterator& out, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        *out = data[i];
        ++out;
    }
}

// The usual destination, a back-insert iterator on a std::string, takes a whole run in one
// append instead of one push_back per byte. Its container pointer is a protected member that the
// standard names, reached through a derived class.
struct StringInserterAccess : std::back_insert_iterator<std::string> {
    static std::string& target(std::back_insert_iterator<std::string>& out) noexcept {
        return *(out.*&StringInserterAccess::container);
    }
};

inline void write_bytes(std::back_insert_iterator<std::string>& out, const char* data,
                        std::size_t size) {
    StringInserterAccess::target(out).append(data, size);
}

// Gathers the writer's bytes in blocks of its own, the first on the stack and the later ones on
// the heap, each twice the size of the one before up to 1 MiB, and appends them all to the
// std::string at the end into room reserved once for their total. A string grown as it is written
// copies its text again at every doubling, into fresh memory each time; a string lengthened ahead
// and cut back also fills the room with zeros first. The writer's entry uses it for the usual
// destination, a back-insert iterator on a std::string; the text that ends up in it is the same.
class StringSink {
public:
    explicit StringSink(std::string& target) noexcept : target_(target) {}

    StringSink(const StringSink&) = delete;
    StringSink& operator=(const StringSink&) = delete;

    void put(char byte) {
        if (cursor_ == limit_) {
            next_block(1);
        }
        *cursor_++ = byte;
    }

    void write(const char* data, std::size_t size) {
        if (static_cast<std::size_t>(limit_ - cursor_) < size) {
            next_block(size);
        }
        copy(cursor_, data, size);
        cursor_ += size;
    }

    // Appends the bytes written so far to the string. Must run before the string is used again.
    void finish() {
        std::size_t total = static_cast<std::size_t>(cursor_ - block_);
        for (const Piece& piece : full_) {
            total += piece.size;
        }
        target_.reserve(target_.size() + total);
        for (const Piece& piece : full_) {
            target_.append(piece.data, piece.size);
        }
        target_.append(block_, static_cast<std::size_t>(cursor_ - block_));
        full_.clear();
        cursor_ = block_;
    }

private:
    struct Piece {
        const char* data;
        std::size_t size;
    };

    static constexpr std::size_t kFirstBlock = 4096;
    static constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

    // Everything that can throw comes first, so that a failure leaves the blocks as they were.
    void next_block(std::size_t size) {
        const auto filled = static_cast<std::size_t>(limit_ - block_);
        const std::size_t capacity = std::max(size, std::min(2 * filled, kLargestBlock));
        full_.reserve(full_.size() + 1);
        owned_.reserve(owned_.size() + 1);
        std::unique_ptr<char[]> block(new char[capacity]);  // not zero-filled
        full_.push_back({block_, static_cast<std::size_t>(cursor_ - block_)});
        block_ = cursor_ = block.get();
        limit_ = block_ + capacity;
        owned_.push_back(std::move(block));
    }

    // Most pieces are short (keys, numbers): two overlapping fixed-size moves copy them without a
    // call, never reading outside [data, data + size).
    static void copy(char* to, const char* data, std::size_t size) noexcept {
        if (size > 16 && size <= 32) {  // a double's text, a long key
            copy_ends<16>(to, data, size);
        } else if (size >= 8 && size <= 16) {
            copy_ends<8>(to, data, size);
        } else if (size >= 4 && size < 8) {
            copy_ends<4>(to, data, size);
        } else if (size < 4) {
            for (std::size_t i = 0; i < size; ++i) {
                to[i] = data[i];
            }
        } else {
            std::memcpy(to, data, size);
        }
    }

    // The first and the last N bytes of a piece of N to 2N bytes; both are read before either is
    // written.
    template <std::size_t N>
    static void copy_ends(char* to, const char* data, std::size_t size) noexcept {
        char head[N];
        char tail[N];
        std::memcpy(head, data, N);
        std::memcpy(tail, data + size - N, N);
        std::memcpy(to, head, N);
        std::memcpy(to + size - N, tail, N);
    }

    std::string& target_;
    char first_[kFirstBlock];
    char* block_ = first_;  // the block being written
    char* cursor_ = first_;
    char* limit_ = first_ + kFirstBlock;
    std::vector<Piece> full_;                     // the blocks before it, in order
    std::vector<std::unique_ptr<char[]>> owned_;  // the blocks on the heap
};

inline void write_byte(StringSink& out, char byte) {
    out.put(byte);
}

inline void write_bytes(StringSink& out, const char* data, std::size_t size) {
    out.write(data, size);
}

// A hint that the bytes at `address` will be read soon; no effect on the result.
inline void prefetch(const void* address) noexcept {
    __builtin_prefetch(address);
}

// A fixed text such as "null", without its terminating zero.
template <class OutputIterator, std::size_t N>
void write_text(OutputIterator& out, const char (&text)[N]) {
    write_bytes(out, text, N - 1);
}

}  // namespace velum::detail

#endif  // VELUM_DETAIL_OUTPUT_HPP
