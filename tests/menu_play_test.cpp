// The menus as a player meets them in the real program on the sample data, without a window:
// clicks that land on nothing, display changes in a view, and loads and saves that fail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Clock.h"
#include "app/DebugStream.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "gfx/Surface.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "panorama/Frame.h"
#include "panorama/ZorCube.h"
#include "scenario/DefName.h"
#include "scenario/Dialogue.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWarp.h"
#include "tests/support/CubeSampler.h"
#include "tests/support/ProgramScript.h"
#include "tests/support/StillFolderTimes.h"
#include "tests/writers/ShellSample.h"
#include "tests/writers/WamWriter.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/SprWriter.h"
#include "ui/Menu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"

namespace {

class MenuPlay : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    // A run that quit on a page leaves the menus' state behind in this process.
    Menu_Reset();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }

  // A pixel of the last frame shown, 0xRRGGBB.
  uint32_t FramePixel(int x, int y) const {
    const platform::HeadlessBackend::Frame& frame = script_->LastFrame();
    uint32_t pixel = 0;
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 4;
    if (x >= 0 && y >= 0 && x < frame.width && frame.pixels.size() >= at + 4) std::memcpy(&pixel, frame.pixels.data() + at, 4);
    return pixel & 0xFFFFFF;
  }
  static bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
        return false;
    return true;
  }
  // Whether the frame beside its centre (clear of the crosshair) shows the texel of the view's face
  // that the camera looks at there, the faces read from the view's own file.
  ::testing::AssertionResult CentreShowsTheView() const {
    const platform::HeadlessBackend::Frame& frame = script_->LastFrame();
    const int x = frame.width / 2 + 8, y = frame.height / 2 + 8;
    const CString path = ZorFile_GetWarpPath(CString(ZorWarp_GetVueName()));
    const ZorCubePictureHolder picture = ZorCube_OpenPicture(path);
    const uint32_t side = ZorCube_SideOfPicture(*picture);
    if (side == 0) return ::testing::AssertionFailure() << "no faces for view " << ZorWarp_GetVueName();
    std::array<CMipMapSurface, 6> faces;
    std::array<CMipMapSurface*, 6> pointers{};
    for (size_t i = 0; i < 6; ++i) {
      faces[i].Create(side, side, ZorCube_FacePixelFormat(), 0, 1);
      pointers[i] = &faces[i];
    }
    ZorCube_LoadPicture(ZorCubeFaces(pointers), *picture);
    CCamera& camera = ZorWarp_GetCamera();
    const testsupport::CubeHit hit = testsupport::HitCube(
        testsupport::PixelRay(camera, CMatrix3(camera.frame.GetOrientation(*CFrame::Root)), x, y));
    CMipMapSurface& face = faces[static_cast<size_t>(hit.face)];
    CSurfaceLock lock(face, CSurfaceLock::kRead);
    const int32_t r = static_cast<int32_t>(side);
    const uint32_t want = testsupport::Read32(face, testsupport::TexelOf(hit.u, r), testsupport::TexelOf(hit.v, r)) & 0xFFFFFF;
    const uint32_t got = FramePixel(x, y);
    if (want == 0 || !Near(want, got, 40))
      return ::testing::AssertionFailure() << std::hex << "frame 0x" << got << ", face " << hit.face << " 0x" << want;
    return ::testing::AssertionSuccess();
  }
  // White text pixels in a rectangle of the last frame.
  int Bright(int left, int top, int right, int bottom) const {
    int count = 0;
    for (int y = std::max(0, top); y < bottom; ++y)
      for (int x = std::max(0, left); x < right; ++x) count += Near(FramePixel(x, y), 0xFFFFFF, 60) ? 1 : 0;
    return count;
  }
  // Whether the last frame shows, in its lower half, a box of the tooltips' fill with text in it
  // (where the menus tell the player what went wrong).
  bool NoticeBoxShown() const {
    const platform::HeadlessBackend::Frame& frame = script_->LastFrame();
    int fill = 0, left = frame.width, right = -1, top = frame.height, bottom = -1;
    for (int y = frame.height / 2; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        if (FramePixel(x, y) == (kBulleFill & 0xFFFFFF)) {
          ++fill;
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
    return fill > 200 && Bright(left, top, right, bottom) > 10;
  }
  static bool NoticeShownNow() { return !Menu_State().notice.IsEmpty() && GetClockTime() < Menu_State().noticeUntil; }
  static std::string SaveBytes(int slot) {
    return testsupport::ReadWholeFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(slot))));
  }
  // A spot of a page where no element takes a click.
  static bool EmptySpot(MenuPage page, int& x, int& y) {
    CInterface& p = Menu_GetPage(page);
    for (y = 8; y < ZorDisplay_GetScreenHeight(); y += 16)
      for (x = 8; x < ZorDisplay_GetScreenWidth(); x += 16) {
        bool taken = false;
        for (const CElementInterface& e : p.elements) taken = taken || (e.displayed && e.clickable && e.Hits(x, y));
        if (!taken) return true;
      }
    return false;
  }

  // Press and release where the pointer is now.
  void PressRelease(const std::string& name) {
    Then(name + " (press)", [] { return true; }, [this] { Button(true); });
    Then(name + " (release)", [] { return true; }, [this] { Button(false); });
  }
  // The logo skipped by Escape, then the start page.
  void ToStartPage() {
    Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    Wait("after the logo", 20);
    Then("start page", [] { return OnPage(0) && ZorMain_GetMode() == 7; }, [] {});
  }
  // Escape on the start page, before any game, then the option page.
  void StartPageToOptions() {
    ToStartPage();
    Then("main page", [] { return OnPage(0); }, [this] { Key(1); });
    ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  }
  // From the start page into profile 1's new game, then Escape: the main page over the game.
  void StartGameAndOpenMenu() {
    ToStartPage();
    ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
    Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
    Wait("playing", 25);
    Then("Escape", [] { return ZorMain_GetMode() == 3; }, [this] { Key(1); });
  }
  // A save in slot 1 from the main page over the game.
  void SaveFromTheMainPage() {
    ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
    ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  }
  // Slot 1's save copied to slots 2 to `last`, all of them an hour old (older than any save made
  // next) or stamped `age` from now, and slot `removed` (0: none) taken away.
  static void CopiesOfTheFirstSave(int last, int removed, std::chrono::hours age = std::chrono::hours(-1)) {
    const std::string first = std::string(ZorFile_NativePath(ZorSave_GameSavePath(1)));
    const auto old = std::filesystem::file_time_type::clock::now() + age;
    for (int slot = 1; slot <= last; ++slot) {
      const std::string copy = std::string(ZorFile_NativePath(ZorSave_GameSavePath(slot)));
      if (slot > 1) std::filesystem::copy_file(first, copy);
      std::filesystem::last_write_time(copy, old);
    }
    if (removed > 0) std::filesystem::remove(std::string(ZorFile_NativePath(ZorSave_GameSavePath(removed))));
  }
  // From the Load page back into the game, which goes on with flag 77 set and its view shown;
  // then the end of the run.
  void BackToTheGameKept() {
    ClickOn("back from load", [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
    ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
    Wait("playing again", 10);
    Then("the game kept", [] { return ZorMain_GetMode() == 3; }, [this] {
      EXPECT_EQ(Interp_Flags[77], 1);
      EXPECT_TRUE(CentreShowsTheView());
      Quit();
    });
  }
};

// A click that lands on nothing a page acts on (an empty spot, a slider) is used up by that page:
// moving the pointer onto a button afterwards does not press it.
TEST_F(MenuPlay, AClickOnNothingIsUsedUpOnEveryPage) {
  StartGameAndOpenMenu();
  // A save, so that the load page's first slot holds one.
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  // Load page: the slider pressed at its top, then the pointer onto slot 1.
  Then("slider top", [] { return InMenu(2) && Menu_State().saveCount == 1; }, [this] {
    CElementInterface* s = E(MenuPage::kLoad, "SL_LOAD");
    int64_t left = 0, top = 0;
    ASSERT_TRUE(s != nullptr && s->GetPlace(left, top));
    MoveTo(static_cast<int>(left + s->w / 2), static_cast<int>(top + 1));
  });
  PressRelease("slider");
  auto onto = [this](const std::string& name, MenuPage page, const char* element) {
    Then(name, [] { return true; }, [this, page, element] {
      int x = 0, y = 0;
      ASSERT_TRUE(Middle(page, element, x, y)) << element;
      MoveTo(x, y);
    });
    Wait(name + " (rest)", 30);
  };
  onto("onto slot 1", MenuPage::kLoad, "SAVE1");
  Then("still on the load page", [] { return true; }, [] {
    EXPECT_TRUE(InMenu(2));
    EXPECT_EQ(ZorMain_GetMode(), 7);
  });
  ClickOn("back from load", [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
  // Sound page: a click on a slider, then the pointer onto Back.
  ClickOn("sound page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OUTIL");
  Then("music slider", [] { return InMenu(4); }, [this] {
    int x = 0, y = 0;
    ASSERT_TRUE(Middle(MenuPage::kOutil, "SL_MUSIC", x, y));
    MoveTo(x, y);
  });
  PressRelease("music slider");
  onto("onto sound Back", MenuPage::kOutil, "BT_BACK");
  Then("still on the sound page", [] { return true; }, [] { EXPECT_TRUE(InMenu(4)); });
  ClickOn("back from sound", [] { return InMenu(4); }, MenuPage::kOutil, "BT_BACK");
  // Option page: a click on an empty spot, then the pointer onto Languages.
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  Then("option empty spot", [] { return InMenu(5); }, [this] {
    int x = 0, y = 0;
    ASSERT_TRUE(EmptySpot(MenuPage::kOption, x, y));
    MoveTo(x, y);
  });
  PressRelease("option empty spot");
  onto("onto Languages", MenuPage::kOption, "BT_LANGUE");
  Then("still on the option page", [] { return true; }, [] { EXPECT_TRUE(InMenu(5)); });
  // Language page: a click on an empty spot, then the pointer onto the text language's ">".
  ClickOn("language page", [] { return InMenu(5); }, MenuPage::kOption, "BT_LANGUE");
  Then("language empty spot", [] { return InMenu(6); }, [this] {
    int x = 0, y = 0;
    ASSERT_TRUE(EmptySpot(MenuPage::kLangue, x, y));
    MoveTo(x, y);
  });
  PressRelease("language empty spot");
  onto("onto the next text language", MenuPage::kLangue, "BT_ST_DN");
  Then("text language kept", [] { return true; }, [this] {
    EXPECT_TRUE(InMenu(6));
    EXPECT_EQ(ZorMain_GetSubtitleLanguage(), "gbr");
    Quit();
  });

  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// A double click (two presses 0.1 s apart) on what takes the player into a view facing the towers'
// click zone (Back to the game, a save on the load page, the profile on the start page) acts once:
// the second press does not click the zone. A single click later does.
TEST_F(MenuPlay, ADoubleClickIntoAViewActsOnce) {
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  Then("the save moved to view 3", [] { return OnPage(1); }, [] {
    std::string text = SaveBytes(1);
    const size_t view = text.find("\nVue = 1");
    ASSERT_NE(view, std::string::npos);
    text.replace(view, 8, "\nVue = 3");
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))),
                                    std::vector<uint8_t>(text.begin(), text.end())));
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("view 3's save", [] { return InMenu(2) && Menu_State().saveCount == 1; }, MenuPage::kLoad, "SAVE1");
  auto towers = [] {
    const WamZclic* zone = ZorNav_State().zoneUnderCentre;
    return zone != nullptr && std::string(zone->name) == "HANOI";
  };
  // View 3 faces the boxes' zone; the towers' lies above it.
  Then("look up", [] { return ZorMain_GetMode() == 3 && ZorWarp_GetVueNumber() == 3; }, [] { ZorWarp_AddPitch(-0.6f); });
  Wait("looked up", 3);
  Then("facing the towers", [] { return true; }, [towers] {
    if (!towers()) ZorWarp_AddPitch(1.2f);
  });
  Wait("facing", 3);
  Then("Escape", [towers] { return towers(); }, [this] { Key(1); });
  SaveFromTheMainPage();
  auto doubleClickOn = [this](const std::string& name, std::function<bool()> ready, MenuPage page, const char* element) {
    auto first = std::make_shared<double>(0.0);
    Then(name, std::move(ready), [this, page, element] {
      int x = 0, y = 0;
      EXPECT_TRUE(Middle(page, element, x, y)) << element;
      MoveTo(x, y);
    });
    Then(name + " (press)", [] { return true; }, [this, first] {
      *first = GetClockTime();
      Button(true);
    });
    Then(name + " (release)", [] { return true; }, [this] { Button(false); });
    Then(name + " (second press)", [first] { return GetClockTime() >= *first + 0.1; }, [this] { Button(true); });
    Then(name + " (second release)", [] { return true; }, [this] { Button(false); });
    Wait(name + " (after)", 10);
    Then(name + " (acted once)", [] { return true; }, [this, name] {
      EXPECT_EQ(ZorMain_GetMode(), 3) << name;
      EXPECT_EQ(Interp_Flags[37], 0) << name;
      EXPECT_EQ(ZorWarp_GetVueNumber(), 3) << name;
      Key(1);
    });
  };
  doubleClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  ClickOn("load page again", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  doubleClickOn("the towers' save", [] { return InMenu(2) && Menu_State().saveCount == 2; }, MenuPage::kLoad, "SAVE1");
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  doubleClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  // Once in the view, a click on the zone starts the towers.
  Then("Escape closed", [] { return OnPage(1); }, [this] { Key(1); });
  Wait("back in the view", 10);
  Then("a click on the towers", [towers] { return ZorMain_GetMode() == 3 && towers(); }, [this] { Button(true); });
  Then("its release", [] { return true; }, [this] { Button(false); });
  Wait("the towers", 5);
  Then("the towers started", [] { return true; }, [this] {
    EXPECT_EQ(ZorMain_GetMode(), 19);
    EXPECT_EQ(Interp_Flags[37], 1);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// In a view, Escape, Options, a new screen size, Back, Back to the game: the panorama shows its
// faces again, facing where it faced.
TEST_F(MenuPlay, AfterADisplayChangeTheViewShowsItsFacesAgain) {
  StartGameAndOpenMenu();
  auto facing = std::make_shared<CQuaternion>();
  Then("facing", [] { return OnPage(1); }, [facing] {
    *facing = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
  });
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  ClickOn("resolution", [] { return InMenu(5); }, MenuPage::kOption, "BT_RESOLUTION");
  ClickOn("back from options", [] { return InMenu(5) && E(MenuPage::kOption, "BT_RESOLUTION")->frame == 2; },
          MenuPage::kOption, "BT_BACK");
  ClickOn("back to the game", [] { return OnPage(1) && ZorDisplay_GetScreenWidth() == 1024; }, MenuPage::kPrinc,
          "BT_BACK");
  Then("in the game again", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("a few frames", 10);
  Then("the view's faces", [] { return true; }, [this, facing] {
    EXPECT_EQ(script_->LastFrame().width, 1024);
    EXPECT_TRUE(CentreShowsTheView());
    const CQuaternion now = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
    EXPECT_NEAR(std::fabs(now.x * facing->x + now.y * facing->y + now.z * facing->z + now.w * facing->w), 1.0f, 1e-3f);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// Before any game (Escape on the start page), a new screen size reopens the banks it needs but no
// topic bank: no game has named one yet.
TEST_F(MenuPlay, AScreenSizeChangeBeforeAnyGameOpensNoTopicBank) {
  StartPageToOptions();
  ClickOn("resolution", [] { return InMenu(5); }, MenuPage::kOption, "BT_RESOLUTION");
  ClickOn("back from options", [] { return InMenu(5) && E(MenuPage::kOption, "BT_RESOLUTION")->frame == 2; },
          MenuPage::kOption, "BT_BACK");
  Then("1024 x 768", [] { return OnPage(1); }, [this] {
    EXPECT_EQ(ZorDisplay_GetScreenWidth(), 1024);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_FALSE(Logged("le fichier .spr est introuvable"));
}

// In a window on a 32-bit desktop, "16 bits" and Back: the game draws in 16 bits, and the window
// shows its 5-6-5 colours; the option page shows 16 bits in force.
TEST_F(MenuPlay, SixteenBitsChosenInAWindowDrawInSixteenBits) {
  // The top of the option page, its title on its plain colour, as the 32-bit game draws it.
  constexpr int kBandRows = 100;
  std::vector<uint8_t> band32;
  auto band = [this] {
    const platform::HeadlessBackend::Frame& f = script_->LastFrame();
    return std::vector<uint8_t>(f.pixels.begin(), f.pixels.begin() + ptrdiff_t{kBandRows} * f.width * 4);
  };
  StartPageToOptions();
  Wait("option page shown", 3);
  Then("option page in 32 bits", [] { return InMenu(5); }, [&] { band32 = band(); });
  ClickOn("16 bits", [] { return InMenu(5); }, MenuPage::kOption, "BT_16BITS");
  ClickOn("back from options", [] { return InMenu(5) && !E(MenuPage::kOption, "BT_16BITS")->clickable; },
          MenuPage::kOption, "BT_BACK");
  Then("main page", [] { return OnPage(1); }, [] { EXPECT_EQ(ZorDisplay_GetBitsPerPixel(), 16); });
  Wait("main page shown", 3);
  Then("main page drawn", [] { return true; }, [this] {
    const platform::HeadlessBackend::Frame& f = script_->LastFrame();
    ASSERT_EQ(f.layout.bitsPerPixel, 32);  // the desktop's
    size_t off565 = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < f.pixels.size(); i += 4) {
      const uint32_t b = f.pixels[i], g = f.pixels[i + 1], r = f.pixels[i + 2];
      if (r != ((r & 0xF8) | (r >> 5)) || g != ((g & 0xFC) | (g >> 6)) || b != ((b & 0xF8) | (b >> 5))) ++off565;
      colours.insert(r << 16 | g << 8 | b);
    }
    EXPECT_EQ(off565, 0u);
    EXPECT_GT(colours.size(), 4u);  // the page, not a blank frame
  });
  ClickOn("options again", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  Wait("option page shown again", 3);
  Then("16 bits in force", [] { return InMenu(5); }, [&] {
    // The same colours, only with the bits 5-6-5 keeps: none computed for the old depth.
    const std::vector<uint8_t> band16 = band();
    ASSERT_EQ(band16.size(), band32.size());
    size_t wrong = 0;
    for (size_t i = 0; i + 3 < band32.size(); i += 4) {
      const uint32_t b = band32[i], g = band32[i + 1], r = band32[i + 2];
      if (band16[i] != ((b & 0xF8) | (b >> 5)) || band16[i + 1] != ((g & 0xFC) | (g >> 6)) ||
          band16[i + 2] != ((r & 0xF8) | (r >> 5)))
        ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(E(MenuPage::kOption, "BT_16BITS")->clickable);
    EXPECT_TRUE(E(MenuPage::kOption, "BT_32BITS")->clickable);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_FALSE(Logged("le pixel format obtenu n'est pas celui demande"));
}

// A game begun at 1024 x 768, then the screen made 640 x 480 in the menus: a follower's topics
// open inside the smaller screen, where a click on the first one runs it.
TEST_F(MenuPlay, TheTopicsOfAFollowerOpenInsideTheScreenAfterASizeChange) {
  const std::string cfgPath = "Datas/Zorvania4.cfg";
  std::string cfg = Read(cfgPath);
  const size_t at = cfg.find("Resolution");
  ASSERT_NE(at, std::string::npos);
  cfg.erase(at, cfg.find('\n', at) + 1 - at);  // the default size, 1024 x 768
  Write(cfgPath, cfg);
  StartGameAndOpenMenu();
  ClickOn("option page", [] { return OnPage(1) && ZorDisplay_GetScreenWidth() == 1024; }, MenuPage::kPrinc,
          "BT_OPTION");
  ClickOn("resolution", [] { return InMenu(5); }, MenuPage::kOption, "BT_RESOLUTION");
  ClickOn("back from options", [] { return InMenu(5) && E(MenuPage::kOption, "BT_RESOLUTION")->frame == 0; },
          MenuPage::kOption, "BT_BACK");
  ClickOn("back to the game", [] { return OnPage(1) && ZorDisplay_GetScreenWidth() == 640; }, MenuPage::kPrinc,
          "BT_BACK");
  Then("inventory", [] { return ZorMain_GetMode() == 3; }, [this] { RightClick(); });
  // The guide's portrait, top left.
  Then("onto the guide", [] { return ZorMain_GetMode() == 8; }, [this] { MoveTo(50, 50); });
  PressRelease("the guide");
  Wait("topics drawn", 5);
  Then("first topic", [] { return ZorMain_GetMode() == 9; }, [this] {
    const ZorSujetLayout& l = ZorSujet_GetLayout();
    int32_t x = 0, y = 0;
    ZorSujet_GetChooserPosition(&x, &y);
    // Two topics: one column of two cells, all of it on the screen.
    EXPECT_EQ(l.cellWidth, 64);
    EXPECT_LE(x + l.cellWidth, ZorDisplay_GetWidth());
    EXPECT_LE(y + 2 * l.cellHeight, ZorDisplay_GetHeight());
    MoveTo(x + l.cellWidth / 2, y + l.cellHeight / 2);
  });
  PressRelease("the temple topic");
  Then("the topic's block ran", [] { return ZorMain_GetMode() == 3; }, [this] {
    EXPECT_EQ(Interp_Flags[4], 1);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// French texts chosen on the language page: the dialogues' texts are read again, in French, and
// no text file is missing.
TEST_F(MenuPlay, FrenchTextsGiveTheDialoguesInFrench) {
  StartPageToOptions();
  ClickOn("languages", [] { return InMenu(5); }, MenuPage::kOption, "BT_LANGUE");
  ClickOn("next text language", [] { return InMenu(6); }, MenuPage::kLangue, "BT_ST_DN");
  ClickOn("back from languages", [] { return InMenu(6) && ZorMain_GetSubtitleLanguage() == "fra"; },
          MenuPage::kLangue, "BT_BACK");
  Then("options again", [] { return InMenu(5); }, [this] {
    const std::vector<fixtures::DialLineSpec> french = fixtures::SampleDialLinesFrench();
    for (const fixtures::DialLineSpec& line : french)
      EXPECT_EQ(std::string(CDialogue::GetTextFromDial(line.dialogue, line.reply).c_str()), line.text) << line.dialogue;
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_FALSE(Logged("dial.txt"));
  EXPECT_FALSE(Logged("numero de dialogue incorrect"));
}

// The configuration kept from an earlier run asks for big textures, but the data's faces are
// smaller: the view still shows them, and the stored choice stays as it was.
TEST_F(MenuPlay, BigTexturesOverSmallerFacesStillShowTheView) {
  const std::string cfgPath = "Datas/Zorvania4.cfg";
  std::string cfg = Read(cfgPath);
  const size_t at = cfg.find("WarpRes");
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(cfg.find(std::to_string(fixtures::kSampleWarpRes), at), std::string::npos);
  cfg.replace(at, cfg.find('\n', at) - at, "WarpRes\t= 1024");
  Write(cfgPath, cfg);
  ToStartPage();
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("a few frames", 25);
  Then("the view's faces", [] { return ZorMain_GetMode() == 3; }, [this] {
    EXPECT_TRUE(CentreShowsTheView());
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  const std::string kept = Read(cfgPath);
  const size_t line = kept.find("WarpRes");
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(kept.substr(line, kept.find('\n', line) - line).find("1024") != std::string::npos, true);
}

// The profile's last save, cut short after it was made (a damaged disc): on the load page it keeps
// the running game and says so on the screen; the profile goes on from the save before it, which
// loads, and says so over the game.
TEST_F(MenuPlay, ADamagedSaveKeepsTheGameAndIsToldOnTheScreen) {
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  ClickOn("second save", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(1)); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes again", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  auto objects = std::make_shared<int>(0);
  Then("the second save damaged", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(2)); }, [objects] {
    const std::string good = SaveBytes(1);
    ASSERT_GT(good.size(), 100u);
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(2))),
                                    std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))));
    Interp_Flags[77] = 1;
    *objects = ZorInventaire_GetNbObjet();
    ASSERT_GT(*objects, 0);
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("slot 1", [] { return InMenu(2) && Menu_State().saveCount == 2; }, MenuPage::kLoad, "SAVE1");
  Wait("after the click", 5);
  Then("refused", [] { return true; }, [this, objects] {
    EXPECT_TRUE(InMenu(2));
    EXPECT_EQ(Interp_Flags[77], 1);
    EXPECT_EQ(ZorInventaire_GetNbObjet(), *objects);
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
    EXPECT_TRUE(NoticeBoxShown());
  });
  // The game goes on where it was.
  ClickOn("back from load", [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Wait("playing again", 10);
  Then("the game kept", [] { return ZorMain_GetMode() == 3; }, [this] {
    EXPECT_EQ(Interp_Flags[77], 1);
    EXPECT_TRUE(CentreShowsTheView());
    Key(1);
  });
  // The start page: profile 1's last save is the damaged one, the one before it good.
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  Then("no notice", [] { return OnPage(0) && !NoticeShownNow(); }, [] {});
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Wait("after the profile", 5);
  Then("the good save played", [] { return true; }, [this, objects] {
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(ZorSave_GetProfil(), 1);
    EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(1));
    EXPECT_EQ(Interp_Flags[77], 0);
    EXPECT_EQ(ZorInventaire_GetNbObjet(), *objects);
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
    EXPECT_TRUE(NoticeBoxShown());
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// A save that reads well but whose chapter's initial block leaves a place without the saved view
// is refused on the load page: the running game stays whole and the player is told.
TEST_F(MenuPlay, ASaveThatCannotBeEnteredKeepsTheGame) {
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  auto vue = std::make_shared<int32_t>(0);
  Then("a save of another scene", [] { return OnPage(1); }, [vue] {
    WriteASaveThatCannotBeEntered();
    Interp_Flags[77] = 1;
    *vue = Interp_GetVar(InterpVar::kVue);
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("the other scene's save", [] { return InMenu(2) && Menu_State().saveCount == 2; }, MenuPage::kLoad, "SAVE1");
  Wait("after the click", 5);
  Then("refused", [] { return true; }, [this, vue] {
    EXPECT_TRUE(InMenu(2));
    EXPECT_EQ(Interp_Flags[77], 1);
    EXPECT_EQ(Interp_GetVar(InterpVar::kVue), *vue);
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
    EXPECT_TRUE(NoticeBoxShown());
  });
  BackToTheGameKept();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// At 800 x 600, the tooltip of "Invert mouse", whose button ends near the screen's right edge, is
// pulled inside the screen with its frame: the right border is on the screen.
TEST_F(MenuPlay, TheTooltipAtTheScreensRightEdgeKeepsItsFrame) {
  StartPageToOptions();
  Then("pointing at Invert mouse's right end", [] { return InMenu(5); }, [this] {
    EXPECT_EQ(ZorDisplay_GetScreenWidth(), 800);
    CElementInterface* e = E(MenuPage::kOption, "BT_SOURIS");
    int64_t left = 0, top = 0;
    ASSERT_TRUE(e != nullptr && e->GetPlace(left, top));
    MoveTo(static_cast<int>(left + e->w - 10), static_cast<int>(top + e->h / 2));
  });
  Wait("tooltip delay", 80);
  Then("its whole frame on the screen", [] { return Element_GetBulleShown(); }, [this] {
    const CRectangle r = Element_GetBulleRect();
    EXPECT_LT(r.right + kBulleFrame, 800);
    const int middle = (r.top + r.bottom) / 2;
    EXPECT_EQ(FramePixel(r.right + kBulleFrame, middle), kBulleDark & 0xFFFFFF);
    EXPECT_EQ(FramePixel(r.right + 1, middle), kBulleDark & 0xFFFFFF);
    EXPECT_EQ(FramePixel(r.right, middle), kBulleInner & 0xFFFFFF);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// Chapters 996 and 997 with lines added to their initial blocks (first: right after "/INIT";
// last: just before "/FININIT"), and three saves of the sample game in slot 1 moved to other
// chapters: game save 2 (the profile's last) and quick saves 1 and 2.
void WriteChainOfLoads(const std::map<int, std::pair<std::vector<std::string>, std::vector<std::string>>>& chapters,
                       int game2, int quick1, int quick2) {
  for (const auto& [chapter, added] : chapters) {
    std::vector<std::string> lines = fixtures::SampleChapterLines();
    const auto init = std::find(lines.begin(), lines.end(), "/INIT");
    ASSERT_NE(init, lines.end());
    lines.insert(init + 1, added.first.begin(), added.first.end());
    const auto finInit = std::find(lines.begin(), lines.end(), "/FININIT");
    ASSERT_NE(finInit, lines.end());
    lines.insert(finInit, added.second.begin(), added.second.end());
    const std::string text = fixtures::ChapterText(lines);
    ASSERT_TRUE(fixtures::WriteFile(
        std::string(ZorFile_NativePath(ZorFile_GetScenarPath(CString(fixtures::ChapterFileName(chapter))))),
        std::vector<uint8_t>(text.begin(), text.end())));
  }
  const std::string good = testsupport::ReadWholeFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))));
  const size_t at = good.find("\nChapitre = ");
  ASSERT_NE(at, std::string::npos);
  const auto inChapter = [&](int chapter) {
    std::string text = good;
    text.replace(at, text.find('\n', at + 1) - at, "\nChapitre = " + std::to_string(chapter));
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(2))), inChapter(game2)));
  testsupport::RecordSaves({2, 1});
  ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_QuickSavePath(1))), inChapter(quick1)));
  ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_QuickSavePath(2))), inChapter(quick2)));
}

// Two chapters whose initial blocks load each other's quick save for ever: the load from the Load
// page is refused with a warning once the chain passes the bound of chained initial blocks, the
// game from before it comes back whole, and nothing ends the program.
TEST_F(MenuPlay, ALoadThatLeadsBackToItselfKeepsTheGame) {
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  struct Kept {
    int32_t vue = 0;
    int32_t chapter = 0;
    int objects = 0;
  };
  auto kept = std::make_shared<Kept>();
  Then("chapters 996 and 997 loading each other, and their saves", [] { return OnPage(1); }, [kept] {
    // Chapter 996 loads quick save 2 (chapter 997), which loads quick save 1 (chapter 996).
    WriteChainOfLoads({{996, {{"/set(LOAD=2)"}, {}}}, {997, {{"/set(LOAD=1)"}, {}}}}, 996, 996, 997);
    Interp_Flags[77] = 1;
    kept->vue = Interp_GetVar(InterpVar::kVue);
    kept->chapter = Interp_GetVar(InterpVar::kChapter);
    kept->objects = ZorInventaire_GetNbObjet();
    ASSERT_GT(kept->objects, 0);
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("the save of chapter 996", [] { return InMenu(2) && Menu_State().saveCount == 2; }, MenuPage::kLoad, "SAVE1");
  Wait("after the click", 5);
  Then("refused, the game kept", [] { return true; }, [this, kept] {
    EXPECT_TRUE(script_->MessageBoxes().empty());
    EXPECT_TRUE(Logged("chargements en boucle refuses : game1_2.sav -> quick1_2.sav -> quick1_1.sav -> ... ("));
    EXPECT_TRUE(Logged("(" + std::to_string(kInterpMaxInitChapters) + " chargements sans fin) ; retour a la partie d'avant"));
    EXPECT_TRUE(InMenu(2));
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
    EXPECT_TRUE(NoticeBoxShown());
    EXPECT_EQ(Interp_Flags[77], 1);
    EXPECT_EQ(Interp_GetVar(InterpVar::kVue), kept->vue);
    EXPECT_EQ(Interp_GetVar(InterpVar::kChapter), kept->chapter);
    EXPECT_EQ(Interp_GetVar(InterpVar::kLoading), 0);
    EXPECT_EQ(ZorInventaire_GetNbObjet(), kept->objects);
  });
  BackToTheGameKept();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// A chain of loads that names a save again and still ends, since the flags its initial blocks set
// carry over from one to the next: game 1_2 (chapter 997) -> quick 1_1 (chapter 996, which loads
// quick 1_2 only while flag 90 is 0, and sets it) -> quick 1_2 (chapter 997) -> quick 1_1 again,
// which loads nothing more. The load is played to its end: the game of quick 1_1 in the panorama.
TEST_F(MenuPlay, AChainOfLoadsThatEndsIsPlayedToItsEnd) {
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  Then("chapters 996 and 997, and their saves", [] { return OnPage(1); }, [] {
    WriteChainOfLoads({{996, {{}, {"/con(FLAG90=0)", "/set(FLAG90=1)", "/set(LOAD=2)"}}}, {997, {{"/set(LOAD=1)"}, {}}}},
                      997, 996, 997);
    Interp_Flags[77] = 1;
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("the save of chapter 997", [] { return InMenu(2) && Menu_State().saveCount == 2; }, MenuPage::kLoad, "SAVE1");
  Then("loaded", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing the loaded game", 10);
  Then("quick 1_1's game in the panorama", [] { return true; }, [this] {
    EXPECT_TRUE(script_->MessageBoxes().empty());
    EXPECT_FALSE(Logged("chargements en boucle refuses"));
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Interp_GetCurrentChapter(), 996);
    EXPECT_EQ(Interp_GetVar(InterpVar::kLoading), 0);
    // Chapter 996's initial block ran twice, and loaded only the first time.
    int conditionMet = 0;
    for (const std::string& line : testsupport::CapturedLines())
      conditionMet += line.find("Condition verifiee INIT : (FLAG90=0)") != std::string::npos ? 1 : 0;
    EXPECT_EQ(conditionMet, 1);
    // The saved game's flags, not the one played before the load.
    EXPECT_EQ(Interp_Flags[77], 0);
    EXPECT_TRUE(CentreShowsTheView());
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// A save whose EXIT variable asks to end the program: loaded from the start page, the game goes on
// and the log says the request was left out.
TEST_F(MenuPlay, ASaveAskingToQuitLoadsAGameThatGoesOn) {
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  Then("the save's EXIT at 1", [] { return OnPage(1); }, [] {
    std::string text = SaveBytes(1);
    // Six lines of header, then the variables in order.
    size_t at = 0;
    for (int line = 0; line < 6 + Interp_Slot(InterpVar::kExit); ++line) at = text.find('\n', at) + 1;
    ASSERT_NE(at, 0u);
    ASSERT_EQ(text.compare(at, 2, "0\n"), 0);
    text.replace(at, 1, "1");
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))),
                                    std::vector<uint8_t>(text.begin(), text.end())));
  });
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Wait("after the load", 30);
  Then("the game goes on", [] { return true; }, [this] {
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(1));
    EXPECT_EQ(Interp_GetVar(InterpVar::kExit), 0);
    EXPECT_TRUE(Logged("demande de fin du jeu de la sauvegarde ignoree (EXIT = 1)"));
    EXPECT_FALSE(Logged("Interp_GereFrame: EXIT"));
    EXPECT_TRUE(CentreShowsTheView());
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// The same refusal when the running game could not be put back (its disc's folder is gone): the
// load is refused before anything of the game changes.
TEST_F(MenuPlay, ALoadThatCouldNotPutTheGameBackChangesNothing) {
  ToStartPage();
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in view 1", [] { return ZorMain_GetMode() == 3 && Interp_GetVar(InterpVar::kVue) == 1; }, [] {});
  Wait("playing", 25);
  PressRelease("doorway to view 2");
  Then("in view 2", [] { return ZorMain_GetMode() == 3 && Interp_GetVar(InterpVar::kVue) == 2; }, [] {});
  Wait("view 2 shown", 5);
  Then("Escape", [] { return ZorMain_GetMode() == 3; }, [this] { Key(1); });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  struct Kept {
    int32_t chapter = 0;
    CQuaternion camera;
    std::string saved;
  };
  auto kept = std::make_shared<Kept>();
  const std::string cd1 = folder_.Path() + "/cd1", away = folder_.Path() + "/cd1.away";
  Then("a save of another scene on disc 2, disc 1's folder gone", [] { return OnPage(1); }, [kept, cd1, away] {
    // autre.wam holds view 5; chapter 0's initial block goes on to the village, which has none.
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorFile_GetWamPath(CString("autre.wam")))),
                                    fixtures::WamBytes(fixtures::WamViewsScene({5}))));
    std::string text = SaveBytes(1);
    const size_t wam = text.find("Wam = village.wam"), view = text.find("\nVue = ");
    ASSERT_EQ(text.compare(0, 13, "CurrentCD = 1"), 0);
    ASSERT_NE(wam, std::string::npos);
    ASSERT_NE(view, std::string::npos);
    text.replace(view, text.find('\n', view + 1) - view, "\nVue = 5");
    text.replace(wam, 17, "Wam = autre.wam");
    text.replace(0, 13, "CurrentCD = 2");
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(2))),
                                    std::vector<uint8_t>(text.begin(), text.end())));
    Interp_Flags[42] = 1;
    int cle = 0;
    ASSERT_TRUE(DefName_Find(kDefObjets, "CLE", &cle));
    ASSERT_TRUE(ZorInventaire_HasObjet(cle));
    kept->chapter = Interp_GetVar(InterpVar::kChapter);
    kept->camera = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
    // What a save of the game holds now, apart from its date.
    ASSERT_TRUE(ZorSave_Save(ZorSave_QuickSavePath(9)));
    kept->saved = testsupport::ReadWholeFile(std::string(ZorFile_NativePath(ZorSave_QuickSavePath(9))));
    std::filesystem::rename(cd1, away);
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("the other scene's save", [] { return InMenu(2) && Menu_State().saveCount == 2; }, MenuPage::kLoad, "SAVE1");
  Wait("after the click", 5);
  Then("refused, nothing changed", [] { return true; }, [kept, cd1, away] {
    std::filesystem::rename(away, cd1);
    EXPECT_TRUE(InMenu(2));
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
    EXPECT_EQ(Interp_GetVar(InterpVar::kVue), 2);
    EXPECT_EQ(Interp_GetVar(InterpVar::kChapter), kept->chapter);
    EXPECT_EQ(Interp_GetVar(InterpVar::kLoading), 0);
    EXPECT_EQ(Interp_Flags[42], 1);
    int cle = 0;
    DefName_Find(kDefObjets, "CLE", &cle);
    EXPECT_TRUE(ZorInventaire_HasObjet(cle));
    const CQuaternion now = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
    EXPECT_NEAR(std::fabs(now.x * kept->camera.x + now.y * kept->camera.y + now.z * kept->camera.z +
                          now.w * kept->camera.w), 1.0f, 1e-5f);
    ASSERT_TRUE(ZorSave_Save(ZorSave_QuickSavePath(9)));
    const std::string saved = testsupport::ReadWholeFile(std::string(ZorFile_NativePath(ZorSave_QuickSavePath(9))));
    // Apart from the date and the scenario's clock and its draws, which go on in the menus.
    const auto withoutTime = [](const std::string& text) {
      std::vector<std::string> lines;
      for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      const auto chapter = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.starts_with("Chapitre = "); });
      const size_t values = static_cast<size_t>(chapter - lines.begin()) + 1;
      for (InterpVar v : {InterpVar::kTime1, InterpVar::kTime2, InterpVar::kRnd, InterpVar::kRandom}) {
        const size_t line = values + static_cast<size_t>(Interp_Slot(v));
        if (line < lines.size()) lines[line].clear();
      }
      std::erase_if(lines, [](const std::string& line) { return line.starts_with("DateAndTime"); });
      return lines;
    };
    EXPECT_EQ(withoutTime(saved), withoutTime(kept->saved));
  });
  ClickOn("back from load", [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Wait("playing again", 10);
  Then("the game kept", [] { return ZorMain_GetMode() == 3; }, [this] {
    EXPECT_EQ(Interp_GetVar(InterpVar::kVue), 2);
    EXPECT_EQ(Interp_Flags[42], 1);
    EXPECT_TRUE(CentreShowsTheView());
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  std::error_code ec;
  if (std::filesystem::exists(away, ec)) std::filesystem::rename(away, cd1, ec);
  EXPECT_EQ(StoppedBefore(), "");
}

// A save that cannot be written returns to the main page with the failure on the screen, and the
// save already made stays whole.
TEST_F(MenuPlay, AFailedSaveIsToldOnTheScreen) {
  StartGameAndOpenMenu();
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Then("no notice for a save made", [] { return OnPage(1); }, [this] {
    EXPECT_TRUE(Menu_State().notice.IsEmpty());
    EXPECT_FALSE(NoticeBoxShown());
  });
  auto first = std::make_shared<std::string>();
  ClickOn("save over it", [first] {
    if (!OnPage(1)) return false;
    *first = SaveBytes(1);
    return true;
  }, MenuPage::kPrinc, "BT_SAVE");
  // The write fails part of the way, as on a full disc; the next free slot is slot 2, so the
  // failure is on a new file: slot 1 must stay as it was.
  Then("the disc fails", [] { return InMenu(8); }, [] { ZorFile_SetReplaceFault(10); });
  ClickOn("yes again", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Wait("after the save", 5);
  Then("told", [] { return true; }, [this, first] {
    ZorFile_SetReplaceFault(-1);
    EXPECT_TRUE(OnPage(1));
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(7));
    EXPECT_TRUE(NoticeBoxShown());
    EXPECT_EQ(SaveBytes(1), *first);
    EXPECT_FALSE(ZorFile_Exists(ZorSave_GameSavePath(2)));
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  ZorFile_SetReplaceFault(-1);
  EXPECT_EQ(StoppedBefore(), "");
}

// A file-size limit (ulimit -f) makes the system refuse writes past it. The run goes on in a child
// process with the limit set there and SIGXFSZ at its default action (which kills): the program
// turns the signal into a refused write at its start, so each writer tells its refusal once,
// naming the file and the cause, the old files stay whole, no temporary is left, and the run ends
// in order with exit code 0. Cases: a limit of 0 from the start; a limit below a save's size after
// two saves, then a third save; a limit below the settings file at the end; and, SIGPIPE at its
// default action too, an error stream whose reader is gone.
struct SizeLimitCase {
  const char* name;
  std::vector<std::string> told;  // each on exactly one line
};

class SizeLimit : public MenuPlay, public ::testing::WithParamInterface<SizeLimitCase> {
 protected:
  static void Limit(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // Runs the script in a child process after `before`; gives the child's exit code (1000 + the
  // signal for a killed one) and the lines it wrote on its debug stream.
  int RunInChild(const std::function<void()>& before, std::vector<std::string>& lines) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      ::close(out[0]);
      std::signal(SIGXFSZ, SIG_DFL);
      std::signal(SIGPIPE, SIG_DFL);
      before();
      const int code = Run();
      std::string text;
      for (const std::string& line : testsupport::CapturedLines()) text += line;
      text += "\nstopped before: " + StoppedBefore() + "\n";
      for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(out[1], text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      _exit(code == 0 && StoppedBefore().empty() ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0)
        text.append(buffer, static_cast<size_t>(n));
      else if (errno != EINTR)
        break;
    }
    ::close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    lines.clear();
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
  }
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.Path()))
      if (e.path().filename().string().find(".zorvania-") != std::string::npos) found.push_back(e.path());
    return found;
  }
};

TEST_P(SizeLimit, AWriteRefusedIsToldAndTheRunEndsInOrder) {
  const SizeLimitCase& c = GetParam();
  const std::string name = c.name;
  const std::string settings = Read("Datas/Zorvania4.cfg");
  Write("Datas/zorvania4.log", "the log of the run before\r\n");
  std::function<void()> before = [] {};
  if (name == "start-up") {
    before = [] { Limit(0); };
    ToStartPage();
    Wait("on the start page", 20);
    Then("quit", [] { return true; }, [this] { Quit(); });
  } else if (name == "closed-error-stream") {
    // The error stream piped into a program that has ended: every line written there is refused.
    before = [] {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      ::close(ends[0]);
      ASSERT_EQ(dup2(ends[1], STDERR_FILENO), STDERR_FILENO);
      SetDebugLineSink(nullptr);
    };
    ToStartPage();
    Wait("on the start page", 20);
    Then("quit", [] { return true; }, [this] { Quit(); });
  } else if (name == "save") {
    StartGameAndOpenMenu();
    SaveFromTheMainPage();
    ClickOn("second save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
    ClickOn("second yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
    Then("limited below a save", [] { return OnPage(1); }, [] { Limit(SaveBytes(1).size() - 1); });
    ClickOn("third save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
    ClickOn("refused", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
    Wait("after the save", 5);
    Then("quit", [] { return OnPage(1); }, [this] { Quit(); });
  } else {
    StartGameAndOpenMenu();
    Then("limited below the settings at the end", [] { return OnPage(1); },
         [this] {
           Limit(16);
           Quit();
         });
  }
  std::vector<std::string> lines;
  const int code = RunInChild(before, lines);
  EXPECT_EQ(code, 0);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  for (const std::string& text : c.told) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.find(text) != std::string::npos;
    EXPECT_EQ(count, 1u) << text << "\n" << all;
  }
  EXPECT_TRUE(Temporaries().empty());
  // Written at the end when the limit lets it, else left as it was.
  if (name == "save") {
    EXPECT_NE(Read("Datas/Zorvania4.cfg").find("Time"), std::string::npos);
  } else if (name != "closed-error-stream") {
    EXPECT_EQ(Read("Datas/Zorvania4.cfg"), settings);
  }
  if (name == "closed-error-stream") {
    // Nothing refused but the error stream: the run's log is copied at its end.
    EXPECT_NE(Read("Datas/zorvania4.log").find("Quit at: "), std::string::npos);
  } else {
    EXPECT_EQ(Read("Datas/zorvania4.log"), "the log of the run before\r\n");
  }
  // The run's crash log, its own, is gone when the run ended in order with its log copied, and
  // kept, its place told, when the copy was refused.
  const bool copyRefused = name == "save" || name == "end";
  size_t logs = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder_.Path() + "/Datas")) {
    const std::string file = e.path().filename().string();
    if (!file.starts_with("ZorLog_")) continue;
    ++logs;
    EXPECT_TRUE(copyRefused && file.starts_with("ZorLog_Crash")) << e.path();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "ZorDebug : copie du journal impossible ; le journal de la partie reste dans " +
                              std::filesystem::canonical(e.path()).string()) != lines.end())
        << all;
  }
  EXPECT_EQ(logs, copyRefused ? 1u : 0u);
  if (name == "save") {
    // Profile 1's two saves whole, no third.
    for (const char* save : {"Datas/save/game1_1.sav", "Datas/save/game1_2.sav"})
      EXPECT_NE(Read(save).find("\nQuaternion3 = "), std::string::npos) << save;
    EXPECT_FALSE(Exists("Datas/save/game1_3.sav"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeLimit,
    ::testing::Values(
        SizeLimitCase{"start-up",
                      {"arrete, ecriture impossible : File too large",
                       "ecriture impossible pour Datas/Zorvania4.cfg : File too large"}},
        SizeLimitCase{"save",
                      {"arrete, ecriture impossible : File too large",
                       ".sav : File too large", "ecriture impossible pour Datas/zorvania4.log : File too large"}},
        SizeLimitCase{"closed-error-stream", {}},
        SizeLimitCase{"end",
                      {"arrete, ecriture impossible : File too large",
                       "ecriture impossible pour Datas/Zorvania4.cfg : File too large",
                       "ecriture impossible pour Datas/zorvania4.log : File too large"}}),
    [](const ::testing::TestParamInfo<SizeLimitCase>& info) {
      std::string name = info.param.name;
      std::erase(name, '-');
      return name;
    });

// SIGTERM while the start-up walks a long logos list ends the walk there and the program in order:
// no logo is opened after it, whether the rest of the list names missing clips or the sample's own
// logo (which the video layer, seeing the quit request, would refuse one by one).
namespace logoquit {
bool sent = false;
size_t linesAfter = 0;
void Sink(const char* line) {
  testsupport::CaptureLine(line);
  const std::string text = line;
  if (sent && text.find("ZorBink_start") != std::string::npos) ++linesAfter;
  if (!sent && text.find("cinematique introuvable") != std::string::npos) {
    sent = true;
    raise(SIGTERM);
  }
}
}  // namespace logoquit

class LogosQuit : public MenuPlay, public ::testing::WithParamInterface<bool> {};

TEST_P(LogosQuit, SigtermEndsALongLogosList) {
  const bool real = GetParam();
  platform::PostQuitOnSignals();
  std::string text = "nologo.bik\r\n";
  for (size_t i = 1; i < kLogosMaxEntries; ++i)
    text += (real ? std::string(fixtures::kSampleLogo) : "nologo" + std::to_string(i) + ".bik") + "\r\n";
  ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/cd0/Datas/loc/text/gbr/logos.txt", text));
  logoquit::linesAfter = 0;
  logoquit::sent = false;
  const auto sink = SetDebugLineSink(&logoquit::Sink);
  EXPECT_EQ(Run(), 0);
  SetDebugLineSink(sink);
  EXPECT_TRUE(logoquit::sent);
  EXPECT_EQ(logoquit::linesAfter, 0u);
  EXPECT_FALSE(platform::QuitSignalled());
}

INSTANTIATE_TEST_SUITE_P(MissingClipsOrTheSampleLogo, LogosQuit, ::testing::Bool());

// A quit request (the flag SIGTERM sets) that lands as a permanent menu bank opens, or between two
// reads of its body, the bank over the reader's first step: the program ends as the quit it is, in
// order (exit 0), with the settings written, no error box, no kept error log, no failure line, no
// file left open and no other file opened after it. Cases: the option page's background reloaded
// for a new depth (the depth just chosen written); the start page's background at its first load
// during the start-up, the quit at its open and after its second read.
namespace loadquit {
std::string target;
size_t atRead = 0;  // 0: at the open
bool fired = false;
bool reading = false;
size_t reads = 0;
size_t linesAtFire = 0;
std::vector<std::string> opensAfter;
void Fire() {
  fired = true;
  linesAtFire = testsupport::CapturedLines().size();
  raise(SIGTERM);
}
void Open(const std::string& path) {
  if (fired) opensAfter.push_back(path);
  reading = !fired && !target.empty() && path.ends_with(target);
  reads = 0;
  if (reading && atRead == 0) Fire();
}
void Read(size_t) {
  if (reading && !fired && ++reads == atRead) Fire();
}
}  // namespace loadquit

struct LoadQuitCase {
  const char* name;
  const char* bank;
  bool afterDepthChange;
  size_t atRead;
};

class LoadQuit : public MenuPlay, public ::testing::WithParamInterface<LoadQuitCase> {
 protected:
  void TearDown() override {
    platform::SetOpenProbe(previousProbe_);
    platform::SetStreamReadProbe(previousReadProbe_);
    loadquit::target.clear();
    std::signal(SIGTERM, SIG_DFL);
    // The run ended on the quit inside a load: no pass of the main loop took the signal.
    platform::TakeQuitSignal();
    MenuPlay::TearDown();
  }
  platform::OpenProbe previousProbe_ = nullptr;
  platform::StreamReadProbe previousReadProbe_ = nullptr;
};

TEST_P(LoadQuit, AQuitAtABanksLoadEndsInOrder) {
  const LoadQuitCase& c = GetParam();
  // An 800 x 600 true-colour picture: 1.9 MB, read in more than one step.
  fixtures::SprBankOptions options;
  options.pixels = fixtures::SprPixels::k32;
  options.rle = false;
  const std::vector<uint8_t> bank = fixtures::SprBankFile({fixtures::SprPicture::Filled(800, 600, 0xFF203040u)}, options);
  const std::string name = std::string(c.bank) + ".spr";
  size_t replaced = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    if (!entry.is_regular_file() || entry.path().filename() != name) continue;
    std::filesystem::remove(entry.path());  // the sample's files may be links
    ASSERT_TRUE(fixtures::WriteFile(entry.path().string(), bank));
    ++replaced;
  }
  ASSERT_GT(replaced, 0u);
  // A line the settings' writer does not write: gone once they are written.
  const std::string cfg = Read("Datas/Zorvania4.cfg");
  Write("Datas/Zorvania4.cfg", cfg + "Unwritten\t= 1\r\n");
  platform::PostQuitOnSignals();
  loadquit::fired = false;
  loadquit::opensAfter.clear();
  loadquit::atRead = c.atRead;
  loadquit::target = c.afterDepthChange ? std::string() : "/" + name;
  previousProbe_ = platform::SetOpenProbe(&loadquit::Open);
  previousReadProbe_ = platform::SetStreamReadProbe(&loadquit::Read);
  if (c.afterDepthChange) {
    StartPageToOptions();
    ClickOn("16 bits", [] { return InMenu(5); }, MenuPage::kOption, "BT_16BITS");
    Then("16 bits chosen", [] { return InMenu(5) && !E(MenuPage::kOption, "BT_16BITS")->clickable; },
         [name] { loadquit::target = "/" + name; });
    ClickOn("back from options", [] { return InMenu(5); }, MenuPage::kOption, "BT_BACK");
  }
  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(loadquit::fired);
  EXPECT_TRUE(script_->MessageBoxes().empty());
  EXPECT_FALSE(Logged("ERREUR"));
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ZorLog_ERR")) << entry.path();
  const std::vector<std::string>& lines = testsupport::CapturedLines();
  for (size_t i = loadquit::linesAtFire; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find("erreur"), std::string::npos) << lines[i];
  EXPECT_TRUE(Logged("Nombre de fichiers non fermes : 0"));
  EXPECT_TRUE(loadquit::opensAfter.empty()) << loadquit::opensAfter.front();
  const std::string written = Read("Datas/Zorvania4.cfg");
  EXPECT_EQ(written.find("Unwritten"), std::string::npos) << written;
  EXPECT_NE(written.find("WarpRes"), std::string::npos) << written;
  // 16 bits is the default, written as no line at all; the sample's configuration says 32 bits.
  EXPECT_EQ(written.find("32bits") == std::string::npos, c.afterDepthChange) << written;
}

INSTANTIATE_TEST_SUITE_P(Banks, LoadQuit,
                         ::testing::Values(LoadQuitCase{"ReloadForANewDepth", "i_option_fond", true, 0},
                                           LoadQuitCase{"FirstLoadAtStartUp", "i_debut_fond", false, 0},
                                           LoadQuitCase{"MidBodyAtStartUp", "i_debut_fond", false, 2}),
                         [](const ::testing::TestParamInfo<LoadQuitCase>& info) { return std::string(info.param.name); });

// What the start-up reads of the menu banks: each bank is opened once and each byte of it read
// once (the page's description, its pixels and the size compared all from that one read), and a
// quit request is asked for before every read.
namespace startreads {
struct File {
  int opens = 0;
  uint64_t read = 0;
  uint64_t asked = 0;  // the questions asked by its open or its last read
  bool askedBeforeEachRead = true;
};
std::map<std::string, File> files;
std::string current;
uint64_t Questions() { return static_cast<testsupport::ScriptedBackend&>(platform::Current()).quitQuestions; }
void Open(const std::string& path) {
  current = path;
  File& f = files[path];
  ++f.opens;
  f.asked = Questions();
}
void Read(size_t bytes) {
  File& f = files[current];
  const uint64_t now = Questions();
  if (now <= f.asked) f.askedBeforeEachRead = false;
  f.asked = now;
  f.read += bytes;
}
}  // namespace startreads

TEST_F(MenuPlay, AtStartUpEachMenuBankIsOpenedAndReadOnce) {
  startreads::files.clear();
  const platform::OpenProbe previousOpen = platform::SetOpenProbe(&startreads::Open);
  const platform::StreamReadProbe previousRead = platform::SetStreamReadProbe(&startreads::Read);
  ToStartPage();
  Then("quit", [] { return OnPage(0); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  platform::SetOpenProbe(previousOpen);
  platform::SetStreamReadProbe(previousRead);
  EXPECT_EQ(StoppedBefore(), "");
  size_t banks = 0;
  for (const auto& [path, f] : startreads::files) {
    const std::string onDisk = path.starts_with("/") ? path : folder_.Path() + "/" + path;
    if (path.find("/menu/") == std::string::npos || !path.ends_with(".spr") || !std::filesystem::exists(onDisk))
      continue;
    SCOPED_TRACE(path);
    ++banks;
    EXPECT_EQ(f.opens, 1);
    EXPECT_EQ(f.read, std::filesystem::file_size(onDisk));
    EXPECT_TRUE(f.askedBeforeEachRead);
  }
  EXPECT_GT(banks, 50u);
}

// The start page's background one byte over the cap of a bank (sparse): refused with one warning
// naming the file and the cap; the page goes on without it and the program ends in order.
TEST_F(MenuPlay, AMenuBankOverItsCapIsNotDrawnAndTheMenusGoOn) {
  const std::vector<uint8_t> bank = fixtures::SprBankFile({fixtures::SprPicture::Filled(8, 8, 0xFF203040u)});
  size_t replaced = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    if (!entry.is_regular_file() || entry.path().filename() != "i_debut_fond.spr") continue;
    std::filesystem::remove(entry.path());
    ASSERT_TRUE(fixtures::WriteFile(entry.path().string(), bank));
    std::filesystem::resize_file(entry.path(), kSprBankMaxBytes + 1);
    ++replaced;
  }
  ASSERT_GT(replaced, 0u);
  ToStartPage();
  Wait("start page shown", 3);
  Then("quit", [] { return OnPage(0); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_TRUE(script_->MessageBoxes().empty());
  std::vector<std::string> warnings;
  for (const std::string& line : testsupport::CapturedLines())
    if (line.find("erreur") != std::string::npos && line.find("i_debut_fond") != std::string::npos)
      warnings.push_back(line);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(std::to_string(kSprBankMaxBytes + 1) + " octets, au plus " + std::to_string(kSprBankMaxBytes)),
            std::string::npos)
      << warnings[0];
}

// Many damaged saves of profile 1 (a line each): a click on the profile passes over them on their
// first bytes, as many as the load page lists from the newest, tells them in one line with their
// count, and the start page stays.
TEST_F(MenuPlay, ManyDamagedSavesOfAProfileAreToldInOneLine) {
  constexpr int kSaves = 2000;
  for (int i = 1; i <= kSaves; ++i) Write("Datas/save/game1_" + std::to_string(i) + ".sav", "x\n");
  ToStartPage();
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Wait("after the click", 5);
  Then("still on the start page", [] { return true; }, [this] {
    EXPECT_TRUE(OnPage(0));
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  std::vector<std::string> warnings;
  for (const std::string& line : testsupport::CapturedLines())
    if (line.find("erreur") != std::string::npos && line.find(".sav") != std::string::npos) warnings.push_back(line);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(std::to_string(kMenuSaveEntries) + " sauvegardes refusees"), std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[0].find("game1_" + std::to_string(kSaves) + ".sav a "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("game1_" + std::to_string(kSaves - kMenuSaveEntries + 1) + ".sav"), std::string::npos)
      << warnings[0];
}

// SIGTERM while a click on a profile of many saves looks at them ends the look there: no save is
// opened after it, and the program ends in order. The quit lands as the save folder is read (seen
// within its first thousand names), or at the open of the first save looked at.
namespace savesquit {
bool atFolder = false;
bool fired = false;
int opensAfter = 0;
void Open(const std::string& path) {
  if (path.find("/save/game1_") == std::string::npos) return;
  if (fired) {
    ++opensAfter;
  } else if (!atFolder) {
    fired = true;
    raise(SIGTERM);
  }
}
void Folder(const std::string& path) {
  if (atFolder && !fired && path.ends_with("/save/")) {
    fired = true;
    raise(SIGTERM);
  }
}
}  // namespace savesquit

class SavesQuit : public MenuPlay, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    platform::SetOpenProbe(previousOpen_);
    platform::SetFolderProbe(previousFolder_);
    std::signal(SIGTERM, SIG_DFL);
    MenuPlay::TearDown();
  }
  platform::OpenProbe previousOpen_ = nullptr;
  platform::FolderProbe previousFolder_ = nullptr;
};

TEST_P(SavesQuit, AQuitDuringTheLookAtAProfilesSavesEndsIt) {
  constexpr int kSaves = 3000;
  for (int i = 1; i <= kSaves; ++i) Write("Datas/save/game1_" + std::to_string(i) + ".sav", "x\n");
  // The folder changed a moment ago, whatever the time the run takes to get there: the click reads
  // it, whatever read it before.
  std::filesystem::last_write_time(folder_.Path() + "/Datas/save",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  platform::PostQuitOnSignals();
  savesquit::atFolder = GetParam();
  savesquit::fired = false;
  savesquit::opensAfter = 0;
  ToStartPage();
  ClickOn("profile 1", [this] {
    if (!OnPage(0)) return false;
    previousOpen_ = platform::SetOpenProbe(&savesquit::Open);
    previousFolder_ = platform::SetFolderProbe(&savesquit::Folder);
    return true;
  }, MenuPage::kDebut, "BT_LOAD1");
  Wait("after the click", 5);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(savesquit::fired);
  EXPECT_EQ(savesquit::opensAfter, 0);
  EXPECT_EQ(ZorSave_GetProfil(), 0);
  EXPECT_TRUE(script_->MessageBoxes().empty());
  EXPECT_FALSE(platform::QuitSignalled());
}

INSTANTIATE_TEST_SUITE_P(AtTheFolderOrAtASave, SavesQuit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AtTheFoldersRead" : "AtTheFirstSavesOpen");
                         });

// A profile of 257 saves (copies of one the game wrote, older than any new one): the next save,
// numbered 258, is on the load page at its top, and loads. So is a save that fills a gap left
// below the newest 256 (slot 5 removed): the list holds the last written first, whatever number
// each took.
class NewestSaves : public MenuPlay, public ::testing::WithParamInterface<bool> {};

TEST_P(NewestSaves, TheSaveJustMadeIsOnTheLoadPageAndLoads) {
  const bool gap = GetParam();
  constexpr int kCopies = 257;
  const int expected = gap ? 5 : kCopies + 1;
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  Then("257 saves", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(1)); }, [gap] {
    CopiesOfTheFirstSave(kCopies, gap ? 5 : 0);
    Interp_Flags[77] = 1;
  });
  ClickOn("save again", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes again", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Then("the new save", [] { return OnPage(1); }, [expected] {
    EXPECT_TRUE(ZorFile_Exists(ZorSave_GameSavePath(expected)));
    Interp_Flags[77] = 0;
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  Then("listed", [] { return InMenu(2); }, [expected] {
    EXPECT_EQ(Menu_State().saveCount, kMenuSaveEntries);
    const auto& files = Menu_State().saveFiles;
    // The save just made, the one made before it, then the copies, all of one time, from the
    // highest number.
    EXPECT_EQ(files[0], ZorSave_GameSavePath(expected));
    EXPECT_EQ(files[1], ZorSave_GameSavePath(1));
    EXPECT_EQ(files[2], ZorSave_GameSavePath(kCopies));
    EXPECT_TRUE(std::is_sorted(files.begin() + 2, files.end(), [](const CString& a, const CString& b) {
      const auto slot = [](const CString& f) { return std::stoi(f.substr(f.find('_') + 1)); };
      return slot(a) > slot(b);
    }));
  });
  if (!gap) {
    ClickOn("the new save", [] { return InMenu(2); }, MenuPage::kLoad, "SAVE1");
    Wait("loaded", 10);
    Then("played", [] { return true; }, [this, expected] {
      EXPECT_EQ(ZorMain_GetMode(), 3);
      EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(expected));
      // The flag was set when it was saved.
      EXPECT_EQ(Interp_Flags[77], 1);
      Quit();
    });
  } else {
    Then("quit", [] { return true; }, [this] { Quit(); });
  }
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(AfterTheLastOrInAGap, NewestSaves, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "InAGap" : "AfterTheLast");
                         });

// Saves stamped three hours ahead of the clock (a disc written where the clock or the time zone was
// ahead: FAT keeps local time), two of them or 300: a save made now is at the top of the load page,
// and after Quit the profile goes on from it.
class SavesStampedAhead : public MenuPlay, public ::testing::WithParamInterface<int> {};

TEST_P(SavesStampedAhead, TheSaveJustMadeIsListedFirstAndGoneOnFrom) {
  const int stamped = GetParam();
  const int made = stamped + 2;
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  Then("saves stamped ahead", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(1)); }, [stamped] {
    CopiesOfTheFirstSave(stamped + 1, 0, std::chrono::hours(3));
    Interp_Flags[77] = 1;
  });
  ClickOn("save now", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes now", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Then("saved", [] { return OnPage(1); }, [made] {
    EXPECT_TRUE(ZorFile_Exists(ZorSave_GameSavePath(made)));
    Interp_Flags[77] = 0;
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  Then("listed first", [] { return InMenu(2); }, [made] {
    EXPECT_EQ(Menu_State().saveCount, std::min(made, kMenuSaveEntries));
    EXPECT_EQ(Menu_State().saveFiles[0], ZorSave_GameSavePath(made));
  });
  ClickOn("back from load", [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Wait("after the profile", 10);
  Then("the save just made goes on", [] { return true; }, [this, made] {
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(made));
    EXPECT_EQ(Interp_Flags[77], 1);
    EXPECT_FALSE(NoticeShownNow());
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(TwoOrThreeHundred, SavesStampedAhead, ::testing::Values(2, 300),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Saves"; });

// The profile's last save, cut short after it was made, beside saves stamped three hours ahead: the
// profile goes on from the save it wrote before that one, not from one stamped ahead, and says a
// save was refused.
TEST_F(MenuPlay, WhenTheLastSaveIsRefusedTheProfileGoesOnFromTheOneWrittenBefore) {
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  Then("saves stamped ahead", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(1)); }, [] {
    CopiesOfTheFirstSave(3, 0, std::chrono::hours(3));
    Interp_Flags[77] = 1;
  });
  ClickOn("save now", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes now", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Then("cut short", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(4)); }, [] {
    const std::string save = SaveBytes(4);
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(4))),
                                    std::vector<uint8_t>(save.begin(), save.begin() + static_cast<std::ptrdiff_t>(save.size() / 2))));
  });
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Wait("after the profile", 10);
  Then("the save written before goes on", [] { return true; }, [this] {
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(1));
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// On a file system without the no-replace rename or links (FAT through FUSE), a kill left the empty
// claim of a save's name beside its temporary: the next save takes the number after it and frees
// it, and the save after that takes the freed number. The load page lists that last save first,
// then the one before, and the profile goes on from it: the order is the order they were made, not
// their numbers'.
TEST_F(MenuPlay, ASweptNumberTakenAgainIsListedInTheOrderTheSavesWereMade) {
  Write("Datas/save/game1_1.sav", "");
  Write("Datas/save/game1_1.sav.zorvania-new-Kill01.tmp", "a save cut short\n");
  ZorFile_SetNoReplaceRenameFault(EINVAL, EPERM);
  StartGameAndOpenMenu();
  // The saves made so far (files with bytes), in the order they were seen.
  auto made = std::make_shared<std::vector<int>>();
  const auto see = [made] {
    for (int slot = 1; slot <= 3; ++slot)
      if (std::find(made->begin(), made->end(), slot) == made->end() && !SaveBytes(slot).empty()) made->push_back(slot);
  };
  SaveFromTheMainPage();
  Then("first save", [] { return OnPage(1); }, see);
  SaveFromTheMainPage();
  Then("second save", [] { return OnPage(1); }, see);
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  Then("listed as made", [] { return InMenu(2); }, [made] {
    ASSERT_EQ(made->size(), 2u);
    EXPECT_LT(made->at(1), made->at(0)) << "the second save took the number freed";
    EXPECT_EQ(Menu_State().saveCount, 2);
    EXPECT_EQ(Menu_State().saveFiles[0], ZorSave_GameSavePath(made->at(1)));
    EXPECT_EQ(Menu_State().saveFiles[1], ZorSave_GameSavePath(made->at(0)));
  });
  ClickOn("back from load", [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Wait("after the profile", 10);
  Then("the last save goes on", [] { return true; }, [this, made] {
    EXPECT_EQ(ZorMain_GetMode(), 3);
    Quit();
    ASSERT_EQ(made->size(), 2u);
    EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(made->at(1)));
  });
  EXPECT_EQ(Run(), 0);
  ZorFile_SetNoReplaceRenameFault(0);
  EXPECT_EQ(StoppedBefore(), "");
}

// The save folder and the thumbnails' on a FUSE mount of FAT: no rename that refuses a taken name,
// no links, and folder times that never move (the mount's root has none at all) or move in steps
// too coarse to tell. Three saves in one run are each made under the next number, said nowhere to
// be taken meanwhile, and are on the load page at once; the newest loads, and so does the first.
class StillFolderTimes : public MenuPlay, public ::testing::WithParamInterface<int64_t> {};

namespace stillreads {
int saves = 0, thumbnails = 0;
void Count(const std::string& folder) {
  saves += folder == "Datas/save/" ? 1 : 0;
  thumbnails += folder.ends_with("32bits/save/") ? 1 : 0;
}
}  // namespace stillreads

TEST_P(StillFolderTimes, SavesMadeOnAFatMountAreOnTheLoadPageAtOnceAndLoad) {
  const testsupport::StillFolderTimes times(GetParam());
  ZorFile_SetNoReplaceRenameFault(EINVAL, EPERM);
  const platform::FolderProbe previous = platform::SetFolderProbe(&stillreads::Count);
  StartGameAndOpenMenu();
  for (int slot = 1; slot <= 3; ++slot) {
    Then("flag for save " + std::to_string(slot), [] { return OnPage(1); }, [slot] {
      Interp_Flags[77] = slot;
      stillreads::saves = stillreads::thumbnails = 0;
    });
    SaveFromTheMainPage();
    // A folder without times is read at each lookup, but once at most for the whole of a save.
    Then("save " + std::to_string(slot) + " read each folder once", [slot] {
      return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(slot));
    }, [] {
      EXPECT_LE(stillreads::saves, 1);
      EXPECT_LE(stillreads::thumbnails, 1);
    });
  }
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  Then("listed", [] { return InMenu(2); }, [] {
    for (int slot = 1; slot <= 3; ++slot) EXPECT_TRUE(ZorFile_Exists(ZorSave_GameSavePath(slot))) << slot;
    EXPECT_EQ(Menu_State().saveCount, 3);
    EXPECT_EQ(Menu_State().saveFiles[0], ZorSave_GameSavePath(3));
    EXPECT_FALSE(Logged("pris entre-temps"));
    EXPECT_FALSE(Logged("sauvegarde impossible"));
  });
  ClickOn("the newest save", [] { return InMenu(2); }, MenuPage::kLoad, "SAVE1");
  Wait("loaded", 10);
  Then("the newest played", [] { return ZorMain_GetMode() == 3; }, [this] {
    EXPECT_EQ(Interp_Flags[77], 3);
    Key(1);
  });
  ClickOn("load page again", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("the first save", [] { return InMenu(2) && Menu_State().saveCount == 3; }, MenuPage::kLoad, "SAVE3");
  Wait("loaded again", 10);
  Then("the first played", [] { return true; }, [this] {
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Interp_Flags[77], 1);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  ZorFile_SetNoReplaceRenameFault(0);
  platform::SetFolderProbe(previous);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(NoneOrOld, StillFolderTimes, ::testing::Values(int64_t{0}, int64_t{1'000'000'000} * 1'000'000'000),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                           return std::string(info.param == 0 ? "NoFolderTimes" : "FolderTimesThatDoNotMove");
                         });

// A copy of the game that left out empty folders: the save folder and the thumbnails' folder are
// missing. The menus' save makes them again, with a line each in the run log, and is made and listed
// with its thumbnail. A thumbnail missing from its folder is told once, however long the load page
// shows its empty frame and however often the page is opened.
TEST_F(MenuPlay, ASaveMakesItsMissingFoldersAgainAndAMissingThumbnailIsToldOnce) {
  StartGameAndOpenMenu();
  Then("the folders gone", [] { return OnPage(1); }, [] {
    std::filesystem::remove_all(std::string(ZorFile_NativePath(ZorFile_GetSavePath(CString()))));
    std::filesystem::remove_all(std::string(ZorFile_NativePath(ZorFile_GetMenuSprPathWidth(CString("save\\"), 1024))));
  });
  SaveFromTheMainPage();
  Then("saved", [] { return OnPage(1); }, [this] {
    EXPECT_TRUE(Menu_State().notice.IsEmpty());
    EXPECT_TRUE(ZorFile_Exists(ZorSave_GameSavePath(1)));
    EXPECT_TRUE(ZorFile_Exists(ZorSave_ThumbnailPath(ZorSave_GameSavePath(1))));
    EXPECT_EQ(testsupport::CountLogged("dossier manquant refait"), 2u);
  });
  SaveFromTheMainPage();
  Then("second save, its thumbnail taken away", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(2)); }, [] {
    std::filesystem::remove(std::string(ZorFile_NativePath(ZorSave_ThumbnailPath(ZorSave_GameSavePath(2)))));
  });
  for (int visit = 1; visit <= 3; ++visit) {
    const std::string n = std::to_string(visit);
    ClickOn("load page " + n, [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
    Then("listed " + n, [] { return InMenu(2); }, [] { EXPECT_EQ(Menu_State().saveCount, 2); });
    Wait("shown " + n, 30);
    ClickOn("back " + n, [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
  }
  Then("back from the page", [] { return OnPage(1); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  // Told once, and never counted again at the quit ("(encore N fois)").
  EXPECT_EQ(testsupport::CountLogged("Il manque SPR_SAVE"), 1u);
  EXPECT_EQ(testsupport::CountLogged("dossier manquant refait"), 2u);
  EXPECT_EQ(StoppedBefore(), "");
}

// A profile of 100 saves with slot 5 removed by hand: a save made from the menus in view 2 takes
// slot 5, and after Quit, profile 1 on the start page goes on from it, in view 2, not from slot 100.
TEST_F(MenuPlay, TheStartPageGoesOnFromASaveMadeInAGap) {
  constexpr int kSaves = 100;
  constexpr int kGap = 5;
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  Then("100 saves in view 1, slot 5 removed", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(1)); }, [] {
    ASSERT_EQ(Interp_GetVar(InterpVar::kVue), 1);
    CopiesOfTheFirstSave(kSaves, kGap);
  });
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Wait("playing again", 10);
  Then("facing the doorway", [] { return InView(1) && ZorNav_State().zoneUnderCentre != nullptr; }, [] {});
  PressRelease("doorway to view 2");
  Then("in view 2", [] { return InView(2); }, [] {});
  Wait("view 2 shown", 5);
  Then("Escape", [] { return InView(2); }, [this] { Key(1); });
  SaveFromTheMainPage();
  Then("saved in the gap", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(kGap)); }, [] {});
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Wait("after the profile", 10);
  Then("the save just made goes on", [] { return true; }, [this] {
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Interp_GetVar(InterpVar::kVue), 2);
    EXPECT_EQ(std::string(Menu_State().saveName), std::string(ZorSave_GameSavePath(kGap)));
    EXPECT_FALSE(NoticeShownNow());
    EXPECT_TRUE(CentreShowsTheView());
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// A load from the load page and one from a click on the profile open the save, its scene and its
// chapter once each; the sample's chapter asks for its scene again in its initial block (CHANGEWAM),
// which is the scene's one other open.
namespace loadopens {
std::map<std::string, int> opens;
void Count(const std::string& path) { ++opens[std::filesystem::path(path).filename().string()]; }
}  // namespace loadopens

TEST_F(MenuPlay, ALoadOpensTheSaveItsSceneAndItsChapterOnce) {
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  auto chapter = std::make_shared<std::string>();
  auto previous = std::make_shared<platform::OpenProbe>(nullptr);
  ClickOn("load page", [chapter] {
    if (!OnPage(1) || !ZorFile_Exists(ZorSave_GameSavePath(1))) return false;
    const std::string text = SaveBytes(1);
    const size_t at = text.find("Chapitre = ");
    EXPECT_NE(at, std::string::npos);
    char name[32];
    std::snprintf(name, sizeof name, "chapi%03d.con", std::atoi(text.c_str() + at + 11));
    *chapter = name;
    return true;
  }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("slot 1", [previous] {
    if (!InMenu(2) || Menu_State().saveCount != 1) return false;
    loadopens::opens.clear();
    *previous = platform::SetOpenProbe(&loadopens::Count);
    return true;
  }, MenuPage::kLoad, "SAVE1");
  Wait("loaded", 10);
  const auto once = [chapter](const char* when) {
    EXPECT_EQ(ZorMain_GetMode(), 3) << when;
    EXPECT_EQ(loadopens::opens["game1_1.sav"], 1) << when;
    EXPECT_EQ(loadopens::opens["village.wam"], 2) << when;
    EXPECT_EQ(loadopens::opens[*chapter], 1) << when << " " << *chapter;
  };
  Then("the load page's load", [] { return true; }, [this, once] {
    once("load page");
    Key(1);
  });
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  ClickOn("profile 1", [] {
    if (!OnPage(0)) return false;
    loadopens::opens.clear();
    return true;
  }, MenuPage::kDebut, "BT_LOAD1");
  Wait("loaded again", 10);
  Then("the profile's load", [] { return true; }, [this, once, previous] {
    once("profile");
    platform::SetOpenProbe(*previous);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// SIGTERM while the load page's load reads the save, its scene or its chapter: at the file's open,
// or once its first bytes came (as a read from a slow disc takes the quit). The load ends as the
// quit it is, in order (exit 0, the settings written), with no failure line, error box or kept
// error log after it, and no file left open: the save is not told as refused.
namespace savereadquit {
std::string target;  // the end of the path whose read the quit lands in
bool atOpen = false;
// The reads of a playing sound come from the mixer's thread.
std::atomic<int> file{-1};
std::atomic<bool> fired{false};
size_t linesAtFire = 0;
void Fire() {
  if (fired.exchange(true)) return;
  linesAtFire = testsupport::CapturedLines().size();
  raise(SIGTERM);
}
void Open(const std::string& path) {
  if (atOpen && !target.empty() && path.ends_with(target)) Fire();
}
class Reads final : public platform::ReadProbe {
 public:
  void Opened(const std::string& path, int fd) override {
    if (!target.empty() && path.ends_with(target))
      file = fd;
    else if (fd == file)
      file = -1;
  }
  void Read(int fd, uint64_t) override {
    if (!atOpen && fd == file) Fire();
  }
};
}  // namespace savereadquit

struct SaveReadQuitCase {
  const char* name;
  const char* file;  // empty: the save's chapter
  bool atOpen;
};

class SaveReadQuit : public MenuPlay, public ::testing::WithParamInterface<SaveReadQuitCase> {
 protected:
  void TearDown() override {
    platform::SetOpenProbe(previousOpen_);
    platform::SetReadProbe(previousReads_);
    savereadquit::target.clear();
    std::signal(SIGTERM, SIG_DFL);
    // The run ended on the quit inside the load: no pass of the main loop took the signal.
    platform::TakeQuitSignal();
    MenuPlay::TearDown();
  }
  savereadquit::Reads reads_;
  platform::OpenProbe previousOpen_ = nullptr;
  platform::ReadProbe* previousReads_ = nullptr;
};

TEST_P(SaveReadQuit, TheLoadEndsAsTheQuit) {
  const SaveReadQuitCase& c = GetParam();
  platform::PostQuitOnSignals();
  savereadquit::target.clear();
  savereadquit::atOpen = c.atOpen;
  savereadquit::file = -1;
  savereadquit::fired = false;
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  ClickOn("load page", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(1)); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("slot 1", [this, &c] {
    if (!InMenu(2) || Menu_State().saveCount != 1) return false;
    // A line the settings' writer does not write: gone once they are written at the quit.
    Write("Datas/Zorvania4.cfg", Read("Datas/Zorvania4.cfg") + "Unwritten\t= 1\r\n");
    std::string file = c.file;
    if (file.empty()) {
      const std::string text = SaveBytes(1);
      const size_t at = text.find("Chapitre = ");
      EXPECT_NE(at, std::string::npos);
      char name[32];
      std::snprintf(name, sizeof name, "chapi%03d.con", std::atoi(text.c_str() + at + 11));
      file = name;
    }
    savereadquit::target = "/" + file;
    previousOpen_ = platform::SetOpenProbe(&savereadquit::Open);
    previousReads_ = platform::SetReadProbe(&reads_);
    return true;
  }, MenuPage::kLoad, "SAVE1");
  Wait("loading", 10);
  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(savereadquit::fired);
  EXPECT_TRUE(script_->MessageBoxes().empty());
  const std::vector<std::string>& lines = testsupport::CapturedLines();
  for (size_t i = savereadquit::linesAtFire; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find("erreur"), std::string::npos) << lines[i];
  EXPECT_FALSE(Logged("sauvegarde refusee"));
  EXPECT_FALSE(Logged("ERREUR"));
  EXPECT_TRUE(Logged("Nombre de fichiers non fermes : 0"));
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ZorLog_ERR")) << entry.path();
  const std::string written = Read("Datas/Zorvania4.cfg");
  EXPECT_EQ(written.find("Unwritten"), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(SaveSceneAndChapter, SaveReadQuit,
                         ::testing::Values(SaveReadQuitCase{"SaveAtItsOpen", "game1_1.sav", true},
                                           SaveReadQuitCase{"SaveAtItsRead", "game1_1.sav", false},
                                           SaveReadQuitCase{"SceneAtItsOpen", "village.wam", true},
                                           SaveReadQuitCase{"SceneAtItsRead", "village.wam", false},
                                           SaveReadQuitCase{"ChapterAtItsOpen", "", true},
                                           SaveReadQuitCase{"ChapterAtItsRead", "", false}),
                         [](const ::testing::TestParamInfo<SaveReadQuitCase>& info) { return std::string(info.param.name); });

// Two copies of the program sharing one save folder (and thumbnail folder) both answer Yes at the
// same moment: the other copy's save lands under the name this one chose, after the choice and
// before this save's file is in place. That save and its thumbnail stay as the other copy wrote
// them; this save takes the next slot, its thumbnail named after it, and the run log says so.
namespace othercopy {
std::string save, thumbnail;  // the other copy's files, on disk
bool wrote = false;
void Sink(const char* line) {
  testsupport::CaptureLine(line);
  if (wrote || save.empty() || std::string_view(line).find("-- Debut de la sauvegarde --") == std::string_view::npos)
    return;
  wrote = true;
  EXPECT_TRUE(fixtures::WriteTextFile(save, "the other copy's save\n"));
  EXPECT_TRUE(fixtures::WriteTextFile(thumbnail, "the other copy's thumbnail"));
}
}  // namespace othercopy

TEST_F(MenuPlay, ASaveNeverTakesThePlaceOfOneAnotherCopyMadeMeanwhile) {
  othercopy::save.clear();
  othercopy::wrote = false;
  StartGameAndOpenMenu();
  Then("the other copy", [] { return OnPage(1); }, [] {
    othercopy::save = ZorFile_NativePath(ZorSave_GameSavePath(1));
    othercopy::thumbnail = ZorFile_NativePath(ZorSave_ThumbnailPath(ZorSave_GameSavePath(1)));
  });
  SaveFromTheMainPage();
  Then("saved", [] { return OnPage(1) && othercopy::wrote; }, [this] {
    EXPECT_EQ(SaveBytes(1), "the other copy's save\n");
    EXPECT_TRUE(testsupport::ReadWholeFile(othercopy::thumbnail) == "the other copy's thumbnail") << "replaced";
    EXPECT_NE(SaveBytes(2).find("DateAndTime = "), std::string::npos);
    const CString thumbnail = ZorSave_ThumbnailPath(ZorSave_GameSavePath(2));
    EXPECT_EQ(testsupport::ReadWholeFile(ZorFile_NativePath(thumbnail)).rfind("SPRVRAX1", 0), 0u);
    EXPECT_FALSE(ZorFile_Exists(ZorSave_GameSavePath(3)));
    EXPECT_TRUE(Logged("game1_1.sav pris entre-temps, sauvegarde ecrite sous Datas\\save\\game1_2.sav"));
    EXPECT_FALSE(NoticeShownNow());
    Quit();
  });
  const auto sink = SetDebugLineSink(&othercopy::Sink);
  EXPECT_EQ(Run(), 0);
  SetDebugLineSink(sink);
  EXPECT_EQ(StoppedBefore(), "");
}

// A save confirmed just before a quit request is written before the program ends: the request
// comes with the release on Yes, before any frame has acted on it.
TEST_F(MenuPlay, ASaveConfirmedJustBeforeAQuitIsWritten) {
  StartGameAndOpenMenu();
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  auto file = std::make_shared<std::string>();
  Then("yes", [] { return InMenu(8); }, [this, file] {
    *file = std::filesystem::absolute(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1)))).string();
    int x = 0, y = 0;
    EXPECT_TRUE(Middle(MenuPage::kSave, "BT_YES", x, y));
    MoveTo(x, y);
  });
  Then("yes (press)", [] { return true; }, [this] { Button(true); });
  Then("yes (release) and quit", [] { return true; }, [this] {
    Button(false);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  ASSERT_FALSE(file->empty());
  ASSERT_TRUE(std::filesystem::exists(*file));

  // The whole save, up to its inventory.
  const std::string text = testsupport::ReadWholeFile(*file);
  EXPECT_NE(text.find("NBObjet"), std::string::npos) << text;
}

// A load from the load page faces where the game faced when it was saved, not the view's arrival
// direction, and shows that view's faces.
TEST_F(MenuPlay, ALoadFacesWhereTheSaveFaced) {
  ToStartPage();
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  auto turn = [this](const std::string& name, int dx) {
    Then(name, [] { return ZorMain_GetMode() == 3; }, [this, dx] {
      platform::Event e;
      e.type = platform::Event::Type::MouseMotion;
      e.dx = dx;
      Push(e);
    });
    Wait(name + " (done)", 40);
  };
  turn("turn", -400);
  auto saved = std::make_shared<CQuaternion>();
  Then("Escape", [] { return ZorMain_GetMode() == 3; }, [this] { Key(1); });
  Then("facing", [] { return OnPage(1); }, [saved] { *saved = ZorWarp_GetSavedQuat(); });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Wait("playing again", 10);
  turn("turn again", 700);
  Then("turned away", [] { return ZorMain_GetMode() == 3; }, [this, saved] {
    const CQuaternion now = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
    EXPECT_LT(std::fabs(now.x * saved->x + now.y * saved->y + now.z * saved->z + now.w * saved->w), 0.99f);
    Key(1);
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("slot 1", [] { return InMenu(2) && Menu_State().saveCount == 1; }, MenuPage::kLoad, "SAVE1");
  Then("loaded", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("a few frames", 10);
  Then("facing as saved", [] { return ZorMain_GetMode() == 3; }, [this, saved] {
    const CQuaternion now = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
    EXPECT_NEAR(std::fabs(now.x * saved->x + now.y * saved->y + now.z * saved->z + now.w * saved->w), 1.0f, 1e-4f);
    EXPECT_TRUE(CentreShowsTheView());
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// Texts measured to fit their boxes print inside them: a two-word tooltip on one line in its box,
// the load page's labels beside their own slots (an empty slot's too) and below the title of the
// 1024-pixel page; an element without tooltip text shows no box.
TEST_F(MenuPlay, TextsStayInTheirBoxes) {
  ToStartPage();
  Then("profile 1 pointed", [] { return OnPage(0); }, [this] {
    int x = 0, y = 0;
    ASSERT_TRUE(Middle(MenuPage::kDebut, "BT_LOAD1", x, y));
    MoveTo(x, y);
  });
  Wait("tooltip delay", 80);
  Then("tooltip on one line", [] { return Element_GetBulleShown(); }, [this] {
    const CRectangle r = Element_GetBulleRect();
    EXPECT_GT(Bright(r.left, r.top, r.right, r.bottom), 10);
    // Nothing of the text above the box (a wrapped first line would be there).
    EXPECT_EQ(Bright(r.left, r.top - 24, r.right, r.top - 3), 0);
  });
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  // The inventory: the first object's name, measured to fit, prints on one line where it was
  // measured (above the row of icons), none of it above, and covers none of the other icons.
  Then("inventory", [] { return ZorMain_GetMode() == 3; }, [this] { RightClick(); });
  auto before = std::make_shared<platform::HeadlessBackend::Frame>();
  Then("first object", [] { return ZorMain_GetMode() == 8 && ZorInventaire_GetNbObjet() > 0; }, [this, before] {
    const InventaireLayout& l = ZorInventaire_GetLayout();
    MoveTo(l.leftOffset + l.slotWidth / 2, ZorDisplay_GetHeight() - 5 - l.slotWidth / 2);
    *before = script_->LastFrame();
  });
  Wait("name shown", 20);
  Then("name on one line", [] { return true; }, [this, before] {
    // Above the row of icons.
    const InventaireLayout& l = ZorInventaire_GetLayout();
    const int x = ZorWarp_Mouse().cursorX + 50, y = ZorDisplay_GetHeight() - 5 - l.slotWidth / 2 - l.slotHeight / 2 - 20;
    auto newlyBright = [&](int top, int bottom) {
      int count = 0;
      for (int row = std::max(0, top); row < bottom; ++row)
        for (int column = x; column < std::min(x + 300, before->width); ++column) {
          uint32_t old = 0;
          std::memcpy(&old, before->pixels.data() + (static_cast<size_t>(row) * before->width + column) * 4, 4);
          count += Near(FramePixel(column, row), 0xFFFFFF, 60) && !Near(old & 0xFFFFFF, 0xFFFFFF, 60) ? 1 : 0;
        }
      return count;
    };
    EXPECT_GT(newlyBright(y, y + 24), 10);
    EXPECT_EQ(newlyBright(y - 30, y - 1), 0);
    // None of it over the other slots' icons.
    int covered = 0;
    for (int row = ZorDisplay_GetHeight() - 5 - l.slotWidth / 2 - l.slotHeight / 2; row < before->height; ++row)
      for (int column = l.leftOffset + l.slotWidth; column < before->width; ++column) {
        uint32_t old = 0;
        std::memcpy(&old, before->pixels.data() + (static_cast<size_t>(row) * before->width + column) * 4, 4);
        covered += Near(FramePixel(column, row), 0xFFFFFF, 60) && !Near(old & 0xFFFFFF, 0xFFFFFF, 60) ? 1 : 0;
      }
    EXPECT_EQ(covered, 0);
  });
  // Escape closes the inventory, and in the view opens the menus.
  Then("close the inventory", [] { return ZorMain_GetMode() == 8; }, [this] { Key(1); });
  Then("Escape", [] { return ZorMain_GetMode() == 3 || ZorMain_GetMode() == 7; }, [this] {
    if (ZorMain_GetMode() == 3) Key(1);
  });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  ClickOn("resolution", [] { return InMenu(5); }, MenuPage::kOption, "BT_RESOLUTION");
  ClickOn("back from options", [] { return InMenu(5) && E(MenuPage::kOption, "BT_RESOLUTION")->frame == 2; },
          MenuPage::kOption, "BT_BACK");
  ClickOn("load page", [] { return OnPage(1) && ZorDisplay_GetScreenWidth() == 1024; }, MenuPage::kPrinc, "BT_LOAD");
  Wait("slots drawn", 10);
  Then("labels beside their slots", [] { return InMenu(2) && E(MenuPage::kLoad, "SPR_SAVE1")->sprite != nullptr; },
       [this] {
         CElementInterface* first = E(MenuPage::kLoad, "SPR_SAVE1");
         const int left = first->x + kMenuThumbnailWidth + 20, right = left + 179;
         // Slot 1's label (the save's date) ends where its thumbnail's lower part begins; below
         // that, down to slot 2, an empty slot's "..." once stood.
         EXPECT_GT(Bright(left, first->y, right, first->y + 45), 10);
         EXPECT_EQ(Bright(left, first->y + 45, right, E(MenuPage::kLoad, "SPR_SAVE2")->y), 0);
         // Each empty slot's "..." beside its own slot.
         for (const char* slot : {"SPR_SAVE2", "SPR_SAVE3", "SPR_SAVE4"}) {
           const int top = E(MenuPage::kLoad, slot)->y;
           EXPECT_GT(Bright(left, top, right, top + kMenuThumbnailHeight), 0) << slot;
         }
         // The title's letters end above slot 1's label.
         int titleBottom = -1, labelTop = -1;
         for (int y = 0; y < first->y + kMenuThumbnailHeight; ++y)
           for (int x = left; x < script_->LastFrame().width; ++x) {
             if (Near(FramePixel(x, y), 0xF0E8C0, 24)) titleBottom = y;
             if (labelTop < 0 && x < right && Near(FramePixel(x, y), 0xFFFFFF, 60)) labelTop = y;
           }
         EXPECT_GE(titleBottom, 0);
         EXPECT_GT(labelTop, titleBottom);
         int x = 0, y = 0;
         ASSERT_TRUE(Middle(MenuPage::kLoad, "BT_BACK", x, y));
         MoveTo(x, y);
       });
  Wait("tooltip delay again", 80);
  Then("Back without tooltip text", [] { return true; }, [this] {
    EXPECT_FALSE(Element_GetBulleShown());
    int light = 0;
    const platform::HeadlessBackend::Frame& frame = script_->LastFrame();
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) light += FramePixel(x, y) == (kBulleLight & 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(light, 0);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// A rectangle of the screen: left and top inside, right and bottom just past it.
struct Box {
  int left, top, right, bottom;
};

// The load page at each screen width, a save in every slot: each slot (its frame, its thumbnail,
// its label and its click zone) lies in the page's list, below the title's letters, above Back,
// right of the scroll bar and along its travel; the list fills most of the height between the
// title and Back and stands in the middle of the screen, as the other pages' contents do.
class LoadPagePlay : public MenuPlay, public ::testing::WithParamInterface<int> {
 protected:
  // Where a load page element is drawn and takes its clicks.
  static Box Placed(const std::string& name) {
    CElementInterface* e = E(MenuPage::kLoad, name.c_str());
    int64_t left = 0, top = 0;
    if (e == nullptr || !e->GetPlace(left, top)) {
      ADD_FAILURE() << name << " has no place";
      return {0, 0, 0, 0};
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + e->w),
            static_cast<int>(top + e->h)};
  }
};

TEST_P(LoadPagePlay, EverySlotLiesInThePagesList) {
  const int width = GetParam(), height = width * 3 / 4;
  ASSERT_NO_FATAL_FAILURE(SetScreenWidth(width));
  StartGameAndOpenMenu();
  for (int n = 1; n <= 4; ++n) {
    const std::string count = std::to_string(n);
    ClickOn("save " + count, [n] { return OnPage(1) && (n == 1 || ZorFile_Exists(ZorSave_GameSavePath(n - 1))); },
            MenuPage::kPrinc, "BT_SAVE");
    ClickOn("yes " + count, [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  }
  ClickOn("load page", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(4)); }, MenuPage::kPrinc,
          "BT_LOAD");
  // The pointer in the bottom right corner, clear of the page.
  Then("four thumbnails", [] { return InMenu(2) && E(MenuPage::kLoad, "SPR_SAVE4")->sprite != nullptr; },
       [this, width, height] { MoveTo(width - 3, height - 3); });
  Wait("slots drawn", 5);
  Then("the list", [] { return true; }, [this, width, height] {
    ASSERT_EQ(ZorDisplay_GetScreenWidth(), width);
    ASSERT_EQ(script_->LastFrame().width, width);
    const Box bar = Placed("SL_LOAD"), back = Placed("BT_BACK");
    // The title's letters: the lowest row above the scroll bar that holds their ink.
    int titleBottom = -1;
    for (int y = 0; y < bar.top; ++y)
      for (int x = 0; x < width; ++x)
        if (Near(FramePixel(x, y), 0xF0E8C0, 24)) titleBottom = y;
    ASSERT_GE(titleBottom, 0);
    Box list{width, height, 0, 0};
    int above = titleBottom + 1;
    for (int k = 1; k <= 4; ++k) {
      const std::string n = std::to_string(k);
      const Box frame = Placed("BACKSPR_SAVE" + n), thumb = Placed("SPR_SAVE" + n), zone = Placed("SAVE" + n);
      // The frame is drawn where the page places it, its thumbnail inside it.
      EXPECT_TRUE(Near(FramePixel(frame.left, frame.top), 0xF0E8C0, 24)) << k;
      EXPECT_TRUE(thumb.left >= frame.left && thumb.top >= frame.top && thumb.right <= frame.right &&
                  thumb.bottom <= frame.bottom)
          << k;
      // The label, the save's date in white beside the thumbnail.
      const Box label{thumb.right + 20, thumb.top, thumb.right + 199, thumb.bottom};
      EXPECT_GT(Bright(label.left, label.top, label.right, label.bottom), 10) << k;
      const Box slot{std::min({frame.left, thumb.left, zone.left, label.left}),
                     std::min({frame.top, thumb.top, zone.top, label.top}),
                     std::max({frame.right, thumb.right, zone.right, label.right}),
                     std::max({frame.bottom, thumb.bottom, zone.bottom, label.bottom})};
      EXPECT_GE(slot.top, above) << "slot " << k << " over the title or the slot above";
      EXPECT_LE(slot.bottom, back.top) << "slot " << k << " over Back";
      EXPECT_GE(slot.top, bar.top) << "slot " << k << " above the scroll bar";
      EXPECT_LE(slot.bottom, bar.bottom) << "slot " << k << " below the scroll bar";
      EXPECT_GE(slot.left, bar.right) << "slot " << k << " on the scroll bar";
      EXPECT_LE(slot.right, width) << "slot " << k;
      above = slot.bottom;
      list = {std::min(list.left, slot.left), std::min(list.top, slot.top), std::max(list.right, slot.right),
              std::max(list.bottom, slot.bottom)};
    }
    EXPECT_EQ(Bright(0, list.bottom, width, back.top), 0) << "letters between the list and Back";
    EXPECT_GE(3 * (list.bottom - list.top), 2 * (back.top - titleBottom)) << "the list fills the page's height";
    EXPECT_LE(std::abs(bar.left + list.right - width), width / 5) << "the list stands in the middle";
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(EachWidth, LoadPagePlay, ::testing::Values(640, 800, 1024),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// The load page's scroll bar dragged down from its top as a player would, until a slot shows the
// save sought, and that slot clicked: of the game's first save and 255 copies of it, the oldest
// copy, the list's last entry, shows at the bar's end; and of 100 saves with game1_5.sav removed,
// the new save that takes number 5, at the list's top.
struct ScrollCase {
  const char* name;
  int saves;    // copies of the first save, numbered 1 to saves
  int removed;  // then removed (0: none), and a new save made, which takes its number
  int sought;
  bool last;    // the list's last entry
  friend void PrintTo(const ScrollCase& c, std::ostream* out) { *out << c.name; }
};

class LoadPageScroll : public MenuPlay, public ::testing::WithParamInterface<ScrollCase> {
 protected:
  // The slot (1 to 4) whose thumbnail is save `n`'s; 0 when none.
  static int SlotShowing(int n) {
    const CString path = ZorSave_GameSavePath(n);
    const CString thumbnail = "save\\" + CString(path.substr(path.find_last_of('\\') + 1));
    for (int k = 1; k <= 4; ++k) {
      const CElementInterface* e = E(MenuPage::kLoad, ("SPR_SAVE" + std::to_string(k)).c_str());
      if (e != nullptr && e->displayed && e->nomspr == thumbnail) return k;
    }
    return 0;
  }
};

TEST_P(LoadPageScroll, TheScrollBarReachesEverySave) {
  const ScrollCase c = GetParam();
  StartGameAndOpenMenu();
  SaveFromTheMainPage();
  Then("the saves", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(1)); }, [c] {
    const std::string first = std::string(ZorFile_NativePath(ZorSave_GameSavePath(1)));
    for (int n = 2; n <= c.saves; ++n)
      std::filesystem::copy_file(first, std::string(ZorFile_NativePath(ZorSave_GameSavePath(n))));
    if (c.removed > 0) std::filesystem::remove(std::string(ZorFile_NativePath(ZorSave_GameSavePath(c.removed))));
  });
  if (c.removed > 0) {
    ClickOn("new save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
    ClickOn("yes to the new save", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  }
  ClickOn("load page", [c] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(c.sought)); }, MenuPage::kPrinc,
          "BT_LOAD");
  // Pressed at the bar's top, then dragged down three pixels a frame while no slot shows the save.
  auto bar = std::make_shared<std::array<int64_t, 3>>();  // middle, top, bottom
  Then("onto the scroll bar", [] { return InMenu(2); }, [this, bar] {
    CElementInterface* s = E(MenuPage::kLoad, "SL_LOAD");
    int64_t left = 0, top = 0;
    ASSERT_TRUE(s != nullptr && s->GetPlace(left, top));
    *bar = {left + s->w / 2, top, top + s->h - 1};
    MoveTo(static_cast<int>((*bar)[0]), static_cast<int>(top));
  });
  Then("press on the scroll bar", [] { return true; }, [this] { Button(true); });
  for (int step = 1; step <= 300; ++step)
    Then("drag " + std::to_string(step), [] { return true; }, [this, bar, c, step] {
      if (SlotShowing(c.sought) == 0)
        MoveTo(static_cast<int>((*bar)[0]), static_cast<int>(std::min((*bar)[1] + 3 * step, (*bar)[2])));
    });
  Then("release", [] { return true; }, [this] { Button(false); });
  auto slot = std::make_shared<int>(0);
  Then("the save shows", [] { return true; }, [c, slot] {
    *slot = SlotShowing(c.sought);
    ASSERT_NE(*slot, 0) << "scroll position " << Menu_State().scroll;
    EXPECT_EQ(E(MenuPage::kLoad, "SL_LOAD")->frameCount, 64);
    if (c.last) {
      EXPECT_EQ(Menu_State().scroll, 63);
    }
  });
  Then("onto its slot", [slot] { return *slot != 0; }, [this, slot] {
    int x = 0, y = 0;
    ASSERT_TRUE(Middle(MenuPage::kLoad, ("SAVE" + std::to_string(*slot)).c_str(), x, y));
    MoveTo(x, y);
  });
  PressRelease("its slot");
  Then("loaded", [] { return ZorMain_GetMode() == 3; }, [this, c] {
    EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(c.sought));
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(Saves, LoadPageScroll,
                         ::testing::Values(ScrollCase{"TheOldestOf256", 256, 0, 2, true},
                                           ScrollCase{"ANewSaveInTheGapOf100", 100, 5, 5, false}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

// Escape on a menu page goes back where the page came from: the language page to the options, the
// options to the main page, the main page without a game to the start page; in a game the sound
// page to the main page and the main page to the game.
TEST_F(MenuPlay, EscapeGoesBackWhereEachPageCameFrom) {
  StartPageToOptions();
  ClickOn("language page", [] { return InMenu(5); }, MenuPage::kOption, "BT_LANGUE");
  Then("Escape on the language page", [] { return InMenu(6); }, [this] { Key(1); });
  Then("Escape on the option page", [] { return InMenu(5); }, [this] { Key(1); });
  Then("Escape on the main page", [] { return OnPage(1); }, [this] { Key(1); });
  Then("start page again", [] { return OnPage(0); }, [] {});
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  Then("Escape in the game", [] { return ZorMain_GetMode() == 3; }, [this] { Key(1); });
  ClickOn("sound page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OUTIL");
  Then("Escape on the sound page", [] { return InMenu(4); }, [this] { Key(1); });
  Then("Escape on the main page over the game", [] { return OnPage(1); }, [this] { Key(1); });
  Then("in the game again", [] { return ZorMain_GetMode() == 3; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// A light conversation of the game (view 1's, its first reply "Hello, traveller." heard and
// shown), then Escape: over the menus it waits whole, its reply neither heard (the Escape stopped
// every sound) nor shown, however long they stay; back in the game it goes on with its next reply,
// heard and shown. Then Escape and the quit to the start page: the conversation ends with its game,
// and nothing of it is drawn on the start page or over the credits that the start page's Quit shows.
TEST_F(MenuPlay, ALightConversationWaitsOverTheMenusAndEndsWithItsGame) {
  EditChapter("/set(STARTMUSIK=couche1, village)", "/set(DIAL=12 light)");
  const auto text = [](int reply) {
    for (const fixtures::DialLineSpec& line : fixtures::SampleDialLines())
      if (line.dialogue == 12 && line.reply == reply) return line.text;
    return std::string();
  };
  const std::string first = text(1), second = text(2);
  platform::gdi::TextProbe probe;
  probe.watched = first.c_str();
  const auto heard = [](int reply) { return ZorSound_IsSfxPlaying(CDialogue::GetApcNameFromDial(12, reply)); };
  auto heardAfter = std::make_shared<bool>(false);
  auto from = std::make_shared<uint64_t>(0), drawsBefore = std::make_shared<uint64_t>(0);
  // Holds `passes` passes on a page, noting whether reply 1 or 2 was heard meanwhile.
  const auto hold = [&](const std::string& name, std::function<bool()> on, uint64_t passes) {
    Then(name, on, [this, from] { *from = script_->passes; });
    Then(name + " (a while)", [this, from, heardAfter, heard, passes] {
      if (heard(1) || heard(2)) *heardAfter = true;
      return script_->passes >= *from + passes;
    }, [] {});
  };
  ToStartPage();
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("reply 1 heard and shown",
       [&probe, heard] { return InView(1) && ZorDial_IsLight() && heard(1) && probe.watchedDraws > 0; },
       [this, &probe, drawsBefore] {
         *drawsBefore = probe.watchedDraws;
         Key(1);
       });
  hold("over the menus", [] { return OnPage(1); }, 600);
  Then("six seconds over the menus", [] { return true; }, [&probe, heardAfter, drawsBefore, second] {
    EXPECT_TRUE(ZorDial_IsLight()) << "the conversation did not wait";
    EXPECT_FALSE(*heardAfter) << "a reply heard over the menus";
    EXPECT_EQ(probe.watchedDraws, *drawsBefore) << "reply 1 shown over the menus without its voice";
    probe.watched = second.c_str();
    probe.watchedDraws = 0;
  });
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Then("reply 2 heard and shown", [&probe, heard] { return InView(1) && heard(2) && probe.watchedDraws > 0; },
       [this, &probe, heardAfter, drawsBefore] {
         *heardAfter = false;
         *drawsBefore = probe.watchedDraws;
         Key(1);
       });
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  hold("start page", [] { return OnPage(0); }, 300);
  ClickOn("credits", [] { return OnPage(0); }, MenuPage::kDebut, "BT_QUIT");
  hold("credits", [] { return OnPage(9); }, 300);
  Then("end", [] { return true; }, [this] {
    EXPECT_FALSE(ZorDial_IsRunning()) << "the conversation outlived its game";
    Quit();
  });
  platform::gdi::SetTextProbe(&probe);
  const int code = Run();
  platform::gdi::SetTextProbe(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_FALSE(*heardAfter) << "a reply heard on the start page or over the credits";
  EXPECT_EQ(probe.watchedDraws, *drawsBefore) << "reply 2 drawn over the menus, the start page or the credits";
}

// On the language page a click on a language's box chooses it, for the voices and the texts alike.
TEST_F(MenuPlay, AClickOnALanguageChoosesIt) {
  StartPageToOptions();
  ClickOn("language page", [] { return InMenu(5); }, MenuPage::kOption, "BT_LANGUE");
  ClickOn("French texts", [] { return InMenu(6); }, MenuPage::kLangue, "SOUSTITRE2");
  ClickOn("French voices", [] { return InMenu(6) && ZorMain_GetSubtitleLanguage() == "fra"; }, MenuPage::kLangue,
          "LANGUE2");
  Then("both French", [] { return InMenu(6) && ZorMain_GetVoiceLanguage() == "fra"; }, [] {
    EXPECT_EQ(E(MenuPage::kLangue, "SOUSTITRE2")->frame, 0);
    EXPECT_EQ(E(MenuPage::kLangue, "SOUSTITRE1")->frame, 5);
    EXPECT_EQ(E(MenuPage::kLangue, "LANGUE2")->frame, 0);
  });
  ClickOn("English texts", [] { return true; }, MenuPage::kLangue, "SOUSTITRE1");
  Then("English texts", [] { return InMenu(6) && ZorMain_GetSubtitleLanguage() == "gbr"; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// What a player does without anything going wrong leaves no error in the run log: Escape skipping
// the logo, the intro with its caption, a right click on an object without a close-up.
TEST_F(MenuPlay, NoErrorLineWhenNothingGoesWrong) {
  auto errors = [] {
    std::vector<std::string> lines;
    for (const std::string& line : testsupport::CapturedLines()) {
      const bool error = line.find("<<< erreur") != std::string::npos;
      if ((error && (line.find("stretch") != std::string::npos || line.find("gros plan") != std::string::npos)) ||
          line.find("No File Found") != std::string::npos)
        lines.push_back(line);
    }
    return lines;
  };
  ToStartPage();
  Then("no error after the logo", [] { return true; }, [&] { EXPECT_EQ(errors(), std::vector<std::string>{}); });
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  auto rightClick = [this] { RightClick(); };
  Then("inventory", [] { return ZorMain_GetMode() == 3; }, rightClick);
  Wait("bar shown", 10);
  Then("onto the rope", [] { return ZorMain_GetMode() == 8; }, [this] {
    int slot = -1;
    const std::vector<InventaireObjet> list = ZorInventaire_CopyList();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].name == "CORDE") slot = static_cast<int>(i);
    ASSERT_GE(slot, 0);
    MoveTo(80 * slot + 40, ZorDisplay_GetHeight() - 40);
  });
  Wait("pointing", 3);
  Then("right click on the rope", [] { return true; }, rightClick);
  Wait("after the click", 5);
  Then("no error", [] { return true; }, [&] {
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_TRUE(Logged("pas de gros plan pour l'objet CORDE"));
    // The inventory closed again above the bar, so that no later run finds it open.
    MoveTo(400, 100);
  });
  Wait("above the bar", 3);
  Then("close the inventory", [] { return true; }, rightClick);
  Then("back in the view", [] { return ZorMain_GetMode() == 3; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// A game played in one colour depth, the other chosen on the option page, and the game taken up
// again: every sprite bank open in the game, whoever holds it, and every menu page's sprite draws
// as its file loaded afresh for the new depth; the surfaces drawn through are in the new depth;
// and the frame shows the followers' portraits in their own colour. Parameter: the game starts in
// 16 bits.
class ColourDepthPlay : public MenuPlay, public ::testing::WithParamInterface<bool> {
 protected:
  // A colour as a frame on the 32-bit desktop shows it when the game draws in `bits`.
  static uint32_t Shown(uint32_t colour, int bits) {
    if (bits != 16) return colour;
    const uint32_t r = colour >> 16, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    return ((r & 0xF8) | (r >> 5)) << 16 | ((g & 0xFC) | (g >> 6)) << 8 | ((b & 0xF8) | (b >> 5));
  }
  static constexpr uint32_t kPortrait = 0xC09060;  // the enabled guide's portrait fill, top left
  static constexpr uint32_t kPicture = 0x3070B0;   // the full-screen picture's fill
  static constexpr int kPictureX = 600, kPictureY = 100, kPictureSide = 40;
  // A full-screen picture over the view from the start of the game (the scenario's SPRPLEINECRAN),
  // a small square placing itself, in true colour where the other banks have palettes: one more
  // holder, and the other way a bank's colours are converted.
  void AddFullScreenPicture() {
    fixtures::SprPicture square = fixtures::SprPicture::Filled(kPictureSide, kPictureSide, 0xFF000000u | kPicture);
    square.originX = kPictureX;
    square.originY = kPictureY;
    fixtures::SprBankOptions options;
    options.pixels = fixtures::SprPixels::k32;
    options.origins = true;
    const std::vector<uint8_t> bank = fixtures::SprBankFile({square}, options);
    Write("cd0/Datas/spr/plein.spr", std::string(bank.begin(), bank.end()));
    for (const char* chapter : {"cd0/Datas/scenar/chapi000.con", "Datas/scenar/chapi000.con"}) {
      std::string text = Read(chapter);
      const size_t at = text.find("/set(VUE=1)");
      ASSERT_NE(at, std::string::npos);
      text.insert(at, "/set(SPRPLEINECRAN=plein.spr)\r\n");
      Write(chapter, text);
    }
  }
  // Sprite after sprite, what `draw` puts on a cleared surface of the display's format against the
  // same sprite of the file loaded now; the names of the sprites that differ.
  static std::vector<std::string> DrawsUnlikeTheFile(const std::string& label, const CString& path,
                                                     const std::function<void(int)>& draw, CMipMapSurface& got,
                                                     CMipMapSurface& want) {
    std::vector<std::string> wrong;
    const int32_t size = ZorFile_GetFileSize(path);
    if (size <= 0) return {label + " (no file)"};
    std::vector<uint8_t> fresh(static_cast<size_t>(size));
    if (Spr_LoadBank(ZorFile_NativePath(path), fresh.data(), fresh.size()) != kSprOk)
      return {label + " (refused)"};
    const size_t bytes = static_cast<size_t>(got.RowBytes()) * got.height;
    for (int n = 0; n < Spr_GetNb(fresh.data()); ++n) {
      std::memset(got.buffer, 0, bytes);
      std::memset(want.buffer, 0, bytes);
      ZorSpr_SetSurface(got);
      draw(n);
      ZorSpr_SetSurface(want);
      Spr_Aff(fresh.data(), &ZorSpr_GetScreen(), 0, 0, n);
      if (std::memcmp(got.buffer, want.buffer, bytes) != 0) wrong.push_back(label + " #" + std::to_string(n));
    }
    return wrong;
  }
};

TEST_P(ColourDepthPlay, EveryBankAndSurfaceFollowsTheNewDepth) {
  const bool from16 = GetParam();
  const int before = from16 ? 16 : 32, after = from16 ? 32 : 16;
  const std::string cfgPath = "Datas/Zorvania4.cfg";
  std::string cfg = Read(cfgPath);
  const size_t at = cfg.find("PixelFormat");
  ASSERT_NE(at, std::string::npos);
  cfg.replace(at, cfg.find('\n', at) - at, from16 ? "PixelFormat\t= 16bits" : "PixelFormat\t= 32bits");
  Write(cfgPath, cfg);
  AddFullScreenPicture();
  ToStartPage();
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  Then("portraits before", [] { return ZorMain_GetMode() == 3; }, [this, before] {
    EXPECT_EQ(ZorDisplay_GetBitsPerPixel(), before);
    EXPECT_EQ(FramePixel(57, 57), Shown(kPortrait, before)) << std::hex << FramePixel(57, 57);
    EXPECT_EQ(FramePixel(kPictureX + kPictureSide / 2, kPictureY + kPictureSide / 2), Shown(kPicture, before));
    Key(1);
  });
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  const char* other = from16 ? "BT_32BITS" : "BT_16BITS";
  ClickOn("other depth", [] { return InMenu(5); }, MenuPage::kOption, other);
  ClickOn("back from options", [other] { return InMenu(5) && !E(MenuPage::kOption, other)->clickable; },
          MenuPage::kOption, "BT_BACK");
  ClickOn("back to the game", [after] { return OnPage(1) && ZorDisplay_GetBitsPerPixel() == after; },
          MenuPage::kPrinc, "BT_BACK");
  Then("in the game again", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("a few frames", 10);
  Then("everything in the new depth", [] { return ZorMain_GetMode() == 3; }, [this, after] {
    EXPECT_EQ(FramePixel(57, 57), Shown(kPortrait, after)) << std::hex << FramePixel(57, 57);
    EXPECT_EQ(FramePixel(kPictureX + kPictureSide / 2, kPictureY + kPictureSide / 2), Shown(kPicture, after))
        << std::hex << FramePixel(kPictureX + kPictureSide / 2, kPictureY + kPictureSide / 2);
    const CPixelFormat format = ZorDisplay_GetPixelFormat();
    ASSERT_EQ(static_cast<int>(format.bitsPerPixel), after);
    // The surfaces the game draws through.
    EXPECT_EQ(ZorDisplay_GetSurface()->format, format);
    EXPECT_EQ(Element_GetMenuSurface().format, format);
    for (const CMipMapSurface* face : ZorWarp_GetFaces()) {
      ASSERT_NE(face, nullptr);
      EXPECT_EQ(face->format, ZorCube_FacePixelFormat());
      EXPECT_EQ(face->format.bitsPerPixel, format.bitsPerPixel);
    }
    // Every bank and page sprite, drawn.
    CMipMapSurface got(1024, 768, format, 0, 1), want(1024, 768, format, 0, 1);
    ZorDisplay_LockSurfaceEx(&got);
    ZorDisplay_LockSurfaceEx(&want);
    std::vector<std::string> wrong;
    const std::vector<SprBankHandle> banks = ZorSpr_GetBankPaths();
    EXPECT_GE(banks.size(), 6u);  // interface, arrows, icons, portraits, topics, the picture
    for (const SprBankHandle& bank : banks) {
      const std::vector<std::string> w = DrawsUnlikeTheFile(
          bank, bank, [&bank](int n) { ZorSpr_Aff(bank, n, 0, 0, 1.0f); }, got, want);
      wrong.insert(wrong.end(), w.begin(), w.end());
    }
    int pageSprites = 0;
    for (int p = 0; p < kMenuPageCount; ++p)
      for (CElementInterface& e : Menu_GetPage(static_cast<MenuPage>(p)).elements) {
        if (e.sprite == nullptr) continue;
        ++pageSprites;
        const uint8_t* sprite = e.sprite;
        const std::vector<std::string> w = DrawsUnlikeTheFile(
            std::string(e.nomspr), Interface_GetSprPath(e.nomspr),
            [sprite](int n) { Spr_Aff(sprite, &ZorSpr_GetScreen(), 0, 0, n); }, got, want);
        wrong.insert(wrong.end(), w.begin(), w.end());
      }
    ZorDisplay_UnlockSurfaceEx(&want);
    ZorDisplay_UnlockSurfaceEx(&got);
    EXPECT_GT(pageSprites, 0);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(BothWays, ColourDepthPlay, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SixteenToThirtyTwo" : "ThirtyTwoToSixteen");
                         });

}  // namespace
