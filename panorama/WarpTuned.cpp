#include "panorama/WarpTuned.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "panorama/WarpTunedInternal.h"

using namespace warptuned;

uint64_t WarpZBlockMasks[kWarpZMaskRows] = {};
int32_t WarpZBlockShift = 5;

namespace warptuned {

constexpr float kRunKInit(int k) { return static_cast<float>(k); }
constexpr float kRunInvInit(int k) { return k == 0 ? 0.0f : 1.0f / static_cast<float>(k); }

#define WARP_ROW8(f, b) f(b), f(b + 1), f(b + 2), f(b + 3), f(b + 4), f(b + 5), f(b + 6), f(b + 7)
const float kRunK[33] = {WARP_ROW8(kRunKInit, 0), WARP_ROW8(kRunKInit, 8), WARP_ROW8(kRunKInit, 16),
                         WARP_ROW8(kRunKInit, 24), kRunKInit(32)};
const float kRunInv[33] = {WARP_ROW8(kRunInvInit, 0), WARP_ROW8(kRunInvInit, 8), WARP_ROW8(kRunInvInit, 16),
                           WARP_ROW8(kRunInvInit, 24), kRunInvInit(32)};
#undef WARP_ROW8

}  // namespace warptuned

namespace {

// ---------------------------------------------------------------------------------------------
// The scratch area: the three edges of the triangle being drawn and what the scan converter needs.

enum class Form { P5, PII, K6 };

struct Scratch {
  WarpEdge edges[3];
  WarpEdge* left = nullptr;
  WarpEdge* right = nullptr;
  int32_t upperEnd = 0;
  WarpEdge* lowerLeft = nullptr;  // null when the triangle has no lower part
  WarpEdge* lowerRight = nullptr;
  int32_t lowerEnd = 0;
};
Scratch g_scratch;

bool Finite(const WarpVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.w) && std::isfinite(v.u) &&
         std::isfinite(v.v);
}

bool Finite(const WarpEdge& e) {
  return std::isfinite(e.x) && std::isfinite(e.dxdy) && std::isfinite(e.w) && std::isfinite(e.dwdy) &&
         std::isfinite(e.u) && std::isfinite(e.v) && std::isfinite(e.dudy) && std::isfinite(e.dvdy);
}

// a > b read through the bit patterns, signs first (the P5 and K6 forms never load the floats for
// this compare).
bool GreaterBits(float a, float b) {
  const uint32_t ia = std::bit_cast<uint32_t>(a), ib = std::bit_cast<uint32_t>(b);
  const bool na = (ia >> 31) != 0, nb = (ib >> 31) != 0;
  if (na != nb) return nb;
  return na ? ia < ib : ia > ib;
}

template <Form kForm>
bool Greater(float a, float b) {
  if constexpr (kForm == Form::PII) {
    return a > b;
  } else {
    return GreaterBits(a, b);
  }
}

template <Form kForm>
int32_t RowOf(float y) {
  if constexpr (kForm == Form::K6) {
    return WarpK6FloatToInt(y);
  } else {
    return SaturatingTruncToInt32(y);
  }
}

void Prepare(WarpVertex& v) {
  v.x += 0.5f;
  v.y += 0.5f;
  v.u = v.u * RasterTextureScaleU;
  v.u = v.u * v.w;
  v.v = v.v * RasterTextureScaleV;
  v.v = v.v * v.w;
}

// Edge from the upper vertex a (row ra) to the lower vertex b (row rb), its rows cut to the clip.
void MakeEdge(const WarpVertex& a, int32_t ra, const WarpVertex& b, int32_t rb, WarpEdge& e) {
  e.firstRow = std::max(ra, RasterClipTop);
  e.endRow = std::min(rb, RasterClipBottomEnd);
  const float k = 1.0f / (b.y - a.y);
  const float p = static_cast<float>(int64_t{e.firstRow} + 1) - a.y;
  e.dxdy = (b.x - a.x) * k;
  e.x = e.dxdy * p + a.x;
  e.dwdy = (b.w - a.w) * k;
  e.w = e.dwdy * p + a.w;
  e.dudy = (b.u - a.u) * k;
  e.u = e.dudy * p + a.u;
  e.dvdy = (b.v - a.v) * k;
  e.v = e.dvdy * p + a.v;
}

// One triangle: ordered by rows, cut to the clip, its edges set up, then the scan converter.
template <Form kForm>
void Triangle(const WarpVertex* a, int32_t ra, const WarpVertex* b, int32_t rb, const WarpVertex* c, int32_t rc) {
  if (ra == rb && rb == rc) return;
  // Ordered so that rows run top (t) <= middle (m) <= bottom (d).
  const WarpVertex *t, *m, *d;
  int32_t rt, rm, rd;
  if (ra <= rb) {
    if (rb <= rc) {
      t = a, rt = ra, m = b, rm = rb, d = c, rd = rc;
    } else if (ra <= rc) {
      t = a, rt = ra, m = c, rm = rc, d = b, rd = rb;
    } else {
      t = c, rt = rc, m = a, rm = ra, d = b, rd = rb;
    }
  } else if (ra <= rc) {
    t = b, rt = rb, m = a, rm = ra, d = c, rd = rc;
  } else if (rb <= rc) {
    t = b, rt = rb, m = c, rm = rc, d = a, rd = ra;
  } else {
    t = c, rt = rc, m = b, rm = rb, d = a, rd = ra;
  }
  if (rt >= RasterClipBottomEnd || rd <= RasterClipTop) return;
  Scratch& s = g_scratch;
  WarpEdge& e0 = s.edges[0];
  WarpEdge& e1 = s.edges[1];
  WarpEdge& e2 = s.edges[2];
  s.lowerLeft = s.lowerRight = nullptr;
  if (rt == rm) {
    // Flat top: the two edges start at its two ends; the one further right at the first row is
    // the right edge.
    MakeEdge(*t, rt, *d, rd, e0);
    MakeEdge(*m, rm, *d, rd, e1);
    const bool firstRight = Greater<kForm>(e0.x, e1.x);
    s.left = firstRight ? &e1 : &e0;
    s.right = firstRight ? &e0 : &e1;
    s.upperEnd = e0.endRow;
  } else if (rm == rd) {
    // Flat bottom: both edges leave the top vertex; the steeper to the right is the right edge.
    MakeEdge(*t, rt, *m, rm, e0);
    MakeEdge(*t, rt, *d, rd, e1);
    const bool firstRight = Greater<kForm>(e0.dxdy, e1.dxdy);
    s.left = firstRight ? &e1 : &e0;
    s.right = firstRight ? &e0 : &e1;
    s.upperEnd = e0.endRow;
  } else {
    MakeEdge(*t, rt, *d, rd, e0);  // long edge
    MakeEdge(*t, rt, *m, rm, e1);  // upper edge
    MakeEdge(*m, rm, *d, rd, e2);  // lower edge
    if (Greater<kForm>(e0.dxdy, e1.dxdy)) {
      s.left = &e1, s.right = &e0;
      s.lowerLeft = &e2, s.lowerRight = &e0;
    } else {
      s.left = &e0, s.right = &e1;
      s.lowerLeft = &e0, s.lowerRight = &e2;
    }
    s.upperEnd = e1.endRow;
    s.lowerEnd = e2.endRow;
  }
  for (const WarpEdge& e : s.edges) {
    if (!Finite(e)) return;
  }
  if (RasterEdgeSlot != nullptr) RasterEdgeSlot();
}

template <Form kForm>
void Setup() {
  const size_t n = WarpPool_Count();
  if (n < 3) return;
  // Every set-up of a face starts from fresh edges, so a skipped edge never leaks into the next.
  g_scratch = Scratch{};
  WarpVertex* p = RasterVertexPool;
  Prepare(p[0]);
  Prepare(p[1]);
  const int32_t r0 = RowOf<kForm>(p[0].y);
  int32_t rPrev = RowOf<kForm>(p[1].y);
  for (size_t i = 2; i < n; ++i) {
    Prepare(p[i]);
    const int32_t r = RowOf<kForm>(p[i].y);
    if (Finite(p[0]) && Finite(p[i - 1]) && Finite(p[i])) Triangle<kForm>(&p[0], r0, &p[i - 1], rPrev, &p[i], r);
    rPrev = r;
  }
}

// First pixel and end x of a row, each form its own way (the results agree).
template <Form kForm>
void RowRange(float leftX, float rightX, int32_t& first, int32_t& end) {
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
    first = WarpK6FloatToInt(-f);
  }
}

// Calls the span routine for the pixels [first, end) of row y, cut by the row's block mask.
void MaskedSpans(int64_t y, int32_t first, int32_t end) {
  if (y < 0 || y >= kWarpZMaskRows) return;
  const int shift = std::clamp(WarpZBlockShift, 0, 24);
  const uint64_t mask = WarpZBlockMasks[y];
  const int64_t b0 = int64_t{first} >> shift;
  const int64_t b1 = std::min<int64_t>((int64_t{end} - 1) >> shift, 63);  // blocks past 63 have no bit
  for (int64_t b = b0; b <= b1;) {
    if (((mask >> b) & 1u) == 0) {
      ++b;
      continue;
    }
    int64_t e = b;
    while (e + 1 <= b1 && ((mask >> (e + 1)) & 1u) != 0) ++e;
    WarpSpanStart = static_cast<int32_t>(std::max<int64_t>(first, b << shift));
    WarpSpanEnd = static_cast<int32_t>(std::min<int64_t>(end, (e + 1) << shift));
    if (WarpSpanStart < WarpSpanEnd) RasterSpanSlot();
    b = e + 1;
  }
}

template <Form kForm, bool kMasked>
void Scan() {
  Scratch& s = g_scratch;
  WarpEdge* left = s.left;
  WarpEdge* right = s.right;
  if (left == nullptr || right == nullptr || RasterSpanSlot == nullptr) return;
  const float diff = right->dxdy - left->dxdy;
  const float r = kForm == Form::K6 ? WarpK6Reciprocal(diff) : 1.0f / diff;
  const float dwdx = (right->dwdy - left->dwdy) * r;
  const float dudx = (right->dudy - left->dudy) * r;
  const float dvdx = (right->dvdy - left->dvdy) * r;
  const float dwdx32 = dwdx * 32.0f, dudx32 = dudx * 32.0f, dvdx32 = dvdx * 32.0f;
  if (!std::isfinite(dwdx32) || !std::isfinite(dudx32) || !std::isfinite(dvdx32)) return;
  WarpDwDx = dwdx, WarpDuDx = dudx, WarpDvDx = dvdx;
  WarpDwDx32 = dwdx32, WarpDuDx32 = dudx32, WarpDvDx32 = dvdx32;

  const bool zRows = RasterZBits != nullptr;
  int64_t y = left->firstRow;
  auto rows = [&](WarpEdge* l, WarpEdge* rt, int64_t end) {
    for (; y < end; ++y) {
      WarpTargetRow = RasterTargetBits != nullptr ? RasterTargetBits + y * RasterTargetPitch : nullptr;
      WarpZRow = zRows ? RasterZBits + y * RasterZPitch : nullptr;
      int32_t first, endX;
      RowRange<kForm>(l->x, rt->x, first, endX);
      if (first < endX) {
        WarpSpanEdge = l;
        if constexpr (kMasked) {
          MaskedSpans(y, first, endX);
        } else {
          WarpSpanStart = first;
          WarpSpanEnd = endX;
          RasterSpanSlot();
        }
      }
      l->x += l->dxdy;
      l->w += l->dwdy;
      l->u += l->dudy;
      l->v += l->dvdy;
      rt->x += rt->dxdy;
    }
  };
  rows(left, right, s.upperEnd);
  if (s.lowerLeft != nullptr) rows(s.lowerLeft, s.lowerRight, s.lowerEnd);
}

// ---------------------------------------------------------------------------------------------
// The P5 span: 24.8 coordinates; inside a run one texel offset stepped by the carries of the two
// byte fractions.

void P5Run(const uint8_t* bits, int64_t pitch, int64_t cols, int64_t rows, int32_t u, int32_t v, int32_t du,
           int32_t dv, int n, uint8_t* dst) {
  const int64_t uEnd = int64_t{u} + int64_t{du} * (n - 1), vEnd = int64_t{v} + int64_t{dv} * (n - 1);
  const bool inside = std::min<int64_t>(u, uEnd) >= 0 && (std::max<int64_t>(u, uEnd) >> 8) < cols &&
                      std::min<int64_t>(v, vEnd) >= 0 && (std::max<int64_t>(v, vEnd) >> 8) < rows;
  if (!inside) {
    int64_t uu = u, vv = v;
    for (int k = 0; k < n; ++k, dst += 2, uu += du, vv += dv) {
      const int64_t c = std::clamp<int64_t>(uu >> 8, 0, cols - 1), r = std::clamp<int64_t>(vv >> 8, 0, rows - 1);
      Store<uint16_t>(dst, Load<uint16_t>(bits + (r * pitch + c) * 2));
    }
    return;
  }
  int64_t offset = int64_t{v >> 8} * pitch + (u >> 8);
  uint32_t uf = static_cast<uint32_t>(u) & 255u, vf = static_cast<uint32_t>(v) & 255u;
  const uint32_t duf = static_cast<uint32_t>(du) & 255u, dvf = static_cast<uint32_t>(dv) & 255u;
  const int64_t step = int64_t{dv >> 8} * pitch + (du >> 8);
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
  uint8_t* dst = WarpTargetRow + int64_t{WarpSpanStart} * kBytes;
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
    if constexpr (kOut == ZOut::Z16) {
      DepthPixels16(t, r, static_cast<uint32_t>(d), static_cast<uint32_t>(dd), 0, dst, inside);
      dst += int64_t{n} * 2;
      return;
    }
    uint16_t uw = r.u, vw = r.v;
    uint32_t dz = static_cast<uint32_t>(d);
    for (int i = 0; i < n; ++i, dst += kBytes) {
      const int64_t idx = inside ? IndexOf(t, uw, vw) : ClampedIndexOf(t, uw, vw);
      const uint32_t texel = Load<uint32_t>(t.bits + idx * 4);
      if constexpr (kOut == ZOut::Z32) {
        Store<uint32_t>(dst, static_cast<uint32_t>(static_cast<int32_t>(texel) >> 16) * dz);
      } else {
        Store<uint32_t>(dst, texel);
      }
      uw = static_cast<uint16_t>(uw + r.su);
      vw = static_cast<uint16_t>(vw + r.sv);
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
  if ((count & 31) == 0) return {(count >> 5) - 1, 32};
  return {count >> 5, static_cast<int32_t>(count & 31)};
}

WarpSpanPlan WarpPlanK6(int64_t count) {
  if (count <= 0) return {};
  return {count >> 5, static_cast<int32_t>(count & 31)};
}

float WarpK6Reciprocal(float x) {
  if (x == 0.0f) return std::copysign(std::numeric_limits<float>::max(), x);
  if (std::isnan(x)) return x;
  const float r = 1.0f / x;
  if (std::isinf(r)) return std::copysign(std::numeric_limits<float>::max(), x);
  if (std::fabs(r) < std::numeric_limits<float>::min()) return std::copysign(0.0f, x);
  // Keep 14 of the 23 stored mantissa bits.
  return std::bit_cast<float>(std::bit_cast<uint32_t>(r) & ~0x1FFu);
}

int32_t WarpK6FloatToInt(float x) {
  if (std::isnan(x)) return std::numeric_limits<int32_t>::min();
  if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

uint16_t WarpBlend16x6(uint16_t t00, uint16_t t10, uint16_t t01, uint16_t t11, uint32_t fu, uint32_t fv,
                       uint32_t blueMask, uint32_t greenMask, uint32_t redShift) {
  const uint32_t w00 = (64 - fu) * (64 - fv), w10 = fu * (64 - fv), w01 = (64 - fu) * fv, w11 = fu * fv;
  auto sum = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (w00 * a + w10 * b + w01 * c + w11 * d) >> 12; };
  const uint32_t blue = sum(t00 & blueMask, t10 & blueMask, t01 & blueMask, t11 & blueMask);
  const uint32_t green = sum(t00 & greenMask, t10 & greenMask, t01 & greenMask, t11 & greenMask) & greenMask;
  const uint32_t red = sum(t00 >> redShift, t10 >> redShift, t01 >> redShift, t11 >> redShift);
  return static_cast<uint16_t>((red << redShift) | green | blue);
}

uint32_t WarpBlend32x6(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv) {
  const uint32_t w00 = (64 - fu) * (64 - fv), w10 = fu * (64 - fv), w01 = (64 - fu) * fv, w11 = fu * fv;
  uint32_t out = 0;
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    const uint32_t s = w00 * ((t00 >> shift) & 255) + w10 * ((t10 >> shift) & 255) +
                       w01 * ((t01 >> shift) & 255) + w11 * ((t11 >> shift) & 255);
    out |= (s >> 12) << shift;
  }
  return out;
}

void WarpSetupP5() { Setup<Form::P5>(); }
void WarpSetupPII() { Setup<Form::PII>(); }
void WarpSetupK63D() { Setup<Form::K6>(); }
void WarpScanP5() { Scan<Form::P5, false>(); }
void WarpScanPII() { Scan<Form::PII, false>(); }
void WarpScanK63D() { Scan<Form::K6, false>(); }
void WarpScanZP5() { Scan<Form::P5, true>(); }
void WarpScanZPII() { Scan<Form::PII, true>(); }
void WarpScanZK63D() { Scan<Form::K6, true>(); }

void WarpSpan16P5() {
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

bool WarpPreferScalarTwins = false;

WarpRoutine WarpScalarTwinOf(WarpRoutine span) {
  const struct {
    WarpRoutine sse2, scalar;
  } twins[] = {
      {WarpSpan16MMX, WarpSpan16MMXScalar},         {WarpSpan16BilinearMMX, WarpSpan16BilinearMMXScalar},
      {WarpSpan24PII, WarpSpan24PIIScalar},         {WarpSpan32PII, WarpSpan32PIIScalar},
      {WarpSpan24BilinearPII, WarpSpan24BilinearPIIScalar}, {WarpSpan32BilinearPII, WarpSpan32BilinearPIIScalar},
      {WarpSpanZ16PIV, WarpSpanZ16PIVScalar},
  };
  for (const auto& t : twins) {
    if (t.sse2 == span) return t.scalar;
  }
  return span;
}
