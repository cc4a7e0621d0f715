// A texture of 8-bit texels with its palette block: 8960 pixels in the target's 15/16-bit format
// (entries 0-255 the plain palette, 256-767 zero, 768 + 256 k + t texel t at shading level k),
// directly followed by the texels. The portable spans reach the block through RasterPalette; the
// processor-specific spans find it in front of the texels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/Surface.h"

inline constexpr uint32_t kRasterPaletteEntries = 8960;

class CRasterTexture8 {
 public:
  // width and height are the texture's; `palette` holds the plain palette in the format that
  // redMask and greenMask describe (blue is bits 0-4). Texels start at zero.
  CRasterTexture8(uint32_t width, uint32_t height, const std::array<uint16_t, 256>& palette, uint32_t redMask,
                  uint32_t greenMask);
  CRasterTexture8(const CRasterTexture8&) = delete;
  CRasterTexture8& operator=(const CRasterTexture8&) = delete;

  const uint16_t* Palette() const { return block_.data(); }
  uint8_t* Texels() { return texels_.buffer; }
  const uint8_t* Texels() const { return texels_.buffer; }
  // An 8-bit surface over the texels, for the render context.
  CSurface& Surface() { return texels_; }
  uint32_t Width() const { return texels_.width; }
  uint32_t Height() const { return texels_.height; }

 private:
  class View : public CSurface {
   public:
    bool Lock(uint32_t) override { return true; }
    void Unlock() override {}
  };
  std::vector<uint16_t> block_;
  View texels_;
};
