/*
 * Checks surface copies and pixel conversion by value, against literals worked out by hand or a
 * formula of the pixel's position. The usual path is to fill a guarded source through Put, run one
 * of the blit entry points, read the destination back through Get, and then ask Intact whether
 * anything outside the pixels was written. Whole-surface blits convert between formats, while the
 * rectangle blit clips, skips key pixels and wants equal formats. Surfaces are built afresh inside
 * the test or the case, so no state passes between them.
 */
#include "gfx/Blit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/GuardedSurface.h"

namespace {

using testsupport::GuardedSurface;

CPixelFormat Fmt(PixelFormatId id) { return CPixelFormat(id); }

// Gives a different value to every pixel of a 64 by 48 surface, so a shifted, swapped or flipped
// row cannot pass unseen. Before the multiply, two positions in a row that narrow never share a
// sum, and the largest is 63*7 + 47*131 = 6598. The multiplier is odd, so the values stay distinct
// even after the mask to 16 bits.
uint32_t Pattern(int32_t x, int32_t y) { return static_cast<uint32_t>(x * 7 + y * 131) * 2654435761u; }

TEST(Blit, CopiesTheCommonTopLeftArea) {
  for (bool bottomUp : {false, true}) {
    GuardedSurface src(64, 48, Fmt(PixelFormatId::R5G6B5), bottomUp);
    // The destination gets the opposite row order to the source, so both directions of flipping
    // are covered, and the copy has to step through the rows of the two surfaces separately.
    GuardedSurface dst(32, 20, Fmt(PixelFormatId::R5G6B5), !bottomUp);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) src.Put(x, y, Pattern(x, y) & 0xffff);
    BlitSurface(dst.surface, src.surface);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(dst.Get(x, y), Pattern(x, y) & 0xffff) << x << "," << y;
    EXPECT_TRUE(dst.Intact());
    EXPECT_TRUE(src.Intact());
  }
}

TEST(Blit, ContiguousRowsCopyLikeSeparateRows) {
  // Pitch equal to the common width on both sides takes the one-block copy.
  GuardedSurface packedSrc(16, 8, Fmt(PixelFormatId::A8R8G8B8), false, 0);
  GuardedSurface packedDst(16, 8, Fmt(PixelFormatId::A8R8G8B8), false, 0);
  // Leaves out the last argument, so only the destination layout differs from the packed pair; the
  // same source must give the same pixels by either route.
  GuardedSurface paddedDst(16, 8, Fmt(PixelFormatId::A8R8G8B8));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) packedSrc.Put(x, y, Pattern(x, y));
  BlitSurface(packedDst.surface, packedSrc.surface);
  BlitSurface(paddedDst.surface, packedSrc.surface);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(packedDst.Get(x, y), Pattern(x, y));
      ASSERT_EQ(paddedDst.Get(x, y), Pattern(x, y));
    }
  EXPECT_TRUE(packedDst.Intact());
  EXPECT_TRUE(paddedDst.Intact());
}

// One source pixel value and the value it must become. The key is a raw value in the source
// format, and a source pixel equal to it ends as 0 when the key applies.
struct ConvertCase {
  PixelFormatId from, to;
  bool useKey;
  uint32_t key, in, out;
};

TEST(Blit, ConvertsPixels) {
  using Id = PixelFormatId;
  // Narrow channels are shifted up with zeros below, not stretched to the full range: five bits of
  // 31 become 0xF8. Going down, the low bits are cut: 0x80FF8040 gives red 31, green 32 and blue
  // 8, which pack to 0xFC08. A source without alpha gets full alpha if the target has it.
  const ConvertCase cases[] = {
      {Id::R5G6B5, Id::A8R8G8B8, false, 0, 0xFFFF, 0xFFF8FCF8},
      {Id::A8R8G8B8, Id::R5G6B5, false, 0, 0x80FF8040, 0xFC08},
      {Id::A8R8G8B8, Id::A1R5G5B5, false, 0, 0x80FF0000, 0xFC00},
      {Id::A8R8G8B8, Id::A1R5G5B5, true, 0x80FF0000, 0x80FF0000, 0xFC00},  // alpha source: no key
      {Id::X8R8G8B8, Id::A4R4G4B4, false, 0, 0x00123456, 0xF135},
      {Id::X8R8G8B8, Id::B8G8R8, false, 0, 0x00123456, 0x563412},
      {Id::R5G5B5, Id::R5G6B5, false, 0, 0x7FFF, 0xFFDF},
      {Id::R8G8B8, Id::X8R8G8B8, true, 0x0000FF, 0x0000FF, 0},
      {Id::R8G8B8, Id::X8R8G8B8, true, 0x0000FF, 0x0000FE, 0x0000FE},
      {Id::R8G8B8, Id::A8R8G8B8, true, 0xFF0000FF, 0x0000FF, 0xFF0000FF},  // key wider than the pixel
      {Id::R5G6B5, Id::R5G6B5, true, 0xF800, 0xF800, 0},  // same format, keyed: converter path
      {Id::R3G3B2, Id::R8G8B8A8, false, 0, 0xFF, 0xE0E0C0FF},
  };
  for (const ConvertCase& c : cases) {
    // Five pixels of a three-byte format make a 15-byte row, so a write rounded up to four-byte
    // units would run past the pixels.
    GuardedSurface src(5, 3, Fmt(c.from));
    GuardedSurface dst(5, 3, Fmt(c.to));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) src.Put(x, y, c.in);
    BlitSurfaceKeyed(dst.surface, src.surface, c.useKey, c.key);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(dst.Get(x, y), c.out) << FindPixelFormatRow(c.from)->name << " to "
                                        << FindPixelFormatRow(c.to)->name << std::hex << " " << c.in;
    EXPECT_TRUE(dst.Intact());
  }
}

TEST(Blit, UnhandledPairsCopyNothing) {
  using Id = PixelFormatId;
  const std::pair<Id, Id> pairs[] = {{Id::Z32, Id::Z16},     {Id::L8, Id::R5G6B5},
                                     {Id::Palette8, Id::R5G6B5} /* no palette surface */,
                                     {Id::Palette4, Id::Palette4} /* rows of 0 whole bytes */,
                                     {Id::R5G6B5, Id::D16}};
  for (const auto& [from, to] : pairs) {
    GuardedSurface src(4, 4, Fmt(from));
    GuardedSurface dst(4, 4, Fmt(to));
    // Source and destination get different fill bytes, so even one copied byte shows. Comparing
    // the low byte is enough for any pixel size, as the fill repeats in every byte.
    src.Fill(0x77);
    dst.Fill(0x11);
    BlitSurface(dst.surface, src.surface);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(dst.Get(x, y) & 0xff, Fmt(to).bitsPerPixel >= 8 ? 0x11u : 0u) << FindPixelFormatRow(from)->name;
    EXPECT_TRUE(dst.Intact());
  }
}

TEST(Blit, PaletteSources) {
  // Four entries of x8r8g8b8.
  GuardedSurface palette(4, 1, Fmt(PixelFormatId::X8R8G8B8));
  const uint32_t entries[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  for (int i = 0; i < 4; ++i) palette.Put(i, 0, entries[i]);
  GuardedSurface src(6, 1, Fmt(PixelFormatId::Palette8));
  // The palette has four entries, so 4 is the first index past its end and 255 the largest a byte
  // can hold.
  const uint8_t indices[6] = {0, 1, 2, 3, 4, 255};
  for (int i = 0; i < 6; ++i) src.Put(i, 0, indices[i]);

  struct Case { PixelFormatId to; bool useKey; uint32_t key; uint32_t out[6]; };
  const Case cases[] = {
      // Same format, no key: entries as they are; indices past the palette give 0.
      {PixelFormatId::X8R8G8B8, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0, 0}},
      {PixelFormatId::X8R8G8B8, false, 2, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0, 0}},
      // Converted entries: the index is compared with the key even when the key is off.
      {PixelFormatId::A8R8G8B8, false, 0, {0, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0, 0}},
      {PixelFormatId::R5G6B5, true, 1, {0xF800, 0, 0x001F, 0xFFFF, 0, 0}},
  };
  for (const Case& c : cases) {
    GuardedSurface dst(6, 1, Fmt(c.to));
    // A nonzero fill proves that the expected zeros are written, not left over from a fresh
    // surface.
    dst.Fill(0x33);
    ConvertSurface(dst.surface, src.surface, &palette.surface, c.useKey, c.key);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst.Get(i, 0), c.out[i]) << i;
    EXPECT_TRUE(dst.Intact());
  }
  // A palette with alpha and the key on: channels only, no key test, no added alpha.
  GuardedSurface alphaPalette(2, 1, Fmt(PixelFormatId::A8R8G8B8));
  alphaPalette.Put(0, 0, 0x80FF0000);
  alphaPalette.Put(1, 0, 0x0000FF00);
  GuardedSurface src2(2, 1, Fmt(PixelFormatId::Palette8));
  src2.Put(0, 0, 0);
  src2.Put(1, 0, 1);
  GuardedSurface dst(2, 1, Fmt(PixelFormatId::A8R8G8B8));
  // Index 0 equals the key, yet its entry still comes through as red; the 0x80 alpha is dropped
  // and not replaced by 0xFF.
  ConvertSurface(dst.surface, src2.surface, &alphaPalette.surface, true, 0);
  EXPECT_EQ(dst.Get(0, 0), 0x00FF0000u);
  EXPECT_EQ(dst.Get(1, 0), 0x0000FF00u);
}

// Put takes an integer, so the float's bit pattern is copied over unchanged; a cast would convert
// the value instead.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(Blit, DepthConversion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float in[] = {0.0f, 0.5f, 0.75f, 1.0f, 5.0f / 2147483648.0f, nan, -0.25f};
  struct Case { PixelFormatId from, to; uint32_t out[7]; };
  // In D16 the exponent of 1.0 is 31. So 0.75 = 1.5 * 2^-1 gives exponent 30 and mantissa 1024,
  // and 5 / 2^31 = 1.25 * 2^-29 gives exponent 2 and mantissa 512. For -0.25 the scaled value
  // 0xE0000000 is taken as unsigned, which is 1.75 * 2^31, hence exponent 31 and mantissa 0x600.
  const Case cases[] = {
      // Scaled by 2^31; 1.0 and NaN meet the range limit and give 0x80000000.
      {PixelFormatId::D32, PixelFormatId::Z32,
       {0, 0x40000000, 0x60000000, 0x80000000, 5, 0x80000000, 0xE0000000}},
      {PixelFormatId::D32, PixelFormatId::Z16, {0, 32767, 49151, 65535, 0, 0, (0u - 16383u) & 0xffff}},
      // Five-bit exponent over eleven mantissa bits.
      {PixelFormatId::D32, PixelFormatId::D16,
       {0, 30 * 2048, 30 * 2048 + 1024, 31 * 2048, 2 * 2048 + 512, 31 * 2048, 31 * 2048 + 0x600}},
      {PixelFormatId::Z32, PixelFormatId::D16,
       {0, 30 * 2048, 30 * 2048 + 1024, 31 * 2048, 2 * 2048 + 512, 31 * 2048, 31 * 2048 + 0x600}},
  };
  for (const Case& c : cases) {
    GuardedSurface src(7, 1, Fmt(c.from));
    for (int i = 0; i < 7; ++i) src.Put(i, 0, Bits(in[i]));
    GuardedSurface dst(7, 1, Fmt(c.to));
    BlitSurface(dst.surface, src.surface);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(dst.Get(i, 0), c.out[i]) << FindPixelFormatRow(c.to)->name << " " << in[i];
    EXPECT_TRUE(dst.Intact());
  }
}

TEST(Blit, BlitRectClipsAndSkipsTheKey) {
  const CPixelFormat fmt = Fmt(PixelFormatId::R5G6B5);
  GuardedSurface src(8, 8, fmt);
  // No value is 0, so a copied pixel can always be told from an untouched one in a fresh
  // destination.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src.Put(x, y, 0x100 * y + x + 1);
  src.Put(1, 1, 0xF800);  // pure red: the key below

  // Reaching past the right and bottom edges: only the part inside is written.
  GuardedSurface dst(6, 5, fmt);
  // Rectangles include their right and bottom edges. The key is given as a8r8g8b8 and matched in
  // the surface's format, where red is 0xF800.
  BlitRect(dst.surface, CRectangle(3, 2, 12, 12), src.surface, CRectangle(0, 0, 7, 7), 0xFFFF0000);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      uint32_t want = 0;
      // Source pixel (1, 1) holds the key and would land on (3 + 1, 2 + 1), so (4, 3) keeps its 0.
      if (x >= 3 && y >= 2 && !(x == 4 && y == 3)) want = 0x100 * (y - 2) + (x - 3) + 1;
      EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
  EXPECT_TRUE(dst.Intact());

  // A rectangle starting left of and above the destination drops the same leading source pixels.
  GuardedSurface dst2(4, 4, fmt);
  // Two columns and one row fall outside, so destination (0, 0) takes source (2 + 2, 2 + 1) = (4,
  // 3), which holds 0x305.
  BlitRect(dst2.surface, CRectangle(-2, -1, 3, 3), src.surface, CRectangle(2, 2, 7, 7), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst2.Get(x, y), 0x100 * (y + 3) + (x + 4) + 1) << x << "," << y;
  EXPECT_TRUE(dst2.Intact());

  // Outside the destination altogether, or formats that differ: nothing.
  GuardedSurface dst3(4, 4, fmt);
  // Column 4 is the first one beyond a surface four pixels wide.
  BlitRect(dst3.surface, CRectangle(4, 0, 9, 9), src.surface, CRectangle(0, 0, 7, 7), 0);
  GuardedSurface wide(4, 4, Fmt(PixelFormatId::A8R8G8B8));
  BlitRect(wide.surface, CRectangle(0, 0, 3, 3), src.surface, CRectangle(0, 0, 3, 3), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(dst3.Get(x, y), 0u);
      EXPECT_EQ(wide.Get(x, y), 0u);
    }
  EXPECT_TRUE(dst3.Intact());
  EXPECT_TRUE(wide.Intact());
}

TEST(Blit, BlitRect32KeyComparesWholePixels) {
  const CPixelFormat fmt = Fmt(PixelFormatId::A8R8G8B8);
  GuardedSurface src(3, 1, fmt);
  src.Put(0, 0, 0xFF00FF00);
  src.Put(1, 0, 0x0000FF00);
  src.Put(2, 0, 0xFF00FF01);
  GuardedSurface dst(3, 1, fmt);
  dst.Fill(0x44);
  BlitRect(dst.surface, CRectangle(0, 0, 2, 0), src.surface, CRectangle(0, 0, 2, 0), 0xFF00FF00);
  // The matching pixel keeps the destination's fill, unlike in the keyed surface blit, which
  // yields 0. The next pixel differs from the key only in alpha and is copied.
  EXPECT_EQ(dst.Get(0, 0), 0x44444444u);
  EXPECT_EQ(dst.Get(1, 0), 0x0000FF00u);
  EXPECT_EQ(dst.Get(2, 0), 0xFF00FF01u);
}

TEST(Blit, LeavesHeldSurfacesLocked) {
  CMipMapSurface src(4, 4, Fmt(PixelFormatId::R5G6B5), 0, 1);
  CMipMapSurface dst(4, 4, Fmt(PixelFormatId::R5G6B5), 0, 1);
  std::memset(src.buffer, 0x12, 32);
  // The source goes in with extra flag bits set and must come out with them still set, while the
  // destination, given none, must end with kOwnsBuffer alone.
  src.flags |= 0x30000000;
  BlitSurface(dst, src);
  EXPECT_EQ(src.flags, 0x70000000u);
  EXPECT_EQ(dst.flags, CSurface::kOwnsBuffer);
  // The last of the 4 * 4 * 2 = 32 bytes, so the copy reached the end of the buffer.
  EXPECT_EQ(dst.buffer[31], 0x12);
}

}  // namespace
