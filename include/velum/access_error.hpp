#ifndef VELUM_ACCESS_ERROR_HPP
#define VELUM_ACCESS_ERROR_HPP

#include <stdexcept>
#include <string>

namespace velum {

// Thrown by Value::at when the member or element asked for is not there: the key is absent, the
// index is past the end, or the value is not an Object (resp. an Array) at all. The text names
// the key or index and the type found. Derives from std::out_of_range, which std::map::at throws,
// so handlers written for that still catch it.
class AccessError : public std::out_of_range {
public:
    explicit AccessError(const std::string& what) : std::out_of_range(what) {}
};

}  // namespace velum

#endif  // VELUM_ACCESS_ERROR_HPP
