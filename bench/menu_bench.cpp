// The menus: one frame of the sample's main page at 1024 x 768 in 32 bits with a button's tooltip
// shown and the pointer drawn, against a memcpy of the frame in the same run.
#include "FrameBaseline.h"
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "platform/Gdi.h"
#include "scenario/DefName.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorWarp.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/MenuSample.h"
#include "tests/writers/ShellSample.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "ui/Menu.h"
#include "ui/ZorFont.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorSpr.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;

// The sample written into a folder of its own, the headless display at 1024 x 768 in 32 bits, the
// menus loaded and the main page shown with the pointer resting on "BT_OUTIL" past its tooltip's
// delay.
class MainPage {
 public:
  MainPage() {
    folder_ = std::filesystem::temp_directory_path() / ("zorbench-menu-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    ok_ = fixtures::WriteShellSample(folder_.string()) && fixtures::WriteInterfaceSample(folder_.string()) &&
          fixtures::WriteMenuSample(folder_.string());
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    platform::gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
    // The edition before the default configuration, whose texture size depends on it.
    ZorMain_SetEdition("FLA");
    display_.emplace(kWidth, kHeight, PixelFormatId::X8R8G8B8);
    ZorMain_SetSubtitleLanguage("gbr");
    Spr_SetCpuProbe(testsupport::PentiumIIProbe);
    table_ = fixtures::DefNamesText(fixtures::SampleDefNames());
    DefName_Init(table_.data(), table_.size());
    ZorFont_MainInit();
    ZorSpr_MainInit();
    ZorNav_MainInit();
    ZorWarp_ResetMouse();
    ZorInterfaceJeu_InitModule();
    Menu_Reset();
    Menu_MainInit();
    ZorMain_SetMode(7);
    // No profile chosen, whatever a benchmark before left: the main page without a game.
    ZorSave_SetProfil(0);
    Menu_Escape();
    CElementInterface* load = Menu_GetPage(MenuPage::kPrinc).GetElement("BT_OUTIL");
    int64_t left = 0, top = 0;
    if (load == nullptr || !load->GetPlace(left, top)) ok_ = false;
    ZorWarp_Mouse().cursorX = static_cast<int32_t>(left + 20);
    ZorWarp_Mouse().cursorY = static_cast<int32_t>(top + 20);
    for (int i = 0; i < 30; ++i) Frame();  // past the tooltip's delay
    ok_ = ok_ && Element_GetBulleShown();
  }
  ~MainPage() {
    Menu_Reset();
    ZorInterfaceJeu_ClearCurseur();
    ZorInterfaceJeu_MainClose();
    ZorNav_MainClose();
    ZorFont_MainClose();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    DefName_Reset();
    platform::gdi::ResetForTests();
    Element_GetMenuSurface().Free();
    display_.reset();
    std::filesystem::current_path(previousFolder_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  bool Ok() const { return ok_; }
  void Frame() {
    display_->Backend().AdvanceClock(0.03);
    Menu_Continue();
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previousFolder_;
  std::optional<benchsupport::HeadlessDisplay> display_;
  std::string table_;
  bool ok_ = false;
};

void BM_MenuFrameMemcpyBaseline1024(benchmark::State& state) { benchsupport::MemcpyFrame1024(state); }
BENCHMARK(BM_MenuFrameMemcpyBaseline1024);

void BM_MainPageFrameWithTooltip1024(benchmark::State& state) {
  MainPage page;
  if (!page.Ok()) {
    state.SkipWithError("the sample's main page did not show its tooltip");
    return;
  }
  for (auto _ : state) page.Frame();
}
BENCHMARK(BM_MainPageFrameWithTooltip1024);

}  // namespace
