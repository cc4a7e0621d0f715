/*
 * Draws one row of depth-only or shadow pixels from the state that the edge routine left in
 * AsmSpanState. DepthSpan interpolates depth from the left edge and updates the z cells.
 * ShadowSpan goes the other way: it reads finished z cells, projects each covered pixel into the
 * shadow map and overwrites the pixel with the flat colour when the map test passes. The helpers
 * at the end give a repeatable reciprocal and pack colour masks into 64-bit words.
 */
#include "raster/simd/AsmSpans.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

using rasterbytes::Load16;
using rasterbytes::Load32;
using rasterbytes::Store16;
using rasterbytes::Store32;

constexpr double kShadowDepthNumerator = 2147483520.0;
constexpr float kShadowDepthNumeratorF = 2147483520.0f;
constexpr float kShadowMapDepthScale = 32767.0f;

// Depth is computed once at the centre of the first pixel, then advanced by the integer DepthStep
// with wrapping 32-bit addition. The larger value wins and an equal one is written again.
template <bool K6, bool Cells16>
void DepthSpan() {
  AsmSpanStateBlock& s = AsmSpanState;
  const RasterEdge* e = s.SavedLeftEdge;
  const int32_t xl = s.SpanLeft, xr = s.SpanRight;
  if (e == nullptr || xr <= xl || s.DepthRow == nullptr) return;
  uint32_t z;
  if constexpr (K6) {
    const float t = static_cast<float>(xl + 1) - e->x;
    z = static_cast<uint32_t>(WarpK6FloatToInt(e->w + t * RasterDzDx));
  } else {
    s.SpanLeft = xl + 1;
    const double d = static_cast<double>(xl + 1) - static_cast<double>(e->x);
    z = static_cast<uint32_t>(SaturatingTruncToInt32(static_cast<double>(e->w) + static_cast<double>(RasterDzDx) * d));
  }
  s.SpanStartDepth.i = static_cast<int32_t>(z);
  const uint32_t dz = static_cast<uint32_t>(s.DepthStep);
  constexpr int kCell = Cells16 ? 2 : 4;
  uint8_t* cell = s.DepthRow + static_cast<ptrdiff_t>(xl) * kCell;
  for (int32_t x = xl; x < xr; ++x, cell += kCell, z += dz) {
    if constexpr (Cells16) {
      // 16-bit cells hold the upper half of the depth: 0x12345678 is compared and stored as
      // 0x1234, while z keeps its full precision for stepping.
      if ((z >> 16) >= Load16(cell)) Store16(cell, z >> 16);
    } else {
      if (z >= Load32(cell)) Store32(cell, z);
    }
  }
}

// Where the map cell of (u, r) lies, or false when it is outside the map.
bool MapCell(int32_t u, int32_t r, const uint8_t*& at) {
  if ((static_cast<uint32_t>(u) & RasterShadowUOutMask) != 0 || (static_cast<uint32_t>(r) & RasterShadowVOutMask) != 0) {
    return false;
  }
  // Also inside the map's own size, whatever the masks let through.
  if (u < 0 || r < 0 || u >= RasterShadowMapWidth || r >= RasterShadowMapHeight || RasterTexturePitch <= 0) return false;
  // Computed in 64 bits so that large rows cannot wrap. The pitch counts 16-bit cells, hence the
  // factor 2 in the size, and the whole two-byte cell must fit.
  const uint64_t offset = (static_cast<uint64_t>(r) << (RasterShadowRowShift & 31u)) + 2ull * static_cast<uint64_t>(u);
  const uint64_t size = static_cast<uint64_t>(RasterShadowMapHeight) * static_cast<uint64_t>(RasterTexturePitch) * 2ull;
  if (offset + 2 > size) return false;
  at = RasterTextureBits + offset;
  return true;
}

enum class ShadowKind { X87, Sse, K6 };

// Each variant keeps its own precision and reciprocal, so results near the test's threshold can
// differ between them.
template <ShadowKind K>
void ShadowSpan() {
  AsmSpanStateBlock& s = AsmSpanState;
  const int32_t xl = s.SpanLeft, xr = s.SpanRight;
  if (xr <= xl || s.DepthRow == nullptr || s.TargetRow == nullptr || RasterTextureBits == nullptr) return;
  using R = std::conditional_t<K == ShadowKind::X87, double, float>;
  const R x = static_cast<R>(xl);
  R c = static_cast<R>(RasterShadowCRow) + x * static_cast<R>(RasterShadowCDx);
  R a = static_cast<R>(RasterShadowARow) + x * static_cast<R>(RasterShadowADx);
  R b = static_cast<R>(RasterShadowBRow) + x * static_cast<R>(RasterShadowBDx);
  const uint8_t* cell = s.DepthRow + static_cast<ptrdiff_t>(xl) * 4;
  uint8_t* pix = s.TargetRow + static_cast<ptrdiff_t>(xl) * 2;
  auto recip = [](R v) -> R {
    if constexpr (K == ShadowKind::X87) {
      return 1.0 / v;
    } else if constexpr (K == ShadowKind::Sse) {
      return AsmSseReciprocal(v);
    } else {
      return WarpK6Reciprocal(v);
    }
  };
  auto trunc = [](R v) -> int32_t {
    if constexpr (K == ShadowKind::K6) {
      return WarpK6FloatToInt(v);
    } else {
      return SaturatingTruncToInt32(v);
    }
  };
  for (int32_t col = xl; col < xr; ++col, cell += 4, pix += 2) {
    const int32_t depth = static_cast<int32_t>(Load32(cell));
    if (depth != 0) {
      // A cell of 0 holds no surface: nothing there to shadow.
      R w;
      if constexpr (K == ShadowKind::X87) {
        w = kShadowDepthNumerator / static_cast<double>(depth);
      } else {
        w = kShadowDepthNumeratorF * recip(static_cast<float>(depth));
      }
      // One reciprocal serves the projection of both map coordinates and the depth that is
      // compared with the map.
      const R q = recip(static_cast<R>(RasterShadowP0) + c * w);
      const int32_t u = trunc((static_cast<R>(RasterShadowQ0) + a * w) * q + static_cast<R>(RasterShadowCentreU));
      const int32_t r = trunc((static_cast<R>(RasterShadowR0) + b * w) * q + static_cast<R>(RasterShadowCentreV));
      const uint8_t* at = nullptr;
      if (MapCell(u, r, at)) {
        const uint32_t m = Load16(at);
        const int32_t sd = trunc(q * static_cast<R>(kShadowMapDepthScale));
        // RasterTextureLastRow serves as the threshold here. With a threshold of 100, m = 20000
        // and sd = 19850 differ by 150, so the pixel is overwritten; a difference of exactly 100
        // leaves it.
        if (static_cast<int32_t>(m - static_cast<uint32_t>(sd)) > RasterTextureLastRow) Store16(pix, RasterFlatColour);
      }
    }
    // Stepped for skipped pixels too, so that the three values stay in line with the column.
    c += static_cast<R>(RasterShadowCDx);
    a += static_cast<R>(RasterShadowADx);
    b += static_cast<R>(RasterShadowBDx);
  }
}

}  // namespace

float AsmSseReciprocal(float x) {
  if (x == 0.0f) return std::copysign(std::numeric_limits<float>::infinity(), x);
  if (std::isnan(x)) return x;
  const float r = 1.0f / x;
  if (std::isinf(r)) return r;
  // Results below the smallest normal number become a signed zero, which also covers infinite x.
  // Otherwise the low 11 bits are cleared: 1/3 goes from 0x3EAAAAAB to 0x3EAAA800.
  if (std::fabs(r) < std::numeric_limits<float>::min()) return std::copysign(0.0f, x);
  // Keep 12 of the 23 stored mantissa bits: a fixed estimate, the same on every processor.
  return std::bit_cast<float>(std::bit_cast<uint32_t>(r) & ~0x7FFu);
}

// Puts green in the high word and red with the low five bits in the low word, then repeats the
// pair. Masks 0xF800 and 0x07E0 give 0x07E0F81F in each half.
uint64_t AsmChannelMasks1516(uint32_t redMask, uint32_t greenMask) {
  const uint64_t half = (greenMask & 0xFFFFu) << 16 | ((redMask | 0x1Fu) & 0xFFFFu);
  return half << 32 | half;
}

// The complement of the channel masks, word by word: the same masks give 0xF81F07E0 in each half.
uint64_t AsmFillWords1516(uint32_t redMask, uint32_t greenMask) {
  const uint64_t half = (~greenMask & 0xFFFFu) << 16 | (~(redMask | 0x1Fu) & 0xFFFFu);
  return half << 32 | half;
}

void Zi32b32AsmMMX3() { DepthSpan<false, false>(); }
void Zi32b15AsmMMX3() { DepthSpan<false, true>(); }
void Zi32b32AsmK63D() { DepthSpan<true, false>(); }
void Zi32b15AsmK63D() { DepthSpan<true, true>(); }
void ShadowFlatPII() { ShadowSpan<ShadowKind::X87>(); }
void ShadowFlatPIII() { ShadowSpan<ShadowKind::Sse>(); }
void ShadowFlatK63D() { ShadowSpan<ShadowKind::K6>(); }
