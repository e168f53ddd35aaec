#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_UNIQUE_NAME_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_UNIQUE_NAME_HPP

#include <cstddef>
#include <string>

namespace support {

// A made-up process name of exactly `length` bytes: `prefix`, then random letters and digits.
// New on every call and in every run, so no process that a test did not start carries it.
// `length` must leave at least 10 random characters after the prefix.
std::string UniqueName(size_t length = 24, const std::string& prefix = "sw-");

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_UNIQUE_NAME_HPP
