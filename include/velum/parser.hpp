#ifndef VELUM_PARSER_HPP
#define VELUM_PARSER_HPP

// The velum reader: one JSON value from a range of bytes, into a Value tree, as events for a
// receiver, or only checked.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "velum/detail/byte_classes.hpp"
#include "velum/detail/contiguous_input.hpp"
#include "velum/detail/decimal_to_double.hpp"
#include "velum/detail/element_stack.hpp"
#include "velum/detail/input_scan.hpp"
#include "velum/detail/iterator_kind.hpp"
#include "velum/detail/number_scan.hpp"
#include "velum/detail/parser_messages.hpp"
#include "velum/detail/receiver_kind.hpp"
#include "velum/detail/utf8.hpp"
#include "velum/error_position.hpp"
#include "velum/value.hpp"

namespace velum {

// The leniency options of a run: one 32-bit word of one-bit flags. All clear reads strict JSON.
struct ParseOption {
    // The words by name, combined with |: ParseOption(kAllowTrailingComma |
    // kIgnoreTrailingGarbage) is the word 3, the bridge's.
    static constexpr uint32_t kStrict = 0;
    static constexpr uint32_t kAllowTrailingComma = 1u << 0;
    static constexpr uint32_t kIgnoreTrailingGarbage = 1u << 1;

    // Bit 0 sets allowTrailingComma, bit 1 ignoreTrailingGarbage; no other bit has a meaning.
    // Not explicit, so a caller may pass the word itself.
    ParseOption(uint32_t word = kStrict) noexcept
        : allowTrailingComma((word & kAllowTrailingComma) != 0),
          ignoreTrailingGarbage((word & kIgnoreTrailingGarbage) != 0) {}

    // A closing bracket or brace may follow the last comma of a non-empty array or object.
    uint32_t allowTrailingComma : 1;
    // Nothing after the value is examined.
    uint32_t ignoreTrailingGarbage : 1;
};

// Receives the events of a run, depth first in document order. Each operation returns true to
// let the run go on, or false to cancel it: the run then fails with "SAX handler cancels
// parsing." and calls nothing more. Every operation does nothing and returns true unless
// overridden. Texts are valid only during the call.
//
//     on_null()                              // the literal null
//     on_boolean(const bool& value)          // the literal true or false
//     on_integer(const int64_t& value)       // a number read as Integer
//     on_float(const double& value)          // a number read as Float
//     on_string(const std::string& text)     // a string value (not a key), decoded
//     on_start_array()                       // [ ; then the events of each element
//     on_end_array(const uint64_t& count)    // ] ; the number of elements
//     on_start_object()                      // { ; then per member on_key and the value's events
//     on_key(const std::string& key)         // a member key, decoded, before its colon is read
//     on_end_object(const uint64_t& count)   // } ; the number of members, duplicates included
//
// Given together with an output Value, the receiver gets only on_key, on_end_array and
// on_end_object. A failure is not announced to the receiver: the result of Parser::parse is.
class AbstractParseHandler {
public:
    virtual ~AbstractParseHandler() = default;

    virtual bool on_null() { return true; }
    virtual bool on_boolean(const bool& /*value*/) { return true; }
    virtual bool on_integer(const int64_t& /*value*/) { return true; }
    virtual bool on_float(const double& /*value*/) { return true; }
    virtual bool on_string(const std::string& /*text*/) { return true; }
    virtual bool on_start_array() { return true; }
    virtual bool on_end_array(const uint64_t& /*count*/) { return true; }
    virtual bool on_start_object() { return true; }
    virtual bool on_key(const std::string& /*key*/) { return true; }
    virtual bool on_end_object(const uint64_t& /*count*/) { return true; }
};

// The same ten operations for a receiver the reader calls by its own class (see the Parser::parse
// that takes one), found at compile time rather than through a table: derive from it, declare
// the operations wanted with the same names (they hide these), and pass a pointer of the derived
// class. Keys and strings come as views, valid only during the call; numbers, flags and counts
// by value. A pointer of this class itself calls only the bodies below.
struct StaticParseHandler {
    bool on_null() { return true; }
    bool on_boolean(bool /*value*/) { return true; }
    bool on_integer(int64_t /*value*/) { return true; }
    bool on_float(double /*value*/) { return true; }
    bool on_string(std::string_view /*text*/) { return true; }
    bool on_start_array() { return true; }
    bool on_end_array(uint64_t /*count*/) { return true; }
    bool on_start_object() { return true; }
    bool on_key(std::string_view /*key*/) { return true; }
    bool on_end_object(uint64_t /*count*/) { return true; }
};

// The reader: a single-pass recursive descent over bytes that never looks back. The output Value
// and the receiver are both optional: tree (output), events (receiver), validation (neither), or
// a tree plus key and end events (both). The first failure ends a run with one fixed message.
//
// One Parser serves one run at a time and any number of runs. Input of any iterator type over
// char is read; contiguous input (const char*, std::string and std::vector<char> iterators) is
// read through plain pointers.
class Parser {
public:
    // Objects and arrays nested deeper than this fail with "Nesting depth exceeds the limit
    // while parsing.", so that no input exhausts the call stack.
    static constexpr std::size_t kMaxNestingDepth = 1000;

    // The input cursor of a run: the next byte to read and one past the last byte.
    template <class It>
    struct Iterator {
        It current;
        It end;
    };

    // The message of the last run's failure; empty after a successful run.
    std::string lastError;
    // Where the last run failed: the byte at which the reader stopped; all zero after a
    // successful run.
    ErrorPosition lastErrorPosition;

    // Reads one value from [begin, end): skips a UTF-8 byte order mark, reads the value into
    // `output` and/or as events to `handler` (either may be null), then, unless
    // ignoreTrailingGarbage is set, requires nothing but whitespace up to the end or a NUL byte.
    // Copies lastError to `error` when given. After a failure the output keeps what was built
    // (containers with the members and elements read so far), and lastErrorPosition says where
    // the reader stopped. Linear in the input.
    template <class It, detail::if_forward_iterator_t<It> = 0>
    bool parse(Value* output, AbstractParseHandler* handler, const It& begin, const It& end,
               const ParseOption& option, std::string* error) {
        return parse_range(output, handler, begin, end, option, error);
    }

    // The same from single-pass input iterators over char (std::istreambuf_iterator): the bytes
    // are gathered into a string first and read from there, so the document is held once whole.
    template <class It, detail::if_single_pass_iterator_t<It> = 0>
    bool parse(Value* output, AbstractParseHandler* handler, const It& begin, const It& end,
               const ParseOption& option, std::string* error) {
        const std::string gathered(begin, end);
        return parse_range(output, handler, gathered.data(), gathered.data() + gathered.size(),
                           option, error);
    }

    // The same with a receiver of the caller's own class, called by that class rather than
    // through AbstractParseHandler: the class needs the ten operations (by deriving from
    // AbstractParseHandler, or of its own without virtual ones), and the calls of a final class
    // or of non-virtual operations are direct and may be inlined. A receiver whose on_key or
    // on_string takes a std::string_view gets those texts as views, valid during the call: of
    // the input itself where the text holds no escape and the input is contiguous, so that it
    // is never copied.
    template <class Receiver, class It, detail::if_receiver_class_t<Receiver> = 0,
              detail::if_forward_iterator_t<It> = 0>
    bool parse(Value* output, Receiver* handler, const It& begin, const It& end,
               const ParseOption& option, std::string* error) {
        return parse_range(output, handler, begin, end, option, error);
    }

    // And from single-pass input iterators, gathered first.
    template <class Receiver, class It, detail::if_receiver_class_t<Receiver> = 0,
              detail::if_single_pass_iterator_t<It> = 0>
    bool parse(Value* output, Receiver* handler, const It& begin, const It& end,
               const ParseOption& option, std::string* error) {
        const std::string gathered(begin, end);
        return parse_range(output, handler, gathered.data(), gathered.data() + gathered.size(),
                           option, error);
    }

    // The readers below are the steps of parse; each returns false with lastError set. `depth`
    // is the number of objects and arrays around the value.

    // Moves past the bytes EF BB BF when the input starts with them.
    template <class It>
    void skip_utf8_bom(Iterator<It>& it) {
        static constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
        It probe = it.current;
        for (const unsigned char mark : kByteOrderMark) {
            if (probe == it.end || static_cast<unsigned char>(*probe) != mark) {
                return;
            }
            ++probe;
        }
        it.current = probe;
    }

    // Reads one value of any kind, with `current` past the whitespace before it; stops just past
    // the value.
    template <class It>
    bool parse_value(Value* output, AbstractParseHandler* handler, Iterator<It>& it,
                     const ParseOption& option, std::size_t depth = 0) {
        return in_mode(output, handler, [&](auto mode, auto* receiver) {
            return read_value<decltype(mode)>(output, receiver, it, option, depth);
        });
    }

    // Object: { string : value, ... }, with `current` on the brace. Members go into the output
    // as with insert (the first of duplicate keys wins), also the one whose value failed.
    template <class It>
    bool parse_object(Value* output, AbstractParseHandler* handler, Iterator<It>& it,
                      const ParseOption& option, std::size_t depth = 0) {
        return in_mode(output, handler, [&](auto mode, auto* receiver) {
            return read_object<decltype(mode)>(output, receiver, it, option, depth);
        });
    }

    // Array: [ value, ... ], with `current` on the bracket. Elements are appended to the output
    // as with push_back, also the one that failed. They are gathered first and appended together
    // when the array ends (before on_end_array) or fails, so its storage is allocated once.
    template <class It>
    bool parse_array(Value* output, AbstractParseHandler* handler, Iterator<It>& it,
                     const ParseOption& option, std::size_t depth = 0) {
        return in_mode(output, handler, [&](auto mode, auto* receiver) {
            return read_array<decltype(mode)>(output, receiver, it, option, depth);
        });
    }

    // String body, with `current` on the opening quote: appends the decoded bytes to `text` and
    // stops just past the closing quote. Runs of plain bytes are appended whole; nothing is
    // checked as UTF-8.
    template <class It>
    bool parse_string(std::string& text, Iterator<It>& it) {
        return read_string_body<true>(text, it);
    }

    // \u escape, with `current` on the u: appends one code point as UTF-8 (a surrogate pair
    // counts as one) and stops on the last hex digit read.
    template <class It>
    bool parse_unicode(std::string& text, Iterator<It>& it) {
        uint32_t code = 0;
        if (!read_hex4(code, it)) {
            return false;
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail(detail::kInvalidSurrogateMessage);
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            ++it.current;
            if (it.current == it.end || *it.current != '\\') {
                return fail(detail::kInvalidSurrogateMessage);
            }
            ++it.current;
            if (it.current == it.end || *it.current != 'u') {
                return fail(detail::kInvalidSurrogateMessage);
            }
            uint32_t low = 0;
            if (!read_hex4(low, it)) {
                return false;
            }
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail(detail::kInvalidSurrogateMessage);
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        detail::append_utf8(text, code);
        return true;
    }

    // String value, with `current` on the opening quote: stored into the output (an unshared
    // String output keeps its container), else sent to the receiver. A failure leaves the
    // output unchanged.
    template <class It>
    bool parse_string(Value* output, AbstractParseHandler* handler, Iterator<It>& it) {
        return in_mode(output, handler, [&](auto mode, auto* receiver) {
            return read_string_value<decltype(mode)>(output, receiver, it);
        });
    }

    // Number, with `current` on a minus sign or a digit; stops on the first byte after it,
    // which is not examined. An Integer when the integer part fits in int64_t and there is no
    // fraction and no non-zero exponent; otherwise a Float converted as strtod would. A failure
    // leaves the output unchanged. The grammar is detail::scan_number's, for every input.
    template <class It>
    bool parse_number(Value* output, AbstractParseHandler* handler, Iterator<It>& it) {
        return in_mode(output, handler, [&](auto mode, auto* receiver) {
            return read_number<decltype(mode)>(output, receiver, it);
        });
    }

private:
    // What a run reads into stays the same from its first value to its last: every value goes
    // into an output or none does, and the receiver is the same. The readers below are compiled
    // once per mode, so that each holds only its own mode's work: validation, for one, neither
    // builds nor sends anything. `Receiver` is the receiver's class, void for a run without one.
    template <bool kWithOutput, class Receiver>
    struct Mode {
        static constexpr bool kOutput = kWithOutput;
        static constexpr bool kHandler = !std::is_void_v<Receiver>;
        // A run without a receiver keeps a null pointer of the base class, which nothing calls.
        using Handler = std::conditional_t<kHandler, Receiver, AbstractParseHandler>;
    };

    template <class M>
    using Receiver = typename M::Handler;

    // Calls read(mode, receiver) with the mode of an output and a receiver, either of which may
    // be null.
    template <class Handler, class Read>
    static bool in_mode(const Value* output, Handler* handler, Read read) {
        AbstractParseHandler* const none = nullptr;
        if (output != nullptr) {
            return handler != nullptr ? read(Mode<true, Handler>{}, handler)
                                      : read(Mode<true, void>{}, none);
        }
        return handler != nullptr ? read(Mode<false, Handler>{}, handler)
                                  : read(Mode<false, void>{}, none);
    }

    // Tells the compiler which of the pointers the mode gives, so that the tests on them fold.
    template <class M>
    static void settle(Value*& output, Receiver<M>*& handler) noexcept {
        settle<M>(handler);
        if constexpr (M::kOutput) {
            if (output == nullptr) {
                __builtin_unreachable();
            }
        } else {
            output = nullptr;
        }
    }

    template <class M>
    static void settle(Receiver<M>*& handler) noexcept {
        if constexpr (M::kHandler) {
            if (handler == nullptr) {
                __builtin_unreachable();
            }
        } else {
            handler = nullptr;
        }
    }

    template <class M, class It>
    bool read_value(Value* output, Receiver<M>* handler, Iterator<It>& it,
                    const ParseOption& option, std::size_t depth) {
        settle<M>(output, handler);
        if (it.current == it.end) {
            return fail(detail::kUnexpectedCharacterMessage);
        }
        switch (*it.current) {
            case '"':
                return read_string_value<M>(output, handler, it);
            case '{':
                return read_object<M>(output, handler, it, option, depth);
            case '[':
                return read_array<M>(output, handler, it, option, depth);
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                return read_number<M>(output, handler, it);
            case 't':
                return parse_boolean<M>(output, handler, it, "true", true);
            case 'f':
                return parse_boolean<M>(output, handler, it, "false", false);
            case 'n':
                return parse_null<M>(output, handler, it);
            default:
                return fail(detail::kUnexpectedCharacterMessage);
        }
    }

    template <class M, class It>
    bool read_object(Value* output, Receiver<M>* handler, Iterator<It>& it,
                     const ParseOption& option, std::size_t depth) {
        settle<M>(output, handler);
        if (depth >= kMaxNestingDepth) {
            return fail(detail::kNestingTooDeepMessage);
        }
        if (output != nullptr) {
            output->make_object();
        } else if (handler != nullptr && !handler->on_start_object()) {
            return fail(detail::kHandlerCancelMessage);
        }
        return read_members<M>(output, handler, it, option, depth);
    }

    template <class M, class It>
    bool read_array(Value* output, Receiver<M>* handler, Iterator<It>& it,
                    const ParseOption& option, std::size_t depth) {
        settle<M>(output, handler);
        if (depth >= kMaxNestingDepth) {
            return fail(detail::kNestingTooDeepMessage);
        }
        if (output != nullptr) {
            output->make_array();
        } else if (handler != nullptr && !handler->on_start_array()) {
            return fail(detail::kHandlerCancelMessage);
        }
        const std::size_t base = elements_.size();
        const bool ok = read_elements<M>(output, handler, it, option, depth, base);
        if (output != nullptr) {
            append_gathered(*output, base);  // what a failure left gathered
        }
        return ok;
    }

    template <class M, class It>
    bool read_string_value(Value* output, Receiver<M>* handler, Iterator<It>& it) {
        settle<M>(output, handler);
        if (output == nullptr) {
            return read_text<M, detail::takes_string_views_v<Receiver<M>>>(
                it, [&](const auto& text) {
                    return handler->on_string(text) || fail(detail::kHandlerCancelMessage);
                });
        }
        scratch_.clear();
        if (!parse_string(scratch_, it)) {
            return false;
        }
        *output = scratch_;  // a copy of exactly the text's size
        return true;
    }

    template <class M, class It>
    bool read_number(Value* output, Receiver<M>* handler, Iterator<It>& it) {
        settle<M>(output, handler);
        detail::NumberParts parts;
        if (output == nullptr && handler == nullptr) {  // validation: the value goes nowhere
            const char* message = detail::scan_number<false>(it.current, it.end, parts);
            return message == nullptr || fail(message);
        }
        if constexpr (std::is_same_v<It, const char*>) {  // the text stays in the input
            const char* const start = it.current;
            if (const char* message = detail::scan_number(it.current, it.end, parts)) {
                return fail(message);
            }
            return deliver_number<M>(output, handler, parts, start, it.current);
        } else {  // the text is copied on the way, for the rare conversion that reads it
            scratch_.clear();
            if (const char* message =
                    detail::scan_number(it.current, it.end, parts, detail::CopyTo{scratch_})) {
                return fail(message);
            }
            return deliver_number<M>(output, handler, parts, scratch_.data(),
                                     scratch_.data() + scratch_.size());
        }
    }

    // A scanned number as an Integer or a Float; [first, last) is its text. Most doubles come
    // from the significand and exponent alone. Inlined, so that the parts stay in registers.
    template <class M>
    [[gnu::always_inline]] bool deliver_number(Value* output, Receiver<M>* handler,
                                               const detail::NumberParts& parts, const char* first,
                                               const char* last) {
        settle<M>(output, handler);
        if (!parts.isFloat) {
            const auto magnitude = static_cast<int64_t>(parts.significand);
            return deliver_integer<M>(output, handler, parts.negative ? -magnitude : magnitude);
        }
        double number = 0;
        if (parts.exact && detail::significand_to_double(parts.significand, parts.exponent,
                                                         parts.negative, number)) {
            return deliver_float<M>(output, handler, number);
        }
        return parse_float_text<M>(output, handler, first, last);
    }

    // The rare Float that its significand and exponent don't give quickly: converted from its
    // text, which is read again for the parts the conversion needs. Kept apart, with nothing
    // from the common path but the text, so that the common path's parts and double stay in
    // registers.
    template <class M>
    [[gnu::noinline]] bool parse_float_text(Value* output, Receiver<M>* handler, const char* first,
                                            const char* last) {
        settle<M>(output, handler);
        detail::NumberParts parts;
        const char* stop = first;
        double number = 0;
        if (detail::scan_number(stop, last, parts) != nullptr ||
            !detail::text_to_double(parts, first, last, number)) {
            return fail(detail::kFloatConversionMessage);
        }
        return deliver_float<M>(output, handler, number);
    }

    template <class Handler, class It>
    bool parse_range(Value* output, Handler* handler, const It& begin, const It& end,
                     const ParseOption& option, std::string* error) {
        lastError.clear();
        lastErrorPosition = ErrorPosition();
        elements_.drop_above(0);  // left over only by a run that ran out of memory
        bool ok;
        if constexpr (detail::is_contiguous_char_iterator_v<It> &&
                      !std::is_same_v<It, const char*>) {
            const auto bytes = detail::pointer_range(begin, end);
            Iterator<const char*> it{bytes.first, bytes.second};
            ok = parse_document(output, handler, it, option);
            if (!ok) {
                lastErrorPosition = detail::locate(bytes.first, it.current, bytes.second);
            }
        } else {
            Iterator<It> it{begin, end};
            ok = parse_document(output, handler, it, option);
            if (!ok) {
                lastErrorPosition = detail::locate(begin, it.current, end);
            }
        }
        if (error != nullptr) {
            *error = lastError;
        }
        return ok;
    }

    template <class Handler, class It>
    bool parse_document(Value* output, Handler* handler, Iterator<It>& it,
                        const ParseOption& option) {
        skip_utf8_bom(it);
        skip_whitespace(it);
        const bool ok = in_mode(output, handler, [&](auto mode, auto* receiver) {
            return read_value<decltype(mode)>(output, receiver, it, option, 0);
        });
        if (!ok) {
            return false;
        }
        if (option.ignoreTrailingGarbage) {
            return true;
        }
        skip_whitespace(it);
        // A NUL byte ends the text: what follows it is not looked at.
        if (it.current != it.end && *it.current != '\0') {
            return fail(detail::kTrailingGarbageMessage);
        }
        return true;
    }

    template <class It>
    static void skip_whitespace(Iterator<It>& it) {
        it.current = detail::skip_whitespace(it.current, it.end);
    }

    // The members of an object after its opening brace, up to and past the closing one.
    template <class M, class It>
    bool read_members(Value* output, Receiver<M>* handler, Iterator<It>& it,
                      const ParseOption& option, std::size_t depth) {
        settle<M>(output, handler);
        uint64_t count = 0;
        ++it.current;
        for (;;) {
            skip_whitespace(it);
            if (it.current == it.end) {
                return fail(detail::kObjectStringMessage);
            }
            if (*it.current == '}') {
                if (count != 0 && !option.allowTrailingComma) {
                    return fail(detail::kObjectCommaMessage);
                }
                return end_object<M>(handler, it, count);
            }
            if (*it.current != '"') {
                return fail(detail::kObjectStringMessage);
            }

            if (output != nullptr) {
                // The value is read into a Value of its own and inserted once read (or failed):
                // the output is written only through insert, so a receiver that copies it
                // mid-run keeps an unchanging copy. The key's storage moves into the member.
                std::string key;
                if (!read_string_body<true>(key, it) || !send_key<M>(handler, key) ||
                    !read_colon(it)) {
                    return false;
                }
                Value member;
                skip_whitespace(it);
                const bool ok = parse_element<M>(&member, handler, it, option, depth + 1);
                output->insert(std::move(key), std::move(member));
                if (!ok) {
                    return false;
                }
            } else {
                const bool keyRead = read_text<M, detail::takes_key_views_v<Receiver<M>>>(
                    it, [&](const auto& key) { return send_key<M>(handler, key); });
                if (!keyRead || !read_colon(it)) {
                    return false;
                }
                skip_whitespace(it);
                if (!parse_element<M>(nullptr, handler, it, option, depth + 1)) {
                    return false;
                }
            }
            ++count;

            skip_whitespace(it);
            if (it.current == it.end) {
                return fail(detail::kObjectStringMessage);
            }
            if (*it.current == ',') {
                ++it.current;
                continue;
            }
            if (*it.current == '}') {
                return end_object<M>(handler, it, count);
            }
            return fail(detail::kObjectStringMessage);
        }
    }

    // The elements of an array after its opening bracket, up to and past the closing one. With an
    // output, each is read into a fresh Value that is then gathered on elements_ above `base`,
    // also the one that failed, and the gathered ones are in the output before on_end_array is
    // sent.
    template <class M, class It>
    bool read_elements(Value* output, Receiver<M>* handler, Iterator<It>& it,
                       const ParseOption& option, std::size_t depth, std::size_t base) {
        settle<M>(output, handler);
        uint64_t count = 0;
        ++it.current;
        for (;;) {
            skip_whitespace(it);
            if (it.current != it.end && *it.current == ']') {
                if (count != 0 && !option.allowTrailingComma) {
                    return fail(detail::kArrayCommaMessage);
                }
                return end_array<M>(output, handler, it, base, count);
            }

            if (output != nullptr) {
                Value element;
                const bool ok = parse_element<M>(&element, handler, it, option, depth + 1);
                elements_.push(std::move(element));
                if (!ok) {
                    return false;
                }
            } else if (!parse_element<M>(nullptr, handler, it, option, depth + 1)) {
                return false;
            }
            ++count;

            skip_whitespace(it);
            if (it.current == it.end) {
                return fail(detail::kArrayStringMessage);
            }
            if (*it.current == ',') {
                ++it.current;
                continue;
            }
            if (*it.current == ']') {
                return end_array<M>(output, handler, it, base, count);
            }
            return fail(detail::kArrayStringMessage);
        }
    }

    // An element or member value, with `current` past the whitespace before it. Numbers, most of
    // the elements of large arrays, go straight to parse_number, not through parse_value's
    // dispatch.
    template <class M, class It>
    bool parse_element(Value* output, Receiver<M>* handler, Iterator<It>& it,
                       const ParseOption& option, std::size_t depth) {
        settle<M>(output, handler);
        if (it.current != it.end && (detail::is_digit(*it.current) || *it.current == '-')) {
            return read_number<M>(output, handler, it);
        }
        return read_value<M>(output, handler, it, option, depth);
    }

    // The string body reader behind parse_string: with kKeep the decoded bytes are appended to
    // `text`; without it the string is only checked and its plain runs and escapes are dropped
    // (a \u escape's code point is still appended, to the caller's scratch text), for a string
    // that nothing receives. A string without escapes, most keys and values, is read inline;
    // the first escape hands the rest to read_escaped_string.
    template <bool kKeep, class It>
    [[gnu::always_inline]] bool read_string_body(std::string& text, Iterator<It>& it) {
        const It run = ++it.current;
        It stop = detail::find_string_stop(run, it.end);
        if (stop != it.end && *stop == '"') {
            if constexpr (kKeep) {
                detail::append_run(text, run, stop);
            }
            it.current = ++stop;
            return true;
        }
        return read_escaped_string<kKeep>(text, it);
    }

    // The string body from `current` on, up to and past the closing quote.
    template <bool kKeep, class It>
    bool read_escaped_string(std::string& text, Iterator<It>& it) {
        for (;;) {
            const It run = it.current;
            it.current = detail::find_string_stop(it.current, it.end);
            if constexpr (kKeep) {
                detail::append_run(text, run, it.current);
            }
            if (it.current == it.end) {
                return fail(detail::kMissingQuoteMessage);
            }
            if (*it.current == '"') {
                ++it.current;
                return true;
            }
            ++it.current;  // past the backslash, onto the escape letter
            if (it.current == it.end) {
                return fail(detail::kInvalidEscapeMessage);
            }
            if (*it.current == 'u') {
                if (!parse_unicode(text, it)) {
                    return false;
                }
            } else {
                const char byte = detail::unescaped_byte(*it.current);
                if (byte == '\0') {
                    return fail(detail::kInvalidEscapeMessage);
                }
                if constexpr (kKeep) {
                    text.push_back(byte);
                }
            }
            ++it.current;
        }
    }

    // A string body, with `current` on the opening quote, handed to `send` as the receiver
    // takes it: with kView a std::string_view (of the input itself when the string has no escape
    // and the input is contiguous), otherwise the decoded std::string. Without a receiver the
    // string is only checked and `send` is not called.
    template <class M, bool kView, class It, class Send>
    [[gnu::always_inline]] bool read_text(Iterator<It>& it, Send send) {
        scratch_.clear();
        if constexpr (!M::kHandler) {
            return read_string_body<false>(scratch_, it);
        } else if constexpr (kView && std::is_same_v<It, const char*>) {
            const char* const run = it.current + 1;
            const char* const stop = detail::find_string_stop(run, it.end);
            if (stop != it.end && *stop == '"') {
                it.current = stop + 1;
                return send(std::string_view(run, static_cast<std::size_t>(stop - run)));
            }
            detail::append_run(scratch_, run, stop);
            it.current = stop;
            return read_escaped_string<true>(scratch_, it) && send(std::string_view(scratch_));
        } else if constexpr (kView) {
            return read_string_body<true>(scratch_, it) && send(std::string_view(scratch_));
        } else {
            return read_string_body<true>(scratch_, it) && send(scratch_);
        }
    }

    // Sends a member key as soon as it is read, before its colon is looked for.
    template <class M, class Text>
    bool send_key(Receiver<M>* handler, const Text& key) {
        settle<M>(handler);
        if (handler != nullptr && !handler->on_key(key)) {
            return fail(detail::kHandlerCancelMessage);
        }
        return true;
    }

    // The colon after a key, past the whitespace before it.
    template <class It>
    bool read_colon(Iterator<It>& it) {
        skip_whitespace(it);
        if (it.current == it.end || *it.current != ':') {
            return fail(detail::kObjectStringMessage);
        }
        ++it.current;
        return true;
    }

    template <class M, class It>
    bool end_object(Receiver<M>* handler, Iterator<It>& it, const uint64_t& count) {
        settle<M>(handler);
        if (handler != nullptr && !handler->on_end_object(count)) {
            return fail(detail::kHandlerCancelMessage);
        }
        ++it.current;
        return true;
    }

    template <class M, class It>
    bool end_array(Value* output, Receiver<M>* handler, Iterator<It>& it, std::size_t base,
                   const uint64_t& count) {
        settle<M>(output, handler);
        if (output != nullptr) {
            append_gathered(*output, base);
        }
        if (handler != nullptr && !handler->on_end_array(count)) {
            return fail(detail::kHandlerCancelMessage);
        }
        ++it.current;
        return true;
    }

    // Moves the elements gathered above `base` to the end of the output's Array.
    void append_gathered(Value& output, std::size_t base) {
        if (elements_.size() == base) {
            return;
        }
        elements_.move_above(base, output);
    }

    // Four hex digits after the u (or after the previous digit) into `code`; `current` stops on
    // the fourth.
    template <class It>
    bool read_hex4(uint32_t& code, Iterator<It>& it) {
        for (int i = 0; i < 4; ++i) {
            ++it.current;
            const int digit = it.current == it.end ? -1 : detail::hex_value(*it.current);
            if (digit < 0) {
                return fail(detail::kInvalidUnicodeHexMessage);
            }
            code = (code << 4) | static_cast<uint32_t>(digit);
        }
        return true;
    }

    // The rest of a literal after its first letter, with `current` on that letter.
    template <class It>
    bool match_literal(const char* letters, const char* message, Iterator<It>& it) {
        for (const char* letter = letters + 1; *letter != '\0'; ++letter) {
            ++it.current;
            if (it.current == it.end || *it.current != *letter) {
                return fail(message);
            }
        }
        ++it.current;
        return true;
    }

    template <class M, class It>
    bool parse_boolean(Value* output, Receiver<M>* handler, Iterator<It>& it, const char* letters,
                       bool flag) {
        settle<M>(output, handler);
        if (!match_literal(letters, detail::kInvalidBooleanMessage, it)) {
            return false;
        }
        if (output != nullptr) {
            *output = flag;
        } else if (handler != nullptr && !handler->on_boolean(flag)) {
            return fail(detail::kHandlerCancelMessage);
        }
        return true;
    }

    template <class M, class It>
    bool parse_null(Value* output, Receiver<M>* handler, Iterator<It>& it) {
        settle<M>(output, handler);
        if (!match_literal("null", detail::kInvalidNullMessage, it)) {
            return false;
        }
        if (output != nullptr) {
            output->reset();
        } else if (handler != nullptr && !handler->on_null()) {
            return fail(detail::kHandlerCancelMessage);
        }
        return true;
    }

    template <class M>
    bool deliver_integer(Value* output, Receiver<M>* handler, int64_t number) {
        settle<M>(output, handler);
        if (output != nullptr) {
            *output = number;
        } else if (handler != nullptr && !handler->on_integer(number)) {
            return fail(detail::kHandlerCancelMessage);
        }
        return true;
    }

    template <class M>
    bool deliver_float(Value* output, Receiver<M>* handler, double number) {
        settle<M>(output, handler);
        if (output != nullptr) {
            *output = number;
        } else if (handler != nullptr && !handler->on_float(number)) {
            return fail(detail::kHandlerCancelMessage);
        }
        return true;
    }

    bool fail(const char* message) {
        lastError = message;
        return false;
    }

    // Reused storage for texts that only live during one event (keys and strings sent to a
    // receiver or only checked, numbers read from non-contiguous input); holds no state between
    // runs.
    std::string scratch_;
    // The elements of the arrays being read into a tree, innermost array on top; empty between
    // runs.
    detail::ElementStack elements_;
};

}  // namespace velum

#endif  // VELUM_PARSER_HPP
