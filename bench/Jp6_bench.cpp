// A 1024x1024 face read from a JP6 file (the file cached: Open and the first ReadFace, swap on as
// the cube loader sets it) beside libjpeg alone decoding the same stream from memory into red,
// green, blue rows, its baseline. The "per_pixel" counter is the time per face pixel.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "panorama/Jp6File.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/Jp6Writer.h"

namespace {

constexpr uint32_t kSide = 1024;

struct Fixture {
  std::vector<fixtures::Jp6Face> faces = fixtures::Jp6TestFaces(kSide);
  std::string path;
  Fixture() {
    fixtures::Jp6Options options;
    options.width = options.height = kSide;
    char name[] = "/tmp/jp6bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    fixtures::WriteFile(path, fixtures::Jp6File(options, faces));
  }
  ~Fixture() { std::remove(path.c_str()); }
};

const Fixture& Shared() {
  static const Fixture fixture;
  return fixture;
}

void PerPixel(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(
      double{kSide} * kSide, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Jp6LibjpegAloneFromMemory(benchmark::State& state) {
  // The face read first is file entry 2.
  const std::vector<uint8_t>& jpeg = Shared().faces[2].jpeg;
  std::vector<uint8_t> rows(size_t{kSide} * kSide * 3);
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = rows.data() + size_t{info.output_scanline} * kSide * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

void BM_Jp6ReadFace(benchmark::State& state) {
  const std::string& path = Shared().path;
  std::vector<uint8_t> face(size_t{kSide} * kSide * 3);
  for (auto _ : state) {
    CJp6File jp6;
    jp6.CheckVersion("v2.00.00");
    if (!jp6.Open(path.c_str())) {
      state.SkipWithError("cannot open the bench file");
      break;
    }
    jp6.swapRB = true;
    jp6.bottomUp = false;
    if (!jp6.ReadFace(face.data())) {
      state.SkipWithError("cannot read the face");
      break;
    }
    benchmark::DoNotOptimize(face.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

BENCHMARK(BM_Jp6LibjpegAloneFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jp6ReadFace)->Unit(benchmark::kMillisecond);

}  // namespace
