// The occlusion pyramid: reduction and build forms against the scalar reference, the test's
// verdicts against a scan of the depth buffer, and its hardened edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "raster/geometry/GeomPyramid.h"
#include "tests/support/FpuControl.h"

namespace {

constexpr uint32_t kW0 = 32;
constexpr uint32_t kSide = 4 * kW0;

struct Depth {
  std::vector<uint8_t> bytes;
  uint32_t width, height;
  Depth(uint32_t w, uint32_t h) : bytes(size_t{w} * h * 4, 0), width(w), height(h) {}
  void Set(uint32_t x, uint32_t y, uint32_t v) { std::memcpy(&bytes[(size_t{y} * width + x) * 4], &v, 4); }
  uint32_t Get(uint32_t x, uint32_t y) const {
    uint32_t v;
    std::memcpy(&v, &bytes[(size_t{y} * width + x) * 4], 4);
    return v;
  }
  size_t Pitch() const { return size_t{width} * 4; }
};

// A random scene: a background far away and rectangles at random depths, some above 0x80000000.
Depth RandomDepth(uint32_t seed) {
  Depth d(kSide, kSide);
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) d.Set(x, y, 0x00400000u + (rng() & 0xFFFF));
  }
  for (int r = 0; r < 12; ++r) {
    const uint32_t x0 = rng() % kSide, y0 = rng() % kSide, w = 1 + rng() % 60, h = 1 + rng() % 60;
    const uint32_t v = rng();
    for (uint32_t y = y0; y < std::min(kSide, y0 + h); ++y) {
      for (uint32_t x = x0; x < std::min(kSide, x0 + w); ++x) d.Set(x, y, v);
    }
  }
  return d;
}

struct Forms {
  const char* name;
  GeomPyramidReduceFn reduce;
  GeomPyramidBuildFn build;
};
const Forms kForms[] = {{"Mmx", GeomPyramidReduceMmx, GeomPyramidBuildMmx},
                        {"Sse", GeomPyramidReduceSse, GeomPyramidBuildSse}};

TEST(GeomPyramid, FormsEqualTheScalarReferenceBitForBit) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Depth d = RandomDepth(seed);
    GeomPyramidStore ref;
    ASSERT_TRUE(GeomPyramidFill(ref, kW0, kSide, kSide));
    GeomPyramidUpdate(ref, d.bytes, d.Pitch(), GeomPyramidReduceScalar, GeomPyramidBuildScalar);
    for (const Forms& f : kForms) {
      SCOPED_TRACE(f.name);
      GeomPyramidStore s;
      ASSERT_TRUE(GeomPyramidFill(s, kW0, kSide, kSide));
      GeomPyramidUpdate(s, d.bytes, d.Pitch(), f.reduce, f.build);
      EXPECT_EQ(s.level0, ref.level0);
      EXPECT_EQ(s.upper, ref.upper);
    }
  }
}

TEST(GeomPyramid, ReduceLimitsAndLevelsSummarise) {
  Depth d(kSide, kSide);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) d.Set(x, y, 0x90000000u);
  }
  d.Set(5, 1, 0x00030000u);  // cell (1, 0): farthest 3
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 4; x < 8; ++x) {
      if (x != 5 || y != 1) d.Set(x, y, 0x00100000u);
    }
  }
  GeomPyramidStore s;
  ASSERT_TRUE(GeomPyramidFill(s, kW0, kSide, kSide));
  GeomPyramidUpdate(s, d.bytes, d.Pitch(), GeomPyramidReduceSse, GeomPyramidBuildSse);
  EXPECT_EQ(s.level0[0], 0x7FFF);  // 0x80000000 and above
  EXPECT_EQ(s.level0[1], 3);
  EXPECT_EQ(s.upper[0], 0x7FFFu | uint32_t{static_cast<uint16_t>(~0u)} << 16);  // nearest 0x7FFF, farthest 0
  const uint32_t top = s.upper.back();
  EXPECT_EQ(top & 0xFFFF, 0x7FFFu);
  EXPECT_EQ(top >> 16, 0xFFFFu);
  // Clearing.
  std::vector<uint8_t> buf(45, 0xAB);
  GeomClearBufferMmx(buf);
  EXPECT_EQ(buf, std::vector<uint8_t>(45, 0));
  buf.assign(45, 0xAB);
  GeomClearBufferSse(std::span(buf).subspan(1));
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[44], 0);
}

// Whether some pixel of the clamped rectangle is at least as near as depth (the truth the test
// may over-approximate but never contradict).
bool AnyAsNear(const Depth& d, float left, float top, float right, float bottom, float depth) {
  const int x0 = std::max(0, static_cast<int>(left * 0.25f)) * 4, y0 = std::max(0, static_cast<int>(top * 0.25f)) * 4;
  const int x1 = std::min<int>(kW0 - 1, static_cast<int>(right * 0.25f)) * 4 + 3;
  const int y1 = std::min<int>(kW0 - 1, static_cast<int>(bottom * 0.25f)) * 4 + 3;
  const uint32_t dd = static_cast<uint32_t>(std::min(65535.0, std::floor(32768.0 * depth)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (dd >= std::min<uint32_t>(d.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) >> 16, 0x7FFF)) return true;
    }
  }
  return false;
}

TEST(GeomPyramid, TestNeverHidesWhatTheBufferShows) {
  const FpuControlSnapshot env;
  const GeomPyramidTestFn tests[] = {GeomPyramidTestFpu, GeomPyramidTest3dn, GeomPyramidTestSse};
  for (uint32_t seed : {4u, 5u}) {
    const Depth d = RandomDepth(seed);
    GeomPyramidStore s;
    ASSERT_TRUE(GeomPyramidFill(s, kW0, kSide, kSide));
    GeomPyramidUpdate(s, d.bytes, d.Pitch(), GeomPyramidReduceSse, GeomPyramidBuildSse);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(0.0f, float{kSide} - 1);
    std::uniform_real_distribution<float> exponent(-4.0f, 0.1f);
    int hidden = 0;
    for (int i = 0; i < 3000; ++i) {
      // Whole level-0 cells, so that the variants' rounding cannot move an edge across a cell.
      float l = std::floor(pos(rng) / 4) * 4 + 1, t = std::floor(pos(rng) / 4) * 4 + 1;
      float r = std::floor(pos(rng) / 4) * 4 + 2, b = std::floor(pos(rng) / 4) * 4 + 2;
      if (l > r) std::swap(l, r);
      if (t > b) std::swap(t, b);
      const float depth = std::pow(10.0f, exponent(rng));
      const uint32_t fpu = tests[0](s.record, l, t, r, b, depth);
      if (AnyAsNear(d, l, t, r, b, depth)) {
        EXPECT_EQ(fpu, 1u) << l << " " << t << " " << r << " " << b << " " << depth;
      }
      for (GeomPyramidTestFn fn : tests) EXPECT_EQ(fn(s.record, l, t, r, b, depth), fpu);
      hidden += fpu == 0;
    }
    EXPECT_GT(hidden, 100);  // the scene hides a fair share
  }
  EXPECT_TRUE(env.Unchanged());
}

TEST(GeomPyramid, WorkedCasesAndHostileArguments) {
  Depth zeros(kSide, kSide);
  GeomPyramidStore s;
  ASSERT_TRUE(GeomPyramidFill(s, kW0, kSide, kSide));
  GeomPyramidUpdate(s, zeros.bytes, zeros.Pitch(), GeomPyramidReduceMmx, GeomPyramidBuildMmx);
  for (GeomPyramidTestFn fn : {GeomPyramidTestFpu, GeomPyramidTest3dn, GeomPyramidTestSse}) {
    EXPECT_EQ(fn(s.record, 0, 0, 127, 127, 0.001f), 1u);  // nothing drawn: everything visible
    EXPECT_EQ(fn(s.record, 10, 10, 11, 11, 1e-9f), 1u);
  }
  // A wall at depth value 0x4000 (z = 0.5) over the whole buffer.
  Depth wall(kSide, kSide);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) wall.Set(x, y, 0x40000000u);
  }
  wall.Set(9, 9, 0x50000000u);
  GeomPyramidUpdate(s, wall.bytes, wall.Pitch(), GeomPyramidReduceSse, GeomPyramidBuildSse);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (GeomPyramidTestFn fn : {GeomPyramidTestFpu, GeomPyramidTest3dn, GeomPyramidTestSse}) {
    // One level-0 cell: hidden exactly when D is below its value.
    EXPECT_EQ(fn(s.record, 8, 8, 9, 9, 0.49f), 0u);
    EXPECT_EQ(fn(s.record, 8, 8, 9, 9, 0.5f), 1u);
    EXPECT_EQ(fn(s.record, 0, 0, 120, 90, 0.3f), 0u);
    EXPECT_EQ(fn(s.record, 0, 0, 500, 500, 0.3f), 0u);  // clamped to the limits
    EXPECT_EQ(fn(s.record, 0, 0, 127, 127, 0.7f), 1u);  // nearer than every pixel: the top cell decides
    // Nearer than z = 0.5 (depth above 2) stays near instead of wrapping to far.
    EXPECT_EQ(fn(s.record, 0, 0, 127, 127, 3.0f), 1u);
    EXPECT_EQ(fn(s.record, 0, 0, 127, 127, -1.0f), 0u);
    for (float bad : {nan, inf, -inf}) {
      EXPECT_EQ(fn(s.record, bad, 0, 10, 10, 0.1f), 1u);
      EXPECT_EQ(fn(s.record, 0, 0, 10, 10, bad), 1u);
    }
    EXPECT_EQ(fn(s.record, 600, 0, 700, 10, 0.1f), 1u);  // empty once clamped: reads nothing
    EXPECT_EQ(fn(s.record, -50, -50, -10, -10, 0.1f), 1u);
    EXPECT_EQ(fn(GeomPyramid{}, 0, 0, 10, 10, 0.1f), 1u);
  }
}

// A rectangle whose left edge lies inside the last column (or whose top lies inside the last row)
// is still scanned: clamping puts its far edge on the limit, below its near edge's fraction, but
// both name the same cell.
TEST(GeomPyramid, EdgesInsideTheLastColumnOrRowAreScanned) {
  constexpr uint32_t kW = 16, kPixels = 4 * kW;
  Depth d(kPixels, kPixels);
  for (uint32_t y = 0; y < kPixels; ++y)
    for (uint32_t x = 0; x < kPixels; ++x) d.Set(x, y, (x >= 60 && y >= 28 && y < 36 ? 30396u : 32308u) << 16);
  GeomPyramidStore s;
  ASSERT_TRUE(GeomPyramidFill(s, kW, kPixels, kPixels));
  GeomPyramidUpdate(s, d.bytes, d.Pitch(), GeomPyramidReduceSse, GeomPyramidBuildSse);
  for (GeomPyramidTestFn fn : {GeomPyramidTestFpu, GeomPyramidTest3dn, GeomPyramidTestSse}) {
    // Column 15 (cells 30396, 30396, 32308, 32308 of rows 7 to 10), and the same across row 15.
    EXPECT_EQ(fn(s.record, 60.0554f, 30.5785f, 60.7116f, 40.4074f, 0.340395f), 0u);
    EXPECT_EQ(fn(s.record, 30.5785f, 60.0554f, 40.4074f, 60.7116f, 0.340395f), 0u);
    EXPECT_EQ(fn(s.record, 60.5f, 60.5f, 63.9f, 63.9f, 0.340395f), 0u);
    // Nearer than the wall: visible.
    EXPECT_EQ(fn(s.record, 60.0554f, 30.5785f, 60.7116f, 40.4074f, 0.95f), 1u);
    // Far edges past the integers, near edges past the last cell: nothing read.
    EXPECT_EQ(fn(s.record, 3e10f, 0, 4e10f, 10, 0.1f), 1u);
    EXPECT_EQ(fn(s.record, 0, 3e10f, 10, 4e10f, 0.1f), 1u);
    EXPECT_EQ(fn(s.record, 64.5f, 0, 70, 10, 0.1f), 1u);
  }
}

TEST(GeomPyramid, FillerRefusesBadSizes) {
  GeomPyramidStore s;
  EXPECT_FALSE(GeomPyramidFill(s, 8, 1024, 1024));
  EXPECT_FALSE(GeomPyramidFill(s, 48, 1024, 1024));
  EXPECT_FALSE(GeomPyramidFill(s, 65536, 1u << 20, 1u << 20));
  EXPECT_FALSE(GeomPyramidFill(s, 256, 1024, 768));
  EXPECT_TRUE(s.level0.empty());
  EXPECT_TRUE(GeomPyramidFill(s, 16, 64, 64));
  EXPECT_EQ(s.record.levels, 4u);
  EXPECT_EQ(s.upper.size(), GeomPyramidUpperCells(16));
  EXPECT_EQ(s.upper.size(), 64u + 16 + 4 + 1);
  // A depth buffer shorter than the pyramid: the rows it lacks are left alone, nothing is read
  // past it.
  std::vector<uint8_t> shortBuffer(64 * 4 * 30, 0xFF);
  GeomPyramidUpdate(s, shortBuffer, 64 * 4, GeomPyramidReduceSse, GeomPyramidBuildSse);
  EXPECT_EQ(s.level0[0], 0x7FFF);
  EXPECT_EQ(s.level0[16 * 8], 0);  // row 8 needs depth rows 32..35
}

}  // namespace
