// The panorama frame at 1024x768 in 32 bits with 1024-texel faces, drawn by the assembled renderer
// at fixed orientations: nearest and bilinear on each routine set. Each frame benchmark reports
// its time as ratios to baselines measured in the same run: x_memset (a memset of the frame,
// timed between the frames), x_naive (the obvious per-pixel cube-map lookup: the ray normalised,
// the face of its largest component, one texel) and, for the tuned routines, x_portable (the
// portable routines' frame). "allocs" counts allocations per steady-state frame.
// BM_ViewChange loads six 1024x1024 JP6 faces through the face loader.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "app/Cpu.h"
#include "app/DirectDrawWindow.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "panorama/ZorCube.h"
#include "ViewFaces.h"
#include "tests/support/PanoramaRig.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/CubeWriter.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Every allocation of the benchmark program is counted.
// These operators pair new with malloc and delete with free; GCC cannot see that through the
// replacement and warns of a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return ::operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr uint32_t kResolution = 1024;
constexpr uint32_t kPortable = testsupport::warpcpu::kPortable;
constexpr uint32_t kPentium4 = testsupport::warpcpu::kP4;

void PerPixel(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(
      double{kWidth} * kHeight, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A rig with ramp faces copied straight into its face surfaces.
testsupport::PanoramaRig& Rig(uint32_t cpu) {
  static testsupport::PanoramaRig* rigs[2] = {};
  testsupport::PanoramaRig*& rig = rigs[cpu == kPortable ? 0 : 1];
  if (rig == nullptr) {
    rig = new testsupport::PanoramaRig(kWidth, kHeight, kResolution, CPixelFormat(PixelFormatId::X8R8G8B8), cpu);
    const fixtures::CubePictures cube = fixtures::RampCube(kResolution);
    for (size_t f = 0; f < 6; ++f) {
      CMipMapSurface& face = *rig->faces[f];
      face.Lock(0);
      for (uint32_t y = 0; y < kResolution; ++y)
        std::memcpy(face.Row(static_cast<int32_t>(y)), cube[f].data() + size_t{y} * kResolution, kResolution * 4);
      face.Unlock();
    }
  }
  return *rig;
}

// The obvious per-pixel lookup into six 32-bit faces laid out as the cube mesh maps them: the
// ray through the pixel's centre, normalised, the face of its largest component, one texel.
void ObviousCubeLookup32(const CCamera& camera, const CMatrix3& toWorld, CSurface* const faces[6], CSurface& target) {
  const int32_t size = static_cast<int32_t>(faces[0]->width);
  for (int32_t y = 0; y < static_cast<int32_t>(target.height); ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(target.Row(y));
    for (int32_t x = 0; x < static_cast<int32_t>(target.width); ++x) {
      CVector3 d = toWorld * CVector3((static_cast<float>(x) + 0.5f - camera.centerX) / camera.focalX,
                                      (static_cast<float>(y) + 0.5f - camera.centerY) / camera.focalY, 1.0f);
      d = d * (1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
      const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
      int face;
      float s, t, major;
      if (az >= ax && az >= ay) {
        face = d.z > 0.0f ? 0 : 1, major = az, s = face == 0 ? d.x : -d.x, t = d.y;
      } else if (ay >= ax) {
        face = d.y < 0.0f ? 2 : 3, major = ay, s = d.x, t = face == 2 ? d.z : -d.z;
      } else {
        face = d.x < 0.0f ? 4 : 5, major = ax, s = face == 4 ? d.z : -d.z, t = d.y;
      }
      const int32_t col = std::clamp(static_cast<int32_t>((s / major + 1.0f) * 0.5f * static_cast<float>(size)), 0, size - 1);
      const int32_t line = std::clamp(static_cast<int32_t>((t / major + 1.0f) * 0.5f * static_cast<float>(size)), 0, size - 1);
      row[x] = reinterpret_cast<const uint32_t*>(faces[face]->Row(line))[col];
    }
  }
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Seconds per call of `draw`, over at least 200 ms and 3 calls.
template <class Draw>
double SecondsPerCall(Draw&& draw) {
  int calls = 0;
  const Clock::time_point start = Clock::now();
  do {
    draw(calls++);
  } while (Seconds(start) < 0.2 || calls < 3);
  return Seconds(start) / calls;
}

double NaiveSeconds() {
  static const double seconds = [] {
    testsupport::PanoramaRig& rig = Rig(kPortable);
    CMipMapSurface target(kWidth, kHeight, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
    target.Lock(0);
    CSurface* faces[6];
    for (size_t f = 0; f < 6; ++f) {
      rig.faces[f]->Lock(0);
      faces[f] = rig.faces[f].get();
    }
    const double s = SecondsPerCall([&](int i) {
      rig.Look(testsupport::PanoramaLook(static_cast<size_t>(i)));
      ObviousCubeLookup32(rig.main, CMatrix3(rig.main.frame.GetOrientation(*CFrame::Root)), faces, target);
      benchmark::DoNotOptimize(target.buffer);
      benchmark::ClobberMemory();
    });
    for (size_t f = 0; f < 6; ++f) rig.faces[f]->Unlock();
    return s;
  }();
  return seconds;
}

void DrawFrames(testsupport::PanoramaRig& rig, CSurface& target, size_t first, size_t count) {
  for (size_t i = first; i < first + count; ++i) {
    rig.Look(testsupport::PanoramaLook(i));
    rig.Render(target);
  }
}

double PortableSeconds(bool bilinear) {
  static double seconds[2] = {0, 0};
  double& s = seconds[bilinear ? 1 : 0];
  if (s == 0) {
    testsupport::PanoramaRig& rig = Rig(kPortable);
    CMipMapSurface target(kWidth, kHeight, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
    target.Lock(0);
    ZorDisplay_SetSmooth(bilinear);
    s = SecondsPerCall([&](int i) { DrawFrames(rig, target, static_cast<size_t>(i), 1); });
    ZorDisplay_SetSmooth(false);
  }
  return s;
}

// A frame of the routines of `cpu`, its rows drawn in `bands` bands (0: the program's number).
void Frame(benchmark::State& state, uint32_t cpu, bool bilinear, int bands) {
  const double naive = NaiveSeconds();
  const double portable = cpu == kPortable ? 0.0 : PortableSeconds(bilinear);
  ZorDisplay_SetSmooth(bilinear);
  testsupport::PanoramaRig& rig = Rig(cpu);
  rig.SetBands(bands > 0 ? bands : CWarpBands::DefaultBands());
  CMipMapSurface target(kWidth, kHeight, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  CMipMapSurface other(kWidth, kHeight, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  target.Lock(0);
  rig.Render(target);  // warm
  std::memset(other.buffer, 0, size_t{kWidth} * kHeight * 4);
  size_t i = 0;
  double frameSeconds = 0, memsetSeconds = 0;
  uint8_t value = 0;
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    DrawFrames(rig, target, i++, 1);
    benchmark::DoNotOptimize(target.buffer);
    benchmark::ClobberMemory();
    frameSeconds += Seconds(start);
    // The baseline, paired with each frame so that both meet the same load.
    start = Clock::now();
    std::memset(other.buffer, value++, size_t{kWidth} * kHeight * 4);
    benchmark::DoNotOptimize(other.buffer);
    benchmark::ClobberMemory();
    memsetSeconds += Seconds(start);
  }
  const double perFrame = frameSeconds / static_cast<double>(state.iterations());
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["x_memset"] = frameSeconds / memsetSeconds;
  state.counters["x_naive"] = perFrame / naive;
  if (portable > 0) state.counters["x_portable"] = perFrame / portable;
  state.counters["bands"] = rig.bands->Bands();
  state.SetLabel(RasterNameSlot != nullptr ? RasterNameSlot : "none");
  rig.SetBands(1);
  ZorDisplay_SetSmooth(false);
  PerPixel(state);
}

void BM_MemsetFrame32(benchmark::State& state) {
  CMipMapSurface target(kWidth, kHeight, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  uint8_t value = 0;
  for (auto _ : state) {
    std::memset(target.buffer, value++, size_t{kWidth} * kHeight * 4);
    benchmark::DoNotOptimize(target.buffer);
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

// The obvious lookup's own frame, for reference.
void BM_NaiveSampler(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(NaiveSeconds());
  PerPixel(state);
}

// One band: the routines alone; the program's bands: the frame as the game draws it.
void BM_WarpNearestPortable(benchmark::State& state) { Frame(state, kPortable, false, 1); }
void BM_WarpBilinearPortable(benchmark::State& state) { Frame(state, kPortable, true, 1); }
void BM_WarpNearestPentium4(benchmark::State& state) { Frame(state, kPentium4, false, 1); }
void BM_WarpBilinearPentium4(benchmark::State& state) { Frame(state, kPentium4, true, 1); }
void BM_WarpNearestPentium4Bands(benchmark::State& state) { Frame(state, kPentium4, false, 0); }
void BM_WarpBilinearPentium4Bands(benchmark::State& state) { Frame(state, kPentium4, true, 0); }

// Six 1024x1024 faces from one JP6 file, as entering a view does.
void BM_ViewChange(benchmark::State& state) {
  benchsupport::ViewFaces view("zorvania-bench-view", kResolution);
  if (!fixtures::WriteFile(view.File().string(),
                           fixtures::Jp6Cube(fixtures::RampCube(kResolution), kResolution, 90))) {
    state.SkipWithError("cannot write the JP6 file");
    return;
  }
  const CString path = view.Enter();
  const auto& pointers = view.Faces();
  for (auto _ : state) {
    ZorCube_Load(pointers, path);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_MemsetFrame32);
BENCHMARK(BM_NaiveSampler)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpNearestPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpBilinearPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpNearestPentium4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpBilinearPentium4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpNearestPentium4Bands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpBilinearPentium4Bands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewChange)->Unit(benchmark::kMillisecond);

}  // namespace
