// The panorama frame at 1024x768 in 32 bits with 1024-texel faces, drawn by the assembled renderer
// at fixed orientations: nearest and bilinear on each routine set, beside a memset of the same
// frame and the naive per-pixel sampler. "allocs" counts allocations per steady-state frame.
// BM_ViewChange loads six 1024x1024 JP6 faces through the face loader.
#include <benchmark/benchmark.h>

#include <atomic>
#include <array>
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
#include "tests/support/CubeSampler.h"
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
constexpr uint32_t kPortable = 0;
constexpr uint32_t kPentium4 = kCpuFpu | kCpuMmx | kCpuCmov | kCpuSse2;

void PerPixel(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(
      double{kWidth} * kHeight, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The orientations the frames cycle through: a face centre, a corner, a roll.
CQuaternion Orientation(size_t i) {
  static const std::array<CQuaternion, 3> views = [] {
    CQuaternion a, b, c;
    a.SetLookAt(CVector3(0, 0, 1), CVector3(0, -1, 0));
    b.SetLookAt(CVector3(0.6f, -0.55f, 0.58f), CVector3(0, -1, 0));
    c.SetLookAt(CVector3(0.3f, 0.2f, 1), CVector3(0, -1, 0));
    c = c.Multiply(CQuaternion(CVector3(0, 0, 1), 0.5f));
    return std::array<CQuaternion, 3>{a, b, c};
  }();
  return views[i % 3];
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

void Frame(benchmark::State& state, uint32_t cpu, bool bilinear) {
  ZorDisplay_SetSmooth(bilinear);
  testsupport::PanoramaRig& rig = Rig(cpu);
  CMipMapSurface target(kWidth, kHeight, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  target.Lock(0);
  rig.Render(target);  // warm
  size_t i = 0;
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    rig.Look(Orientation(i++));
    rig.Render(target);
    benchmark::DoNotOptimize(target.buffer);
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
  state.SetLabel(RasterNameSlot != nullptr ? RasterNameSlot : "none");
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

void Naive(benchmark::State& state, bool bilinear) {
  testsupport::PanoramaRig& rig = Rig(kPortable);
  CMipMapSurface target(kWidth, kHeight, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  target.Lock(0);
  CSurface* faces[6];
  for (size_t f = 0; f < 6; ++f) {
    rig.faces[f]->Lock(0);
    faces[f] = rig.faces[f].get();
  }
  size_t i = 0;
  for (auto _ : state) {
    rig.Look(Orientation(i++));
    const CMatrix3 toWorld(rig.main.frame.GetOrientation(*CFrame::Root));
    testsupport::NaiveRenderCube32(rig.main, toWorld, faces, target, bilinear);
    benchmark::DoNotOptimize(target.buffer);
    benchmark::ClobberMemory();
  }
  for (size_t f = 0; f < 6; ++f) rig.faces[f]->Unlock();
  PerPixel(state);
}

void BM_NaiveSamplerNearest(benchmark::State& state) { Naive(state, false); }
void BM_NaiveSamplerBilinear(benchmark::State& state) { Naive(state, true); }
void BM_WarpNearestPortable(benchmark::State& state) { Frame(state, kPortable, false); }
void BM_WarpBilinearPortable(benchmark::State& state) { Frame(state, kPortable, true); }
void BM_WarpNearestPentium4(benchmark::State& state) { Frame(state, kPentium4, false); }
void BM_WarpBilinearPentium4(benchmark::State& state) { Frame(state, kPentium4, true); }

// Six 1024x1024 faces from one JP6 file, as entering a view does.
void BM_ViewChange(benchmark::State& state) {
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zorvania-bench-view";
  std::filesystem::create_directories(folder / "Datas" / "warp");
  if (!fixtures::WriteFile((folder / "Datas" / "warp" / "PB0001.jp6").string(),
                           fixtures::Jp6Cube(fixtures::RampCube(kResolution), kResolution, 90))) {
    state.SkipWithError("cannot write the JP6 file");
    return;
  }
  std::filesystem::current_path(folder);
  CDirectDrawSurface& screen = ZorDisplay_GetWindow().Screen();
  const CPixelFormat previousFormat = screen.format;
  screen.format = CPixelFormat(PixelFormatId::X8R8G8B8);
  std::array<CMipMapSurface, 6> faces;
  std::array<CMipMapSurface*, 6> pointers{};
  for (size_t f = 0; f < 6; ++f) {
    faces[f].Create(kResolution, kResolution, ZorCube_FacePixelFormat(), 0, 1);
    pointers[f] = &faces[f];
  }
  const CString path = ZorFile_GetWarpPath("PB0001.jp6");
  for (auto _ : state) {
    ZorCube_Load(pointers, path);
    benchmark::ClobberMemory();
  }
  screen.format = previousFormat;
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_MemsetFrame32);
BENCHMARK(BM_NaiveSamplerNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveSamplerBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpNearestPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpBilinearPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpNearestPentium4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpBilinearPentium4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewChange)->Unit(benchmark::kMillisecond);

}  // namespace
