/*
 * Checks the drawing functions by comparing the exact set of pixels they change on small surfaces
 * with a set worked out by hand or from the font. The surfaces are guarded, so writes outside the
 * picture are caught as well. Filling, text, line clipping and line drawing are tested first on
 * flat coordinates. The 3D functions are then tested through a camera and a frame whose projection
 * is simple enough to calculate. No display is opened, and the random cases use a fixed seed.
 */
#include "gfx/Draw2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "gfx/DebugFont.h"
#include "panorama/Camera.h"
#include "tests/support/GuardedSurface.h"

namespace {

using testsupport::GuardedSurface;
using Pixels = std::set<std::pair<int, int>>;

CPixelFormat Fmt(PixelFormatId id) { return CPixelFormat(id); }

// Every pixel that differs from `background`.
Pixels Written(const GuardedSurface& g, int w, int h, uint32_t background = 0) {
  // A pixel drawn in the background's own value does not show up here, so callers use a colour
  // that differs from it or pass the colour itself to find the gaps.
  Pixels out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (g.Get(x, y) != background) out.insert({x, y});
  return out;
}

TEST(Draw2D, FillRectWritesTheClippedRectangle) {
  // Here value is what the surface should hold after the colour has been converted to the format,
  // and pixels is the whole area that may change.
  struct Case { PixelFormatId id; CRectangle rect; uint32_t colour, value; Pixels pixels; };
  // Right and bottom edges belong to the rectangle, so (2, 3, 2, 3) is one pixel. The rectangle
  // reaching down to 9 is cut to rows 4 and 5 of the 6 x 6 surface. Palette8 keeps the low byte of
  // 0x1234, which is 0x34, and Palette4 is left undrawn.
  const Case cases[] = {
      {PixelFormatId::R5G6B5, CRectangle(2, 3, 2, 3), 0xFFFFFFFF, 0xFFFF, {{2, 3}}},
      {PixelFormatId::R8G8B8, CRectangle(3, 4, 5, 9), 0xFF123456, 0x123456,
       {{3, 4}, {4, 4}, {5, 4}, {3, 5}, {4, 5}, {5, 5}}},
      {PixelFormatId::A8R8G8B8, CRectangle(-4, -4, 0, 0), 0x80FF0000, 0x80FF0000, {{0, 0}}},
      {PixelFormatId::Palette8, CRectangle(5, 0, 9, 0), 0x1234, 0x34, {{5, 0}}},
      {PixelFormatId::Palette16, CRectangle(0, 5, 0, 5), 0x1234, 0x1234, {{0, 5}}},
      {PixelFormatId::Palette4, CRectangle(0, 0, 5, 5), 0x1, 0, {}},
      {PixelFormatId::R5G6B5, CRectangle(6, 0, 9, 9), 0xFFFFFFFF, 0xFFFF, {}},
      {PixelFormatId::R5G6B5, CRectangle(3, 3, 2, 3), 0xFFFFFFFF, 0xFFFF, {}},  // left > right
  };
  for (const Case& c : cases) {
    GuardedSurface g(6, 6, Fmt(c.id));
    FillRect(g.surface, c.rect, c.colour);
    // Comparing whole sets catches a missing pixel as well as a stray one.
    EXPECT_EQ(Written(g, 6, 6), c.pixels) << FindPixelFormatRow(c.id)->name;
    for (const auto& [x, y] : c.pixels) EXPECT_EQ(g.Get(x, y), c.value);
    EXPECT_TRUE(g.Intact());
  }
}

TEST(Draw2D, ClearSurface) {
  // Padded rows: row by row, the padding stays.
  GuardedSurface padded(7, 5, Fmt(PixelFormatId::R8G8B8));
  // A value other than zero first, since clearing to zero would otherwise prove nothing.
  padded.Fill(0x99);
  ClearSurface(padded.surface, 0);
  EXPECT_TRUE(Written(padded, 7, 5).empty());
  EXPECT_TRUE(padded.Intact());
  // No padding: one block, to the last byte and no further.
  GuardedSurface packed(7, 5, Fmt(PixelFormatId::R8G8B8), false, 0);
  packed.Fill(0x99);
  ClearSurface(packed.surface, 0);
  EXPECT_TRUE(Written(packed, 7, 5).empty());
  EXPECT_TRUE(packed.Intact());
  // A colour fills every pixel.
  ClearSurface(packed.surface, 0xFF0000FF);
  // The colour is passed as the background here, so an empty result means that every pixel holds
  // it.
  EXPECT_EQ(Written(packed, 7, 5, 0x0000FF).size(), 0u);
  EXPECT_TRUE(packed.Intact());
}

TEST(Draw2D, DebugTextUsesTenPixelCells) {
  GuardedSurface g(24, 16, Fmt(PixelFormatId::X8R8G8B8));
  DrawDebugText(g.surface, {0, 0}, "AB", 0xFFFFFFFF);
  // Bit 0 of a font row lands in column 10 and bit 7 in column 3 of a cell. Glyphs thus reach one
  // column past their ten-pixel cell: A takes columns 3 to 10 and B columns 13 to 20.
  Pixels expected;
  for (int ch = 0; ch < 2; ++ch)
    for (int row = 0; row < 16; ++row)
      for (int bit = 0; bit < 8; ++bit)
        if (kDebugFont['A' + ch][row] & (1 << bit)) expected.insert({ch * 10 + 10 - bit, row});
  const Pixels written = Written(g, 24, 16);
  EXPECT_EQ(written, expected);
  // The starting values lie outside the 24-pixel surface, so a letter that was not drawn fails one
  // of the limits below.
  int minA = 99, maxA = -1, minB = 99;
  for (const auto& [x, y] : written) {
    if (x <= 10) minA = std::min(minA, x), maxA = std::max(maxA, x);
    else minB = std::min(minB, x);
  }
  EXPECT_GE(minA, 3);
  EXPECT_LE(maxA, 10);
  EXPECT_GE(minB, 13);
  EXPECT_TRUE(g.Intact());

  // The full block of the upper half covers its whole 8 × 16 glyph area: columns 3 to 10.
  GuardedSurface block(11, 16, Fmt(PixelFormatId::R5G6B5));
  DrawDebugText(block.surface, {0, 0}, "\xDB", 0xFFFFFFFF);
  Pixels full;
  for (int y = 0; y < 16; ++y)
    for (int x = 3; x <= 10; ++x) full.insert({x, y});
  EXPECT_EQ(Written(block, 11, 16), full);
}

TEST(Draw2D, DebugTextStaysInsideClipAndSurface) {
  GuardedSurface g(12, 10, Fmt(PixelFormatId::R8G8B8));
  // From x = -6 the blocks cover columns -3 to 4, 7 to 14 and 17 to 24, and rows -5 to 10. The
  // text crosses all four edges of the 12 x 10 surface, and the third block misses it entirely.
  DrawDebugText(g.surface, {-6, -5}, "\xDB\xDB\xDB", 0xFFFFFFFF);
  EXPECT_TRUE(g.Intact());
  EXPECT_FALSE(Written(g, 12, 10).empty());
  // A clip rectangle larger than the surface still keeps the text on it.
  GuardedSurface h(12, 10, Fmt(PixelFormatId::R8G8B8));
  DrawDebugTextClipped(h.surface, {0, 0}, "\xDB\xDB", CRectangle(-100, -100, 100, 100), 0xFFFFFFFF);
  EXPECT_TRUE(h.Intact());
  GuardedSurface k(12, 10, Fmt(PixelFormatId::Palette8));
  DrawDebugTextClipped(k.surface, {0, 0}, "\xDB", CRectangle(4, 2, 5, 3), 7);
  // The clip rectangle includes its edges, so columns 4 to 5 and rows 2 to 3 leave four pixels of
  // the block.
  EXPECT_EQ(Written(k, 12, 10), (Pixels{{4, 2}, {5, 2}, {4, 3}, {5, 3}}));
  EXPECT_EQ(k.Get(4, 2), 7u);
}

TEST(Draw2D, ClipLine) {
  const CRectangle r(0, 0, 19, 9);
  struct Case { int32_t x1, y1, x2, y2; int result; int32_t cx1, cy1, cx2, cy2; };
  // The result is 1 when part of the line is visible and 0 when none is, and a rejected line keeps
  // its ends unchanged. The last case has one end to the left and one above, so the ends alone do
  // not rule it out and the crossing has to be worked out.
  const Case cases[] = {
      {-10, 5, 30, 5, 1, 0, 5, 19, 5},
      {-10, 5, -1, 8, 0, -10, 5, -1, 8},   // both left
      {2, 2, 5, 7, 1, 2, 2, 5, 7},         // inside
      {5, 5, 5, 40, 1, 5, 5, 5, 9},        // vertical, second end below
      {5, -40, 5, 5, 1, 5, 0, 5, 5},       // vertical, first end above
      {-5, -5, 25, 25, 1, 0, 0, 9, 9},     // through a corner, out through the bottom
      {-30, 0, 0, -30, 0, -30, 0, 0, -30}, // passes by the corner
  };
  for (const Case& c : cases) {
    int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    EXPECT_EQ(ClipLine(r, x1, y1, x2, y2), c.result) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{c.cx1, c.cy1, c.cx2, c.cy2}))
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST(Draw2D, ClippedEndsStayInside) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(1234);
  const CRectangle r(3, 2, 40, 30);
  std::uniform_int_distribution<int32_t> near(-200, 240);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 20000; ++i) {
    // Every fourth line takes its first x from the full 32-bit range, and another fourth its last
    // y. The difference between two such ends may not fit in 32 bits, which is where clipping
    // arithmetic would go wrong.
    int32_t x1 = i % 4 == 0 ? any(rng) : near(rng), y1 = near(rng);
    int32_t x2 = near(rng), y2 = i % 4 == 1 ? any(rng) : near(rng);
    // Rejected lines are not checked, since their ends are left where they were.
    if (ClipLine(r, x1, y1, x2, y2) == 1) {
      for (auto [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
        ASSERT_TRUE(x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) << x << "," << y;
      }
    }
  }
  // Drawn lines never leave the clip rectangle or the surface.
  GuardedSurface g(48, 36, Fmt(PixelFormatId::R8G8B8));
  for (int i = 0; i < 2000; ++i) {
    DrawLineClipped(g.surface, {near(rng), near(rng)}, {near(rng), any(rng)}, r, 0xFFFFFF);
    DrawLine(g.surface, {any(rng), near(rng)}, {near(rng), near(rng)}, 0x808080);
  }
  EXPECT_TRUE(g.Intact());
}

TEST(Draw2D, LinePixels) {
  // The slope is 2 / 5, so y runs 0, 0.4, 0.8, 1.2, 1.6, 2 and is rounded to 0, 0, 1, 1, 2, 2.
  const Pixels shallow = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  Pixels steep;
  // The steep line is the shallow one with x and y exchanged, so both directions must round alike.
  for (const auto& [x, y] : shallow) steep.insert({y, x});
  struct Case { CPoint a, b; Pixels pixels; };
  // Each sloped line is also drawn from its other end and must give the same pixels. Equal ends
  // give a single pixel.
  const Case cases[] = {
      {{0, 0}, {5, 2}, shallow},
      {{5, 2}, {0, 0}, shallow},
      {{0, 0}, {2, 5}, steep},
      {{2, 5}, {0, 0}, steep},
      {{3, 3}, {3, 3}, {{3, 3}}},
      {{0, 4}, {3, 1}, {{0, 4}, {1, 3}, {2, 2}, {3, 1}}},
  };
  for (const Case& c : cases) {
    // These formats take one, two, three and four bytes for each pixel.
    for (PixelFormatId id : {PixelFormatId::Palette8, PixelFormatId::R5G6B5, PixelFormatId::R8G8B8,
                             PixelFormatId::A8R8G8B8}) {
      GuardedSurface g(8, 8, Fmt(id));
      DrawLine(g.surface, c.a, c.b, 0xFFFFFFFF);
      EXPECT_EQ(Written(g, 8, 8), c.pixels) << c.a.x << "," << c.a.y << " " << FindPixelFormatRow(id)->name;
      EXPECT_TRUE(g.Intact());
    }
  }
}

TEST(Draw2D, RectOutline) {
  GuardedSurface g(8, 8, Fmt(PixelFormatId::R5G6B5));
  DrawRect(g.surface, CRectangle(1, 2, 4, 4), 0xFFFFFFFF);
  // Ten pixels: the inside, (2, 3) and (3, 3), stays untouched.
  EXPECT_EQ(Written(g, 8, 8), (Pixels{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {1, 3}, {4, 3}, {1, 4}, {2, 4},
                                      {3, 4}, {4, 4}}));
  GuardedSurface h(8, 8, Fmt(PixelFormatId::R5G6B5));
  DrawRectClipped(h.surface, CRectangle(-3, -3, 5, 20), CRectangle(0, 0, 7, 7), 0xFFFFFFFF);
  // Sides outside the clip rectangle are dropped, not moved to its edge. That leaves the side at x
  // = 5 over rows 0 to 7.
  EXPECT_EQ(Written(h, 8, 8).size(), 8u);  // only the right side is on the surface
  EXPECT_TRUE(h.Intact());
}

// A 64 x 48 screen whose focal length is 32 pixels, centre (32, 24).
void SetSmallScreen(CCamera& c) {
  c.SetCenter(32.0f, 24.0f);
  c.SetViewport(CRectangle(0, 0, 63, 47));
  // The angle is 90 degrees in radians. Half the width over the tangent of half the angle is 32 /
  // 1, which gives the focal length of 32.
  c.SetFieldOfView(1.5707964f, 64, 48, 64, 48);
}

Pixels Column(int x, int y0, int y1) {
  Pixels out;
  for (int y = y0; y <= y1; ++y) out.insert({x, y});
  return out;
}

TEST(Draw2D, Line3DPlacesItsEndsThroughFrameAndCamera) {
  // The frame stands 10 ahead, doubled and turned a quarter about z: (1, 0, 0) lands on (0, 2, 10)
  // and (-2, 0, 0) on (0, -4, 10).
  struct Case { float cameraZ, cameraScale; Pixels pixels; };
  // From a distance of 10 the ends project to 24 + 32 * 2 / 10 = 30.4 and 24 - 32 * 4 / 10 = 11.2.
  // With the camera 10 further back they are at 27.2 and 17.6, which truncate to 27 and 17.
  const Case cases[] = {
      {0.0f, 1.0f, Column(32, 11, 30)},   // y 30.4 and 11.2, truncated
      {-10.0f, 1.0f, Column(32, 17, 27)},  // twice as far
      {0.0f, 0.0f, Column(32, 11, 30)},   // a zero camera scale divides as 1
      {-10.0f, 0.0f, Column(32, 17, 27)},
  };
  for (const Case& k : cases) {
    CCamera camera;
    SetSmallScreen(camera);
    camera.frame.localPosition = CVector3(0, 0, k.cameraZ);
    camera.frame.localScale = k.cameraScale;
    CFrame frame;
    frame.localPosition = CVector3(0, 0, 10);
    frame.localScale = 2.0f;
    frame.localOrientation = CQuaternion(CVector3(0, 0, 1), 1.5707964f);
    GuardedSurface g(64, 48, Fmt(PixelFormatId::R5G6B5));
    DrawLine3D(g.surface, camera, frame, {1, 0, 0}, {-2, 0, 0}, CRectangle(0, 0, 63, 47), 0xFFFFFFFF);
    EXPECT_EQ(Written(g, 64, 48), k.pixels) << k.cameraZ << " " << k.cameraScale;
    EXPECT_TRUE(g.Intact());
  }
}

TEST(Draw2D, Line3DNearOrNotFiniteDrawsNothing) {
  CCamera camera;
  SetSmallScreen(camera);
  CFrame frame;
  const float inf = std::numeric_limits<float>::infinity();
  // Each pair has one good end and one bad one (second, then first).
  const CVector3 ends[][2] = {
      {{0, 0, 10}, {1, 1, 0.5f}},   // nearer than the near distance
      {{1, 1, 0.5f}, {0, 0, 10}},
      {{0, 0, 10}, {NAN, 0, 10}},
      {{inf, 0, 10}, {0, 0, 10}},
      {{0, 0, 10}, {0, 0, NAN}},
  };
  for (size_t i = 0; i < std::size(ends); ++i) {
    const auto& e = ends[i];
    GuardedSurface g(64, 48, Fmt(PixelFormatId::A8R8G8B8));
    // One bad end drops the whole line. It is not shortened to the near distance, so the good end
    // leaves no pixels either.
    DrawLine3D(g.surface, camera, frame, e[0], e[1], CRectangle(0, 0, 63, 47), 0xFFFFFFFF);
    // Picks the bad end of the pair: the second for even i and the first for odd i.
    DrawText3D(g.surface, camera, frame, e[i % 2 == 0 ? 1 : 0], "X", 0xFFFFFFFF);
    EXPECT_TRUE(Written(g, 64, 48).empty());
    EXPECT_TRUE(g.Intact());
  }
}

TEST(Draw2D, Text3DStartsAtTheProjectedPoint) {
  CCamera camera;
  SetSmallScreen(camera);
  CFrame frame;
  // With the focal length of 32, x is 32 - 32 * 5 / 20 = 24 and y is 24 - 32 * 2.5 / 20 = 20.
  frame.localPosition = CVector3(-5, -2.5f, 0);
  GuardedSurface placed(64, 48, Fmt(PixelFormatId::R8G8B8));
  // (0, 0, 20) in the frame is (-5, -2.5, 20) in view: screen (24, 20).
  DrawText3D(placed.surface, camera, frame, {0, 0, 20}, "Hi", 0xFF00FF00);
  GuardedSurface flat(64, 48, Fmt(PixelFormatId::R8G8B8));
  DrawDebugText(flat.surface, {24, 20}, "Hi", 0xFF00FF00);
  // Without this check two empty pictures would pass the comparison below.
  EXPECT_FALSE(Written(flat, 64, 48).empty());
  EXPECT_EQ(Written(placed, 64, 48), Written(flat, 64, 48));
  // Clipped: only what lies inside the rectangle.
  GuardedSurface clipped(64, 48, Fmt(PixelFormatId::R8G8B8));
  // The H starts at column 24 + 3 = 27, so a right edge of 30 cuts through it: something has to
  // remain, and nothing past 30.
  DrawText3DClipped(clipped.surface, camera, frame, {0, 0, 20}, "Hi", CRectangle(0, 0, 30, 47), 0xFF00FF00);
  for (const auto& [x, y] : Written(clipped, 64, 48)) EXPECT_LE(x, 30);
  EXPECT_FALSE(Written(clipped, 64, 48).empty());
  EXPECT_TRUE(clipped.Intact());
}

}  // namespace
