// One frame of each built mini-game in mid-play (its step, drawing and present through the
// dispatcher) on a 1024 x 768 32-bit screen, beside a memcpy of that frame.
#include "FrameBaseline.h"
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/DirectDrawSurface.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "gfx/SprBinding.h"
#include "minigames/PuzzleCatapulte.h"
#include "minigames/PuzzleFrame.h"
#include "minigames/PuzzlePong.h"
#include "minigames/ZorPuzzle.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/PuzzleSample.h"
#include "tests/writers/ArcadeSample.h"
#include "ui/Menu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"

namespace {

// The sample's games in a scratch folder, the name table loaded, the screen open headless.
class GameRig {
 public:
  GameRig() {
    const auto folder = std::filesystem::temp_directory_path() / ("zorbench-puz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ZorConfig_SetDefaults();
    ZorMain_SetEdition("");
    fixtures::WritePuzzleSample(folder.string());
    fixtures::WriteArcadeSample(folder.string());
    std::error_code ec;
    for (const char* sub : {"spr", "sfx"})
      std::filesystem::rename(folder / "cd0/Datas" / sub, folder / "Datas" / sub, ec);
    fixtures::WriteTextFile(ZorFile_NativePath(ZorFile_GetScenarPath("defnames.con")),
                            fixtures::DefNamesText(fixtures::SampleDefNames()));
    Interp_MainInit();
    display_.emplace(1024, 768, PixelFormatId::X8R8G8B8);
    Spr_SetCpuProbe(testsupport::PentiumIIProbe);
    ZorDisplay_LockSurface();
    ZorSpr_SetSurface(*ZorDisplay_GetSurface());
    ZorDisplay_UnlockSurface();
    ZorRandom_SetSource(ZorRandom_Seeded(5));
    ZorMain_SetFrameTime(1.0f / 60.0f);
    folder_ = folder;
  }
  ~GameRig() {
    ZorMain_SetMode(0);
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    display_.reset();
    Interp_MainClose();
    ZorRandom_SetSource(nullptr);
    std::filesystem::current_path(previousFolder_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::filesystem::path previousFolder_, folder_;
  std::optional<benchsupport::HeadlessDisplay> display_;
};

void BM_PuzzleCaissesFrame(benchmark::State& state) {
  GameRig rig;
  ZorPuzzle_Init("PUZ_CAISSES");
  int i = 0;
  for (auto _ : state) {
    // Walking back and forth on level 0.
    if (i++ % 8 == 0) Menu_State().lastKey = (i / 8) % 2 ? kPuzzleKeyUp : kPuzzleKeyDown;
    ZorPuzzle_Continue(21);
  }
  ZorPuzzle_Close("PUZ_CAISSES");
}
BENCHMARK(BM_PuzzleCaissesFrame)->Unit(benchmark::kMicrosecond);

void BM_PuzzleCatapulteFrame(benchmark::State& state) {
  GameRig rig;
  ZorPuzzle_Init("PUZ_CATAPULTE");
  CatapulteState& s = PuzzleCatapulte_State();
  s.screen = 2;
  s.state = 2;
  for (auto _ : state) {
    // A ball in flight or a pause most of the time: fire again whenever aiming.
    if (s.state == 2) {
      ZorWarp_Mouse().cursorX = 260;
      ZorWarp_Mouse().cursorY = 334;
      ZorNav_State().clickPending = true;
    }
    ZorPuzzle_Continue(20);
  }
  ZorPuzzle_Close("PUZ_CATAPULTE");
}
BENCHMARK(BM_PuzzleCatapulteFrame)->Unit(benchmark::kMicrosecond);

// Crossing roads: hopping left and right along the bottom row, so the frog, the traffic and the
// picture all move.
void BM_PuzzleFroggerFrame(benchmark::State& state) {
  GameRig rig;
  ZorPuzzle_Init("PUZ_FROGGER");
  int i = 0;
  for (auto _ : state) {
    Menu_State().lastKey = ++i % 40 < 20 ? kPuzzleKeyLeft : kPuzzleKeyRight;
    ZorPuzzle_Continue(17);
  }
  ZorPuzzle_Close("PUZ_FROGGER");
}
BENCHMARK(BM_PuzzleFroggerFrame)->Unit(benchmark::kMicrosecond);

// Towers of five discs, one held under the mouse.
void BM_PuzzleHanoiFrame(benchmark::State& state) {
  GameRig rig;
  for (const char* disc : {"DISQUE_1", "DISQUE_2", "DISQUE_COSMO", "DISQUE_KAMA", "DISQUE_SAMA"})
    ZorInventaire_AddObjet(DefName_GetIdName(kDefObjets, disc), 0);
  ZorPuzzle_Init("PUZ_HANOI");
  ZorWarp_Mouse().cursorX = 150;
  ZorWarp_Mouse().cursorY = 300;
  ZorNav_State().clickPending = true;
  for (auto _ : state) ZorPuzzle_Continue(19);
  ZorPuzzle_Close("PUZ_HANOI");
  ZorInventaire_Clear();
}
BENCHMARK(BM_PuzzleHanoiFrame)->Unit(benchmark::kMicrosecond);

// Pong with the paddle following the ball, so the rally goes on.
void BM_PuzzlePongFrame(benchmark::State& state) {
  GameRig rig;
  ZorPuzzle_Init("PUZ_PONG");
  for (auto _ : state) {
    ZorWarp_Mouse().cursorY = static_cast<int32_t>((PuzzlePong_State().ball.position.y - 50.0f) * 1.2f);
    ZorWarp_Mouse().lastDy = 1.0f;
    ZorPuzzle_Continue(15);
  }
  ZorPuzzle_Close("PUZ_PONG");
}
BENCHMARK(BM_PuzzlePongFrame)->Unit(benchmark::kMicrosecond);

// Light cycles on a square path; a crash restarts both riders anyway.
void BM_PuzzleTronFrame(benchmark::State& state) {
  GameRig rig;
  ZorPuzzle_Init("PUZ_TRON");
  int i = 0;
  for (auto _ : state) {
    if (++i % 90 == 0) Menu_State().lastKey = (i / 90) % 2 ? kPuzzleKeyLeft : kPuzzleKeyUp;
    ZorPuzzle_Continue(18);
  }
  ZorPuzzle_Close("PUZ_TRON");
}
BENCHMARK(BM_PuzzleTronFrame)->Unit(benchmark::kMicrosecond);

void BM_PuzzleMemcpyFrame(benchmark::State& state) { benchsupport::MemcpyFrame1024(state); }
BENCHMARK(BM_PuzzleMemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
