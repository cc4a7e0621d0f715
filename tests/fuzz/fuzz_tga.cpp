// TGA pictures: the header, the refusals and the pixel reader of every type and depth.
#include <sstream>
#include <string>

#include "gfx/Surface.h"
#include "gfx/TgaFile.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/TgaWriter.h"

ZOR_FUZZ_SEEDS {
  std::vector<uint32_t> picture(5 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = (i % 3 == 0) ? 0xFF102030 : 0x80000000u + i;
  FuzzSeeds seeds;
  for (uint8_t type : {2, 10}) {
    for (uint8_t bits : {15, 16, 24, 32}) {
      fixtures::TgaOptions o;
      o.imageType = type;
      o.bitsPerPixel = bits;
      o.topToBottom = bits == 24;
      o.id = bits == 32 ? "id" : "";
      seeds.push_back(fixtures::TgaFile(5, 4, picture, o));
    }
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures of up to a million pixels keep each run short; the loader itself allows more.
  if (size >= 16 && size_t{uint16_t(data[12] | data[13] << 8)} * uint16_t(data[14] | data[15] << 8) > (1u << 20)) {
    return 0;
  }
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  CMipMapSurface surface;
  LoadTgaStream(in, surface);
  return 0;
}
