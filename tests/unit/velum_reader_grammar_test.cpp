#include "velum/parser.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json/reader_run.hpp"

// The grammar's rules for literals, arrays, objects and what may follow a document, one table
// per rule: each case's text, the tree it leaves and the message.

namespace reader_test {

const std::vector<Case>& LiteralCases() {
    static const std::vector<Case> cases = {
        {"null", "null", ""},
        {"true", "true", ""},
        {"false", "false", ""},
        {" \t\r\ntrue \t\r\n", "true", ""},
        // a value is expected
        {"", "null", kUnexpectedCharacter},
        {" \t\r\n", "null", kUnexpectedCharacter},
        {"x", "null", kUnexpectedCharacter},
        {"+1", "null", kUnexpectedCharacter},
        {"\v1", "null", kUnexpectedCharacter},  // vertical tab is not whitespace
        {"\f1", "null", kUnexpectedCharacter},
        {"\0"s, "null", kUnexpectedCharacter},
        {"True", "null", kUnexpectedCharacter},
        // literals are matched letter by letter
        {"t", "null", kInvalidBoolean},
        {"tru", "null", kInvalidBoolean},
        {"trux", "null", kInvalidBoolean},
        {"tRue", "null", kInvalidBoolean},
        {"f", "null", kInvalidBoolean},
        {"fals", "null", kInvalidBoolean},
        {"falsy", "null", kInvalidBoolean},
        {"n", "null", kInvalidNull},
        {"nul", "null", kInvalidNull},
        {"nulL", "null", kInvalidNull},
        // the byte after the last letter belongs to the caller: here, the trailing check
        {"truex", "true", kGarbage},
        {"nullx", "null", kGarbage},
        {"false0", "false", kGarbage},
    };
    return cases;
}

const std::vector<Case>& TrailingCases() {
    static const std::vector<Case> cases = {
        {"1 2", "1", kGarbage},
        {"1 2", "1", "", kIgnoreTrailingGarbage},
        {"1\v", "1", kGarbage},
        {"[1]]", "[1]", kGarbage},
        {"[1]]", "[1]", "", kIgnoreTrailingGarbage},
        {"{}x", "{}", "", kIgnoreTrailingGarbage},
        {"{} \t\r\n", "{}", ""},
        // a NUL byte ends the examination
        {"{} \0garbage"s, "{}", ""},
        {"1\0"s, "1", ""},
        {"{}\0\0"s, "{}", ""},
        {"{} x\0"s, "{}", kGarbage},
        // the byte order mark is skipped only as the very first bytes
        {"\xEF\xBB\xBF{}", "{}", ""},
        {"\xEF\xBB\xBF \"x\"", "\"x\"", ""},
        {"\xEF\xBB\xBF", "null", kUnexpectedCharacter},
        {"\xEF{}", "null", kUnexpectedCharacter},
        {"\xEF\xBB{}", "null", kUnexpectedCharacter},
        {"\xEF\xBB\xBE{}", "null", kUnexpectedCharacter},
        {" \xEF\xBB\xBF{}", "null", kUnexpectedCharacter},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "null", kUnexpectedCharacter},
        {"{}\xEF\xBB\xBF", "{}", kGarbage},
    };
    return cases;
}

const std::vector<Case>& ArrayCases() {
    static const std::vector<Case> cases = {
        {"[]", "[]", ""},
        {"[ ]", "[]", ""},
        {"[\t\r\n]", "[]", ""},
        {"[1]", "[1]", ""},
        {R"([1,"a",true,null,2.5,[],{}])", R"([1,"a",true,null,f(2.5),[],{}])", ""},
        {" [ 1 , [ 2 , [ ] ] ] ", "[1,[2,[]]]", ""},
        // trailing commas
        {"[1,]", "[1]", kArrayComma},
        {"[1,]", "[1]", "", kAllowTrailingComma},
        {"[1,2 , ]", "[1,2]", "", kAllowTrailingComma},
        {"[1,,]", "[1,null]", kUnexpectedCharacter, kAllowTrailingComma},
        {"[,1]", "[null]", kUnexpectedCharacter},
        {"[,1]", "[null]", kUnexpectedCharacter, kAllowTrailingComma},
        {"[,]", "[null]", kUnexpectedCharacter, kAllowTrailingComma},
        // after an element: a comma or the closing bracket
        {"[1 2]", "[1]", kArrayString},
        {"[1}", "[1]", kArrayString},
        {"[1:2]", "[1]", kArrayString},
        {"[1", "[1]", kArrayString},
        {"[1 ", "[1]", kArrayString},
        {"[[1,2],[3", "[[1,2],[3]]", kArrayString},
        // an element is expected
        {"[", "[null]", kUnexpectedCharacter},
        {"[ ", "[null]", kUnexpectedCharacter},
        {"[1,", "[1,null]", kUnexpectedCharacter},
        {"[1, ", "[1,null]", kUnexpectedCharacter},
        {"[1,2,x]", "[1,2,null]", kUnexpectedCharacter},
        {"[1,2,]]", "[1,2]", kArrayComma},
        // a failed element stays as what was stored of it
        {"[tru]", "[null]", kInvalidBoolean},
        {"[1,\"ab", "[1,null]", kMissingQuote},
        {"[1,-]", "[1,null]", kNoDigit},
        {"[[1,[2,x]]]", "[[1,[2,null]]]", kUnexpectedCharacter},
        {"[]]", "[]", kGarbage},
    };
    return cases;
}

const std::vector<Case>& ObjectCases() {
    static const std::vector<Case> cases = {
        {"{}", "{}", ""},
        {"{ }", "{}", ""},
        {R"({"a":1})", R"({"a":1})", ""},
        {R"( { "a" : 1 , "b" : [ true ] } )", R"({"a":1,"b":[true]})", ""},
        {R"({"":null})", R"({"":null})", ""},
        {R"({"\u0041\n":1})", R"({"A\x0A":1})", ""},
        // members in ascending byte-wise key order
        {R"({"b":1,"a":2,"B":3,"ab":4})", R"({"B":3,"a":2,"ab":4,"b":1})", ""},
        // duplicate keys: the first one wins, later ones are read and dropped
        {R"({"a":1,"a":2})", R"({"a":1})", ""},
        {R"({"a":[1],"b":0,"a":{"c":2}})", R"({"a":[1],"b":0})", ""},
        {R"({"a":1,"a":tru})", R"({"a":1})", kInvalidBoolean},
        // trailing commas
        {R"({"a":1,})", R"({"a":1})", kObjectComma},
        {R"({"a":1,})", R"({"a":1})", "", kAllowTrailingComma},
        {R"({"a":1 , })", R"({"a":1})", "", kAllowTrailingComma},
        {"{,}", "{}", kObjectString, kAllowTrailingComma},
        {R"({,"a":1})", "{}", kObjectString, kAllowTrailingComma},
        {R"({"a":1,,})", R"({"a":1})", kObjectString, kAllowTrailingComma},
        // where a member or the closing brace is expected
        {"{", "{}", kObjectString},
        {"{ ", "{}", kObjectString},
        {"{x}", "{}", kObjectString},
        {"{1:2}", "{}", kObjectString},
        {"{'a':1}", "{}", kObjectString},
        {R"({"a":1,)", R"({"a":1})", kObjectString},
        {R"({"a":1, )", R"({"a":1})", kObjectString},
        {R"({"a":1,x})", R"({"a":1})", kObjectString},
        // after a key: a colon; a member whose key or colon failed is not added
        {R"({"a"})", "{}", kObjectString},
        {R"({"a" 1})", "{}", kObjectString},
        {R"({"a")", "{}", kObjectString},
        {R"({"a" )", "{}", kObjectString},
        {R"({"a":1,"b"})", R"({"a":1})", kObjectString},
        {R"({"a)", "{}", kMissingQuote},
        {R"({"a\x":1})", "{}", kBadEscape},
        // after a member value: a comma or the closing brace
        {R"({"a":1 "b":2})", R"({"a":1})", kObjectString},
        {R"({"a":1])", R"({"a":1})", kObjectString},
        {R"({"a":1)", R"({"a":1})", kObjectString},
        {R"({"a":1 )", R"({"a":1})", kObjectString},
        // a failed member value stays as what was stored of it
        {R"({"a":)", R"({"a":null})", kUnexpectedCharacter},
        {R"({"a": )", R"({"a":null})", kUnexpectedCharacter},
        {R"({"a":1,"b":tru})", R"({"a":1,"b":null})", kInvalidBoolean},
        {R"({"a":{"b":[1,{"c":x}]}})", R"({"a":{"b":[1,{"c":null}]}})", kUnexpectedCharacter},
        {R"({"a":"x)", R"({"a":null})", kMissingQuote},
        {R"({"a":{}}})", R"({"a":{}})", kGarbage},
    };
    return cases;
}

}  // namespace reader_test

namespace {

using namespace reader_test;

TEST(ReaderTable, Literals) {
    CheckCases(LiteralCases());
}
TEST(ReaderTable, TrailingBytesAndByteOrderMark) {
    CheckCases(TrailingCases());
}
TEST(ReaderTable, Arrays) {
    CheckCases(ArrayCases());
}
TEST(ReaderTable, Objects) {
    CheckCases(ObjectCases());
}

}  // namespace
