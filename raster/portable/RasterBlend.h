// The seven branch-free blends of 15/16-bit pixels. Saturation and clamping come from the carry out
// of bit 31 (or the borrow into it): the upper half of a 32-bit sum is then 0 (or 0xFFFF) and is
// folded into the lower half. Channel masks and carries are the target format's (RasterRedMask,
// RasterGreenMask, RasterRedCarry, RasterGreenCarry); blue is always bits 0 to 4.
#pragma once

#include <cstdint>

#include "raster/portable/RasterGlobals.h"

namespace raster_blend {

inline constexpr uint32_t kBlue = 0x1F;
inline constexpr uint32_t kBlueCarry = 0xFFFFFFE0u;

// Lower half, every bit set when the sum wrapped past 2^32.
inline uint32_t SaturateUp(uint32_t t) { return (t & 0xFFFFu) | (~(t >> 16) & 0xFFFFu); }
// Lower half, cleared when the difference is negative.
inline uint32_t ClampZero(uint32_t t) { return (t & 0xFFFFu) & ~(t >> 16); }
inline uint32_t Sar(uint32_t v, int n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); }

inline uint32_t Join(uint32_t r, uint32_t g, uint32_t b) {
  return (RasterRedMask & r) | (RasterGreenMask & g) | (kBlue & b);
}

inline uint32_t Add(uint32_t s, uint32_t d) {
  const uint32_t r = SaturateUp((d & RasterRedMask) + (RasterRedCarry | s));
  const uint32_t g = SaturateUp((d & RasterGreenMask) + (RasterGreenCarry | s));
  const uint32_t b = SaturateUp((d & kBlue) + (s | kBlueCarry));
  return Join(r, g, b);
}

inline uint32_t SrcSubDest(uint32_t s, uint32_t d) {
  return ClampZero((s & RasterRedMask) - (d & RasterRedMask)) |
         ClampZero((s & RasterGreenMask) - (d & RasterGreenMask)) | ClampZero((s & kBlue) - (d & kBlue));
}

inline uint32_t DestSubSrc(uint32_t s, uint32_t d) {
  return ClampZero((d & RasterRedMask) - (s & RasterRedMask)) |
         ClampZero((d & RasterGreenMask) - (s & RasterGreenMask)) | ClampZero((d & kBlue) - (s & kBlue));
}

inline uint32_t AddVar(uint32_t s, uint32_t d) {
  const uint32_t r = SaturateUp((((s & RasterRedMask) * RasterVarRed) >> 4) + ((d & RasterRedMask) | RasterRedCarry));
  const uint32_t g =
      SaturateUp((((s & RasterGreenMask) * RasterVarGreen) >> 4) + ((d & RasterGreenMask) | RasterGreenCarry));
  const uint32_t b = SaturateUp((((s & kBlue) * RasterVarBlue) >> 4) + (d | kBlueCarry));
  return Join(r, g, b);
}

inline uint32_t SrcSubDestVar(uint32_t s, uint32_t d) {
  const uint32_t ar = SaturateUp(Sar((s & RasterRedMask) * RasterVarRed, 4) + RasterRedCarry);
  const uint32_t ag = SaturateUp(Sar((s & RasterGreenMask) * RasterVarGreen, 4) + RasterGreenCarry);
  const uint32_t ab = SaturateUp((((s & kBlue) * RasterVarBlue) >> 4) - 32u);
  const uint32_t r = ClampZero((ar & RasterRedMask) - (d & RasterRedMask));
  const uint32_t g = ClampZero((ag & RasterGreenMask) - (d & RasterGreenMask));
  const uint32_t b = ClampZero((ab & kBlue) - (d & kBlue));
  return Join(r, g, b);
}

inline uint32_t DestSubSrcVar(uint32_t s, uint32_t d) {
  const uint32_t r = ClampZero((d & RasterRedMask) - (((s & RasterRedMask) * RasterVarRed) >> 4));
  const uint32_t g = ClampZero((d & RasterGreenMask) - (((s & RasterGreenMask) * RasterVarGreen) >> 4));
  const uint32_t b = ClampZero((d & kBlue) - (((s & kBlue) * RasterVarBlue) >> 4));
  return Join(r, g, b);
}

inline uint32_t MixChannel(uint32_t s, uint32_t d, uint32_t m, uint32_t f) {
  return (Sar(((s & m) - (d & m)) * f, 5) + (d & m)) & m;
}

inline uint32_t Mix(uint32_t s, uint32_t d) {
  return MixChannel(s, d, RasterRedMask, RasterVarRed) | MixChannel(s, d, RasterGreenMask, RasterVarGreen) |
         MixChannel(s, d, kBlue, RasterVarBlue);
}

}  // namespace raster_blend
