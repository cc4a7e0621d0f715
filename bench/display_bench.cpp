// Presenting a frame: the scaling flip from a 640x480 stretch surface to the screen, the present
// step alone, and the windowed present onto the 32-bit desktop, changed and idle, per screen size
// and pixel format, beside a memcpy of the frame.
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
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

// The window's present onto the 32-bit desktop: its frame converted (5-5-5, 5-6-5, 24-bit) or
// copied (32-bit) and handed to the backend. Third argument 1: a pixel of every row changes
// between presents, so every row is converted again; 0: an idle frame, the same each time.
void BM_WindowedPresent(benchmark::State& state) {
  benchsupport::HeadlessDisplay display(static_cast<int32_t>(state.range(0)), HeightOf(state.range(0)),
                                        kFormats[state.range(1)], false);
  CDirectDrawWindow& window = ZorDisplay_GetWindow();
  CSurface& screen = window.Screen();
  const bool changing = state.range(2) != 0;
  if (!screen.Lock(0)) {
    state.SkipWithError("the window's surface cannot be locked");
    return;
  }
  for (int32_t y = 0; y < static_cast<int32_t>(screen.height); ++y) {
    uint8_t* row = screen.Row(y);
    for (size_t i = 0; i < size_t{screen.width} * screen.BytesPerPixel(); ++i)
      row[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(y) * 13);
  }
  screen.Unlock();
  window.Flip();
  for (auto _ : state) {
    if (changing) {
      screen.Lock(0);
      for (int32_t y = 0; y < static_cast<int32_t>(screen.height); ++y) screen.Row(y)[0] ^= 0x55;
      screen.Unlock();
    }
    window.Flip();
  }
  state.SetLabel(std::string(kFormatNames[state.range(1)]) + (changing ? ", every row changed" : ", idle"));
}
BENCHMARK(BM_WindowedPresent)
    ->ArgsProduct({{800, 1024}, {0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

// The baseline: a plain copy of the frame in its own format.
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
