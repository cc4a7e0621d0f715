/*
 * Converts a table of doubles both ways, by rounding and by truncating, and expects INT32_MIN for
 * NaN, the infinities and each result that does not fit in int32_t.
 */
#include "app/FloatInt.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FloatInt, RoundAndTruncateSaturateLikeX86) {
  constexpr int32_t kIndefinite = std::numeric_limits<int32_t>::min();  // 0x80000000
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The columns part at the upper edge: 2147483647.5 rounds to 2147483648, which does not fit, but
  // truncates to 2147483647. The 0.49999999999999994 row catches rounding done as "add 0.5 and
  // truncate", because that sum comes out as 1.0.
  struct Case {
    double v;
    int32_t rounded, truncated;
  } cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {1.5, 2, 1},
      {2.5, 2, 2},  // ties to even
      {-1.5, -2, -1},
      {-2.5, -2, -2},
      {0.49999999999999994, 0, 0},
      {-7.9, -8, -7},
      {2147483647.0, 2147483647, 2147483647},
      {2147483647.4, 2147483647, 2147483647},
      {2147483647.5, kIndefinite, 2147483647},
      {2147483648.0, kIndefinite, kIndefinite},
      {-2147483647.6, -2147483647 - 1, -2147483647},
      {-2147483649.0, kIndefinite, kIndefinite},
      {1e300, kIndefinite, kIndefinite},
      {inf, kIndefinite, kIndefinite},
      {-inf, kIndefinite, kIndefinite},
      {nan, kIndefinite, kIndefinite},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturatingRoundToInt32(c.v), c.rounded) << c.v;
    EXPECT_EQ(SaturatingTruncToInt32(c.v), c.truncated) << c.v;
  }
  // Floats go through the same path.
  EXPECT_EQ(SaturatingTruncToInt32(3.99f), 3);
  EXPECT_EQ(SaturatingRoundToInt32(std::numeric_limits<float>::quiet_NaN()), kIndefinite);
}
