// The portable warp routines: fan set-up, edges, scan conversion, the span frame and its pixel
// rules, and reads that stay inside the texture whatever the vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <set>
#include <vector>

#include "app/Cpu.h"
#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "panorama/RenderContext.h"
#include "panorama/WarpC.h"
#include "panorama/WarpState.h"
#include "tests/support/GuardedSurface.h"

namespace {

using testsupport::GuardedSurface;
// Passed to the render context as its processor features in ReadsStayInsideTheTexture, next to 0,
// so that one set of polygons goes through two different selections of routines.
constexpr uint32_t kPentium4Features = kCpuFpu | kCpuMmx | kCpuCmov | kCpuSse2;

// A texture in a heap block of exactly its pixels, so that any read outside it is caught by the
// address sanitizer.
struct ExactTexture {
  // size_t{w} comes first so that the whole product is worked out in size_t; 5 x 3 texels of 32
  // bits give 60 bytes. The surface points into the vector's block, so the vector must not be
  // resized, and a copy of this struct would still point at the first one's block.
  ExactTexture(uint32_t w, uint32_t h, PixelFormatId id) : bytes(size_t{w} * h * (CPixelFormat(id).bitsPerPixel / 8)) {
    surface.Set(w, h, CPixelFormat(id), 0, 0, 1);
    surface.buffer = bytes.data();
  }
  // Stores the value low byte first, in as many bytes as the texel has. 0x001F001F fills a 32-bit
  // texel whole, but a 16-bit texel keeps just 0x001F.
  void Put(uint32_t x, uint32_t y, uint32_t value) {
    const uint32_t bpp = surface.BytesPerPixel();
    for (uint32_t i = 0; i < bpp; ++i) bytes[(size_t{y} * surface.width + x) * bpp + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  std::vector<uint8_t> bytes;
  CMemorySurface surface;
};

// One drawing pass on the portable routines.
struct Pass {
  // The viewport's right and bottom are inclusive, hence the - 1. The selection comes last because
  // it needs the target, texture and flags in place, and it fills the routine slots: a test that
  // puts its own routine in a slot must do so after building the Pass.
  Pass(CSurface& target, CSurface& texture, bool bilinear, uint32_t cpu = 0) : rc(cpu) {
    rc.SetTarget(&target);
    rc.SetViewport(CRectangle(0, 0, static_cast<int32_t>(target.width) - 1, static_cast<int32_t>(target.height) - 1));
    rc.SetZBuffer(nullptr);
    rc.Begin();
    rc.SetTexture(&texture);
    if (texture.format.bitsPerPixel == 16) rc.featureFlags &= ~CRenderContext::kTexelsOver16;
    rc.SelectWarpRoutines(bilinear ? CRenderContext::kFaceRequestSmooth : CRenderContext::kFaceRequest);
  }
  // The pool is global, so it is emptied before each polygon or the last one's vertices would join
  // the new one. The assertion stops a call through a null slot, but it returns from this function
  // alone; the test that called Draw carries on.
  void Draw(std::initializer_list<WarpVertex> vertices) {
    WarpPool_Reset();
    for (const WarpVertex& v : vertices) WarpPool_Add(v);
    ASSERT_NE(RasterSetupSlot, nullptr);
    RasterSetupSlot();
  }
  CRenderContext rc;
};

// u and v are fractions of the texture, with 1 at its far edge. The default w = 1 at every corner
// makes the mapping affine, which lets the tests work out the expected texel by hand.
WarpVertex V(float x, float y, float u, float v, float w = 1.0f) {
  WarpVertex out;
  out.x = x, out.y = y, out.w = w, out.u = u, out.v = v;
  return out;
}

// Counts the pixels every span call covers.
std::vector<int> g_cover;
// Pixels per row of g_cover. CoverSpan indexes with it, so a test sets it and sizes g_cover before
// it draws.
int g_coverWidth = 0;
int g_edgeCalls = 0;
// Stands in the edge slot and passes on to the real scan converter, so triangles are counted while
// their spans still come out.
void CountingScan() {
  ++g_edgeCalls;
  WarpScanC();
}
// Stands in the span slot and paints nothing. The row number is recovered from the row's address:
// with a pitch of 96 bytes, an offset of 288 is row 3. WarpSpanEnd is one past the last pixel, so
// a span from 2 to 18 counts 16 pixels.
void CoverSpan() {
  const int32_t y = static_cast<int32_t>((WarpTargetRow - RasterTargetBits) / RasterTargetPitch);
  for (int32_t x = WarpSpanStart; x < WarpSpanEnd; ++x) ++g_cover[static_cast<size_t>(y * g_coverWidth + x)];
}

TEST(WarpC, FanCoversEveryPixelOnce) {
  GuardedSurface target(24, 24, CPixelFormat(PixelFormatId::X8R8G8B8));
  ExactTexture tex(8, 8, PixelFormatId::X8R8G8B8);
  struct Case {
    std::vector<WarpVertex> polygon;
    int triangles;
  } cases[] = {
      {{V(2, 2, 0, 0), V(18, 2, 1, 0), V(18, 18, 1, 1), V(2, 18, 0, 1)}, 2},
      {{V(10, 1, 0, 0), V(20, 8, 1, 0), V(16, 20, 1, 1), V(4, 20, 0, 1), V(0, 8, 0, 0.5f)}, 3},
  };
  for (const Case& c : cases) {
    Pass pass(target.surface, tex.surface, false);
    // Both slots are replaced after the Pass is built, since its selection would overwrite them.
    RasterEdgeSlot = CountingScan;
    RasterSpanSlot = CoverSpan;
    g_cover.assign(24 * 24, 0);
    g_coverWidth = 24;
    g_edgeCalls = 0;
    WarpPool_Reset();
    for (const WarpVertex& v : c.polygon) WarpPool_Add(v);
    RasterSetupSlot();
    // A fan of n corners makes n - 2 triangles: 2 for the square and 3 for the pentagon.
    EXPECT_EQ(g_edgeCalls, c.triangles);
    int covered = 0;
    for (int n : g_cover) {
      // Neighbouring triangles of the fan share an edge. A count of 2 here would mean that both of
      // them drew a pixel on it.
      EXPECT_LE(n, 1);
      covered += n;
    }
    // An empty drawing would also pass the check above, so a floor is needed. The square has an
    // area of 256 pixels and the pentagon 262, both well over 100.
    EXPECT_GT(covered, 100);
  }
}

// Corners at 2 and 18 must cover columns and rows 2 to 17. The left and top edges belong to the
// square and the right and bottom ones do not, so that squares side by side would neither overlap
// nor leave a gap.
TEST(WarpC, QuadCoversItsSquareExactly) {
  GuardedSurface target(24, 24, CPixelFormat(PixelFormatId::X8R8G8B8));
  ExactTexture tex(8, 8, PixelFormatId::X8R8G8B8);
  Pass pass(target.surface, tex.surface, false);
  RasterSpanSlot = CoverSpan;
  g_cover.assign(24 * 24, 0);
  g_coverWidth = 24;
  pass.Draw({V(2, 2, 0, 0), V(18, 2, 1, 0), V(18, 18, 1, 1), V(2, 18, 0, 1)});
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      EXPECT_EQ(g_cover[static_cast<size_t>(y * 24 + x)], (x >= 2 && x < 18 && y >= 2 && y < 18) ? 1 : 0) << x << "," << y;
}

TEST(WarpC, HalfOfFiveTwelveTexelsIsColumn256) {
  GuardedSurface target(16, 16, CPixelFormat(PixelFormatId::X8R8G8B8));
  ExactTexture tex(512, 2, PixelFormatId::X8R8G8B8);
  // Each texel holds its own column number, so a pixel read back from the target tells which
  // column was sampled.
  for (uint32_t x = 0; x < 512; ++x) {
    tex.Put(x, 0, x);
    tex.Put(x, 1, x);
  }
  Pass pass(target.surface, tex.surface, false);
  pass.Draw({V(0, 0, 0.5f, 0), V(16, 0, 0.5f, 0), V(16, 16, 0.5f, 0), V(0, 16, 0.5f, 0)});
  // The set-up scales the pool's vertices in place: 0.5 x 512 texels x 256 = 65536, and dropping
  // the 8 fraction bits gives column 256.
  EXPECT_EQ(RasterVertexPool[0].u, 65536.0f) << "24.8 fixed point, times w";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(target.Get(x, y), 256u) << x << "," << y;
  EXPECT_TRUE(target.Intact());
}

// A row of the texture with texel = column, drawn across spans of several lengths with an affine
// mapping: every pixel is within one texel of its exact column, whatever the split into blocks.
TEST(WarpC, SpanBlocksAndRemainder) {
  // The lengths lie on and around multiples of 32, where a span changes from whole blocks to a
  // remainder: 33 is one block and one pixel, 200 is six blocks and eight pixels.
  for (int length : {1, 31, 32, 33, 64, 65, 200}) {
    GuardedSurface target(static_cast<uint32_t>(length), 2, CPixelFormat(PixelFormatId::X8R8G8B8));
    ExactTexture tex(1024, 1, PixelFormatId::X8R8G8B8);
    for (uint32_t x = 0; x < 1024; ++x) tex.Put(x, 0, x);
    Pass pass(target.surface, tex.surface, false);
    const float len = static_cast<float>(length);
    // u gains exactly one texel per pixel, so the centre of pixel x falls on x + 0.5 in the
    // texture, whatever the length.
    pass.Draw({V(0, 0, 0, 0), V(len, 0, len / 1024.0f, 0), V(len, 2, len / 1024.0f, 0), V(0, 2, 0, 0)});
    for (int x = 0; x < length; ++x) {
      // The texel is a whole number, so a tolerance of 1 around x + 0.5 admits column x or x + 1
      // and nothing else.
      EXPECT_NEAR(static_cast<double>(target.Get(x, 0)), x + 0.5, 1.0) << "length " << length << " x " << x;
    }
    EXPECT_TRUE(target.Intact());
  }
}

TEST(WarpC, BilinearPixelRules) {
  // Four white texels do not give white back under this rule: 0xF7FF has red 30 of 31, while green
  // 63 and blue 31 are whole.
  EXPECT_EQ(WarpBlend565(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 77, 200), 0xF7FF);
  EXPECT_EQ(WarpBlend565(0, 0, 0, 0, 12, 34), 0);
  // Half way between black and white in each direction: the truncated mean.
  EXPECT_EQ(WarpBlend565(0, 0xFFFF, 0, 0xFFFF, 128, 0), static_cast<uint16_t>(15 << 11 | 31 << 5 | 15));
  // 5-5-5 keeps every channel bit.
  EXPECT_EQ(WarpBlend16(0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 99, 3, 0x1F, 0x3E0, 10), 0x7FFF);
  // The general blend, given the 5-6-5 masks and shift, keeps white whole where WarpBlend565 loses
  // a bit of red. The two are not interchangeable.
  EXPECT_EQ(WarpBlend16(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 99, 3, 0x1F, 0x7E0, 11), 0xFFFF);
  // The top byte of a 32-bit texel is not blended; it comes out as 0.
  EXPECT_EQ(WarpBlend32(0xAB123456, 0xAB123456, 0xAB123456, 0xAB123456, 200, 17), 0x00123456u);
  // A fraction of 64 is a quarter of the way: 255 x 64 / 256 = 63.75, cut to 63, which is 0x3F.
  EXPECT_EQ(WarpBlend32(0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 64, 0), 0x3F3F3Fu);
  // Each byte the truncated weighted mean of its four texels.
  uint32_t seed = 12345;
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same 2000 cases on every
  // run.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 2000; ++i) {
    const uint32_t t[4] = {next(), next(), next(), next()};
    const uint32_t fu = next() >> 24, fv = next() >> 24;
    // The four weights add up to 256 x 256 = 65536, so the shift by 16 below is the exact
    // division. The largest sum, 255 x 65536, still fits in 32 bits.
    const uint32_t w[4] = {(256 - fu) * (256 - fv), fu * (256 - fv), (256 - fu) * fv, fu * fv};
    uint32_t want = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
      uint32_t sum = 0;
      for (int k = 0; k < 4; ++k) sum += w[k] * ((t[k] >> shift) & 255);
      want |= (sum >> 16) << shift;
    }
    ASSERT_EQ(WarpBlend32(t[0], t[1], t[2], t[3], fu, fv), want);
  }
}

// The texel's top byte 0xAA has no place in a three-byte pixel. If it were written it would land
// in the next pixel or, at the end of a row, outside it, which the guard check is there to catch.
TEST(WarpC, TwentyFourBitPixelsTakeTheTexelsThreeLowBytes) {
  GuardedSurface target(8, 8, CPixelFormat(PixelFormatId::R8G8B8));
  ExactTexture tex(4, 4, PixelFormatId::X8R8G8B8);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) tex.Put(x, y, 0xAA123456);
  for (bool bilinear : {false, true}) {
    Pass pass(target.surface, tex.surface, bilinear);
    pass.Draw({V(0, 0, 0, 0), V(8, 0, 1, 0), V(8, 8, 1, 1), V(0, 8, 0, 1)});
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(target.Get(x, y), 0x123456u);
    EXPECT_TRUE(target.Intact());
  }
}

// Texture coordinates at and past the edges, for every span: no read leaves the texture (the
// address sanitizer checks the exact block), every pixel is one of the texture's values (or, for
// bilinear, a blend of equal neighbours at the clamp), and nothing is written outside the target.
TEST(WarpC, ReadsStayInsideTheTexture) {
  // Target and texel formats match except for the 24-bit target, which reads 32-bit texels.
  struct Kind {
    PixelFormatId target;
    PixelFormatId texture;
  } kinds[] = {
      {PixelFormatId::R5G6B5, PixelFormatId::R5G6B5},
      {PixelFormatId::R5G5B5, PixelFormatId::R5G5B5},
      {PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8},
      {PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8},
  };
  // The first polygon lays the whole face over the whole target. The second takes u and v from -5
  // to 9, far outside the face. The third has every corner at exactly 1, which is one texel past
  // the last. The last starts near the bottom row and reaches v = 1 there.
  const std::vector<std::vector<WarpVertex>> polygons = {
      {V(0, 0, 0, 0), V(40, 0, 1, 0), V(40, 40, 1, 1), V(0, 40, 0, 1)},
      {V(-7, -3, -2, -5), V(47, 0, 6, -1), V(50, 44, 9, 7), V(-1, 45, -4, 3)},
      {V(0, 0, 1, 1), V(40, 0, 1, 1), V(40, 40, 1, 1)},
      {V(3, 39.9f, 0, 0.999f), V(39.9f, 39.9f, 1, 1), V(20, 0, 0.5f, 0)},
  };
  for (const Kind& k : kinds) {
    for (bool bilinear : {false, true}) {
      for (uint32_t cpu : {0u, kPentium4Features}) {
        GuardedSurface target(40, 40, CPixelFormat(k.target));
        // Five by three texels, neither a power of two, so that staying inside needs a true limit
        // for each axis and cannot come from masking the coordinates.
        ExactTexture tex(5, 3, k.texture);
        for (uint32_t y = 0; y < 3; ++y)
          for (uint32_t x = 0; x < 5; ++x) tex.Put(x, y, 0x001F001F);  // same value everywhere
        Pass pass(target.surface, tex.surface, bilinear, cpu);
        // The target is not cleared between polygons, so the checks below see all four drawn over
        // one another. The vertices are held in vectors, which Draw's initializer_list does not
        // take, so the pool is filled here.
        for (const auto& polygon : polygons) {
          WarpPool_Reset();
          for (const WarpVertex& v : polygon) WarpPool_Add(v);
          RasterSetupSlot();
        }
        EXPECT_TRUE(target.Intact());
        const uint32_t expected = k.target == PixelFormatId::R8G8B8 || k.target == PixelFormatId::X8R8G8B8 ? 0x1F001Fu : 0x001Fu;
        int drawn = 0;
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 40; ++x) {
            const uint32_t p = target.Get(x, y);
            if (p != 0) {
              ++drawn;
              ASSERT_EQ(p, expected) << x << "," << y;
            }
          }
        // No texel is 0, so a pixel left at 0 was not drawn. The first polygon alone covers the 40
        // x 40 target, and the later ones can only replace a pixel by the same value.
        EXPECT_EQ(drawn, 40 * 40);
      }
    }
  }
}

TEST(WarpC, NonFiniteAndDegeneratePolygonsDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<WarpVertex>> polygons = {
      {V(nan, 0, 0, 0), V(10, 0, 1, 0), V(10, 10, 1, 1)},
      {V(0, 0, 0, 0), V(10, inf, 1, 0), V(10, 10, 1, 1)},
      {V(0, 0, 0, 0), V(10, 0, 1, 0), V(10, 10, nan, 1)},
      {V(0, 0, 0, 0), V(10, 10, 1, 0), V(20, 20, 1, 1)},              // collinear: parallel edges
      {V(0, 0, 0, 0), V(10, 0, 1, 0), V(10, 10, 1, 1, 0)},            // w = 0 at a corner
      {V(-3e30f, 0, 0, 0), V(3e30f, 0.5f, 1, 0), V(0, 3e30f, 1, 1)},  // far outside every range
  };
  GuardedSurface target(16, 16, CPixelFormat(PixelFormatId::X8R8G8B8));
  ExactTexture tex(4, 4, PixelFormatId::X8R8G8B8);
  // All six polygons, the w = 0 and 3e30 ones included, are held to the guard bytes here: whatever
  // rows and columns come out of such corners, no write may leave the target.
  for (const auto& polygon : polygons) {
    target.Fill(0);
    Pass pass(target.surface, tex.surface, true);
    WarpPool_Reset();
    for (const WarpVertex& v : polygon) WarpPool_Add(v);
    RasterSetupSlot();
    EXPECT_TRUE(target.Intact());
  }
  // The collinear one and the NaN ones leave every pixel alone.
  for (size_t i : {0u, 1u, 2u, 3u}) {
    target.Fill(0);
    Pass pass(target.surface, tex.surface, false);
    WarpPool_Reset();
    for (const WarpVertex& v : polygons[i]) WarpPool_Add(v);
    RasterSetupSlot();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(target.Get(x, y), 0u) << i;
  }
}

TEST(WarpC, EdgeRules) {
  // WarpEdgeC reads the clip rows from globals, so the test can set them without a render context.
  // The bottom is exclusive: 100 makes row 99 the last one.
  RasterClipTop = 0;
  RasterClipBottomEnd = 100;
  WarpEdge e;
  // Same row: not drawn.
  WarpEdgeC(V(0, 10.2f, 0, 0), V(5, 10.9f, 0, 0), e, false);
  EXPECT_EQ(e.dxdy, kWarpEdgeNotDrawn);
  // Starting on the last row: not drawn; wholly above: not drawn.
  WarpEdgeC(V(0, 99.5f, 0, 0), V(5, 120, 0, 0), e, false);
  EXPECT_EQ(e.dxdy, kWarpEdgeNotDrawn);
  // With the top at 20, the edge from 2 to 20.7 has its lower end on row 20. That row is not part
  // of the edge, so nothing of it is left inside the clip.
  RasterClipTop = 20;
  WarpEdgeC(V(0, 2, 0, 0), V(5, 20.7f, 0, 0), e, false);
  EXPECT_EQ(e.dxdy, kWarpEdgeNotDrawn);
  // Reaching the last row: drawn through it; starting above: cut to the top; swapped ends.
  WarpEdgeC(V(5, 99.2f, 0, 0), V(0, 2.5f, 0, 0), e, false);
  EXPECT_EQ(e.firstRow, 20);
  EXPECT_EQ(e.endRow, 100);
  // The ends are swapped first, so x starts from 0 at y = 2.5 and gains 5 over 96.7 rows. Row 20
  // takes its x at y = 21, which is 5 / 96.7 x 18.5, about 0.957.
  EXPECT_FLOAT_EQ(e.x, 5.0f / (99.2f - 2.5f) * (21.0f - 2.5f));
  // x only: the interpolants stay 0.
  WarpEdgeC(V(0, 30, 0, 0, 1), V(10, 40, 3, 3, 2), e, true);
  // w and u differ between the two ends, so the zeros come from the last argument and not from the
  // vertices; the slope of x, 10 over 10 rows, is still worked out.
  EXPECT_EQ(e.w, 0.0f);
  EXPECT_EQ(e.dudy, 0.0f);
  EXPECT_FLOAT_EQ(e.dxdy, 1.0f);
}

TEST(WarpC, ClipLeftStartsSpans) {
  GuardedSurface target(32, 8, CPixelFormat(PixelFormatId::X8R8G8B8));
  ExactTexture tex(2, 2, PixelFormatId::X8R8G8B8);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x) tex.Put(x, y, 7);
  Pass pass(target.surface, tex.surface, false);
  // Replaces the full-size viewport that Pass set. The quad reaches past the target on each side,
  // so the viewport alone decides the drawn rectangle: columns 10 to 20 and rows 2 to 5, both ends
  // included.
  pass.rc.SetViewport(CRectangle(10, 2, 20, 5));
  pass.Draw({V(-50, -50, 0, 0), V(80, -50, 1, 0), V(80, 80, 1, 1), V(-50, 80, 0, 1)});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x)
      EXPECT_EQ(target.Get(x, y), (x >= 10 && x <= 20 && y >= 2 && y <= 5) ? 7u : 0u) << x << "," << y;
}

TEST(WarpC, DepthSpans) {
  for (PixelFormatId zid : {PixelFormatId::D32, PixelFormatId::D16}) {
    GuardedSurface z(8, 4, CPixelFormat(zid));
    std::vector<uint8_t> depth(4 * 4 * 4);
    for (size_t i = 0; i < 16; ++i) {
      const uint32_t t = 3u << 16;
      std::memcpy(depth.data() + i * 4, &t, 4);
    }
    WarpDepthTexture = depth.data();
    WarpDepthPitch = 4, WarpDepthWidth = 4, WarpDepthHeight = 4;
    // With the first two factors 0, d does not vary over the frame: it is 1 / 0.5 = 2 here and
    // 65536 for the 16-bit factors.
    WarpDepthK[0] = 0, WarpDepthK[1] = 0, WarpDepthK[2] = 0.5f;  // d = 2
    WarpDepthK16[0] = 0, WarpDepthK16[1] = 0, WarpDepthK16[2] = 1.0f / 65536.0f;  // d = 65536
    WarpDepthBias16 = 5;
    CRenderContext rc(0);
    rc.SetZBuffer(&z.surface);
    rc.SetViewport(CRectangle(0, 0, 7, 3));
    rc.featureFlags |= CRenderContext::kZOnly;
    rc.Begin();
    rc.SelectWarpRoutines(0);
    ASSERT_NE(RasterSetupSlot, nullptr);
    // This pass binds no texture, so the scale and the fraction bits are given by hand and must
    // agree: 4 texels x 256 goes with 8 fraction bits.
    RasterTextureScaleU = RasterTextureScaleV = 4 * 256.0f;
    WarpTexelFracBits = 8;
    WarpPool_Reset();
    for (const WarpVertex& v : {V(0, 0, 0, 0), V(8, 0, 1, 0), V(8, 4, 1, 1), V(0, 4, 0, 1)}) WarpPool_Add(v);
    RasterSetupSlot();
    // The upper half of each texel is 3. A D32 pixel gets 3 x 2 = 6; a D16 pixel gets 3 with the
    // bias of 5 added, which is 8.
    const uint32_t expected = zid == PixelFormatId::D32 ? 6u : 3u + 5u;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(z.Get(x, y), expected) << x << "," << y;
    EXPECT_TRUE(z.Intact());
    // The global points into a vector that ends with this turn of the loop, so it is cleared
    // before the block is freed.
    WarpDepthTexture = nullptr;
  }
}

}  // namespace
