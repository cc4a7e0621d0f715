// One frame of each of crossing roads, towers, pong and light cycles in play (the game's step, its
// drawing and the present, stretched to a 1024 x 768 32-bit screen), beside a memcpy of that
// screen's frame in the same run: the ratio of the two tells what a game frame costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/DirectDraw.h"
#include "app/DirectDrawWindow.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "gfx/SprBinding.h"
#include "minigames/PuzzleFrame.h"
#include "minigames/PuzzleFrogger.h"
#include "minigames/PuzzleHanoi.h"
#include "minigames/PuzzlePong.h"
#include "minigames/PuzzleTron.h"
#include "platform/DirectDraw.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ArcadeSample.h"
#include "tests/writers/InterpBench.h"
#include "ui/Menu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"

namespace {

// The headless screen at 1024 x 768 in 32 bits, the games' files in a folder of their own, the
// scenario's names and the sprite library.
class Arcade {
 public:
  Arcade() {
    const auto folder = std::filesystem::temp_directory_path() / ("zorbench-arcade-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    previous_ = platform::Install(std::make_unique<platform::HeadlessBackend>());
    platform::dd::ResetMachine();
    ZorConfig_SetDefaults();
    ZorMain_SetEdition("");
    ZorConfigSettings& config = ZorConfig_Get();
    config.width = 1024;
    config.height = 768;
    config.pixelFormat = CPixelFormat(PixelFormatId::X8R8G8B8);
    config.fullScreen = true;
    ZorDisplay_MainInit();
    table_ = fixtures::DefNamesText(fixtures::FullDefNames());
    DefName_Init(table_.data(), table_.size());
    Spr_SetCpuProbe(testsupport::PentiumIIProbe);
    ZorDisplay_LockSurface();
    ZorSpr_SetSurface(*ZorDisplay_GetSurface());
    ZorDisplay_UnlockSurface();
    auto native = [](const CString& path) {
      std::string p = ZorFile_NativePath(path);
      return p.substr(0, p.find_last_of('/') + 1);
    };
    fixtures::WriteArcadeFiles(native(ZorFile_GetSprPath("x")), native(ZorFile_GetSfxPath("x")),
                               native(ZorFile_GetMapPath("x")));
    ZorRandom_SetSource(ZorRandom_Seeded(5));
    Menu_State().lastKey = 0;
    ZorNav_State().clickPending = false;
  }
  ~Arcade() {
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    ZorRandom_SetSource(nullptr);
    DefName_Reset();
    ZorDisplay_MainClose();
    ZorDisplay_GetWindow().Close();
    CDirectDraw::ForgetDrivers();
    platform::Install(std::move(previous_));
    std::error_code ec;
    const auto folder = std::filesystem::current_path();
    std::filesystem::current_path(previousFolder_);
    std::filesystem::remove_all(folder, ec);
  }

 private:
  std::unique_ptr<platform::Backend> previous_;
  std::filesystem::path previousFolder_;
  std::string table_;
};

void BM_MemcpyFrame1024x768x32(benchmark::State& state) {
  const size_t bytes = size_t{1024} * 768 * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_MemcpyFrame1024x768x32)->Unit(benchmark::kMicrosecond);

// Runs `frame` once per iteration after `warm` frames of play at 1/60 second.
template <typename Init, typename Frame, typename Close>
void PlayFrames(benchmark::State& state, Init init, Frame frame, Close close) {
  Arcade arcade;
  init();
  ZorMain_SetFrameTime(1.0f / 60);
  for (int i = 0; i < 30; ++i) frame();
  for (auto _ : state) frame();
  close();
}

void BM_FroggerFrame(benchmark::State& state) {
  PlayFrames(
      state, [] { PuzzleFrogger_Init(); },
      [] {
        // Hop left and right along the bottom row: the frog, the traffic and the picture all move.
        static int n = 0;
        Menu_State().lastKey = ++n % 40 < 20 ? kPuzzleKeyLeft : kPuzzleKeyRight;
        PuzzleFrogger_Continue();
      },
      [] { PuzzleFrogger_Close(); });
}
BENCHMARK(BM_FroggerFrame)->Unit(benchmark::kMicrosecond);

void BM_HanoiFrame(benchmark::State& state) {
  PlayFrames(
      state,
      [] {
        for (const char* disc : {"DISQUE_1", "DISQUE_2", "DISQUE_COSMO", "DISQUE_KAMA", "DISQUE_SAMA"})
          ZorInventaire_AddObjet(DefName_GetIdName(kDefObjets, disc), 0);
        PuzzleHanoi_Init();
        ZorNav_State().clickPending = true;  // a disc held under the mouse
        ZorWarp_Mouse().cursorX = 150;
        ZorWarp_Mouse().cursorY = 300;
      },
      [] { PuzzleHanoi_Continue(); },
      [] {
        PuzzleHanoi_Close();
        ZorInventaire_Clear();
      });
}
BENCHMARK(BM_HanoiFrame)->Unit(benchmark::kMicrosecond);

void BM_PongFrame(benchmark::State& state) {
  PlayFrames(
      state, [] { PuzzlePong_Init(); },
      [] {
        // The paddle follows the ball, so the rally goes on.
        const PuzzlePongState& s = PuzzlePong_State();
        ZorWarp_Mouse().cursorY = static_cast<int32_t>((s.ball.position.y - 50.0f) * 1.2f);
        ZorWarp_Mouse().lastDy = 1.0f;
        PuzzlePong_Continue();
      },
      [] { PuzzlePong_Close(); });
}
BENCHMARK(BM_PongFrame)->Unit(benchmark::kMicrosecond);

void BM_TronFrame(benchmark::State& state) {
  PlayFrames(
      state, [] { PuzzleTron_Init(); },
      [] {
        // A square path keeps the player alive; each crash restarts both riders anyway.
        static int n = 0;
        if (++n % 90 == 0) Menu_State().lastKey = (n / 90) % 2 ? kPuzzleKeyLeft : kPuzzleKeyUp;
        PuzzleTron_Continue();
      },
      [] { PuzzleTron_Close(); });
}
BENCHMARK(BM_TronFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
