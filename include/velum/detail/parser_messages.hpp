#ifndef VELUM_DETAIL_PARSER_MESSAGES_HPP
#define VELUM_DETAIL_PARSER_MESSAGES_HPP

// The reader's fixed English messages, left in Parser::lastError and copied to the caller's error
// string. Callers compare them as whole texts, so they stay exactly as written here.

namespace velum::detail {

// A value is expected but the input ends, holds only whitespace, or the byte begins no value.
inline constexpr char kUnexpectedCharacterMessage[] = "Unexpected character exists while parsing.";
// A value that begins with t or f is not exactly true or false.
inline constexpr char kInvalidBooleanMessage[] = "Invalid boolean type string exists.";
// A value that begins with n is not exactly null.
inline constexpr char kInvalidNullMessage[] = "Invalid null type string exists.";
// In an object: no member or closing brace, no colon after a key, or no comma or brace after a
// member value (the end of the input included).
inline constexpr char kObjectStringMessage[] = "Unexpected string exists while parsing object.";
// A closing brace right after a comma while trailing commas are not allowed.
inline constexpr char kObjectCommaMessage[] = "Unexpected comma exists while parsing object.";
// In an array: neither a comma nor the closing bracket after an element (the end included).
inline constexpr char kArrayStringMessage[] = "Unexpected string exists while parsing array.";
// A closing bracket right after a comma while trailing commas are not allowed.
inline constexpr char kArrayCommaMessage[] = "Unexpected comma exists while parsing array.";
// A byte other than whitespace or NUL after the value while trailing garbage is not ignored.
inline constexpr char kTrailingGarbageMessage[] = "Gabage string exists after json string.";
// A receiver operation returned false.
inline constexpr char kHandlerCancelMessage[] = "SAX handler cancels parsing.";
// Objects and arrays are nested deeper than kMaxNestingDepth.
inline constexpr char kNestingTooDeepMessage[] = "Nesting depth exceeds the limit while parsing.";

// The input ends inside a string or a key.
inline constexpr char kMissingQuoteMessage[] =
    "Expected string ending character '\"' is not found.";
// A backslash followed by no escape letter, or by the end of the input.
inline constexpr char kInvalidEscapeMessage[] =
    "Unexpected escape character is found while parsing string.";
// Fewer than four hex digits after \u.
inline constexpr char kInvalidUnicodeHexMessage[] =
    "Invalid unicode hex string is found while parsing string.";
// A lone low surrogate, or a high surrogate not followed at once by a \u low surrogate.
inline constexpr char kInvalidSurrogateMessage[] =
    "Invalid unicode surrogate pair is found while parsing string.";

// A number whose integer part has no digit (a lone minus sign included).
inline constexpr char kMissingDigitMessage[] = "Digit is not found while parsing number.";
// A digit right after a leading zero.
inline constexpr char kLeadingZeroMessage[] =
    "Unexpected '0' character is found while parsing number.";
// A decimal point not followed by a digit.
inline constexpr char kMissingFractionMessage[] =
    "Digit is not found after the decimal point while parsing number.";
// An exponent mark, with its optional sign, not followed by a digit.
inline constexpr char kMissingExponentMessage[] =
    "Digit is not found after exponent keyword while parsing number.";
// The conversion of a floating-point number's text stopped before its end.
inline constexpr char kFloatConversionMessage[] = "Failed to parse floating point.";

}  // namespace velum::detail

#endif  // VELUM_DETAIL_PARSER_MESSAGES_HPP
