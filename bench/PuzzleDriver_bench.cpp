// One driving-game frame over its street video in play (a video frame due each time: decoded,
// copied with the sign sets, the arrows, radar, car and cursor drawn, and the 800 x 600 surface
// presented on a 1024 x 768 32-bit screen), beside a memcpy of that screen's frame in the same run.
#include "FrameBaseline.h"
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "media/ZorBink.h"
#include "minigames/PuzzleDriver.h"
#include "minigames/ZorPuzzle.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/DriverSample.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"

namespace {

void BM_DriverFrame(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("zorbench-driver-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto previousFolder = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  benchsupport::HeadlessDisplay display(1024, 768, PixelFormatId::X8R8G8B8);
  platform::HeadlessBackend* backend = &display.Backend();
  ZorMain_SetEdition("");
  std::string table = fixtures::DefNamesText(fixtures::SampleDefNames());
  DefName_Init(table.data(), table.size());
  Spr_SetCpuProbe(testsupport::PentiumIIProbe);
  ZorDisplay_LockSurface();
  ZorSpr_SetSurface(*ZorDisplay_GetSurface());
  ZorDisplay_UnlockSurface();
  auto native = [](const CString& path) {
    const std::string p = ZorFile_NativePath(path);
    return p.substr(0, p.find_last_of('/') + 1);
  };
  fixtures::WriteDriverFiles({native(ZorFile_GetSprPath("x")), native(ZorFile_GetSpfPath("x")),
                              native(ZorFile_GetBinkTrajPath("x"))});
  ZorInventaire_AddObjet(DefName_GetIdName(kDefObjets, "CASQUE_C17"), 15);
  PuzzleDriver_State() = DriverState{};
  ZorPuzzle_Init("PUZ_BULLE");
  // The drive begins at once; a level start never comes (the streets are safe with a choice).
  PuzzleDriver_State().startDelay = 0.0f;
  PuzzleDriver_TimerStop();
  ZorPuzzle_Continue(13);
  ZorPuzzle_Continue(13);
  PuzzleDriver_State().countdownRunning = false;
  PuzzleDriver_State().started = true;
  for (auto _ : state) {
    backend->AdvanceClock(1.0 / 15.0);
    // Back on the first street whenever the car reaches a crossing.
    if (!PuzzleDriver_State().onStreet || PuzzleDriver_State().crossing != 14) {
      state.PauseTiming();
      if (ZorBink_GetCurrentFrame() != -1) ZorBink_Stop();
      PuzzleDriver_State().levelStartPending = true;
      PuzzleDriver_State().onStreet = false;
      ZorPuzzle_Continue(13);
      backend->AdvanceClock(1.0 / 15.0);
      ZorPuzzle_Continue(13);
      state.ResumeTiming();
    }
    ZorPuzzle_Continue(13);
  }
  ZorPuzzle_Close("PUZ_BULLE");
  if (ZorBink_GetCurrentFrame() != -1) ZorBink_Stop();
  PuzzleDriver_State() = DriverState{};
  ZorInventaire_Clear();
  ZorSpr_MainClose();
  Spr_SetCpuProbe(nullptr);
  DefName_Reset();
  std::filesystem::current_path(previousFolder);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_DriverFrame)->Unit(benchmark::kMicrosecond);

void BM_DriverMemcpyFrame(benchmark::State& state) { benchsupport::MemcpyFrame1024(state); }
BENCHMARK(BM_DriverMemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
