// Sprite bank bodies: the loader's check, the conversions, and every drawing and measuring call.
#include <algorithm>
#include <cstring>

#include "tests/fuzz/FuzzMain.h"
#include "tests/fuzz/SprFuzz.h"
#include "tests/writers/SprWriter.h"

using fixtures::SprBankBody;
using fixtures::SprBankOptions;
using fixtures::SprPicture;
using fixtures::SprPixels;

// Ten seeds come out: four pixel kinds, each with and without run-length coding, then the two
// large banks. The byte put in front of a body is its own index, so the selectors run from 0 to 9
// and the mutations start from differing values.
ZOR_FUZZ_SEEDS {
  SprPicture holed;
  holed.width = 5;
  holed.height = 3;
  holed.pixels = {0xFFF80000, 0, 0xFF00F800, 0xFF00F800, 0, 0, 0xFF0000F8, 0xFF0000F8, 0, 0,
                  0xFF808080, 0xFF808080, 0xFF808080, 0, 0xFF102030};
  holed.originX = 3;
  holed.originY = 1;
  const std::vector<SprPicture> sprites = {holed, SprPicture::Filled(3, 2, 0xFF406080),
                                           SprPicture::Filled(0, 0, 0)};
  FuzzSeeds seeds;
  for (SprPixels kind : {SprPixels::kIndexed, SprPixels::kIndexedPal16, SprPixels::k15, SprPixels::k32}) {
    for (bool rle : {true, false}) {
      SprBankOptions o;
      o.pixels = kind;
      o.rle = rle;
      // Origins go only into the banks without run-length coding, and pal16 only into the coded
      // kIndexed one, the very first seed.
      o.origins = !rle;
      o.pal16 = kind == SprPixels::kIndexed && rle;
      auto body = SprBankBody(sprites, o);
      body.insert(body.begin(), static_cast<uint8_t>(seeds.size()));  // the selector byte
      seeds.push_back(body);
    }
  }
  // Large bodies, so that fuzzing reaches inputs whose cost grows with their tables: a bank of
  // many sprites, and one sprite as high as a record can be.
  std::vector<SprPicture> many;
  for (uint32_t n = 0; n < 600; ++n) {
    // The product stays under 0x1000000 (199 * 0x010305 is 0xC958E3), so the alpha byte keeps its
    // 0xFF. The 600 sprites share 200 colours.
    SprPicture p = SprPicture::Filled(16, 16, 0xFF000000u | (n % 200) * 0x010305u);
    // Punches holes in one row of each sprite, so that its runs are broken: sprite 5 loses pixels
    // 5, 8, 11 and 14 of row 5.
    for (uint32_t x = n % 16; x < 16; x += 3) p.At(x, n % 16) = 0;
    many.push_back(p);
  }
  for (const auto& large : {many, std::vector<SprPicture>{SprPicture::Filled(1, 65535, 0xFF808080)}}) {
    auto body = SprBankBody(large);
    body.insert(body.begin(), static_cast<uint8_t>(seeds.size()));
    seeds.push_back(body);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t selector = 0;
  std::vector<uint8_t> body;
  // The drawing calls take the body without a further check, so nothing below may run when Prepare
  // returns false.
  if (!sprfuzz::Prepare(data, size, false, selector, body)) return 0;
  sprfuzz::Target t(24, 17, selector);
  // The cap bounds the time of one run. The loop goes one index past each end: a count of 3 gives
  // -1 to 3, and a count of 600 stops at 16.
  const int32_t count = std::min(Spr_GetNb(body.data()), 16);
  for (int32_t n = -1; n <= count; ++n) {
    SprSize size2{0, 0};
    Spr_Gett(body.data(), n, &size2);
    Spr_Aff(body.data(), &t.screen, 3, -2, n);
    Spr_Aff(body.data(), &t.screen, kSprPlaceMarker, kSprPlaceMarker, n);
    Spr_Aff(body.data(), &t.screen, 20, 14, n);
    Spr_AffTrs(body.data(), &t.screen, -4, 5, n, n * 7);
    Spr_AffZoom(body.data(), &t.screen, 1, 1, 50, 9, n);
    Spr_AffZoom(body.data(), &t.screen, -7, 3, 3, 40, n);
    Spr_AffScale(body.data(), &t.screen, 2, 2, 0.37f, n);
    for (int32_t y = -1; y < 4; ++y) {
      const SprPoint p{y * 3, y};
      Spr_Collision(body.data(), &p, 0, 0, n);
      Spr_Collision(body.data(), &p, kSprPlaceMarker, 0, n);
    }
  }
  return 0;
}
