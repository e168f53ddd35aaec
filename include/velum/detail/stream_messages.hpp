#ifndef VELUM_DETAIL_STREAM_MESSAGES_HPP
#define VELUM_DETAIL_STREAM_MESSAGES_HPP

// The messages of reading and writing files and streams, beside the reader's and the writer's
// own. A file's messages go on with its path and the system's reason:
// "Cannot open the file: config.json: No such file or directory".

namespace velum::detail {

// A file to read from or write to could not be opened.
inline constexpr char kCannotOpenFileMessage[] = "Cannot open the file: ";
// Reading a file stopped on an error, not at its end.
inline constexpr char kCannotReadFileMessage[] = "Cannot read the file: ";
// The text could not be written to the file in full.
inline constexpr char kCannotWriteFileMessage[] = "Cannot write the file: ";
// Reading a stream stopped on an error (badbit), not at its end.
inline constexpr char kCannotReadStreamMessage[] = "Cannot read the input stream.";
// The text could not be written to the stream in full.
inline constexpr char kCannotWriteStreamMessage[] = "Cannot write the output stream.";

}  // namespace velum::detail

#endif  // VELUM_DETAIL_STREAM_MESSAGES_HPP
