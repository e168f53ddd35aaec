// Bridge frames built byte by byte, independently of the library's encoder, for tests and
// peers that speak the wire format as far as each case needs.
#ifndef STOPWELL_TESTS_SUPPORT_BRIDGE_FRAMES_HPP
#define STOPWELL_TESTS_SUPPORT_BRIDGE_FRAMES_HPP

#include <cstdint>
#include <string>

namespace vantle_test {

// The protocol version that this build speaks.
inline constexpr std::uint32_t kVersion = 1;

// A big-endian 32-bit integer.
std::string U32(std::uint32_t value);
// One field: its length, then its bytes.
std::string Field(const std::string& bytes);
// A field of exactly four bytes holding value.
std::string Word(std::uint32_t value);
// A frame from a kind byte and raw field bytes, its size counted for it.
std::string RawFrame(char kind, const std::string& fields);

std::string HelloFrame(const std::string& clientName, std::uint32_t version = kVersion);
std::string WelcomeFrame(std::uint32_t version = kVersion);
std::string RequestFrame(std::uint32_t id, const std::string& target = "t",
                         const std::string& path = "/p", const std::string& params = "{}",
                         const std::string& payload = "null");
std::string ReplyFrame(std::uint32_t id, std::int32_t status, const std::string& text);

}  // namespace vantle_test

#endif  // STOPWELL_TESTS_SUPPORT_BRIDGE_FRAMES_HPP
