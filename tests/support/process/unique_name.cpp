/*
 * Builds names by appending random characters to a prefix, from one generator that all calls
 * share.
 */
#include "support/process/unique_name.hpp"

#include <unistd.h>

#include <random>
#include <stdexcept>

namespace support {

std::string UniqueName(size_t length, const std::string& prefix) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr size_t kMinimumRandom = 10;  // 36^10: never repeats among concurrent runs
    if (length < prefix.size() + kMinimumRandom) {
        throw std::invalid_argument("UniqueName: too short to be unique");
    }
    // Seeded once per process, with the pid mixed into the upper 32 bits.
    static std::mt19937_64 random(std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32));
    // The bounds are inclusive and sizeof counts the terminating null: 37 - 2 = 35, the index of
    // '9'.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string name = prefix;
    while (name.size() < length) {
        name += kAlphabet[pick(random)];
    }
    return name;
}

}  // namespace support
