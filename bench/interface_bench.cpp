// The in-game interface: one frame of the open inventory at 1024 x 768 in 32 bits (eleven icons,
// two followers, an object in hand, the bar opaque), over the panorama and over a fixed picture in
// its place (no renderer), each against a memcpy of the frame in the same run.
#include "FrameBaseline.h"
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSuiveur.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;

// The headless display at 1024 x 768 in 32 bits, the sample's names and banks in a folder of its
// own, the inventory open with the bar opaque; with or without the panorama renderer.
class OpenInventory {
 public:
  explicit OpenInventory(bool panorama) {
    folder_ = std::filesystem::temp_directory_path() / ("zorbench-iface-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    ZorMain_SetEdition("DVD");
    ZorConfig_Get().warpRes = 512;
    Spr_SetCpuProbe(testsupport::PentiumIIProbe);
    ZorDisplay_LockSurface();
    ZorSpr_SetSurface(*ZorDisplay_GetSurface());
    ZorDisplay_UnlockSurface();
    table_ = fixtures::DefNamesText(fixtures::SampleDefNames());
    DefName_Init(table_.data(), table_.size());
    const auto bank = [](const char* name, const std::vector<fixtures::SprPicture>& sprites) {
      fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetSprPath(name)), fixtures::SprBankFile(sprites));
    };
    bank("invent01.spr", fixtures::SampleIconBank());
    bank("fleche.SPR", fixtures::SampleArrows());
    bank("suiveurs.spr", fixtures::SampleFollowerPortraits());
    bank("Interface.spr", fixtures::SampleInterfaceBank());
    ZorNav_MainInit();
    ZorWarp_ResetMotions();
    ZorWarp_ResetMouse();
    if (panorama) {
      ZorWarp_CreateRenderer();
      ZorWarp_SetYaw(0.4f);
    }
    ZorInterfaceJeu_InitModule();
    ZorInventaire_MainInit();
    ZorInventaire_SetSprBank(ZorFile_GetSprPath("invent01.spr"));
    ZorInventaire_SetSprBank2(ZorFile_GetSprPath("invent01.spr"));
    ZorSuiveur_MainInit();
    ZorSuiveur_SetSprBank(ZorFile_GetSprPath("suiveurs.spr"));
    ZorSuiveur_Add("GUIDE");
    ZorSuiveur_Add("GARDE");
    ZorSuiveur_Enable("GUIDE");
    for (int id = 1; id <= 12; ++id)
      if (id != DefName_GetIdNameCool(kDefObjets, "GAMEBOY")) ZorInventaire_AddObjet(id, DefName_GetParamIntFromId(kDefObjets, id));
    // The scenario's state as a new game has it: what another benchmark of the run left (a game
    // loaded from a save) would close the inventory at the first frame.
    std::memset(Interp_Vars, 0, sizeof Interp_Vars);
    std::memset(Interp_Flags, 0, sizeof Interp_Flags);
    Interp_ResetWait();
    ZorMain_SetMode(3);
    ZorInterfaceJeu_OpenInventaire();
    ZorInterfaceJeu_SetObjetEnMain(DefName_GetIdNameCool(kDefObjets, "PLUME"));
    ZorWarp_Mouse().cursorX = 300;
    ZorWarp_Mouse().cursorY = 200;
    for (int i = 0; i < 10; ++i) Frame();  // the bar fades in
  }
  ~OpenInventory() {
    ZorInterfaceJeu_CloseInventaire();
    ZorSuiveur_MainClose();
    ZorInventaire_MainClose();
    ZorInventaire_Clear();
    ZorInterfaceJeu_MainClose();
    ZorWarp_DestroyRenderer();
    ZorNav_MainClose();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    DefName_Reset();
    std::filesystem::current_path(previousFolder_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // Whether the frames measure the open inventory with its bar opaque.
  static bool Open() {
    return ZorInterfaceJeu_IsInventaireOpen() && ZorInterfaceJeu_GetView().barOpacity == 1.0f;
  }
  void Frame() {
    display_.Backend().AdvanceClock(0.03);
    ZorInterfaceJeu_Continue();
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previousFolder_;
  benchsupport::HeadlessDisplay display_{kWidth, kHeight, PixelFormatId::X8R8G8B8};
  std::string table_;
};

void BM_FrameMemcpyBaseline1024(benchmark::State& state) { benchsupport::MemcpyFrame1024(state); }
BENCHMARK(BM_FrameMemcpyBaseline1024);

void BM_InventoryFrameOverPanorama1024(benchmark::State& state) {
  OpenInventory inventory(true);
  if (!OpenInventory::Open()) {
    state.SkipWithError("the inventory is not open");
    return;
  }
  for (auto _ : state) inventory.Frame();
  if (!OpenInventory::Open()) state.SkipWithError("the inventory closed during the frames");
}
BENCHMARK(BM_InventoryFrameOverPanorama1024);

void BM_InventoryFrameOverFixedPicture1024(benchmark::State& state) {
  OpenInventory inventory(false);
  if (!OpenInventory::Open()) {
    state.SkipWithError("the inventory is not open");
    return;
  }
  for (auto _ : state) inventory.Frame();
  if (!OpenInventory::Open()) state.SkipWithError("the inventory closed during the frames");
}
BENCHMARK(BM_InventoryFrameOverFixedPicture1024);

}  // namespace
