// The version macros are the CMake package's version, which find_package(velum) compares.
#include "velum/version.hpp"  // first: the header is self-contained

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, MacrosMatchThePackageVersion) {
    const std::string macros = std::to_string(VELUM_VERSION_MAJOR) + "." +
                               std::to_string(VELUM_VERSION_MINOR) + "." +
                               std::to_string(VELUM_VERSION_PATCH);
    EXPECT_EQ(macros, VELUM_PACKAGE_VERSION);
    EXPECT_EQ(VELUM_VERSION,
              VELUM_VERSION_MAJOR * 10000 + VELUM_VERSION_MINOR * 100 + VELUM_VERSION_PATCH);
}

#if VELUM_VERSION < 100  // usable in the preprocessor: 0.1.0 is 100
#error "VELUM_VERSION is not a number the preprocessor can compare"
#endif

}  // namespace
