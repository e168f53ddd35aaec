// The frame format, the same in both directions of a bridge connection.
//
//   frame := size:u32 body[size]        1 <= size <= kMaxFrameBody (16 MiB)
//   body  := kind:u8 field*
//   field := length:u32 bytes[length]   the fields fill the body exactly
//
// All integers are big-endian. Each kind has a fixed list of fields; a word is a field of
// exactly 4 bytes:
//
//   'H' hello    client -> app   version (word), client name
//   'W' welcome  app -> client   version (word)
//   'Q' request  client -> app   request id (word), target, path, parameter text, payload text
//   'R' reply    app -> client   request id (word), status (word, two's complement), reply text
//
// Text fields hold no NUL byte, so each arrives intact as a C string. A client sends a hello
// first and waits for the welcome; afterwards every request is answered by at most one reply,
// which carries the request's id. A greeting's version comes first and is all that is read of
// a greeting of another version, so that peers of any two versions can tell that they differ.
#ifndef STOPWELL_LIBS_VANTLE_SRC_FRAME_HPP
#define STOPWELL_LIBS_VANTLE_SRC_FRAME_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::detail {

inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::uint32_t kMaxFrameBody = 16u * 1024u * 1024u;

enum class FrameKind : unsigned char {
    kHello = 'H',
    kWelcome = 'W',
    kRequest = 'Q',
    kReply = 'R',
};

// A decoded frame. `version` is set for a greeting (hello, welcome), `id` for a request and a
// reply, `status` for a reply; `texts` holds the text fields in order. A greeting of another
// version than kProtocolVersion has no texts.
struct Frame {
    FrameKind kind = FrameKind::kWelcome;
    std::uint32_t version = 0;
    std::uint32_t id = 0;
    std::int32_t status = 0;
    std::vector<std::string> texts;
};

enum class DecodeStatus {
    kComplete,    // a whole, well-formed frame starts the input
    kIncomplete,  // the input is a proper prefix of a frame that may still be well-formed
    kInvalid,     // no continuation of the input can make a well-formed frame
};

// Each encoder replaces *out with one whole frame of this version. It returns false, leaving
// *out unspecified, when a text holds a NUL byte or the body would exceed kMaxFrameBody.
bool EncodeHello(std::string_view clientName, std::string* out);
bool EncodeWelcome(std::string* out);
bool EncodeRequest(std::uint32_t id, std::string_view target, std::string_view path,
                   std::string_view params, std::string_view payload, std::string* out);
bool EncodeReply(std::uint32_t id, std::int32_t status, std::string_view reply, std::string* out);

// Reads the size word of a frame from the first kFrameHeaderSize bytes of `header`. Returns
// false when the size is out of bounds (0 or over kMaxFrameBody).
bool DecodeFrameHeader(std::string_view header, std::uint32_t* bodySize);

// Decodes the frame at the start of `bytes`, which may hold more than one frame. On kComplete
// fills *frame and sets *consumed to the frame's length; otherwise leaves both untouched. Pure:
// reads only `bytes`, and decides kInvalid from the header alone when the size is out of bounds.
DecodeStatus DecodeFrame(std::string_view bytes, Frame* frame, std::size_t* consumed);

// DecodeFrame for a peer that may send only one kind of frame at this point of the
// conversation: a well-formed frame of any other kind is kInvalid too.
DecodeStatus DecodeMessage(std::string_view bytes, FrameKind expected, Frame* frame,
                           std::size_t* consumed);

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_FRAME_HPP
