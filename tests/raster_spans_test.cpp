// Spans and blends of the portable rasterizer with worked values.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "raster/portable/RasterBlend.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterSpans.h"

namespace {

// One scanline, a one-row texture of 16-bit texels whose value is their column, and a z row.
struct SpanRig {
  std::vector<uint16_t> pixels = std::vector<uint16_t>(128, 0);
  std::vector<uint32_t> cells = std::vector<uint32_t>(128, 0);
  std::vector<uint16_t> texels = std::vector<uint16_t>(1024);
  RasterEdge edge;

  SpanRig() {
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint16_t>(i);
    RasterTextureBits = reinterpret_cast<uint8_t*>(texels.data());
    RasterTextureMaskU = (1023u << 14) | 0x3FFFu;
    RasterTextureMaskV = 0;
    RasterTextureShift = 14;
    RasterTargetRow = reinterpret_cast<uint8_t*>(pixels.data());
    RasterZRow = reinterpret_cast<uint8_t*>(cells.data());
    RasterSpanEdge = &edge;
    RasterRedMask = 0xF800;
    RasterGreenMask = 0x07E0;
    RasterRedCarry = 0xFFFF0000u;
    RasterGreenCarry = 0xFFFFF800u;
    RasterDzDx = RasterDuDx = RasterDvDx = RasterDcDx = 0.0f;
    RasterDzDx32 = RasterDuDx32 = RasterDvDx32 = 0.0f;
    RasterDzDxInt = RasterDcDxInt = RasterDuDxFixed = RasterDvDxFixed = 0;
    RasterColourKey = 0xFFFFFFFFu;
  }
  ~SpanRig() {
    RasterTextureBits = nullptr;
    RasterTargetRow = RasterZRow = nullptr;
    RasterSpanEdge = nullptr;
    RasterPalette = nullptr;
  }
  // A span of n pixels from column 0, the edge crossing the first pixel's centre.
  void Span(int32_t n) {
    RasterSpanStart = 0;
    RasterSpanEnd = n;
    edge.x = 1.0f;
  }
};

TEST(RasterSpans, PerspectiveBlocksFloorAndRestTruncates) {
  // u runs backwards half a texel x 256 unit per pixel from column 100, at constant depth.
  struct Case {
    int32_t n;
    int32_t pixel;
    uint16_t column;
  } cases[] = {
      {32, 0, 100}, {32, 1, 99},  // one block: the step -16/32 is floored to -1 unit
      {31, 0, 100}, {31, 30, 100},  // rest only: -15/31 truncates to 0
      {33, 31, 99 - 0}, {33, 32, 99},  // a block, then a rest of one pixel
      {1, 0, 100},
  };
  for (const Case& c : cases) {
    SpanRig rig;
    rig.edge.u = 25600.0f;
    rig.edge.w = 1.0f;
    RasterDuDx = -0.5f;
    RasterDuDx32 = -16.0f;
    rig.Span(c.n);
    Texture1516FastPerspective1516C();
    EXPECT_EQ(rig.pixels[static_cast<size_t>(c.pixel)], c.column) << c.n << " " << c.pixel;
    EXPECT_EQ(rig.pixels[static_cast<size_t>(c.n)], 0) << "past the span";
  }
}

TEST(RasterSpans, LinearStepsAndKey) {
  SpanRig rig;
  rig.edge.u = 256.0f * 10;
  RasterDuDx = 512.0f;
  RasterDuDxFixed = 512 << 6;
  RasterColourKey = 14;
  rig.Span(5);
  Texture1516LinearOpacity1516C();
  EXPECT_EQ(rig.pixels[0], 10);
  EXPECT_EQ(rig.pixels[1], 12);
  EXPECT_EQ(rig.pixels[2], 0);  // keyed texel 14
  EXPECT_EQ(rig.pixels[3], 16);
  EXPECT_EQ(rig.pixels[5], 0);
}

TEST(RasterSpans, ShadingOf565Texels) {
  struct Case {
    float intensity;
    uint16_t expected;
  } cases[] = {
      {32767.0f, static_cast<uint16_t>(30 << 11 | 61 << 5 | 30)},
      {1023.0f, 0},
      {1024.0f, static_cast<uint16_t>(0 << 11 | 1 << 5 | 0)},  // k = 1: only 6-bit green reaches 1
      {-5000.0f, 0},  // below zero: level 0, never a wrapped level
      {1e9f, static_cast<uint16_t>(30 << 11 | 61 << 5 | 30)},
  };
  for (const Case& c : cases) {
    SpanRig rig;
    rig.texels[0] = 0xFFFF;
    rig.edge.c2 = c.intensity;
    rig.Span(1);
    Texture1516LinearGouraudmono1516C();
    EXPECT_EQ(rig.pixels[0], c.expected) << c.intensity;
  }
}

TEST(RasterSpans, PaletteLevels) {
  std::vector<uint16_t> palette(8960);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint16_t>(i);
  struct Case {
    float intensity;
    uint16_t entry;
  } cases[] = {{0.0f, 768 + 7}, {32767.0f, 8704 + 7}, {1023.0f, 768 + 7}, {1024.0f, 1024 + 7}};
  for (const Case& c : cases) {
    for (auto span : {&Texture8LinearGouraudmono1516C, &Zi32Texture8FastPerspectiveVarTransparency1516C}) {
      SpanRig rig;
      std::vector<uint8_t> texels(1024, 7);
      RasterTextureBits = texels.data();
      RasterPalette = palette.data();
      RasterRedMask = RasterGreenMask = 0;  // the mix then keeps only blue: check the plain entry
      RasterVarBlue = 32;                   // factor 32: the source exactly
      rig.edge.c2 = c.intensity;
      rig.edge.w = 0.5f;
      rig.Span(1);
      span();
      EXPECT_EQ(rig.pixels[0] & 0x1F, c.entry & 0x1F) << c.intensity;
      if (span == &Texture8LinearGouraudmono1516C) {
        EXPECT_EQ(rig.pixels[0], c.entry) << c.intensity;
      }
    }
  }
  // Without shading the plain palette.
  SpanRig rig;
  std::vector<uint8_t> texels(1024, 200);
  RasterTextureBits = texels.data();
  RasterPalette = palette.data();
  rig.Span(2);
  Texture8Linear1516C();
  EXPECT_EQ(rig.pixels[0], 200);
  EXPECT_EQ(rig.pixels[1], 200);
}

TEST(RasterSpans, DepthTests) {
  // Flat and z-only spans need a strictly nearer depth; textured spans pass on equal depth.
  SpanRig rig;
  rig.edge.w = 1000.0f;  // z-buffer units
  RasterFlatColour = 0x1234;
  rig.cells[0] = 1000;
  rig.cells[1] = 999;
  rig.pixels[0] = 0x5555;
  rig.Span(2);
  Zi32FlatC();
  EXPECT_EQ(rig.cells[0], 1000u);
  EXPECT_EQ(rig.pixels[0], 0x5555);
  EXPECT_EQ(rig.cells[1], 1000u);
  EXPECT_EQ(rig.pixels[1], 0x1234);
  rig.cells[1] = 1000;
  Zi32b32C();
  EXPECT_EQ(rig.cells[0], 1000u);
  Zi32Texture1516Linear1516C();
  EXPECT_EQ(rig.pixels[0], 0);  // equal depth passes: texel 0 drawn
  EXPECT_EQ(rig.pixels[1], 0);
  // 16-bit cells keep the upper half: depths differing below bit 16 compare equal.
  std::vector<uint16_t> cells16(4, 0x0001);
  RasterZRow = reinterpret_cast<uint8_t*>(cells16.data());
  rig.edge.w = 65536.0f + 100.0f;
  Zi32b15C();
  EXPECT_EQ(cells16[0], 0x0001);
  rig.edge.w = 2 * 65536.0f;
  Zi32b15C();
  EXPECT_EQ(cells16[0], 0x0002);
}

TEST(RasterSpans, Texels32OnWideTargets) {
  std::vector<uint32_t> texels(1024, 0xFF804020u);
  std::vector<uint32_t> target(4, 0);
  std::vector<uint8_t> target24(12, 0);
  SpanRig rig;
  RasterTextureBits = reinterpret_cast<uint8_t*>(texels.data());
  RasterTargetRow = reinterpret_cast<uint8_t*>(target.data());
  rig.Span(2);
  Texture32Linear32C();
  EXPECT_EQ(target[0], 0xFF804020u);  // the top byte is copied
  rig.edge.c2 = 32767.0f;
  Texture32LinearGouraudmono32C();
  EXPECT_EQ(target[0], (0x80u * 31 / 32) << 16 | (0x40u * 31 / 32) << 8 | (0x20u * 31 / 32));
  RasterTargetRow = target24.data();
  Texture32LinearGouraudmono24C();
  EXPECT_EQ(target24[0], 0x20 * 31 / 32);
  EXPECT_EQ(target24[1], 0x40 * 31 / 32);
  EXPECT_EQ(target24[2], 0x80 * 31 / 32);
  EXPECT_EQ(target24[6], 0);
}

// Blends: (source, destination) -> result on a 5-6-5 target.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

TEST(RasterBlends, WorkedValues) {
  RasterRedMask = 0xF800;
  RasterGreenMask = 0x07E0;
  RasterRedCarry = 0xFFFF0000u;
  RasterGreenCarry = 0xFFFFF800u;
  auto factors = [](uint16_t f) { RasterVarRed = RasterVarGreen = RasterVarBlue = f; };
  const uint32_t white = Rgb(31, 63, 31);
  factors(16);
  EXPECT_EQ(raster_blend::Add(white, Rgb(3, 4, 5)), white);
  EXPECT_EQ(raster_blend::Add(0, Rgb(3, 4, 5)), Rgb(3, 4, 5));
  EXPECT_EQ(raster_blend::Add(Rgb(20, 40, 20), Rgb(20, 40, 1)), Rgb(31, 63, 21));
  EXPECT_EQ(raster_blend::SrcSubDest(Rgb(3, 4, 5), 0), Rgb(3, 4, 5));
  EXPECT_EQ(raster_blend::SrcSubDest(Rgb(3, 4, 5), Rgb(3, 4, 5)), 0u);
  EXPECT_EQ(raster_blend::SrcSubDest(Rgb(3, 40, 5), Rgb(4, 4, 9)), Rgb(0, 36, 0));
  EXPECT_EQ(raster_blend::DestSubSrc(0, Rgb(3, 4, 5)), Rgb(3, 4, 5));
  EXPECT_EQ(raster_blend::AddVar(Rgb(20, 40, 20), Rgb(20, 40, 1)), raster_blend::Add(Rgb(20, 40, 20), Rgb(20, 40, 1)));
  EXPECT_EQ(raster_blend::SrcSubDestVar(Rgb(9, 9, 9), Rgb(2, 3, 4)), Rgb(7, 6, 5));
  EXPECT_EQ(raster_blend::DestSubSrcVar(Rgb(2, 3, 4), Rgb(9, 9, 9)), Rgb(7, 6, 5));
  factors(0);
  EXPECT_EQ(raster_blend::AddVar(white, Rgb(3, 4, 5)), Rgb(3, 4, 5));
  EXPECT_EQ(raster_blend::SrcSubDestVar(white, 0), 0u);
  factors(32);
  EXPECT_EQ(raster_blend::AddVar(Rgb(3, 4, 5), Rgb(1, 1, 1)), Rgb(7, 9, 11));
  EXPECT_EQ(raster_blend::AddVar(Rgb(20, 40, 20), 0), white);
  factors(8);
  // Red and green lose the ceiling of a half, blue its floor.
  EXPECT_EQ(raster_blend::DestSubSrcVar(Rgb(1, 1, 1), Rgb(5, 5, 5)), Rgb(4, 4, 5));
  factors(16);
  EXPECT_EQ(raster_blend::Mix(Rgb(31, 0, 31), Rgb(0, 0, 0)), Rgb(15, 0, 15));
  EXPECT_EQ(raster_blend::Mix(Rgb(0, 0, 0), Rgb(31, 0, 31)), Rgb(15, 0, 15));
  factors(32);
  EXPECT_EQ(raster_blend::Mix(Rgb(7, 8, 9), Rgb(30, 1, 2)), Rgb(7, 8, 9));
  // 5-5-5: bit 15 of either pixel never reaches the result.
  RasterRedMask = 0x7C00;
  RasterGreenMask = 0x03E0;
  RasterRedCarry = 0xFFFF8000u;
  RasterGreenCarry = 0xFFFFFC00u;
  EXPECT_EQ(raster_blend::Add(0x8000u | 0x0421u, 0x8000u) & 0x8000u, 0u);
  EXPECT_EQ(raster_blend::Add(0x7FFFu, 0x0421u), 0x7FFFu);
  RasterRedMask = RasterGreenMask = RasterRedCarry = RasterGreenCarry = 0;
  RasterVarRed = RasterVarGreen = RasterVarBlue = 0;
}

}  // namespace
