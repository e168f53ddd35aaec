#ifndef VELUM_STREAM_HPP
#define VELUM_STREAM_HPP

// Reading a value from a std::istream or a file, and writing one to a std::ostream or a file,
// in one call each; and `out << value`, the compact text.

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>

#include "velum/detail/stream_messages.hpp"
#include "velum/parser.hpp"
#include "velum/serializer.hpp"
#include "velum/value.hpp"

namespace velum {

namespace detail {

// Appends the rest of the stream to the text, in large pieces. False when the stream failed
// (badbit) before its end.
inline bool read_to_end(std::istream& in, std::string& text) {
    char piece[1 << 14];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

inline std::string with_reason(const char* message, const std::filesystem::path& path, int error) {
    return message + path.string() + ": " + std::generic_category().message(error);
}

// A run that failed before the reader began: the message in the parser, no position.
inline bool refuse(Parser& parser, std::string message, std::string* error) {
    parser.lastError = std::move(message);
    parser.lastErrorPosition = ErrorPosition();
    if (error != nullptr) {
        *error = parser.lastError;
    }
    return false;
}

}  // namespace detail

namespace detail {

// The rest of the stream into `text`; a stream that fails (badbit) before its end fails the run
// before the reader begins.
inline bool read_stream_text(Parser& parser, std::istream& in, std::string& text,
                             std::string* error) {
    return read_to_end(in, text) || refuse(parser, kCannotReadStreamMessage, error);
}

// The whole file into `text`, in one allocation where its size is known; a file that cannot be
// opened or read fails the run before the reader begins, with its path and the system's reason.
inline bool read_file_text(Parser& parser, const std::filesystem::path& path, std::string& text,
                           std::string* error) {
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int reason = errno != 0 ? errno : ENOENT;
        return refuse(parser, with_reason(kCannotOpenFileMessage, path, reason), error);
    }
    std::error_code unknown;
    const auto size = std::filesystem::file_size(path, unknown);
    if (!unknown) {
        text.reserve(static_cast<std::size_t>(size));
    }
    if (!read_to_end(file, text)) {
        const int reason = errno != 0 ? errno : EIO;
        return refuse(parser, with_reason(kCannotReadFileMessage, path, reason), error);
    }
    return true;
}

}  // namespace detail

// Reads one value from the rest of the stream, as Parser::parse reads [begin, end): the stream
// is read to its end first and the text is then read from memory, so the document is held once
// whole. lastErrorPosition counts from where the stream stood. A stream that fails (badbit)
// before its end fails the call with "Cannot read the input stream." and nothing is parsed.
inline bool parse_stream(Parser& parser, Value* output, AbstractParseHandler* handler,
                         std::istream& in, const ParseOption& option = ParseOption(),
                         std::string* error = nullptr) {
    std::string text;
    return detail::read_stream_text(parser, in, text, error) &&
           parser.parse(output, handler, text.data(), text.data() + text.size(), option, error);
}

// The same with a receiver of the caller's own class, called directly (see Parser::parse).
template <class Receiver, detail::if_receiver_class_t<Receiver> = 0>
bool parse_stream(Parser& parser, Value* output, Receiver* handler, std::istream& in,
                  const ParseOption& option = ParseOption(), std::string* error = nullptr) {
    std::string text;
    return detail::read_stream_text(parser, in, text, error) &&
           parser.parse(output, handler, text.data(), text.data() + text.size(), option, error);
}

// Reads one value from the whole file, as parse_stream does. A file that cannot be opened or
// read fails the call with "Cannot open the file: " (or "Cannot read the file: "), its path and
// the system's reason, and nothing is parsed.
inline bool parse_file(Parser& parser, Value* output, AbstractParseHandler* handler,
                       const std::filesystem::path& path, const ParseOption& option = ParseOption(),
                       std::string* error = nullptr) {
    std::string text;
    return detail::read_file_text(parser, path, text, error) &&
           parser.parse(output, handler, text.data(), text.data() + text.size(), option, error);
}

// The same with a receiver of the caller's own class, called directly (see Parser::parse).
template <class Receiver, detail::if_receiver_class_t<Receiver> = 0>
bool parse_file(Parser& parser, Value* output, Receiver* handler, const std::filesystem::path& path,
                const ParseOption& option = ParseOption(), std::string* error = nullptr) {
    std::string text;
    return detail::read_file_text(parser, path, text, error) &&
           parser.parse(output, handler, text.data(), text.data() + text.size(), option, error);
}

// Writes the text of the value to the stream, compact or pretty as the option says. The text is
// made whole first: when a Float is NaN or infinite nothing is written, failbit is set and the
// call fails with the writer's "Floating point is nan or inf.". A stream that does not take the
// whole text fails the call with "Cannot write the output stream.". *error is left alone on
// success.
inline bool serialize_stream(std::ostream& out, const Value& value,
                             const SerializeOption& option = SerializeOption(),
                             std::string* error = nullptr) {
    std::string text;
    if (!Serializer().serialize(std::back_inserter(text), value, option, error)) {
        out.setstate(std::ios::failbit);
        return false;
    }
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) {
        if (error != nullptr) {
            *error = detail::kCannotWriteStreamMessage;
        }
        return false;
    }
    return true;
}

// Writes the text of the value to the file, replacing what it held. Fails as serialize_stream
// does, and with "Cannot open the file: " or "Cannot write the file: ", the path and the
// system's reason; a NaN or infinity is found before the file is opened, and leaves it as it was.
inline bool serialize_file(const std::filesystem::path& path, const Value& value,
                           const SerializeOption& option = SerializeOption(),
                           std::string* error = nullptr) {
    std::string text;
    if (!Serializer().serialize(std::back_inserter(text), value, option, error)) {
        return false;
    }
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const char* failed = detail::kCannotOpenFileMessage;
    if (file) {
        failed = detail::kCannotWriteFileMessage;
        if (file.write(text.data(), static_cast<std::streamsize>(text.size())) && file.flush()) {
            file.close();
            if (file) {
                return true;
            }
        }
    }
    if (error != nullptr) {
        *error = detail::with_reason(failed, path, errno != 0 ? errno : EIO);
    }
    return false;
}

// The compact text of the value, as serialize_stream writes it: a NaN or an infinity sets
// failbit and writes nothing.
inline std::ostream& operator<<(std::ostream& out, const Value& value) {
    serialize_stream(out, value);
    return out;
}

}  // namespace velum

#endif  // VELUM_STREAM_HPP
