#include "frame.hpp"

#include <cstring>  // memchr
#include <initializer_list>
#include <utility>  // move

namespace vantle::detail {
namespace {

constexpr std::size_t kFieldHeaderSize = 4;
constexpr std::size_t kStatusSize = 4;

void AppendU32(std::uint32_t value, std::string* out) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out->append(bytes, sizeof bytes);
}

std::uint32_t ReadU32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

bool HoldsNul(std::string_view text) {
    return std::memchr(text.data(), '\0', text.size()) != nullptr;
}

// Lays out kind and fields as one frame. `binary` is an optional leading field
// that may hold any bytes (the reply's status); the texts must be free of NUL.
bool Encode(FrameKind kind, std::string_view binary, std::initializer_list<std::string_view> texts,
            std::string* out) {
    std::size_t body = 1;
    if (!binary.empty()) body += kFieldHeaderSize + binary.size();
    for (std::string_view text : texts) {
        if (HoldsNul(text)) return false;
        // Checked one field at a time so that the sum cannot overflow.
        if (text.size() > kMaxFrameBody || body + kFieldHeaderSize + text.size() > kMaxFrameBody) {
            return false;
        }
        body += kFieldHeaderSize + text.size();
    }
    out->clear();
    out->reserve(kFrameHeaderSize + body);
    AppendU32(static_cast<std::uint32_t>(body), out);
    out->push_back(static_cast<char>(kind));
    if (!binary.empty()) {
        AppendU32(static_cast<std::uint32_t>(binary.size()), out);
        out->append(binary);
    }
    for (std::string_view text : texts) {
        AppendU32(static_cast<std::uint32_t>(text.size()), out);
        out->append(text);
    }
    return true;
}

// The number of text fields of each kind, or -1 for an unknown kind.
int TextCount(unsigned char kind) {
    switch (static_cast<FrameKind>(kind)) {
        case FrameKind::kHello:
            return 1;
        case FrameKind::kWelcome:
            return 0;
        case FrameKind::kRequest:
            return 4;
        case FrameKind::kReply:
            return 1;
    }
    return -1;
}

// Reads one field of body at *offset; false when it does not fit in the body.
bool ReadField(std::string_view body, std::size_t* offset, std::string_view* field) {
    if (body.size() - *offset < kFieldHeaderSize) return false;
    const std::uint32_t length = ReadU32(body.data() + *offset);
    *offset += kFieldHeaderSize;
    if (body.size() - *offset < length) return false;
    *field = body.substr(*offset, length);
    *offset += length;
    return true;
}

}  // namespace

bool EncodeHello(std::string_view clientName, std::string* out) {
    return Encode(FrameKind::kHello, {}, {clientName}, out);
}

bool EncodeWelcome(std::string* out) {
    return Encode(FrameKind::kWelcome, {}, {}, out);
}

bool EncodeRequest(std::string_view target, std::string_view path, std::string_view params,
                   std::string_view payload, std::string* out) {
    return Encode(FrameKind::kRequest, {}, {target, path, params, payload}, out);
}

bool EncodeReply(std::int32_t status, std::string_view reply, std::string* out) {
    std::string word;
    AppendU32(static_cast<std::uint32_t>(status), &word);
    return Encode(FrameKind::kReply, word, {reply}, out);
}

bool DecodeFrameHeader(std::string_view header, std::uint32_t* bodySize) {
    if (header.size() < kFrameHeaderSize) return false;
    const std::uint32_t size = ReadU32(header.data());
    if (size == 0 || size > kMaxFrameBody) return false;
    *bodySize = size;
    return true;
}

DecodeStatus DecodeFrame(std::string_view bytes, Frame* frame, std::size_t* consumed) {
    if (bytes.size() < kFrameHeaderSize) return DecodeStatus::kIncomplete;
    std::uint32_t size = 0;
    if (!DecodeFrameHeader(bytes, &size)) return DecodeStatus::kInvalid;
    if (bytes.size() - kFrameHeaderSize < size) return DecodeStatus::kIncomplete;
    const std::string_view body = bytes.substr(kFrameHeaderSize, size);

    const auto kind = static_cast<unsigned char>(body[0]);
    const int texts = TextCount(kind);
    if (texts < 0) return DecodeStatus::kInvalid;
    std::size_t offset = 1;
    std::string_view field;

    std::int32_t status = 0;
    if (static_cast<FrameKind>(kind) == FrameKind::kReply) {
        if (!ReadField(body, &offset, &field) || field.size() != kStatusSize) {
            return DecodeStatus::kInvalid;
        }
        status = static_cast<std::int32_t>(ReadU32(field.data()));
    }
    std::vector<std::string> decoded;
    decoded.reserve(static_cast<std::size_t>(texts));
    for (int i = 0; i < texts; ++i) {
        if (!ReadField(body, &offset, &field) || HoldsNul(field)) return DecodeStatus::kInvalid;
        decoded.emplace_back(field);
    }
    if (offset != body.size()) return DecodeStatus::kInvalid;

    frame->kind = static_cast<FrameKind>(kind);
    frame->status = status;
    frame->texts = std::move(decoded);
    *consumed = kFrameHeaderSize + size;
    return DecodeStatus::kComplete;
}

DecodeStatus DecodeMessage(std::string_view bytes, FrameKind expected, Frame* frame,
                           std::size_t* consumed) {
    Frame decoded;
    std::size_t length = 0;
    const DecodeStatus status = DecodeFrame(bytes, &decoded, &length);
    if (status != DecodeStatus::kComplete) return status;
    if (decoded.kind != expected) return DecodeStatus::kInvalid;
    *frame = std::move(decoded);
    *consumed = length;
    return DecodeStatus::kComplete;
}

}  // namespace vantle::detail
