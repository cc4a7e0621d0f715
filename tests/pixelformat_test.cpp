/*
 * Checks the pixel format table, the construction of format records from ids, the mask helpers and
 * colour packing against fixed values. The pieces build on each other: an id selects a table row,
 * the row gives a record with its flags and masks, and PackColor uses such a record to place a
 * colour's channels. The tests share no state and can run in any order.
 */
#include "gfx/PixelFormat.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(PixelFormat, TableHoldsTheNamedFormatsInOrder) {
  const auto table = PixelFormatTable();
  ASSERT_EQ(table.size(), 49u);
  EXPECT_STREQ(table.front().name, "unknown");
  EXPECT_STREQ(table.back().name, "dxt5");
  // s1d15 stands before d15s1 although its id is higher.
  EXPECT_STREQ(table[42].name, "s1d15");
  EXPECT_EQ(table[42].id, PixelFormatId::S1D15);
  EXPECT_EQ(static_cast<uint32_t>(table[42].id), 0xaeu);
  EXPECT_STREQ(table[43].name, "d15s1");
  EXPECT_EQ(static_cast<uint32_t>(table[43].id), 0xadu);
  std::set<uint32_t> ids;
  for (const auto& row : table) ids.insert(static_cast<uint32_t>(row.id));
  // A set drops duplicates, so 49 entries mean that no two rows share an id.
  EXPECT_EQ(ids.size(), 49u);
  // These five ids are a gap in the numbering; the next test uses 0x90 and 0x91 from it as unknown
  // ids.
  for (uint32_t missing = 0x8f; missing <= 0x93; ++missing) EXPECT_EQ(ids.count(missing), 0u);
}

TEST(PixelFormat, ConstructionFromId) {
  const CPixelFormat argb(PixelFormatId::A8R8G8B8);
  EXPECT_EQ(argb, CPixelFormat(32, 0x5, 0, 0xff0000, 0xff00, 0xff, 0xff000000));

  // Constructing from an unknown id gives the default record, whereas SetFromId below reports
  // false.
  EXPECT_EQ(CPixelFormat(static_cast<PixelFormatId>(0x90)), CPixelFormat());

  const CPixelFormat dxt5(PixelFormatId::Dxt5);
  EXPECT_EQ(dxt5.flags, 0x20u);
  // The code holds the letters DXT5 with the first in the lowest byte: 0x44 is D, 0x35 is 5.
  EXPECT_EQ(dxt5.fourCC, 0x35545844u);
  EXPECT_EQ(CPixelFormat(PixelFormatId::Dxt1).fourCC, 0x31545844u);

  // An unknown id leaves the record as it was.
  CPixelFormat kept(PixelFormatId::R5G6B5);
  EXPECT_FALSE(kept.SetFromId(static_cast<PixelFormatId>(0x91)));
  EXPECT_EQ(kept, CPixelFormat(PixelFormatId::R5G6B5));
  EXPECT_EQ(CPixelFormat(PixelFormatId::D15S1), CPixelFormat(16, 0x208, 0, 1, 0, 0, 0xfffe));
}

TEST(PixelFormat, MaskShiftAndWidth) {
  struct Case { uint32_t mask, shift, bits; };
  // An empty mask gives 0 for both results. 0x7e0 covers bits 5 to 10, hence shift 5 and width 6.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0x7e0, 5, 6}, Case{0xf800, 11, 5},
                        Case{0xffffffff, 0, 32}, Case{0xffffff00, 8, 24}, Case{0x80000000, 31, 1}}) {
    EXPECT_EQ(MaskShift(c.mask), c.shift) << std::hex << c.mask;
    EXPECT_EQ(CountMaskBits(c.mask), c.bits) << std::hex << c.mask;
  }
}

TEST(PixelFormat, PackColor) {
  struct Case { PixelFormatId id; uint32_t colour, packed; };
  // Channels keep their top bits: for R5G6B5, 0x804020 becomes 16, 16 and 4, packed as 0x8000 +
  // 0x200 + 4 = 0x8204. A one-bit alpha is set by 0x80 but not by 0x7F. The palette format returns
  // the colour unchanged, and the depth, luminance and compressed formats give 0.
  const Case cases[] = {
      {PixelFormatId::R5G6B5, 0xFFFFFFFF, 0xFFFF},
      {PixelFormatId::R5G6B5, 0xFF804020, 0x8204},
      {PixelFormatId::A1R5G5B5, 0x80FF0000, 0xFC00},
      {PixelFormatId::A1R5G5B5, 0x7FFF0000, 0x7C00},
      {PixelFormatId::X8R8G8B8, 0xFF123456, 0x123456},
      {PixelFormatId::A8R8G8B8, 0x80123456, 0x80123456},
      {PixelFormatId::R8G8B8A8, 0x80123456, 0x12345680},
      {PixelFormatId::B8G8R8, 0xFF123456, 0x563412},
      {PixelFormatId::A4R4G4B4, 0xF0E0D0C0, 0xFEDC},
      {PixelFormatId::R3G3B2, 0x00FFFFFF, 0xFF},
      {PixelFormatId::Palette8, 0xDEADBEEF, 0xDEADBEEF},
      {PixelFormatId::D16, 0xFFFFFFFF, 0},
      {PixelFormatId::L8, 0xFFFFFFFF, 0},
      {PixelFormatId::Dxt1, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackColor(CPixelFormat(c.id), c.colour), c.packed)
        << FindPixelFormatRow(c.id)->name << " " << std::hex << c.colour;
  }
  // Opaque black in every RGB format without alpha is 0.
  for (const auto& row : PixelFormatTable()) {
    if ((row.format.flags & CPixelFormat::kRgb) && !(row.format.flags & CPixelFormat::kAlpha)) {
      EXPECT_EQ(PackColor(row.format, 0xFF000000), 0u) << row.name;
    }
  }
}

}  // namespace
