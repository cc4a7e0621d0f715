// Square-root tables of the software rasterizer. Each 16-bit entry is the top 16 bits of the
// 23-bit mantissa of a single-precision result; an entry is addressed by bits 12 to 23 of a float
// (the lowest exponent bit and the eleven top mantissa bits), so the first 2048 entries serve
// [2, 4) and the next 2048 serve [1, 2).
#pragma once

#include <array>
#include <cstdint>

struct SqrtTables {
  std::array<uint16_t, 4096> sqrt;
  std::array<uint16_t, 4096> rsqrt;  // 1/sqrt; the entry for exactly 1.0 (2048) is 0xFFFF
  std::array<uint16_t, 8192> exp;    // every entry the mantissa of 2^(1/32768)
};

// Built once, on first use.
const SqrtTables& GetSqrtTables();
