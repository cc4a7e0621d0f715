// Pieces shared by the scalar and the SSE2 tuned warp routines: the span frame (exact
// perspective at block boundaries and at the run's last pixel, linear between), the texture as the
// spans see it, and the scalar pixel loops, which are also the SSE2 routines' tails and their
// path for runs that leave the texture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/FloatInt.h"
#include "panorama/WarpTuned.h"
#include "raster/simd/AsmSpanState.h"

namespace warptuned {

template <typename T>
inline T Load(const uint8_t* p) {
  T t;
  std::memcpy(&t, p, sizeof t);
  return t;
}
template <typename T>
inline void Store(uint8_t* p, T t) {
  std::memcpy(p, &t, sizeof t);
}
inline void Put24(uint8_t* dst, uint32_t t) {
  dst[0] = static_cast<uint8_t>(t);
  dst[1] = static_cast<uint8_t>(t >> 8);
  dst[2] = static_cast<uint8_t>(t >> 16);
}

// The span state's tables, read with the run's last index k = run - 1: k, and 1/k with entry 0
// holding 0 (a run of one pixel has no step).
inline float RunK(int k) { return CountTable[static_cast<size_t>(k)][0]; }
inline float RunInv(int k) { return ReciprocalTable[static_cast<size_t>(k)][0]; }

enum class Divide { Exact, K6 };

template <Divide kDiv>
inline float Reciprocal(float w) {
  if constexpr (kDiv == Divide::K6) {
    return WarpK6Reciprocal(w);
  } else {
    return 1.0f / w;
  }
}
template <Divide kDiv>
inline int32_t ToInt(float f) {
  if constexpr (kDiv == Divide::K6) {
    return WarpK6FloatToInt(f);
  } else {
    return SaturatingTruncToInt32(f);
  }
}

// The interpolants of a span at its first pixel.
struct SpanStart {
  float uz, vz, w;
};
inline SpanStart StartOf(const WarpEdge& e, int32_t first) {
  const float s = static_cast<float>(int64_t{first} + 1) - e.x;
  return {s * WarpDuDx + e.u, s * WarpDvDx + e.v, s * WarpDwDx + e.w};
}

inline int32_t BlockStep(int32_t from, int32_t to) {
  return static_cast<int32_t>((int64_t{to} - from) >> 5);
}

// The span of the warp state cut into segments: seg(u, v, du, dv, n) for each 32-pixel block and
// the final run, in order, with u and v the fixed-point coordinates of the segment's first pixel.
template <Divide kDiv, class Seg>
void Segments(const WarpSpanPlan plan, Seg&& seg) {
  SpanStart st = StartOf(*WarpSpanEdge, WarpSpanStart);
  float inv = Reciprocal<kDiv>(st.w);
  int32_t u = ToInt<kDiv>(st.uz * inv);
  int32_t v = ToInt<kDiv>(st.vz * inv);
  for (int64_t b = 0; b < plan.blocks; ++b) {
    st.w += WarpDwDx32;
    st.uz += WarpDuDx32;
    st.vz += WarpDvDx32;
    inv = Reciprocal<kDiv>(st.w);
    const int32_t u2 = ToInt<kDiv>(st.uz * inv);
    const int32_t v2 = ToInt<kDiv>(st.vz * inv);
    seg(u, v, BlockStep(u, u2), BlockStep(v, v2), 32);
    u = u2;
    v = v2;
  }
  if (plan.run > 0) {
    const int k = plan.run - 1;
    inv = Reciprocal<kDiv>(st.w + RunK(k) * WarpDwDx);
    const int32_t u2 = ToInt<kDiv>((st.uz + RunK(k) * WarpDuDx) * inv);
    const int32_t v2 = ToInt<kDiv>((st.vz + RunK(k) * WarpDvDx) * inv);
    const int32_t du = ToInt<kDiv>(static_cast<float>(int64_t{u2} - u) * RunInv(k));
    const int32_t dv = ToInt<kDiv>(static_cast<float>(int64_t{v2} - v) * RunInv(k));
    seg(u, v, du, dv, plan.run);
  }
}

// The span state block the two-pass spans write their boundaries into: the rasterizer's on the
// main thread, a block of its own on each band thread.
extern constinit thread_local AsmSpanStateBlock* SpanScratch;

// Boundary array of the two-pass spans: (u, v) at every block boundary of a stretch of blocks, in
// the span state's perspective points.
inline constexpr int kBoundaryEntries = static_cast<int>(kAsmPerspPointCapacity);

// The same segments in two passes: first every boundary of up to kBoundaryEntries - 1 blocks is
// divided out into the boundary array, then the blocks are drawn; longer spans repeat the two
// passes, so the array never overflows whatever the viewport's width.
template <class Seg>
void SegmentsTwoPass(const WarpSpanPlan plan, Seg&& seg) {
  AsmSpanStateBlock& s = *SpanScratch;
  int32_t (&bounds)[kAsmPerspPointCapacity][2] = s.PerspPoints;
  s.FullBlocks = static_cast<int32_t>(std::min<int64_t>(plan.blocks, INT32_MAX));
  s.TailPixels = plan.run;
  SpanStart st = StartOf(*WarpSpanEdge, WarpSpanStart);
  float inv = 1.0f / st.w;
  bounds[0][0] = SaturatingTruncToInt32(st.uz * inv);
  bounds[0][1] = SaturatingTruncToInt32(st.vz * inv);
  int64_t left = plan.blocks;
  while (left > 0) {
    const int chunk = static_cast<int>(std::min<int64_t>(left, kBoundaryEntries - 1));
    s.BlocksLeft = static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
    for (int b = 1; b <= chunk; ++b) {
      st.w += WarpDwDx32;
      st.uz += WarpDuDx32;
      st.vz += WarpDvDx32;
      inv = 1.0f / st.w;
      bounds[b][0] = SaturatingTruncToInt32(st.uz * inv);
      bounds[b][1] = SaturatingTruncToInt32(st.vz * inv);
    }
    for (int b = 0; b < chunk; ++b) {
      seg(bounds[b][0], bounds[b][1], BlockStep(bounds[b][0], bounds[b + 1][0]),
          BlockStep(bounds[b][1], bounds[b + 1][1]), 32);
    }
    bounds[0][0] = bounds[chunk][0];
    bounds[0][1] = bounds[chunk][1];
    left -= chunk;
  }
  if (plan.run > 0) {
    const int k = plan.run - 1;
    const int32_t u = bounds[0][0], v = bounds[0][1];
    inv = 1.0f / (st.w + RunK(k) * WarpDwDx);
    const int32_t u2 = SaturatingTruncToInt32((st.uz + RunK(k) * WarpDuDx) * inv);
    const int32_t v2 = SaturatingTruncToInt32((st.vz + RunK(k) * WarpDvDx) * inv);
    seg(u, v, SaturatingTruncToInt32(static_cast<float>(int64_t{u2} - u) * RunInv(k)),
        SaturatingTruncToInt32(static_cast<float>(int64_t{v2} - v) * RunInv(k)), plan.run);
  }
}

// The frame of the colour spans with the depth factor d = 1 / (k[0] v + k[1] u + k[2]) as a third
// boundary value, interpolated linearly: run(u, v, du, dv, d, dd, n) per block and final run.
template <Divide kDiv, class Run>
void DepthFrame(const WarpSpanPlan plan, const float* k, Run&& run) {
  auto depth = [&](float uq, float vq) { return ToInt<kDiv>(Reciprocal<kDiv>(k[0] * vq + k[1] * uq + k[2])); };
  SpanStart st = StartOf(*WarpSpanEdge, WarpSpanStart);
  float inv = Reciprocal<kDiv>(st.w);
  int32_t u = ToInt<kDiv>(st.uz * inv), v = ToInt<kDiv>(st.vz * inv), d = depth(st.uz * inv, st.vz * inv);
  for (int64_t b = 0; b < plan.blocks; ++b) {
    st.w += WarpDwDx32;
    st.uz += WarpDuDx32;
    st.vz += WarpDvDx32;
    inv = Reciprocal<kDiv>(st.w);
    const int32_t u2 = ToInt<kDiv>(st.uz * inv), v2 = ToInt<kDiv>(st.vz * inv);
    const int32_t d2 = depth(st.uz * inv, st.vz * inv);
    run(u, v, BlockStep(u, u2), BlockStep(v, v2), d, BlockStep(d, d2), 32);
    u = u2, v = v2, d = d2;
  }
  if (plan.run > 0) {
    const int j = plan.run - 1;
    inv = Reciprocal<kDiv>(st.w + RunK(j) * WarpDwDx);
    const float uq = (st.uz + RunK(j) * WarpDuDx) * inv, vq = (st.vz + RunK(j) * WarpDvDx) * inv;
    const int32_t u2 = ToInt<kDiv>(uq), v2 = ToInt<kDiv>(vq), d2 = depth(uq, vq);
    auto step = [&](int32_t from, int32_t to) { return ToInt<kDiv>(static_cast<float>(int64_t{to} - from) * RunInv(j)); };
    run(u, v, step(u, u2), step(v, v2), d, step(d, d2), plan.run);
  }
}

// The texture as the word spans see it.
struct Tex {
  const uint8_t* bits = nullptr;
  int64_t pitch = 0;       // texels
  int32_t width = 0;       // columns addressable by a word (at most 1024)
  int32_t height = 0;
  int64_t count = 0;       // texels from the first to the last one of the last row
  int64_t lastRow = 0;     // offset of the last row
  uint32_t packedPitch = 0;

  static Tex Of(const uint8_t* bits, int32_t pitch, int32_t width, int32_t height) {
    Tex t;
    // The multiply-add takes the pitch as a signed 16-bit word.
    if (bits == nullptr || width <= 0 || height <= 0 || pitch < width || pitch > 0x7FFF) return t;
    t.bits = bits;
    t.pitch = pitch;
    t.width = std::min(width, 1024);
    t.height = std::min(height, 1024);
    t.lastRow = int64_t{height - 1} * pitch;
    t.count = t.lastRow + width;
    t.packedPitch = static_cast<uint32_t>(pitch) << 16 | 1u;
    return t;
  }
  static Tex Texture() { return Of(RasterTextureBits, RasterTexturePitch, WarpTextureWidth, WarpTextureHeight); }
  static Tex Depth() { return Of(WarpDepthTexture, WarpDepthPitch, WarpDepthWidth, WarpDepthHeight); }
};

// One run of word coordinates: u and v with 6 fractional bits, their per-pixel steps, n pixels.
struct WordRun {
  uint16_t u, v, su, sv;
  int n;
};

// A per-pixel step as a word, rounded to the nearest 1/64 texel: a truncated step would drift up
// to half a texel behind across a block.
inline uint16_t StepWordOf(int32_t step) {
  return static_cast<uint16_t>(static_cast<uint32_t>((int64_t{step} + 0x4000) >> 15));
}

inline WordRun WordsOf(int32_t u, int32_t v, int32_t du, int32_t dv, int n) {
  return {WarpWordOf(u), WarpWordOf(v), StepWordOf(du), StepWordOf(dv), n};
}

// True when every pixel's word stays inside the face without wrapping.
inline bool Inside(const Tex& t, const WordRun& r) {
  auto fits = [&](uint16_t w, uint16_t s, int64_t limit) {
    const int64_t end = int64_t{w} + int64_t{static_cast<int16_t>(s)} * (r.n - 1);
    return end >= 0 && end < limit && w < limit;
  };
  return fits(r.u, r.su, int64_t{t.width} << 6) && fits(r.v, r.sv, int64_t{t.height} << 6);
}

// Texel index of a pair of words, the multiply-add of the multimedia spans.
inline int64_t IndexOf(const Tex& t, uint16_t u, uint16_t v) { return int64_t{u >> 6} + int64_t{v >> 6} * t.pitch; }

// The same for a word outside the face: a word past the end is taken as the last texel, one that
// wrapped below zero (top bit set) as the first.
inline int64_t ClampedIndexOf(const Tex& t, uint16_t u, uint16_t v) {
  auto clamp = [](uint16_t w, int32_t size) -> int64_t {
    const int32_t c = w >> 6;
    if (c < size) return c;
    return (w & 0x8000) != 0 ? 0 : size - 1;
  };
  return clamp(u, t.width) + clamp(v, t.height) * t.pitch;
}

// Offsets of a bilinear sample's right and lower neighbours: the next texel in memory except after
// the very last one (asked of each of the two rows read), and the row below except on the last
// row, which is blended with itself.
inline int64_t RightOf(const Tex& t, int64_t index) { return index + 1 < t.count ? 1 : 0; }
inline int64_t BelowOf(const Tex& t, int64_t index) { return index >= t.lastRow ? 0 : t.pitch; }

// Scalar pixel loops over pixels [from, r.n) of a run; dst points at pixel `from`.
template <typename T, int kBytes, class Put>
inline void NearestPixels(const Tex& t, WordRun r, int from, uint8_t* dst, bool inside, Put&& put) {
  uint16_t u = static_cast<uint16_t>(r.u + r.su * from), v = static_cast<uint16_t>(r.v + r.sv * from);
  for (int k = from; k < r.n; ++k, dst += kBytes) {
    const int64_t i = inside ? IndexOf(t, u, v) : ClampedIndexOf(t, u, v);
    put(dst, Load<T>(t.bits + i * int64_t{sizeof(T)}));
    u = static_cast<uint16_t>(u + r.su);
    v = static_cast<uint16_t>(v + r.sv);
  }
}

template <typename T, int kBytes, class Blend, class Put>
inline void BilinearPixels(const Tex& t, WordRun r, int from, uint8_t* dst, bool inside, Blend&& blend,
                           Put&& put) {
  constexpr int64_t kT = sizeof(T);
  uint16_t u = static_cast<uint16_t>(r.u + r.su * from), v = static_cast<uint16_t>(r.v + r.sv * from);
  for (int k = from; k < r.n; ++k, dst += kBytes) {
    const int64_t i = inside ? IndexOf(t, u, v) : ClampedIndexOf(t, u, v);
    const int64_t below = BelowOf(t, i);
    const uint8_t* p = t.bits + i * kT;
    const uint8_t* q = p + below * kT;
    put(dst, blend(Load<T>(p), Load<T>(p + RightOf(t, i) * kT), Load<T>(q), Load<T>(q + RightOf(t, i + below) * kT),
                   u & 63u, v & 63u));
    u = static_cast<uint16_t>(u + r.su);
    v = static_cast<uint16_t>(v + r.sv);
  }
}

// Depth pixels into a 16-bit z row: the depth texel's upper half times d, shifted down, plus the
// bias; d steps by dd per pixel.
inline void DepthPixels16(const Tex& t, WordRun r, uint32_t d, uint32_t dd, int from, uint8_t* dst, bool inside) {
  uint16_t u = static_cast<uint16_t>(r.u + r.su * from), v = static_cast<uint16_t>(r.v + r.sv * from);
  d += dd * static_cast<uint32_t>(from);
  for (int k = from; k < r.n; ++k, dst += 2) {
    const int64_t i = inside ? IndexOf(t, u, v) : ClampedIndexOf(t, u, v);
    const uint32_t texel = Load<uint32_t>(t.bits + i * 4);
    Store<uint16_t>(dst, static_cast<uint16_t>((((texel >> 16) * d) >> 16) + WarpDepthBias16));
    u = static_cast<uint16_t>(u + r.su);
    v = static_cast<uint16_t>(v + r.sv);
    d += dd;
  }
}

// The 16-bit blend with the channel layout of the warp state.
struct Blend16Layout {
  uint32_t blue, green, redShift;
  static Blend16Layout Current() {
    return {static_cast<uint32_t>(RasterChannelMasks) & 0xFFFFu,
            static_cast<uint32_t>(RasterChannelMasks >> 32) & 0xFFFFu,
            static_cast<uint32_t>(RasterRedShift) & 15u};
  }
  uint16_t operator()(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t fu, uint32_t fv) const {
    return WarpBlend16x6(a, b, c, d, fu, fv, blue, green, redShift);
  }
};

// True when a span of the warp state can be drawn: an edge, a row, pixels.
inline bool SpanReady(const uint8_t* row) {
  return WarpSpanEdge != nullptr && row != nullptr && WarpSpanEnd > WarpSpanStart;
}

// Drives a two-pass multimedia span: run(words, inside, dst) for each block and the final run.
template <int kBytes, class Run>
inline void MmxSpan(const Tex& t, Run&& run) {
  if (!SpanReady(WarpTargetRow) || t.bits == nullptr) return;
  uint8_t* dst = WarpTargetRow + int64_t{WarpSpanStart} * kBytes;
  SegmentsTwoPass(WarpPlanP5(int64_t{WarpSpanEnd} - WarpSpanStart),
                  [&](int32_t u, int32_t v, int32_t du, int32_t dv, int n) {
                    const WordRun r = WordsOf(u, v, du, dv, n);
                    run(r, Inside(t, r), dst);
                    dst += int64_t{n} * kBytes;
                  });
}

}  // namespace warptuned
