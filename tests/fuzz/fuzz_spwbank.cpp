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
