#ifndef VELUM_SERIALIZER_HPP
#define VELUM_SERIALIZER_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>

#include "velum/detail/escape_scan.hpp"
#include "velum/detail/escape_table.hpp"
#include "velum/detail/indent_line.hpp"
#include "velum/detail/number_format.hpp"
#include "velum/detail/output.hpp"
#include "velum/detail/serializer_messages.hpp"
#include "velum/value.hpp"

namespace velum {

// Layout flags of the writer, one 32-bit word; 0 is the compact layout. Only bits 0-2 and 7
// mean something; every other bit is ignored. Converts implicitly, so a plain word can be passed.
struct SerializeOption {
    // The words by name, combined with |: kPretty | kIndentTab | kCrlf indents with tabs and
    // breaks lines with "\r\n". The indent and line-break words matter only with kPretty.
    static constexpr uint32_t kCompact = 0;
    static constexpr uint32_t kPretty = 1u << 7;
    static constexpr uint32_t kIndentTwoSpaces = 0;
    static constexpr uint32_t kIndentFourSpaces = 1;
    static constexpr uint32_t kIndentTab = 2;
    static constexpr uint32_t kCrlf = 1u << 2;

    SerializeOption(uint32_t word = kCompact) noexcept
        : indentStyle(word & 0x3u), crlf((word & kCrlf) != 0), pretty((word & kPretty) != 0) {}

    uint32_t indentStyle : 2;  // bits 0-1, the indent unit: 0 and 3 two spaces, 1 four, 2 a tab
    uint32_t crlf : 1;         // bit 2: "\r\n" line breaks instead of "\n"
    uint32_t : 4;
    uint32_t pretty : 1;  // bit 7: indented multi-line layout; when clear, bits 0-2 do nothing
};

// Writes a Value as JSON text through an output iterator of char, either compact on one line or
// indented on many. Holds no state: make one on the stack for each use.
//
// Numbers: integers as "%lld", doubles as "%.17g" in the "C" locale ("0.0" for both zeros), with
// no decimal point added (2.0 is written as 2). NaN and infinities fail the call.
// Strings: '"', '\\' and control bytes are escaped (\b \t \n \f \r, else \u00XX, also for 0x7F);
// every other byte, the solidus and UTF-8 included, is written unchanged.
//
// The recursion takes one call per nesting level and has no limit of its own: a hand-built tree
// deeper than the stack can hold overflows it.
class Serializer {
public:
    // The layout of one call, resolved from its option.
    struct Attributes {
        bool pretty = false;
        std::string indentUnit;  // written once per nesting level; empty in compact layout
        std::string newline;     // the line break; empty in compact layout
    };

    // Writes the whole text of the value through a copy of out, after what the output already
    // holds. Returns false when a Float anywhere in the value is NaN or infinite: then *error, if
    // given, gets the message, and the text written before that number stays in the output.
    // *error is left alone on success. Linear in the text; allocates nothing but the output.
    template <class OutputIterator>
    bool serialize(const OutputIterator& out, const Value& value, const SerializeOption& option,
                   std::string* error = nullptr) const;

    // Writes one value nested at depth: 0 and up in pretty layout, -1 in compact layout.
    template <class OutputIterator>
    bool serialize(OutputIterator& out, const Value& value, const Attributes& attributes,
                   const int& depth, std::string* error) const;

    // Writes the bytes of text unchanged.
    template <class OutputIterator>
    void append(OutputIterator& out, const std::string& text) const;

    // Writes text quoted, with escapes. Runs of bytes that need none go out in one piece.
    template <class OutputIterator>
    void serialize_string(OutputIterator& out, const std::string& text) const;

    // In pretty layout: a line break and depth indent units. Otherwise nothing.
    template <class OutputIterator>
    void indent(OutputIterator& out, const Attributes& attributes, const int& depth) const;

private:
    // The layout as the recursion uses it, resolved once per call rather than once per line.
    struct Layout {
        explicit Layout(const Attributes& attributes) noexcept
            : attributes(attributes),
              line(attributes.pretty
                       ? detail::indent_line(attributes.newline, attributes.indentUnit)
                       : nullptr),
              newlineSize(attributes.newline.size()),
              unitSize(attributes.indentUnit.size()) {}

        const Attributes& attributes;
        const char* line;  // the line break and indentation as one constant text, or null
        std::size_t newlineSize;
        std::size_t unitSize;
    };

    // How many elements ahead of the one being written an array's content is fetched.
    static constexpr std::ptrdiff_t kPrefetchDistance = 2;

    // Asks the cache for the container of a value about to be written, and for a string its text.
    static void prefetch_content(const Value& value) noexcept {
        switch (value.type()) {
            case Value::String:
                detail::prefetch(value.as_string().data());
                break;
            case Value::Object:
                detail::prefetch(&value.as_object());
                break;
            case Value::Array:
                detail::prefetch(value.as_array().data());
                break;
            default:
                break;
        }
    }

    template <class OutputIterator>
    bool serialize_value(OutputIterator& out, const Value& value, const Layout& layout, int depth,
                         std::string* error) const;

    template <class OutputIterator>
    void write_indent(OutputIterator& out, const Layout& layout, int depth) const;

    // The line break and indentation of a layout without a constant line, built on the stack.
    template <class OutputIterator>
    void build_indent(OutputIterator& out, const Attributes& attributes, int depth) const;

    template <class OutputIterator>
    bool serialize_float(OutputIterator& out, double number, std::string* error) const;

    template <class OutputIterator>
    bool serialize_object(OutputIterator& out, const Value::ObjectMap& members,
                          const Layout& layout, int depth, std::string* error) const;

    template <class OutputIterator>
    bool serialize_array(OutputIterator& out, const Value::ArrayVector& elements,
                         const Layout& layout, int depth, std::string* error) const;
};

template <class OutputIterator>
bool Serializer::serialize(const OutputIterator& out, const Value& value,
                           const SerializeOption& option, std::string* error) const {
    Attributes attributes;
    attributes.pretty = option.pretty;
    if (attributes.pretty) {
        // Short enough for the strings' own small buffer: no allocation.
        attributes.indentUnit = option.indentStyle == 2   ? "\t"
                                : option.indentStyle == 1 ? "    "
                                                          : "  ";
        attributes.newline = option.crlf ? "\r\n" : "\n";
    }
    const int depth = attributes.pretty ? 0 : -1;
    OutputIterator cursor = out;
    if constexpr (std::is_same_v<OutputIterator, std::back_insert_iterator<std::string>>) {
        detail::StringSink sink(detail::StringInserterAccess::target(cursor));
        bool ok;
        try {
            ok = serialize(sink, value, attributes, depth, error);
        } catch (...) {  // out of memory: the string keeps only the bytes written
            sink.finish();
            throw;
        }
        sink.finish();
        return ok;
    } else {
        return serialize(cursor, value, attributes, depth, error);
    }
}

template <class OutputIterator>
bool Serializer::serialize(OutputIterator& out, const Value& value, const Attributes& attributes,
                           const int& depth, std::string* error) const {
    return serialize_value(out, value, Layout(attributes), depth, error);
}

template <class OutputIterator>
bool Serializer::serialize_value(OutputIterator& out, const Value& value, const Layout& layout,
                                 int depth, std::string* error) const {
    switch (value.type()) {
        case Value::Null:
            detail::write_text(out, "null");
            return true;
        case Value::Boolean:
            if (value.as_boolean()) {
                detail::write_text(out, "true");
            } else {
                detail::write_text(out, "false");
            }
            return true;
        case Value::Integer: {
            char buffer[detail::kNumberBufferSize];
            const char* end = detail::format_integer(buffer, value.as_integer());
            detail::write_bytes(out, buffer, static_cast<std::size_t>(end - buffer));
            return true;
        }
        case Value::Float:
            return serialize_float(out, value.as_float(), error);
        case Value::String:
            serialize_string(out, value.as_string());
            return true;
        case Value::Object:
            return serialize_object(out, value.as_object(), layout, depth, error);
        case Value::Array:
            return serialize_array(out, value.as_array(), layout, depth, error);
    }
    return true;  // no other type tag exists
}

template <class OutputIterator>
void Serializer::append(OutputIterator& out, const std::string& text) const {
    detail::write_bytes(out, text.data(), text.size());
}

template <class OutputIterator>
void Serializer::serialize_string(OutputIterator& out, const std::string& text) const {
    detail::write_byte(out, '"');
    const char* run = text.data();
    const char* const end = run + text.size();
    for (;;) {
        const char* at = detail::find_escape(run, end);
        detail::write_bytes(out, run, static_cast<std::size_t>(at - run));
        if (at == end) {
            break;
        }
        const unsigned char byte = static_cast<unsigned char>(*at);
        const char letter = detail::kEscape[byte];
        if (letter == 'u') {
            const char escape[6] = {
                '\\', 'u', '0', '0', detail::kHexDigits[byte >> 4], detail::kHexDigits[byte & 0xF]};
            detail::write_bytes(out, escape, sizeof escape);
        } else {
            const char escape[2] = {'\\', letter};
            detail::write_bytes(out, escape, sizeof escape);
        }
        run = at + 1;
    }
    detail::write_byte(out, '"');
}

template <class OutputIterator>
void Serializer::indent(OutputIterator& out, const Attributes& attributes, const int& depth) const {
    write_indent(out, Layout(attributes), depth);
}

// The usual layouts (a line break of "\n" or "\r\n", then spaces or tabs) are cut from a
// constant line and written in one piece.
template <class OutputIterator>
void Serializer::write_indent(OutputIterator& out, const Layout& layout, int depth) const {
    if (!layout.attributes.pretty) {
        return;
    }
    const auto width = layout.unitSize * static_cast<std::size_t>(depth > 0 ? depth : 0);
    if (layout.line != nullptr && width <= detail::kIndentLineFill) {
        detail::write_bytes(out, layout.line, layout.newlineSize + width);
    } else {
        build_indent(out, layout.attributes, depth);
    }
}

// Gathered on the stack and written in one piece (or a few, for very deep lines), not one write
// per unit.
template <class OutputIterator>
void Serializer::build_indent(OutputIterator& out, const Attributes& attributes, int depth) const {
    char line[256];
    std::size_t used = 0;
    const auto put = [&](char byte) {
        if (used == sizeof line) {
            detail::write_bytes(out, line, used);
            used = 0;
        }
        line[used++] = byte;
    };
    for (const char byte : attributes.newline) {
        put(byte);
    }
    for (int level = 0; level < depth; ++level) {
        for (const char byte : attributes.indentUnit) {
            put(byte);
        }
    }
    detail::write_bytes(out, line, used);
}

template <class OutputIterator>
bool Serializer::serialize_float(OutputIterator& out, double number, std::string* error) const {
    if (detail::is_nan_or_infinity(number)) {
        if (error != nullptr) {
            *error = detail::kFloatNanOrInfMessage;
        }
        return false;
    }
    if (number == 0.0) {  // -0.0 too, without its sign
        detail::write_text(out, "0.0");
        return true;
    }
    char buffer[detail::kNumberBufferSize];
    const char* end = detail::format_float(buffer, number);
    detail::write_bytes(out, buffer, static_cast<std::size_t>(end - buffer));
    return true;
}

// Object: { "key": value, ... }. In pretty layout each member stands on its own line one level
// deeper and the closing brace goes back to the object's own level; compact layout stays at -1.
template <class OutputIterator>
bool Serializer::serialize_object(OutputIterator& out, const Value::ObjectMap& members,
                                  const Layout& layout, int depth, std::string* error) const {
    if (members.empty()) {
        detail::write_text(out, "{}");
        return true;
    }
    const int inner = depth >= 0 ? depth + 1 : depth;
    detail::write_byte(out, '{');
    // The next member is found before this one is written, and its content fetched ahead: a
    // tree larger than the cache misses on every node and container, and this way the miss
    // overlaps the writing instead of following it.
    for (auto member = members.begin(), next = member; member != members.end(); member = next) {
        ++next;
        if (next != members.end()) {
            prefetch_content(next->second);
        }
        if (member != members.begin()) {
            detail::write_byte(out, ',');
        }
        if (inner >= 0) {
            write_indent(out, layout, inner);
        }
        serialize_string(out, member->first);
        detail::write_byte(out, ':');
        if (layout.attributes.pretty) {
            detail::write_byte(out, ' ');
        }
        if (!serialize_value(out, member->second, layout, inner, error)) {
            return false;
        }
    }
    if (inner >= 0) {
        write_indent(out, layout, depth);
    }
    detail::write_byte(out, '}');
    return true;
}

// Array: [ value, ... ], laid out as an object without keys.
template <class OutputIterator>
bool Serializer::serialize_array(OutputIterator& out, const Value::ArrayVector& elements,
                                 const Layout& layout, int depth, std::string* error) const {
    if (elements.empty()) {
        detail::write_text(out, "[]");
        return true;
    }
    const int inner = depth >= 0 ? depth + 1 : depth;
    detail::write_byte(out, '[');
    for (auto element = elements.begin(); element != elements.end(); ++element) {
        if (elements.end() - element > kPrefetchDistance) {
            prefetch_content(element[kPrefetchDistance]);
        }
        if (element != elements.begin()) {
            detail::write_byte(out, ',');
        }
        if (inner >= 0) {
            write_indent(out, layout, inner);
        }
        if (!serialize_value(out, *element, layout, inner, error)) {
            return false;
        }
    }
    if (inner >= 0) {
        write_indent(out, layout, depth);
    }
    detail::write_byte(out, ']');
    return true;
}

}  // namespace velum

#endif  // VELUM_SERIALIZER_HPP
