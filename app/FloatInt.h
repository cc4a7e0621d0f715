// Float-to-int conversions that never meet undefined behaviour. Like the x86 conversion
// instructions, a NaN, an infinity or a result outside the 32-bit range gives 0x80000000
// (INT32_MIN). Floats convert to double exactly, so one double form serves both.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace zor_detail {
// 2^31 is exact in double; every finite value strictly inside (-2^31 - 1, 2^31) truncates into range.
inline constexpr double kTwoPow31 = 2147483648.0;
}  // namespace zor_detail

// Rounds to nearest, ties to even (the processor's default rounding), then saturates.
inline int32_t SaturatingRoundToInt32(double v) {
  const double r = std::nearbyint(v);  // NaN stays NaN and fails both range tests
  if (!(r >= -zor_detail::kTwoPow31 && r < zor_detail::kTwoPow31)) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(r);
}

// Truncates toward zero, then saturates.
inline int32_t SaturatingTruncToInt32(double v) {
  const double t = std::trunc(v);
  if (!(t >= -zor_detail::kTwoPow31 && t < zor_detail::kTwoPow31)) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(t);
}
