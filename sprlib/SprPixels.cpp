/*
 * Checks a display's channel layout and writes runs of ready-made pixels onto a target row by
 * copying, blending or averaging. MakeFormat turns a mode record into a Format with masks and
 * flags, and PutRun uses those flags together with the pixel size to pick a routine. With SSE2 on,
 * a vector routine does whole groups of four or eight pixels and returns its count, and the
 * one-pixel loop carries on from there. Both routes round down, so a blended colour does not
 * depend on its place in the run.
 */
#include "sprlib/SprPixels.h"

#include <cstring>

#if defined(SPR_USE_SSE2) && SPR_USE_SSE2
#include <emmintrin.h>
#endif

namespace sprlib {

namespace {

// A loss of 8 or more would leave the channel no bits, so it is refused. The channel must also end
// within limit: shift 11 with loss 3 gives 5 bits ending at 16, which fits a 16-bit pixel, while
// shift 12 does not.
bool MakeChannel(uint32_t shift, uint32_t loss, uint32_t limit, Channel& out) {
  if (loss > 7) return false;
  out.shift = shift;
  out.bits = 8 - loss;
  return shift + out.bits <= limit;
}

// Two- and three-byte pixels are put together from single bytes, lowest first, so the read does
// not run past the pixel. Other sizes are taken as four bytes in the machine's own order; memcpy
// allows for an unaligned p.
uint32_t LoadPixel(const uint8_t* p, uint32_t bpp) {
  switch (bpp) {
    case 2: return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 3: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Mirrors LoadPixel's byte order. The three-byte case must leave the fourth byte alone, as it
// belongs to the next pixel.
void StorePixel(uint8_t* p, uint32_t bpp, uint32_t v) {
  switch (bpp) {
    case 2:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    case 3:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    default:
      std::memcpy(p, &v, 4);
      break;
  }
}

// level must be 0..31, as 31 - level wraps round above that. Level 31 gives back the source value
// exactly and level 0 the target's; between them the division rounds down: source 20, target 10
// and level 16 give (320 + 150) / 31 = 15.
uint32_t BlendChannel(const Channel& c, uint32_t s, uint32_t d, uint32_t level) {
  const uint32_t m = (1u << c.bits) - 1u;
  const uint32_t sc = (s >> c.shift) & m;
  const uint32_t dc = (d >> c.shift) & m;
  return ((sc * level + dc * (31u - level)) / 31u) << c.shift;
}

// The channels are masked out before adding, so the carry of the sum cannot run into a neighbour.
// Odd sums round down: 31 and 30 give 30.
uint32_t HalfChannel(const Channel& c, uint32_t s, uint32_t d) {
  const uint32_t m = (1u << c.bits) - 1u;
  return ((((s >> c.shift) & m) + ((d >> c.shift) & m)) >> 1) << c.shift;
}

// Bits outside the three channels come out as zero, and the vector forms have to match that.
uint32_t BlendPixel(const Format& f, uint32_t s, uint32_t d, uint32_t level) {
  return BlendChannel(f.red, s, d, level) | BlendChannel(f.green, s, d, level) |
         BlendChannel(f.blue, s, d, level);
}

uint32_t HalfPixel(const Format& f, uint32_t s, uint32_t d) {
  return HalfChannel(f.red, s, d) | HalfChannel(f.green, s, d) | HalfChannel(f.blue, s, d);
}

#if defined(SPR_USE_SSE2) && SPR_USE_SSE2
// x / 31 for 0 <= x < 34952: (x * 33826) >> 20, the high half of a 16-bit product shifted by 4.
inline __m128i Div31(__m128i x) {
  // The largest sum a blend passes in is 255 x 31 = 7905. For it the high half of the product is
  // 4080, and 4080 >> 4 = 255, so a full channel stays full.
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(33826))), 4);
}

// Blends four 32-bit pixels at a time, each byte a channel; returns how many pixels it did.
uint32_t Blend32Sse2(const Format& f, uint32_t level, const uint32_t* src, uint8_t* dst,
                     uint32_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ls = _mm_set1_epi16(static_cast<short>(level));
  const __m128i ld = _mm_set1_epi16(static_cast<short>(31 - level));
  const __m128i keep = _mm_set1_epi32(static_cast<int>(f.colourMask));
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + size_t{i} * 4));
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), ls),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), ld));
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ls),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), ld));
    // lo holds the first two pixels and hi the last two, so packing restores their order. keep
    // clears the byte that belongs to no channel, as BlendPixel does.
    const __m128i out = _mm_and_si128(_mm_packus_epi16(Div31(lo), Div31(hi)), keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t{i} * 4), out);
  }
  return i;
}

// Half and half of four 32-bit pixels at a time: (s & d) + ((s ^ d) >> 1) per channel.
uint32_t Half32Sse2(const Format& f, const uint32_t* src, uint8_t* dst, uint32_t n) {
  const __m128i keep = _mm_set1_epi32(static_cast<int>(f.colourMask));
  const __m128i high7 = _mm_set1_epi8(0x7F);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + size_t{i} * 4));
    // The shift works on 16-bit lanes, so the low bit of an upper byte drops into the top of the
    // byte below; high7 clears it. For 200 and 101 the shared bits are 64 and half the differing
    // bits 86, giving 150.
    const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(s, d), 1), high7);
    const __m128i out = _mm_and_si128(_mm_add_epi8(_mm_and_si128(s, d), half), keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t{i} * 4), out);
  }
  return i;
}

// Eight source pixels narrowed to 16-bit lanes (the values fit: they are 16-bit pixels).
inline __m128i Load16From32(const uint32_t* src) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4));
  // Sign-extend the low halves so packs keeps them exactly, then pack.
  const __m128i a16 = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
  const __m128i b16 = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
  // The pack saturates as signed: 0xF800 taken as 63488 would clamp to 0x7FFF, but as -2048 it
  // keeps its bits.
  return _mm_packs_epi32(a16, b16);
}

// Takes channel values already shifted down to bit 0. A 6-bit green gives at most 63 x 31 = 1953,
// so the 16-bit sums cannot overflow.
inline __m128i BlendLanes(__m128i s, __m128i d, __m128i ls, __m128i ld) {
  return Div31(_mm_add_epi16(_mm_mullo_epi16(s, ls), _mm_mullo_epi16(d, ld)));
}

// Blends eight r5g6b5 or x1r5g5b5 pixels at a time.
uint32_t Blend16Sse2(const Format& f, uint32_t level, const uint32_t* src, uint8_t* dst,
                     uint32_t n) {
  const __m128i ls = _mm_set1_epi16(static_cast<short>(level));
  const __m128i ld = _mm_set1_epi16(static_cast<short>(31 - level));
  const __m128i m5 = _mm_set1_epi16(31);
  // Green starts at bit 5 and blue at bit 0 in both layouts; green's width (6 or 5) and red's
  // shift (11 or 10) vary. Other layouts would be split wrongly, so PutRun tests is565 or is555
  // first.
  const __m128i mg = _mm_set1_epi16(static_cast<short>((1 << f.green.bits) - 1));
  const __m128i redShift = _mm_cvtsi32_si128(static_cast<int>(f.red.shift));
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i s = Load16From32(src + i);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + size_t{i} * 2));
    const __m128i r = BlendLanes(_mm_and_si128(_mm_srl_epi16(s, redShift), m5),
                                 _mm_and_si128(_mm_srl_epi16(d, redShift), m5), ls, ld);
    const __m128i g = BlendLanes(_mm_and_si128(_mm_srli_epi16(s, 5), mg),
                                 _mm_and_si128(_mm_srli_epi16(d, 5), mg), ls, ld);
    const __m128i b = BlendLanes(_mm_and_si128(s, m5), _mm_and_si128(d, m5), ls, ld);
    const __m128i out =
        _mm_or_si128(_mm_or_si128(_mm_sll_epi16(r, redShift), _mm_slli_epi16(g, 5)), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t{i} * 2), out);
  }
  return i;
}

uint32_t Half16Sse2(const Format& f, const uint32_t* src, uint8_t* dst, uint32_t n) {
  const __m128i keep = _mm_set1_epi16(static_cast<short>(f.colourMask));
  // Dropping each channel's lowest differing bit before the shift stops it from landing in the
  // channel below. In r5g6b5, red's bit 11 would otherwise become bit 10 and add 32 to green.
  const __m128i notLow = _mm_set1_epi16(static_cast<short>(~f.lowBits & 0xFFFF));
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Bits outside the channels (the top bit of x1r5g5b5) must not shift into red.
    const __m128i s = _mm_and_si128(Load16From32(src + i), keep);
    const __m128i d = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + size_t{i} * 2)), keep);
    const __m128i half = _mm_srli_epi16(_mm_and_si128(_mm_xor_si128(s, d), notLow), 1);
    const __m128i out = _mm_add_epi16(_mm_and_si128(s, d), half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t{i} * 2), out);
  }
  return i;
}
#endif

}  // namespace

bool MakeFormat(const SprPixelMode& record, Format& out) {
  if (record.mode > 2) return false;
  Format f;
  f.mode = record.mode;
  const uint32_t limit = record.mode == 2 ? 32 : 16;
  if (!MakeChannel(record.redShift, record.redLoss, limit, f.red) ||
      !MakeChannel(record.greenShift, record.greenLoss, limit, f.green) ||
      !MakeChannel(record.blueShift, record.blueLoss, limit, f.blue)) {
    return false;
  }
  const uint32_t r = f.red.Mask(), g = f.green.Mask(), b = f.blue.Mask();
  // Overlapping channels are refused, because their values are joined with OR and would spoil one
  // another.
  if ((r & g) || (r & b) || (g & b)) return false;
  f.colourMask = r | g | b;
  f.lowBits = (1u << f.red.shift) | (1u << f.green.shift) | (1u << f.blue.shift);
  const auto whole = [](const Channel& c) { return c.bits == 8 && c.shift % 8 == 0; };
  // The flag describes the layout alone, so PutRun also checks that a pixel takes four bytes.
  f.bytes32 = f.mode == 2 && whole(f.red) && whole(f.green) && whole(f.blue);
  f.is565 = f.mode == 0 && f.red.shift == 11 && f.red.bits == 5 && f.green.shift == 5 &&
            f.green.bits == 6 && f.blue.shift == 0 && f.blue.bits == 5;
  f.is555 = f.mode == 1 && f.red.shift == 10 && f.red.bits == 5 && f.green.shift == 5 &&
            f.green.bits == 5 && f.blue.shift == 0 && f.blue.bits == 5;
  // out is written after the last check, so a refused record leaves the caller's format as it was.
  out = f;
  return true;
}

void PutRun(const Format& f, uint32_t bpp, Op op, uint32_t level, const uint32_t* src, uint8_t* dst,
            uint32_t n) {
  uint32_t i = 0;
  switch (op) {
    case Op::kOpaque:
      if (bpp == 4) {
        // The copy is byte for byte, without masking by colourMask; src and dst must not overlap.
        std::memcpy(dst, src, size_t{n} * 4);
        return;
      }
      for (; i < n; ++i) StorePixel(dst + size_t{i} * bpp, bpp, src[i]);
      return;
    case Op::kBlend:
#if defined(SPR_USE_SSE2) && SPR_USE_SSE2
      // i becomes the number of pixels already done: with n = 11 at two bytes each, the vector
      // form does 8 and the loop below the other 3.
      if (bpp == 4 && f.bytes32) i = Blend32Sse2(f, level, src, dst, n);
      if (bpp == 2 && (f.is565 || f.is555)) i = Blend16Sse2(f, level, src, dst, n);
#endif
      for (; i < n; ++i) {
        uint8_t* p = dst + size_t{i} * bpp;
        StorePixel(p, bpp, BlendPixel(f, src[i], LoadPixel(p, bpp), level));
      }
      return;
    case Op::kHalf:
#if defined(SPR_USE_SSE2) && SPR_USE_SSE2
      if (bpp == 4 && f.bytes32) i = Half32Sse2(f, src, dst, n);
      if (bpp == 2 && (f.is565 || f.is555)) i = Half16Sse2(f, src, dst, n);
#endif
      for (; i < n; ++i) {
        uint8_t* p = dst + size_t{i} * bpp;
        StorePixel(p, bpp, HalfPixel(f, src[i], LoadPixel(p, bpp)));
      }
      return;
  }
}

}  // namespace sprlib
