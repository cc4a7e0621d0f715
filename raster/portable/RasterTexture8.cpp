/*
 * Builds the palette block, its 32 shaded copies and the texel area in one allocation, then points
 * an 8-bit surface at the texels.
 */
#include "raster/portable/RasterTexture8.h"

#include "gfx/PixelFormat.h"

CRasterTexture8::CRasterTexture8(uint32_t width, uint32_t height, const std::array<uint16_t, 256>& palette,
                                 uint32_t redMask, uint32_t greenMask) {
  const size_t texelBytes = static_cast<size_t>(width) * height;
  // Rounds up so that an odd texel count still fits in 16-bit units.
  block_.assign(kRasterPaletteEntries + (texelBytes + 1) / 2, 0);
  for (uint32_t t = 0; t < 256; ++t) block_[t] = palette[t];
  // Shaded palettes scale each channel as the 16-bit texel spans do: floor(channel x k / 32).
  for (uint32_t k = 0; k < 32; ++k) {
    for (uint32_t t = 0; t < 256; ++t) {
      const uint32_t c = palette[t];
      // Masking again drops fraction bits shifted below the channel; blue 31 at level 31 gives 961
      // >> 5 = 30.
      const uint32_t shaded = ((((c & redMask) * k) >> 5) & redMask) | ((((c & greenMask) * k) >> 5) & greenMask) |
                              ((((c & 0x1Fu) * k) >> 5) & 0x1Fu);
      block_[768 + 256 * k + t] = static_cast<uint16_t>(shaded);
    }
  }
  texels_.Set(width, height, CPixelFormat(PixelFormatId::Palette8), static_cast<int32_t>(width), 0, 1);
  texels_.buffer = reinterpret_cast<uint8_t*>(block_.data() + kRasterPaletteEntries);
}
