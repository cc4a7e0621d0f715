// VXM streams: the header checks, the frame and chunk walk, alpha runs and the picture codec at
// 15, 16 and 32 bits (the first input byte picks the depth and the blending).
#include <sstream>
#include <string>
#include <vector>

#include "media/VxmFramer.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/VxmWriter.h"

ZOR_FUZZ_SEEDS {
  FuzzSeeds seeds;
  const int w = 128, h = 16;
  std::vector<fixtures::VxmPicture> pictures;
  for (int i = 0; i < 3; ++i) pictures.push_back(fixtures::VxmTestPicture(w, h, i));
  for (uint8_t select : {0, 1, 2, 6}) {
    std::vector<uint8_t> seed{select};
    const std::vector<uint8_t> runs = select == 6 ? fixtures::VxmAlphaRuns({{200, 31}, {256, 12}, {256, 0}, {256, 31}, {256, 31}, {200, 20}}) :
                                                    std::vector<uint8_t>{};
    const std::vector<uint8_t> file = fixtures::VxmStreamFile(pictures, w, h, select == 1 ? 30 : 85, runs);
    seed.insert(seed.end(), file.begin(), file.end());
    seeds.push_back(seed);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int bits[3] = {15, 16, 32};
  const int depth = bits[(data[0] & 3) % 3];
  // Pictures up to 1024 x 256 keep each run short; the reader itself allows more.
  if (size >= 13 && (data[1 + 10] | data[1 + 11] << 8) > 256) return 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  CVxmFramer framer;
  if (!framer.Open(in, depth)) return 0;
  framer.SetBlend((data[0] & 4) != 0);
  framer.SetChunkCallback([](const uint8_t*, const uint8_t* p, int32_t n, int32_t) -> int32_t {
    volatile uint8_t sink = 0;
    for (int32_t i = 0; i < n; ++i) sink = static_cast<uint8_t>(sink + p[i]);
    return 0;
  }, 0);
  std::vector<uint8_t> out(size_t(framer.Width()) * size_t(framer.Height()) * size_t(framer.BytesPerPixel()));
  for (int i = 0; i < 8 && framer.ReadFrame(out.data(), -1); ++i) {
  }
  return 0;
}
