#include "gfx/SqrtTables.h"

#include <bit>
#include <cmath>

namespace {

uint16_t MantissaTop16(float f) { return static_cast<uint16_t>(std::bit_cast<uint32_t>(f) >> 7); }

// 1/√x rounded once to single precision: dividing by the already rounded float root rounds twice
// and is one unit off in a dozen entries.
float ReciprocalRoot(float x) { return static_cast<float>(1.0 / std::sqrt(static_cast<double>(x))); }

SqrtTables Build() {
  SqrtTables t{};
  for (uint32_t i = 0; i < 2048; ++i) {
    const float two = std::bit_cast<float>(0x80u << 23 | i << 12);  // 2 × (1 + i/2048)
    const float one = std::bit_cast<float>(0x7Fu << 23 | i << 12);  // 1 + i/2048
    const float rootTwo = std::sqrt(two);
    const float rootOne = std::sqrt(one);
    t.sqrt[i] = MantissaTop16(rootTwo);
    t.sqrt[2048 + i] = MantissaTop16(rootOne);
    t.rsqrt[i] = MantissaTop16(ReciprocalRoot(two));
    t.rsqrt[2048 + i] = MantissaTop16(ReciprocalRoot(one));
  }
  t.rsqrt[2048] = 0xFFFF;
  t.exp.fill(MantissaTop16(std::pow(2.0f, 1.0f / 32768.0f)));
  return t;
}

}  // namespace

const SqrtTables& GetSqrtTables() {
  static const SqrtTables tables = Build();
  return tables;
}
