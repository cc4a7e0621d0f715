// JP6 faces beside libjpeg-turbo alone decoding the same streams from memory into red, green,
// blue rows, its baseline measured in the same run:
// - BM_Jp6ReadFace: one 1024x1024 face read from a JP6 file (the file cached: Open and the first
//   ReadFace, swap on as the cube loader sets it); "per_pixel" is the time per face pixel.
// - BM_Jp6ViewChange: a view change, the six 1024x1024 faces of one file loaded by the face loader
//   into 32-bit faces; "x_libjpeg" is its time over libjpeg decoding the six streams alone.
#include <benchmark/benchmark.h>

#include "JpegBaseline.h"
#include "ViewFaces.h"


#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DirectDrawWindow.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "gfx/Surface.h"
#include "panorama/Jp6File.h"
#include "panorama/ZorCube.h"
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

// libjpeg alone: one stream from memory into red, green, blue rows.
void DecodeAlone(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& rows) {
  benchsupport::DecodeJpegRgbFromMemory(jpeg, rows.data());
  benchmark::DoNotOptimize(rows.data());
  benchmark::ClobberMemory();
}

// Seconds libjpeg alone takes for the six streams, over enough rounds to last a while.
double SixAloneSeconds() {
  static const double seconds = [] {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> rows(size_t{kSide} * kSide * 3);
    int rounds = 0;
    const auto start = Clock::now();
    do {
      for (const fixtures::Jp6Face& face : Shared().faces) DecodeAlone(face.jpeg, rows);
      ++rounds;
    } while (Clock::now() - start < std::chrono::milliseconds(500) || rounds < 4);
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
  }();
  return seconds;
}

void BM_Jp6LibjpegAloneFromMemory(benchmark::State& state) {
  // The face read first is file entry 2.
  const std::vector<uint8_t>& jpeg = Shared().faces[2].jpeg;
  std::vector<uint8_t> rows(size_t{kSide} * kSide * 3);
  for (auto _ : state) DecodeAlone(jpeg, rows);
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

void BM_Jp6ViewChange(benchmark::State& state) {
  const double alone = SixAloneSeconds();
  benchsupport::ViewFaces view("zorvania-bench-jp6view", kSide);
  std::filesystem::copy_file(Shared().path, view.File(), std::filesystem::copy_options::overwrite_existing);
  const CString path = view.Enter();
  const auto& pointers = view.Faces();
  if (!ZorCube_LoadJp6(pointers, path)) state.SkipWithError("cannot load the faces");
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ZorCube_LoadJp6(pointers, path);
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_libjpeg"] = seconds / static_cast<double>(state.iterations()) / alone;
}

BENCHMARK(BM_Jp6LibjpegAloneFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jp6ReadFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jp6ViewChange)->Unit(benchmark::kMillisecond);

}  // namespace
