/*
 * Feeds a whole text to Boost.JSON's push parser and reports only whether an error came up.
 * BoostReadWithNullHandler builds the parser, which holds its own BoostNullHandler and calls the
 * on_ members as it recognizes tokens. Since none of them refuses an event, the result rests on
 * the parser's error code alone.
 */
#ifndef STOPWELL_BENCH_BOOST_NULL_HANDLER_HPP
#define STOPWELL_BENCH_BOOST_NULL_HANDLER_HPP

// Boost.JSON's basic_parser with a handler that accepts and drops every event: its events and
// validation rows alike (it has no mode without a handler).

#include <boost/json/basic_parser_impl.hpp>  // basic_parser's body, for our handler

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// Every event is accepted and dropped; no limits.
struct BoostNullHandler {
    using error_code = boost::json::error_code;
    using string_view = boost::json::string_view;

    // Converting -1 to the unsigned std::size_t gives its largest value, so these limits never cut
    // in on a real document.
    static constexpr std::size_t max_array_size = -1;
    static constexpr std::size_t max_object_size = -1;
    static constexpr std::size_t max_string_size = -1;
    static constexpr std::size_t max_key_size = -1;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t, error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t, error_code&) { return true; }
    // A string can arrive in several parts before the closing on_string; true lets the parser go
    // on after each.
    bool on_string_part(string_view, std::size_t, error_code&) { return true; }
    bool on_string(string_view, std::size_t, error_code&) { return true; }
    bool on_key_part(string_view, std::size_t, error_code&) { return true; }
    bool on_key(string_view, std::size_t, error_code&) { return true; }
    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t, string_view, error_code&) { return true; }
    bool on_uint64(std::uint64_t, string_view, error_code&) { return true; }
    bool on_double(double, string_view, error_code&) { return true; }
    bool on_bool(bool, error_code&) { return true; }
    bool on_null(error_code&) { return true; }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

inline bool BoostReadWithNullHandler(const std::string& text) {
    boost::json::basic_parser<BoostNullHandler> parser{boost::json::parse_options{}};
    boost::json::error_code error;
    // The false says that no more input follows, so a text cut short, such as "[1,", ends in an
    // error instead of waiting for another call.
    parser.write_some(false, text.data(), text.size(), error);
    return !error;
}

}  // namespace bench

#endif  // STOPWELL_BENCH_BOOST_NULL_HANDLER_HPP
