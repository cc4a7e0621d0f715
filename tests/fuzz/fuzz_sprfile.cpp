// Sprite and animation bank files as the game's loader reads them from a stream: the tag, the
// head, the caps, the table and record heads read window by window, then the body.
#include <sstream>
#include <string>

#include "gfx/SprFile.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/SprWriter.h"

using fixtures::SprBankFile;
using fixtures::SprBankOptions;
using fixtures::SprPicture;
using fixtures::SprPixels;
using fixtures::SpwBankFile;
using fixtures::SpwFrame;

ZOR_FUZZ_SEEDS {
  FuzzSeeds seeds;
  const auto add = [&](uint8_t selector, std::vector<uint8_t> file) {
    file.insert(file.begin(), selector);
    seeds.push_back(std::move(file));
  };
  for (SprPixels kind : {SprPixels::kIndexed, SprPixels::k32}) {
    SprBankOptions o;
    o.pixels = kind;
    o.origins = kind == SprPixels::k32;
    add(0, SprBankFile({SprPicture::Filled(5, 3, 0xFF406080), SprPicture::Filled(2, 2, 0xFF102030)}, o));
  }
  // Records over several of the loader's windows: whole-row 32-bit pictures of 48 KB each.
  SprBankOptions rows;
  rows.pixels = SprPixels::k32;
  rows.rle = false;
  add(0, SprBankFile(std::vector<SprPicture>(6, SprPicture::Filled(128, 96, 0xFF808080)), rows));
  SpwFrame frame;
  frame[2] = SprPicture::Filled(3, 2, 0xFF404040);
  SpwFrame other;
  other[0] = SprPicture::Filled(2, 4, 0xFF204060);
  add(1, SpwBankFile({frame, other}));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool animation = (data[0] & 1) != 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  Spr_ReadBank(in, "fuzz", animation);
  return 0;
}
