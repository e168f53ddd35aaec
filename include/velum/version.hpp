#ifndef VELUM_VERSION_HPP
#define VELUM_VERSION_HPP

// The version of velum, the same as its CMake package's (find_package(velum 0.1)); a test holds
// the two together.
#define VELUM_VERSION_MAJOR 0
#define VELUM_VERSION_MINOR 1
#define VELUM_VERSION_PATCH 0

// One number for comparisons in #if: 10000 * major + 100 * minor + patch.
#define VELUM_VERSION \
    (VELUM_VERSION_MAJOR * 10000 + VELUM_VERSION_MINOR * 100 + VELUM_VERSION_PATCH)

#endif  // VELUM_VERSION_HPP
