// Sprite banks (SPR) and animation banks (SPW) made from pictures, in the layout of
// docs/sprite-banks.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

// A picture, row by row from the top, pixels 0xAARRGGBB; alpha 0 is an invisible pixel.
struct SprPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  // Where the sprite places itself (banks with origins) or where a face record lies on its face.
  uint16_t originX = 0;
  uint16_t originY = 0;
  // The point of the sprite that drawing and hit tests place at the (x, y) they are given.
  uint16_t hotX = 0;
  uint16_t hotY = 0;

  static SprPicture Filled(uint32_t width, uint32_t height, uint32_t colour);
  // Filled with `fill` inside a two-pixel border of `border` (boxes, buttons, bars).
  static SprPicture Framed(uint32_t width, uint32_t height, uint32_t fill, uint32_t border);
  uint32_t& At(uint32_t x, uint32_t y) { return pixels[size_t{y} * width + x]; }
};

enum class SprPixels {
  kIndexed,       // palette indices, the 1024-byte palette
  kIndexedPal16,  // palette indices, only the 512-byte 16-bit palette
  k15,            // 2-byte x1r5g5b5 colours (flag 0x80)
  k32,            // 4-byte colours blue, green, red, 0 (flag 0x100)
};

struct SprBankOptions {
  SprPixels pixels = SprPixels::kIndexed;
  bool rle = true;           // coded lines (flag 0x20); otherwise whole rows, every pixel shown
  bool origins = false;      // SPR records carry their origin (flag 0x800)
  bool pal16 = false;        // with kIndexed, also write the 512-byte 16-bit palette
  uint32_t extraFlags = 0;   // or-ed into the flags as they are
};

// Bodies (the file less its tag) and whole files. Indexed banks take their palette from the
// visible colours in order of first appearance (at most 256, else std::runtime_error).
std::vector<uint8_t> SprBankBody(const std::vector<SprPicture>& sprites,
                                 const SprBankOptions& options = {});
std::vector<uint8_t> SprBankFile(const std::vector<SprPicture>& sprites,
                                 const SprBankOptions& options = {},
                                 const std::string& tag = "SPRVRAX ");

// One animation frame: its picture on each cube face, placed at the picture's origin.
using SpwFrame = std::array<std::optional<SprPicture>, 6>;
std::vector<uint8_t> SpwBankBody(const std::vector<SpwFrame>& frames,
                                 const SprBankOptions& options = {});
std::vector<uint8_t> SpwBankFile(const std::vector<SpwFrame>& frames,
                                 const SprBankOptions& options = {},
                                 const std::string& tag = "SPWVRAX ");

}  // namespace fixtures
