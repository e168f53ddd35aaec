#ifndef VELUM_DETAIL_OUTPUT_HPP
#define VELUM_DETAIL_OUTPUT_HPP

// Writing bytes through the writer's output iterator.

#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <iterator>
#include <string>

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

// Gathers the writer's bytes in a buffer of its own and appends them to a std::string a block at
// a time: no call per piece, and the string grows only by the bytes written (lengthening it ahead
// and cutting it back filled every byte of the room with zeros first, touching pages a small
// document never uses). The writer's entry uses it for the usual destination, a back-insert
// iterator on a std::string; the text that ends up in the string is the same.
class StringSink {
public:
    explicit StringSink(std::string& target) noexcept : target_(target) {}

    StringSink(const StringSink&) = delete;
    StringSink& operator=(const StringSink&) = delete;

    void put(char byte) {
        if (used_ == kCapacity) flush();
        buffer_[used_++] = byte;
    }

    void write(const char* data, std::size_t size) {
        if (kCapacity - used_ < size) {
            flush();
            if (size > kCapacity) {
                target_.append(data, size);
                return;
            }
        }
        copy(buffer_ + used_, data, size);
        used_ += size;
    }

    // Appends the bytes still held. Must run before the string is used again.
    void finish() { flush(); }

private:
    static constexpr std::size_t kCapacity = 4096;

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
            for (std::size_t i = 0; i < size; ++i) to[i] = data[i];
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

    void flush() {
        target_.append(buffer_, used_);
        used_ = 0;
    }

    std::string& target_;
    std::size_t used_ = 0;
    char buffer_[kCapacity];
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
