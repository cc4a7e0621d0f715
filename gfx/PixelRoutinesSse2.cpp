// The SSE2 pixel routines: the lane arithmetic of the portable set (16-bit multiplies whose
// products stay below 65536, truncating shifts, saturating byte adds), several pixels a step.
// Row ends that do not fill a step run the portable routine on the rest of the row.
#include <emmintrin.h>

#include <cstring>

#include "gfx/PixelRoutines.h"
#include "gfx/PixelRoutinesInternal.h"

using namespace pixelroutines;

namespace {

__m128i LoadU128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void StoreU128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128i LoadU64(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void StoreU64(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// (s * a + d * na) >> 8 on 16-bit lanes; every product and the sum stay below 65536.
__m128i Mix16(__m128i s, __m128i d, __m128i a, __m128i na) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, na)), 8);
}

// Walks the rows (source rows `width` pixels apart, destination rows `destinationPitch`): on
// each, step(s, d, y) for every whole step of kStep pixels of the first `used` pixels, then
// tail(s, d, pixels left, y) for what remains of them.
template <int kSourceBytes, int kDestinationBytes, int kStep, class StepFn, class TailFn>
void StepRows(const void* source, void* destination, int32_t width, int32_t height,
              int32_t destinationPitch, int32_t used, StepFn step, TailFn tail) {
  if (width <= 0 || height <= 0) return;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * width * kSourceBytes;
    uint8_t* d = dst + RowOffset(y, destinationPitch, kDestinationBytes);
    ptrdiff_t x = 0;
    for (; x + kStep <= used; x += kStep) step(s + x * kSourceBytes, d + x * kDestinationBytes, y);
    if (x < used) {
      tail(s + x * kSourceBytes, d + x * kDestinationBytes, static_cast<int32_t>(used - x), y);
    }
  }
}

// 32-bit pixels blended two to a 16-bit-lane register: four a step, then a last pair.
template <class Blend>
void Blend32Rows(const void* source, void* destination, int32_t width, int32_t height,
                 int32_t destinationPitch, Blend blend) {
  const __m128i zero = _mm_setzero_si128();
  StepRows<4, 4, 4>(
      source, destination, width, height, destinationPitch, width & ~1,
      [&](const uint8_t* s, uint8_t* d, int32_t) {
        const __m128i sv = LoadU128(s);
        const __m128i dv = LoadU128(d);
        const __m128i lo = blend(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = blend(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        StoreU128(d, _mm_packus_epi16(lo, hi));
      },
      [&](const uint8_t* s, uint8_t* d, int32_t, int32_t) {
        const __m128i lo =
            blend(_mm_unpacklo_epi8(LoadU64(s), zero), _mm_unpacklo_epi8(LoadU64(d), zero));
        StoreU64(d, _mm_packus_epi16(lo, lo));
      });
}

void AlphaBlend32Sse2(const void* source, void* destination, int32_t width, int32_t height,
                      int32_t destinationPitch) {
  const __m128i k256 = _mm_set1_epi16(256);
  // The destination's alpha lane counts as 0.
  const __m128i colour = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  Blend32Rows(source, destination, width, height, destinationPitch, [&](__m128i s, __m128i d) {
    __m128i a = _mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    return Mix16(s, _mm_and_si128(d, colour), a, _mm_sub_epi16(k256, a));
  });
}

void CrossFade32Sse2(const void* source, void* destination, int32_t alpha, int32_t width,
                     int32_t height, int32_t destinationPitch) {
  const uint32_t a = ClampFadeAlpha(alpha);
  const __m128i va = _mm_set1_epi16(static_cast<int16_t>(a));
  const __m128i vna = _mm_set1_epi16(static_cast<int16_t>(256 - a));
  Blend32Rows(source, destination, width, height, destinationPitch,
              [&](__m128i s, __m128i d) { return Mix16(s, d, va, vna); });
}

// The fields of eight 16-bit pixels, each widened to 8 bits in its own 16-bit lane.
struct Wide16 {
  __m128i b, g, r;
};

Wide16 Widen565(__m128i p) {
  const __m128i m5 = _mm_set1_epi16(0x1F);
  const __m128i m6 = _mm_set1_epi16(0x3F);
  return {_mm_slli_epi16(_mm_and_si128(p, m5), 3),
          _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(p, 5), m6), 2),
          _mm_slli_epi16(_mm_srli_epi16(p, 11), 3)};
}

Wide16 Widen555(__m128i p) {
  const __m128i m5 = _mm_set1_epi16(0x1F);
  return {_mm_slli_epi16(_mm_and_si128(p, m5), 3),
          _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(p, 5), m5), 3),
          _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(p, 10), m5), 3)};
}

// Blended 8-bit channels cut to five bits each; 5-6-5 keeps green's top five bits.
__m128i Pack565(__m128i b, __m128i g, __m128i r) {
  return _mm_or_si128(_mm_srli_epi16(b, 3), _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(g, 3), 6),
                                                         _mm_slli_epi16(_mm_srli_epi16(r, 3), 11)));
}

__m128i Pack555(__m128i b, __m128i g, __m128i r) {
  return _mm_or_si128(_mm_srli_epi16(b, 3), _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(g, 3), 5),
                                                         _mm_slli_epi16(_mm_srli_epi16(r, 3), 10)));
}

using FadeRoutine = void (*PixelRoutineSet::*)(const void*, void*, int32_t, int32_t, int32_t,
                                               int32_t);

template <Wide16 (*Widen)(__m128i), __m128i (*Pack)(__m128i, __m128i, __m128i),
          FadeRoutine kPortable>
void CrossFade16Sse2(const void* source, void* destination, int32_t alpha, int32_t width,
                     int32_t height, int32_t destinationPitch) {
  const uint32_t a = ClampFadeAlpha(alpha);
  const __m128i va = _mm_set1_epi16(static_cast<int16_t>(a));
  const __m128i vna = _mm_set1_epi16(static_cast<int16_t>(256 - a));
  StepRows<2, 2, 8>(
      source, destination, width, height, destinationPitch, width & ~1,
      [&](const uint8_t* s, uint8_t* d, int32_t) {
        const Wide16 sw = Widen(LoadU128(s));
        const Wide16 dw = Widen(LoadU128(d));
        StoreU128(d, Pack(Mix16(sw.b, dw.b, va, vna), Mix16(sw.g, dw.g, va, vna),
                          Mix16(sw.r, dw.r, va, vna)));
      },
      [&](const uint8_t* s, uint8_t* d, int32_t pixels, int32_t) {
        (kPortablePixelRoutines.*kPortable)(s, d, alpha, pixels, 1, destinationPitch);
      });
}

void AlphaBlend32To565Sse2(const void* source, void* destination, int32_t width, int32_t height,
                           int32_t destinationPitch) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i k256 = _mm_set1_epi16(256);
  // One channel of eight 32-bit pixels, in 16-bit lanes (values up to 255 pack unchanged).
  auto channel = [&](__m128i p0, __m128i p1, int shift) {
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, shift), byte),
                           _mm_and_si128(_mm_srli_epi32(p1, shift), byte));
  };
  StepRows<4, 2, 8>(
      source, destination, width, height, destinationPitch, width & ~1,
      [&](const uint8_t* s, uint8_t* d, int32_t) {
        const __m128i s0 = LoadU128(s);
        const __m128i s1 = LoadU128(s + 16);
        const __m128i a = channel(s0, s1, 24);
        const __m128i na = _mm_sub_epi16(k256, a);
        const Wide16 dw = Widen565(LoadU128(d));
        StoreU128(d, Pack565(Mix16(channel(s0, s1, 0), dw.b, a, na),
                             Mix16(channel(s0, s1, 8), dw.g, a, na),
                             Mix16(channel(s0, s1, 16), dw.r, a, na)));
      },
      [&](const uint8_t* s, uint8_t* d, int32_t pixels, int32_t) {
        kPortablePixelRoutines.alphaBlend32To565(s, d, pixels, 1, destinationPitch);
      });
}

// Four 32-bit pixels, dithered by one row of the table, in 32-bit lanes.
__m128i DitherGroup(const uint8_t* s, __m128i add, __m128i bias) {
  return _mm_subs_epu8(_mm_adds_epu8(LoadU128(s), add), bias);
}

__m128i To555(__m128i v) {
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0x001F)),
                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 6), _mm_set1_epi32(0x03E0)),
                                   _mm_and_si128(_mm_srli_epi32(v, 9), _mm_set1_epi32(0x7C00))));
}

__m128i To565(__m128i v) {
  const __m128i p =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0x001F)),
                   _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(0x07E0)),
                                _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xF800))));
  // Sign-extend the low halves so the signed pack below keeps values from 0x8000 up.
  return _mm_srai_epi32(_mm_slli_epi32(p, 16), 16);
}

// Two groups of four a step, then a last group.
template <__m128i (*Convert)(__m128i)>
void DitherSse2(const void* source, void* destination, int32_t width, int32_t height,
                int32_t destinationPitch) {
  __m128i add[4];
  for (int k = 0; k < 4; ++k) {
    uint8_t bytes[16] = {};
    for (int i = 0; i < 4; ++i) std::memcpy(bytes + i * 4, kDitherTable[k][i], 3);
    add[k] = LoadU128(bytes);
  }
  const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(kDitherBias * 0x010101u));
  StepRows<4, 2, 8>(
      source, destination, width, height, destinationPitch, width & ~3,
      [&](const uint8_t* s, uint8_t* d, int32_t y) {
        const __m128i row = add[DitherRow(height, y)];
        StoreU128(d, _mm_packs_epi32(Convert(DitherGroup(s, row, bias)),
                                     Convert(DitherGroup(s + 16, row, bias))));
      },
      [&](const uint8_t* s, uint8_t* d, int32_t, int32_t y) {
        const __m128i lo = Convert(DitherGroup(s, add[DitherRow(height, y)], bias));
        StoreU64(d, _mm_packs_epi32(lo, lo));
      });
}

// Up-scalers. Each format gives the horizontal step for one group of source pixels and the
// vertical step (wa * a + wb * b) >> shift for whole scratch rows.

// (wa * x + wb * y) >> shift on 16-bit lanes; the up-scalers' sums stay below 65536.
struct Weights16 {
  Weights16(int wa, int wb, int shift)
      : a(_mm_set1_epi16(static_cast<int16_t>(wa))),
        b(_mm_set1_epi16(static_cast<int16_t>(wb))),
        count(_mm_cvtsi32_si128(shift)) {}
  __m128i Sum(__m128i x, __m128i y) const {
    return _mm_srl_epi16(_mm_add_epi16(_mm_mullo_epi16(x, a), _mm_mullo_epi16(y, b)), count);
  }
  __m128i a, b, count;
};

// 16-bit pixels: red and blue share one word with room between them for the weighted sum,
// green has its own word; the masks drop what the truncating shift brings into the gaps.
template <uint32_t kRedBlue, uint32_t kGreen>
struct Swar16 {
  static uint32_t Mix(uint32_t a, uint32_t wa, uint32_t b, uint32_t wb, int shift) {
    const uint32_t rb = ((a & kRedBlue) * wa + (b & kRedBlue) * wb) >> shift;
    const uint32_t g = ((a & kGreen) * wa + (b & kGreen) * wb) >> shift;
    return (rb & kRedBlue) | (g & kGreen);
  }
};

template <uint32_t kRedBlue, uint32_t kGreen, int kRedShift>
struct Upscale16 {
  static constexpr int kBytes = 2;
  using Swar = Swar16<kRedBlue, kGreen>;

  static void Scale4To5(const uint8_t* s, uint8_t* out) {
    uint32_t p[4];
    for (int i = 0; i < 4; ++i) p[i] = Load16(s + i * 2);
    const uint16_t o[5] = {
        static_cast<uint16_t>(p[0] & (kRedBlue | kGreen)),
        static_cast<uint16_t>(Swar::Mix(p[0], 1, p[1], 3, 2)),
        static_cast<uint16_t>(Swar::Mix(p[1], 2, p[2], 2, 2)),
        static_cast<uint16_t>(Swar::Mix(p[2], 3, p[3], 1, 2)),
        static_cast<uint16_t>(p[3] & (kRedBlue | kGreen)),
    };
    std::memcpy(out, o, sizeof o);
  }

  static void Scale5To8(const uint8_t* s, uint8_t* out) {
    uint32_t p[5];
    for (int i = 0; i < 5; ++i) p[i] = Load16(s + i * 2) & (kRedBlue | kGreen);
    const uint16_t o[8] = {
        static_cast<uint16_t>(p[0]),
        static_cast<uint16_t>(Swar::Mix(p[0], 5, p[1], 3, 3)),
        static_cast<uint16_t>(p[1]),
        static_cast<uint16_t>(Swar::Mix(p[1], 1, p[2], 7, 3)),
        static_cast<uint16_t>(Swar::Mix(p[2], 7, p[3], 1, 3)),
        static_cast<uint16_t>(p[3]),
        static_cast<uint16_t>(Swar::Mix(p[3], 3, p[4], 5, 3)),
        static_cast<uint16_t>(p[4]),
    };
    std::memcpy(out, o, sizeof o);
  }

  // Blue and green stay in place (their sums fit the 16-bit lane); red is brought down first.
  static void MixRows(const uint8_t* a, int wa, const uint8_t* b, int wb, int shift, uint8_t* out,
                      int pixels) {
    const __m128i mb = _mm_set1_epi16(0x1F);
    const __m128i mg = _mm_set1_epi16(static_cast<int16_t>(kGreen));
    const Weights16 w(wa, wb, shift);
    const __m128i red = _mm_cvtsi32_si128(kRedShift);
    auto sum = [&w](__m128i x, __m128i y) { return w.Sum(x, y); };
    for (int x = 0; x < pixels; x += 8) {
      const __m128i pa = LoadU128(a + x * 2);
      const __m128i pb = LoadU128(b + x * 2);
      const __m128i bl = sum(_mm_and_si128(pa, mb), _mm_and_si128(pb, mb));
      const __m128i gr = _mm_and_si128(sum(_mm_and_si128(pa, mg), _mm_and_si128(pb, mg)), mg);
      const __m128i rd =
          sum(_mm_and_si128(_mm_srl_epi16(pa, red), mb), _mm_and_si128(_mm_srl_epi16(pb, red), mb));
      StoreU128(out + x * 2, _mm_or_si128(bl, _mm_or_si128(gr, _mm_sll_epi16(rd, red))));
    }
  }
};

using Upscale555 = Upscale16<0x7C1F, 0x03E0, 10>;
using Upscale565 = Upscale16<0xF81F, 0x07E0, 11>;

struct Upscale32 {
  static constexpr int kBytes = 4;

  // [x's low or high half (kImm bit 0), y's low or high half (kImm bit 1)]; the double-precision
  // shuffle only moves bits.
  template <int kImm>
  static __m128i Halves(__m128i x, __m128i y) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(y), kImm));
  }

  static void Scale4To5(const uint8_t* s, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = LoadU128(s);
    const __m128i p01 = _mm_unpacklo_epi8(v, zero);
    const __m128i p23 = _mm_unpackhi_epi8(v, zero);
    const __m128i p02 = _mm_unpacklo_epi64(p01, p23);
    const __m128i p13 = _mm_unpackhi_epi64(p01, p23);
    // [(p0 + 3 p1) >> 2 | (3 p2 + p3) >> 2]
    const __m128i o13 =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p02, _mm_setr_epi16(1, 1, 1, 1, 3, 3, 3, 3)),
                                     _mm_mullo_epi16(p13, _mm_setr_epi16(3, 3, 3, 3, 1, 1, 1, 1))),
                       2);
    // (2 p1 + 2 p2) >> 2 in the low half
    const __m128i p1p2 = _mm_unpackhi_epi64(p01, p01);
    const __m128i o2 = _mm_srli_epi16(_mm_slli_epi16(_mm_add_epi16(p1p2, p23), 1), 2);
    // [p0, o1, o2, o3]
    const __m128i first = _mm_packus_epi16(_mm_unpacklo_epi64(p01, o13),
                                           _mm_unpacklo_epi64(o2, _mm_unpackhi_epi64(o13, o13)));
    StoreU128(out, first);
    std::memcpy(out + 16, s + 12, 4);
  }

  static void Scale5To8(const uint8_t* s, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = LoadU128(s);
    const __m128i p01 = _mm_unpacklo_epi8(v, zero);
    const __m128i p23 = _mm_unpackhi_epi8(v, zero);
    const __m128i p4 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(Load32(s + 16))), zero);
    const __m128i p12 = Halves<1>(p01, p23);
    const __m128i p34 = Halves<1>(p23, p4);
    // [(5 p0 + 3 p1) >> 3 | (p1 + 7 p2) >> 3]
    const __m128i o13 =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p01, _mm_setr_epi16(5, 5, 5, 5, 1, 1, 1, 1)),
                                     _mm_mullo_epi16(p12, _mm_setr_epi16(3, 3, 3, 3, 7, 7, 7, 7))),
                       3);
    // [(7 p2 + p3) >> 3 | (3 p3 + 5 p4) >> 3]
    const __m128i o46 =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p23, _mm_setr_epi16(7, 7, 7, 7, 3, 3, 3, 3)),
                                     _mm_mullo_epi16(p34, _mm_setr_epi16(1, 1, 1, 1, 5, 5, 5, 5))),
                       3);
    // [p0, o1, p1, o3] and [o4, p3, o6, p4]
    StoreU128(out, _mm_packus_epi16(_mm_unpacklo_epi64(p01, o13), _mm_unpackhi_epi64(p01, o13)));
    StoreU128(out + 16, _mm_packus_epi16(Halves<2>(o46, p23), Halves<1>(o46, p4)));
  }

  static void MixRows(const uint8_t* a, int wa, const uint8_t* b, int wb, int shift, uint8_t* out,
                      int pixels) {
    const __m128i zero = _mm_setzero_si128();
    const Weights16 w(wa, wb, shift);
    auto sum = [&w](__m128i x, __m128i y) { return w.Sum(x, y); };
    for (int x = 0; x < pixels; x += 4) {
      const __m128i pa = LoadU128(a + x * 4);
      const __m128i pb = LoadU128(b + x * 4);
      const __m128i lo = sum(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero));
      const __m128i hi = sum(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero));
      StoreU128(out + x * 4, _mm_packus_epi16(lo, hi));
    }
  }
};

// One output row of a block: a copy of a scratch row, or two scratch rows weighted.
struct RowWeights {
  int a, wa, b, wb, shift;
};
inline constexpr RowWeights k4To5Rows[5] = {
    {0, 1, 0, 0, 0}, {0, 1, 1, 3, 2}, {1, 2, 2, 2, 2}, {2, 3, 3, 1, 2}, {3, 1, 3, 0, 0}};
inline constexpr RowWeights k5To8Rows[8] = {{0, 1, 0, 0, 0}, {0, 5, 1, 3, 3}, {1, 1, 1, 0, 0},
                                            {1, 1, 2, 7, 3}, {2, 7, 3, 1, 3}, {3, 1, 3, 0, 0},
                                            {3, 3, 4, 5, 3}, {4, 1, 4, 0, 0}};

template <class Format, int kIn, int kOut>
void UpscaleRowsSse2(const void* source, void* destination, int32_t rows,
                     int32_t destinationPitch) {
  constexpr int kGroups = kUpscaleSourceWidth / kIn;
  constexpr int kWidth = kGroups * kOut;
  constexpr int kRowBytes = kWidth * Format::kBytes;
  static_assert(kWidth % 8 == 0, "the row steps take 8 (16-bit) or 4 (32-bit) pixels");
  if (rows <= 0) return;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  alignas(16) uint8_t scratch[kIn][kRowBytes];
  for (int32_t block = 0; block < rows / kIn; ++block) {
    for (int r = 0; r < kIn; ++r) {
      const uint8_t* s =
          src + (static_cast<ptrdiff_t>(block) * kIn + r) * kUpscaleSourceWidth * Format::kBytes;
      for (int g = 0; g < kGroups; ++g) {
        if constexpr (kIn == 4) {
          Format::Scale4To5(s + g * 4 * Format::kBytes, scratch[r] + g * 5 * Format::kBytes);
        } else {
          Format::Scale5To8(s + g * 5 * Format::kBytes, scratch[r] + g * 8 * Format::kBytes);
        }
      }
    }
    const RowWeights* weights = kIn == 4 ? k4To5Rows : k5To8Rows;
    for (int o = 0; o < kOut; ++o) {
      uint8_t* d = dst + RowOffset(static_cast<ptrdiff_t>(block) * kOut + o, destinationPitch,
                                   Format::kBytes);
      const RowWeights& w = weights[o];
      if (w.wb == 0) {
        std::memcpy(d, scratch[w.a], kRowBytes);
      } else {
        Format::MixRows(scratch[w.a], w.wa, scratch[w.b], w.wb, w.shift, d, kWidth);
      }
    }
  }
}

}  // namespace

const PixelRoutineSet kSse2PixelRoutines = {
    "sse2",
    AlphaBlend32Sse2,
    AlphaBlend32To565Sse2,
    CrossFade32Sse2,
    CrossFade16Sse2<Widen565, Pack565, &PixelRoutineSet::crossFade565>,
    CrossFade16Sse2<Widen555, Pack555, &PixelRoutineSet::crossFade555>,
    UpscaleRowsSse2<Upscale555, 4, 5>,
    UpscaleRowsSse2<Upscale565, 4, 5>,
    UpscaleRowsSse2<Upscale32, 4, 5>,
    UpscaleRowsSse2<Upscale555, 5, 8>,
    UpscaleRowsSse2<Upscale565, 5, 8>,
    UpscaleRowsSse2<Upscale32, 5, 8>,
    DitherSse2<To555>,
    DitherSse2<To565>,
};
