// Copying a decoded 1024 x 768 frame out of the video layer into 32-bit and 5-6-5 buffers beside
// a plain memcpy of the same 32-bit frame; "per_pixel" is the time per pixel.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Video.h"
#include "tests/writers/ClipWriter.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

void PerPixel(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(
      double{kWidth} * kHeight, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

HBINK Decoded() {
  static HBINK video = [] {
    const std::string path = "/tmp/zor_bench_clip_" + std::to_string(getpid()) + ".mkv";
    fixtures::ClipOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.frames = 1;
    HBINK v = fixtures::WriteClip(path, o) ? BinkOpen(path.c_str(), 0) : nullptr;
    std::remove(path.c_str());
    if (v) BinkDoFrame(v);
    return v;
  }();
  return video;
}

void BM_VideoCopy(benchmark::State& state, uint32_t type, int bytes) {
  HBINK v = Decoded();
  if (!v) {
    state.SkipWithError("no clip");
    return;
  }
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * size_t(bytes));
  for (auto _ : state) {
    BinkCopyToBuffer(v, out.data(), kWidth * bytes, kHeight, 0, 0, type);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}
BENCHMARK_CAPTURE(BM_VideoCopy, x8r8g8b8, kBinkSurface32, 4);
BENCHMARK_CAPTURE(BM_VideoCopy, r5g6b5, kBinkSurface565, 2);

void BM_VideoCopyBaselineMemcpy(benchmark::State& state) {
  std::vector<uint8_t> src(size_t(kWidth) * kHeight * 4, 0x5a), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}
BENCHMARK(BM_VideoCopyBaselineMemcpy);

}  // namespace
