/*
 * Composes wire bytes by plain concatenation: each frame function joins its length-prefixed fields
 * in order and hands them to RawFrame, which puts the size and kind in front.
 */
#include "support/bridge/frames.hpp"

namespace vantle_test {

std::string U32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Field(const std::string& bytes) {
    return U32(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

std::string Word(std::uint32_t value) {
    return Field(U32(value));
}

// The size counts the kind byte but not its own four: WelcomeFrame passes 8 field bytes, so the
// size says 9 and the frame is 13 bytes long.
std::string RawFrame(char kind, const std::string& fields) {
    return U32(static_cast<std::uint32_t>(1 + fields.size())) + kind + fields;
}

std::string HelloFrame(const std::string& clientName, std::uint32_t version) {
    return RawFrame('H', Word(version) + Field(clientName));
}

std::string WelcomeFrame(std::uint32_t version) {
    return RawFrame('W', Word(version));
}

std::string RequestFrame(std::uint32_t id, const std::string& target, const std::string& path,
                         const std::string& params, const std::string& payload) {
    return RawFrame('Q', Word(id) + Field(target) + Field(path) + Field(params) + Field(payload));
}

// A negative status travels as two's complement, -1 as four 0xFF bytes.
std::string ReplyFrame(std::uint32_t id, std::int32_t status, const std::string& text) {
    return RawFrame('R', Word(id) + Word(static_cast<std::uint32_t>(status)) + Field(text));
}

}  // namespace vantle_test
