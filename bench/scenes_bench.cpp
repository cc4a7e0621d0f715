// Scenes and the view driver: reading a scene of 50 views, 500 click zones and 200 entities
// (against copying its bytes), the zone under the centre among 64 zones (against the same number
// of plain dot products), a steady panorama frame at 640 x 480 (against one copy of the frame's
// surface), the share of a core the view driver takes idle at the program's pace for 10 s, and the
// reader's cost per byte at two sizes 8x apart.
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "gfx/Blit.h"
#include "gfx/Surface.h"
#include "panorama/Camera.h"
#include "scenario/DefName.h"
#include "scenario/InterpVars.h"
#include "scenario/Z3d.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "scenario/wam.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/InterpBench.h"
#include "tests/writers/WamWriter.h"

namespace {

std::vector<uint8_t> LargeScene() {
  fixtures::WamLayout layout;
  fixtures::WamLieuSpec lieu{"grand", 1, {}, {}};
  for (int v = 1; v <= 50; ++v) {
    fixtures::WamVueSpec vue;
    vue.name = "vue" + std::to_string(v);
    vue.id = v;
    for (int z = 0; z < 10; ++z)
      vue.zones.push_back({1, (v % 50) + 1, "zone", false,
                           fixtures::WamSquareZone(static_cast<float>(z) * 0.6f - 3.0f, 0.0f, 0.2f)});
    vue.destinations.push_back({"", (v % 50) + 1, 0, 0, 999.0f, 0.0f, 999.0f, 0.0f, {}});
    lieu.vues.push_back(vue);
  }
  layout.lieux = {lieu};
  for (int p = 0; p < 200; ++p) {
    fixtures::WamPersoSpec perso;
    perso.prefix = "ab";
    perso.name = "PERSO" + std::to_string(p);
    fixtures::WamAnimationSpec animation;
    animation.vue = (p % 50) + 1;
    perso.animations = {animation};
    layout.persos.push_back(perso);
  }
  return fixtures::WamBytes(layout);
}

void BM_SceneBytesCopyBaseline(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LargeScene();
  for (auto _ : state) {
    std::vector<uint8_t> copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_SceneBytesCopyBaseline);

void BM_SceneRead50Views500Zones200Entities(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LargeScene();
  for (auto _ : state) {
    auto scene = wam_read_scene(bytes.data(), bytes.size(), "grand.wam");
    benchmark::DoNotOptimize(scene.get());
  }
}
BENCHMARK(BM_SceneRead50Views500Zones200Entities);

// 64 zones of four points side by side round the horizon, none under the centre (the whole walk).
struct Zones {
  Zones() {
    fixtures::WamLayout layout;
    fixtures::WamVueSpec vue;
    vue.name = "vue";
    vue.id = 1;
    for (int z = 0; z < 64; ++z)
      vue.zones.push_back({1, z, "z", false, fixtures::WamSquareZone(static_cast<float>(z) * 0.09f + 2.0f, 0.8f, 0.04f)});
    layout.lieux = {{"l", 1, {vue}, {}}};
    bytes = fixtures::WamBytes(layout);
    scene = wam_read_scene(bytes.data(), bytes.size(), "zones.wam");
    CCamera& camera = ZorWarp_GetCamera();
    camera.SetCenter(320, 240);
    camera.SetViewport(CRectangle(0, 0, 639, 479));
    camera.SetFieldOfView(CCamera::kDefaultFieldOfView, 640, 480, 640, 480);
  }
  std::vector<uint8_t> bytes;
  std::unique_ptr<WamScene> scene;
};

void BM_DotProductsBaseline(benchmark::State& state) {
  // The arithmetic of the walk without it: one cross and one dot product per edge.
  Zones zones;
  std::vector<CVector3> points;
  for (const WamZclic* z = zones.scene->firstLieu->firstVue->firstZclic; z; z = z->next)
    for (const WamPoint* p = z->firstPoint; p; p = p->next) points.push_back({p->x, p->y, p->z});
  const CVector3 d(0.0f, 0.0f, 1.0f);
  for (auto _ : state) {
    float sum = 0.0f;
    for (size_t i = 0; i < points.size(); ++i) {
      const CVector3& a = points[i];
      const CVector3& b = points[(i + 1) % points.size()];
      sum += d.x * (a.y * b.z - a.z * b.y) + d.y * (a.z * b.x - a.x * b.z) + d.z * (a.x * b.y - a.y * b.x);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DotProductsBaseline);

void BM_ZoneUnderCentre64(benchmark::State& state) {
  Zones zones;
  WamZclic* first = zones.scene->firstLieu->firstVue->firstZclic;
  for (auto _ : state) benchmark::DoNotOptimize(z3d_cherche_zone(first, 320.0f, 240.0f));
}
BENCHMARK(BM_ZoneUnderCentre64);

// The headless display (640 x 480 unless told) in 32 bits, the scenario's names and the renderer with
// 512-texel faces.
class Panorama {
 public:
  explicit Panorama(int32_t width = 640, int32_t height = 480) : display_(width, height, PixelFormatId::X8R8G8B8) {
    ZorConfig_Get().warpRes = 512;
    table_ = fixtures::DefNamesText(fixtures::FullDefNames());
    DefName_Init(table_.data(), table_.size());
    ZorNav_MainInit();
    ZorWarp_ResetMotions();
    ZorWarp_CreateRenderer();
    ZorWarp_SetYaw(0.4f);
  }
  ~Panorama() { ZorWarp_DestroyRenderer(); }

 private:
  benchsupport::HeadlessDisplay display_;
  std::string table_;
};

void BM_FrameCopyBaseline(benchmark::State& state) {
  CMipMapSurface a(640, 480, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  CMipMapSurface b(640, 480, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  for (auto _ : state) BlitSurface(a, b);
}
BENCHMARK(BM_FrameCopyBaseline);

void BM_SteadyPanoramaFrame(benchmark::State& state) {
  Panorama panorama;
  for (auto _ : state) ZorWarp_continue();
}
BENCHMARK(BM_SteadyPanoramaFrame);

// The reader's cost per byte at two sizes 8x apart: one zone of many points, and many empty sound
// chunks (each record is linked at its list's end, in file order).
void QuietLines(const char*) {}

std::vector<uint8_t> LongZoneScene(int points) {
  fixtures::WamLayout layout = fixtures::WamViewsScene({1});
  layout.lieux[0].vues[0].zones = {{3, 1, "longue", false, std::vector<std::array<float, 3>>(points, {0.0f, 0.0f, 1.0f})}};
  return fixtures::WamBytes(layout);
}

std::vector<uint8_t> EmptySoundsScene(int sounds) {
  fixtures::WamLayout layout = fixtures::WamViewsScene({1});
  layout.before.assign(static_cast<size_t>(sounds), fixtures::WamRawChunk{0xDEC0DE0B, {}});
  return fixtures::WamBytes(layout);
}

void ReadScene(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  SetDebugLineSink(&QuietLines);
  for (auto _ : state) {
    auto scene = wam_read_scene(bytes.data(), bytes.size(), "grand.wam");
    benchmark::DoNotOptimize(scene.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  SetDebugLineSink(nullptr);
}

void BM_SceneReadLongZone(benchmark::State& state) { ReadScene(state, LongZoneScene(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_SceneReadLongZone)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);

void BM_SceneReadEmptySounds(benchmark::State& state) {
  ReadScene(state, EmptySoundsScene(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SceneReadEmptySounds)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Idle in a view of the sample's size (800 x 600, 512-texel faces) at the program's pace of 60
// frames a second, sleeping between frames as the main loop does, for 10 s of real time:
// cpu_share is the process's CPU time (every thread's) over that time, the share of one core.
void BM_IdleViewCpuShare(benchmark::State& state) {
  Panorama panorama(800, 600);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const double cpu = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    int frames = 0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
      ZorWarp_continue();
      ++frames;
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t{frames} * 1000000 / 60));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["cpu_share"] = (ProcessCpuSeconds() - cpu) / wall;
    state.counters["frames_per_s"] = frames / wall;
  }
}
BENCHMARK(BM_IdleViewCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
