// The menus as a player meets them in the real program on the sample data, without a window:
// clicks that land on nothing and display changes in a view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Clock.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/Surface.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "panorama/Frame.h"
#include "panorama/ZorCube.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorWarp.h"
#include "tests/support/CubeSampler.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ShellSample.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "ui/Menu.h"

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
    const uint32_t side = ZorCube_PictureSide(path);
    if (side == 0) return ::testing::AssertionFailure() << "no faces for view " << ZorWarp_GetVueName();
    std::array<CMipMapSurface, 6> faces;
    std::array<CMipMapSurface*, 6> pointers{};
    for (size_t i = 0; i < 6; ++i) {
      faces[i].Create(side, side, ZorCube_FacePixelFormat(), 0, 1);
      pointers[i] = &faces[i];
    }
    ZorCube_Load(ZorCubeFaces(pointers), path);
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
  // From the start page into profile 1's new game, then Escape: the main page over the game.
  void StartGameAndOpenMenu() {
    ToStartPage();
    ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
    Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
    Wait("playing", 25);
    Then("Escape", [] { return ZorMain_GetMode() == 3; }, [this] { Key(1); });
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
  ToStartPage();
  Then("main page", [] { return OnPage(0); }, [this] { Key(1); });
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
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

}  // namespace
