// The pixel operations of the processor-specific spans, on the two 16-bit colour words of a pixel:
// word A (red and blue, saturated byte by byte) and word B (green, saturated as a whole, every other
// bit set by the fill). Each operation exists twice: a scalar reference that follows the word steps
// one by one, and an SSE2 form that runs four pixels at once with the same lane behaviour (each
// pixel's two words in one 32-bit lane, word A low). Tests compare the two bit for bit.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace asm_ops {

enum class Op : uint8_t {
  Plain,
  Opacity,
  Gour,
  OpacityGour,
  Add,
  SrcSubDest,
  DestSubSrc,
  AddGour,
  AddVar,
  SrcSubDestVar,
  DestSubSrcVar,
  VarGour,
  VarOpacityGour,
};
inline constexpr int kOpCount = 13;

constexpr bool Keyed(Op o) { return o == Op::Opacity || o == Op::OpacityGour || o == Op::VarOpacityGour; }
constexpr bool Shaded(Op o) {
  return o == Op::Gour || o == Op::OpacityGour || o == Op::AddGour || o == Op::VarGour || o == Op::VarOpacityGour;
}
// Operations that read the destination.
constexpr bool Blends(Op o) {
  return o == Op::Add || o == Op::SrcSubDest || o == Op::DestSubSrc || o == Op::AddGour || o == Op::AddVar ||
         o == Op::SrcSubDestVar || o == Op::DestSubSrcVar || o == Op::VarGour || o == Op::VarOpacityGour;
}
constexpr bool UsesFactors(Op o) {
  return o == Op::AddVar || o == Op::SrcSubDestVar || o == Op::DestSubSrcVar || o == Op::VarGour ||
         o == Op::VarOpacityGour;
}

// Masks and fills of one pixel: M_A, M_B and F_A = ~M_A, F_B = ~M_B (16 bits).
struct Words {
  uint16_t mA, mB, fA, fB;
};
// A pixel's transparency factors: GA_A, GA_B (first value), GB_A, GB_B (second value).
struct Factors {
  uint16_t gaA, gaB, gbA, gbB;
};

// ---- Scalar word steps ----
inline uint16_t AddUs16(uint32_t a, uint32_t b) {
  const uint32_t s = (a & 0xFFFFu) + (b & 0xFFFFu);
  return static_cast<uint16_t>(s > 0xFFFFu ? 0xFFFFu : s);
}
inline uint16_t SubUs16(uint32_t a, uint32_t b) {
  a &= 0xFFFFu, b &= 0xFFFFu;
  return static_cast<uint16_t>(a > b ? a - b : 0u);
}
inline uint16_t AddUs8(uint32_t a, uint32_t b) {
  const uint32_t lo = (a & 0xFFu) + (b & 0xFFu);
  const uint32_t hi = ((a >> 8) & 0xFFu) + ((b >> 8) & 0xFFu);
  return static_cast<uint16_t>((lo > 0xFFu ? 0xFFu : lo) | (hi > 0xFFu ? 0xFFu : hi) << 8);
}
inline uint16_t SubUs8(uint32_t a, uint32_t b) {
  const uint32_t al = a & 0xFFu, bl = b & 0xFFu, ah = (a >> 8) & 0xFFu, bh = (b >> 8) & 0xFFu;
  return static_cast<uint16_t>((al > bl ? al - bl : 0u) | (ah > bh ? ah - bh : 0u) << 8);
}
inline uint16_t Mul(uint32_t a, uint32_t f) { return static_cast<uint16_t>((a & 0xFFFFu) * (f & 0xFFFFu)); }
inline uint16_t Sar16(uint16_t a, int n) { return static_cast<uint16_t>(static_cast<int16_t>(a) >> n); }
inline uint32_t Join(uint16_t a, uint16_t b) { return static_cast<uint32_t>(b) << 16 | a; }
inline uint16_t LoW(uint32_t j) { return static_cast<uint16_t>(j); }
inline uint16_t HiW(uint32_t j) { return static_cast<uint16_t>(j >> 16); }

// The byte path: (a, b) joined, shifted left by 5, word A times fa, word B times fb, shifted
// right by 10 as one value.
inline uint32_t BytePath(uint16_t a, uint16_t b, uint16_t fa, uint16_t fb) {
  const uint32_t j = Join(a, b) << 5;
  return Join(Mul(LoW(j), fa), Mul(HiW(j), fb)) >> 10;
}

// One pixel. `preshaded`: the colour comes shaded already (palette texels), so the shading steps
// leave it as it is.
template <Op O>
inline uint16_t PixelScalar(uint16_t src, uint16_t dst, uint16_t k, const Factors& f, const Words& w,
                            bool preshaded) {
  const uint16_t xA = src & w.mA, xB = src & w.mB;
  const uint16_t eA = dst & w.mA, eB = dst & w.mB;
  if constexpr (O == Op::Plain || O == Op::Opacity) {
    return src;
  } else if constexpr (O == Op::Gour || O == Op::OpacityGour) {
    if (preshaded) return src;
    const uint16_t b = static_cast<uint16_t>((Mul(xB, k) >> 5) & w.mB);
    const uint16_t a = static_cast<uint16_t>(LoW(BytePath(xA, xB, k, k)) & w.mA);
    return a | b;
  } else if constexpr (O == Op::Add || O == Op::AddGour) {
    uint16_t sA = src, sB = src;
    if (O == Op::AddGour && !preshaded) {
      sB = static_cast<uint16_t>(Mul(xB, k) >> 5);
      sA = LoW(BytePath(xA, xB, k, k));
    }
    const uint16_t b = AddUs16(eB, sB | w.fB) & w.mB;
    const uint16_t a = AddUs8(eA, sA | w.fA) & w.mA;
    return a | b;
  } else if constexpr (O == Op::SrcSubDest) {
    return static_cast<uint16_t>((SubUs8(xA, eA) & w.mA) | (SubUs16(xB, eB) & w.mB));
  } else if constexpr (O == Op::DestSubSrc) {
    return static_cast<uint16_t>((SubUs8(eA, xA) & w.mA) | (SubUs16(eB, xB) & w.mB));
  } else if constexpr (O == Op::AddVar || O == Op::SrcSubDestVar || O == Op::DestSubSrcVar) {
    const uint16_t wA = static_cast<uint16_t>(Mul(xA, f.gaA) >> 4);
    const uint16_t wB = static_cast<uint16_t>(Mul(xB, f.gaB) >> 4);
    const uint32_t q = BytePath(xA, xB, f.gbA, f.gbB);
    const uint16_t qA = LoW(q) & w.mA, qB = HiW(q) & w.mB;
    if constexpr (O == Op::AddVar) {
      const uint16_t b = AddUs16(wB, dst | w.fB) & w.mB;
      const uint16_t a = AddUs8(AddUs8(qA, qA), dst | w.fA) & w.mA;
      return a | b;
    } else if constexpr (O == Op::SrcSubDestVar) {
      const uint16_t cB = AddUs16(wB, w.fB) & w.mB;
      const uint16_t cA = AddUs8(AddUs8(qA, qA), w.fA) & w.mA;
      return static_cast<uint16_t>(SubUs8(cA, eA) | SubUs16(cB, eB));
    } else {
      const uint16_t pA = AddUs8(AddUs8(qA, qA), w.fA);
      const uint16_t pB = AddUs8(AddUs8(qB, qB), w.fB);
      const uint16_t tA = (pA | AddUs16(wA, w.fA)) & w.mA;
      const uint16_t tB = (pB | AddUs16(wB, w.fB)) & w.mB;
      return static_cast<uint16_t>(SubUs8(eA, tA) | SubUs16(eB, tB));
    }
  } else {  // VarGour, VarOpacityGour
    // As in the plain shade, word B takes the 16-bit product and word A the byte path.
    uint16_t gB = xB, bA = xA, bB = xB;
    if (!preshaded) {
      gB = static_cast<uint16_t>((Mul(xB, k) >> 5) & w.mB);
      const uint32_t b = BytePath(xA, xB, k, k);
      bA = LoW(b) & w.mA;
      bB = HiW(b) & w.mB;
    }
    const uint32_t e = Join(eA, eB) << 5;
    const uint16_t EA = LoW(e), EB = HiW(e);
    const uint16_t wordB = Sar16(static_cast<uint16_t>(Mul(static_cast<uint16_t>(gB - eB), f.gaB) + EB), 5) & w.mB;
    const uint32_t s = Join(bA, bB) << 5;
    const uint16_t yA = static_cast<uint16_t>(Sar16(Mul(static_cast<uint16_t>(LoW(s) - EA), f.gbA), 5) + EA);
    const uint16_t yB = static_cast<uint16_t>(Sar16(Mul(static_cast<uint16_t>(HiW(s) - EB), f.gbB), 5) + EB);
    const uint16_t wordA = LoW(Join(yA, yB) >> 5) & w.mA;
    return wordA | wordB;
  }
}

// The shade of a 32-bit texel: every byte times k, shifted right by 5, in two 16-bit products.
inline uint32_t Shade32Scalar(uint32_t t, uint16_t k) {
  const uint16_t lo0 = static_cast<uint16_t>(Mul(t & 0xFFu, k) >> 5);
  const uint16_t lo1 = static_cast<uint16_t>(Mul((t >> 16) & 0xFFu, k) >> 5);
  const uint16_t hi0 = static_cast<uint16_t>((Mul((t >> 8) & 0xFFu, k) >> 5) << 8);
  const uint16_t hi1 = static_cast<uint16_t>((Mul(t >> 24, k) >> 5) << 8);
  return Join(static_cast<uint16_t>(lo0 | hi0), static_cast<uint16_t>(lo1 | hi1));
}

// ---- SSE2: four pixels, one per 32-bit lane ----
struct WordsV {
  __m128i maskAB;  // M_B << 16 | M_A
  __m128i fillAB;  // F_B << 16 | F_A
  __m128i maskA;   // M_A in the low word
  __m128i maskB;   // M_B in the high word
  __m128i lo;      // 0x0000FFFF
  __m128i hi;      // 0xFFFF0000
};
inline WordsV MakeWordsV(const Words& w) {
  return {_mm_set1_epi32(static_cast<int32_t>(Join(w.mA, w.mB))), _mm_set1_epi32(static_cast<int32_t>(Join(w.fA, w.fB))),
          _mm_set1_epi32(w.mA), _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(w.mB) << 16)),
          _mm_set1_epi32(0xFFFF), _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u))};
}
// Both words of a lane from its low word.
inline __m128i Dup(__m128i p) {
  const __m128i l = _mm_and_si128(p, _mm_set1_epi32(0xFFFF));
  return _mm_or_si128(l, _mm_slli_epi32(l, 16));
}
inline __m128i Sel(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
// The pixel of a lane: word A OR word B, in the low word.
inline __m128i Fold(__m128i v) { return _mm_and_si128(_mm_or_si128(v, _mm_srli_epi32(v, 16)), _mm_set1_epi32(0xFFFF)); }
inline __m128i BytePathV(__m128i x, __m128i f) {
  return _mm_srli_epi32(_mm_mullo_epi16(_mm_slli_epi32(x, 5), f), 10);
}

// src, dst: pixels in the low words of the lanes; k: the factor in both words of each lane;
// ga, gb: (GA_B << 16 | GA_A), (GB_B << 16 | GB_A) per lane. Returns the pixels in the low words.
template <Op O>
inline __m128i PixelSse2(__m128i src, __m128i dst, __m128i k, __m128i ga, __m128i gb, const WordsV& w,
                         bool preshaded) {
  const __m128i x = _mm_and_si128(Dup(src), w.maskAB);
  const __m128i e = _mm_and_si128(Dup(dst), w.maskAB);
  if constexpr (O == Op::Plain || O == Op::Opacity) {
    return _mm_and_si128(src, _mm_set1_epi32(0xFFFF));
  } else if constexpr (O == Op::Gour || O == Op::OpacityGour) {
    if (preshaded) return _mm_and_si128(src, _mm_set1_epi32(0xFFFF));
    const __m128i b = _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(x, k), 5), w.maskB);
    const __m128i a = _mm_and_si128(BytePathV(x, k), w.maskA);
    return Fold(_mm_or_si128(a, b));
  } else if constexpr (O == Op::Add || O == Op::AddGour) {
    __m128i s = Dup(src);
    if (O == Op::AddGour && !preshaded) {
      const __m128i b = _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(x, k), 5), w.hi);
      const __m128i a = _mm_and_si128(BytePathV(x, k), w.lo);
      s = _mm_or_si128(a, b);
    }
    s = _mm_or_si128(s, w.fillAB);
    const __m128i a = _mm_and_si128(_mm_adds_epu8(e, s), w.maskA);
    const __m128i b = _mm_and_si128(_mm_adds_epu16(e, s), w.maskB);
    return Fold(_mm_or_si128(a, b));
  } else if constexpr (O == Op::SrcSubDest || O == Op::DestSubSrc) {
    const __m128i p = O == Op::SrcSubDest ? x : e;
    const __m128i q = O == Op::SrcSubDest ? e : x;
    const __m128i a = _mm_and_si128(_mm_subs_epu8(p, q), w.maskA);
    const __m128i b = _mm_and_si128(_mm_subs_epu16(p, q), w.maskB);
    return Fold(_mm_or_si128(a, b));
  } else if constexpr (O == Op::AddVar || O == Op::SrcSubDestVar || O == Op::DestSubSrcVar) {
    const __m128i wv = _mm_srli_epi16(_mm_mullo_epi16(x, ga), 4);
    const __m128i q = _mm_and_si128(BytePathV(x, gb), w.maskAB);
    const __m128i q2 = _mm_adds_epu8(q, q);
    if constexpr (O == Op::AddVar) {
      const __m128i d = _mm_or_si128(Dup(dst), w.fillAB);
      const __m128i b = _mm_and_si128(_mm_adds_epu16(wv, d), w.maskB);
      const __m128i a = _mm_and_si128(_mm_adds_epu8(q2, d), w.maskA);
      return Fold(_mm_or_si128(a, b));
    } else if constexpr (O == Op::SrcSubDestVar) {
      const __m128i cB = _mm_and_si128(_mm_adds_epu16(wv, w.fillAB), w.maskB);
      const __m128i cA = _mm_and_si128(_mm_adds_epu8(q2, w.fillAB), w.maskA);
      const __m128i c = _mm_or_si128(cA, cB);
      const __m128i a = _mm_and_si128(_mm_subs_epu8(c, e), w.lo);
      const __m128i b = _mm_and_si128(_mm_subs_epu16(c, e), w.hi);
      return Fold(_mm_or_si128(a, b));
    } else {
      const __m128i p = _mm_adds_epu8(q2, w.fillAB);
      const __m128i t = _mm_and_si128(_mm_or_si128(p, _mm_adds_epu16(wv, w.fillAB)), w.maskAB);
      const __m128i a = _mm_and_si128(_mm_subs_epu8(e, t), w.lo);
      const __m128i b = _mm_and_si128(_mm_subs_epu16(e, t), w.hi);
      return Fold(_mm_or_si128(a, b));
    }
  } else {
    __m128i g = x, bv = x;
    if (!preshaded) {
      g = _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(x, k), 5), w.maskAB);
      bv = _mm_and_si128(BytePathV(x, k), w.maskAB);
    }
    const __m128i E = _mm_slli_epi32(e, 5);
    const __m128i wordB = _mm_and_si128(
        _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(g, e), ga), E), 5), w.maskB);
    const __m128i S = _mm_slli_epi32(bv, 5);
    const __m128i y = _mm_add_epi16(_mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(S, E), gb), 5), E);
    const __m128i wordA = _mm_and_si128(_mm_srli_epi32(y, 5), w.maskA);
    return Fold(_mm_or_si128(wordA, wordB));
  }
}

inline __m128i Shade32Sse2(__m128i t, __m128i k) {
  const __m128i m = _mm_set1_epi32(0x00FF00FF);
  const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, m), k), 5);
  const __m128i hi = _mm_slli_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(t, 8), k), 5), 8);
  return _mm_or_si128(lo, hi);
}

}  // namespace asm_ops
