/*
 * Cuts the pooled polygon into triangles and walks each one row by row, with processor class and
 * feature bits as template parameters. Setup prepares vertices in place and passes usable triples
 * to DrawTriangle, which sorts them by row, fills up to three edge records and calls through
 * RasterEdgeSlot. EdgeWalk turns the edge slopes into per-pixel gradients, then calls
 * RasterSpanSlot for each row that has pixels. Edges, section end and the next pair of edges
 * travel through globals and AsmSpanState, so one triangle must be finished before the next is set
 * up.
 */
#include "raster/simd/AsmSetup.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "app/FloatInt.h"
#include "panorama/WarpTuned.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterSetup.h"
#include "raster/simd/AsmSpanState.h"

namespace {

// Mmx and PII share their arithmetic and differ only in how DrawTriangle picks the left edge; K6
// changes the arithmetic but picks edges as Mmx does.
enum class Cls { Mmx, PII, K6 };

// Family bits of a pair.
constexpr unsigned kZ = 1, kPersp = 2, kGour = 4, kDepthOnly = 8, kShadow = 16;

constexpr bool Textured(unsigned f) { return (f & (kDepthOnly | kShadow)) == 0; }
// Perspective without a z-buffer still carries w, because the span divides by it to recover u and
// v.
constexpr bool HasZ(unsigned f) { return (f & (kZ | kPersp | kDepthOnly)) != 0; }
// z carried multiplied by 2^31.
constexpr bool ScaledZ(unsigned f) { return ((f & kZ) && !(f & kPersp)) || (f & kDepthOnly); }
constexpr bool UsesDepthRow(unsigned f) { return (f & (kZ | kDepthOnly | kShadow)) != 0; }

// Multiplies by 2^31 by adding 31 to the exponent: exact for normal numbers, 0 becomes 2^-96. A
// result past the largest exponent becomes infinite, and the triangle is then skipped.
float ExpAdd31(float z) {
  const uint32_t bits = std::bit_cast<uint32_t>(z);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  // From exponent 224 on, adding 31 would reach the infinity pattern or carry into the sign bit.
  // Below that, 1.0 gives 0x3F800000 + 0x0F800000 = 0x4F000000, which is 2^31.
  if (exponent >= 255u - 31u) return std::copysign(std::numeric_limits<float>::infinity(), z);
  return std::bit_cast<float>(bits + AsmSpanStateBlock::ExpBias31Pair[0]);
}

// Vertex rows are kept within this many scanlines of row 0.
constexpr double kRowLimit = 1 << 30;

// Truncation after clamping into [lo, hi], so that huge or NaN values give a bound (NaN: lo).
int32_t TruncWithin(double v, double lo, double hi) { return AsmTruncWithin(v, lo, hi); }

template <Cls C>
struct Arith {
  // The MMX and Pentium II classes compute at double precision and store single precision; the
  // K6-3D class is single precision throughout, with its approximate reciprocal.
  using Real = std::conditional_t<C == Cls::K6, float, double>;
  static Real Recip(Real v) {
    if constexpr (C == Cls::K6) {
      return WarpK6Reciprocal(v);
    } else {
      return 1.0 / v;
    }
  }
  static int32_t Trunc(Real v) {
    if constexpr (C == Cls::K6) {
      return WarpK6FloatToInt(v);
    } else {
      return AsmTrunc(v);
    }
  }
};

bool Finite(float v) { return std::isfinite(v); }

// Changes the pool vertex itself, so it must run once per vertex; a second run would shift and
// scale it again. The added half makes truncation select rows by their centres: y = 10.2 becomes
// 10.7 and row 10, y = 10.5 becomes 11.0 and row 11.
template <Cls C, unsigned F>
void PrepareVertex(RasterVertex& p, int32_t& row, bool& usable) {
  using R = typename Arith<C>::Real;
  p.x += 0.5f;
  p.y += 0.5f;
  // Clamped far outside any clip rectangle only: two vertices below (or above) it at different rows
  // must not look like a flat side, whose left edge is chosen by x.
  row = TruncWithin(p.y, -kRowLimit, kRowLimit);
  if constexpr (Textured(F)) {
    R u = static_cast<R>(p.u) * static_cast<R>(RasterTextureScaleU);
    R v = static_cast<R>(p.v) * static_cast<R>(RasterTextureScaleV);
    // u * w and v * w change linearly across the screen while u and v do not; the span divides by
    // the interpolated w to get them back.
    if constexpr ((F & kPersp) != 0) {
      u *= static_cast<R>(p.w);
      v *= static_cast<R>(p.w);
    }
    p.u = static_cast<float>(u);
    p.v = static_cast<float>(v);
  }
  if constexpr ((F & kGour) != 0) {
    // Kept in 0..1 (NaN counts as 0): a negative intensity would wrap to full brightness.
    float c = p.c2;
    if (!(c >= 0.0f)) c = 0.0f;
    if (c > 1.0f) c = 1.0f;
    p.c2 = static_cast<float>(static_cast<R>(c) * static_cast<R>(AsmSpanStateBlock::IntensityScalePair[0]));
  }
  // With perspective and z together w stays unscaled, since the span also divides by it; EdgeWalk
  // then scales the depth step instead.
  if constexpr (ScaledZ(F)) p.w = ExpAdd31(p.w);
  usable = Finite(p.x) && Finite(p.y);
  if constexpr (HasZ(F)) usable = usable && Finite(p.w);
  if constexpr (Textured(F)) usable = usable && Finite(p.u) && Finite(p.v);
  if constexpr ((F & kGour) != 0) usable = usable && Finite(p.c2);
}

// Evaluates the line from a down to b at the edge's first row. The two vertices must lie on
// different rows, which keeps the divisor above zero; DrawTriangle passes only such pairs.
template <Cls C, unsigned F>
void FillEdge(RasterEdge& e, const RasterVertex& a, const RasterVertex& b, int32_t first, int32_t end, bool full) {
  using A = Arith<C>;
  using R = typename A::Real;
  e.firstRow = first;
  e.endRow = end;
  // An exact single-precision division on every class: the K6-3D's per-edge reciprocal only has
  // to match it to 14 bits, and this keeps the panorama's K6 warps, which share this set-up, on
  // the edges they have always drawn. The per-triangle reciprocal stays approximate.
  const R inv = static_cast<R>(1) / (static_cast<R>(b.y) - static_cast<R>(a.y));
  // Distance from a to the centre of the first row, both carrying the added half. With a.y = 10.7
  // and first = 10 it is 0.3; when clipping moves first to 20 it is 10.3, so clipped rows need no
  // stepping.
  const R pre = static_cast<R>(first + 1) - static_cast<R>(a.y);
  auto fill = [&](float pa, float pb, float& value, float& step) {
    const R d = (static_cast<R>(pb) - static_cast<R>(pa)) * inv;
    step = static_cast<float>(d);
    value = static_cast<float>(static_cast<R>(pa) + d * pre);
  };
  fill(a.x, b.x, e.x, e.dxdy);
  // An edge that joins as the right side of the lower section needs x alone: by then the gradients
  // are known.
  if (!full) return;
  if constexpr (HasZ(F)) fill(a.w, b.w, e.w, e.dwdy);
  if constexpr (Textured(F)) {
    fill(a.u, b.u, e.u, e.dudy);
    fill(a.v, b.v, e.v, e.dvdy);
  }
  if constexpr ((F & kGour) != 0) fill(a.c2, b.c2, e.c2, e.dc2dy);
}

template <unsigned F>
void StepLeft(RasterEdge& e) {
  e.x += e.dxdy;
  if constexpr (HasZ(F)) e.w += e.dwdy;
  if constexpr (Textured(F)) {
    e.u += e.dudy;
    e.v += e.dvdy;
  }
  if constexpr ((F & kGour) != 0) e.c2 += e.dc2dy;
}

// Splits the triangle at its middle row. Edges 0 and 1 bound the first section; edge 2 is the
// lower short side and waits in NextLeftEdge or NextRightEdge until EdgeWalk reaches the middle
// row.
template <Cls C, unsigned F>
void DrawTriangle(const RasterVertex* vert[3], const int32_t rows[3]) {
  AsmSpanStateBlock& s = AsmSpanState;
  // Stable order by row: on equal rows the anchor comes before the previous vertex, and that one
  // before the current vertex.
  int order[3] = {0, 1, 2};
  for (int i = 1; i < 3; ++i) {
    for (int j = i; j > 0 && rows[order[j - 1]] > rows[order[j]]; --j) std::swap(order[j - 1], order[j]);
  }
  const int iT = order[0], iM = order[1], iB = order[2];
  const int32_t rT = rows[iT], rM = rows[iM], rB = rows[iB];
  if (rT == rB) return;
  const int32_t ct = RasterClipTop, cb = RasterClipBottomEnd;
  if (rT >= cb || rB <= ct) return;
  const int32_t top = std::max(rT, ct);
  const int32_t bottom = std::min(rB, cb);
  const int32_t mid = std::min(rM, cb);
  const RasterVertex& T = *vert[iT];
  const RasterVertex& M = *vert[iM];
  const RasterVertex& B = *vert[iB];
  RasterEdge* e = s.EdgeRecords;
  RasterEdge* left = nullptr;
  RasterEdge* right = nullptr;
  s.NextLeftEdge = nullptr;
  s.NextRightEdge = nullptr;
  int32_t sectionEnd = bottom;
  if (rT == rM) {
    // Flat top: [1] from the upper vertex that comes first in the fan's order.
    FillEdge<C, F>(e[1], T, B, top, bottom, true);
    FillEdge<C, F>(e[0], M, B, top, bottom, true);
    // Both sides end at B, so their x order on the first drawn row holds down to the bottom.
    if (e[1].x > e[0].x) {
      left = &e[0], right = &e[1];
    } else {
      left = &e[1], right = &e[0];
    }
  } else if (rM == rB) {
    FillEdge<C, F>(e[0], T, M, top, bottom, true);
    FillEdge<C, F>(e[1], T, B, top, bottom, true);
    bool mLeft;
    if (M.x != B.x) {
      mLeft = M.x < B.x;
    } else {
      // Equal x: the edge to the current vertex when it is a bottom vertex, else to the anchor.
      mLeft = iB != 2 && iM == 0;
    }
    left = mLeft ? &e[0] : &e[1];
    right = mLeft ? &e[1] : &e[0];
  } else {
    FillEdge<C, F>(e[0], T, B, top, bottom, true);
    if (mid <= ct) {
      FillEdge<C, F>(e[1], M, B, ct, bottom, true);
      bool secondLeft;
      if constexpr (C == Cls::PII) {
        // The sides meet at B, so the one moving right faster starts on the left.
        secondLeft = e[1].dxdy > e[0].dxdy;
      } else {
        secondLeft = e[1].x < e[0].x;
      }
      left = secondLeft ? &e[1] : &e[0];
      right = secondLeft ? &e[0] : &e[1];
    } else {
      FillEdge<C, F>(e[1], T, M, top, mid, true);
      sectionEnd = mid;
      bool longLeft;
      // Here the sides part at T, so the long side is left when the short one has the greater
      // slope. Equal slopes are settled by the sign of the slope, except on PII, where the short
      // side is then left.
      if (e[1].dxdy != e[0].dxdy || C == Cls::PII) {
        longLeft = e[1].dxdy > e[0].dxdy;
      } else {
        longLeft = e[0].dxdy >= 0.0f;
      }
      if (longLeft) {
        left = &e[0], right = &e[1];
        if (mid != cb) {
          FillEdge<C, F>(e[2], M, B, mid, bottom, false);
          // The long side carries on as the left edge; EdgeWalk recognises the same pointer and
          // steps it on.
          s.NextLeftEdge = &e[0];
          s.NextRightEdge = &e[2];
        }
      } else {
        left = &e[1], right = &e[0];
        if (mid != cb) {
          FillEdge<C, F>(e[2], M, B, mid, bottom, true);
          s.NextLeftEdge = &e[2];
          s.NextRightEdge = &e[0];
        }
      }
    }
  }
  if constexpr ((F & kDepthOnly) == 0) s.TargetRow = AsmRowAddress(RasterTargetBits, RasterTargetPitch, left->firstRow);
  if constexpr (UsesDepthRow(F)) s.DepthRow = AsmRowAddress(RasterZBits, RasterZPitch, left->firstRow);
  RasterLeftEdge = left;
  RasterRightEdge = right;
  s.SectionEndRow = sectionEnd;
  if (RasterEdgeSlot != nullptr) RasterEdgeSlot();
  // Cleared so that an edge routine called without a prepared triangle finds null edges and
  // returns.
  RasterLeftEdge = RasterRightEdge = nullptr;
  s.NextLeftEdge = s.NextRightEdge = nullptr;
}

// Draws the polygon as a fan around vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4).
template <Cls C, unsigned F>
void Setup() {
  const int count = RasterPoolCount();
  // Fewer than 3 vertices, an end pointer off the records, an empty or too wide clip rectangle:
  // nothing is drawn.
  if (count < 3) return;
  if (RasterClipTop >= RasterClipBottomEnd || RasterClipLeft >= RasterClipRightEnd) return;
  if (static_cast<int64_t>(RasterClipRightEnd) - RasterClipLeft > kAsmMaxSpanPixels) return;
  AsmSpanStateBlock& s = AsmSpanState;
  bool usable[3] = {};
  const RasterVertex* vert[3] = {&RasterVertexPool[0], &RasterVertexPool[1], nullptr};
  PrepareVertex<C, F>(RasterVertexPool[0], s.VertexRows[0], usable[0]);
  PrepareVertex<C, F>(RasterVertexPool[1], s.VertexRows[1], usable[1]);
  for (int i = 2; i < count; ++i) {
    PrepareVertex<C, F>(RasterVertexPool[i], s.VertexRows[2], usable[2]);
    vert[2] = &RasterVertexPool[i];
    if (usable[0] && usable[1] && usable[2]) {
      const int32_t rows[3] = {s.VertexRows[0], s.VertexRows[1], s.VertexRows[2]};
      DrawTriangle<C, F>(vert, rows);
    }
    s.VertexRows[1] = s.VertexRows[2];
    usable[1] = usable[2];
    vert[1] = vert[2];
  }
}

template <Cls C, unsigned F>
void EdgeWalk() {
  using A = Arith<C>;
  using R = typename A::Real;
  AsmSpanStateBlock& s = AsmSpanState;
  RasterEdge* l = RasterLeftEdge;
  RasterEdge* r = RasterRightEdge;
  if (l == nullptr || r == nullptr) return;
  s.SavedSetupState[0] = static_cast<uint32_t>(s.VertexRows[0]);
  s.SavedSetupState[1] = static_cast<uint32_t>(s.VertexRows[1]);
  s.SavedSetupState[2] = static_cast<uint32_t>(s.VertexRows[2]);
  if (!Finite(l->x) || !Finite(l->dxdy) || !Finite(r->x) || !Finite(r->dxdy)) return;
  if constexpr ((F & kShadow) == 0) {
    // Along an edge an attribute changes by gx * dxdy + gy per row, so subtracting the two edges
    // removes gy. With dxdy of -1 and 1 and dudy of 10 and 30, gx = 20 / 2 = 10. Parallel edges
    // make the double-precision result infinite or NaN, and the finite tests below then drop the
    // triangle.
    const R inv = A::Recip(static_cast<R>(r->dxdy) - static_cast<R>(l->dxdy));
    auto gradient = [&](float ra, float la) { return (static_cast<R>(ra) - static_cast<R>(la)) * inv; };
    if constexpr (HasZ(F)) {
      const R dz = gradient(r->dwdy, l->dwdy);
      RasterDzDx = static_cast<float>(dz);
      if (!Finite(RasterDzDx) || !Finite(l->w)) return;
      if constexpr ((F & kPersp) != 0) {
        RasterDzDx32 = static_cast<float>(dz * static_cast<R>(AsmSpanStateBlock::BlockLengthPair[0]));
        if constexpr ((F & kZ) != 0) {
          s.DepthStep = C == Cls::K6 ? A::Trunc(ExpAdd31(RasterDzDx))
                                     : A::Trunc(dz * static_cast<R>(AsmSpanStateBlock::DepthScale));
        }
      } else {
        s.DepthStep = A::Trunc(dz);
      }
    }
    if constexpr (Textured(F)) {
      const R du = gradient(r->dudy, l->dudy);
      const R dv = gradient(r->dvdy, l->dvdy);
      RasterDuDx = static_cast<float>(du);
      RasterDvDx = static_cast<float>(dv);
      if (!Finite(RasterDuDx) || !Finite(RasterDvDx) || !Finite(l->u) || !Finite(l->v)) return;
      if constexpr ((F & kPersp) != 0) {
        RasterDuDx32 = static_cast<float>(du * static_cast<R>(32));
        RasterDvDx32 = static_cast<float>(dv * static_cast<R>(32));
      } else {
        // Shifted after truncation to match the span's start values: 3.7 becomes 3, then 192.
        // Going through unsigned lets large steps wrap.
        s.LinearStepU = static_cast<int32_t>(static_cast<uint32_t>(A::Trunc(du)) << 6);
        s.LinearStepV = static_cast<int32_t>(static_cast<uint32_t>(A::Trunc(dv)) << 6);
        const int32_t u2 = static_cast<int32_t>(static_cast<uint32_t>(s.LinearStepU) * 2u);
        const int32_t v2 = static_cast<int32_t>(static_cast<uint32_t>(s.LinearStepV) * 2u);
        s.LinearStep2U[0] = s.LinearStep2U[1] = u2;
        s.LinearStep2V[0] = s.LinearStep2V[1] = v2;
      }
    }
    if constexpr ((F & kGour) != 0) {
      const R dc = gradient(r->dc2dy, l->dc2dy);
      RasterDcDx = static_cast<float>(dc);
      if (!Finite(RasterDcDx) || !Finite(l->c2)) return;
      // Keeps the low 16 bits, so -3 becomes 0xFFFD. The doubled words wrap to 0xFFFA, -6 as a
      // signed word, which is the step for a pair of pixels.
      const uint16_t step = static_cast<uint16_t>(static_cast<uint32_t>(A::Trunc(dc)) & 0xFFFFu);
      s.IntensityStep = step;
      for (uint16_t& w : s.IntensityStepWords) w = static_cast<uint16_t>(step * 2u);
    }
  } else {
    const float y = static_cast<float>(l->firstRow);
    // The three shadow values are computed in full at the first drawn row only, then advanced by
    // one addition per row in step with the edges.
    RasterShadowCRow = y * RasterShadowCDy + RasterShadowC0;
    RasterShadowARow = y * RasterShadowADy + RasterShadowA0;
    RasterShadowBRow = y * RasterShadowBDy + RasterShadowB0;
  }

  const double clipLeft = RasterClipLeftF;
  const double clipRight = RasterClipRightEnd;
  int64_t y = l->firstRow;
  s.RowsLeft = s.SectionEndRow - l->firstRow;
  for (;;) {
    while (s.RowsLeft > 0) {
      s.SpanLeft = TruncWithin(l->x, clipLeft, clipRight);
      // The lower bound is one less than for the left end, so a right side that is NaN gives an
      // empty span. With a clip of 0 to 640, x values of -20.3 and 700.9 give 0 and 640.
      s.SpanRight = std::min(TruncWithin(r->x, clipLeft - 1.0, clipRight), RasterClipRightEnd);
      if constexpr ((F & kDepthOnly) == 0) s.TargetRow = AsmRowAddress(RasterTargetBits, RasterTargetPitch, y);
      if constexpr (UsesDepthRow(F)) s.DepthRow = AsmRowAddress(RasterZBits, RasterZPitch, y);
      if (s.SpanLeft < s.SpanRight && RasterSpanSlot != nullptr) {
        s.SavedLeftEdge = l;
        s.SavedRightEdge = r;
        RasterSpanSlot();
      }
      ++y;
      // Leaves before stepping: the last step of a section is made after the loop, where it is
      // known which edges go on.
      if (--s.RowsLeft == 0) break;
      r->x += r->dxdy;
      StepLeft<F>(*l);
      if constexpr ((F & kShadow) != 0) {
        RasterShadowBRow += RasterShadowBDy;
        RasterShadowARow += RasterShadowADy;
        RasterShadowCRow += RasterShadowCDy;
      }
    }
    r->x += r->dxdy;
    if (s.NextLeftEdge == nullptr) break;
    if constexpr ((F & kShadow) != 0) {
      RasterShadowBRow += RasterShadowBDy;
      RasterShadowARow += RasterShadowADy;
      RasterShadowCRow += RasterShadowCDy;
    }
    // A left side that goes on still needs the step skipped at the section's end; a new left edge
    // already holds the values of its first row.
    if (s.NextLeftEdge == l) StepLeft<F>(*l);
    l = s.NextLeftEdge;
    r = s.NextRightEdge;
    s.NextLeftEdge = nullptr;
    if (l == nullptr || r == nullptr || !Finite(l->x) || !Finite(r->x)) break;
    y = s.SectionEndRow;
    // Vertex rows 10, 25 and 40 give 15 rows in the first section, 10 to 24, and 15 in the second,
    // 25 to 39.
    s.RowsLeft = r->endRow - s.SectionEndRow;
  }
  s.SavedLeftEdge = s.SavedRightEdge = nullptr;
}

}  // namespace

// Both routines of a pair take the same class and family, since they must agree on which edge
// fields are filled and whether w is scaled.
#define ZOR_ASM_DEFINE(NAME, CLS, FAM)                 \
  void RasterTriangle##NAME() { Setup<CLS, FAM>(); }    \
  void RasterEdgeWalk##NAME() { EdgeWalk<CLS, FAM>(); }
#define ZOR_ASM_CLASS(SUFFIX, CLS)                                                   \
  ZOR_ASM_DEFINE(FastPerspectiveGouraudmono##SUFFIX, CLS, kPersp | kGour)           \
  ZOR_ASM_DEFINE(LinearGouraudmono##SUFFIX, CLS, kGour)                             \
  ZOR_ASM_DEFINE(FastPerspective##SUFFIX, CLS, kPersp)                              \
  ZOR_ASM_DEFINE(Linear##SUFFIX, CLS, 0u)                                           \
  ZOR_ASM_DEFINE(Zi32FastPerspective##SUFFIX, CLS, kZ | kPersp)                     \
  ZOR_ASM_DEFINE(Zi32Linear##SUFFIX, CLS, kZ)                                       \
  ZOR_ASM_DEFINE(Zi32FastPerspectiveGouraudmono##SUFFIX, CLS, kZ | kPersp | kGour)  \
  ZOR_ASM_DEFINE(Zi32LinearGouraudmono##SUFFIX, CLS, kZ | kGour)                    \
  ZOR_ASM_DEFINE(DepthOnly##SUFFIX, CLS, kDepthOnly)
// Shadow pairs exist for PII and K6 only; AsmRoutinesFor gives the PII pair to the remaining
// classes.
ZOR_ASM_CLASS(MX, Cls::Mmx)
ZOR_ASM_CLASS(PII, Cls::PII)
ZOR_ASM_CLASS(K63D, Cls::K6)
ZOR_ASM_DEFINE(ShadowPII, Cls::PII, kShadow)
ZOR_ASM_DEFINE(ShadowK63D, Cls::K6, kShadow)
