/*
 * Draws textured, perspective-correct polygons in portable code, one target row at a time. The
 * set-up scales the pooled vertices in place, cuts the polygon into a fan of triangles, builds
 * each triangle's edges, leaves pointers to them in the warp state and calls the routine in
 * RasterEdgeSlot. The scan derives the per-pixel gradients, walks the rows and calls
 * RasterSpanSlot for those that are not empty. The stages pass their data through the warp state
 * instead of arguments, so they work only in that order. The spans read that state and write
 * nothing but pixels, which lets CWarpBands replay the colour ones on other threads.
 */
#include "panorama/WarpC.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/FloatInt.h"

namespace {

// The edges of the triangle being drawn; the warp state points into them.
WarpEdge g_edges[3];

inline int32_t Trunc(float v) { return SaturatingTruncToInt32(v); }

template <typename T>
inline T Load(const uint8_t* p) {
  T t;
  // The copy makes the read valid at any alignment and for any T, which a cast of the byte pointer
  // would not be.
  std::memcpy(&t, p, sizeof t);
  return t;
}
template <typename T>
inline void Store(uint8_t* p, T t) {
  std::memcpy(p, &t, sizeof t);
}

bool Finite(const WarpVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.w) && std::isfinite(v.u) &&
         std::isfinite(v.v);
}

bool Finite(const WarpEdge* e) {
  // A null edge passes, because a triangle may have no second pair.
  return e == nullptr || (std::isfinite(e->x) && std::isfinite(e->dxdy) && std::isfinite(e->w) &&
                          std::isfinite(e->dwdy) && std::isfinite(e->u) && std::isfinite(e->v) &&
                          std::isfinite(e->dudy) && std::isfinite(e->dvdy));
}

void MarkNotDrawn(WarpEdge& e) {
  // The whole edge is reset first, so no row range or slope of the previous triangle survives in
  // g_edges.
  e = WarpEdge{};
  e.dxdy = kWarpEdgeNotDrawn;
}

bool Drawn(const WarpEdge& e) { return e.dxdy != kWarpEdgeNotDrawn; }

// Moves the vertex by half a pixel, so that the whole coordinates sampled later stand for pixel
// centres, and turns u and v into u*w and v*w, which are linear across the screen; the spans
// divide by the interpolated w to get them back. The vertex is changed in place, so this must run
// exactly once for each one.
void PrepareVertex(WarpVertex& v) {
  v.x += 0.5f;
  v.y += 0.5f;
  v.u = v.u * RasterTextureScaleU;
  v.u = v.u * v.w;
  v.v = v.v * RasterTextureScaleV;
  v.v = v.v * v.w;
}

void DrawTriangle(WarpVertex& a, WarpVertex& b, WarpVertex& c) {
  if (!Finite(a) || !Finite(b) || !Finite(c)) return;
  WarpVertex* t;
  WarpVertex* m;
  WarpVertex* bottom;
  // Sorts by y into top, middle and bottom without moving the vertices. With y values 5, 2 and 9
  // for a, b and c, the result is t = b, m = a, bottom = c.
  if (a.y > b.y) {
    if (b.y > c.y) {
      t = &c, m = &b, bottom = &a;
    } else {
      t = &b;
      if (c.y <= a.y) {
        m = &c, bottom = &a;
      } else {
        m = &a, bottom = &c;
      }
    }
  } else if (b.y < c.y) {
    t = &a, m = &b, bottom = &c;
  } else {
    bottom = &b;
    if (c.y < a.y) {
      t = &c, m = &a;
    } else {
      t = &a, m = &c;
    }
  }
  // On a flat top or bottom the middle vertex is made the right-hand one, so the long edge is then
  // the left side.
  if (m->y == t->y && m->x < t->x) std::swap(t, m);
  if (m->y == bottom->y && m->x < bottom->x) std::swap(m, bottom);

  WarpEdge& longEdge = g_edges[0];
  WarpEdge& upper = g_edges[1];
  WarpEdge& lower = g_edges[2];
  // The long edge spans the triangle's full height, so if it covers no row in the clip, neither of
  // the others does.
  WarpEdgeC(*t, *bottom, longEdge, false);
  if (!Drawn(longEdge)) return;
  WarpEdgeC(*t, *m, upper, false);
  WarpEdge* left;
  WarpEdge* right;
  WarpEdge* secondLeft = nullptr;
  WarpEdge* secondRight = nullptr;
  if (!Drawn(upper)) {
    WarpEdgeC(*m, *bottom, lower, false);
    if (!Drawn(lower)) return;
    // Without an upper edge, the long and lower edges start on the same row, so their x on that
    // row tells left from right.
    if (longEdge.x < lower.x) {
      left = &longEdge, right = &lower;
    } else {
      left = &lower, right = &longEdge;
    }
  } else {
    // Both edges leave the top vertex, so the one with the smaller x step per row is the left one.
    if (longEdge.dxdy < upper.dxdy) {
      left = &longEdge, right = &upper;
    } else {
      left = &upper, right = &longEdge;
    }
    // The middle vertex right of both others makes the lower edge a right edge: x alone serves.
    const bool xOnly = t->x < m->x && bottom->x < m->x;
    // A right edge of the second pair needs no w, u or v: the scan takes its gradients from the
    // first pair and a row's start values from the left edge.
    WarpEdgeC(*m, *bottom, lower, xOnly);
    if (Drawn(lower)) {
      // The edge that ends later is the long one. It keeps its side, and the lower edge replaces
      // the one that ended. The same object is passed on, not a copy, because the scan has by then
      // stepped it down to the row where the second pair begins.
      if (left->endRow > right->endRow) {
        secondLeft = left, secondRight = &lower;
      } else {
        secondLeft = &lower, secondRight = right;
      }
    }
  }
  if (!Finite(left) || !Finite(right) || !Finite(secondLeft) || !Finite(secondRight)) return;
  WarpLeftEdge = left;
  WarpRightEdge = right;
  WarpSecondLeftEdge = secondLeft;
  WarpSecondRightEdge = secondRight;
  if (RasterEdgeSlot != nullptr) RasterEdgeSlot();
}

// What a span reads: the texture and the fixed-point layout of its coordinates.
struct Texels {
  const uint8_t* bits;
  int64_t pitch;  // texels
  // Last valid indexes, not sizes: a 256-texel row gives 255.
  int64_t colMax;
  int64_t rowMax;
  int frac;

  static Texels Texture() {
    return {RasterTextureBits, RasterTexturePitch, int64_t{WarpTextureWidth} - 1,
            int64_t{WarpTextureHeight} - 1, WarpTexelFracBits};
  }
  static Texels Depth() {
    return {WarpDepthTexture, WarpDepthPitch, int64_t{WarpDepthWidth} - 1, int64_t{WarpDepthHeight} - 1,
            WarpTexelFracBits};
  }

  // True when every sample of the run, and its right and lower neighbours when `margin` is 1,
  // lies inside the texture.
  bool RunInside(int64_t u, int64_t v, int64_t du, int64_t dv, int n, int64_t margin) const {
    // The coordinates change linearly, so checking the first and last pixel covers the whole run
    // and spares the loop a clamp for each pixel.
    const int64_t u1 = u + du * (n - 1);
    const int64_t v1 = v + dv * (n - 1);
    return (std::min(u, u1) >> frac) >= 0 && (std::max(u, u1) >> frac) <= colMax - margin &&
           (std::min(v, v1) >> frac) >= 0 && (std::max(v, v1) >> frac) <= rowMax - margin;
  }
  int64_t Col(int64_t u) const { return std::clamp<int64_t>(u >> frac, 0, colMax); }
  int64_t Row(int64_t v) const { return std::clamp<int64_t>(v >> frac, 0, rowMax); }
  // The top eight bits of the fraction, so frac must be at least 8. With frac 16, 0x1C000 is one
  // and three quarters and gives 192 of 256.
  uint32_t Fraction(int64_t c) const { return static_cast<uint32_t>(c >> (frac - 8)) & 255u; }
};

// The common frame of every texel span: exact perspective at the ends of each 32-pixel block and
// at the row's end, linear steps between. `run` draws n pixels from (u, v) stepping (du, dv).
template <int kBytes, typename Run>
void SpanFrame(Run&& run) {
  const WarpEdge* e = WarpSpanEdge;
  uint8_t* row = WarpTargetRow;
  const int64_t count = int64_t{WarpSpanEnd} - WarpSpanStart;
  if (e == nullptr || row == nullptr || count <= 0) return;
  uint8_t* dst = row + int64_t{WarpSpanStart} * kBytes;
  // Distance from the edge to the first pixel's sample point. The vertices were moved by half a
  // pixel, so start + 1 here is the centre of pixel start.
  const float s = static_cast<float>(int64_t{WarpSpanStart} + 1) - e->x;
  float uz = s * WarpDuDx + e->u;
  float vz = s * WarpDvDx + e->v;
  float w = s * WarpDwDx + e->w;
  float inv = 1.0f / w;
  int64_t u = Trunc(uz * inv);
  int64_t v = Trunc(vz * inv);
  // One division serves 32 pixels. Each block starts again from the exact end of the last, so what
  // the shift by 5 rounds off never builds up beyond a block. A row of 70 pixels makes two blocks
  // and a rest of 6.
  for (int64_t block = count >> 5; block > 0; --block) {
    w += WarpDwDx32;
    uz += WarpDuDx32;
    vz += WarpDvDx32;
    inv = 1.0f / w;
    const int64_t u2 = Trunc(uz * inv);
    const int64_t v2 = Trunc(vz * inv);
    run(u, v, (u2 - u) >> 5, (v2 - v) >> 5, 32, dst);
    dst += 32 * kBytes;
    u = u2;
    v = v2;
  }
  const int n = static_cast<int>(count & 31);
  // The rest is measured at the row's own end and not a full block on, which would lie beyond the
  // right edge. A rest of zero must be skipped, since its length is divided by below.
  if (n != 0) {
    const float fn = static_cast<float>(n);
    const float w2 = 1.0f / (w + fn * WarpDwDx);
    const int64_t u2 = Trunc((uz + fn * WarpDuDx) * w2);
    const int64_t v2 = Trunc((vz + fn * WarpDvDx) * w2);
    const float rn = 1.0f / fn;
    const int64_t du = Trunc(static_cast<float>(u2 - u) * rn);
    const int64_t dv = Trunc(static_cast<float>(v2 - v) * rn);
    run(u, v, du, dv, n, dst);
  }
}

// Nearest texel of T to a pixel written by `put`.
template <typename T, int kBytes, typename Put>
void NearestSpan(Put&& put) {
  const Texels tx = Texels::Texture();
  if (tx.bits == nullptr) return;
  SpanFrame<kBytes>([&](int64_t u, int64_t v, int64_t du, int64_t dv, int n, uint8_t* dst) {
    constexpr int64_t kTexel = sizeof(T);
    if (tx.RunInside(u, v, du, dv, n, 0)) {
      // Held in locals: the byte stores below could otherwise alias them.
      const uint8_t* const bits = tx.bits;
      const int64_t pitch = tx.pitch;
      const int frac = tx.frac;
      for (int k = 0; k < n; ++k, dst += kBytes, u += du, v += dv) {
        // The pitch counts texels, so the byte size multiplies the whole index.
        put(dst, Load<T>(bits + ((v >> frac) * pitch + (u >> frac)) * kTexel));
      }
    } else {
      for (int k = 0; k < n; ++k, dst += kBytes, u += du, v += dv) {
        put(dst, Load<T>(tx.bits + (tx.Row(v) * tx.pitch + tx.Col(u)) * kTexel));
      }
    }
  });
}

// Four neighbouring texels of T blended by `blend`, the result written by `put`. Neighbours past
// the last column or row repeat it.
template <typename T, int kBytes, typename Blend, typename Put>
void BilinearSpan(Blend&& blend, Put&& put) {
  const Texels tx = Texels::Texture();
  if (tx.bits == nullptr) return;
  constexpr int64_t kTexel = sizeof(T);
  SpanFrame<kBytes>([&](int64_t u, int64_t v, int64_t du, int64_t dv, int n, uint8_t* dst) {
    // The margin of 1 keeps the right and lower neighbours inside too, so the loop can add 1
    // without a limit.
    const bool inside = tx.RunInside(u, v, du, dv, n, 1);
    for (int k = 0; k < n; ++k, dst += kBytes, u += du, v += dv) {
      int64_t col, row, col1, row1;
      if (inside) {
        col = u >> tx.frac, row = v >> tx.frac;
        col1 = col + 1, row1 = row + 1;
      } else {
        col = tx.Col(u), row = tx.Row(v);
        // In the last column of a 256-wide texture col and col1 are both 255, so the two weights
        // fall on the same texel.
        col1 = std::min(col + 1, tx.colMax), row1 = std::min(row + 1, tx.rowMax);
      }
      const uint8_t* r0 = tx.bits + row * tx.pitch * kTexel;
      const uint8_t* r1 = tx.bits + row1 * tx.pitch * kTexel;
      put(dst, blend(Load<T>(r0 + col * kTexel), Load<T>(r0 + col1 * kTexel), Load<T>(r1 + col * kTexel),
                     Load<T>(r1 + col1 * kTexel), tx.Fraction(u), tx.Fraction(v)));
    }
  });
}

// Writes three bytes, lowest first. A four-byte store would spill into the next pixel, or past the
// row at its last one.
void Put24(uint8_t* dst, uint32_t t) {
  dst[0] = static_cast<uint8_t>(t);
  dst[1] = static_cast<uint8_t>(t >> 8);
  dst[2] = static_cast<uint8_t>(t >> 16);
}

// The depth spans: u, v and the depth d stepped per block like the texel spans.
template <bool kZ32>
void DepthSpan() {
  // Follows the same block scheme as SpanFrame, with a third stepped value, the depth. It writes
  // to WarpZRow and samples the depth texture instead of the colour one.
  const WarpEdge* e = WarpSpanEdge;
  uint8_t* row = WarpZRow;
  const Texels tx = Texels::Depth();
  const int64_t count = int64_t{WarpSpanEnd} - WarpSpanStart;
  if (e == nullptr || row == nullptr || tx.bits == nullptr || tx.colMax < 0 || tx.rowMax < 0 ||
      count <= 0) {
    return;
  }
  constexpr int kBytes = kZ32 ? 4 : 2;
  const float* k = kZ32 ? WarpDepthK : WarpDepthK16;
  // The depth is the reciprocal of a linear function of the texture position; note that k[0] goes
  // with v and k[1] with u. It takes the coordinates before truncation.
  auto depth = [k](float uq, float vq) -> int64_t { return Trunc(1.0f / (k[0] * vq + k[1] * uq + k[2])); };
  uint8_t* dst = row + int64_t{WarpSpanStart} * kBytes;
  // dst is captured by reference and moves on through every run, so the runs must be made from
  // left to right.
  auto run = [&](int64_t u, int64_t v, int64_t d, int64_t du, int64_t dv, int64_t dd, int n) {
    for (int i = 0; i < n; ++i, dst += kBytes, u += du, v += dv, d += dd) {
      const uint32_t texel = Load<uint32_t>(tx.bits + (tx.Row(v) * tx.pitch + tx.Col(u)) * 4);
      if constexpr (kZ32) {
        // The texel's upper half is a signed factor. The product is taken unsigned, so an overflow
        // wraps in a defined way and the low 32 bits are stored.
        const int32_t high = static_cast<int32_t>(texel) >> 16;
        Store<uint32_t>(dst, static_cast<uint32_t>(high) * static_cast<uint32_t>(d));
      } else {
        // Here the upper half is unsigned and the product's high half is kept: 0x8000 times a
        // depth of 0x100 gives 0x80, to which the bias is added before the cut to 16 bits.
        const uint32_t z = (((texel >> 16) * static_cast<uint32_t>(d)) >> 16) + WarpDepthBias16;
        Store<uint16_t>(dst, static_cast<uint16_t>(z));
      }
    }
  };
  const float s = static_cast<float>(int64_t{WarpSpanStart} + 1) - e->x;
  float uz = s * WarpDuDx + e->u;
  float vz = s * WarpDvDx + e->v;
  float w = s * WarpDwDx + e->w;
  float inv = 1.0f / w;
  int64_t u = Trunc(uz * inv), v = Trunc(vz * inv), d = depth(uz * inv, vz * inv);
  for (int64_t block = count >> 5; block > 0; --block) {
    w += WarpDwDx32;
    uz += WarpDuDx32;
    vz += WarpDvDx32;
    inv = 1.0f / w;
    const int64_t u2 = Trunc(uz * inv), v2 = Trunc(vz * inv), d2 = depth(uz * inv, vz * inv);
    run(u, v, d, (u2 - u) >> 5, (v2 - v) >> 5, (d2 - d) >> 5, 32);
    u = u2, v = v2, d = d2;
  }
  const int n = static_cast<int>(count & 31);
  if (n != 0) {
    const float fn = static_cast<float>(n);
    const float w2 = 1.0f / (w + fn * WarpDwDx);
    const float uq = (uz + fn * WarpDuDx) * w2;
    const float vq = (vz + fn * WarpDvDx) * w2;
    const int64_t u2 = Trunc(uq), v2 = Trunc(vq), d2 = depth(uq, vq);
    const float rn = 1.0f / fn;
    run(u, v, d, Trunc(static_cast<float>(u2 - u) * rn), Trunc(static_cast<float>(v2 - v) * rn),
        Trunc(static_cast<float>(d2 - d) * rn), n);
  }
}

}  // namespace

uint16_t WarpBlend565(uint16_t t00, uint16_t t10, uint16_t t01, uint16_t t11, uint32_t fu, uint32_t fv) {
  // The four weights add up to 65536, so a channel's result is its sum shifted right by 16. With
  // fu = 64 and fv = 128 they are 24576, 8192, 24576 and 8192.
  const uint32_t w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv, w11 = fu * fv;
  auto sum = [&](uint32_t shift, uint32_t mask) {
    return w00 * ((t00 >> shift) & mask) + w10 * ((t10 >> shift) & mask) + w01 * ((t01 >> shift) & mask) +
           w11 * ((t11 >> shift) & mask);
  };
  // Red is read without its lowest bit, so four texels of red 31 give 30, where WarpBlend16 gives
  // 31.
  const uint32_t r = sum(11, 0x1E), g = sum(5, 0x3F), b = sum(0, 0x1F);
  // Shifting by 16 and then back to the channel's place is done in one go: red by 16 - 11 = 5,
  // green by 16 - 5 = 11. The mask 0xFFE0 clears the fraction bits both leave in blue's place
  // before blue is put in.
  return static_cast<uint16_t>(((((r >> 5) & 0xF81F) | (g >> 11)) & 0xFFE0) | (b >> 16));
}

uint16_t WarpBlend16(uint16_t t00, uint16_t t10, uint16_t t01, uint16_t t11, uint32_t fu, uint32_t fv,
                     uint32_t blueMask, uint32_t greenMask, uint32_t redShift) {
  const uint32_t w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv, w11 = fu * fv;
  // The added bit limits the shift to 16 when the green mask is zero, and green then adds nothing.
  // A mask of 0x03E0 gives a shift of 5 and a field mask of 31.
  const uint32_t greenShift = std::countr_zero(greenMask | 0x10000u);
  auto sum = [&](uint32_t shift, uint32_t mask) {
    return w00 * ((t00 >> shift) & mask) + w10 * ((t10 >> shift) & mask) + w01 * ((t01 >> shift) & mask) +
           w11 * ((t11 >> shift) & mask);
  };
  const uint32_t b = sum(0, blueMask), g = sum(greenShift, greenMask >> greenShift), r = sum(redShift, 0x1F);
  return static_cast<uint16_t>(((r >> 16) << redShift) | ((g >> 16) << greenShift) | (b >> 16));
}

uint32_t WarpBlend32(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv) {
  const uint32_t w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv, w11 = fu * fv;
  // Blue and red side by side in one 64-bit word: each weighted sum stays below 2^24, so the two
  // never meet; green on its own.
  auto blueRed = [](uint32_t t) { return uint64_t{t & 0xFFu} | uint64_t{t & 0xFF0000u} << 16; };
  const uint64_t br = w00 * blueRed(t00) + w10 * blueRed(t10) + w01 * blueRed(t01) + w11 * blueRed(t11);
  const uint32_t g = w00 * ((t00 >> 8) & 255) + w10 * ((t10 >> 8) & 255) + w01 * ((t01 >> 8) & 255) +
                     w11 * ((t11 >> 8) & 255);
  // Blue's whole part sits at bit 16 and red's at bit 48. The texels' top byte is not blended, so
  // the result's is zero.
  return (static_cast<uint32_t>(br >> 16) & 0xFFu) | (g >> 16) << 8 | (static_cast<uint32_t>(br >> 48) & 0xFFu) << 16;
}

void WarpEdgeC(const WarpVertex& a0, const WarpVertex& b0, WarpEdge& e, bool skipInterpolants) {
  // Rows are sampled at whole y values, so an edge from 3.2 to 3.9 meets none, while one from 3.2
  // to 6.7 covers rows 3, 4 and 5, sampled at 4, 5 and 6.
  if (Trunc(a0.y) == Trunc(b0.y)) {
    MarkNotDrawn(e);
    return;
  }
  const WarpVertex* a = &a0;
  const WarpVertex* b = &b0;
  if (b->y < a->y) std::swap(a, b);
  const int64_t bottomEnd = RasterClipBottomEnd;
  int64_t y0 = Trunc(a->y);
  if (y0 >= bottomEnd - 1) {
    MarkNotDrawn(e);
    return;
  }
  int64_t y1 = Trunc(b->y);
  if (y1 <= RasterClipTop) {
    MarkNotDrawn(e);
    return;
  }
  // An edge that reaches the last clip row is run to the clip's end. With bottomEnd 480, an end
  // row of 479 becomes 480 and row 479 is included, whereas an edge starting there was dropped
  // above.
  if (y1 >= bottomEnd - 1) y1 = bottomEnd;
  if (y0 < RasterClipTop) y0 = RasterClipTop;
  e.firstRow = static_cast<int32_t>(y0);
  e.endRow = static_cast<int32_t>(y1);
  const float k = 1.0f / (b->y - a->y);
  // Distance from the upper vertex to the first row's sample point, which also carries the values
  // over rows cut off by the clip: a vertex at y = -3.5 with the clip at 0 gives 4.5.
  const float p = static_cast<float>(y0 + 1) - a->y;
  e.dxdy = (b->x - a->x) * k;
  e.x = e.dxdy * p + a->x;
  if (skipInterpolants) {
    // Zeros, not leftovers, so the finite check on the edge still passes.
    e.w = e.dwdy = e.u = e.v = e.dudy = e.dvdy = 0.0f;
    return;
  }
  e.dwdy = (b->w - a->w) * k;
  e.w = e.dwdy * p + a->w;
  e.dudy = (b->u - a->u) * k;
  e.u = e.dudy * p + a->u;
  e.dvdy = (b->v - a->v) * k;
  e.v = e.dvdy * p + a->v;
}

void WarpSetupC() {
  const size_t n = WarpPool_Count();
  if (n < 3) return;
  WarpVertex* p = RasterVertexPool;
  PrepareVertex(p[0]);
  PrepareVertex(p[1]);
  // A fan around the first vertex: five vertices make three triangles. This holds for convex
  // polygons only. Each vertex is prepared just before its first use, and the pool is left
  // changed, so it must be refilled before another call.
  for (size_t i = 2; i < n; ++i) {
    PrepareVertex(p[i]);
    DrawTriangle(p[0], p[i - 1], p[i]);
  }
}

void WarpScanC() {
  WarpEdge* left = WarpLeftEdge;
  WarpEdge* right = WarpRightEdge;
  if (left == nullptr || right == nullptr || RasterSpanSlot == nullptr) return;
  // Gradients across the triangle from the difference of the edges' row steps; parallel edges
  // give no finite gradient and nothing is drawn.
  const float r = 1.0f / (right->dxdy - left->dxdy);
  // Both edges agree where they meet; one row further they lie apart by the difference of their
  // dxdy, and their values by the difference of the value steps. With dxdy of -1 and 3 and dudy of
  // 2 and 10, u changes by 8 / 4 = 2 per pixel.
  const float dwdx = (right->dwdy - left->dwdy) * r;
  const float dudx = (right->dudy - left->dudy) * r;
  const float dvdx = (right->dvdy - left->dvdy) * r;
  const float dwdx32 = dwdx * 32.0f, dudx32 = dudx * 32.0f, dvdx32 = dvdx * 32.0f;
  if (!std::isfinite(dwdx32) || !std::isfinite(dudx32) || !std::isfinite(dvdx32)) return;
  WarpDwDx = dwdx;
  WarpDuDx = dudx;
  WarpDvDx = dvdx;
  WarpDwDx32 = dwdx32;
  WarpDuDx32 = dudx32;
  WarpDvDx32 = dvdx32;
  WarpDwDxInt = SaturatingTruncToInt32(static_cast<double>(dwdx * 2147483648.0f));

  // Bits 0x2 and 0x4 are the context's z-test and z-write flags.
  const bool zRows = (RasterFeatureFlags & 0x6) != 0 && RasterZBits != nullptr;
  // Shared by both calls of rows, so the second pair carries on at the row where the first
  // stopped.
  int64_t y = left->firstRow;
  auto rows = [&](WarpEdge* l, WarpEdge* rt) {
    const int64_t end = std::min(l->endRow, rt->endRow);
    for (; y < end; ++y) {
      WarpTargetRow = RasterTargetBits != nullptr ? RasterTargetBits + y * RasterTargetPitch : nullptr;
      WarpZRow = zRows ? RasterZBits + y * RasterZPitch : nullptr;
      // Pixels run from the truncated left x up to, but not including, the truncated right x: 10.3
      // and 14.7 give 10 to 13. Triangles sharing an edge thus neither overlap nor leave a gap.
      // Clipping moves only the start, and the span works out its values from its distance to the
      // edge.
      const int32_t first = std::max(RasterClipLeft, Trunc(l->x));
      const int32_t endX = std::min(Trunc(rt->x), RasterClipRightEnd);
      if (first < endX) {
        WarpSpanEdge = l;
        WarpSpanStart = first;
        WarpSpanEnd = endX;
        RasterSpanSlot();
      }
      // The edges are stepped only after the span call, which reads this row's values from the
      // left one, and also on rows where nothing was visible, or later rows would be shifted.
      rt->x += rt->dxdy;
      l->x += l->dxdy;
      l->w += l->dwdy;
      l->u += l->dudy;
      l->v += l->dvdy;
    }
  };
  rows(left, right);
  if (WarpSecondLeftEdge != nullptr && WarpSecondRightEdge != nullptr) rows(WarpSecondLeftEdge, WarpSecondRightEdge);
}

void WarpSpan16C() {
  NearestSpan<uint16_t, 2>([](uint8_t* dst, uint16_t t) { Store<uint16_t>(dst, t); });
}

void WarpSpan32C() {
  NearestSpan<uint32_t, 4>([](uint8_t* dst, uint32_t t) { Store<uint32_t>(dst, t); });
}

// Reads four-byte texels and writes three-byte pixels.
void WarpSpan24C() { NearestSpan<uint32_t, 3>(Put24); }

void WarpSpan16BilinearC() {
  auto put = [](uint8_t* dst, uint16_t t) { Store<uint16_t>(dst, t); };
  // The second byte is the target kind, and 4 is kKind16, whose channel layout WarpBlend565 has
  // built in. Other kinds take the layout from the published masks.
  if (((WarpClassKind >> 8) & 0xFF) == 4) {
    BilinearSpan<uint16_t, 2>(WarpBlend565, put);
    return;
  }
  // Blue's mask is in the low half of the word and green's in the upper half; red is given by its
  // shift alone.
  const uint32_t blue = static_cast<uint32_t>(RasterChannelMasks) & 0xFFFF;
  const uint32_t green = static_cast<uint32_t>(RasterChannelMasks >> 32) & 0xFFFF;
  const uint32_t redShift = static_cast<uint32_t>(RasterRedShift) & 15;
  BilinearSpan<uint16_t, 2>(
      [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t fu, uint32_t fv) {
        return WarpBlend16(a, b, c, d, fu, fv, blue, green, redShift);
      },
      put);
}

void WarpSpan32BilinearC() {
  BilinearSpan<uint32_t, 4>(WarpBlend32, [](uint8_t* dst, uint32_t t) { Store<uint32_t>(dst, t); });
}

void WarpSpan24BilinearC() { BilinearSpan<uint32_t, 3>(WarpBlend32, Put24); }

void WarpSpanZ32C() { DepthSpan<true>(); }

void WarpSpanZ16C() { DepthSpan<false>(); }
