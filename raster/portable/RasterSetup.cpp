#include "raster/portable/RasterSetup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/FloatInt.h"
#include "app/MathTypes.h"
#include "gfx/Draw2D.h"
#include "gfx/Surface.h"
#include "raster/portable/RasterGlobals.h"

using namespace RasterFeature;

namespace {

constexpr float kTwoPow31 = 2147483648.0f;

// Clamps into [lo, hi] before truncating, so that huge or non-finite coordinates give the
// clipped value instead of the conversion's 0x80000000 (NaN gives lo).
int32_t TruncWithin(float v, float lo, float hi) {
  if (!(v >= lo)) v = lo;
  if (v > hi) v = hi;
  return SaturatingTruncToInt32(v);
}

float RowLow() { return static_cast<float>(RasterClipTop) - 1.0f; }
float RowHigh() { return static_cast<float>(RasterClipBottomEnd) + 1.0f; }
float ColumnLow() { return RasterClipLeftF - 1.0f; }
float ColumnHigh() { return static_cast<float>(RasterClipRightEnd) + 1.0f; }

void PrepareVertex(RasterVertex& p, uint32_t f) {
  const CVector3 shifted(p.x + 0.5f, p.y + 0.5f, p.w);
  p.x = shifted.x;
  p.y = shifted.y;
  p.w = shifted.z;
  p.u *= RasterTextureScaleU;
  p.v *= RasterTextureScaleV;
  if ((f & kZInterp) && (f & kPerspective)) {
    p.u *= p.w;
    p.v *= p.w;
  } else {
    p.w *= kTwoPow31;
  }
  if (f & kGouraud) {
    // Kept in 0..1 (NaN counts as 0) so the shading level stays inside the palette.
    if (!(p.c2 >= 0.0f)) p.c2 = 0.0f;
    if (p.c2 > 1.0f) p.c2 = 1.0f;
    p.c0 *= 32767.0f;
    p.c1 *= 32767.0f;
    p.c2 *= 32767.0f;
    p.c3 *= 32767.0f;
  } else if (f & kColour4) {
    for (float* c : {&p.c0, &p.c1, &p.c2, &p.c3}) {
      if (*c > 1.0f) *c = 1.0f;
    }
  }
}

// The fields a triangle uses must be finite, or it is not drawn.
bool Usable(const RasterVertex& p, uint32_t f) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  if ((f & (kZInterp | kZBuffer)) && !std::isfinite(p.w)) return false;
  if ((f & kTextured) && (!std::isfinite(p.u) || !std::isfinite(p.v))) return false;
  if ((f & kGouraud) && !std::isfinite(p.c2)) return false;
  return true;
}

void DrawTriangle(const RasterVertex* p, const RasterVertex* q, const RasterVertex* r) {
  const uint32_t f = RasterFeatureFlags;
  if (!Usable(*p, f) || !Usable(*q, f) || !Usable(*r, f)) return;
  const RasterVertex *top, *mid, *bot;
  if (p->y > q->y) {
    if (q->y > r->y) {
      top = r, mid = q, bot = p;
    } else if (r->y > p->y) {
      top = q, mid = p, bot = r;
    } else {
      top = q, mid = r, bot = p;
    }
  } else {
    if (q->y < r->y) {
      top = p, mid = q, bot = r;
    } else if (r->y < p->y) {
      top = r, mid = p, bot = q;
    } else {
      top = p, mid = r, bot = q;
    }
  }
  if (top->y == mid->y && mid->x < top->x) std::swap(top, mid);
  if (bot->y == mid->y && mid->x < bot->x) std::swap(bot, mid);

  RasterEdge e1, e2, e3;
  RasterEdgeSetupC(*top, *bot, e1, 0);
  if (e1.dxdy == kWarpEdgeNotDrawn) return;
  RasterEdgeSetupC(*top, *mid, e2, 0);
  RasterEdge* left;
  RasterEdge* right;
  RasterEdge* lowerLeft = nullptr;
  RasterEdge* lowerRight = nullptr;
  if (e2.dxdy == kWarpEdgeNotDrawn) {
    RasterEdgeSetupC(*mid, *bot, e3, 0);
    if (e1.x < e3.x) {
      left = &e1, right = &e3;
    } else {
      left = &e3, right = &e1;
    }
  } else {
    if (e1.dxdy < e2.dxdy) {
      left = &e1, right = &e2;
    } else {
      left = &e2, right = &e1;
    }
    const bool xOnly = top->x < mid->x && bot->x < mid->x;
    RasterEdgeSetupC(*mid, *bot, e3, xOnly ? 1 : 0);
    if (e3.dxdy != kWarpEdgeNotDrawn) {
      if (left->endRow > right->endRow) {
        lowerLeft = left, lowerRight = &e3;
      } else {
        lowerLeft = &e3, lowerRight = right;
      }
    }
  }
  RasterLeftEdge = left;
  RasterRightEdge = right;
  RasterSecondLeftEdge = lowerLeft;
  RasterSecondRightEdge = lowerRight;
  if (RasterEdgeSlot != nullptr) RasterEdgeSlot();
  // The records die with this call.
  RasterLeftEdge = RasterRightEdge = RasterSecondLeftEdge = RasterSecondRightEdge = nullptr;
  RasterSpanEdge = nullptr;
}

// Steps a row address without forming an address from a null base.
void StepRow(uint8_t*& row, int32_t pitch) {
  if (row != nullptr) row += pitch;
}

bool Finite(float v) { return std::isfinite(v); }

void WalkRows(int32_t count, RasterEdge& l, RasterEdge& r) {
  const uint32_t f = RasterFeatureFlags;
  const int32_t clipLeft = SaturatingTruncToInt32(RasterClipLeftF);
  for (int32_t i = 0; i < count; ++i) {
    RasterSpanStart = std::max(clipLeft, TruncWithin(l.x, ColumnLow(), ColumnHigh()));
    RasterSpanEnd = std::min(TruncWithin(r.x, ColumnLow(), ColumnHigh()), RasterClipRightEnd);
    if (RasterSpanStart < RasterSpanEnd && RasterSpanSlot != nullptr) RasterSpanSlot();
    StepRow(RasterTargetRow, RasterTargetPitch);
    r.x += r.dxdy;
    l.x += l.dxdy;
    if (f & (kZInterp | kZBuffer)) StepRow(RasterZRow, RasterZPitch);
    if (f & kZInterp) l.w += l.dwdy;
    if (f & kTextured) {
      l.u += l.dudy;
      l.v += l.dvdy;
    }
    if (f & kGouraud) {
      l.c2 += l.dc2dy;
    } else if (f & kColour4) {
      l.c0 += l.dc0dy;
      l.c1 += l.dc1dy;
      l.c2 += l.dc2dy;
    }
    if (f & kShadow) {
      RasterShadowARow += RasterShadowADy;
      RasterShadowBRow += RasterShadowBDy;
      RasterShadowCRow += RasterShadowCDy;
    }
  }
}

}  // namespace

int RasterPoolCount() {
  for (size_t i = 0; i <= kWarpPoolSize; ++i) {
    if (RasterVertexPoolEnd == RasterVertexPool + i) return static_cast<int>(i);
  }
  return -1;
}

void RasterEdgeSetupC(const RasterVertex& a0, const RasterVertex& b0, RasterEdge& e, uint8_t xOnly) {
  const RasterVertex* a = &a0;
  const RasterVertex* b = &b0;
  int32_t ta = TruncWithin(a->y, RowLow(), RowHigh());
  int32_t tb = TruncWithin(b->y, RowLow(), RowHigh());
  e.dxdy = kWarpEdgeNotDrawn;
  if (ta == tb) return;
  if (b->y < a->y) {
    std::swap(a, b);
    std::swap(ta, tb);
  }
  // An edge that starts on the last viewport row still covers it.
  if (ta >= RasterClipBottomEnd || tb <= RasterClipTop) return;
  const float inv = 1.0f / (b->y - a->y);
  e.endRow = std::min(tb, RasterClipBottomEnd);
  e.firstRow = std::max(ta, RasterClipTop);
  const float prestep = static_cast<float>(e.firstRow + 1) - a->y;
  e.dxdy = (b->x - a->x) * inv;
  e.x = a->x + e.dxdy * prestep;
  if (xOnly) return;
  const uint32_t f = RasterFeatureFlags;
  if (f & kZInterp) {
    e.dwdy = (b->w - a->w) * inv;
    e.w = a->w + e.dwdy * prestep;
  }
  if (f & kTextured) {
    e.dudy = (b->u - a->u) * inv;
    e.u = a->u + e.dudy * prestep;
    e.dvdy = (b->v - a->v) * inv;
    e.v = a->v + e.dvdy * prestep;
  }
  if (f & kGouraud) {
    e.dc2dy = (b->c2 - a->c2) * inv;
    e.c2 = a->c2 + e.dc2dy * prestep;
  } else if (f & kColour4) {
    e.dc0dy = (b->c0 - a->c0) * inv;
    e.c0 = a->c0 + e.dc0dy * prestep;
    e.dc1dy = (b->c1 - a->c1) * inv;
    e.c1 = a->c1 + e.dc1dy * prestep;
    e.dc2dy = (b->c2 - a->c2) * inv;
    e.c2 = a->c2 + e.dc2dy * prestep;
    e.dc3dy = (b->c3 - a->c3) * inv;
    e.c3 = a->c3 + e.dc3dy * prestep;
  }
}

void RasterTriangleC() {
  const int count = RasterPoolCount();
  if (count < 0) return;  // an end pointer off the pool's records draws nothing
  const uint32_t f = RasterFeatureFlags;
  PrepareVertex(RasterVertexPool[0], f);
  PrepareVertex(RasterVertexPool[1], f);
  for (int i = 2; i < count; ++i) {
    PrepareVertex(RasterVertexPool[i], f);
    DrawTriangle(&RasterVertexPool[0], &RasterVertexPool[i - 1], &RasterVertexPool[i]);
  }
}

void RasterEdgeWalkC() {
  if (RasterLeftEdge == nullptr || RasterRightEdge == nullptr) return;
  RasterEdge& l = *RasterLeftEdge;
  RasterEdge& r = *RasterRightEdge;
  const uint32_t f = RasterFeatureFlags;
  if (!Finite(l.x) || !Finite(l.dxdy) || !Finite(r.x) || !Finite(r.dxdy)) return;
  RasterSpanEdge = &l;
  RasterTargetRow = RasterTargetBits != nullptr ? RasterTargetBits + static_cast<ptrdiff_t>(l.firstRow) * RasterTargetPitch : nullptr;
  RasterZRow = RasterZBits != nullptr ? RasterZBits + static_cast<ptrdiff_t>(l.firstRow) * RasterZPitch : nullptr;
  const float k = 1.0f / (r.dxdy - l.dxdy);
  // Parallel edges (k = 1/0) or overflowing gradients: the triangle has no area to draw.
  if (!Finite(k)) return;
  if (f & kZInterp) {
    RasterDzDx = (r.dwdy - l.dwdy) * k;
    RasterDzDx32 = 32.0f * RasterDzDx;
    RasterDzDxInt = SaturatingTruncToInt32((f & kPerspective) ? RasterDzDx * kTwoPow31 : RasterDzDx);
    if (!Finite(RasterDzDx) || !Finite(l.w)) return;
  }
  if (f & kTextured) {
    RasterDuDx = (r.dudy - l.dudy) * k;
    RasterDvDx = (r.dvdy - l.dvdy) * k;
    if (!Finite(RasterDuDx) || !Finite(RasterDvDx) || !Finite(l.u) || !Finite(l.v)) return;
    if ((f & kZInterp) && (f & kPerspective)) {
      RasterDuDx32 = 32.0f * RasterDuDx;
      RasterDvDx32 = 32.0f * RasterDvDx;
    } else {
      RasterDuDxFixed = static_cast<int32_t>(static_cast<uint32_t>(SaturatingTruncToInt32(RasterDuDx)) << 6);
      RasterDvDxFixed = static_cast<int32_t>(static_cast<uint32_t>(SaturatingTruncToInt32(RasterDvDx)) << 6);
    }
  }
  if (f & kGouraud) {
    RasterDcDx = (r.dc2dy - l.dc2dy) * k;
    if (!Finite(RasterDcDx) || !Finite(l.c2)) return;
    RasterDcDxInt = SaturatingTruncToInt32(RasterDcDx);
  } else if (f & kColour4) {
    RasterDc0Dx = (r.dc0dy - l.dc0dy) * k;
    RasterDc1Dx = (r.dc1dy - l.dc1dy) * k;
    RasterDcDx = (r.dc2dy - l.dc2dy) * k;
  }
  if (f & kShadow) {
    const float y = static_cast<float>(l.firstRow);
    RasterShadowARow = y * RasterShadowADy + RasterShadowA0;
    RasterShadowBRow = y * RasterShadowBDy + RasterShadowB0;
    RasterShadowCRow = y * RasterShadowCDy + RasterShadowC0;
  }
  const int32_t end = std::min(l.endRow, r.endRow);
  if (l.firstRow < end) WalkRows(end - l.firstRow, l, r);
  if (RasterSecondLeftEdge != nullptr && RasterSecondRightEdge != nullptr) {
    RasterSpanEdge = RasterSecondLeftEdge;
    RasterEdgeWalkLowerC(end, RasterSecondLeftEdge->endRow, *RasterSecondLeftEdge, *RasterSecondRightEdge);
  }
}

void RasterEdgeWalkLowerC(int32_t first, int32_t end, RasterEdge& l, RasterEdge& r) {
  if (first >= end) return;
  if (!Finite(l.x) || !Finite(l.dxdy) || !Finite(r.x) || !Finite(r.dxdy)) return;
  WalkRows(end - first, l, r);
}

void RasterWireframeC() {
  const int count = RasterPoolCount();
  if (count < 3 || RasterTargetSurface == nullptr) return;
  const CRectangle clip(SaturatingTruncToInt32(RasterClipLeftF), RasterClipTop, RasterClipRightEnd - 1,
                        RasterClipBottomEnd - 1);
  // A side with a non-finite end is left out; the line drawer clips the others.
  auto point = [](const RasterVertex& v, CPoint& out) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    out = {SaturatingTruncToInt32(v.x), SaturatingTruncToInt32(v.y)};
    return true;
  };
  auto line = [&](const RasterVertex& a, const RasterVertex& b) {
    CPoint pa, pb;
    if (point(a, pa) && point(b, pb)) DrawLineClipped(*RasterTargetSurface, pa, pb, clip, 0xFFFFFFFFu);
  };
  for (int i = 2; i < count; ++i) {
    const RasterVertex& p = RasterVertexPool[0];
    const RasterVertex& q = RasterVertexPool[i - 1];
    const RasterVertex& r = RasterVertexPool[i];
    line(p, q);
    line(q, r);
    line(r, p);
  }
}
