// Animation bank bodies: the loader's check, the conversions, and drawing, measuring and hit
// testing every frame on every face.
#include <algorithm>

#include "tests/fuzz/FuzzMain.h"
#include "tests/fuzz/SprFuzz.h"
#include "tests/writers/SprWriter.h"

using fixtures::SprBankOptions;
using fixtures::SprPicture;
using fixtures::SprPixels;
using fixtures::SpwBankBody;
using fixtures::SpwFrame;

ZOR_FUZZ_SEEDS {
  SprPicture a = SprPicture::Filled(4, 3, 0xFFF80000);
  a.At(1, 1) = 0;
  a.originX = 2;
  a.originY = 1;
  SprPicture b = SprPicture::Filled(3, 2, 0xFF00F800);
  b.originX = 14;
  std::vector<SpwFrame> frames(3);
  frames[0][0] = a;
  frames[0][3] = b;
  frames[1][5] = a;
  FuzzSeeds seeds;
  for (SprPixels kind : {SprPixels::kIndexed, SprPixels::k15, SprPixels::kIndexedPal16}) {
    for (bool rle : {true, false}) {
      SprBankOptions o;
      o.pixels = kind;
      o.rle = rle;
      auto body = SpwBankBody(frames, o);
      body.insert(body.begin(), static_cast<uint8_t>(seeds.size()));
      seeds.push_back(body);
    }
  }
  // Large bodies, so that fuzzing reaches inputs whose cost grows with their tables: many frames,
  // and one face record as high as a record can be.
  std::vector<SpwFrame> many(300);
  for (uint32_t n = 0; n < many.size(); ++n) {
    SprPicture p = SprPicture::Filled(12, 12, 0xFF000000u | (n % 200) * 0x010305u);
    p.At(n % 12, n % 12) = 0;
    p.originX = static_cast<uint16_t>(n % 7);
    many[n][n % 6] = p;
    many[n][(n + 3) % 6] = p;
  }
  std::vector<SpwFrame> tall(1);
  tall[0][2] = SprPicture::Filled(1, 65535, 0xFF808080);
  for (const auto& large : {many, tall}) {
    auto body = SpwBankBody(large);
    body.insert(body.begin(), static_cast<uint8_t>(seeds.size()));
    seeds.push_back(body);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t selector = 0;
  std::vector<uint8_t> body;
  if (!sprfuzz::Prepare(data, size, true, selector, body)) return 0;
  sprfuzz::Target t(16, 12, selector);
  const int32_t frames = std::min(Spr_GetNb(body.data()), 8);
  const SpriteScreen faceSize{nullptr, 16, 0, 11, 0, 15, 0};
  for (int32_t frame = -1; frame <= frames; ++frame) {
    for (int32_t face = -1; face <= 6; ++face) {
      SprZone zone{};
      Spw_Getz(body.data(), &faceSize, frame, face, &zone);
      Spw_Aff(body.data(), &t.screen, frame, face);
      const SprPoint p{frame * 3, face * 2};
      Spw_Collision(body.data(), &p, frame, face);
    }
  }
  return 0;
}
