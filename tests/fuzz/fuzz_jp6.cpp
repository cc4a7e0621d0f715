// JP6 panorama files through the reader: Open, six faces into a buffer of the header's size (or
// rows of four-byte pixels) and both kinds of extra chunks after each face. Every input ends in success or a clean failure.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panorama/Jp6File.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/Jp6Writer.h"

ZOR_FUZZ_SEEDS {
  FuzzSeeds seeds;
  seeds.push_back(fixtures::Jp6TestFile(16));
  auto faces = fixtures::Jp6TestFaces(8, 50);
  fixtures::Jp6Options options;
  options.width = options.height = 8;
  options.version = 0x10000;
  seeds.push_back(fixtures::Jp6File(options, faces));
  options.version = 0x20000;
  seeds.push_back(fixtures::Jp6File(options, faces));
  options.version = 0x20001;
  for (auto& face : faces) {
    face.extras.push_back({"ZBF", {1, 2, 3, 4, 5}, {}});
    face.extras.push_back({"AL", fixtures::Jp6AlphaRuns({{3, 0x10}, {200, 0xFF}}), {}});
  }
  std::vector<uint8_t> grey(64, 0x80);
  faces[0].jpeg = fixtures::JpegFileOfSamples(8, 8, 1, grey);
  seeds.push_back(fixtures::Jp6File(options, faces));
  return seeds;
}

namespace {

// The input lives in an in-memory file that the reader opens by path.
const std::string& InputPath() {
  static const std::string path = [] {
    const int fd = memfd_create("fuzz_jp6", 0);
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

// Faces larger than this are not decoded: the point is the parsing, not the memory.
constexpr int64_t kMaxFaceBytes = 3 * 512 * 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  if (path.empty()) return 0;
  const int fd = std::stoi(path.substr(path.rfind('/') + 1));
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  CJp6File jp6;
  if (!jp6.CheckVersion("v2.00.00") || !jp6.Open(path.c_str())) return 0;
  if (jp6.byteSize <= 0 || jp6.byteSize > kMaxFaceBytes) return 0;
  jp6.swapRB = true;
  jp6.bottomUp = false;
  std::vector<uint8_t> face(static_cast<size_t>(jp6.byteSize));
  // Odd faces go into rows of four-byte pixels with some padding, as 32-bit face surfaces take them.
  const int32_t pitch = 4 * jp6.width + 8;
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * static_cast<size_t>(jp6.height));
  std::vector<uint8_t> extra(4096);
  for (int k = 0; k < 6; ++k) {
    if (k % 2 == 0) {
      jp6.ReadFace(face.data());
    } else {
      jp6.ReadFaceInto(rows.data(), pitch, 0);
    }
    jp6.ReadExtra(extra.data(), CJp6File::kKindZbf, extra.size());
    jp6.ReadExtra(extra.data(), CJp6File::kKindAlpha, extra.size());
  }
  return 0;
}
