// The SSE2 multimedia spans: four pixels a turn, each pixel's u and v words side by side in one
// 32-bit lane, stepped with wrapping 16-bit adds; texel indexes by one multiply-add with the packed
// pitch; bilinear sums by multiply-adds of channel pairs against weight pairs. Run ends that do not
// fill a turn, and runs that leave the texture, take the scalar twins' loops.
#include <emmintrin.h>

#include <cstdint>

#include "panorama/WarpTuned.h"
#include "panorama/WarpTunedInternal.h"

using namespace warptuned;

namespace {

// Lanes k = 0..3 hold (u + k su) | (v + k sv) << 16; `step` adds four pixels' worth.
struct WordLanes {
  // Each 16-bit half wraps on its own, so a u that runs past 65535 never carries into the v beside
  // it.
  __m128i words;
  __m128i step;
  // The low 16 bits of the product are right for negative steps too: a step of -16 is the word
  // 0xFFF0, and three of them give 0xFFD0, which is -48.
  explicit WordLanes(const WordRun& r) {
    const __m128i su = _mm_set1_epi32(static_cast<int32_t>(uint32_t{r.su} | uint32_t{r.sv} << 16));
    const __m128i k = _mm_set_epi32(3 | 3 << 16, 2 | 2 << 16, 1 | 1 << 16, 0);
    words = _mm_add_epi16(_mm_set1_epi32(static_cast<int32_t>(uint32_t{r.u} | uint32_t{r.v} << 16)),
                          _mm_mullo_epi16(su, k));
    // Times four by a shift inside each word. A 32-bit shift would push the top bits of su into
    // sv.
    step = _mm_slli_epi16(su, 2);
  }
  // Called once per turn, after both the index and the weights have been taken from the current
  // words.
  void Next() { words = _mm_add_epi16(words, step); }
  // (u >> 6) + (v >> 6) * pitch in each lane.
  __m128i Index(__m128i packedPitch) const { return _mm_madd_epi16(_mm_srli_epi16(words, 6), packedPitch); }
};

// The way out of a vector register for values needed one at a time, such as texel indexes for
// scalar loads; v[0] is the leftmost pixel.
struct alignas(16) Lanes {
  int32_t v[4];
};

inline Lanes ToLanes(__m128i x) {
  Lanes l;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(l.v), x);
  return l;
}

template <typename T>
inline uint32_t TexelAt(const Tex& t, int64_t i) {
  // A 16-bit texel is zero-extended, so its upper half is clear when the 16-bit blend masks and
  // shifts it in a 32-bit lane.
  return Load<T>(t.bits + i * int64_t{sizeof(T)});
}

// Nearest texels of a run's whole turns; returns the first pixel left for the scalar loop.
template <typename T, class Put4>
int NearestTurns(const Tex& t, const WordRun& r, uint8_t* dst, int bytes, Put4&& put4) {
  // The packed pitch has 1 in its low word and the pitch in its high word. With a pitch of 256, u
  // = 130 and v = 200 are column 2 and row 3, giving 2 + 3 * 256 = 770.
  const __m128i packed = _mm_set1_epi32(static_cast<int32_t>(t.packedPitch));
  WordLanes lanes(r);
  int k = 0;
  // Indexes are not clamped here, so the caller passes only runs that Inside accepted. A run of 7
  // pixels takes one turn and returns 4; a run shorter than 4 returns 0 and is left whole to the
  // scalar loop.
  for (; k + 4 <= r.n; k += 4, dst += 4 * bytes, lanes.Next()) {
    const Lanes i = ToLanes(lanes.Index(packed));
    put4(dst, TexelAt<T>(t, i.v[0]), TexelAt<T>(t, i.v[1]), TexelAt<T>(t, i.v[2]), TexelAt<T>(t, i.v[3]));
  }
  return k;
}

// Weight pairs of four pixels: w0 = (64 - fu)(64 - fv) | fu (64 - fv) << 16, w1 = (64 - fu) fv | fu fv << 16.
inline void Weights(__m128i words, __m128i& w0, __m128i& w1) {
  const __m128i f = _mm_and_si128(words, _mm_set1_epi16(63));
  // Copies each pixel's u fraction into both halves of its lane; the next line does the same for
  // v. Each half can then be given its own weight.
  const __m128i fu = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i fv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const __m128i sixtyFour = _mm_set1_epi16(64);
  // The left column's weight goes in the low half and the right column's in the high half. For fu
  // = 16 and fv = 32 this is 48 and 16, so w0 and w1 both hold 1536 and 512, and the four add up
  // to 4096. The largest single weight, 64 * 64, still fits a signed word.
  const __m128i uPair = _mm_or_si128(_mm_and_si128(_mm_sub_epi16(sixtyFour, fu), low), _mm_andnot_si128(low, fu));
  w0 = _mm_mullo_epi16(uPair, _mm_sub_epi16(sixtyFour, fv));
  w1 = _mm_mullo_epi16(uPair, fv);
}

// Σ w c >> 12 for one channel: c00 | c10 << 16 against w0, c01 | c11 << 16 against w1.
inline __m128i Channel(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128i w0, __m128i w1) {
  // The multiply-add reads signed words, so a channel value has to stay below 0x8000 to be
  // weighted correctly.
  const __m128i top = _mm_or_si128(c00, _mm_slli_epi32(c10, 16));
  const __m128i bottom = _mm_or_si128(c01, _mm_slli_epi32(c11, 16));
  // The weights total 4096, so the shift by 12 returns to channel scale and drops the fraction.
  // With 100 on the left, 200 on the right and fu = 16, each pair of rows blends to 512000 >> 12 =
  // 125.
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(top, w0), _mm_madd_epi16(bottom, w1)), 12);
}

// The four texels of each of four bilinear samples.
template <typename T>
inline void Gather(const Tex& t, const Lanes& i, __m128i& t00, __m128i& t10, __m128i& t01, __m128i& t11) {
  // Aligned because the loads at the end require 16-byte addresses.
  alignas(16) uint32_t a[4], b[4], c[4], d[4];
  for (int k = 0; k < 4; ++k) {
    const int64_t idx = i.v[k];
    // The offsets are worked out per sample so that no read passes the last texel. With pitch 8,
    // width 4 and height 2, count is 12: index 11 has neither a right nor a lower neighbour, and
    // all four reads fall on texel 11.
    const int64_t below = BelowOf(t, idx);
    a[k] = TexelAt<T>(t, idx);
    b[k] = TexelAt<T>(t, idx + RightOf(t, idx));
    c[k] = TexelAt<T>(t, idx + below);
    d[k] = TexelAt<T>(t, idx + below + RightOf(t, idx + below));
  }
  t00 = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
  t10 = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
  t01 = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
  t11 = _mm_load_si128(reinterpret_cast<const __m128i*>(d));
}

// Bilinear 32-bit texels of a run's whole turns: bytes 0 to 2 blended, the top byte 0.
template <class Put4>
int Bilinear32Turns(const Tex& t, const WordRun& r, uint8_t* dst, int bytes, Put4&& put4) {
  const __m128i packed = _mm_set1_epi32(static_cast<int32_t>(t.packedPitch));
  const __m128i byte = _mm_set1_epi32(0xFF);
  WordLanes lanes(r);
  int k = 0;
  // The step in dst depends on the pixel size, 16 bytes a turn for 32-bit rows and 12 for 24-bit
  // rows.
  for (; k + 4 <= r.n; k += 4, dst += 4 * bytes, lanes.Next()) {
    __m128i t00, t10, t01, t11, w0, w1;
    Gather<uint32_t>(t, ToLanes(lanes.Index(packed)), t00, t10, t01, t11);
    Weights(lanes.words, w0, w1);
    __m128i out = _mm_setzero_si128();
    // Reads the texels and weights by reference, so it may run only after Gather and Weights have
    // filled them.
    auto channel = [&](int shift) {
      const __m128i s = _mm_cvtsi32_si128(shift);
      return Channel(_mm_and_si128(_mm_srl_epi32(t00, s), byte), _mm_and_si128(_mm_srl_epi32(t10, s), byte),
                     _mm_and_si128(_mm_srl_epi32(t01, s), byte), _mm_and_si128(_mm_srl_epi32(t11, s), byte), w0, w1);
    };
    // Each blended channel is at most 255, so the shifted bytes can be joined with OR without
    // overlapping.
    out = _mm_or_si128(channel(0), _mm_slli_epi32(channel(8), 8));
    out = _mm_or_si128(out, _mm_slli_epi32(channel(16), 16));
    put4(dst, out);
  }
  return k;
}

void Store4x32(uint8_t* dst, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }
// Writes exactly 12 bytes. A 16-byte store would spill over the pixels after the turn, and past
// the span at its end.
void Store4x24(uint8_t* dst, __m128i v) {
  const Lanes l = ToLanes(v);
  for (int k = 0; k < 4; ++k) Put24(dst + 3 * k, static_cast<uint32_t>(l.v[k]));
}

void Put16(uint8_t* d, uint16_t t) { Store<uint16_t>(d, t); }
void Put32(uint8_t* d, uint32_t t) { Store<uint32_t>(d, t); }

}  // namespace

void WarpSpan16MMX() {
  // If the texture's dimensions or pitch are refused, bits stays null and MmxSpan returns without
  // drawing.
  const Tex t = Tex::Texture();
  MmxSpan<2>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    int from = 0;
    if (inside) {
      from = NearestTurns<uint16_t>(t, r, dst, 2, [](uint8_t* d, uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
        // The leftmost pixel takes the lowest word, which a little-endian store puts first in
        // memory.
        const uint64_t four = uint64_t{a} | uint64_t{b} << 16 | uint64_t{c} << 32 | uint64_t{e} << 48;
        Store<uint64_t>(d, four);
      });
    }
    // Finishes the run from the first pixel not yet drawn. A run that leaves the texture starts at
    // 0 and is drawn here entirely, with clamped indexes.
    NearestPixels<uint16_t, 2>(t, r, from, dst + from * 2, inside, Put16);
  });
}

void WarpSpan32PII() {
  const Tex t = Tex::Texture();
  MmxSpan<4>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    int from = 0;
    if (inside) {
      from = NearestTurns<uint32_t>(t, r, dst, 4, [](uint8_t* d, uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
        // The intrinsic takes its highest lane first, hence the reversed order. Texels are copied
        // whole, top byte included, whereas the bilinear turns clear that byte.
        Store4x32(d, _mm_set_epi32(static_cast<int32_t>(e), static_cast<int32_t>(c), static_cast<int32_t>(b),
                                   static_cast<int32_t>(a)));
      });
    }
    NearestPixels<uint32_t, 4>(t, r, from, dst + from * 4, inside, Put32);
  });
}

void WarpSpan24PII() {
  const Tex t = Tex::Texture();
  MmxSpan<3>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    int from = 0;
    if (inside) {
      // Texels are still read as 32 bits; only the destination is packed to three bytes a pixel.
      from = NearestTurns<uint32_t>(t, r, dst, 3, [](uint8_t* d, uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
        Put24(d, a), Put24(d + 3, b), Put24(d + 6, c), Put24(d + 9, e);
      });
    }
    NearestPixels<uint32_t, 3>(t, r, from, dst + from * 3, inside, Put24);
  });
}

void WarpSpan32BilinearPII() {
  const Tex t = Tex::Texture();
  MmxSpan<4>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    const int from = inside ? Bilinear32Turns(t, r, dst, 4, Store4x32) : 0;
    BilinearPixels<uint32_t, 4>(t, r, from, dst + from * 4, inside, WarpBlend32x6, Put32);
  });
}

void WarpSpan24BilinearPII() {
  const Tex t = Tex::Texture();
  MmxSpan<3>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    const int from = inside ? Bilinear32Turns(t, r, dst, 3, Store4x24) : 0;
    BilinearPixels<uint32_t, 3>(t, r, from, dst + from * 3, inside, WarpBlend32x6, Put24);
  });
}

void WarpSpan16BilinearMMX() {
  const Tex t = Tex::Texture();
  // Read once for the span and used by both the vector turns and the scalar loop, so all pixels
  // share one channel layout.
  const Blend16Layout layout = Blend16Layout::Current();
  const __m128i blue = _mm_set1_epi32(static_cast<int32_t>(layout.blue));
  const __m128i green = _mm_set1_epi32(static_cast<int32_t>(layout.green));
  const __m128i redShift = _mm_cvtsi32_si128(static_cast<int>(layout.redShift));
  const __m128i packed = _mm_set1_epi32(static_cast<int32_t>(t.packedPitch));
  MmxSpan<2>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    int k = 0;
    if (inside) {
      WordLanes lanes(r);
      // Here dst stays at the run's first pixel and k supplies the offset, unlike the turn
      // functions, which move their own copy of dst.
      for (; k + 4 <= r.n; k += 4, lanes.Next()) {
        __m128i t00, t10, t01, t11, w0, w1;
        Gather<uint16_t>(t, ToLanes(lanes.Index(packed)), t00, t10, t01, t11);
        Weights(lanes.words, w0, w1);
        const __m128i b = Channel(_mm_and_si128(t00, blue), _mm_and_si128(t10, blue), _mm_and_si128(t01, blue),
                                  _mm_and_si128(t11, blue), w0, w1);
        const __m128i g = Channel(_mm_and_si128(t00, green), _mm_and_si128(t10, green), _mm_and_si128(t01, green),
                                  _mm_and_si128(t11, green), w0, w1);
        // Red is shifted down before blending and back afterwards, which discards its fraction. It
        // needs no mask above, since the zero-extended texel has nothing there.
        const __m128i rd = Channel(_mm_srl_epi32(t00, redShift), _mm_srl_epi32(t10, redShift),
                                   _mm_srl_epi32(t01, redShift), _mm_srl_epi32(t11, redShift), w0, w1);
        // Green is blended in place, so its fraction lands in the bits beneath its field. With a
        // mask of 0x07E0, the midpoint of 0x20 and 0x40 is 0x30, and masking cuts it to 0x20
        // before it can disturb blue.
        const __m128i px = _mm_or_si128(_mm_or_si128(_mm_sll_epi32(rd, redShift), _mm_and_si128(g, green)), b);
        const Lanes out = ToLanes(px);
        for (int j = 0; j < 4; ++j) Put16(dst + (k + j) * 2, static_cast<uint16_t>(out.v[j]));
      }
    }
    BilinearPixels<uint16_t, 2>(t, r, k, dst + k * 2, inside, layout, Put16);
  });
}

void WarpSpanZ16PIV() {
  const Tex t = Tex::Depth();
  // This span does not go through MmxSpan, so it makes the same checks itself, against the depth
  // row. They must come before DepthFrame, which dereferences the span's edge.
  if (!SpanReady(WarpZRow) || t.bits == nullptr) return;
  uint8_t* dst = WarpZRow + int64_t{WarpSpanStart} * 2;
  const __m128i packed = _mm_set1_epi32(static_cast<int32_t>(t.packedPitch));
  const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(WarpDepthBias16));
  DepthFrame<Divide::Exact>(
      WarpPlanP5(int64_t{WarpSpanEnd} - WarpSpanStart), WarpDepthK16,
      [&](int32_t u, int32_t v, int32_t du, int32_t dv, int32_t d, int32_t dd, int n) {
        const WordRun r = WordsOf(u, v, du, dv, n);
        const bool inside = Inside(t, r);
        int k = 0;
        if (inside) {
          WordLanes lanes(r);
          // Unsigned, so that stepping wraps modulo 2^32 as in DepthPixels16 and a negative step
          // still works: d = 1000 and dd = -10 give lanes 1000, 990, 980, 970.
          const uint32_t ud = static_cast<uint32_t>(d), udd = static_cast<uint32_t>(dd);
          __m128i dz = _mm_set_epi32(static_cast<int32_t>(ud + 3 * udd), static_cast<int32_t>(ud + 2 * udd),
                                     static_cast<int32_t>(ud + udd), static_cast<int32_t>(ud));
          const __m128i dz4 = _mm_set1_epi32(static_cast<int32_t>(4 * udd));
          // The coordinates and the depth factor must advance together, four pixels a turn.
          for (; k + 4 <= n; k += 4, lanes.Next(), dz = _mm_add_epi32(dz, dz4)) {
            const Lanes i = ToLanes(lanes.Index(packed));
            const __m128i texels = _mm_set_epi32(
                static_cast<int32_t>(TexelAt<uint32_t>(t, i.v[3])), static_cast<int32_t>(TexelAt<uint32_t>(t, i.v[2])),
                static_cast<int32_t>(TexelAt<uint32_t>(t, i.v[1])), static_cast<int32_t>(TexelAt<uint32_t>(t, i.v[0])));
            const __m128i high = _mm_srli_epi32(texels, 16);
            // Low 32 bits of each product, even lanes and odd lanes apart.
            const __m128i even = _mm_mul_epu32(high, dz);
            // The unsigned multiply uses only lanes 0 and 2, so lanes 1 and 3 are moved down into
            // those places first.
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(high, 32), _mm_srli_epi64(dz, 32));
            // Each shuffle gathers the low halves of two 64-bit products into lanes 0 and 1;
            // interleaving them restores pixel order 0, 1, 2, 3.
            const __m128i products = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                                        _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
            // The shift is logical, matching the scalar loop's unsigned arithmetic, and only the
            // low 16 bits of the biased sum are stored.
            const Lanes z = ToLanes(_mm_add_epi32(_mm_srli_epi32(products, 16), bias));
            for (int j = 0; j < 4; ++j) Store<uint16_t>(dst + (k + j) * 2, static_cast<uint16_t>(z.v[j]));
          }
        }
        // Gets the run's initial d, not the stepped lanes, because DepthPixels16 itself adds dd
        // for the k pixels already drawn.
        DepthPixels16(t, r, static_cast<uint32_t>(d), static_cast<uint32_t>(dd), k, dst + k * 2, inside);
        // Moved once per run, after both loops have used dst as the address of the run's first
        // pixel.
        dst += int64_t{n} * 2;
      });
}
