// The bridge frame codec: layout on the wire, bounds, and malformed input.
#include "frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bridge/frames.hpp"

namespace {

using vantle::detail::DecodeStatus;
using vantle::detail::Frame;
using vantle::detail::FrameKind;
using vantle_test::Field;
using vantle_test::RawFrame;
using vantle_test::U32;
using vantle_test::Word;

DecodeStatus Decode(const std::string& bytes, Frame* frame = nullptr,
                    std::size_t* consumed = nullptr) {
    Frame ignored;
    std::size_t ignoredSize = 0;
    return vantle::detail::DecodeFrame(bytes, frame ? frame : &ignored,
                                       consumed ? consumed : &ignoredSize);
}

struct GoodCase {
    const char* name;
    std::string bytes;
    FrameKind kind;
    std::uint32_t id;
    std::int32_t status;
    std::vector<std::string> texts;
};

std::vector<GoodCase> GoodCases() {
    return {
        {"hello",
         RawFrame('H', Word(1) + Field("stopwell")),
         FrameKind::kHello,
         0,
         0,
         {"stopwell"}},
        {"hello with an empty name",
         RawFrame('H', Word(1) + Field("")),
         FrameKind::kHello,
         0,
         0,
         {""}},
        {"welcome", RawFrame('W', Word(1)), FrameKind::kWelcome, 0, 0, {}},
        {"request",
         RawFrame('Q', Word(7) + Field("ApplicationMain") + Field("/d/Application") +
                           Field(R"({"method":"DELETE"})") + Field("null")),
         FrameKind::kRequest,
         7,
         0,
         {"ApplicationMain", "/d/Application", R"({"method":"DELETE"})", "null"}},
        {"request of empty texts",
         RawFrame('Q', Word(0xffffffffu) + Field("") + Field("") + Field("") + Field("")),
         FrameKind::kRequest,
         0xffffffffu,
         0,
         {"", "", "", ""}},
        {"reply",
         RawFrame('R', Word(7) + Word(200) + Field("{}")),
         FrameKind::kReply,
         7,
         200,
         {"{}"}},
        // 0xffffff85 is -123 in two's complement.
        {"reply with a negative status",
         RawFrame('R', Word(1) + Word(0xffffff85u) + Field("not json")),
         FrameKind::kReply,
         1,
         -123,
         {"not json"}},
        {"reply with bytes beyond ASCII",
         RawFrame('R', Word(2) + Word(0) + Field("\xc3\xa9\x7f\x01")),
         FrameKind::kReply,
         2,
         0,
         {"\xc3\xa9\x7f\x01"}},
    };
}

// Well-formed frames decode to their fields, and every proper prefix of one is
// incomplete, never invalid or complete.
TEST(FrameDecode, GoodFramesAndTheirPrefixes) {
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        Frame frame;
        std::size_t consumed = 0;
        ASSERT_EQ(Decode(c.bytes, &frame, &consumed), DecodeStatus::kComplete);
        EXPECT_EQ(consumed, c.bytes.size());
        EXPECT_EQ(frame.kind, c.kind);
        EXPECT_EQ(frame.id, c.id);
        EXPECT_EQ(frame.status, c.status);
        EXPECT_EQ(frame.texts, c.texts);
        for (std::size_t size = 0; size < c.bytes.size(); ++size) {
            EXPECT_EQ(Decode(c.bytes.substr(0, size)), DecodeStatus::kIncomplete)
                << "prefix of " << size;
        }
    }
}

// Only the first frame is consumed when more follow.
TEST(FrameDecode, ConsumesOneFrameOfSeveral) {
    const std::string first = RawFrame('W', Word(1));
    const std::string second = RawFrame('H', Word(1) + Field("x"));
    Frame frame;
    std::size_t consumed = 0;
    ASSERT_EQ(Decode(first + second, &frame, &consumed), DecodeStatus::kComplete);
    EXPECT_EQ(frame.kind, FrameKind::kWelcome);
    EXPECT_EQ(consumed, first.size());
}

struct BadCase {
    const char* name;
    std::string bytes;
};

TEST(FrameDecode, MalformedFramesAreInvalid) {
    // clang-format off
    const BadCase cases[] = {
        // Sizes out of bounds are refused from the header alone.
        {"zero size", U32(0)},
        {"size one over 16 MiB", U32(16u * 1024u * 1024u + 1u)},
        {"size 2^32 - 1", U32(0xffffffffu)},
        {"size over 16 MiB followed by bytes", U32(0x7fffffffu) + "R" + Field("x")},
        // Kinds and field lists.
        {"unknown kind", RawFrame('X', "")},
        {"lower-case kind", RawFrame('h', Word(1) + Field("stopwell"))},
        {"welcome without its version", RawFrame('W', "")},
        {"welcome with a text", RawFrame('W', Word(1) + Field(""))},
        {"hello without its version", RawFrame('H', Field("stopwell"))},
        {"hello without its name", RawFrame('H', Word(1))},
        {"hello with two names", RawFrame('H', Word(1) + Field("a") + Field("b"))},
        {"request without its id", RawFrame('Q', Field("t") + Field("p") + Field("{}") + Field(""))},
        {"request with three texts", RawFrame('Q', Word(1) + Field("t") + Field("p") + Field("{}"))},
        {"reply without its text", RawFrame('R', Word(1) + Word(200))},
        {"reply without its id", RawFrame('R', Word(200) + Field("{}"))},
        {"reply with a 3-byte status", RawFrame('R', Word(1) + Field(std::string("\0\0\xc8", 3)) + Field("{}"))},
        {"reply with a 5-byte id", RawFrame('R', Field(std::string(5, '\0')) + Word(0) + Field(""))},
        // Field lengths that disagree with the body.
        {"field longer than the body", RawFrame('H', Word(1) + U32(9) + "abc")},
        {"field length cut short", RawFrame('H', Word(1) + std::string("\0\0", 2))},
        {"field length 2^32 - 1", RawFrame('H', Word(1) + U32(0xffffffffu) + "abc")},
        {"bytes after the last field", RawFrame('H', Word(1) + Field("a") + "z")},
        // Texts must arrive whole as C strings.
        {"NUL inside a text", RawFrame('H', Word(1) + Field(std::string("a\0b", 3)))},
        {"NUL inside a reply", RawFrame('R', Word(1) + Word(200) + Field(std::string("{}\0", 3)))},
    };
    // clang-format on
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        frame.texts = {"untouched"};
        std::size_t consumed = 7;
        EXPECT_EQ(Decode(c.bytes, &frame, &consumed), DecodeStatus::kInvalid);
        EXPECT_EQ(frame.texts, std::vector<std::string>{"untouched"});
        EXPECT_EQ(consumed, 7u);
    }
}

TEST(FrameHeader, SizeBounds) {
    std::uint32_t size = 0;
    EXPECT_FALSE(vantle::detail::DecodeFrameHeader(U32(0), &size));
    EXPECT_TRUE(vantle::detail::DecodeFrameHeader(U32(1), &size));
    EXPECT_EQ(size, 1u);
    EXPECT_TRUE(vantle::detail::DecodeFrameHeader(U32(vantle::detail::kMaxFrameBody), &size));
    EXPECT_EQ(size, vantle::detail::kMaxFrameBody);
    EXPECT_FALSE(vantle::detail::DecodeFrameHeader(U32(vantle::detail::kMaxFrameBody + 1), &size));
    EXPECT_FALSE(vantle::detail::DecodeFrameHeader(std::string("\0\0\1", 3),
                                                   &size));  // too short to hold a size
}

// The encoders lay out exactly the bytes the decoder reads.
TEST(FrameEncode, MatchesTheWireLayout) {
    std::string out;
    ASSERT_TRUE(vantle::detail::EncodeHello("stopwell", &out));
    EXPECT_EQ(out, vantle_test::HelloFrame("stopwell"));
    ASSERT_TRUE(vantle::detail::EncodeWelcome(&out));
    EXPECT_EQ(out, vantle_test::WelcomeFrame());
    ASSERT_TRUE(vantle::detail::EncodeRequest(9, "t", "/p", "{}", "null", &out));
    EXPECT_EQ(out, vantle_test::RequestFrame(9, "t", "/p", "{}", "null"));
    ASSERT_TRUE(vantle::detail::EncodeReply(9, -2, "", &out));
    EXPECT_EQ(out, RawFrame('R', Word(9) + Word(0xfffffffeu) + Field("")));
    ASSERT_TRUE(vantle::detail::EncodeReply(3, INT32_MIN, "x", &out));
    Frame frame;
    ASSERT_EQ(Decode(out, &frame), DecodeStatus::kComplete);
    EXPECT_EQ(frame.status, INT32_MIN);
    EXPECT_EQ(frame.id, 3u);
}

// A greeting of another version is read as far as its version, whatever follows, so that
// either side can say that the versions differ; this version's greeting is read whole.
TEST(FrameDecode, GreetingsOfAnotherVersion) {
    const std::string cases[] = {
        RawFrame('H', Word(2) + Field("a") + Field("b") + "loose bytes"),
        RawFrame('W', Word(0)),
        RawFrame('W', Word(0xffffffffu) + Field("a later version's field")),
    };
    for (const std::string& bytes : cases) {
        Frame frame;
        std::size_t consumed = 0;
        ASSERT_EQ(Decode(bytes, &frame, &consumed), DecodeStatus::kComplete);
        EXPECT_NE(frame.version, vantle::detail::kProtocolVersion);
        EXPECT_TRUE(frame.texts.empty());
        EXPECT_EQ(consumed, bytes.size());
    }
    Frame frame;
    ASSERT_EQ(Decode(vantle_test::HelloFrame("me"), &frame), DecodeStatus::kComplete);
    EXPECT_EQ(frame.version, vantle::detail::kProtocolVersion);
}

TEST(FrameEncode, RefusesTextsWithNul) {
    std::string out;
    EXPECT_FALSE(vantle::detail::EncodeHello(std::string("a\0b", 3), &out));
    EXPECT_FALSE(vantle::detail::EncodeRequest(1, "t", "p", std::string("{\0}", 3), "null", &out));
    EXPECT_FALSE(vantle::detail::EncodeReply(1, 200, std::string("\0", 1), &out));
}

// The largest body that fits is 16 MiB exactly; one byte more is refused by
// the encoder, and the decoder accepts what the encoder makes.
TEST(FrameEncode, LargestFrame) {
    // The kind byte, the version word (8 bytes with its length) and the name's length.
    const std::size_t largestName = vantle::detail::kMaxFrameBody - 1 - 8 - 4;
    std::string out;
    ASSERT_TRUE(vantle::detail::EncodeHello(std::string(largestName, 'n'), &out));
    EXPECT_EQ(out.size(), 4 + vantle::detail::kMaxFrameBody);
    Frame frame;
    ASSERT_EQ(Decode(out, &frame), DecodeStatus::kComplete);
    EXPECT_EQ(frame.texts[0].size(), largestName);
    EXPECT_FALSE(vantle::detail::EncodeHello(std::string(largestName + 1, 'n'), &out));

    // Four texts whose sum passes the bound, each well under it.
    const std::string quarter(vantle::detail::kMaxFrameBody / 4, 'q');
    EXPECT_FALSE(vantle::detail::EncodeRequest(1, quarter, quarter, quarter, quarter, &out));
}

// A peer may send one kind of frame at each point of a conversation: any other
// kind is as invalid as a malformed frame, while a frame still arriving is not.
TEST(DecodeMessage, TakesOnlyTheExpectedKind) {
    const std::string hello = vantle_test::HelloFrame("stopwell");
    const std::string request = vantle_test::RequestFrame(1);
    Frame frame;
    std::size_t consumed = 0;
    EXPECT_EQ(vantle::detail::DecodeMessage(hello + request, FrameKind::kHello, &frame, &consumed),
              DecodeStatus::kComplete);
    EXPECT_EQ(frame.texts, std::vector<std::string>{"stopwell"});
    EXPECT_EQ(consumed, hello.size());

    frame = Frame{};
    consumed = 0;
    EXPECT_EQ(vantle::detail::DecodeMessage(hello, FrameKind::kRequest, &frame, &consumed),
              DecodeStatus::kInvalid);
    EXPECT_EQ(vantle::detail::DecodeMessage(vantle_test::WelcomeFrame(), FrameKind::kReply, &frame,
                                            &consumed),
              DecodeStatus::kInvalid);
    EXPECT_EQ(consumed, 0u);  // nothing is taken from a refused frame
    EXPECT_TRUE(frame.texts.empty());
    EXPECT_EQ(
        vantle::detail::DecodeMessage(request.substr(0, 9), FrameKind::kHello, &frame, &consumed),
        DecodeStatus::kIncomplete);
    EXPECT_EQ(vantle::detail::DecodeMessage(U32(0xffffffffu), FrameKind::kReply, &frame, &consumed),
              DecodeStatus::kInvalid);
}

}  // namespace
