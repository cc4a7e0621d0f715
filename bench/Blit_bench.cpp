// Whole-frame converting blits at 1024x768 beside a plain memcpy of the same frame; the "per_pixel"
// counter is the time per pixel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/Blit.h"
#include "gfx/Surface.h"

namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;

void PerPixel(benchmark::State& state) {
  // The rate flag multiplies one frame's 786432 pixels by the iterations and divides by the time;
  // the inversion turns pixels per second into seconds per pixel.
  state.counters["per_pixel"] = benchmark::Counter(
      double{kWidth} * kHeight, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Blit(benchmark::State& state, PixelFormatId from, PixelFormatId to) {
  CMipMapSurface src(kWidth, kHeight, CPixelFormat(from), 0, 1);
  CMipMapSurface dst(kWidth, kHeight, CPixelFormat(to), 0, 1);
  const size_t bytes = size_t{kWidth} * kHeight * src.BytesPerPixel();
  // i * 131 alone repeats every 256 bytes; the shifted term moves the pattern on every 512, so
  // byte 0 is 0 and byte 512 is 1.
  for (size_t i = 0; i < bytes; ++i) src.buffer[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  for (auto _ : state) {
    BlitSurface(dst, src);
    // The escaped pointer and the clobber make the pixels count as read, so the optimizer cannot
    // drop the writes.
    benchmark::DoNotOptimize(dst.buffer);
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

void Memcpy(benchmark::State& state, uint32_t bytesPerPixel) {
  std::vector<uint8_t> src(size_t{kWidth} * kHeight * bytesPerPixel, 0x5a);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

// Copies 3 MiB a frame, the 16-bit one 1.5 MiB; a converting blit reads one size and writes the
// other.
void BM_MemcpyFrame32(benchmark::State& state) { Memcpy(state, 4); }
void BM_MemcpyFrame16(benchmark::State& state) { Memcpy(state, 2); }
void BM_BlitSurface32To16(benchmark::State& state) {
  Blit(state, PixelFormatId::A8R8G8B8, PixelFormatId::R5G6B5);
}
void BM_BlitSurface16To32(benchmark::State& state) {
  Blit(state, PixelFormatId::R5G6B5, PixelFormatId::A8R8G8B8);
}
// Equal formats need no pixel conversion, so this compares directly with BM_MemcpyFrame32.
void BM_BlitSurfaceRaw32(benchmark::State& state) {
  Blit(state, PixelFormatId::A8R8G8B8, PixelFormatId::A8R8G8B8);
}

BENCHMARK(BM_MemcpyFrame32);
BENCHMARK(BM_MemcpyFrame16);
BENCHMARK(BM_BlitSurface32To16);
BENCHMARK(BM_BlitSurface16To32);
BENCHMARK(BM_BlitSurfaceRaw32);

}  // namespace
