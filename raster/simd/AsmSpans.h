// The span routines of the processor-specific rows, and which routines each row of the table uses.
// One span template serves an MMX row and the Pentium II row of the same name (their frame: exact
// points every 32 pixels kept in the span state, a tail stepped to its last pixel); the K6-3D rows
// use the single-precision frame with the emulated approximate reciprocal. Pixels go in pairs:
// the coordinates, intensity words and depth advance by one pixel's step for every pixel whatever
// the tests decide, and a pixel drawn alone in its pair takes the pair's first factors where the
// row asks so. Each span exists as SSE2 (four pixels a turn) and as a scalar twin that tests
// compare bit for bit.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "app/FloatInt.h"
#include "panorama/WarpState.h"
#include "panorama/WarpTuned.h"
#include "raster/portable/RasterBytes.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/simd/AsmPixelOps.h"
#include "raster/simd/AsmSetup.h"
#include "raster/simd/AsmSpanState.h"

// Depth-only and shadow spans.
void Zi32b32AsmMMX3();
void Zi32b15AsmMMX3();
void Zi32b32AsmK63D();
void Zi32b15AsmK63D();
void ShadowFlatPII();
void ShadowFlatPIII();  // the SSE row "ShadowFlatP!!!"
void ShadowFlatK63D();
// The fixed reciprocal estimate of the SSE shadow span: within 2^-12 of 1/x.
float AsmSseReciprocal(float x);

// The 15/16-bit colour words, fills and factors the spans read, from the target's masks.
uint64_t AsmChannelMasks1516(uint32_t redMask, uint32_t greenMask);
uint64_t AsmFillWords1516(uint32_t redMask, uint32_t greenMask);

namespace asm_spans {

using asm_ops::Op;
enum class Frame : uint8_t { Mmx, K6 };
enum class Texel : uint8_t { T8, T16, T32 };

inline constexpr size_t kPaletteBytes = 17920;

using rasterbytes::Load16;
using rasterbytes::Load32;
using rasterbytes::Store16;
using rasterbytes::Store32;
inline uint16_t AddSs16(uint16_t a, uint16_t b) {
  const int32_t s = static_cast<int16_t>(a) + static_cast<int16_t>(b);
  return static_cast<uint16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
}

// A pixel drawn alone in its pair shades with the pair's first factor.
constexpr bool LoneTakesFirstFactor(Texel x, bool z, Op o) {
  if (x == Texel::T8) return false;
  if (x == Texel::T32) return !z && o == Op::OpacityGour;
  if (z) return o == Op::AddGour || o == Op::VarGour || o == Op::VarOpacityGour;
  return o == Op::OpacityGour || o == Op::VarOpacityGour;
}
constexpr bool WritesDepth(Op o) { return o == Op::Plain || o == Op::Opacity || o == Op::Gour || o == Op::OpacityGour; }

// Every field is set by StartCtx: no default values, so that a span does not clear the whole block
// (a block clear was a third of the set-up of a short span).
struct Ctx {
  uint8_t* pix;   // pixel 0 of the span
  uint8_t* cell;  // z cell of pixel 0
  uint32_t z0, dz;
  uint16_t w0, w1;  // intensity words of the current pair
  uint16_t step2;
  asm_ops::Words words;
  asm_ops::Factors f0, f1;
  const uint8_t* palette;
  asm_ops::WordsV wv;
  // Per span constants of the SSE2 form.
  __m128i maskU, maskV, shift, key, ga0, gb0, gaPairs, gbPairs;
};

// The texel at `index` of the texture at `bits` (the loops keep the base in a local: their pixel
// stores could otherwise alias the global and force it to be read again).
template <Texel X>
inline uint32_t Fetch(const uint8_t* bits, uint32_t index) {
  if constexpr (X == Texel::T8) return bits[index];
  if constexpr (X == Texel::T16) return Load16(bits + static_cast<size_t>(index) * 2);
  if constexpr (X == Texel::T32) return Load32(bits + static_cast<size_t>(index) * 4);
}

template <int Bytes>
inline uint32_t LoadPixel(const uint8_t* p) {
  if constexpr (Bytes == 2) return Load16(p);
  if constexpr (Bytes == 4) return Load32(p);
  if constexpr (Bytes == 3) return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}
template <int Bytes>
inline void StorePixel(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 2) Store16(p, v);
  if constexpr (Bytes == 4) Store32(p, v);
  if constexpr (Bytes == 3) {
    Store16(p, v);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
}

inline uint32_t TexelIndex(uint32_t u, uint32_t v) {
  return ((u & RasterTextureMaskU) | (v & RasterTextureMaskV)) >> (RasterTextureShift & 31u);
}

// The colour of a texel for the pixel operation (palette texels through their palette block).
template <Texel X, Op O>
inline uint32_t Colour(const Ctx& c, uint32_t t, uint16_t word) {
  if constexpr (X == Texel::T8) {
    const size_t entry = asm_ops::Shaded(O) ? 768u + 256u * ((word >> 10) & 31u) + t : t;
    return Load16(c.palette + entry * 2);
  } else {
    return t;
  }
}

// Pixels [first, first + count) of the span, the first at (u, v), each next one step (du, dv)
// further. `first` is even: pairs never straddle two calls. Scalar twin.
template <Texel X, int Bytes, bool Z, Op O>
void RunScalar(Ctx& c, int32_t first, int32_t count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
  constexpr bool kPre = X == Texel::T8;
  const uint8_t* const tex = RasterTextureBits;
  if constexpr (O == Op::Plain && !Z && X != Texel::T8) {
    // Nothing to test, shade or pair: the texels are the pixels.
    uint8_t* pix = c.pix + static_cast<ptrdiff_t>(first) * Bytes;
    for (int32_t j = 0; j < count; ++j, pix += Bytes, u += du, v += dv) StorePixel<Bytes>(pix, Fetch<X>(tex, TexelIndex(u, v)));
    return;
  }
  uint32_t z = c.z0 + static_cast<uint32_t>(first) * c.dz;
  for (int32_t j = 0; j < count; j += 2) {
    const int32_t inPair = count - j >= 2 ? 2 : 1;
    bool drawn[2] = {false, false};
    uint32_t t[2] = {0, 0};
    for (int32_t p = 0; p < inPair; ++p) {
      const uint32_t zp = z + static_cast<uint32_t>(p) * c.dz;
      bool pass = true;
      // Without a depth test the span may have no z cells at all (a null row).
      if constexpr (Z) pass = zp >= Load32(c.cell + static_cast<ptrdiff_t>(first + j + p) * 4);
      if (pass) {
        t[p] = Fetch<X>(tex, TexelIndex(u + static_cast<uint32_t>(p) * du, v + static_cast<uint32_t>(p) * dv));
        if constexpr (asm_ops::Keyed(O)) pass = t[p] != RasterColourKey;
      }
      drawn[p] = pass;
    }
    uint16_t k[2] = {c.w0, c.w1};
    const asm_ops::Factors* fac[2] = {&c.f0, &c.f1};
    if (inPair == 2 && drawn[1] && !drawn[0]) {
      if (LoneTakesFirstFactor(X, Z, O)) k[1] = k[0];
      fac[1] = &c.f0;
    }
    for (int32_t p = 0; p < inPair; ++p) {
      if (!drawn[p]) continue;
      uint8_t* pix = c.pix + static_cast<ptrdiff_t>(first + j + p) * Bytes;
      uint32_t out;
      if constexpr (X == Texel::T32) {
        out = asm_ops::Shaded(O) ? asm_ops::Shade32Scalar(t[p], static_cast<uint16_t>(k[p] >> 10)) : t[p];
      } else {
        const uint32_t colour = Colour<X, O>(c, t[p], k[p]);
        const uint16_t dst = asm_ops::Blends(O) ? Load16(pix) : 0;
        out = asm_ops::PixelScalar<O>(static_cast<uint16_t>(colour), dst, static_cast<uint16_t>(k[p] >> 10), *fac[p],
                                      c.words, kPre);
      }
      if constexpr (Z && WritesDepth(O)) Store32(c.cell + static_cast<ptrdiff_t>(first + j + p) * 4, z + static_cast<uint32_t>(p) * c.dz);
      StorePixel<Bytes>(pix, out);
    }
    u += 2 * du;
    v += 2 * dv;
    z += 2 * c.dz;
    c.w0 = AddSs16(c.w0, c.step2);
    c.w1 = AddSs16(c.w1, c.step2);
  }
}

inline __m128i Lanes4(uint32_t a, uint32_t step) {
  return _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(a)),
                       _mm_set_epi32(static_cast<int32_t>(3 * step), static_cast<int32_t>(2 * step),
                                     static_cast<int32_t>(step), 0));
}
inline __m128i Words4(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  auto both = [](uint16_t w) { return static_cast<int32_t>(static_cast<uint32_t>(w) << 16 | w); };
  return _mm_set_epi32(both(d), both(c), both(b), both(a));
}
inline __m128i FactorPair(uint16_t lo, uint16_t hi) { return _mm_set1_epi32(static_cast<int32_t>(asm_ops::Join(lo, hi))); }

// Four 16-bit pixels into the low words of four lanes, and back.
inline __m128i Widen16(const uint8_t* p) { return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()); }
inline void Narrow16(uint8_t* p, __m128i v) {
  const __m128i s = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(s, s));
}

// The first n (1 to 3) of four pixels of `Bytes` bytes, in fixed-size copies.
template <int Bytes>
inline void CopyPixels(uint8_t* to, const uint8_t* from, int32_t n) {
  if (n >= 3) {
    std::memcpy(to, from, 3 * Bytes);
  } else if (n == 2) {
    std::memcpy(to, from, 2 * Bytes);
  } else {
    std::memcpy(to, from, Bytes);
  }
}

// One stretch of a span: `count` pixels, the coordinates of its first four in uu and vv.
struct Stretch {
  __m128i uu, vv;
  int32_t count;
};

// The stretch of `count` pixels from u and v by steps du and dv, given as (u, du, v, dv).
inline Stretch MakeStretch(__m128i pair, int32_t count) {
  const __m128i odd = _mm_set_epi32(-1, 0, -1, 0), high = _mm_set_epi32(-1, -1, 0, 0);
  const auto lanes = [&](__m128i a, __m128i d) {
    return _mm_add_epi32(a, _mm_add_epi32(_mm_and_si128(d, odd), _mm_and_si128(_mm_add_epi32(d, d), high)));
  };
  return {lanes(_mm_shuffle_epi32(pair, 0x00), _mm_shuffle_epi32(pair, 0x55)),
          lanes(_mm_shuffle_epi32(pair, 0xAA), _mm_shuffle_epi32(pair, 0xFF)), count};
}
inline Stretch MakeStretch(uint32_t u, uint32_t v, uint32_t du, uint32_t dv, int32_t count) {
  return MakeStretch(_mm_set_epi32(static_cast<int32_t>(dv), static_cast<int32_t>(v), static_cast<int32_t>(du),
                                   static_cast<int32_t>(u)),
                     count);
}
// Four times the step of lanes made by MakeStretch.
inline __m128i Step4(__m128i lanes) {
  return _mm_slli_epi32(_mm_shuffle_epi32(_mm_sub_epi32(_mm_shuffle_epi32(lanes, 0x55), lanes), 0), 2);
}

// Four 16-bit colours in one word, the first lowest.
inline uint64_t Join4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return uint64_t{a & 0xFFFFu} | uint64_t{b & 0xFFFFu} << 16 | uint64_t{c & 0xFFFFu} << 32 | uint64_t{d & 0xFFFFu} << 48;
}

// The SSE2 form of RunScalar over `stretches` stretches that follow each other from pixel `first`
// (`next(k)` gives stretch k), with the per-span values loaded once: four pixels (two pairs) a turn.
// A span's last group of fewer than four pixels is drawn on copies with its missing pixels left
// undrawn, which gives the same pixels as the scalar steps (an odd last pixel is a pair of one, whose
// second pixel never counts as drawn); an earlier stretch that ends inside a group hands its last
// pixels to the scalar steps (perspective blocks have 32, so none does). The intensity words of the
// four pixels stay in one register, each stepped twice a turn with the same saturating adds.
template <Texel X, int Bytes, bool Z, Op O, class Next>
[[gnu::always_inline]] inline void RunSse2(Ctx& c, int32_t first, int32_t stretches, Next next) {
  [[maybe_unused]] constexpr bool kPre = X == Texel::T8;  // read only inside the group
  constexpr bool kPartial = Z || asm_ops::Keyed(O);  // some pixels of a group may stay unwritten
  constexpr bool kLone = kPartial && (asm_ops::Shaded(O) || asm_ops::UsesFactors(O));
  // The pixel is the colour as fetched: plain texels, or palette colours shaded already.
  constexpr bool kAsFetched = O == Op::Plain || (X == Texel::T8 && O == Op::Gour);
  // Blends and shading of texels make the loop long (measured: the pairs slow those down).
  constexpr bool kIndexPairs = !asm_ops::Blends(O) && !(asm_ops::Shaded(O) && X != Texel::T8);
  const __m128i maskU = c.maskU, maskV = c.maskV, shift = c.shift, key = c.key;
  const __m128i sign = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
  const __m128i odd = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i ga0 = c.ga0, gb0 = c.gb0, gaPairs = c.gaPairs, gbPairs = c.gbPairs;
  __m128i zz = Lanes4(c.z0 + static_cast<uint32_t>(first) * c.dz, c.dz);
  const __m128i dz4 = _mm_set1_epi32(static_cast<int32_t>(4 * c.dz));
  uint8_t* pix = c.pix + static_cast<ptrdiff_t>(first) * Bytes;
  uint8_t* cell = Z ? c.cell + static_cast<ptrdiff_t>(first) * 4 : nullptr;
  const uint8_t* const tex = RasterTextureBits;
  // Palette rows: the unshaded block, or the first shaded level.
  const uint8_t* const palette = X == Texel::T8 ? c.palette + (asm_ops::Shaded(O) ? 768 * 2 : 0) : nullptr;
  const __m128i step2 = _mm_set1_epi16(static_cast<int16_t>(c.step2));
  __m128i kv = _mm_setzero_si128();
  if constexpr (asm_ops::Shaded(O)) kv = Words4(c.w0, c.w1, AddSs16(c.w0, c.step2), AddSs16(c.w1, c.step2));
  const auto keepWords = [&] {
    if constexpr (asm_ops::Shaded(O)) {
      c.w0 = static_cast<uint16_t>(_mm_cvtsi128_si32(kv));
      c.w1 = static_cast<uint16_t>(_mm_extract_epi16(kv, 2));
    }
  };
  __m128i uu, vv, du4, dv4;
  // Four pixels at p and their z cells at zc; `live` marks those of the span when not `whole` (the
  // span's last group: the others are drawn as unwritten pixels, pixels the caller does not keep).
  const auto group = [&](uint8_t* p, [[maybe_unused]] uint8_t* zc, [[maybe_unused]] __m128i live, auto wholeTag)
      __attribute__((always_inline)) {
    constexpr bool whole = decltype(wholeTag)::value;
    const __m128i index = _mm_srl_epi32(_mm_or_si128(_mm_and_si128(uu, maskU), _mm_and_si128(vv, maskV)), shift);
    uu = _mm_add_epi32(uu, du4);
    vv = _mm_add_epi32(vv, dv4);
    uint32_t i0, i1, i2, i3;
    if constexpr (kIndexPairs) {
      // Two indices a move: in a short loop the moves out of the vector registers are the scarce ones.
      const uint64_t i01 = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
      const uint64_t i23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
      i0 = static_cast<uint32_t>(i01), i1 = static_cast<uint32_t>(i01 >> 32);
      i2 = static_cast<uint32_t>(i23), i3 = static_cast<uint32_t>(i23 >> 32);
    } else {
      // One at a time: a long chain of arithmetic after the fetches wants them as early as possible.
      i0 = static_cast<uint32_t>(_mm_cvtsi128_si32(index));
      i1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1)));
      i2 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 2)));
      i3 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 3)));
    }
    // Every index lies inside the texture (the masks see to it), so all four are fetched.
    const uint32_t t0 = Fetch<X>(tex, i0), t1 = Fetch<X>(tex, i1), t2 = Fetch<X>(tex, i2), t3 = Fetch<X>(tex, i3);
    // The colours of palette texels, each through its own level's block.
    uint32_t q0 = t0, q1 = t1, q2 = t2, q3 = t3;
    if constexpr (X == Texel::T8) {
      uint32_t o0 = 0, o1 = 0, o2 = 0, o3 = 0;
      if constexpr (asm_ops::Shaded(O)) {
        const __m128i level = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(kv, 10), _mm_set1_epi16(31)), 8);
        o0 = static_cast<uint32_t>(_mm_extract_epi16(level, 0)), o1 = static_cast<uint32_t>(_mm_extract_epi16(level, 2));
        o2 = static_cast<uint32_t>(_mm_extract_epi16(level, 4)), o3 = static_cast<uint32_t>(_mm_extract_epi16(level, 6));
      }
      q0 = Load16(palette + size_t{o0 + t0} * 2), q1 = Load16(palette + size_t{o1 + t1} * 2);
      q2 = Load16(palette + size_t{o2 + t2} * 2), q3 = Load16(palette + size_t{o3 + t3} * 2);
    }
    const auto storeAsFetched = [&] {
      if constexpr (Bytes == 2) {
        const uint64_t four = Join4(q0, q1, q2, q3);
        std::memcpy(p, &four, 8);
      } else {
        StorePixel<Bytes>(p, q0);
        StorePixel<Bytes>(p + Bytes, q1);
        StorePixel<Bytes>(p + 2 * Bytes, q2);
        StorePixel<Bytes>(p + 3 * Bytes, q3);
      }
    };
    if constexpr (kAsFetched && !Z && !asm_ops::Keyed(O)) {
      // Nothing to test or shade.
      storeAsFetched();
      if constexpr (asm_ops::Shaded(O)) kv = _mm_adds_epi16(_mm_adds_epi16(kv, step2), step2);
      return;
    }
    __m128i drawn = whole ? _mm_set1_epi32(-1) : live;
    __m128i cells = _mm_setzero_si128();
    if constexpr (Z) {
      cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zc));
      drawn = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_xor_si128(cells, sign), _mm_xor_si128(zz, sign)), drawn);
    }
    if constexpr (kAsFetched && Z && whole) {
      // Every pixel passing, the usual case: colours and depths are stored as they are.
      if (_mm_movemask_epi8(drawn) == 0xFFFF) {
        storeAsFetched();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(zc), zz);
        zz = _mm_add_epi32(zz, dz4);
        if constexpr (asm_ops::Shaded(O)) kv = _mm_adds_epi16(_mm_adds_epi16(kv, step2), step2);
        return;
      }
    }
    if constexpr (asm_ops::Keyed(O)) {
      const __m128i t = _mm_set_epi32(static_cast<int32_t>(t3), static_cast<int32_t>(t2), static_cast<int32_t>(t1),
                                      static_cast<int32_t>(t0));
      drawn = _mm_andnot_si128(_mm_cmpeq_epi32(t, key), drawn);
    }
    // A group whose four pixels are all drawn needs neither the lone-pixel rule nor the old pixels.
    bool all = true;
    if constexpr (kPartial) all = _mm_movemask_epi8(drawn) == 0xFFFF;
    __m128i kf = kv;
    __m128i ga = gaPairs, gb = gbPairs;
    if constexpr (kLone) {
      if (!all) {
        // A second pixel drawn while the first of its pair is not.
        const __m128i firstDrawn = _mm_shuffle_epi32(drawn, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128i lone = _mm_and_si128(_mm_andnot_si128(firstDrawn, drawn), odd);
        if constexpr (asm_ops::Shaded(O)) {
          if (LoneTakesFirstFactor(X, Z, O)) kf = asm_ops::Sel(lone, _mm_shuffle_epi32(kf, _MM_SHUFFLE(2, 2, 0, 0)), kf);
        }
        ga = asm_ops::Sel(lone, ga0, gaPairs);
        gb = asm_ops::Sel(lone, gb0, gbPairs);
      }
    }
    if constexpr (asm_ops::Shaded(O)) kf = _mm_srli_epi16(kf, 10);
    __m128i dst = _mm_setzero_si128();
    if (asm_ops::Blends(O) || (kPartial && !all)) {
      if constexpr (Bytes == 2) dst = Widen16(p);
      if constexpr (Bytes == 4) dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if constexpr (Bytes == 3) {
        dst = _mm_set_epi32(static_cast<int32_t>(LoadPixel<3>(p + 9)), static_cast<int32_t>(LoadPixel<3>(p + 6)),
                            static_cast<int32_t>(LoadPixel<3>(p + 3)), static_cast<int32_t>(LoadPixel<3>(p)));
      }
    }
    __m128i out;
    if constexpr (X == Texel::T32) {
      const __m128i t = _mm_set_epi32(static_cast<int32_t>(t3), static_cast<int32_t>(t2), static_cast<int32_t>(t1),
                                      static_cast<int32_t>(t0));
      out = asm_ops::Shaded(O) ? asm_ops::Shade32Sse2(t, kf) : t;
    } else {
      const __m128i colour = _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<int64_t>(Join4(q0, q1, q2, q3))), _mm_setzero_si128());
      out = asm_ops::PixelSse2<O>(colour, dst, kf, ga, gb, c.wv, kPre);
    }
    if constexpr (kPartial) {
      if (!all) out = asm_ops::Sel(drawn, out, dst);
    }
    if constexpr (Bytes == 2) Narrow16(p, out);
    if constexpr (Bytes == 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    if constexpr (Bytes == 3) {
      alignas(16) uint32_t res[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(res), out);
      for (int i = 0; i < 4; ++i) StorePixel<3>(p + 3 * i, res[i]);
    }
    if constexpr (Z && WritesDepth(O)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(zc), all ? zz : asm_ops::Sel(drawn, zz, cells));
    }
    zz = _mm_add_epi32(zz, dz4);
    if constexpr (asm_ops::Shaded(O)) kv = _mm_adds_epi16(_mm_adds_epi16(kv, step2), step2);
  };
  // Plain rows also go eight pixels a turn, each texel loaded straight into its lane: fewer moves
  // out of the vector registers. False, with nothing changed, when a pixel fails its depth test:
  // the two four-pixel groups then draw them.
  constexpr bool kEights = O == Op::Plain && Bytes != 3;
  const auto eight = [&](uint8_t* p, [[maybe_unused]] uint8_t* zc) __attribute__((always_inline)) {
    const __m128i uu1 = _mm_add_epi32(uu, du4), vv1 = _mm_add_epi32(vv, dv4);
    [[maybe_unused]] __m128i zz1;
    if constexpr (Z) {
      zz1 = _mm_add_epi32(zz, dz4);
      const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zc));
      const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zc + 16));
      const __m128i fail = _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(c0, sign), _mm_xor_si128(zz, sign)),
                                        _mm_cmpgt_epi32(_mm_xor_si128(c1, sign), _mm_xor_si128(zz1, sign)));
      if (_mm_movemask_epi8(fail) != 0) return false;
    }
    const __m128i a = _mm_srl_epi32(_mm_or_si128(_mm_and_si128(uu, maskU), _mm_and_si128(vv, maskV)), shift);
    const __m128i b = _mm_srl_epi32(_mm_or_si128(_mm_and_si128(uu1, maskU), _mm_and_si128(vv1, maskV)), shift);
    const uint64_t i01 = static_cast<uint64_t>(_mm_cvtsi128_si64(a));
    const uint64_t i23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
    const uint64_t i45 = static_cast<uint64_t>(_mm_cvtsi128_si64(b));
    const uint64_t i67 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(b, b)));
    const uint32_t idx[8] = {static_cast<uint32_t>(i01), static_cast<uint32_t>(i01 >> 32), static_cast<uint32_t>(i23),
                             static_cast<uint32_t>(i23 >> 32), static_cast<uint32_t>(i45), static_cast<uint32_t>(i45 >> 32),
                             static_cast<uint32_t>(i67), static_cast<uint32_t>(i67 >> 32)};
    if constexpr (Bytes == 2) {
      // The colour of pixel i: a texel, or its palette entry.
      const auto colour = [&](auto i) __attribute__((always_inline)) {
        const uint32_t t = Fetch<X>(tex, idx[decltype(i)::value]);
        if constexpr (X == Texel::T8) return static_cast<int>(Load16(palette + size_t{t} * 2));
        return static_cast<int>(t);
      };
      __m128i out = _mm_cvtsi32_si128(colour(std::integral_constant<int, 0>{}));
      out = _mm_insert_epi16(out, colour(std::integral_constant<int, 1>{}), 1);
      out = _mm_insert_epi16(out, colour(std::integral_constant<int, 2>{}), 2);
      out = _mm_insert_epi16(out, colour(std::integral_constant<int, 3>{}), 3);
      out = _mm_insert_epi16(out, colour(std::integral_constant<int, 4>{}), 4);
      out = _mm_insert_epi16(out, colour(std::integral_constant<int, 5>{}), 5);
      out = _mm_insert_epi16(out, colour(std::integral_constant<int, 6>{}), 6);
      out = _mm_insert_epi16(out, colour(std::integral_constant<int, 7>{}), 7);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    } else {
      const auto four = [&](int i) __attribute__((always_inline)) {
        const auto lane = [&](int k) { return _mm_cvtsi32_si128(static_cast<int>(Fetch<X>(tex, idx[i + k]))); };
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(lane(0), lane(1)), _mm_unpacklo_epi32(lane(2), lane(3)));
      };
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), four(0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), four(4));
    }
    if constexpr (Z) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(zc), zz);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(zc + 16), zz1);
      zz = _mm_add_epi32(zz1, dz4);
    }
    uu = _mm_add_epi32(uu1, du4);
    vv = _mm_add_epi32(vv1, dv4);
    return true;
  };
  int32_t at = first;
  for (int32_t k = 0; k < stretches; ++k) {
    const Stretch st = next(k);
    const int32_t count = st.count;
    uu = st.uu, vv = st.vv;
    du4 = Step4(uu), dv4 = Step4(vv);
    int32_t j = 0;
    if constexpr (kEights) {
      const auto eights = [&]() __attribute__((always_inline)) {
        if (!eight(pix, cell)) {
          group(pix, Z ? cell : nullptr, __m128i{}, std::true_type{});
          group(pix + 4 * Bytes, Z ? cell + 16 : nullptr, __m128i{}, std::true_type{});
        }
        pix += 8 * Bytes;
        if constexpr (Z) cell += 32;
      };
      if (count == 32) {
        // A whole perspective block in straight code: leaving a loop every 32 pixels costs more
        // than the pixels' own steps.
        eights(), eights(), eights(), eights();
        j = 32;
      } else {
        for (; count - j >= 8; j += 8) eights();
      }
    }
    for (; count - j >= 4; j += 4, pix += 4 * Bytes, cell += Z ? 16 : 0) group(pix, cell, __m128i{}, std::true_type{});
    if (j < count && k + 1 == stretches) {
      // The span's last 1 to 3 pixels: a group drawn on copies, of which only those pixels go back.
      const int32_t rem = count - j;
      alignas(16) uint8_t pixels[16] = {}, cells[16] = {};
      CopyPixels<Bytes>(pixels, pix, rem);
      if constexpr (Z) CopyPixels<4>(cells, cell, rem);
      const __m128i before = kv;
      group(pixels, cells, _mm_cmpgt_epi32(_mm_set1_epi32(rem), _mm_set_epi32(3, 2, 1, 0)), std::false_type{});
      // The words stepped once for each pair begun.
      if (rem <= 2) kv = _mm_adds_epi16(before, step2);
      CopyPixels<Bytes>(pix, pixels, rem);
      if constexpr (Z && WritesDepth(O)) CopyPixels<4>(cell, cells, rem);
      break;
    }
    if (j < count) {
      keepWords();
      // The lanes hold the coordinates of the next pixels and their steps.
      const uint32_t u = static_cast<uint32_t>(_mm_cvtsi128_si32(uu)), v = static_cast<uint32_t>(_mm_cvtsi128_si32(vv));
      const uint32_t du = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(uu, 1))) - u;
      const uint32_t dv = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(vv, 1))) - v;
      RunScalar<X, Bytes, Z, O>(c, at + j, count - j, u, v, du, dv);
      at += count;
      // Carry on from what the scalar steps left.
      if constexpr (asm_ops::Shaded(O)) kv = Words4(c.w0, c.w1, AddSs16(c.w0, c.step2), AddSs16(c.w1, c.step2));
      zz = Lanes4(c.z0 + static_cast<uint32_t>(at) * c.dz, c.dz);
      pix = c.pix + static_cast<ptrdiff_t>(at) * Bytes;
      if constexpr (Z) cell = c.cell + static_cast<ptrdiff_t>(at) * 4;
      continue;
    }
    at += count;
  }
  keepWords();
}

template <Texel X, int Bytes, bool Z, Op O, bool Sse>
[[gnu::always_inline]] inline void Run(Ctx& c, int32_t first, int32_t count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
  if constexpr (Sse) {
    RunSse2<X, Bytes, Z, O>(c, first, 1, [&](int32_t) { return MakeStretch(u, v, du, dv, count); });
  } else {
    RunScalar<X, Bytes, Z, O>(c, first, count, u, v, du, dv);
  }
}

// The colour words are read by every 15/16-bit operation but a copy of the colour.
constexpr bool NeedsWords(Texel x, Op o) {
  if (x == Texel::T32 || o == Op::Plain || o == Op::Opacity) return false;
  return !(x == Texel::T8 && (o == Op::Gour || o == Op::OpacityGour));
}

inline asm_ops::Words WordsFromGlobals() {
  const uint32_t m = static_cast<uint32_t>(RasterChannelMasks);
  const uint32_t fl = static_cast<uint32_t>(RasterRedShift);
  return {asm_ops::LoW(m), asm_ops::HiW(m), asm_ops::LoW(fl), asm_ops::HiW(fl)};
}

// The per-span values, only those the operation reads: a short span costs little more than its
// pixels.
template <Frame Fr, Texel X, int Bytes, bool Z, Op O>
inline Ctx StartCtx(int32_t xl) {
  const AsmSpanStateBlock& s = AsmSpanState;
  Ctx c;
  c.pix = s.TargetRow + static_cast<ptrdiff_t>(xl) * Bytes;
  c.cell = Z && s.DepthRow != nullptr ? s.DepthRow + static_cast<ptrdiff_t>(xl) * 4 : nullptr;
  c.z0 = 0;
  c.dz = Z ? static_cast<uint32_t>(s.DepthStep) : 0u;
  c.w0 = c.w1 = 0;
  c.step2 = asm_ops::Shaded(O) ? s.IntensityStepWords[0] : uint16_t{0};
  if constexpr (NeedsWords(X, O)) {
    c.words = WordsFromGlobals();
    c.wv = asm_ops::MakeWordsV(c.words);
  } else {
    c.words = {};
    c.wv = asm_ops::MakeWordsV(c.words);
  }
  c.maskU = _mm_set1_epi32(static_cast<int32_t>(RasterTextureMaskU));
  c.maskV = _mm_set1_epi32(static_cast<int32_t>(RasterTextureMaskV));
  c.shift = _mm_cvtsi32_si128(static_cast<int32_t>(RasterTextureShift & 31u));
  c.key = asm_ops::Keyed(O) ? _mm_set1_epi32(static_cast<int32_t>(RasterColourKey)) : _mm_setzero_si128();
  if constexpr (asm_ops::UsesFactors(O)) {
    const uint64_t a = RasterVarFactorsA, b = RasterVarFactorsB;
    c.f0 = {static_cast<uint16_t>(a), static_cast<uint16_t>(a >> 16), static_cast<uint16_t>(b), static_cast<uint16_t>(b >> 16)};
    c.f1 = {static_cast<uint16_t>(a >> 32), static_cast<uint16_t>(a >> 48), static_cast<uint16_t>(b >> 32),
            static_cast<uint16_t>(b >> 48)};
    const auto pair = [](uint16_t lo, uint16_t hi) { return _mm_set1_epi32(static_cast<int32_t>(asm_ops::Join(lo, hi))); };
    c.ga0 = pair(c.f0.gaA, c.f0.gaB);
    c.gb0 = pair(c.f0.gbA, c.f0.gbB);
    const __m128i ga1 = pair(c.f1.gaA, c.f1.gaB), gb1 = pair(c.f1.gbA, c.f1.gbB);
    c.gaPairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(c.ga0, ga1), _mm_unpacklo_epi32(c.ga0, ga1));
    c.gbPairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(c.gb0, gb1), _mm_unpacklo_epi32(c.gb0, gb1));
  } else {
    c.f0 = c.f1 = {};
    c.ga0 = c.gb0 = c.gaPairs = c.gbPairs = _mm_setzero_si128();
  }
  c.palette = X == Texel::T8 ? RasterTextureBits - kPaletteBytes : nullptr;
  return c;
}

inline uint32_t Shl6(int32_t v) { return static_cast<uint32_t>(v) << 6; }

// Two truncations side by side: out of range and NaN give INT32_MIN, as SaturatingTruncToInt32 does.
inline void Trunc2(__m128d v, int32_t out[2]) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(v)); }

// The perspective part of the MMX and Pentium II frame for the SSE2 spans: the same sums, products
// and truncations as the scalar frame below, u and v side by side, the depths of all block
// boundaries summed first so that their reciprocals divide two at a time, and every block drawn in
// one pass.
template <Texel X, int Bytes, bool Z, Op O>
void PerspectiveSse2(Ctx& c, const RasterEdge* e, double d, int32_t n) {
  AsmSpanStateBlock& s = AsmSpanState;
  const double zz = static_cast<double>(e->w) + static_cast<double>(RasterDzDx) * d;
  __m128d uv = _mm_set_pd(static_cast<double>(e->v) + static_cast<double>(RasterDvDx) * d,
                          static_cast<double>(e->u) + static_cast<double>(RasterDuDx) * d);
  const AsmBlockPlan plan = AsmPlanBlocks(n);
  s.FullBlocks = plan.fullBlocks;
  s.TailPixels = plan.tailPixels;
  const int32_t full = plan.fullBlocks;
  const int32_t e1 = plan.tailPixels - 1;
  const double count = CountTable[static_cast<size_t>(e1)][0];
  const double recip = ReciprocalTable[static_cast<size_t>(e1)][0];
  // The reciprocals of the depths at each block boundary, then at the last pixel, divided two at a
  // time. Each pair is joined in registers: reading it back from two separate stores would stall.
  alignas(16) double depth[kAsmPerspPointCapacity + 2];
  const double dz32 = static_cast<double>(RasterDzDx32);
  const double dzLast = static_cast<double>(RasterDzDx) * count;
  // Depth j + 1 from depth j; past the last pixel, 1 (the other half of a last pair).
  const auto after = [&](int32_t j, double dj) { return j < full ? dj + dz32 : j == full ? dj + dzLast : 1.0; };
  const __m128d one = _mm_set1_pd(1.0);
  double dj = zz;
  for (int32_t j = 0; j <= full + 1; j += 2) {
    const double dk = after(j, dj);
    _mm_store_pd(depth + j, _mm_div_pd(one, _mm_unpacklo_pd(_mm_set_sd(dj), _mm_set_sd(dk))));
    dj = after(j + 1, dk);
  }
  __m128d uvr = _mm_mul_pd(uv, _mm_set1_pd(depth[0]));
  s.TailStepU.f = static_cast<float>(_mm_cvtsd_f64(uvr));
  s.TailStepV.f = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(uvr, uvr)));
  Trunc2(uvr, s.PerspPoints[0]);
  s.SpanStartDepth.f = static_cast<float>(zz);
  if constexpr (Z) {
    c.z0 = static_cast<uint32_t>(AsmTrunc(static_cast<double>(s.SpanStartDepth.f) * 2147483648.0));
    s.SpanStartDepth.i = static_cast<int32_t>(c.z0);
  }
  const __m128d duv32 = _mm_set_pd(static_cast<double>(RasterDvDx32), static_cast<double>(RasterDuDx32));
  for (int32_t j = 1; j <= full; ++j) {
    uv = _mm_add_pd(uv, duv32);
    uvr = _mm_mul_pd(uv, _mm_set1_pd(depth[j]));
    Trunc2(uvr, s.PerspPoints[j]);
  }
  if (full > 0) {
    s.TailStepU.f = static_cast<float>(_mm_cvtsd_f64(uvr));
    s.TailStepV.f = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(uvr, uvr)));
    s.BlocksLeft = 1;
  }
  const __m128d duv = _mm_set_pd(static_cast<double>(RasterDvDx), static_cast<double>(RasterDuDx));
  const __m128d uve = _mm_add_pd(uv, _mm_mul_pd(duv, _mm_set1_pd(count)));
  const __m128d start = _mm_set_pd(static_cast<double>(s.TailStepV.f), static_cast<double>(s.TailStepU.f));
  int32_t tail[2];
  Trunc2(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(uve, _mm_set1_pd(depth[full + 1])), start), _mm_set1_pd(recip)), tail);
  s.TailStepU.i = tail[0];
  s.TailStepV.i = tail[1];
  const int32_t(*const points)[2] = s.PerspPoints;
  RunSse2<X, Bytes, Z, O>(c, 0, full + 1, [&](int32_t j) {
    if (j == full) {
      const uint32_t ua = static_cast<uint32_t>(points[j][0]), va = static_cast<uint32_t>(points[j][1]);
      return MakeStretch(ua << 6, va << 6, Shl6(tail[0]), Shl6(tail[1]), plan.tailPixels);
    }
    // (ua, va, ub, vb): starts ua << 6, va << 6 and steps ((ub >> 5) - (ua >> 5)) << 6, the same for v.
    const __m128i ab = _mm_loadu_si128(reinterpret_cast<const __m128i*>(points[j]));
    const __m128i b5 = _mm_srli_epi32(ab, 5);
    const __m128i step = _mm_slli_epi32(_mm_sub_epi32(_mm_shuffle_epi32(b5, _MM_SHUFFLE(3, 2, 3, 2)), b5), 6);
    return MakeStretch(_mm_unpacklo_epi32(_mm_slli_epi32(ab, 6), step), 32);
  });
}

// The MMX and Pentium II frame (x87 precision: double).
template <Texel X, int Bytes, bool Persp, bool Z, Op O, bool Sse>
void SpanMmx() {
  AsmSpanStateBlock& s = AsmSpanState;
  const RasterEdge* e = s.SavedLeftEdge;
  const int32_t xl = s.SpanLeft, xr = s.SpanRight;
  const int32_t n = xr - xl;
  if (e == nullptr || n < 1 || n > kAsmMaxSpanPixels) return;
  s.SpanLeft = xl + 1;
  s.SpanPixels = n;
  Ctx c = StartCtx<Frame::Mmx, X, Bytes, Z, O>(xl);
  const double d = static_cast<double>(xl + 1) - static_cast<double>(e->x);
  if constexpr (asm_ops::Shaded(O)) {
    const int32_t i0 = AsmTrunc(static_cast<double>(e->c2) + static_cast<double>(RasterDcDx) * d);
    s.SpanStartIntensity = i0;
    c.w0 = static_cast<uint16_t>(i0);
    c.w1 = static_cast<uint16_t>(static_cast<uint32_t>(i0) + static_cast<uint32_t>(s.IntensityStep));
  }
  if constexpr (!Persp) {
    const int32_t u0 = AsmTrunc(static_cast<double>(e->u) + static_cast<double>(RasterDuDx) * d);
    const int32_t v0 = AsmTrunc(static_cast<double>(e->v) + static_cast<double>(RasterDvDx) * d);
    s.SpanStartU = u0;
    s.SpanStartV = v0;
    if constexpr (Z) {
      c.z0 = static_cast<uint32_t>(AsmTrunc(static_cast<double>(e->w) + static_cast<double>(RasterDzDx) * d));
      s.SpanStartDepth.i = static_cast<int32_t>(c.z0);
    }
    Run<X, Bytes, Z, O, Sse>(c, 0, n, Shl6(u0), Shl6(v0), static_cast<uint32_t>(s.LinearStepU),
                             static_cast<uint32_t>(s.LinearStepV));
  } else if constexpr (Sse) {
    PerspectiveSse2<X, Bytes, Z, O>(c, e, d, n);
  } else {
    double zz = static_cast<double>(e->w) + static_cast<double>(RasterDzDx) * d;
    double uu = static_cast<double>(e->u) + static_cast<double>(RasterDuDx) * d;
    double vv = static_cast<double>(e->v) + static_cast<double>(RasterDvDx) * d;
    double r = 1.0 / zz;
    s.TailStepU.f = static_cast<float>(uu * r);
    s.TailStepV.f = static_cast<float>(vv * r);
    s.PerspPoints[0][0] = SaturatingTruncToInt32(uu * r);
    s.PerspPoints[0][1] = SaturatingTruncToInt32(vv * r);
    s.SpanStartDepth.f = static_cast<float>(zz);
    if constexpr (Z) {
      c.z0 = static_cast<uint32_t>(SaturatingTruncToInt32(static_cast<double>(s.SpanStartDepth.f) * 2147483648.0));
      s.SpanStartDepth.i = static_cast<int32_t>(c.z0);
    }
    const AsmBlockPlan plan = AsmPlanBlocks(n);
    s.FullBlocks = plan.fullBlocks;
    s.TailPixels = plan.tailPixels;
    // u and v side by side: the same sums and products lane by lane, and a truncation without
    // branches (out of range and NaN give INT32_MIN, as SaturatingTruncToInt32 does).
    __m128d uv = _mm_set_pd(vv, uu);
    const __m128d duv32 = _mm_set_pd(static_cast<double>(RasterDvDx32), static_cast<double>(RasterDuDx32));
    const double dz32 = static_cast<double>(RasterDzDx32);
    __m128d uvr = _mm_setzero_pd();
    for (int32_t j = 1; j <= plan.fullBlocks; ++j) {
      zz += dz32;
      uv = _mm_add_pd(uv, duv32);
      uvr = _mm_mul_pd(uv, _mm_set1_pd(1.0 / zz));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(s.PerspPoints[j]), _mm_cvttpd_epi32(uvr));
    }
    if (plan.fullBlocks > 0) {
      s.TailStepU.f = static_cast<float>(_mm_cvtsd_f64(uvr));
      s.TailStepV.f = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(uvr, uvr)));
      uu = _mm_cvtsd_f64(uv);
      vv = _mm_cvtsd_f64(_mm_unpackhi_pd(uv, uv));
    }
    const int32_t e1 = plan.tailPixels - 1;
    const double count = CountTable[static_cast<size_t>(e1)][0];
    const double recip = ReciprocalTable[static_cast<size_t>(e1)][0];
    const double ze = zz + static_cast<double>(RasterDzDx) * count;
    const double ue = uu + static_cast<double>(RasterDuDx) * count;
    const double ve = vv + static_cast<double>(RasterDvDx) * count;
    const double re = 1.0 / ze;
    const int32_t tu = SaturatingTruncToInt32((ue * re - static_cast<double>(s.TailStepU.f)) * recip);
    const int32_t tv = SaturatingTruncToInt32((ve * re - static_cast<double>(s.TailStepV.f)) * recip);
    s.TailStepU.i = tu;
    s.TailStepV.i = tv;
    for (int32_t j = 0; j < plan.fullBlocks; ++j) {
      const uint32_t ua = static_cast<uint32_t>(s.PerspPoints[j][0]), va = static_cast<uint32_t>(s.PerspPoints[j][1]);
      const uint32_t ub = static_cast<uint32_t>(s.PerspPoints[j + 1][0]), vb = static_cast<uint32_t>(s.PerspPoints[j + 1][1]);
      s.BlocksLeft = plan.fullBlocks - j;
      Run<X, Bytes, Z, O, Sse>(c, 32 * j, 32, ua << 6, va << 6, ((ub >> 5) - (ua >> 5)) << 6, ((vb >> 5) - (va >> 5)) << 6);
    }
    const int32_t* point = s.PerspPoints[plan.fullBlocks];
    Run<X, Bytes, Z, O, Sse>(c, 32 * plan.fullBlocks, plan.tailPixels, Shl6(point[0]), Shl6(point[1]), Shl6(tu), Shl6(tv));
  }
}

inline float ExpAdd31(float z) {
  uint32_t bits;
  std::memcpy(&bits, &z, 4);
  if (((bits >> 23) & 0xFFu) >= 255u - 31u) return z < 0 ? -3.4028235e38f : 3.4028235e38f;
  bits += AsmSpanStateBlock::ExpBias31Pair[0];
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

// The K6-3D frame: single precision, approximate reciprocals, truncating conversions.
template <Texel X, int Bytes, bool Persp, bool Z, Op O, bool Sse>
void SpanK6() {
  AsmSpanStateBlock& s = AsmSpanState;
  const RasterEdge* e = s.SavedLeftEdge;
  const int32_t xs = s.SpanLeft, xe = s.SpanRight;
  const int32_t n = xe - xs;
  if (e == nullptr || n < 1 || n > kAsmMaxSpanPixels) return;
  s.SpanPixels = n;
  Ctx c = StartCtx<Frame::K6, X, Bytes, Z, O>(xs);
  const float t = static_cast<float>(xs + 1) - e->x;
  if constexpr (asm_ops::Shaded(O)) {
    const int32_t i0 = WarpK6FloatToInt(e->c2 + t * RasterDcDx);
    s.SpanStartIntensity = i0;
    c.w0 = static_cast<uint16_t>(i0);
    c.w1 = Persp ? AddSs16(c.w0, static_cast<uint16_t>(s.IntensityStep))
                 : static_cast<uint16_t>(static_cast<uint32_t>(i0) + static_cast<uint32_t>(s.IntensityStep));
  }
  if constexpr (!Persp) {
    const int32_t u0 = WarpK6FloatToInt(e->u + t * RasterDuDx);
    const int32_t v0 = WarpK6FloatToInt(e->v + t * RasterDvDx);
    if constexpr (Z) c.z0 = static_cast<uint32_t>(WarpK6FloatToInt(e->w + t * RasterDzDx));
    Run<X, Bytes, Z, O, Sse>(c, 0, n, Shl6(u0), Shl6(v0), static_cast<uint32_t>(s.LinearStepU),
                             static_cast<uint32_t>(s.LinearStepV));
  } else {
    float w = e->w + t * RasterDzDx;
    float uu = e->u + t * RasterDuDx;
    float vv = e->v + t * RasterDvDx;
    float r = WarpK6Reciprocal(w);
    float us = uu * r, vs = vv * r;
    if constexpr (Z) c.z0 = static_cast<uint32_t>(WarpK6FloatToInt(ExpAdd31(w)));
    int32_t at = 0;
    s.BlocksLeft = n / 32;
    for (; n - at >= 32; at += 32) {
      w += RasterDzDx32;
      uu += RasterDuDx32;
      vv += RasterDvDx32;
      r = WarpK6Reciprocal(w);
      const float ue = uu * r, ve = vv * r;
      s.PairScratch2[0] = w;
      s.PairScratch3[0] = ue, s.PairScratch3[1] = ve;
      const int32_t du = WarpK6FloatToInt(ue - us), dv = WarpK6FloatToInt(ve - vs);
      Run<X, Bytes, Z, O, Sse>(c, at, 32, Shl6(WarpK6FloatToInt(us)), Shl6(WarpK6FloatToInt(vs)), Shl6(du >> 5),
                               Shl6(dv >> 5));
      us = ue, vs = ve;
      --s.BlocksLeft;
    }
    s.PairScratch[0] = us, s.PairScratch[1] = vs;
    const int32_t m = n - at;
    if (m == 1) {
      Run<X, Bytes, Z, O, Sse>(c, at, 1, Shl6(WarpK6FloatToInt(us)), Shl6(WarpK6FloatToInt(vs)), 0, 0);
    } else if (m >= 2) {
      const float cm = CountTable[static_cast<size_t>(m - 1)][0];
      const float rm = ReciprocalTable[static_cast<size_t>(m - 1)][0];
      const float wm = w + cm * RasterDzDx;
      const float um = uu + cm * RasterDuDx;
      const float vm = vv + cm * RasterDvDx;
      const float re = WarpK6Reciprocal(wm);
      const int32_t du = WarpK6FloatToInt((um * re - us) * rm);
      const int32_t dv = WarpK6FloatToInt((vm * re - vs) * rm);
      Run<X, Bytes, Z, O, Sse>(c, at, m, Shl6(WarpK6FloatToInt(us)), Shl6(WarpK6FloatToInt(vs)), Shl6(du), Shl6(dv));
    }
  }
}

template <Frame Fr, Texel X, int Bytes, bool Persp, bool Z, Op O, bool Sse>
void Span() {
  if constexpr (Fr == Frame::Mmx) {
    SpanMmx<X, Bytes, Persp, Z, O, Sse>();
  } else {
    SpanK6<X, Bytes, Persp, Z, O, Sse>();
  }
}

// Every span is compiled once, in AsmSpans{Mmx,K6}{,Scalar}.cpp (one frame and one kind a file),
// not in each file that takes its address: a file that includes this one compiles quickly, and the
// spans compile side by side.
#define ZOR_ASM_SPAN_OPS4(KW, Fr, X, B, P, Z, S)      \
  KW void Span<Fr, X, B, P, Z, Op::Plain, S>();       \
  KW void Span<Fr, X, B, P, Z, Op::Opacity, S>();     \
  KW void Span<Fr, X, B, P, Z, Op::Gour, S>();        \
  KW void Span<Fr, X, B, P, Z, Op::OpacityGour, S>();
#define ZOR_ASM_SPAN_OPS13(KW, Fr, X, B, P, Z, S)        \
  ZOR_ASM_SPAN_OPS4(KW, Fr, X, B, P, Z, S)               \
  KW void Span<Fr, X, B, P, Z, Op::Add, S>();            \
  KW void Span<Fr, X, B, P, Z, Op::SrcSubDest, S>();     \
  KW void Span<Fr, X, B, P, Z, Op::DestSubSrc, S>();     \
  KW void Span<Fr, X, B, P, Z, Op::AddGour, S>();        \
  KW void Span<Fr, X, B, P, Z, Op::AddVar, S>();         \
  KW void Span<Fr, X, B, P, Z, Op::SrcSubDestVar, S>();  \
  KW void Span<Fr, X, B, P, Z, Op::DestSubSrcVar, S>();  \
  KW void Span<Fr, X, B, P, Z, Op::VarGour, S>();        \
  KW void Span<Fr, X, B, P, Z, Op::VarOpacityGour, S>();
#define ZOR_ASM_SPAN_PZ(OPS, KW, Fr, X, B, S) \
  OPS(KW, Fr, X, B, false, false, S)          \
  OPS(KW, Fr, X, B, false, true, S)           \
  OPS(KW, Fr, X, B, true, false, S)           \
  OPS(KW, Fr, X, B, true, true, S)
// Every span of one frame, SSE2 (S true) or scalar twin (S false).
#define ZOR_ASM_SPANS(KW, Fr, S)                                \
  ZOR_ASM_SPAN_PZ(ZOR_ASM_SPAN_OPS13, KW, Fr, Texel::T8, 2, S)  \
  ZOR_ASM_SPAN_PZ(ZOR_ASM_SPAN_OPS13, KW, Fr, Texel::T16, 2, S) \
  ZOR_ASM_SPAN_PZ(ZOR_ASM_SPAN_OPS4, KW, Fr, Texel::T32, 3, S)  \
  ZOR_ASM_SPAN_PZ(ZOR_ASM_SPAN_OPS4, KW, Fr, Texel::T32, 4, S)
ZOR_ASM_SPANS(extern template, Frame::Mmx, true)
ZOR_ASM_SPANS(extern template, Frame::Mmx, false)
ZOR_ASM_SPANS(extern template, Frame::K6, true)
ZOR_ASM_SPANS(extern template, Frame::K6, false)

template <Frame Fr, Texel X, int Bytes, bool P, bool Z, bool Sse, size_t... I>
constexpr std::array<WarpRoutine, sizeof...(I)> OpRow(std::index_sequence<I...>) {
  return {&Span<Fr, X, Bytes, P, Z, static_cast<Op>(I), Sse>...};
}

template <Frame Fr, Texel X, int Bytes, bool Sse>
constexpr WarpRoutine PickSpan(bool persp, bool z, Op op) {
  constexpr size_t kOps = X == Texel::T32 ? 4 : asm_ops::kOpCount;
  constexpr auto a = OpRow<Fr, X, Bytes, false, false, Sse>(std::make_index_sequence<kOps>());
  constexpr auto b = OpRow<Fr, X, Bytes, false, true, Sse>(std::make_index_sequence<kOps>());
  constexpr auto c = OpRow<Fr, X, Bytes, true, false, Sse>(std::make_index_sequence<kOps>());
  constexpr auto d = OpRow<Fr, X, Bytes, true, true, Sse>(std::make_index_sequence<kOps>());
  const size_t i = static_cast<size_t>(op);
  if (i >= kOps) return nullptr;
  return persp ? (z ? d[i] : c[i]) : (z ? b[i] : a[i]);
}

constexpr Op OpOf(uint32_t f) {
  using namespace RasterFeature;
  const bool key = f & kOpacity, gour = f & kGouraud, var = f & kVarTransparency;
  const bool add = f & kAdd, ssd = f & kSrcSubDest, dss = f & kDestSubSrc;
  if (var) {
    if (gour) return key ? Op::VarOpacityGour : Op::VarGour;
    return add ? Op::AddVar : ssd ? Op::SrcSubDestVar : Op::DestSubSrcVar;
  }
  if (add) return gour ? Op::AddGour : Op::Add;
  if (ssd) return Op::SrcSubDest;
  if (dss) return Op::DestSubSrc;
  if (gour) return key ? Op::OpacityGour : Op::Gour;
  return key ? Op::Opacity : Op::Plain;
}

// The span of a textured row: class frame, texel kind, target bytes and features. `sse` false
// gives the scalar twin.
constexpr WarpRoutine SpanFor(bool k6, uint32_t targetBits, uint32_t f, bool sse = true) {
  using namespace RasterFeature;
  const bool persp = f & kPerspective, z = f & kZBuffer;
  const Op op = OpOf(f);
  const Texel x = (f & kTexel8) ? Texel::T8 : (f & kTexel32) ? Texel::T32 : Texel::T16;
  if (x == Texel::T32) {
    const bool t24 = targetBits & 0x08u;
    if (k6) {
      if (sse) return t24 ? PickSpan<Frame::K6, Texel::T32, 3, true>(persp, z, op) : PickSpan<Frame::K6, Texel::T32, 4, true>(persp, z, op);
      return t24 ? PickSpan<Frame::K6, Texel::T32, 3, false>(persp, z, op) : PickSpan<Frame::K6, Texel::T32, 4, false>(persp, z, op);
    }
    if (sse) return t24 ? PickSpan<Frame::Mmx, Texel::T32, 3, true>(persp, z, op) : PickSpan<Frame::Mmx, Texel::T32, 4, true>(persp, z, op);
    return t24 ? PickSpan<Frame::Mmx, Texel::T32, 3, false>(persp, z, op) : PickSpan<Frame::Mmx, Texel::T32, 4, false>(persp, z, op);
  }
  if (x == Texel::T8) {
    if (k6) return sse ? PickSpan<Frame::K6, Texel::T8, 2, true>(persp, z, op) : PickSpan<Frame::K6, Texel::T8, 2, false>(persp, z, op);
    return sse ? PickSpan<Frame::Mmx, Texel::T8, 2, true>(persp, z, op) : PickSpan<Frame::Mmx, Texel::T8, 2, false>(persp, z, op);
  }
  if (k6) return sse ? PickSpan<Frame::K6, Texel::T16, 2, true>(persp, z, op) : PickSpan<Frame::K6, Texel::T16, 2, false>(persp, z, op);
  return sse ? PickSpan<Frame::Mmx, Texel::T16, 2, true>(persp, z, op) : PickSpan<Frame::Mmx, Texel::T16, 2, false>(persp, z, op);
}

}  // namespace asm_spans

struct AsmRoutineSet {
  WarpRoutine setup = nullptr;
  WarpRoutine edge = nullptr;
  WarpRoutine span = nullptr;
};

// The routines of a processor-specific row: its class bits, target-kind bits and features.
constexpr AsmRoutineSet AsmRoutinesFor(uint32_t cls, uint32_t targetBits, uint32_t f, bool sse = true) {
  using namespace RasterFeature;
  const bool k6 = cls == 0x10u;
  const bool mmx = cls == 0x04u;
  if (f & kShadow) {
    if (k6) return {&RasterTriangleShadowK63D, &RasterEdgeWalkShadowK63D, &ShadowFlatK63D};
    return {&RasterTriangleShadowPII, &RasterEdgeWalkShadowPII, cls == 0x20u ? &ShadowFlatPIII : &ShadowFlatPII};
  }
  if (!(f & kTextured)) {
    const bool b15 = f & kZ16;
    if (k6) return {&RasterTriangleDepthOnlyK63D, &RasterEdgeWalkDepthOnlyK63D, b15 ? &Zi32b15AsmK63D : &Zi32b32AsmK63D};
    if (mmx) return {&RasterTriangleDepthOnlyMX, &RasterEdgeWalkDepthOnlyMX, &Zi32b15AsmMMX3};
    return {&RasterTriangleDepthOnlyPII, &RasterEdgeWalkDepthOnlyPII, b15 ? &Zi32b15AsmMMX3 : &Zi32b32AsmMMX3};
  }
  const bool z = f & kZBuffer, p = f & kPerspective, g = f & kGouraud;
  const int pair = (z ? 4 : 0) + (p ? 2 : 0) + (g ? 1 : 0);
#define ZOR_PAIR(SUFFIX)                                                                                        \
  switch (pair) {                                                                                               \
    case 0: set = {&RasterTriangleLinear##SUFFIX, &RasterEdgeWalkLinear##SUFFIX, nullptr}; break;               \
    case 1: set = {&RasterTriangleLinearGouraudmono##SUFFIX, &RasterEdgeWalkLinearGouraudmono##SUFFIX, nullptr}; break; \
    case 2: set = {&RasterTriangleFastPerspective##SUFFIX, &RasterEdgeWalkFastPerspective##SUFFIX, nullptr}; break; \
    case 3: set = {&RasterTriangleFastPerspectiveGouraudmono##SUFFIX, &RasterEdgeWalkFastPerspectiveGouraudmono##SUFFIX, nullptr}; break; \
    case 4: set = {&RasterTriangleZi32Linear##SUFFIX, &RasterEdgeWalkZi32Linear##SUFFIX, nullptr}; break;       \
    case 5: set = {&RasterTriangleZi32LinearGouraudmono##SUFFIX, &RasterEdgeWalkZi32LinearGouraudmono##SUFFIX, nullptr}; break; \
    case 6: set = {&RasterTriangleZi32FastPerspective##SUFFIX, &RasterEdgeWalkZi32FastPerspective##SUFFIX, nullptr}; break; \
    default: set = {&RasterTriangleZi32FastPerspectiveGouraudmono##SUFFIX, &RasterEdgeWalkZi32FastPerspectiveGouraudmono##SUFFIX, nullptr}; break; \
  }
  AsmRoutineSet set;
  if (k6) {
    ZOR_PAIR(K63D)
  } else if (mmx) {
    ZOR_PAIR(MX)
  } else {
    ZOR_PAIR(PII)
  }
#undef ZOR_PAIR
  set.span = asm_spans::SpanFor(k6, targetBits, f, sse);
  return set;
}
