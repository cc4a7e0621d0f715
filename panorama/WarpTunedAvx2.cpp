// The AVX2 forms of the 32-bit multimedia spans: eight pixels a turn, each pixel's u and v words
// side by side in one 32-bit lane as in the SSE2 spans, the texels fetched by gathers. Only the
// turn loops are compiled for AVX2 (by function attribute, so that no inline function shared with
// the other routines is ever built for it); the frame, the run ends and the runs that leave the
// texture are the scalar twins' code. Chosen only where detection found AVX2.
#include <immintrin.h>

#include <cstdint>

#include "panorama/WarpTuned.h"
#include "panorama/WarpTunedInternal.h"

using namespace warptuned;

#define ZOR_AVX2 __attribute__((target("avx2")))

namespace {

// Lanes k = 0..7 hold (u + k su) | (v + k sv) << 16.
ZOR_AVX2 inline __m256i FirstWords(const WordRun& r) {
  const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{r.su} | uint32_t{r.sv} << 16));
  const __m256i k = _mm256_setr_epi32(0, 1 | 1 << 16, 2 | 2 << 16, 3 | 3 << 16, 4 | 4 << 16, 5 | 5 << 16,
                                      6 | 6 << 16, 7 | 7 << 16);
  return _mm256_add_epi16(_mm256_set1_epi32(static_cast<int32_t>(uint32_t{r.u} | uint32_t{r.v} << 16)),
                          _mm256_mullo_epi16(step, k));
}
ZOR_AVX2 inline __m256i EightSteps(const WordRun& r) {
  return _mm256_slli_epi16(_mm256_set1_epi32(static_cast<int32_t>(uint32_t{r.su} | uint32_t{r.sv} << 16)), 3);
}

// (u >> 6) + (v >> 6) * pitch in each lane.
ZOR_AVX2 inline __m256i IndexOf8(__m256i words, __m256i packedPitch) {
  return _mm256_madd_epi16(_mm256_srli_epi16(words, 6), packedPitch);
}

// The texels of the turn eight turns (64 pixels) ahead are asked for early. A walk slanted across
// a face meets a new cache line at nearly every pixel, and the gathers alone do not reach far
// enough ahead to hide the misses; two lanes a turn (which, with the turns between, cover every
// line a slanted walk meets) measured best. The indexes ahead can run past the run's end, so they
// are held to the face's last texel: every address asked for is one of the face's.
struct Ahead {
  __m256i words;      // the 64 pixels' step
  __m256i last;       // the face's last texel, in every lane
  int32_t lastIndex;  // the same, for indexes worked out one at a time

  ZOR_AVX2 static Ahead Of(const Tex& t, __m256i eightSteps) {
    const auto last = static_cast<int32_t>(std::min<int64_t>(t.count - 1, std::numeric_limits<int32_t>::max()));
    return {_mm256_slli_epi16(eightSteps, 3), _mm256_set1_epi32(last), last};
  }
  // Texel indexes of lanes 0 and 4 of the turn ahead of `words`.
  ZOR_AVX2 void Indexes(__m256i words, __m256i packedPitch, int32_t& a, int32_t& b) const {
    const __m256i far = _mm256_min_epi32(IndexOf8(_mm256_add_epi16(words, this->words), packedPitch), last);
    a = _mm256_cvtsi256_si32(far);
    b = _mm256_extract_epi32(far, 4);
  }
};

inline void Prefetch(const int* base, int64_t index) {
  _mm_prefetch(reinterpret_cast<const char*>(base + index), _MM_HINT_T0);
}

ZOR_AVX2 int Nearest32Turns(const Tex& t, const WordRun& r, uint8_t* dst) {
  const __m256i packed = _mm256_set1_epi32(static_cast<int32_t>(t.packedPitch));
  const __m256i step = EightSteps(r);
  const int* base = reinterpret_cast<const int*>(t.bits);
  const Ahead ahead = Ahead::Of(t, step);
  __m256i words = FirstWords(r);
  int k = 0;
  for (; k + 8 <= r.n; k += 8, dst += 32, words = _mm256_add_epi16(words, step)) {
    int32_t a, b;
    ahead.Indexes(words, packed, a, b);
    Prefetch(base, a);
    Prefetch(base, b);
    const __m256i texels = _mm256_i32gather_epi32(base, IndexOf8(words, packed), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), texels);
  }
  return k;
}

// Σ w c >> 12 for one channel: c00 | c10 << 16 against w0, c01 | c11 << 16 against w1.
ZOR_AVX2 inline __m256i Channel8(__m256i c00, __m256i c10, __m256i c01, __m256i c11, __m256i w0, __m256i w1) {
  const __m256i top = _mm256_or_si256(c00, _mm256_slli_epi32(c10, 16));
  const __m256i bottom = _mm256_or_si256(c01, _mm256_slli_epi32(c11, 16));
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(top, w0), _mm256_madd_epi16(bottom, w1)), 12);
}

template <int kShift>
ZOR_AVX2 inline __m256i Byte8(__m256i texels) {
  return _mm256_and_si256(_mm256_srli_epi32(texels, kShift), _mm256_set1_epi32(0xFF));
}

template <int kShift>
ZOR_AVX2 inline __m256i BlendChannel8(__m256i t00, __m256i t10, __m256i t01, __m256i t11, __m256i w0, __m256i w1) {
  return Channel8(Byte8<kShift>(t00), Byte8<kShift>(t10), Byte8<kShift>(t01), Byte8<kShift>(t11), w0, w1);
}

// Bilinear 32-bit texels of a run's whole turns, the blend of WarpBlend32x6: bytes 0 to 2
// blended, the top byte 0. The neighbours follow RightOf and BelowOf lane by lane.
ZOR_AVX2 int Bilinear32Turns(const Tex& t, const WordRun& r, uint8_t* dst) {
  const __m256i packed = _mm256_set1_epi32(static_cast<int32_t>(t.packedPitch));
  const __m256i step = EightSteps(r);
  // Every index of a run inside the texture is below count, which is below 2^31.
  const __m256i count = _mm256_set1_epi32(static_cast<int32_t>(t.count));
  const __m256i lastRow = _mm256_set1_epi32(static_cast<int32_t>(t.lastRow));
  const __m256i pitch = _mm256_set1_epi32(static_cast<int32_t>(t.pitch));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i sixtyThree = _mm256_set1_epi16(63);
  const __m256i sixtyFour = _mm256_set1_epi16(64);
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const int* base = reinterpret_cast<const int*>(t.bits);
  const Ahead ahead = Ahead::Of(t, step);
  __m256i words = FirstWords(r);
  int k = 0;
  for (; k + 8 <= r.n; k += 8, dst += 32, words = _mm256_add_epi16(words, step)) {
    // The blend reads two rows: both are asked for ahead.
    int32_t a, b;
    ahead.Indexes(words, packed, a, b);
    Prefetch(base, a);
    Prefetch(base, b);
    Prefetch(base, std::min<int64_t>(a + t.pitch, ahead.lastIndex));
    Prefetch(base, std::min<int64_t>(b + t.pitch, ahead.lastIndex));
    const __m256i i00 = IndexOf8(words, packed);
    // One step right unless the texel is the very last one; one row down except on the last row.
    const __m256i i10 = _mm256_sub_epi32(i00, _mm256_cmpgt_epi32(count, _mm256_add_epi32(i00, one)));
    const __m256i i01 = _mm256_add_epi32(i00, _mm256_andnot_si256(_mm256_cmpgt_epi32(i00, _mm256_sub_epi32(lastRow, one)), pitch));
    const __m256i i11 = _mm256_sub_epi32(i01, _mm256_cmpgt_epi32(count, _mm256_add_epi32(i01, one)));
    const __m256i t00 = _mm256_i32gather_epi32(base, i00, 4);
    const __m256i t10 = _mm256_i32gather_epi32(base, i10, 4);
    const __m256i t01 = _mm256_i32gather_epi32(base, i01, 4);
    const __m256i t11 = _mm256_i32gather_epi32(base, i11, 4);
    // Weight pairs: w0 = (64 - fu)(64 - fv) | fu (64 - fv) << 16, w1 = (64 - fu) fv | fu fv << 16.
    const __m256i f = _mm256_and_si256(words, sixtyThree);
    const __m256i fu = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(f, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m256i fv = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(f, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    const __m256i uPair = _mm256_or_si256(_mm256_and_si256(_mm256_sub_epi16(sixtyFour, fu), low), _mm256_andnot_si256(low, fu));
    const __m256i w0 = _mm256_mullo_epi16(uPair, _mm256_sub_epi16(sixtyFour, fv));
    const __m256i w1 = _mm256_mullo_epi16(uPair, fv);
    __m256i out = BlendChannel8<0>(t00, t10, t01, t11, w0, w1);
    out = _mm256_or_si256(out, _mm256_slli_epi32(BlendChannel8<8>(t00, t10, t01, t11, w0, w1), 8));
    out = _mm256_or_si256(out, _mm256_slli_epi32(BlendChannel8<16>(t00, t10, t01, t11, w0, w1), 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
  }
  return k;
}

void Put32(uint8_t* d, uint32_t t) { Store<uint32_t>(d, t); }

}  // namespace

void WarpSpan32PIIAvx2() {
  const Tex t = Tex::Texture();
  MmxSpan<4>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    const int from = inside ? Nearest32Turns(t, r, dst) : 0;
    NearestPixels<uint32_t, 4>(t, r, from, dst + from * 4, inside, Put32);
  });
}

void WarpSpan32BilinearPIIAvx2() {
  const Tex t = Tex::Texture();
  MmxSpan<4>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    const int from = inside ? Bilinear32Turns(t, r, dst) : 0;
    BilinearPixels<uint32_t, 4>(t, r, from, dst + from * 4, inside, WarpBlend32x6, Put32);
  });
}
