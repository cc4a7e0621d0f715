/*
 * Holds the single span state block shared by set-ups, edge routines and spans, and builds its two
 * lookup tables at compile time.
 */
#include "raster/simd/AsmSpanState.h"

#include "app/FloatInt.h"

AsmSpanStateBlock AsmSpanState;

namespace {

constexpr std::array<std::array<float, 2>, 64> BuildCounts() {
  std::array<std::array<float, 2>, 64> t{};
  for (size_t n = 0; n < 64; ++n) t[n] = {static_cast<float>(n), static_cast<float>(n)};
  return t;
}

constexpr std::array<std::array<float, 2>, 64> BuildReciprocals() {
  std::array<std::array<float, 2>, 64> t{};
  // Starts at 1 to avoid dividing by zero; entry 0 stays 0, so a one-pixel tail gets a step of 0.
  for (size_t n = 1; n < 64; ++n) {
    const float r = 1.0f / static_cast<float>(n);
    t[n] = {r, r};
  }
  return t;
}

}  // namespace

constinit const std::array<std::array<float, 2>, 64> CountTable = BuildCounts();
constinit const std::array<std::array<float, 2>, 64> ReciprocalTable = BuildReciprocals();

uint16_t AsmIntensityStep(double dcdx) {
  return static_cast<uint16_t>(static_cast<uint32_t>(SaturatingTruncToInt32(dcdx)) & 0xFFFFu);
}
