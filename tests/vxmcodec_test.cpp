// The picture codec: its tables, quantiser, coefficient codes, inverse transform and colour
// output, the block trees' copies and vectors, the eight block transforms, corrupt chunks, and
// round trips through the fixture encoder in the three pixel modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "media/VxmCodec.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/VxmWriter.h"

namespace {

using fixtures::VxmImageBuilder;

// Two pictures of a mode, the reference filled with a pattern each pixel of which is unique.
struct Frames {
  VxmCodecPtr context;
  std::vector<uint8_t> reference, current;
  int width, height, ps;
  Frames(int w, int h, int mode = kVxmPixel32) : width(w), height(h) {
    context = mode == kVxmPixel32 ? VxmCodecInit32(h, w) : mode == kVxmPixel16 ? VxmCodecInit16(h, w) : VxmCodecInit15(h, w);
    ps = mode == kVxmPixel32 ? 4 : 2;
    reference.resize(size_t(w * h * ps));
    current.assign(reference.size(), 0xAB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(reference, x, y, uint32_t(y << 12 | x));
  }
  uint32_t Get(const std::vector<uint8_t>& f, int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, f.data() + size_t((y * width + x) * ps), size_t(ps));
    return v;
  }
  void Set(std::vector<uint8_t>& f, int x, int y, uint32_t v) { std::memcpy(f.data() + size_t((y * width + x) * ps), &v, size_t(ps)); }
  bool Decode(const std::vector<uint8_t>& chunk) {
    return VxmDecodeFrame(chunk.data(), chunk.size(), reference.data(), current.data(), *context);
  }
  // Block (bx, by) of `a` against the pixels of `b` at (sx, sy).
  bool SameBlock(int bx, int by, const std::vector<uint8_t>& b, int sx, int sy, int w = 8, int h = 8) const {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (Get(current, bx + x, by + y) != Get(b, sx + x, sy + y)) return false;
    return true;
  }
};

// An inter chunk whose blocks are all co-located copies except those the callback codes.
template <typename First>
std::vector<uint8_t> InterChunk(const Frames& f, First first, int quality = 50) {
  VxmImageBuilder b;
  first(b);
  const int blocks = (f.width / 8) * (f.height / 8);
  for (int i = 1; i < blocks; ++i) b.Bits(0b110, 3);
  return b.Build(quality);
}

TEST(VxmTablesTest, SpiralZigzagScaleAndQuantiser) {
  const int expected[16][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 0}, {2, -1}, {1, -1},
                               {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {-1, 2}, {0, 2}, {1, 2}, {2, 2}};
  for (int m = 0; m < 16; ++m) {
    int dx, dy;
    VxmSpiralEntry(m, dx, dy);
    EXPECT_EQ(dx, expected[m][0]) << m;
    EXPECT_EQ(dy, expected[m][1]) << m;
  }
  int dx, dy;
  VxmSpiralEntry(4095, dx, dy);
  EXPECT_EQ(dx, 32);
  EXPECT_EQ(dy, 32);
  // Ring n holds codes 4(n-1)^2 .. 4n^2-1: the border of the square 1-n .. n.
  for (int n = 1; n <= 32; ++n) {
    for (int m = 4 * (n - 1) * (n - 1); m < 4 * n * n; ++m) {
      VxmSpiralEntry(m, dx, dy);
      ASSERT_TRUE(dx == 1 - n || dx == n || dy == 1 - n || dy == n) << m;
      ASSERT_TRUE(dx >= 1 - n && dx <= n && dy >= 1 - n && dy <= n) << m;
    }
  }
  const VxmTables& t = VxmGetTables();
  const int zig[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.zigzag[i], zig[i]);
  EXPECT_EQ(t.scale[0], 16384);
  EXPECT_EQ(t.scale[1], 22725);
  EXPECT_EQ(t.scale[2], 21407);
  EXPECT_EQ(t.scale[3], 19266);
  EXPECT_EQ(t.t1[-7 + 256], (16 * -7 + 8) / 10);  // -10.4 truncated toward zero
  EXPECT_EQ(t.t2[-5 + 256], -1);

  struct Case {
    int32_t word, quality, scale;
  } cases[] = {{-75, 75, 50}, {75, 75, 50}, {150, 100, 0}, {50, 50, 100}, {0, 1, 5000}, {INT32_MIN, 100, 0}, {-1, 1, 5000}};
  for (const Case& c : cases) {
    EXPECT_EQ(VxmQualityOf(c.word), c.quality) << c.word;
    EXPECT_EQ(VxmQualityScale(VxmQualityOf(c.word)), c.scale) << c.word;
  }
  EXPECT_EQ(VxmQuantiser(kVxmBaseLuma[0], 100), 16);
  EXPECT_EQ(VxmQuantiser(kVxmBaseLuma[0], 0), 8);
  EXPECT_EQ(VxmQuantiser(kVxmBaseLuma[63], 5000), 255);
  VxmCodecPtr c = VxmCodecInit32(8, 128);
  VxmSetQuality(*c, 50);
  EXPECT_EQ(c->multipliers[0][0], 16 * 16384 >> 13);
  EXPECT_EQ(c->multipliers[0][1], (11 * 22725) >> 13);  // zigzag 1 = natural 1
  EXPECT_EQ(c->multipliers[1][2], (18 * 22725) >> 13);  // zigzag 2 = natural 8
}

TEST(VxmTablesTest, ContextRefusesSizesTheWalkCannotCover) {
  EXPECT_NE(VxmCodecInit32(8, 128), nullptr);
  EXPECT_NE(VxmCodecInit16(1024, 1024), nullptr);
  for (auto [w, h] : {std::pair{120, 8}, {1032, 8}, {130, 8}, {128, 0}, {128, 12}, {128, -8}}) {
    EXPECT_EQ(VxmCodecInit32(h, w), nullptr) << w << "x" << h;
  }
}

TEST(VxmTransformTest, EveryShapeFollowsTheMappingAndTheInvolutionsHold) {
  for (int ps : {2, 4}) {
    for (int s = 0; s < kVxmShapeCount; ++s) {
      const int w = kVxmShapeWidth[s], h = kVxmShapeHeight[s];
      const ptrdiff_t stride = 16 * ps;
      for (int t = 0; t < 8; ++t) {
        std::vector<uint8_t> src(size_t(16 * 16 * ps)), dst(src.size(), 0xCC);
        for (int i = 0; i < 256; ++i) {
          const uint32_t v = 0x1000u + uint32_t(i);
          std::memcpy(src.data() + i * ps, &v, size_t(ps));
        }
        VxmGetTransform(ps, VxmShape(s), t)(src.data() + stride + ps, dst.data() + stride + ps, stride);
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 16; ++x) {
            uint32_t got = 0;
            std::memcpy(&got, dst.data() + y * stride + x * ps, size_t(ps));
            const int dx = x - 1, dy = y - 1;
            if (dx < 0 || dy < 0 || dx >= w || dy >= h) {
              ASSERT_EQ(got, ps == 4 ? 0xCCCCCCCCu : 0xCCCCu);  // nothing outside the block
              continue;
            }
            int a = 0, b = 0;
            switch (t) {
              case 0: a = dx, b = dy; break;
              case 1: a = w - 1 - dx, b = dy; break;
              case 2: a = dx, b = h - 1 - dy; break;
              case 3: a = w - 1 - dx, b = h - 1 - dy; break;
              case 4: a = h - 1 - dy, b = w - 1 - dx; break;
              case 5: a = dy, b = w - 1 - dx; break;
              case 6: a = h - 1 - dy, b = dx; break;
              default: a = dy, b = dx; break;
            }
            ASSERT_EQ(got, 0x1000u + uint32_t((b + 1) * 16 + a + 1)) << ps << " " << s << " " << t;
          }
        }
      }
      if (w != h) continue;
      // Square shapes: 5 then 6 restores, and 1, 2, 3, 4, 7 are their own inverses.
      std::vector<uint8_t> a(size_t(w * h * ps)), b(a.size()), c(a.size());
      for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 7 + 3);
      const ptrdiff_t st = w * ps;
      for (auto [t1, t2] : {std::pair{5, 6}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 7}}) {
        VxmGetTransform(ps, VxmShape(s), t1)(a.data(), b.data(), st);
        VxmGetTransform(ps, VxmShape(s), t2)(b.data(), c.data(), st);
        EXPECT_EQ(a, c) << ps << " " << s << " " << t1;
      }
    }
  }
}

TEST(VxmTransformTest, TwoByTwoSwapsAndOverlappingCopyReadsFirst) {
  uint16_t block[4] = {1, 2, 3, 4};
  uint16_t out[4];
  VxmGetTransform(2, kVxm2x2, 7)(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(out), 4);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{1, 3, 2, 4}));
  VxmGetTransform(2, kVxm2x2, 4)(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(out), 4);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{4, 2, 3, 1}));
  // In place: the source is read whole before the block is written.
  VxmGetTransform(2, kVxm2x2, 3)(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block), 4);
  EXPECT_EQ(std::vector<uint16_t>(block, block + 4), (std::vector<uint16_t>{4, 3, 2, 1}));
}

TEST(VxmCoefficientTest, ZeroSetsGiveMidGreyAndFirstValueFillsTheBlock) {
  Frames f(128, 8);
  VxmImageBuilder b;
  for (int i = 0; i < 16; ++i) {
    b.Bits(0b110, 3);
    for (int s = 0; s < 3; ++s) {
      b.Symbol(0), b.Symbol(0), b.Symbol(0);  // literal 0, end of set
    }
  }
  ASSERT_TRUE(f.Decode(b.Build(-75)));
  for (int x = 0; x < 128; ++x) ASSERT_EQ(f.Get(f.current, x, 7), 0x00808080u);

  int32_t set[64] = {};
  set[0] = 160;
  VxmInverseTransform(set, 0x0101);
  for (int v : set) ASSERT_EQ(v, 160);
  // A first value and one at natural position 7: row mask 0x01, column mask 0x81, which counts as
  // negative, so the columns go first, as with any row mask; a column mask below the row mask
  // sends the rows first, which rounds differently.
  auto transformed = [](uint16_t mask) {
    std::vector<int32_t> v(64, 0);
    v[0] = 400, v[7] = -300;
    VxmInverseTransform(v.data(), mask);
    return v;
  };
  EXPECT_EQ(transformed(0x0181), transformed(0x8181));
  EXPECT_EQ(transformed(0x0181), transformed(0x7F81));
  // With values in every row and column the two orders round differently.
  auto full = [](uint16_t mask) {
    std::vector<int32_t> v(64);
    for (int i = 0; i < 64; ++i) v[size_t(i)] = (i * 37 % 41 - 20) * 53;
    VxmInverseTransform(v.data(), mask);
    return v;
  };
  EXPECT_NE(full(0xFFFF), full(0xFF7F));
  EXPECT_EQ(full(0xFFFF), full(0x7FFF));
}

TEST(VxmCoefficientTest, WideTransformGivesTheLineByLineValuesBitForBit) {
  // Sets whose values lie on the rows and columns their mask marks, as the decoder makes them:
  // small values, values near the wrap, every order of the two passes, halves left out.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int trial = 0; trial < 4000; ++trial) {
    const uint32_t rows = (next() & 0xFF) | 1u, columns = (next() & 0xFF) | 1u;
    const uint16_t mask = static_cast<uint16_t>(rows << 8 | columns);
    int32_t set[64] = {};
    for (int n = 0; n < 64; ++n) {
      if (!(rows & (1u << (n >> 3))) || !(columns & (1u << (n & 7)))) continue;
      const uint32_t r = next();
      set[n] = trial % 4 == 0 ? static_cast<int32_t>(r << 8) : static_cast<int32_t>(r % 8192) - 4096;
    }
    int32_t wide[64];
    std::memcpy(wide, set, sizeof set);
    VxmInverseTransform(set, mask);
    VxmInverseTransformWide(wide, mask);
    ASSERT_EQ(std::memcmp(set, wide, sizeof set), 0) << "trial " << trial << " mask " << mask;
  }
}

TEST(VxmCoefficientTest, OutputCapsGreenAndPacksEveryMode) {
  const int32_t white = (127 << 4);  // Y = 127 + 128 = 255
  EXPECT_EQ(VxmOutputPixel(white, 0, 0, kVxmPixel32), 0x00FFFFFFu);
  EXPECT_EQ(VxmOutputPixel(white, 0, 0, kVxmPixel16), 31u << 11 | 62u << 5 | 31u);
  EXPECT_EQ(VxmOutputPixel(white, 0, 0, kVxmPixel15), 31u << 10 | 30u << 5 | 31u);
  EXPECT_EQ(VxmOutputPixel(-4096, 0, 0, kVxmPixel32), 0u);
  // Indexes outside -256..511 are clamped, never read outside the tables.
  EXPECT_EQ(VxmOutputPixel(0, 0, INT32_MAX, kVxmPixel32) >> 16, 255u);
  EXPECT_EQ(VxmOutputPixel(0, INT32_MIN, 0, kVxmPixel32) & 0xFF, 0u);
}

TEST(VxmCoefficientTest, CodesStoreSkipAndEndSets) {
  // Every code on luma with quality 50; the first set's values read back through the multipliers.
  struct Case {
    std::vector<uint8_t> symbols;  // after the literal first value 1 (symbols 0, 1)
    std::vector<std::pair<int, int>> stored;  // zigzag position, value
  } cases[] = {
      {{1, 2, 0}, {{7, 1}}},                      // skip 5, then skip 1 and +1
      {{3, 0}, {{2, -1}}},                        // skip 1, -1
      {{5, 0}, {{3, -1}}},                        // skip 2
      {{6, 0}, {{4, 1}}},                         // skip 3
      {{8, 0b0100, 0b0111, 0}, {{3, 2}, {4, -1}}},  // skip 2, P1(7) = 2, P2(7) = -1
      {{8, 0b0001, 0b0000, 0b1011, 0}, {{2, 1}, {3, 1}, {4, -2}}},
      {{8, 0b0011, 0b0000, 0b1011, 0b1100, 0}, {{2, 1}, {3, 1}, {4, -2}, {5, -1}, {6, -1}}},
      {{9, 0b0010, 7, 8, 15, 0}, {{2, 8}, {3, -8}, {4, -1}}},
      {{10, 0b1101, 0}, {{1, -1}, {2, 2}}},
      {{11, 3, 0}, {{1, 4}}},
      {{12, 0, 15, 0}, {{1, 1}, {2, -1}}},
      {{13, 1, 2, 3, 0}, {{1, 2}, {2, 3}, {3, 4}}},
      {{14, 15, 0xF, 0x0, 0}, {{2, -16}}},
      {{14, 14, 14, 14, 11, 15, 0}, {{5, -1}}},  // four zeros, then -1
      {{1, 14, 14, 14, 11, 0, 0}, {{9, 1}}},     // eight zeros, then 1
  };
  for (const Case& c : cases) {
    Frames f(128, 8);
    VxmImageBuilder b;
    b.Bits(0b110, 3);
    b.Symbol(0), b.Symbol(1);
    for (uint8_t s : c.symbols) b.Symbol(s);
    for (int s = 1; s < 3; ++s) b.Symbol(0), b.Symbol(0), b.Symbol(0);
    for (int i = 1; i < 16; ++i) b.Bits(0b11100, 5), b.LongVector(0, 136, 0);  // copies of the left block
    ASSERT_TRUE(f.Decode(b.Build(-50)));
    // Recompute the set from what the decoder stored: decode the same set through the codec by
    // comparing the decoded block with one built from the expected values.
    Frames g(128, 8);
    VxmImageBuilder e;
    e.Bits(0b110, 3);
    int32_t zig[64] = {};
    zig[0] = 1;
    for (auto [p, v] : c.stored) zig[p] = v;
    e.CoefficientSet(zig);
    for (int s = 1; s < 3; ++s) e.Symbol(0), e.Symbol(0), e.Symbol(0);
    for (int i = 1; i < 16; ++i) e.Bits(0b11100, 5), e.LongVector(0, 136, 0);
    ASSERT_TRUE(g.Decode(e.Build(-50)));
    EXPECT_EQ(f.current, g.current) << int(c.symbols[0]);
  }
}

TEST(VxmCoefficientTest, SetEndsAtPositionSixtyFourAndStoresPastItAreCorrupt) {
  // Code 14 reaching 64 does not end the set; the code 0 after it does.
  auto chunk = [](std::vector<uint8_t> tail) {
    VxmImageBuilder b;
    b.Bits(0b110, 3);
    b.Symbol(0), b.Symbol(0);
    for (int i = 0; i < 62; ++i) b.Symbol(14);
    for (uint8_t s : tail) b.Symbol(s);
    for (int i = 1; i < 16; ++i) b.Bits(0b11100, 5), b.LongVector(0, 136, 0);
    return b.Build(-50);
  };
  {
    Frames f(128, 8);
    EXPECT_TRUE(f.Decode(chunk({11, 0, /*p 64*/ 14, 0, /*sets 1, 2*/ 0, 0, 0, 0, 0, 0})));
  }
  {
    // A store filling position 63 ends the set; the symbol after it is the next set's first.
    Frames f(128, 8);
    EXPECT_TRUE(f.Decode(chunk({11, 0, /*set 1*/ 0, 0, 0, /*set 2*/ 0, 0, 0})));
  }
  {
    Frames f(128, 8);
    const std::vector<uint8_t> before = f.reference;
    EXPECT_FALSE(f.Decode(chunk({14, 11, 0, 0})));  // store at 64
    EXPECT_EQ(f.reference, before);
  }
}

TEST(VxmTreeTest, CoLocatedFrameReproducesTheReferenceFromThreeBitsABlock) {
  Frames f(128, 16);
  VxmImageBuilder b;
  for (int i = 0; i < 32; ++i) b.Bits(0b110, 3);
  EXPECT_EQ(b.ControlBitCount(), 96u);
  const std::vector<uint8_t> chunk = b.Build(50);
  EXPECT_EQ(chunk.size(), 24u + 12u);  // three control words, no other stream
  ASSERT_TRUE(f.Decode(chunk));
  EXPECT_EQ(f.current, f.reference);
}

TEST(VxmTreeTest, MotionCodesComeInPairsFromTheSpiral) {
  Frames f(128, 24);
  // Block (8, 8): 4 inter quadrants by motion copy, codes 0, 1, 2, 9: third one reads a new group.
  VxmImageBuilder b;
  for (int i = 0; i < 17; ++i) b.Bits(0b110, 3);
  b.Bits(0b1110, 4);
  const uint16_t codes[4] = {0, 1, 2, 9};
  for (uint16_t m : codes) b.Bits(0b00, 2), b.Motion(m);
  for (int i = 18; i < 48; ++i) b.Bits(0b110, 3);
  ASSERT_TRUE(f.Decode(b.Build(50)));
  const int quadrant[4][2] = {{8, 8}, {12, 8}, {8, 12}, {12, 12}};
  for (int q = 0; q < 4; ++q) {
    int dx, dy;
    VxmSpiralEntry(codes[q], dx, dy);
    EXPECT_TRUE(f.SameBlock(quadrant[q][0], quadrant[q][1], f.reference, quadrant[q][0] + dx, quadrant[q][1] + dy, 4, 4)) << q;
  }
  EXPECT_EQ(f.Get(f.current, 8, 8), f.Get(f.reference, 9, 8));  // code 0: one pixel to the right
  EXPECT_EQ(f.Get(f.current, 12, 8), f.Get(f.reference, 12, 8));  // code 1: in place
}

TEST(VxmTreeTest, LongAndSmallVectorsMeasureFromTheBlockCorner) {
  struct Case {
    const char* name;
    bool intra;
    std::function<void(VxmImageBuilder&)> block;  // codes block (8, 8) of a 128 x 24 picture
    int sx, sy;                                       // where the block's pixels come from
    bool fromReference;
    int w = 8, h = 8, dx = 8, dy = 8;                 // the piece checked
  };
  const Case cases[] = {
      {"inter long S0 in place", false, [](VxmImageBuilder& b) { b.Bits(0b010000, 6), b.LongVector(64, 128, 0); }, 8, 8, true},
      {"inter long on the bottom half takes the top rows", false,
       [](VxmImageBuilder& b) { b.Bits(0b100, 3), b.Bits(0b11, 2), b.Bits(0b01000, 5), b.LongVector(64, 128, 0); },
       8, 8, true, 8, 4, 8, 12},
      {"small near 2015 on a 2x2 piece", false,
       [](VxmImageBuilder& b) {
         b.Bits(0b1110, 4);
         b.Bits(0b111, 3);  // quadrant 0 into 2x2 pieces
         b.Bits(0b11, 2), b.Bits(0b10, 2), b.SmallVector(2015, 0, 0), b.Bits(0b11, 2), b.Bits(0b11, 2);
         for (int q = 1; q < 4; ++q) b.Bits(0b100, 3);
       },
       8, 8, true, 2, 2, 10, 8},
  };
  for (const Case& c : cases) {
    Frames f(128, 24);
    VxmImageBuilder b;
    for (int i = 0; i < 17; ++i) b.Bits(0b110, 3);
    c.block(b);
    for (int i = 18; i < 48; ++i) b.Bits(0b110, 3);
    ASSERT_TRUE(f.Decode(b.Build(50))) << c.name;
    EXPECT_TRUE(f.SameBlock(c.dx, c.dy, f.reference, c.sx, c.sy, c.w, c.h)) << c.name;
  }
}

TEST(VxmTreeTest, IntraCopiesAboveLeftWrappedAndTransformed) {
  // Row 0 coded grey, row 1 of blocks copies from it; pixels differ per block through the
  // coefficients' first value.
  auto firstRow = [](VxmImageBuilder& b, int from = 0) {
    for (int i = from; i < from + 16; ++i) {
      b.Bits(0b110, 3);
      b.Symbol(static_cast<uint8_t>((i * 3) >> 4)), b.Symbol(static_cast<uint8_t>((i * 3) & 15));
      b.Symbol(13), b.Symbol(3), b.Symbol(12), b.Symbol(static_cast<uint8_t>(i & 7)), b.Symbol(0);
      b.Symbol(0), b.Symbol(static_cast<uint8_t>(i & 15)), b.Symbol(0);
      b.Symbol(0), b.Symbol(0), b.Symbol(0);
    }
  };
  {
    Frames f(128, 16);
    VxmImageBuilder b;
    firstRow(b);
    b.Bits(0b11100, 5), b.LongVector(8, 128, 0);  // (0, 8) copies (0, 0)
    b.Bits(0b11100, 5), b.LongVector(0, 136, 0);  // (8, 8) copies (0, 8)
    for (int i = 2; i < 16; ++i) b.Bits(0b11100, 5), b.LongVector(8, 128, 0);
    ASSERT_TRUE(f.Decode(b.Build(-50)));
    EXPECT_TRUE(f.SameBlock(0, 8, f.current, 0, 0));
    EXPECT_TRUE(f.SameBlock(8, 8, f.current, 0, 0));
    EXPECT_FALSE(f.SameBlock(8, 8, f.current, 8, 0));
    EXPECT_TRUE(f.SameBlock(64, 8, f.current, 64, 0));
  }
  {
    // 256 wide: the rightmost block with X8 = 0 takes its source 128 pixels to the right,
    // continued from the left edge of the same row.
    Frames f(256, 16);
    VxmImageBuilder b;
    firstRow(b);
    firstRow(b, 16);
    for (int i = 0; i < 31; ++i) b.Bits(0b11100, 5), b.LongVector(8, 128, 0);
    b.Bits(0b11100, 5), b.LongVector(8, 0, 0);
    ASSERT_TRUE(f.Decode(b.Build(-50)));
    EXPECT_TRUE(f.SameBlock(248, 8, f.current, 120, 0));
    EXPECT_FALSE(f.SameBlock(248, 8, f.current, 248, 0));
  }
  {
    // Control bits 1 and 0 with S = 1: transform 5; the window word 831 is the block's corner.
    Frames f(128, 16);
    VxmImageBuilder b;
    firstRow(b);
    b.Bits(0b11110, 5), b.LongVector(8, 128, 1);
    b.Bits(0b10, 2);  // quadrants of (8, 8)
    b.Bits(0b11, 2);  // quadrant 0: four 2x2 small copies
    for (int j = 0; j < 4; ++j) b.SmallVector(839, 0, 1);  // 8 columns left of the corner
    b.Bits(0b11, 2);  // quadrant 1: the corner itself, whichever piece
    for (int j = 0; j < 4; ++j) b.SmallVector(831, 0, 0);
    for (int q = 2; q < 4; ++q) b.Bits(0b00, 2), b.Bits(0b00, 2), b.LongVector(8, 128, 0);
    for (int i = 2; i < 16; ++i) b.Bits(0b11100, 5), b.LongVector(8, 128, 0);
    ASSERT_TRUE(f.Decode(b.Build(-50)));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(f.Get(f.current, x, 8 + y), f.Get(f.current, y, 7 - x)) << x << "," << y;
    // Every 2x2 piece of quadrant 0 takes the 2x2 at the top-left of block (0, 8), every piece of
    // quadrant 1 the one at the block's own corner.
    for (int j = 0; j < 4; ++j) {
      const int px = 8 + (j & 1) * 2, py = 8 + (j >> 1) * 2;
      EXPECT_TRUE(f.SameBlock(px, py, f.current, 0, 8, 2, 2)) << j;
      EXPECT_TRUE(f.SameBlock(px + 4, py, f.current, 8, 8, 2, 2)) << j;
    }
  }
}

TEST(VxmTreeTest, CorruptChunksFailWithoutTouchingTheReference) {
  const std::vector<std::function<void(VxmImageBuilder&)>> bad = {
      [](VxmImageBuilder& b) { b.Bits(0b1111, 4); },                                    // no such code
      [](VxmImageBuilder& b) { b.Bits(0b00, 2), b.Motion(4095); },                      // 32 rows below
      [](VxmImageBuilder& b) { b.Bits(0b010000, 6), b.LongVector(127, 0, 0); },         // row -63
      [](VxmImageBuilder& b) { b.Bits(0b010000, 6), b.LongVector(1, 128, 1); },         // row -1
      [](VxmImageBuilder& b) { b.Bits(0b1110, 4), b.Bits(0b111, 3), b.Bits(0b10, 2), b.SmallVector(0, 0, 0); },
      [](VxmImageBuilder&) {},                                                          // streams end
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    Frames f(128, 8);
    VxmImageBuilder b;
    bad[i](b);
    const std::vector<uint8_t> before = f.reference;
    EXPECT_FALSE(f.Decode(b.Build(50))) << i;
    EXPECT_EQ(f.reference, before) << i;
  }
  // Offsets past the chunk, a short chunk.
  Frames f(128, 8);
  VxmImageBuilder b;
  for (int i = 0; i < 16; ++i) b.Bits(0b110, 3);
  std::vector<uint8_t> chunk = b.Build(50);
  EXPECT_TRUE(f.Decode(chunk));
  chunk[4] = 200;
  EXPECT_FALSE(f.Decode(chunk));
  EXPECT_FALSE(VxmDecodeFrame(chunk.data(), 20, f.reference.data(), f.current.data(), *f.context));
}

double Psnr(const fixtures::VxmPicture& a, const std::vector<uint32_t>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 24; s += 8) {
      const double d = double((a[i] >> s) & 0xFF) - double((b[i] >> s) & 0xFF);
      se += d * d;
    }
  const double mse = se / double(a.size() * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

uint32_t Expand(uint32_t p, int mode) {
  const uint32_t r = mode == kVxmPixel16 ? (p >> 11) & 31 : (p >> 10) & 31;
  const uint32_t g = mode == kVxmPixel16 ? ((p >> 5) & 63) << 2 : ((p >> 5) & 31) << 3;
  return (r << 3) << 16 | g << 8 | (p & 31) << 3;
}

uint32_t Pack(uint32_t p, int mode) {
  const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  if (mode == kVxmPixel16) return (r >> 3) << 11 | std::min(g >> 2, 62u) << 5 | b >> 3;
  return (r >> 3) << 10 | std::min(g >> 3, 30u) << 5 | b >> 3;
}

TEST(VxmRoundTripTest, EncoderRoundTripsInEveryModeAndNarrowModesPackTheWidePicture) {
  const int w = 128, h = 64;
  std::vector<fixtures::VxmPicture> pictures;
  for (int i = 0; i < 3; ++i) pictures.push_back(fixtures::VxmTestPicture(w, h, i));
  // A checkered picture: long runs of zeros before single values.
  pictures.push_back(fixtures::JpegTestPicture(w, h));
  std::vector<std::vector<uint32_t>> wide;
  for (int mode : {kVxmPixel32, kVxmPixel16, kVxmPixel15}) {
    Frames f(w, h, mode);
    std::fill(f.reference.begin(), f.reference.end(), 0);
    for (size_t i = 0; i < pictures.size(); ++i) {
      const std::vector<uint8_t> chunk = i == 0 ? fixtures::VxmEncodeIntra(pictures[i], w, h, 90)
                                                : fixtures::VxmEncodeInter(pictures[i], pictures[i - 1], w, h, 90);
      ASSERT_TRUE(f.Decode(chunk)) << mode << " " << i;
      std::vector<uint32_t> out(size_t(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[size_t(y * w + x)] = f.Get(f.current, x, y);
      if (mode == kVxmPixel32) {
        wide.push_back(out);
      } else {
        for (size_t p = 0; p < out.size(); ++p) ASSERT_EQ(out[p], Pack(wide[i][p], mode)) << mode << " " << i << " " << p;
        for (uint32_t& p : out) p = Expand(p, mode);
      }
      const double floor = mode == kVxmPixel32 ? 32.0 : 28.0;
      EXPECT_GT(Psnr(pictures[i], out), floor) << mode << " " << i;
      std::swap(f.reference, f.current);
    }
  }
}

TEST(VxmRoundTripTest, DecodedPixelsStayBitForBit) {
  // Streams of the fixture encoder at a high and a low quality (large coefficients, clamped
  // colours), intra then inter, in the three modes: every pixel of every picture is pinned by a
  // hash taken from the decoder as first written, so a faster decoder keeps every pixel.
  const int w = 256, h = 64;
  std::vector<fixtures::VxmPicture> pictures;
  for (int i = 0; i < 3; ++i) pictures.push_back(fixtures::VxmTestPicture(w, h, i));
  pictures.push_back(fixtures::JpegTestPicture(w, h));
  pictures.push_back(fixtures::VxmTestPicture(w, h, 7));
  struct Case {
    int mode;
    int quality;
    uint64_t hash;
  } cases[] = {
      {kVxmPixel32, 90, 0xadb83d50597a011bull}, {kVxmPixel32, 15, 0xbb52488c2806ec7eull},
      {kVxmPixel16, 90, 0x5d5a126dc8aefb05ull}, {kVxmPixel16, 15, 0x9c30de3b1de2183dull},
      {kVxmPixel15, 90, 0x3fb8d189b40d04c1ull}, {kVxmPixel15, 15, 0x47a1b16d6c10cc1aull},
  };
  for (const Case& c : cases) {
    Frames f(w, h, c.mode);
    std::fill(f.reference.begin(), f.reference.end(), 0);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over every decoded picture
    for (size_t i = 0; i < pictures.size(); ++i) {
      const std::vector<uint8_t> chunk = i == 0 ? fixtures::VxmEncodeIntra(pictures[i], w, h, c.quality)
                                                : fixtures::VxmEncodeInter(pictures[i], pictures[i - 1], w, h, c.quality);
      ASSERT_TRUE(f.Decode(chunk)) << c.mode << " " << i;
      for (uint8_t b : f.current) hash = (hash ^ b) * 1099511628211ull;
      std::swap(f.reference, f.current);
    }
    EXPECT_EQ(hash, c.hash) << "mode " << c.mode << " quality " << c.quality;
  }
}

}  // namespace
