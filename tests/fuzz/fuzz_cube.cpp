// Panorama faces loaded from fuzzed files through the face loader: the first byte chooses a JP6
// file or a TGA face and the faces' pixel format, the rest is the file. Faces are 64 x 64; nothing
// may be read or written past a face, and a face of another size must be refused.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "app/DirectDrawWindow.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "gfx/Surface.h"
#include "panorama/ZorCube.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/CubeWriter.h"
#include "tests/writers/TgaWriter.h"

namespace {

constexpr uint32_t kSize = 64;
void Quiet(const char*) {}

std::vector<uint8_t> Tagged(uint8_t tag, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out{tag};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

}  // namespace

ZOR_FUZZ_SEEDS {
  const fixtures::CubePictures ramps = fixtures::RampCube(kSize);
  fixtures::TgaOptions packed;
  packed.imageType = 10;
  packed.bitsPerPixel = 32;
  packed.topToBottom = true;
  return {Tagged(0, fixtures::Jp6Cube(fixtures::MarkedCube(kSize), kSize)),
          Tagged(2, fixtures::Jp6Cube(ramps, kSize, 60)),
          Tagged(1, fixtures::TgaFile(kSize, kSize, ramps[0])),
          Tagged(3, fixtures::TgaFile(kSize, kSize, ramps[1], packed)),
          Tagged(1, fixtures::TgaFile(kSize / 2, kSize, std::vector<uint32_t>(kSize * kSize / 2, 0x123456)))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorfuzz-cube-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directories(pattern + "/Datas/warp");
    std::filesystem::current_path(pattern);
    SetDebugLineSink(&Quiet);
    return pattern;
  }();
  const bool jp6 = (data[0] & 1) == 0;
  ZorDisplay_GetWindow().Screen().format =
      CPixelFormat((data[0] & 2) ? PixelFormatId::R5G6B5 : PixelFormatId::X8R8G8B8);
  const std::vector<uint8_t> file(data + 1, data + size);
  std::error_code ec;
  std::filesystem::remove(folder + "/Datas/warp/FZ0001.jp6", ec);
  std::filesystem::remove(folder + "/Datas/warp/FZft0001.tga", ec);
  if (!fixtures::WriteFile(folder + (jp6 ? "/Datas/warp/FZ0001.jp6" : "/Datas/warp/FZft0001.tga"), file)) return 0;

  std::array<CMipMapSurface, 6> faces;
  std::array<CMipMapSurface*, 6> pointers{};
  for (size_t i = 0; i < 6; ++i) {
    faces[i].Create(kSize, kSize, ZorCube_FacePixelFormat(), 0, 1);
    pointers[i] = &faces[i];
  }
  ZorCube_Load(pointers, ZorFile_GetWarpPath("FZ0001.jp6"));
  for (const CMipMapSurface& face : faces) {
    if (face.width != kSize || face.height != kSize) std::abort();
  }
  return 0;
}
