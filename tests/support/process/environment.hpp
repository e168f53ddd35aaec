#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_ENVIRONMENT_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_ENVIRONMENT_HPP

#include <optional>
#include <string>
#include <vector>

namespace support {

// This process's environment ("NAME=value" entries) with `variable` set to `value`: the whole
// environment of a child that must see a setting the test keeps out of its own.
std::vector<std::string> EnvironmentWith(const std::string& variable, const std::string& value);

// Sets a variable of this process's environment while the object lives, then puts back what
// was there before (or unsets it). For code that runs inside the test process.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& variable, const std::string& value);
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

private:
    std::string variable_;
    std::optional<std::string> saved_;
};

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_ENVIRONMENT_HPP
