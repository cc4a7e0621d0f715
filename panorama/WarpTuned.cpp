/*
 * Draws the rows of a triangle whose edges a set-up has left in the span state and the renderer
 * globals. Scan derives the gradients from the two edges' slopes, walks the rows and publishes
 * each row's addresses, left edge and pixel range before it calls the span slot; the masked
 * variants first cut the row into the stretches their block mask allows. A span splits its range
 * by a plan and hands each segment's coordinates to a pixel loop, which advances the destination.
 * The edge records are stepped in place, so a set-up must run before each scan. The lookups at the
 * end exchange a span for its scalar or AVX2 counterpart.
 */
#include "panorama/WarpTuned.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/Cpu.h"
#include "panorama/WarpTunedInternal.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/simd/AsmSetup.h"
#include "raster/simd/AsmSpanState.h"

using namespace warptuned;

// Every thread starts with the address of the same block, so a thread that needs scratch of its
// own has to change this pointer first.
constinit thread_local AsmSpanStateBlock* warptuned::SpanScratch = &AsmSpanState;

// All bits start clear, so the masked scan converters draw nothing until masks are filled in.
uint64_t WarpZBlockMasks[kWarpZMaskRows] = {};
// With blocks of 32 pixels the 64 bits of a mask cover columns 0 to 2047.
int32_t WarpZBlockShift = 5;

namespace {

// ---------------------------------------------------------------------------------------------
// The set-ups are the rasterizer's Zi32 FastPerspective set-ups of the same class: they leave the
// triangle's edges, its second edge pair and its first rows in the span state, and the left and
// right edges in the renderer globals. The scan converters read them from there.

enum class Form { P5, PII, K6 };

// Covers the eight values that Scan steps down the left edge. For the right edge Scan tests only x
// and dxdy, because its other steps enter the gradients, which are tested themselves.
bool Finite(const WarpEdge& e) {
  return std::isfinite(e.x) && std::isfinite(e.dxdy) && std::isfinite(e.w) && std::isfinite(e.dwdy) &&
         std::isfinite(e.u) && std::isfinite(e.v) && std::isfinite(e.dudy) && std::isfinite(e.dvdy);
}

// First pixel and end x of a row, each form its own way (the results agree).
template <Form kForm>
void RowRange(float leftX, float rightX, int32_t& first, int32_t& end) {
  // Both ends are truncated and the range is half-open: x from 12.7 to 20.2 gives pixels 12 to 19.
  // A triangle that continues at 20.2 starts at pixel 20, so a shared edge leaves neither a gap
  // nor a pixel drawn twice.
  if constexpr (kForm == Form::P5) {
    first = std::max(SaturatingTruncToInt32(leftX), RasterClipLeft);
    end = std::min(SaturatingTruncToInt32(rightX), RasterClipRightEnd);
  } else if constexpr (kForm == Form::PII) {
    first = SaturatingTruncToInt32(std::max(leftX, RasterClipLeftF));
    end = std::min(SaturatingTruncToInt32(rightX), RasterClipRightEnd);
  } else {
    // One packed minimum of (right x, -left x) against (clip right end, -clip left).
    const float e = std::min(rightX, WarpClipRightF2);
    const float f = std::min(-leftX, RasterClipLeftNegF);
    end = WarpK6FloatToInt(e);
    // Negating back turns the minimum into a maximum: with left x 12.7 and clip left 4, min(-12.7,
    // -4) is -12.7 and the row starts at 12.
    first = WarpK6FloatToInt(-f);
  }
}

// Calls the span routine for the pixels [first, end) of row y, cut by the row's block mask.
void MaskedSpans(int64_t y, int32_t first, int32_t end) {
  // Rows without an entry in the mask table are left undrawn.
  if (y < 0 || y >= kWarpZMaskRows) return;
  // The clamp keeps the shifts defined and the block ends in range: the largest, 64 << 24, is 2^30
  // and still fits 32 bits.
  const int shift = std::clamp(WarpZBlockShift, 0, 24);
  const uint64_t mask = WarpZBlockMasks[y];
  const int64_t b0 = int64_t{first} >> shift;
  const int64_t b1 = std::min<int64_t>((int64_t{end} - 1) >> shift, 63);  // blocks past 63 have no bit
  // Example with shift 5, mask 1011 in binary and pixels 10 to 119: blocks 0 and 1 join into the
  // span [10, 64), block 2 is passed over, and block 3 gives [96, 120).
  for (int64_t b = b0; b <= b1;) {
    if (((mask >> b) & 1u) == 0) {
      ++b;
      continue;
    }
    // Neighbouring set blocks are joined so that the span routine is called once per unbroken
    // stretch and not once per block.
    int64_t e = b;
    while (e + 1 <= b1 && ((mask >> (e + 1)) & 1u) != 0) ++e;
    WarpSpanStart = static_cast<int32_t>(std::max<int64_t>(first, b << shift));
    WarpSpanEnd = static_cast<int32_t>(std::min<int64_t>(end, (e + 1) << shift));
    if (WarpSpanStart < WarpSpanEnd) RasterSpanSlot();
    b = e + 1;
  }
}

// Both sections of the triangle share one set of gradients and one row counter. The edge records
// are used up on the way: afterwards they hold the values of the row after the last one walked.
template <Form kForm, bool kMasked>
void Scan() {
  AsmSpanStateBlock& s = AsmSpanState;
  WarpEdge* left = RasterLeftEdge;
  WarpEdge* right = RasterRightEdge;
  if (left == nullptr || right == nullptr || RasterSpanSlot == nullptr) return;
  s.SavedSetupState[0] = static_cast<uint32_t>(s.VertexRows[0]);
  s.SavedSetupState[1] = static_cast<uint32_t>(s.VertexRows[1]);
  s.SavedSetupState[2] = static_cast<uint32_t>(s.VertexRows[2]);
  if (!Finite(*left) || !std::isfinite(right->x) || !std::isfinite(right->dxdy)) return;
  // On a plane, the difference between two edges' steps per row is the gradient per pixel times
  // the difference of their dxdy. With dxdy -1 and 1 and dwdy 0.25 and 0.75, w changes by 0.5 / 2
  // = 0.25 per pixel.
  const float diff = right->dxdy - left->dxdy;
  // Parallel edges make diff 0. The exact division then gives infinite or NaN gradients, which the
  // test below rejects; the K6 form gives the largest float instead.
  const float r = kForm == Form::K6 ? WarpK6Reciprocal(diff) : 1.0f / diff;
  const float dwdx = (right->dwdy - left->dwdy) * r;
  const float dudx = (right->dudy - left->dudy) * r;
  const float dvdx = (right->dvdy - left->dvdy) * r;
  const float dwdx32 = dwdx * 32.0f, dudx32 = dudx * 32.0f, dvdx32 = dvdx * 32.0f;
  // A finite 32-pixel step implies a finite one-pixel step, so this covers all six values. The
  // warp state is written only after the test, so a rejected triangle leaves the earlier gradients
  // in place.
  if (!std::isfinite(dwdx32) || !std::isfinite(dudx32) || !std::isfinite(dvdx32)) return;
  WarpDwDx = dwdx, WarpDuDx = dudx, WarpDvDx = dvdx;
  WarpDwDx32 = dwdx32, WarpDuDx32 = dudx32, WarpDvDx32 = dvdx32;

  // The lambda captures y by reference, which lets the second section go on where the first
  // stopped.
  int64_t y = left->firstRow;
  auto rows = [&](WarpEdge* l, WarpEdge* rt, int64_t end) {
    s.RowsLeft = static_cast<int32_t>(std::max<int64_t>(end - y, 0));
    for (; y < end; ++y, --s.RowsLeft) {
      // Every row moves both row addresses on, whether or not it has pixels.
      s.TargetRow = AsmRowAddress(RasterTargetBits, RasterTargetPitch, y);
      s.DepthRow = AsmRowAddress(RasterZBits, RasterZPitch, y);
      WarpTargetRow = s.TargetRow;
      WarpZRow = s.DepthRow;
      int32_t first, endX;
      RowRange<kForm>(l->x, rt->x, first, endX);
      // These keep the whole clipped range, before any block mask cuts it, and are written for
      // empty rows too.
      s.SpanLeft = first;
      s.SpanRight = endX;
      if (first < endX) {
        // The span takes its starting w, u and v from this edge, so the pointer has to be set
        // before the call.
        WarpSpanEdge = s.SavedLeftEdge = l;
        s.SavedRightEdge = rt;
        if constexpr (kMasked) {
          MaskedSpans(y, first, endX);
        } else {
          WarpSpanStart = first;
          WarpSpanEnd = endX;
          RasterSpanSlot();
        }
      }
      // Stepping comes after the span call because the span reads this row's values through the
      // edge pointer. It also happens on rows without pixels, or later rows would start from the
      // wrong place. The right edge needs only x, since nothing is interpolated from its w, u or
      // v.
      l->x += l->dxdy;
      l->w += l->dwdy;
      l->u += l->dudy;
      l->v += l->dvdy;
      rt->x += rt->dxdy;
    }
  };
  rows(left, right, s.SectionEndRow);
  // The second pair continues from the row where the first one ended.
  WarpEdge* lowerLeft = s.NextLeftEdge;
  WarpEdge* lowerRight = s.NextRightEdge;
  // Cleared so that a later triangle without a lower part cannot pick up this pair; one null
  // pointer is enough, as the test below needs both.
  s.NextLeftEdge = nullptr;
  if (lowerLeft != nullptr && lowerRight != nullptr && Finite(*lowerLeft) && std::isfinite(lowerRight->x) &&
      std::isfinite(lowerRight->dxdy)) {
    // An edge record that serves both sections carries on with the values it has reached, because
    // the first section stepped it in place.
    rows(lowerLeft, lowerRight, lowerRight->endRow);
  }
  s.SavedLeftEdge = s.SavedRightEdge = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The P5 span: 24.8 coordinates; inside a run one texel offset stepped by the carries of the two
// byte fractions.

void P5Run(const uint8_t* bits, int64_t pitch, int64_t cols, int64_t rows, int32_t u, int32_t v, int32_t du,
           int32_t dv, int n, uint8_t* dst) {
  // The coordinates move linearly, so if the first and last pixels are inside the texture, those
  // between are too. The sums are 64-bit because a large step times n - 1 could overflow 32 bits.
  const int64_t uEnd = int64_t{u} + int64_t{du} * (n - 1), vEnd = int64_t{v} + int64_t{dv} * (n - 1);
  const bool inside = std::min<int64_t>(u, uEnd) >= 0 && (std::max<int64_t>(u, uEnd) >> 8) < cols &&
                      std::min<int64_t>(v, vEnd) >= 0 && (std::max<int64_t>(v, vEnd) >> 8) < rows;
  if (!inside) {
    int64_t uu = u, vv = v;
    for (int k = 0; k < n; ++k, dst += 2, uu += du, vv += dv) {
      // The right shift rounds down, so a coordinate just below zero becomes texel -1 and is
      // clamped to 0 like those further out.
      const int64_t c = std::clamp<int64_t>(uu >> 8, 0, cols - 1), r = std::clamp<int64_t>(vv >> 8, 0, rows - 1);
      Store<uint16_t>(dst, Load<uint16_t>(bits + (r * pitch + c) * 2));
    }
    return;
  }
  int64_t offset = int64_t{v >> 8} * pitch + (u >> 8);
  uint32_t uf = static_cast<uint32_t>(u) & 255u, vf = static_cast<uint32_t>(v) & 255u;
  // A negative step splits into a whole part rounded down and a positive fraction: -64 becomes -1
  // and 192. From u = 384 (texel 1, fraction 128) the fraction reaches 320, whose carry cancels
  // the -1, leaving texel 1, fraction 64, which is 320 = 384 - 64.
  const uint32_t duf = static_cast<uint32_t>(du) & 255u, dvf = static_cast<uint32_t>(dv) & 255u;
  const int64_t step = int64_t{dv >> 8} * pitch + (du >> 8);
  // Indexed by the carry of v, which adds one row. Two byte fractions sum to at most 510, so the
  // carry is 0 or 1 and never leaves the table.
  const int64_t steps[2] = {step, step + pitch};
  for (int k = 0; k < n; ++k, dst += 2) {
    Store<uint16_t>(dst, Load<uint16_t>(bits + offset * 2));
    uf += duf;
    vf += dvf;
    offset += steps[vf >> 8] + (uf >> 8);
    uf &= 255u;
    vf &= 255u;
  }
}

// ---------------------------------------------------------------------------------------------
// The K6 spans: one pass, emulated reciprocals, the multimedia spans' words and stepping.

template <typename T, int kBytes, class Put>
void K6Span(Put&& put) {
  const Tex t = Tex::Texture();
  if (!SpanReady(WarpTargetRow) || t.bits == nullptr) return;
  // The row address belongs to column 0, so the span's first pixel has to be added.
  uint8_t* dst = WarpTargetRow + int64_t{WarpSpanStart} * kBytes;
  // Segments arrive from left to right, and the lambda moves dst on by n pixels each time so that
  // the next one joins up.
  Segments<Divide::K6>(WarpPlanK6(int64_t{WarpSpanEnd} - WarpSpanStart),
                       [&](int32_t u, int32_t v, int32_t du, int32_t dv, int n) {
                         const WordRun r = WordsOf(u, v, du, dv, n);
                         NearestPixels<T, kBytes>(t, r, 0, dst, Inside(t, r), put);
                         dst += int64_t{n} * kBytes;
                       });
}

void Put16(uint8_t* d, uint16_t t) { Store<uint16_t>(d, t); }
void Put32(uint8_t* d, uint32_t t) { Store<uint32_t>(d, t); }

// ---------------------------------------------------------------------------------------------
// The depth spans: u, v and the depth factor d stepped per block, d interpolated linearly.

enum class ZOut { Z16, Z32, Copy32 };

// kDiv chooses how the frame divides and k6Plan how the row is cut; the K6 routines below select
// both together.
template <Divide kDiv, ZOut kOut>
void DepthSpan(bool k6Plan) {
  const Tex t = Tex::Depth();
  if (!SpanReady(WarpZRow) || t.bits == nullptr) return;
  constexpr int kBytes = kOut == ZOut::Z16 ? 2 : 4;
  const float* k = kOut == ZOut::Z16 ? WarpDepthK16 : WarpDepthK;
  const int64_t count = int64_t{WarpSpanEnd} - WarpSpanStart;
  const WarpSpanPlan plan = k6Plan ? WarpPlanK6(count) : WarpPlanP5(count);
  uint8_t* dst = WarpZRow + int64_t{WarpSpanStart} * kBytes;
  auto run = [&](int32_t u, int32_t v, int32_t du, int32_t dv, int32_t d, int32_t dd, int n) {
    const WordRun r = WordsOf(u, v, du, dv, n);
    const bool inside = Inside(t, r);
    // The 16-bit format has its own pixel helper, so only the two 32-bit forms reach the loop
    // below.
    if constexpr (kOut == ZOut::Z16) {
      DepthPixels16(t, r, static_cast<uint32_t>(d), static_cast<uint32_t>(dd), 0, dst, inside);
      dst += int64_t{n} * 2;
      return;
    }
    uint16_t uw = r.u, vw = r.v;
    uint32_t dz = static_cast<uint32_t>(d);
    for (int i = 0; i < n; ++i, dst += kBytes) {
      // The clamped index is used only when some sample of the run may fall outside the texture.
      const int64_t idx = inside ? IndexOf(t, uw, vw) : ClampedIndexOf(t, uw, vw);
      const uint32_t texel = Load<uint32_t>(t.bits + idx * 4);
      if constexpr (kOut == ZOut::Z32) {
        // The texel's upper half, read as a signed number, scales the depth factor, and the low 32
        // bits of the product are kept: texel 0x00030000 with dz 1000 stores 3000.
        Store<uint32_t>(dst, static_cast<uint32_t>(static_cast<int32_t>(texel) >> 16) * dz);
      } else {
        // The copy form ignores the depth factor, though it is still stepped.
        Store<uint32_t>(dst, texel);
      }
      uw = static_cast<uint16_t>(uw + r.su);
      vw = static_cast<uint16_t>(vw + r.sv);
      // Unsigned addition wraps, so a negative dd counts down correctly without signed overflow.
      dz += static_cast<uint32_t>(dd);
    }
  };
  DepthFrame<kDiv>(plan, k, run);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

WarpSpanPlan WarpPlanP5(int64_t count) {
  if (count <= 0) return {};
  if (count <= 32) return {0, static_cast<int32_t>(count)};
  // A positive count never leaves the run empty: 64 pixels become one block and a run of 32, 70
  // become two blocks and a run of 6.
  if ((count & 31) == 0) return {(count >> 5) - 1, 32};
  return {count >> 5, static_cast<int32_t>(count & 31)};
}

WarpSpanPlan WarpPlanK6(int64_t count) {
  if (count <= 0) return {};
  // Here the run may be empty: 64 pixels become two blocks and a run of 0.
  return {count >> 5, static_cast<int32_t>(count & 31)};
}

float WarpK6Reciprocal(float x) {
  // Zero of either sign is caught before the division, which would give infinity.
  if (x == 0.0f) return std::copysign(std::numeric_limits<float>::max(), x);
  if (std::isnan(x)) return x;
  const float r = 1.0f / x;
  // A very small x, such as 1e-39, has a reciprocal beyond the float range and gets the same limit
  // as zero.
  if (std::isinf(r)) return std::copysign(std::numeric_limits<float>::max(), x);
  if (std::fabs(r) < std::numeric_limits<float>::min()) return std::copysign(0.0f, x);
  // Keep 14 of the 23 stored mantissa bits.
  return std::bit_cast<float>(std::bit_cast<uint32_t>(r) & ~0x1FFu);
}

int32_t WarpK6FloatToInt(float x) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it, as it is
  // for values out of range.
  if (std::isnan(x)) return std::numeric_limits<int32_t>::min();
  if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

uint16_t WarpBlend16x6(uint16_t t00, uint16_t t10, uint16_t t01, uint16_t t11, uint32_t fu, uint32_t fv,
                       uint32_t blueMask, uint32_t greenMask, uint32_t redShift) {
  // The fractions run from 0 to 63 and 64 stands for a whole texel, so the weights total 4096 and
  // the shift by 12 divides them out. With fu 32 and fv 0, blues of 10 and 21 give 63488 >> 12 =
  // 15, rounded down.
  const uint32_t w00 = (64 - fu) * (64 - fv), w10 = fu * (64 - fv), w01 = (64 - fu) * fv, w11 = fu * fv;
  auto sum = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (w00 * a + w10 * b + w01 * c + w11 * d) >> 12; };
  const uint32_t blue = sum(t00 & blueMask, t10 & blueMask, t01 & blueMask, t11 & blueMask);
  // Green is averaged in place, so the division leaves bits below its field; the second mask stops
  // them from spilling into blue.
  const uint32_t green = sum(t00 & greenMask, t10 & greenMask, t01 & greenMask, t11 & greenMask) & greenMask;
  // The top channel is moved down before weighting, so its rounding remainder is dropped and
  // cannot reach green when it is shifted back.
  const uint32_t red = sum(t00 >> redShift, t10 >> redShift, t01 >> redShift, t11 >> redShift);
  return static_cast<uint16_t>((red << redShift) | green | blue);
}

uint32_t WarpBlend32x6(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv) {
  const uint32_t w00 = (64 - fu) * (64 - fv), w10 = fu * (64 - fv), w01 = (64 - fu) * fv, w11 = fu * fv;
  uint32_t out = 0;
  // The loop stops before bits 24 to 31, which therefore stay 0. Each sum is at most 255 * 4096,
  // so a channel cannot carry into the next.
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    const uint32_t s = w00 * ((t00 >> shift) & 255) + w10 * ((t10 >> shift) & 255) +
                       w01 * ((t01 >> shift) & 255) + w11 * ((t11 >> shift) & 255);
    out |= (s >> 12) << shift;
  }
  return out;
}

// One implementation for both: the class's Zi32 FastPerspective set-up.
void WarpSetupP5() { RasterTriangleZi32FastPerspectiveMX(); }
void WarpSetupPII() { RasterTriangleZi32FastPerspectivePII(); }
void WarpSetupK63D() { RasterTriangleZi32FastPerspectiveK63D(); }
void WarpScanP5() { Scan<Form::P5, false>(); }
void WarpScanPII() { Scan<Form::PII, false>(); }
void WarpScanK63D() { Scan<Form::K6, false>(); }
// The masked forms walk edges exactly as the plain ones do and differ only in how a row is passed
// to the span slot.
void WarpScanZP5() { Scan<Form::P5, true>(); }
void WarpScanZPII() { Scan<Form::PII, true>(); }
void WarpScanZK63D() { Scan<Form::K6, true>(); }

void WarpSpan16P5() {
  // P5Run clamps to cols - 1 and rows - 1, which needs a texture of at least one texel, and a
  // pitch below the width would make rows overlap.
  if (!SpanReady(WarpTargetRow) || RasterTextureBits == nullptr || WarpTextureWidth <= 0 || WarpTextureHeight <= 0 ||
      RasterTexturePitch < WarpTextureWidth) {
    return;
  }
  const uint8_t* bits = RasterTextureBits;
  const int64_t pitch = RasterTexturePitch, cols = WarpTextureWidth, rows = WarpTextureHeight;
  uint8_t* dst = WarpTargetRow + int64_t{WarpSpanStart} * 2;
  Segments<Divide::Exact>(WarpPlanP5(int64_t{WarpSpanEnd} - WarpSpanStart),
                          [&](int32_t u, int32_t v, int32_t du, int32_t dv, int n) {
                            P5Run(bits, pitch, cols, rows, u, v, du, dv, n, dst);
                            dst += int64_t{n} * 2;
                          });
}

void WarpSpan16MMXScalar() {
  const Tex t = Tex::Texture();
  MmxSpan<2>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    NearestPixels<uint16_t, 2>(t, r, 0, dst, inside, Put16);
  });
}

void WarpSpan32PIIScalar() {
  const Tex t = Tex::Texture();
  MmxSpan<4>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    NearestPixels<uint32_t, 4>(t, r, 0, dst, inside, Put32);
  });
}

void WarpSpan24PIIScalar() {
  const Tex t = Tex::Texture();
  MmxSpan<3>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    NearestPixels<uint32_t, 3>(t, r, 0, dst, inside, Put24);
  });
}

void WarpSpan16BilinearMMXScalar() {
  const Tex t = Tex::Texture();
  // Fetched once per span, ahead of the pixel loop, so all its pixels are blended in one layout.
  const Blend16Layout blend = Blend16Layout::Current();
  MmxSpan<2>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    BilinearPixels<uint16_t, 2>(t, r, 0, dst, inside, blend, Put16);
  });
}

void WarpSpan32BilinearPIIScalar() {
  const Tex t = Tex::Texture();
  MmxSpan<4>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    BilinearPixels<uint32_t, 4>(t, r, 0, dst, inside, WarpBlend32x6, Put32);
  });
}

void WarpSpan24BilinearPIIScalar() {
  const Tex t = Tex::Texture();
  // Texels are still read as 32 bits here; only the destination moves by 3 bytes a pixel.
  MmxSpan<3>(t, [&](const WordRun& r, bool inside, uint8_t* dst) {
    BilinearPixels<uint32_t, 3>(t, r, 0, dst, inside, WarpBlend32x6, Put24);
  });
}

void WarpSpan16K63D() { K6Span<uint16_t, 2>(Put16); }
void WarpSpan24K63D() { K6Span<uint32_t, 3>(Put24); }
void WarpSpan32K63D() { K6Span<uint32_t, 4>(Put32); }

void WarpSpanZ16MMX() { DepthSpan<Divide::Exact, ZOut::Z16>(false); }
void WarpSpanZ16PIVScalar() { DepthSpan<Divide::Exact, ZOut::Z16>(false); }
void WarpSpanZ16K63D() { DepthSpan<Divide::K6, ZOut::Z16>(true); }
void WarpSpanZ32MMX() { DepthSpan<Divide::Exact, ZOut::Z32>(false); }
void WarpSpanZ32K63D() { DepthSpan<Divide::K6, ZOut::Z32>(true); }
void WarpSpanZ32CopyPII() { DepthSpan<Divide::Exact, ZOut::Copy32>(false); }

// The lookups below do not consult this flag, so it acts only where their caller tests it.
bool WarpPreferScalarTwins = false;

WarpRoutine WarpScalarTwinOf(WarpRoutine span) {
  // The AVX2 forms are listed beside the SSE2 ones, so the twin is found whether or not the span
  // was widened first.
  const struct {
    WarpRoutine sse2, scalar;
  } twins[] = {
      {WarpSpan16MMX, WarpSpan16MMXScalar},         {WarpSpan16BilinearMMX, WarpSpan16BilinearMMXScalar},
      {WarpSpan24PII, WarpSpan24PIIScalar},         {WarpSpan32PII, WarpSpan32PIIScalar},
      {WarpSpan24BilinearPII, WarpSpan24BilinearPIIScalar}, {WarpSpan32BilinearPII, WarpSpan32BilinearPIIScalar},
      {WarpSpanZ16PIV, WarpSpanZ16PIVScalar},
      {WarpSpan32PIIAvx2, WarpSpan32PIIScalar},     {WarpSpan32BilinearPIIAvx2, WarpSpan32BilinearPIIScalar},
  };
  for (const auto& t : twins) {
    if (t.sse2 == span) return t.scalar;
  }
  // Routines not listed, a null pointer among them, come back as they were given.
  return span;
}

// A scalar twin matches neither test and stays scalar, so widening after the twin lookup does not
// undo it.
WarpRoutine WarpWidestFormOf(WarpRoutine span) {
  if ((CpuVectorFeatures & kCpuAvx2) != 0) {
    if (span == WarpSpan32PII) return WarpSpan32PIIAvx2;
    if (span == WarpSpan32BilinearPII) return WarpSpan32BilinearPIIAvx2;
  }
  return span;
}
