// A shooter frame mid-level with 50 projectiles in flight: the updates, the background copy, the
// sprites and the present from the 800 x 600 surface to a 1024 x 768 32-bit screen, beside a
// memcpy of that screen's frame.
#include "FrameBaseline.h"
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "minigames/PuzzleDefender.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/DefenderSample.h"
#include "ui/ZorSpr.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;

void BM_DefenderFrame(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("zorbench-defender-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto previousFolder = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  benchsupport::HeadlessDisplay display(kWidth, kHeight, PixelFormatId::X8R8G8B8);
  ZorMain_SetEdition("");
  Spr_SetCpuProbe(testsupport::PentiumIIProbe);
  fixtures::WriteDefenderFiles({ZorFile_NativePath(ZorFile_GetSprPath("")), ZorFile_NativePath(ZorFile_GetSfxPath("")),
                                ZorFile_NativePath(ZorFile_GetPuzzlesPath("")), ZorFile_NativePath(ZorFile_GetMapPath(""))});
  ZorDisplay_OpenStretchSurface(800, 600, ZorDisplay_GetPixelFormat());
  ZorDisplay_LockSurface();
  ZorSpr_SetSurface(*ZorDisplay_GetSurface());
  ZorDisplay_UnlockSurface();
  PuzzleDefender_LoadFiles();
  PuzzleDefender_LoadLevel();
  DefenderState& s = PuzzleDefender_State();
  // Mid-level, between two screens, the ship among the deviants.
  s.scroll = 1250.0f;
  s.screen = 1;
  s.column = 450;
  s.world = s.previous = CVector2(1550.0f, 300.0f);
  s.energy = 60.0f;
  s.tirs.reserve(64);
  ZorMain_SetFrameTime(1.0f / 60.0f);
  int frame = 0;
  for (auto _ : state) {
    // Keep 50 in flight: shots, deviant shots, bombs and the gods' shots across the screen.
    while (s.tirs.size() < 50) {
      const int k = frame++ % 6;
      DefenderTir t;
      t.kind = k;
      t.position = CVector2(1300.0f + static_cast<float>((frame * 97) % 700), 60.0f + static_cast<float>((frame * 53) % 380));
      t.launch = t.velocity = k == kDefenderPlayerShot ? CVector2(300, 300) : CVector2(-120, -80);
      t.frame = k == kDefenderBomb ? -1.0f : 0.0f;
      t.frames = k == kDefenderEnnaShot ? 10 : k == kDefenderBomb ? 9 : 7;
      t.rate = 14;
      s.tirs.push_back(t);
    }
    PuzzleDefender_UpdateTirs();
    PuzzleDefender_UpdateDeviants();
    PuzzleDefender_UpdateEnergies();
    PuzzleDefender_UpdatePowerUps();
    PuzzleDefender_UpdateDieux();
    PuzzleDefender_Draw();
  }
  ZorDisplay_CloseStretchSurface();
  ZorSpr_MainClose();
  Spr_SetCpuProbe(nullptr);
  std::filesystem::current_path(previousFolder);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_DefenderFrame)->Unit(benchmark::kMicrosecond);

void BM_DefenderMemcpyFrame(benchmark::State& state) { benchsupport::MemcpyFrame1024(state); }
BENCHMARK(BM_DefenderMemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
