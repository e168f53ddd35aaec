#ifndef VELUM_DETAIL_SERIALIZER_MESSAGES_HPP
#define VELUM_DETAIL_SERIALIZER_MESSAGES_HPP

// The writer's fixed English messages, copied to the caller's error string.

namespace velum::detail {

// A Float value is NaN or infinite: JSON has no text for it.
inline constexpr char kFloatNanOrInfMessage[] = "Floating point is nan or inf.";

}  // namespace velum::detail

#endif  // VELUM_DETAIL_SERIALIZER_MESSAGES_HPP
