/*
 * Holds a fixed table describing pixel formats by depth, flags and channel masks, and packs
 * 0xAARRGGBB colours into them. A format object is filled by looking up its id and copying the row
 * found. Packing then works from the object's flags and masks alone, so it needs no further
 * lookup. The masks give both the position and the width of a channel, which two small
 * bit-counting helpers derive on each call. The table is constant, so nothing here changes shared
 * state.
 */
#include "gfx/PixelFormat.h"

#include <array>
#include <bit>

namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  // Each char goes through uint8_t first, because a negative char would otherwise sign-extend over
  // the other bytes. The first letter lands in the lowest byte: DXT1 gives 0x31545844.
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

using Id = PixelFormatId;

// Rows are searched in this order; s1d15 and d15s1 stand in this order although their ids do not.
constexpr std::array<PixelFormatRow, 49> kTable = {{
    {Id::Unknown, "unknown", {0, 0, 0, 0, 0, 0, 0}},
    {Id::Palette1, "palette1", {1, 0x40, 0, 0, 0, 0, 0}},
    {Id::Palette2, "palette2", {2, 0x40, 0, 0, 0, 0, 0}},
    {Id::Palette4, "palette4", {4, 0x40, 0, 0, 0, 0, 0}},
    {Id::Palette8, "palette8", {8, 0x40, 0, 0, 0, 0, 0}},
    {Id::Palette16, "palette16", {16, 0x40, 0, 0, 0, 0, 0}},
    {Id::R3G3B2, "r3g3b2", {8, 0x1, 0, 0xe0, 0x1c, 0x3, 0}},
    {Id::B3G3R2, "b3g3r2", {8, 0x1, 0, 0x3, 0x1c, 0xe0, 0}},
    {Id::R5G5B5, "r5g5b5", {16, 0x1, 0, 0x7c00, 0x3e0, 0x1f, 0}},
    {Id::B5G5R5, "b5g5r5", {16, 0x1, 0, 0x1f, 0x3e0, 0x7c00, 0}},
    {Id::R5G6B5, "r5g6b5", {16, 0x1, 0, 0xf800, 0x7e0, 0x1f, 0}},
    {Id::B5G6R5, "b5g6r5", {16, 0x1, 0, 0x1f, 0x7e0, 0xf800, 0}},
    {Id::A4R4G4B4, "a4r4g4b4", {16, 0x5, 0, 0xf00, 0xf0, 0xf, 0xf000}},
    {Id::R4G4B4A4, "r4g4b4a4", {16, 0x5, 0, 0xf000, 0xf00, 0xf0, 0xf}},
    {Id::A1R5G5B5, "a1r5g5b5", {16, 0x5, 0, 0x7c00, 0x3e0, 0x1f, 0x8000}},
    {Id::R8G8B8, "r8g8b8", {24, 0x1, 0, 0xff0000, 0xff00, 0xff, 0}},
    {Id::B8G8R8, "b8g8r8", {24, 0x1, 0, 0xff, 0xff00, 0xff0000, 0}},
    {Id::X8R8G8B8, "x8r8g8b8", {32, 0x1, 0, 0xff0000, 0xff00, 0xff, 0}},
    {Id::X8B8G8R8, "x8b8g8r8", {32, 0x1, 0, 0xff, 0xff00, 0xff0000, 0}},
    {Id::R8G8B8X8, "r8g8b8x8", {32, 0x1, 0, 0xff000000, 0xff0000, 0xff00, 0}},
    {Id::B8G8R8X8, "b8g8r8x8", {32, 0x1, 0, 0xff00, 0xff0000, 0xff000000, 0}},
    {Id::A8R8G8B8, "a8r8g8b8", {32, 0x5, 0, 0xff0000, 0xff00, 0xff, 0xff000000}},
    {Id::A8B8G8R8, "a8b8g8r8", {32, 0x5, 0, 0xff, 0xff00, 0xff0000, 0xff000000}},
    {Id::R8G8B8A8, "r8g8b8a8", {32, 0x5, 0, 0xff000000, 0xff0000, 0xff00, 0xff}},
    {Id::B8G8R8A8, "b8g8r8a8", {32, 0x5, 0, 0xff00, 0xff0000, 0xff000000, 0xff}},
    {Id::L8, "l8", {8, 0x100, 0, 0, 0, 0xff, 0}},
    {Id::A8L8, "a8l8", {16, 0x104, 0, 0, 0, 0xff, 0xff00}},
    {Id::L8A8, "l8a8", {16, 0x104, 0, 0, 0, 0xff00, 0xff}},
    {Id::D16, "d16", {16, 0x8, 0, 0, 0, 0, 0xffff}},
    {Id::D24, "d24", {24, 0x8, 0, 0, 0, 0, 0xffffff}},
    {Id::D24X8, "d24x8", {32, 0x8, 0, 0, 0, 0, 0xffffff00}},
    {Id::X8D24, "x8d24", {32, 0x8, 0, 0, 0, 0, 0xffffff}},
    {Id::D32, "d32", {32, 0x8, 0, 0, 0, 0, 0xffffffff}},
    {Id::Z16, "z16", {16, 0x808, 0, 0, 0, 0, 0xffff}},
    {Id::Z24, "z24", {24, 0x808, 0, 0, 0, 0, 0xffffff}},
    {Id::Z32, "z32", {32, 0x808, 0, 0, 0, 0, 0xffffffff}},
    {Id::S8, "s8", {8, 0x200, 0, 0xff, 0, 0, 0}},
    {Id::S16, "s16", {16, 0x200, 0, 0xffff, 0, 0, 0}},
    {Id::S24, "s24", {24, 0x200, 0, 0xffffff, 0, 0, 0}},
    {Id::S32, "s32", {32, 0x200, 0, 0xffffffff, 0, 0, 0}},
    {Id::D24S8, "d24s8", {32, 0x208, 0, 0xff, 0, 0, 0xffffff00}},
    {Id::S8D24, "s8d24", {32, 0x208, 0, 0xff000000, 0, 0, 0xffffff}},
    {Id::S1D15, "s1d15", {16, 0x208, 0, 0x8000, 0, 0, 0x7fff}},
    {Id::D15S1, "d15s1", {16, 0x208, 0, 0x1, 0, 0, 0xfffe}},
    {Id::Dxt1, "dxt1", {0, 0x20, FourCC('D', 'X', 'T', '1'), 0, 0, 0, 0}},
    {Id::Dxt2, "dxt2", {0, 0x20, FourCC('D', 'X', 'T', '2'), 0, 0, 0, 0}},
    {Id::Dxt3, "dxt3", {0, 0x20, FourCC('D', 'X', 'T', '3'), 0, 0, 0, 0}},
    {Id::Dxt4, "dxt4", {0, 0x20, FourCC('D', 'X', 'T', '4'), 0, 0, 0, 0}},
    {Id::Dxt5, "dxt5", {0, 0x20, FourCC('D', 'X', 'T', '5'), 0, 0, 0, 0}},
}};

// One channel byte of `colour` (at bit `byteShift`) packed into `mask`, keeping its top bits.
uint32_t PackChannel(uint32_t colour, uint32_t byteShift, uint32_t mask) {
  // An absent channel adds no bits to the packed value, and past this point the width is at least
  // 1.
  if (mask == 0) return 0;
  const uint32_t width = CountMaskBits(mask);
  const uint32_t byte = (colour >> byteShift) & 0xff;
  // A mask wider than 8 bits gets the byte in its top bits, like a narrower one.
  const uint32_t top = width >= 8 ? byte << (width - 8) : byte >> (8 - width);
  // The value has exactly as many bits as the mask is wide, so it cannot spill into a neighbouring
  // channel. With mask 0x7e0, byte 0x80 becomes 0x80 >> 2 = 0x20, then 0x20 << 5 = 0x400.
  return top << MaskShift(mask);
}

}  // namespace

CPixelFormat::CPixelFormat(PixelFormatId id) { SetFromId(id); }

bool CPixelFormat::SetFromId(PixelFormatId id) {
  const PixelFormatRow* row = FindPixelFormatRow(id);
  // An id without a row leaves the object exactly as it was.
  if (row == nullptr) return false;
  *this = row->format;
  return true;
}

std::span<const PixelFormatRow> PixelFormatTable() { return kTable; }

// Compares ids one by one instead of indexing, since row order and id order differ. The pointer
// refers to the static table and stays valid; null means no row has that id.
const PixelFormatRow* FindPixelFormatRow(PixelFormatId id) {
  for (const PixelFormatRow& row : kTable) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

uint32_t MaskShift(uint32_t mask) {
  // For zero, countr_zero would return 32, and shifting a 32-bit value by that much is undefined.
  return mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask));
}

// Counts the lowest unbroken run of ones, so a mask with gaps would report only its first run. For
// 0x7e0 the shift by 5 leaves 0x3f, which gives 6.
uint32_t CountMaskBits(uint32_t mask) {
  return mask == 0 ? 0 : static_cast<uint32_t>(std::countr_one(mask >> MaskShift(mask)));
}

uint32_t PackColor(const CPixelFormat& format, uint32_t colour) {
  // An index passes through unmasked, so bits above the pixel size are kept in the result.
  if (format.flags & CPixelFormat::kPalette) return colour;
  // Tested before the RGB flag because a row may carry both, and the RGB branch would drop alpha.
  if (format.flags & CPixelFormat::kAlpha) {
    return PackChannel(colour, 24, format.alphaMask) | PackChannel(colour, 16, format.redMask) |
           PackChannel(colour, 8, format.greenMask) | PackChannel(colour, 0, format.blueMask);
  }
  // For r5g6b5, 0xff8040 packs as 0xf800 | 0x400 | 0x8 = 0xfc08; the source's alpha byte is
  // ignored.
  if (format.flags & CPixelFormat::kRgb) {
    return PackChannel(colour, 16, format.redMask) | PackChannel(colour, 8, format.greenMask) |
           PackChannel(colour, 0, format.blueMask);
  }
  return 0;
}
