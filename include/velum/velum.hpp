#ifndef VELUM_VELUM_HPP
#define VELUM_VELUM_HPP

// velum: a JSON library of copy-on-write values, a reader and a writer.

#include "velum/parser.hpp"
#include "velum/serializer.hpp"
#include "velum/stream.hpp"
#include "velum/value.hpp"
#include "velum/version.hpp"

#endif  // VELUM_VELUM_HPP
