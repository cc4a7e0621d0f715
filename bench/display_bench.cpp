// Presenting a frame: the scaling flip from a 640x480 stretch surface to the screen, and the
// present step alone, per screen size and pixel format, beside a memcpy of the frame.
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/Application.h"
#include "app/DirectDrawWindow.h"
#include "app/ZorDisplay.h"

namespace {

const PixelFormatId kFormats[] = {PixelFormatId::R5G5B5, PixelFormatId::R5G6B5, PixelFormatId::R8G8B8,
                                  PixelFormatId::X8R8G8B8};
const char* const kFormatNames[] = {"5-5-5", "5-6-5", "24-bit", "32-bit"};

void Args(benchmark::internal::Benchmark* b) {
  for (int size : {800, 1024})
    for (int format = 0; format < 4; ++format) b->Args({size, format});
}

int32_t HeightOf(int64_t width) { return width == 800 ? 600 : 768; }

void BM_WindowFlipFromStretch(benchmark::State& state) {
  benchsupport::HeadlessDisplay display(static_cast<int32_t>(state.range(0)), HeightOf(state.range(0)),
                          kFormats[state.range(1)]);
  ZorDisplay_OpenStretchSurface(640, 480, ZorDisplay_GetPixelFormat());
  for (auto _ : state) ZorDisplay_WindowFlip();
  ZorDisplay_CloseStretchSurface();
  state.SetLabel(kFormatNames[state.range(1)]);
}
BENCHMARK(BM_WindowFlipFromStretch)->Apply(Args)->Unit(benchmark::kMicrosecond);

void BM_PresentStep(benchmark::State& state) {
  benchsupport::HeadlessDisplay display(static_cast<int32_t>(state.range(0)), HeightOf(state.range(0)),
                          kFormats[state.range(1)]);
  CDirectDrawWindow& window = ZorDisplay_GetWindow();
  for (auto _ : state) window.Flip();
  state.SetLabel(kFormatNames[state.range(1)]);
}
BENCHMARK(BM_PresentStep)->Apply(Args)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * HeightOf(state.range(0)) *
                       CPixelFormat(kFormats[state.range(1)]).BytesPerPixel();
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kFormatNames[state.range(1)]);
}
BENCHMARK(BM_MemcpyFrame)->Apply(Args)->Unit(benchmark::kMicrosecond);

}  // namespace
