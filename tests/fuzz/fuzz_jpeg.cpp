// JPEG pictures through the loader: libjpeg's errors come back as failures, and pictures of any
// size land inside a small surface.
#include <cstdio>

#include "gfx/JpegFile.h"
#include "gfx/Surface.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/JpegWriter.h"

ZOR_FUZZ_SEEDS {
  FuzzSeeds seeds;
  seeds.push_back(fixtures::JpegFile(40, 20, fixtures::JpegTestPicture(40, 20)));
  seeds.push_back(fixtures::JpegFile(17, 61, fixtures::JpegTestPicture(17, 61), 50));
  seeds.push_back(fixtures::JpegFile(8, 8, fixtures::JpegTestPicture(8, 8), 100));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  CMipMapSurface surface;
  surface.Create(32, 24, CPixelFormat(PixelFormatId::B8G8R8), 0, 1);
  LoadJpegFileToSurface(file, "fuzz", surface);
  std::fclose(file);
  return 0;
}
