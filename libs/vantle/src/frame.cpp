/*
 * Translates between Frame values and their bytes on the wire. The public encoders all go through
 * Encode, which measures and checks everything before it writes. Decoding goes from the size word
 * to the kind byte, whose Layout then says how many words and texts to read; one offset moves
 * through the body and must end exactly at its end, except in a greeting of another version. No
 * state is kept between calls, so a caller with an incomplete frame calls again with a longer
 * input.
 */
#include "frame.hpp"

#include <cstring>  // memchr
#include <initializer_list>
#include <utility>  // move

namespace vantle::detail {
namespace {

constexpr std::size_t kFieldHeaderSize = 4;
constexpr std::size_t kWordSize = 4;

void AppendU32(std::uint32_t value, std::string* out) {
    // Shifting gives the same byte order on every host: 258 becomes 00 00 01 02.
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out->append(bytes, sizeof bytes);
}

std::uint32_t ReadU32(const char* bytes) {
    // Plain char may be signed, and a byte such as 0x80 would then widen to a negative value.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

bool HoldsNul(std::string_view text) {
    return std::memchr(text.data(), '\0', text.size()) != nullptr;
}

// Lays out kind, its words and its texts as one frame; the texts must be free of NUL.
bool Encode(FrameKind kind, std::initializer_list<std::uint32_t> words,
            std::initializer_list<std::string_view> texts, std::string* out) {
    // One kind byte, then 8 bytes per word. A hello from "abc" has a body of 1 + 8 + 4 + 3 = 16
    // bytes and makes a frame of 20.
    std::size_t body = 1 + words.size() * (kFieldHeaderSize + kWordSize);
    for (std::string_view text : texts) {
        if (HoldsNul(text)) {
            return false;
        }
        // Checked one field at a time so that the sum cannot overflow.
        if (text.size() > kMaxFrameBody || body + kFieldHeaderSize + text.size() > kMaxFrameBody) {
            return false;
        }
        body += kFieldHeaderSize + text.size();
    }
    out->clear();
    out->reserve(kFrameHeaderSize + body);
    // The size word counts the body without itself. The cast loses nothing, since the body is
    // bounded by kMaxFrameBody.
    AppendU32(static_cast<std::uint32_t>(body), out);
    out->push_back(static_cast<char>(kind));
    for (std::uint32_t word : words) {
        AppendU32(kWordSize, out);
        AppendU32(word, out);
    }
    for (std::string_view text : texts) {
        AppendU32(static_cast<std::uint32_t>(text.size()), out);
        out->append(text);
    }
    return true;
}

// The fields of each kind: its words, then its texts.
struct Layout {
    int words;
    int texts;
};

bool LayoutOf(unsigned char kind, Layout* layout) {
    switch (static_cast<FrameKind>(kind)) {
        case FrameKind::kHello:
            *layout = {1, 1};
            return true;
        case FrameKind::kWelcome:
            *layout = {1, 0};
            return true;
        case FrameKind::kRequest:
            *layout = {1, 4};
            return true;
        case FrameKind::kReply:
            *layout = {2, 1};
            return true;
    }
    // Reached by any byte that is not a known kind; the cast above is valid for such bytes because
    // the enum has a fixed underlying type.
    return false;
}

// Reads one field of body at *offset; false when it does not fit in the body.
bool ReadField(std::string_view body, std::size_t* offset, std::string_view* field) {
    // The offset never passes the end of the body, so this subtraction cannot wrap. Comparing a
    // length with what remains, instead of adding it to the offset, keeps a huge announced length
    // harmless to the arithmetic.
    if (body.size() - *offset < kFieldHeaderSize) {
        return false;
    }
    const std::uint32_t length = ReadU32(body.data() + *offset);
    *offset += kFieldHeaderSize;
    if (body.size() - *offset < length) {
        return false;
    }
    *field = body.substr(*offset, length);
    *offset += length;
    return true;
}

bool ReadWord(std::string_view body, std::size_t* offset, std::uint32_t* word) {
    std::string_view field;
    // A length other than 4 is refused here, so ReadU32 never reads beyond the field.
    if (!ReadField(body, offset, &field) || field.size() != kWordSize) {
        return false;
    }
    *word = ReadU32(field.data());
    return true;
}

bool IsGreeting(FrameKind kind) {
    return kind == FrameKind::kHello || kind == FrameKind::kWelcome;
}

}  // namespace

bool EncodeHello(std::string_view clientName, std::string* out) {
    return Encode(FrameKind::kHello, {kProtocolVersion}, {clientName}, out);
}

bool EncodeWelcome(std::string* out) {
    return Encode(FrameKind::kWelcome, {kProtocolVersion}, {}, out);
}

bool EncodeRequest(std::uint32_t id, std::string_view target, std::string_view path,
                   std::string_view params, std::string_view payload, std::string* out) {
    return Encode(FrameKind::kRequest, {id}, {target, path, params, payload}, out);
}

bool EncodeReply(std::uint32_t id, std::int32_t status, std::string_view reply, std::string* out) {
    return Encode(FrameKind::kReply, {id, static_cast<std::uint32_t>(status)}, {reply}, out);
}

bool DecodeFrameHeader(std::string_view header, std::uint32_t* bodySize) {
    if (header.size() < kFrameHeaderSize) {
        return false;
    }
    const std::uint32_t size = ReadU32(header.data());
    // Refusing 0 also guarantees the kind byte that DecodeFrame reads without a further check.
    if (size == 0 || size > kMaxFrameBody) {
        return false;
    }
    *bodySize = size;
    return true;
}

DecodeStatus DecodeFrame(std::string_view bytes, Frame* frame, std::size_t* consumed) {
    // Tested before DecodeFrameHeader, which returns false for a short header as well as for a bad
    // size; here the first means waiting and the second means giving up.
    if (bytes.size() < kFrameHeaderSize) {
        return DecodeStatus::kIncomplete;
    }
    std::uint32_t size = 0;
    if (!DecodeFrameHeader(bytes, &size)) {
        return DecodeStatus::kInvalid;
    }
    if (bytes.size() - kFrameHeaderSize < size) {
        return DecodeStatus::kIncomplete;
    }
    const std::string_view body = bytes.substr(kFrameHeaderSize, size);

    const auto kind = static_cast<FrameKind>(body[0]);
    Layout layout{};
    if (!LayoutOf(static_cast<unsigned char>(kind), &layout)) {
        return DecodeStatus::kInvalid;
    }
    std::size_t offset = 1;
    // Two is the most words a layout has. A request fills only the first, so its status stays 0.
    std::uint32_t words[2] = {0, 0};
    for (int i = 0; i < layout.words; ++i) {
        if (!ReadWord(body, &offset, &words[i])) {
            return DecodeStatus::kInvalid;
        }
    }
    Frame decoded;
    decoded.kind = kind;
    if (IsGreeting(kind)) {
        decoded.version = words[0];
    } else {
        decoded.id = words[0];
        // Undoes the cast in EncodeReply: a status of -1 travels as 0xFFFFFFFF.
        decoded.status = static_cast<std::int32_t>(words[1]);
    }
    // The rest of a greeting of another version is that version's affair.
    const bool foreign = IsGreeting(kind) && decoded.version != kProtocolVersion;
    if (!foreign) {
        decoded.texts.reserve(static_cast<std::size_t>(layout.texts));
        std::string_view field;
        for (int i = 0; i < layout.texts; ++i) {
            // The body is complete by now, so a field that overruns it is invalid, not incomplete:
            // more input could not lengthen it.
            if (!ReadField(body, &offset, &field) || HoldsNul(field)) {
                return DecodeStatus::kInvalid;
            }
            decoded.texts.emplace_back(field);
        }
        if (offset != body.size()) {
            return DecodeStatus::kInvalid;
        }
    }
    *frame = std::move(decoded);
    *consumed = kFrameHeaderSize + size;
    return DecodeStatus::kComplete;
}

DecodeStatus DecodeMessage(std::string_view bytes, FrameKind expected, Frame* frame,
                           std::size_t* consumed) {
    // Decoded into locals first, so that a frame of the wrong kind leaves the caller's frame and
    // count untouched.
    Frame decoded;
    std::size_t length = 0;
    const DecodeStatus status = DecodeFrame(bytes, &decoded, &length);
    if (status != DecodeStatus::kComplete) {
        return status;
    }
    if (decoded.kind != expected) {
        return DecodeStatus::kInvalid;
    }
    *frame = std::move(decoded);
    *consumed = length;
    return DecodeStatus::kComplete;
}

}  // namespace vantle::detail
