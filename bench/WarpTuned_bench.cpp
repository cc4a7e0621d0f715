// Whole panorama frames (1024x768, faces of 1024 texels) drawn by each warp family, nearest and
// bilinear, on 32-bit and 16-bit targets. Each reports its time per frame as a ratio to a memset
// of the same frame and to the portable routines, both measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "app/Cpu.h"
#include "app/MathTypes.h"
#include "app/ZorDisplay.h"
#include "gfx/Surface.h"
#include "panorama/WarpTuned.h"
#include "tests/support/PanoramaRig.h"
#include "tests/writers/CubeWriter.h"

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kFace = 1024;

using namespace testsupport::warpcpu;

// The target's buffer points into pixels, which holds its memory. Moving a Scene keeps the
// vector's storage, so the pointer survives the return from MakeScene, but resizing pixels
// afterwards would leave it dangling.
struct Scene {
  std::unique_ptr<testsupport::PanoramaRig> rig;
  std::unique_ptr<CMemorySurface> target;
  std::vector<uint8_t> pixels;
};

// Builds the rig for the given processor, then writes the ramp picture into its six faces texel by
// texel in the target's own format.
Scene MakeScene(uint32_t cpu, PixelFormatId id) {
  Scene s;
  s.rig = std::make_unique<testsupport::PanoramaRig>(kWidth, kHeight, kFace, CPixelFormat(id), cpu);
  const fixtures::CubePictures ramp = fixtures::RampCube(kFace);
  const uint32_t bpp = CPixelFormat(id).bitsPerPixel / 8;
  for (int f = 0; f < 6; ++f) {
    CMipMapSurface& face = *s.rig->faces[f];
    face.Lock(0);
    for (uint32_t y = 0; y < kFace; ++y) {
      for (uint32_t x = 0; x < kFace; ++x) {
        const uint32_t p = ramp[f][size_t{y} * kFace + x];
        uint8_t* dst = face.Row(static_cast<int32_t>(y)) + x * bpp;
        if (bpp == 2) {
          // Keeps the top 5, 6 and 5 bits of red, green and blue: 0x00FF8040 gives 31, 32 and 8,
          // packed as 0xFC08.
          const uint16_t px = static_cast<uint16_t>(((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F));
          std::memcpy(dst, &px, 2);
        } else {
          std::memcpy(dst, &p, 4);
        }
      }
    }
    face.Unlock();
  }
  s.pixels.assign(size_t{kWidth} * kHeight * bpp, 0);
  s.target = std::make_unique<CMemorySurface>();
  s.target->Set(kWidth, kHeight, CPixelFormat(id), 0, 0, 1);
  s.target->buffer = s.pixels.data();
  return s;
}

// Seconds per frame of `draw`, over enough frames to last a while.
template <class Draw>
double SecondsPerFrame(Draw&& draw) {
  using Clock = std::chrono::steady_clock;
  // Both limits must be met before the loop ends: a 10 ms frame is drawn about 30 times, while a
  // 200 ms frame still gets its four.
  int frames = 0;
  const auto start = Clock::now();
  do {
    draw(frames);
    ++frames;
  } while (Clock::now() - start < std::chrono::milliseconds(300) || frames < 4);
  return std::chrono::duration<double>(Clock::now() - start).count() / frames;
}

// Cached by byte count, so the 32-bit and 16-bit frames are each measured once, however often the
// benchmarks are entered.
double MemsetSeconds(size_t bytes) {
  static std::map<size_t, double> cache;
  auto it = cache.find(bytes);
  if (it != cache.end()) return it->second;
  std::vector<uint8_t> frame(bytes);
  const double s = SecondsPerFrame([&](int i) {
    std::memset(frame.data(), i, bytes);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  });
  return cache[bytes] = s;
}

// The portable time for one format and filter, measured on first request and then cached. A first
// measurement leaves the smooth setting at `bilinear`, and a cached answer leaves it untouched, so
// the caller has to set and restore it.
double PortableSeconds(PixelFormatId id, bool bilinear) {
  static std::map<std::pair<int, bool>, double> cache;
  const auto key = std::make_pair(static_cast<int>(id), bilinear);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Scene s = MakeScene(kPortable, id);
  ZorDisplay_SetSmooth(bilinear);
  const double t = SecondsPerFrame([&](int i) {
    // The views run from index 0, as in BM_Frame, so both timings start on the same sequence of
    // looks.
    s.rig->Look(testsupport::PanoramaLook(static_cast<size_t>(i)));
    s.rig->Render(*s.target);
  });
  return cache[key] = t;
}

void BM_Frame(benchmark::State& state, uint32_t cpu, PixelFormatId id, bool bilinear, bool twins) {
  Scene s = MakeScene(cpu, id);
  // Read before PortableSeconds, which may change the setting; read later, the restore at the end
  // could put back the wrong value.
  const bool smoothWas = ZorDisplay_GetSmooth();
  const double memsetSeconds = MemsetSeconds(s.pixels.size());
  const double portableSeconds = PortableSeconds(id, bilinear);
  ZorDisplay_SetSmooth(bilinear);
  // Switched on only after the portable baseline is taken, so that the baseline runs with the flag
  // off, and cleared after the loop for the benchmarks that follow.
  WarpPreferScalarTwins = twins;
  int i = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.rig->Look(testsupport::PanoramaLook(static_cast<size_t>(i++)));
    s.rig->Render(*s.target);
    benchmark::DoNotOptimize(s.pixels.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  WarpPreferScalarTwins = false;
  ZorDisplay_SetSmooth(smoothWas);
  const double perFrame = seconds / static_cast<double>(state.iterations());
  // The two ratios run in opposite directions. With 3 ms a frame, a 0.5 ms memset and 9 ms for the
  // portable routines, x_memset is 6 (lower is better) and portable_speedup is 3 (higher is
  // better).
  state.counters["x_memset"] = perFrame / memsetSeconds;
  state.counters["portable_speedup"] = portableSeconds / perFrame;
}

#define WARP_FRAME(name, cpu, id, bilinear, twins)                                              \
  BENCHMARK_CAPTURE(BM_Frame, name, cpu, PixelFormatId::id, bilinear, twins)->Unit(benchmark::kMillisecond)

// The portable rows are compared with the cached timing of the same routines, so their
// portable_speedup should stay near 1; a value far from it points to a noisy run.
WARP_FRAME(portable_32, kPortable, X8R8G8B8, false, false);
WARP_FRAME(portable_32_bilinear, kPortable, X8R8G8B8, true, false);
WARP_FRAME(pentium4_sse2_32, kP4, X8R8G8B8, false, false);
WARP_FRAME(pentium4_sse2_32_bilinear, kP4, X8R8G8B8, true, false);
// The twin rows are the ones that pass true last, which sets WarpPreferScalarTwins during their
// timed loop.
WARP_FRAME(pentium2_twin_32, kPII, X8R8G8B8, false, true);
WARP_FRAME(pentium2_twin_32_bilinear, kPII, X8R8G8B8, true, true);
WARP_FRAME(k6_emulated_32, kK6, X8R8G8B8, false, false);
WARP_FRAME(portable_16, kPortable, R5G6B5, false, false);
WARP_FRAME(portable_16_bilinear, kPortable, R5G6B5, true, false);
WARP_FRAME(p5_16, kP5, R5G6B5, false, false);
WARP_FRAME(pentium4_sse2_16, kP4, R5G6B5, false, false);
WARP_FRAME(pentium4_sse2_16_bilinear, kP4, R5G6B5, true, false);
WARP_FRAME(pentium2_twin_16_bilinear, kPII, R5G6B5, true, true);
WARP_FRAME(k6_emulated_16, kK6, R5G6B5, false, false);

}  // namespace
