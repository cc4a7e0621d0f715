#include "raster/portable/RasterSpans.h"

#include <algorithm>
#include <cstring>

#include "app/FloatInt.h"
#include "raster/portable/RasterBlend.h"
#include "raster/portable/RasterBytes.h"
#include "raster/portable/RasterGlobals.h"

namespace {

enum TexelKind { kTexel8, kTexel16, kTexel32 };
enum BlendKind { kNone, kAdd, kSrcSubDest, kDestSubSrc, kAddVar, kSrcSubDestVar, kDestSubSrcVar, kMix };

constexpr float kTwoPow31 = 2147483648.0f;

using rasterbytes::Load16;
using rasterbytes::Load32;
using rasterbytes::Store16;
using rasterbytes::Store32;

inline uint32_t Trunc(float v) { return static_cast<uint32_t>(SaturatingTruncToInt32(v)); }
inline int32_t Sar(uint32_t v, int n) { return static_cast<int32_t>(v) >> n; }

// The shading level of an intensity, kept in 0..31 whatever the interpolation gave.
inline uint32_t Level(uint32_t intensity) {
  const int32_t i = static_cast<int32_t>(intensity);
  return i < 0 ? 0u : std::min<uint32_t>(static_cast<uint32_t>(i) >> 10, 31u);
}

// The texel index of (u, v); u is stored back masked so that it wraps inside its mask.
inline uint32_t TexelIndex(uint32_t& u, uint32_t v) {
  const uint32_t index = ((u & RasterTextureMaskU) | (v & RasterTextureMaskV)) >> (RasterTextureShift & 31u);
  u &= RasterTextureMaskU;
  return index;
}

template <BlendKind B>
inline uint32_t Blend(uint32_t s, uint32_t d) {
  if constexpr (B == kAdd) return raster_blend::Add(s, d);
  if constexpr (B == kSrcSubDest) return raster_blend::SrcSubDest(s, d);
  if constexpr (B == kDestSubSrc) return raster_blend::DestSubSrc(s, d);
  if constexpr (B == kAddVar) return raster_blend::AddVar(s, d);
  if constexpr (B == kSrcSubDestVar) return raster_blend::SrcSubDestVar(s, d);
  if constexpr (B == kDestSubSrcVar) return raster_blend::DestSubSrcVar(s, d);
  if constexpr (B == kMix) return raster_blend::Mix(s, d);
  return s;
}

inline uint32_t Shade16(uint32_t t, uint32_t k) {
  const uint32_t r = RasterRedMask;
  const uint32_t g = RasterGreenMask;
  return ((((t & r) * k) >> 5) & r) | ((((t & g) * k) >> 5) & g) | ((((t & 0x1Fu) * k) >> 5) & 0x1Fu);
}

// One pixel of a textured span. Returns nothing; skipped pixels write nothing.
template <TexelKind X, int Bytes, bool Z, bool Key, bool Gour, BlendKind B>
inline void TexturedPixel(uint8_t* pix, uint8_t* cell, uint32_t& u, uint32_t v, uint32_t intensity, uint32_t z) {
  if constexpr (Z) {
    if (z < Load32(cell)) return;
  }
  const uint32_t index = TexelIndex(u, v);
  if constexpr (X == kTexel32) {
    const uint32_t t = Load32(RasterTextureBits + static_cast<size_t>(index) * 4);
    if constexpr (Key) {
      if (t == RasterColourKey) return;
    }
    if constexpr (Z) Store32(cell, z);
    uint32_t c = t;
    if constexpr (Gour) {
      const uint32_t k = Level(intensity);
      c = (((t & 0xFFu) * k) | (((t & 0xFF00u) * k) & 0x1FE000u) | (((t & 0xFF0000u) * k) & 0x1FE00000u)) >> 5;
    }
    if constexpr (Bytes == 4) {
      Store32(pix, c);
    } else {
      pix[0] = static_cast<uint8_t>(c);
      pix[1] = static_cast<uint8_t>(c >> 8);
      pix[2] = static_cast<uint8_t>(c >> 16);
    }
  } else {
    uint32_t t;
    if constexpr (X == kTexel8) {
      t = RasterTextureBits[index];
    } else {
      t = Load16(RasterTextureBits + static_cast<size_t>(index) * 2);
    }
    if constexpr (Key) {
      if (t == RasterColourKey) return;
    }
    uint32_t c;
    if constexpr (X == kTexel8) {
      c = Gour ? RasterPalette[768u + 256u * Level(intensity) + t] : RasterPalette[t];
    } else {
      c = Gour ? Shade16(t, Level(intensity)) : t;
    }
    if constexpr (B != kNone) {
      c = Blend<B>(c, Load16(pix));
    } else if constexpr (Z) {
      Store32(cell, z);
    }
    Store16(pix, c);
  }
}

template <TexelKind X, int Bytes, bool Persp, bool Z, bool Key, bool Gour, BlendKind B>
void TexturedSpan() {
  const RasterEdge& e = *RasterSpanEdge;
  const int32_t xs = RasterSpanStart;
  const int32_t xe = RasterSpanEnd;
  if (xe <= xs) return;
  const float d = static_cast<float>(xs + 1) - e.x;
  uint8_t* pix = RasterTargetRow + static_cast<ptrdiff_t>(xs) * Bytes;
  uint8_t* cell = Z ? RasterZRow + static_cast<ptrdiff_t>(xs) * 4 : nullptr;
  uint32_t intensity = Gour ? Trunc(d * RasterDcDx + e.c2) : 0u;
  const uint32_t dIntensity = static_cast<uint32_t>(RasterDcDxInt);
  uint32_t z = 0;
  const uint32_t dz = static_cast<uint32_t>(RasterDzDxInt);
  auto pixels = [&](int32_t count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
    for (int32_t i = 0; i < count; ++i) {
      TexturedPixel<X, Bytes, Z, Key, Gour, B>(pix, cell, u, v, intensity, z);
      pix += Bytes;
      if constexpr (Z) cell += 4;
      u += du;
      v += dv;
      if constexpr (Gour) intensity += dIntensity;
      if constexpr (Z) z += dz;
    }
  };
  if constexpr (!Persp) {
    const uint32_t u = Trunc(d * RasterDuDx + e.u) << 6;
    const uint32_t v = Trunc(d * RasterDvDx + e.v) << 6;
    if constexpr (Z) z = Trunc(d * RasterDzDx + e.w);
    pixels(xe - xs, u, v, static_cast<uint32_t>(RasterDuDxFixed), static_cast<uint32_t>(RasterDvDxFixed));
  } else {
    float U = d * RasterDuDx + e.u;
    float V = d * RasterDvDx + e.v;
    float W = d * RasterDzDx + e.w;
    if constexpr (Z) z = Trunc(W * kTwoPow31);
    uint32_t ua = Trunc(U * (1.0f / W));
    uint32_t va = Trunc(V * (1.0f / W));
    const int32_t n = xe - xs;
    for (int32_t block = 0; block < (n >> 5); ++block) {
      W += RasterDzDx32;
      U += RasterDuDx32;
      V += RasterDvDx32;
      const uint32_t ub = Trunc(U * (1.0f / W));
      const uint32_t vb = Trunc(V * (1.0f / W));
      const uint32_t du = static_cast<uint32_t>(Sar(ub - ua, 5)) << 6;
      const uint32_t dv = static_cast<uint32_t>(Sar(vb - va, 5)) << 6;
      pixels(32, ua << 6, va << 6, du, dv);
      ua = ub;
      va = vb;
    }
    const int32_t m = n & 31;
    if (m != 0) {
      const float mf = static_cast<float>(m);
      const float r = 1.0f / (W + mf * RasterDzDx);
      const float q = 1.0f / mf;
      const uint32_t ue = Trunc((U + mf * RasterDuDx) * r);
      const uint32_t ve = Trunc((V + mf * RasterDvDx) * r);
      const uint32_t du = Trunc(static_cast<float>(static_cast<int32_t>(ue - ua)) * q) << 6;
      const uint32_t dv = Trunc(static_cast<float>(static_cast<int32_t>(ve - va)) * q) << 6;
      pixels(m, ua << 6, va << 6, du, dv);
    }
  }
}

// Depth of the first pixel of a flat or z-only span, in z-buffer units.
inline uint32_t FirstDepth() {
  const float px = static_cast<float>(RasterSpanStart + 1) - RasterSpanEdge->x;
  return Trunc(RasterSpanEdge->w + px * RasterDzDx);
}

enum class ZSpan { Flat, Cells32, Cells16 };

template <ZSpan K>
void DepthSpan() {
  const int32_t xs = RasterSpanStart;
  const int32_t xe = RasterSpanEnd;
  if (xe <= xs) return;
  uint32_t z = FirstDepth();
  const uint32_t dz = static_cast<uint32_t>(RasterDzDxInt);
  const int cellBytes = K == ZSpan::Cells16 ? 2 : 4;
  uint8_t* cell = RasterZRow + static_cast<ptrdiff_t>(xs) * cellBytes;
  uint8_t* pix = K == ZSpan::Flat ? RasterTargetRow + static_cast<ptrdiff_t>(xs) * 2 : nullptr;
  for (int32_t x = xs; x < xe; ++x) {
    // Equal depths fail: only strictly nearer pixels are drawn.
    if constexpr (K == ZSpan::Cells16) {
      const uint32_t h = z >> 16;
      if (h > Load16(cell)) Store16(cell, h);
    } else {
      if (z > Load32(cell)) {
        Store32(cell, z);
        if constexpr (K == ZSpan::Flat) Store16(pix, RasterFlatColour);
      }
    }
    cell += cellBytes;
    if constexpr (K == ZSpan::Flat) pix += 2;
    z += dz;
  }
}

}  // namespace

void Zi32b15C() { DepthSpan<ZSpan::Cells16>(); }
void Zi32b32C() { DepthSpan<ZSpan::Cells32>(); }
void Zi32FlatC() { DepthSpan<ZSpan::Flat>(); }

void FlatC() {
  uint8_t* pix = RasterTargetRow + static_cast<ptrdiff_t>(RasterSpanStart) * 2;
  for (int32_t x = RasterSpanStart; x < RasterSpanEnd; ++x, pix += 2) Store16(pix, RasterFlatColour);
}

void ShadowFlatC() {
  const int32_t xs = RasterSpanStart;
  const int32_t xe = RasterSpanEnd;
  const float xf = static_cast<float>(xs);
  float a = xf * RasterShadowADx + RasterShadowARow;
  float b = xf * RasterShadowBDx + RasterShadowBRow;
  float c = xf * RasterShadowCDx + RasterShadowCRow;
  const uint8_t* cell = RasterZRow + static_cast<ptrdiff_t>(xs) * 4;
  uint8_t* pix = RasterTargetRow + static_cast<ptrdiff_t>(xs) * 2;
  for (int32_t x = xs; x < xe; ++x, a += RasterShadowADx, b += RasterShadowBDx, c += RasterShadowCDx,
               cell += 4, pix += 2) {
    const uint32_t depth = Load32(cell);
    // No depth drawn here: nothing to shadow.
    if (depth == 0) continue;
    const float w = 1.0f / (static_cast<float>(depth) * (1.0f / kTwoPow31));
    const float p = w * c + RasterShadowP0;
    const float q = w * a + RasterShadowQ0;
    if (!(RasterShadowMinU * p < q && RasterShadowMaxU * p > q)) continue;
    const float r = w * b + RasterShadowR0;
    if (!(RasterShadowMinV * p < r && RasterShadowMaxV * p > r)) continue;
    const int32_t row = SaturatingTruncToInt32(r / p + RasterShadowCentreV);
    const int32_t column = SaturatingTruncToInt32(q / p + RasterShadowCentreU);
    // The map is read only inside its own size.
    if (row < 0 || row >= RasterShadowMapHeight || column < 0 || column >= RasterShadowMapWidth) continue;
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(RasterTexturePitch) + static_cast<size_t>(column);
    const uint32_t mapDepth = Load16(RasterTextureBits + index * 2);
    if (mapDepth == 0) continue;
    if (SaturatingTruncToInt32(static_cast<float>(mapDepth) - 32767.0f / p) > RasterTextureLastRow) {
      Store16(pix, RasterFlatColour);
    }
  }
}

void Texture8Linear1516C() { TexturedSpan<kTexel8, 2, false, false, false, false, kNone>(); }
void Texture8LinearOpacity1516C() { TexturedSpan<kTexel8, 2, false, false, true, false, kNone>(); }
void Texture8LinearGouraudmono1516C() { TexturedSpan<kTexel8, 2, false, false, false, true, kNone>(); }
void Texture8LinearOpacityGouraudmono1516C() { TexturedSpan<kTexel8, 2, false, false, true, true, kNone>(); }
void Texture8LinearAddTransparency1516C() { TexturedSpan<kTexel8, 2, false, false, false, false, kAdd>(); }
void Texture8LinearSrcSubDestTransparency1516C() { TexturedSpan<kTexel8, 2, false, false, false, false, kSrcSubDest>(); }
void Texture8LinearDestSubSrcTransparency1516C() { TexturedSpan<kTexel8, 2, false, false, false, false, kDestSubSrc>(); }
void Texture8LinearAddVarTransparency1516C() { TexturedSpan<kTexel8, 2, false, false, false, false, kAddVar>(); }
void Texture8LinearSrcSubDestVarTransparency1516C() { TexturedSpan<kTexel8, 2, false, false, false, false, kSrcSubDestVar>(); }
void Texture8LinearDestSubSrcVarTransparency1516C() { TexturedSpan<kTexel8, 2, false, false, false, false, kDestSubSrcVar>(); }
void Texture8LinearVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel8, 2, false, false, false, true, kMix>(); }
void Texture8LinearVarTransparencyOpacityGouraudmono1516C() { TexturedSpan<kTexel8, 2, false, false, true, true, kMix>(); }
void Texture8FastPerspective1516C() { TexturedSpan<kTexel8, 2, true, false, false, false, kNone>(); }
void Texture8FastPerspectiveOpacity1516C() { TexturedSpan<kTexel8, 2, true, false, true, false, kNone>(); }
void Texture8FastPerspectiveGouraudmono1516C() { TexturedSpan<kTexel8, 2, true, false, false, true, kNone>(); }
void Texture8FastPerspectiveOpacityGouraudmono1516C() { TexturedSpan<kTexel8, 2, true, false, true, true, kNone>(); }
void Texture8FastPerspectiveAddTransparency1516C() { TexturedSpan<kTexel8, 2, true, false, false, false, kAdd>(); }
void Texture8FastPerspectiveSrcSubDestTransparency1516C() { TexturedSpan<kTexel8, 2, true, false, false, false, kSrcSubDest>(); }
void Texture8FastPerspectiveDestSubSrcTransparency1516C() { TexturedSpan<kTexel8, 2, true, false, false, false, kDestSubSrc>(); }
void Texture8FastPerspectiveAddVarTransparency1516C() { TexturedSpan<kTexel8, 2, true, false, false, false, kAddVar>(); }
void Texture8FastPerspectiveSrcSubDestVarTransparency1516C() { TexturedSpan<kTexel8, 2, true, false, false, false, kSrcSubDestVar>(); }
void Texture8FastPerspectiveDestSubSrcVarTransparency1516C() { TexturedSpan<kTexel8, 2, true, false, false, false, kDestSubSrcVar>(); }
void Texture8FastPerspectiveVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel8, 2, true, false, false, true, kMix>(); }
void Texture8FastPerspectiveVarTransparencyOpacityGouraudmono1516C() { TexturedSpan<kTexel8, 2, true, false, true, true, kMix>(); }
void Zi32Texture8Linear1516C() { TexturedSpan<kTexel8, 2, false, true, false, false, kNone>(); }
void Zi32Texture8LinearOpacity1516C() { TexturedSpan<kTexel8, 2, false, true, true, false, kNone>(); }
void Zi32Texture8LinearGouraudmono1516C() { TexturedSpan<kTexel8, 2, false, true, false, true, kNone>(); }
void Zi32Texture8LinearOpacityGouraudmono1516C() { TexturedSpan<kTexel8, 2, false, true, true, true, kNone>(); }
void Zi32Texture8LinearAddTransparency1516C() { TexturedSpan<kTexel8, 2, false, true, false, false, kAdd>(); }
void Zi32Texture8LinearSrcSubDestTransparency1516C() { TexturedSpan<kTexel8, 2, false, true, false, false, kSrcSubDest>(); }
void Zi32Texture8LinearDestSubSrcTransparency1516C() { TexturedSpan<kTexel8, 2, false, true, false, false, kDestSubSrc>(); }
void Zi32Texture8LinearAddVarTransparency1516C() { TexturedSpan<kTexel8, 2, false, true, false, false, kAddVar>(); }
void Zi32Texture8LinearSrcSubDestVarTransparency1516C() { TexturedSpan<kTexel8, 2, false, true, false, false, kSrcSubDestVar>(); }
void Zi32Texture8LinearDestSubSrcVarTransparency1516C() { TexturedSpan<kTexel8, 2, false, true, false, false, kDestSubSrcVar>(); }
void Zi32Texture8LinearVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel8, 2, false, true, false, true, kMix>(); }
void Zi32Texture8LinearVarTransparencyOpacityGouraudmono1516C() { TexturedSpan<kTexel8, 2, false, true, true, true, kMix>(); }
void Zi32Texture8FastPerspective1516C() { TexturedSpan<kTexel8, 2, true, true, false, false, kNone>(); }
void Zi32Texture8FastPerspectiveOpacity1516C() { TexturedSpan<kTexel8, 2, true, true, true, false, kNone>(); }
void Zi32Texture8FastPerspectiveGouraudmono1516C() { TexturedSpan<kTexel8, 2, true, true, false, true, kNone>(); }
void Zi32Texture8FastPerspectiveOpacityGouraudmono1516C() { TexturedSpan<kTexel8, 2, true, true, true, true, kNone>(); }
void Zi32Texture8FastPerspectiveAddTransparency1516C() { TexturedSpan<kTexel8, 2, true, true, false, false, kAdd>(); }
void Zi32Texture8FastPerspectiveSrcSubDestTransparency1516C() { TexturedSpan<kTexel8, 2, true, true, false, false, kSrcSubDest>(); }
void Zi32Texture8FastPerspectiveDestSubSrcTransparency1516C() { TexturedSpan<kTexel8, 2, true, true, false, false, kDestSubSrc>(); }
void Zi32Texture8FastPerspectiveAddVarTransparency1516C() { TexturedSpan<kTexel8, 2, true, true, false, false, kAddVar>(); }
void Zi32Texture8FastPerspectiveSrcSubDestVarTransparency1516C() { TexturedSpan<kTexel8, 2, true, true, false, false, kSrcSubDestVar>(); }
void Zi32Texture8FastPerspectiveDestSubSrcVarTransparency1516C() { TexturedSpan<kTexel8, 2, true, true, false, false, kDestSubSrcVar>(); }
void Zi32Texture8FastPerspectiveVarTransparency1516C() { TexturedSpan<kTexel8, 2, true, true, false, true, kMix>(); }
void Zi32Texture8FastPerspectiveVarTransparencyOpacity1516C() { TexturedSpan<kTexel8, 2, true, true, true, true, kMix>(); }
void Texture1516Linear1516C() { TexturedSpan<kTexel16, 2, false, false, false, false, kNone>(); }
void Texture1516LinearOpacity1516C() { TexturedSpan<kTexel16, 2, false, false, true, false, kNone>(); }
void Texture1516LinearGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, false, false, true, kNone>(); }
void Texture1516LinearOpacityGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, false, true, true, kNone>(); }
void Texture1516LinearAddTransparency1516C() { TexturedSpan<kTexel16, 2, false, false, false, false, kAdd>(); }
void Texture1516LinearSrcSubDestTransparency1516C() { TexturedSpan<kTexel16, 2, false, false, false, false, kSrcSubDest>(); }
void Texture1516LinearDestSubSrcTransparency1516C() { TexturedSpan<kTexel16, 2, false, false, false, false, kDestSubSrc>(); }
void Texture1516LinearAddVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, false, false, false, kAddVar>(); }
void Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, false, false, false, kSrcSubDestVar>(); }
void Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, false, false, false, kDestSubSrcVar>(); }
void Texture1516LinearVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, false, false, true, kMix>(); }
void Texture1516LinearVarTransparencyOpacityGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, false, true, true, kMix>(); }
void Texture1516FastPerspective1516C() { TexturedSpan<kTexel16, 2, true, false, false, false, kNone>(); }
void Texture1516FastPerspectiveOpacity1516C() { TexturedSpan<kTexel16, 2, true, false, true, false, kNone>(); }
void Texture1516FastPerspectiveGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, false, false, true, kNone>(); }
void Texture1516FastPerspectiveOpacityGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, false, true, true, kNone>(); }
void Texture1516FastPerspectiveAddTransparency1516C() { TexturedSpan<kTexel16, 2, true, false, false, false, kAdd>(); }
void Texture1516FastPerspectiveSrcSubDestTransparency1516C() { TexturedSpan<kTexel16, 2, true, false, false, false, kSrcSubDest>(); }
void Texture1516FastPerspectiveDestSubSrcTransparency1516C() { TexturedSpan<kTexel16, 2, true, false, false, false, kDestSubSrc>(); }
void Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, false, false, false, kAddVar>(); }
void Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, false, false, false, kSrcSubDestVar>(); }
void Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, false, false, false, kDestSubSrcVar>(); }
void Texture1516FastPerspectiveVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, false, false, true, kMix>(); }
void Texture1516FastPerspectiveVarTransparencyOpacityGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, false, true, true, kMix>(); }
void Zi32Texture1516Linear1516C() { TexturedSpan<kTexel16, 2, false, true, false, false, kNone>(); }
void Zi32Texture1516LinearOpacity1516C() { TexturedSpan<kTexel16, 2, false, true, true, false, kNone>(); }
void Zi32Texture1516LinearGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, true, false, true, kNone>(); }
void Zi32Texture1516LinearOpacityGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, true, true, true, kNone>(); }
void Zi32Texture1516LinearAddTransparency1516C() { TexturedSpan<kTexel16, 2, false, true, false, false, kAdd>(); }
void Zi32Texture1516LinearSrcSubDestTransparency1516C() { TexturedSpan<kTexel16, 2, false, true, false, false, kSrcSubDest>(); }
void Zi32Texture1516LinearDestSubSrcTransparency1516C() { TexturedSpan<kTexel16, 2, false, true, false, false, kDestSubSrc>(); }
void Zi32Texture1516LinearAddVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, true, false, false, kAddVar>(); }
void Zi32Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, true, false, false, kSrcSubDestVar>(); }
void Zi32Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, true, false, false, kDestSubSrcVar>(); }
void Zi32Texture1516LinearVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, true, false, true, kMix>(); }
void Zi32Texture1516LinearVarTransparencyOpacityGouraudmono1516C() { TexturedSpan<kTexel16, 2, false, true, true, true, kMix>(); }
void Zi32Texture1516FastPerspective1516C() { TexturedSpan<kTexel16, 2, true, true, false, false, kNone>(); }
void Zi32Texture1516FastPerspectiveOpacity1516C() { TexturedSpan<kTexel16, 2, true, true, true, false, kNone>(); }
void Zi32Texture1516FastPerspectiveGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, true, false, true, kNone>(); }
void Zi32Texture1516FastPerspectiveOpacityGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, true, true, true, kNone>(); }
void Zi32Texture1516FastPerspectiveAddTransparency1516C() { TexturedSpan<kTexel16, 2, true, true, false, false, kAdd>(); }
void Zi32Texture1516FastPerspectiveSrcSubDestTransparency1516C() { TexturedSpan<kTexel16, 2, true, true, false, false, kSrcSubDest>(); }
void Zi32Texture1516FastPerspectiveDestSubSrcTransparency1516C() { TexturedSpan<kTexel16, 2, true, true, false, false, kDestSubSrc>(); }
void Zi32Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, true, false, false, kAddVar>(); }
void Zi32Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, true, false, false, kSrcSubDestVar>(); }
void Zi32Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, true, false, false, kDestSubSrcVar>(); }
void Zi32Texture1516FastPerspectiveVarTransparencyGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, true, false, true, kMix>(); }
void Zi32Texture1516FastPerspectiveVarTransparencyOpacityGouraudmono1516C() { TexturedSpan<kTexel16, 2, true, true, true, true, kMix>(); }
void Texture32Linear32C() { TexturedSpan<kTexel32, 4, false, false, false, false, kNone>(); }
void Texture32LinearOpacity32C() { TexturedSpan<kTexel32, 4, false, false, true, false, kNone>(); }
void Texture32LinearGouraudmono32C() { TexturedSpan<kTexel32, 4, false, false, false, true, kNone>(); }
void Texture32LinearOpacityGouraudmono32C() { TexturedSpan<kTexel32, 4, false, false, true, true, kNone>(); }
void Texture32FastPerspective32C() { TexturedSpan<kTexel32, 4, true, false, false, false, kNone>(); }
void Texture32FastPerspectiveOpacity32C() { TexturedSpan<kTexel32, 4, true, false, true, false, kNone>(); }
void Texture32FastPerspectiveGouraudmono32C() { TexturedSpan<kTexel32, 4, true, false, false, true, kNone>(); }
void Texture32FastPerspectiveOpacityGouraudmono32C() { TexturedSpan<kTexel32, 4, true, false, true, true, kNone>(); }
void Zi32Texture32Linear32C() { TexturedSpan<kTexel32, 4, false, true, false, false, kNone>(); }
void Zi32Texture32LinearOpacity32C() { TexturedSpan<kTexel32, 4, false, true, true, false, kNone>(); }
void Zi32Texture32LinearGouraudmono32C() { TexturedSpan<kTexel32, 4, false, true, false, true, kNone>(); }
void Zi32Texture32LinearOpacityGouraudmono32C() { TexturedSpan<kTexel32, 4, false, true, true, true, kNone>(); }
void Zi32Texture32FastPerspective32C() { TexturedSpan<kTexel32, 4, true, true, false, false, kNone>(); }
void Zi32Texture32FastPerspectiveOpacity32C() { TexturedSpan<kTexel32, 4, true, true, true, false, kNone>(); }
void Zi32Texture32FastPerspectiveGouraudmono32C() { TexturedSpan<kTexel32, 4, true, true, false, true, kNone>(); }
void Zi32Texture32FastPerspectiveOpacityGouraudmono32C() { TexturedSpan<kTexel32, 4, true, true, true, true, kNone>(); }
void Texture32Linear24C() { TexturedSpan<kTexel32, 3, false, false, false, false, kNone>(); }
void Texture32LinearOpacity24C() { TexturedSpan<kTexel32, 3, false, false, true, false, kNone>(); }
void Texture32LinearGouraudmono24C() { TexturedSpan<kTexel32, 3, false, false, false, true, kNone>(); }
void Texture32LinearOpacityGouraudmono24C() { TexturedSpan<kTexel32, 3, false, false, true, true, kNone>(); }
void Texture32FastPerspective24C() { TexturedSpan<kTexel32, 3, true, false, false, false, kNone>(); }
void Texture32FastPerspectiveOpacity24C() { TexturedSpan<kTexel32, 3, true, false, true, false, kNone>(); }
void Texture32FastPerspectiveGouraudmono24C() { TexturedSpan<kTexel32, 3, true, false, false, true, kNone>(); }
void Texture32FastPerspectiveOpacityGouraudmono24C() { TexturedSpan<kTexel32, 3, true, false, true, true, kNone>(); }
void Zi32Texture32Linear24C() { TexturedSpan<kTexel32, 3, false, true, false, false, kNone>(); }
void Zi32Texture32LinearOpacity24C() { TexturedSpan<kTexel32, 3, false, true, true, false, kNone>(); }
void Zi32Texture32LinearGouraudmono24C() { TexturedSpan<kTexel32, 3, false, true, false, true, kNone>(); }
void Zi32Texture32LinearOpacityGouraudmono24C() { TexturedSpan<kTexel32, 3, false, true, true, true, kNone>(); }
void Zi32Texture32FastPerspective24C() { TexturedSpan<kTexel32, 3, true, true, false, false, kNone>(); }
void Zi32Texture32FastPerspectiveOpacity24C() { TexturedSpan<kTexel32, 3, true, true, true, false, kNone>(); }
void Zi32Texture32FastPerspectiveGouraudmono24C() { TexturedSpan<kTexel32, 3, true, true, false, true, kNone>(); }
void Zi32Texture32FastPerspectiveOpacityGouraudmono24C() { TexturedSpan<kTexel32, 3, true, true, true, true, kNone>(); }
