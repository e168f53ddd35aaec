/*
 * Builds a changed copy of the environment for a child, or changes this process's own for the life
 * of an object.
 */
#include "support/process/environment.hpp"

#include <stdlib.h>  // setenv, unsetenv

#include <cstring>

extern char** environ;

namespace support {

std::vector<std::string> EnvironmentWith(const std::string& variable, const std::string& value) {
    // The = keeps PATH from also dropping PATHS=x.
    const std::string prefix = variable + "=";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(prefix + value);
    return environment;
}

ScopedEnvironment::ScopedEnvironment(const std::string& variable, const std::string& value)
    : variable_(variable) {
    if (const char* old = getenv(variable.c_str())) {
        // Copied before setenv, which may invalidate the pointer from getenv. saved_ stays without
        // a value only when the variable was unset; an empty value is put back as such.
        saved_ = old;
    }
    setenv(variable.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (saved_) {
        setenv(variable_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(variable_.c_str());
    }
}

}  // namespace support
