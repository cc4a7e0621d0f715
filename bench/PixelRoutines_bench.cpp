// The cross-fades and the up-scalers on a 1024x768 frame, each as time per destination pixel,
// beside a plain memcpy of a frame of the same size in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/PixelRoutines.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;

// The generator is seeded by the caller, so equal sizes and seeds give the same bytes in every
// run; each byte is the low 8 bits of one draw.
std::vector<uint8_t> Frame(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> frame(bytes);
  for (auto& b : frame) b = static_cast<uint8_t>(rng());
  return frame;
}

// The library multiplies the value by the iterations, divides by the elapsed time, then inverts,
// which leaves seconds per pixel: 786432 pixels in 0.786 ms read as about 1 ns.
void PerPixel(benchmark::State& state) {
  state.counters["time/pixel"] = benchmark::Counter(
      static_cast<double>(kPixels),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Memcpy(benchmark::State& state) {
  // The argument is bytes per pixel: 2 copies 1572864 bytes, 4 copies 3145728, matching the 16-bit
  // and 32-bit routines.
  const size_t bytes = static_cast<size_t>(kPixels) * state.range(0);
  const std::vector<uint8_t> source = Frame(bytes, 1);
  std::vector<uint8_t> destination(bytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), bytes);
    // Nothing reads the result, so these two calls keep the compiler from dropping the work.
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}
BENCHMARK(BM_Memcpy)->ArgName("bytes")->Arg(2)->Arg(4);

using Fade = void (*PixelRoutineSet::*)(const void*, void*, int32_t, int32_t, int32_t, int32_t);

void BM_CrossFade(benchmark::State& state, const PixelRoutineSet* set, Fade fade, int bytes) {
  const size_t size = static_cast<size_t>(kPixels) * bytes;
  const std::vector<uint8_t> source = Frame(size, 2);
  // The destination starts as noise unlike the source and is not refilled between iterations, so
  // later passes start from what earlier ones left.
  std::vector<uint8_t> destination = Frame(size, 3);
  for (auto _ : state) {
    (set->*fade)(source.data(), destination.data(), 77, kWidth, kHeight, kWidth);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

using Upscale = void (*PixelRoutineSet::*)(const void*, void*, int32_t, int32_t);

void BM_Upscale640To1024(benchmark::State& state, const PixelRoutineSet* set, Upscale upscale,
                         int bytes) {
  // The source has 640x480 pixels, yet the rate counts the 1024x768 written: 480 rows times 1.6
  // give 768.
  const std::vector<uint8_t> source = Frame(size_t{640} * 480 * bytes, 4);
  std::vector<uint8_t> destination(static_cast<size_t>(kPixels) * bytes);
  for (auto _ : state) {
    (set->*upscale)(source.data(), destination.data(), 480, kWidth);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

// The argument is both pasted into the benchmark name and has its address taken, so it must be a
// plain identifier. The last number sizes the buffers and must match the routine's bytes per
// pixel.
#define PIXEL_SET_BENCHMARKS(set)                                                                \
  BENCHMARK_CAPTURE(BM_CrossFade, CrossFade32_##set, &set, &PixelRoutineSet::crossFade32, 4);    \
  BENCHMARK_CAPTURE(BM_CrossFade, CrossFade565_##set, &set, &PixelRoutineSet::crossFade565, 2);  \
  BENCHMARK_CAPTURE(BM_CrossFade, CrossFade555_##set, &set, &PixelRoutineSet::crossFade555, 2);  \
  BENCHMARK_CAPTURE(BM_Upscale640To1024, 555_##set, &set,                                        \
                    &PixelRoutineSet::upscale640To1024Rows555, 2);                               \
  BENCHMARK_CAPTURE(BM_Upscale640To1024, 565_##set, &set,                                        \
                    &PixelRoutineSet::upscale640To1024Rows565, 2);                               \
  BENCHMARK_CAPTURE(BM_Upscale640To1024, 32_##set, &set, &PixelRoutineSet::upscale640To1024Rows32, \
                    4);

PIXEL_SET_BENCHMARKS(kSse2PixelRoutines)
PIXEL_SET_BENCHMARKS(kPortablePixelRoutines)

}  // namespace
