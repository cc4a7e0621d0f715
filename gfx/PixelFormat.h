// Pixel layouts: which kind of data a pixel holds, its size and where each channel lies.
#pragma once

#include <cstdint>
#include <span>

// Ids of the named formats (the table in PixelFormat.cpp). 0x8f to 0x93 do not exist.
enum class PixelFormatId : uint32_t {
  Unknown = 0x80,
  Palette1 = 0x81,
  Palette2 = 0x82,
  Palette4 = 0x83,
  Palette8 = 0x84,
  Palette16 = 0x85,
  R3G3B2 = 0x86,
  B3G3R2 = 0x87,
  R5G5B5 = 0x88,
  B5G5R5 = 0x89,
  R5G6B5 = 0x8a,
  B5G6R5 = 0x8b,
  A4R4G4B4 = 0x8c,
  R4G4B4A4 = 0x8d,
  A1R5G5B5 = 0x8e,
  R8G8B8 = 0x94,
  B8G8R8 = 0x95,
  X8R8G8B8 = 0x96,
  X8B8G8R8 = 0x97,
  R8G8B8X8 = 0x98,
  B8G8R8X8 = 0x99,
  A8R8G8B8 = 0x9a,
  A8B8G8R8 = 0x9b,
  R8G8B8A8 = 0x9c,
  B8G8R8A8 = 0x9d,
  L8 = 0x9e,
  A8L8 = 0x9f,
  L8A8 = 0xa0,
  D16 = 0xa1,
  D24 = 0xa2,
  D24X8 = 0xa3,
  X8D24 = 0xa4,
  D32 = 0xa5,
  Z16 = 0xa6,
  Z24 = 0xa7,
  Z32 = 0xa8,
  S8 = 0xa9,
  S16 = 0xaa,
  S24 = 0xab,
  S32 = 0xac,
  D15S1 = 0xad,
  S1D15 = 0xae,
  D24S8 = 0xaf,
  S8D24 = 0xb0,
  Dxt1 = 0xb1,
  Dxt2 = 0xb2,
  Dxt3 = 0xb3,
  Dxt4 = 0xb4,
  Dxt5 = 0xb5,
};

class CPixelFormat {
 public:
  // Kind bits of `flags`.
  static constexpr uint32_t kRgb = 0x1;        // red, green and blue masks are valid
  static constexpr uint32_t kAlpha = 0x4;      // the alpha mask is valid
  static constexpr uint32_t kDepth = 0x8;      // the alpha mask holds the depth bits
  static constexpr uint32_t kFourCC = 0x20;    // compressed; bits per pixel is 0
  static constexpr uint32_t kPalette = 0x40;   // the pixel is an index
  static constexpr uint32_t kLuminance = 0x100;  // the blue mask holds the luminance bits
  static constexpr uint32_t kStencil = 0x200;  // the red mask holds the stencil bits
  static constexpr uint32_t kBumpDuDv = 0x400;
  static constexpr uint32_t kZValue = 0x800;   // the depth is a z value

  // All fields 0.
  constexpr CPixelFormat() = default;
  // The table row with that id; an id in no row gives a cleared record.
  explicit CPixelFormat(PixelFormatId id);
  constexpr CPixelFormat(uint32_t bits, uint32_t kind, uint32_t fourcc, uint32_t red, uint32_t green,
                         uint32_t blue, uint32_t alpha)
      : flags(kind), bitsPerPixel(bits), fourCC(fourcc), redMask(red), greenMask(green),
        blueMask(blue), alphaMask(alpha) {}

  // Copies the row with that id into this record; returns false (record untouched) when no row has it.
  bool SetFromId(PixelFormatId id);

  bool operator==(const CPixelFormat&) const = default;

  uint32_t BytesPerPixel() const { return bitsPerPixel / 8; }

  uint32_t flags = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t fourCC = 0;
  uint32_t redMask = 0;    // stencil bits for stencil formats
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;   // luminance bits for luminance formats
  uint32_t alphaMask = 0;  // depth bits for depth formats
};

struct PixelFormatRow {
  PixelFormatId id;
  const char* name;
  CPixelFormat format;
};

// The 49 named formats, in table order.
std::span<const PixelFormatRow> PixelFormatTable();
// The first row with that id, or null.
const PixelFormatRow* FindPixelFormatRow(PixelFormatId id);

// Index of the lowest set bit; 0 for an empty mask.
uint32_t MaskShift(uint32_t mask);
// Width of the mask's run of ones; 0 for an empty mask.
uint32_t CountMaskBits(uint32_t mask);

// The pixel value of a colour 0xAARRGGBB in `format`: palette formats take the value as an index,
// channels keep their top bits, formats without colour channels give 0.
uint32_t PackColor(const CPixelFormat& format, uint32_t colour);
