#include "gfx/SqrtTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SqrtTables, WorkedEntries) {
  const SqrtTables& t = GetSqrtTables();
  EXPECT_EQ(t.sqrt[0], 0x6A09);   // √2
  EXPECT_EQ(t.rsqrt[0], 0x6A09);  // 1/√2 shares its mantissa
  EXPECT_EQ(t.sqrt[2048], 0);     // √1 = 1.0
  EXPECT_EQ(t.rsqrt[2048], 0xFFFF);
  for (uint16_t e : t.exp) ASSERT_EQ(e, 1);
  // √3: the entry for 3.0 is 1024 (2 × 1.5); √3 = 1.732..., mantissa 0.732... × 65536.
  EXPECT_EQ(t.sqrt[1024], static_cast<uint16_t>(std::floor((std::sqrt(3.0) - 1.0) * 65536.0)));
  // 1/√1.5 = 0.8165: exponent -1, mantissa 0.633 × 65536.
  EXPECT_EQ(t.rsqrt[2048 + 1024], static_cast<uint16_t>(std::floor((2.0 / std::sqrt(1.5) - 1.0) * 65536.0)));
  // Entries where 1/√ of the float root would round twice and land one unit off.
  struct Entry { int index; uint16_t value; };
  for (const Entry e : {Entry{398, 0x4B46}, Entry{2022, 0x00D0}, Entry{2275, 0xE5C9}, Entry{3622, 0x8100}}) {
    EXPECT_EQ(t.rsqrt[e.index], e.value) << e.index;
  }
  EXPECT_EQ(&GetSqrtTables(), &t);
}

}  // namespace
