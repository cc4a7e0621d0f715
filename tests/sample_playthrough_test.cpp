// The README's path through the sample game in the real program's start-up, without a window,
// driven by keys and the mouse through the platform layer on a stepped clock: the logo, profile 1,
// the first view, a doorway, the inventory, the in-game menu's Save and Load, the option page's
// screen size, the sound page, Quit, the credits and the end. Each step checks what the frame shows
// and the game's state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Clock.h"
#include "app/DirectInput.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorWarp.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ArcadeSample.h"
#include "tests/writers/DefenderSample.h"
#include "tests/writers/DriverSample.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/PuzzleSample.h"
#include "tests/writers/MenuSample.h"
#include "tests/writers/SettingsFile.h"
#include "tests/writers/ShellSample.h"
#include "ui/CElementInterface.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "app/ZorConfig.h"
#include "app/ZorRandom.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleHanoi.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorDial.h"

namespace {

class SamplePlayThrough : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }

  // A pixel of the last frame presented, 0xRRGGBB (the sample's display has 32-bit pixels).
  uint32_t Pixel(int x, int y) const {
    const platform::HeadlessBackend::Frame& f = script_->LastFrame();
    if (x < 0 || y < 0 || x >= f.width || y >= f.height || f.layout.bitsPerPixel != 32) return 0xFF000000u;
    uint32_t pixel = 0;
    std::memcpy(&pixel, f.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * 4, 4);
    return pixel & 0xFFFFFF;
  }
  static ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance, const std::string& what) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
      if (std::abs(a - b) > tolerance) {
        char text[64];
        std::snprintf(text, sizeof text, ": %06X instead of %06X", got, want);
        return ::testing::AssertionFailure() << what << text;
      }
    }
    return ::testing::AssertionSuccess();
  }
  // Whether the frame, beside the crosshair at its centre, shows the middle of face `face` of the
  // sample's view `view` (0 to 2; the faces are JPEG pictures).
  ::testing::AssertionResult ShowsView(int view, int face) const {
    const platform::HeadlessBackend::Frame& f = script_->LastFrame();
    return Near(Pixel(f.width / 2 + 8, f.height / 2 + 8),
                fixtures::SampleViewColour(static_cast<size_t>(view), face, 0.5f, 0.5f), 24,
                "view " + std::to_string(view) + " face " + std::to_string(face));
  }
  // Whether the frame shows the page's picture `sprite` at the left edge, away from the buttons and
  // from the pointer the program puts in the top-left corner.
  ::testing::AssertionResult ShowsPage(const std::string& desc, const std::string& sprite) const {
    const int width = script_->LastFrame().width;
    for (const fixtures::NamedSprites& named : fixtures::SampleMenuSprites(desc, width))
      if (named.name == sprite) {
        fixtures::SprPicture p = named.sprites.at(0);
        const int x = 30, y = script_->LastFrame().height * 2 / 3;
        return Near(Pixel(x, y), p.At(static_cast<uint32_t>(x - p.originX), static_cast<uint32_t>(y - p.originY)) & 0xFFFFFF,
                    0, desc);
      }
    return ::testing::AssertionFailure() << "no sprite " << sprite << " at width " << width;
  }
  void Turn(int dx) {
    platform::Event e;
    e.type = platform::Event::Type::MouseMotion;
    e.dx = dx;
    Push(e);
  }
  void RightButton(bool down) {
    platform::Event e;
    e.type = down ? platform::Event::Type::MouseButtonDown : platform::Event::Type::MouseButtonUp;
    e.button = 1;
    Push(e);
  }
  // A left click where the pointer is: down on one pass, up on the next.
  void Click(const std::string& name, std::function<bool()> ready) {
    Then(name, std::move(ready), [this] { Button(true); });
    Then(name + " (release)", [] { return true; }, [this] { Button(false); });
  }
  static int32_t Var(InterpVar v) { return Interp_GetVar(v); }
  // The side face straight ahead of a level camera, by its published bearing in degrees (0 along
  // the right face, 90 the front one).
  static int FaceAhead() {
    const int32_t degrees = ((Var(InterpVar::kAngleWarpX) % 360) + 360 + 45) % 360;
    constexpr int kFaces[4] = {5, 0, 4, 1};
    return kFaces[degrees / 90];
  }
  static int ZoneUnderCentre() {
    const WamZclic* zone = ZorNav_State().zoneUnderCentre;
    return zone ? zone->number : -1;
  }
};

TEST_F(SamplePlayThrough, FromTheLogoThroughTheGameAndTheMenusToTheEnd) {
  // The logo plays; Escape skips it.
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 10);
  Then("start page drawn", [] { return true; }, [this] { EXPECT_TRUE(ShowsPage("i_debut", "i_debut_fond")); });
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");

  // The chapter's cut-scene with its caption in the text language, then view 1 facing its doorway
  // to view 2.
  Then("cut-scene", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCaption().present; }, [] {
    EXPECT_EQ(ZorBink_GetCaption().text, "The village, in the morning");
  });
  Then("first view", [] { return InView(1); }, [] { EXPECT_EQ(ZorSave_GetProfil(), 1); });
  Wait("first view shown", 5);
  Then("first view drawn", [] { return true; }, [this] {
    EXPECT_EQ(script_->LastFrame().width, 800);
    EXPECT_TRUE(ShowsView(0, 5));
    EXPECT_EQ(ZoneUnderCentre(), 2);
  });
  // Through the doorway: view 2, facing on along the way.
  Click("doorway to view 2", [] { return InView(1); });
  Then("second view", [] { return InView(2); }, [] {});
  Wait("second view shown", 5);
  Then("second view drawn", [] { return true; }, [this] {
    EXPECT_EQ(Var(InterpVar::kLastVue), 1);
    EXPECT_TRUE(ShowsView(1, 5));
  });

  // A right click opens the inventory: each object's icon shows in its slot.
  Then("right click", [] { return InView(2); }, [this] { RightButton(true); });
  Then("right click (release)", [] { return true; }, [this] { RightButton(false); });
  Then("inventory open", [] { return ZorMain_GetMode() == 8 && ZorInterfaceJeu_GetView().barOpacity == 1.0f; }, [] {});
  Wait("inventory shown", 2);
  Then("icons drawn", [] { return true; }, [this] {
    const InventaireLayout& l = ZorInventaire_GetLayout();
    const std::vector<InventaireObjet> objects = ZorInventaire_CopyList();
    ASSERT_EQ(objects.size(), 6u);
    const int height = script_->LastFrame().height;
    for (int j = 0; j < l.visible && static_cast<size_t>(j + ZorInventaire_GetFirstVisible()) < objects.size(); ++j) {
      const InventaireObjet& o = objects[static_cast<size_t>(j + ZorInventaire_GetFirstVisible())];
      const int x = j * l.slotWidth + l.slotWidth / 2 + l.leftOffset, y = height - 5 - l.slotWidth / 2;
      EXPECT_TRUE(Near(Pixel(x, y), fixtures::SampleIcon(o.sprite).At(24, 24) & 0xFFFFFF, 0,
                       "icon of slot " + std::to_string(j)));
    }
  });
  // A right click above the bar closes it.
  Then("close the inventory", [] { return true; }, [this] { RightButton(true); });
  Then("close the inventory (release)", [] { return true; }, [this] { RightButton(false); });
  Then("inventory closed", [] { return InView(2); }, [] {});

  // Escape, Save, Yes: a save of view 2.
  Then("Escape", [] { return true; }, [this] { Key(1); });
  Then("main page", [] { return OnPage(1); }, [] {});
  Wait("main page shown", 3);
  Then("main page drawn", [] { return true; }, [this] { EXPECT_TRUE(ShowsPage("i_princ", "i_princ_fond")); });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Then("saved", [] { return OnPage(1); }, [] {
    const CString save = ZorSave_ListSaves();
    ASSERT_NE(save, "Rien");
    EXPECT_TRUE(std::filesystem::exists(ZorFile_NativePath(ZorSave_ThumbnailPath(save))));
  });
  // Back to the game, on to view 3: turned a quarter to its doorway.
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Then("in view 2 again", [] { return InView(2); }, [this] { Turn(-785); });
  Click("doorway to view 3", [] { return InView(2) && ZoneUnderCentre() == 3 && std::abs(Var(InterpVar::kAngleWarpX) - 90) <= 1; });
  Then("third view", [] { return InView(3); }, [] {});
  Wait("third view shown", 5);
  Then("third view drawn", [] { return true; }, [this] { EXPECT_TRUE(ShowsView(2, 0)); });

  // Escape, Load, slot 1: the save brings back view 2 as it was.
  Then("Escape to load", [] { return true; }, [this] { Key(1); });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("slot 1", [] { return InMenu(2) && E(MenuPage::kLoad, "SPR_SAVE1")->sprite != nullptr; }, MenuPage::kLoad,
          "SAVE1");
  // Straight to the saved view: the chapter's opening cut-scene belongs to a new game.
  auto cutScene = std::make_shared<bool>(false);
  Then("loaded", [cutScene] {
    *cutScene = *cutScene || ZorMain_GetMode() == 5;
    return InView(2);
  }, [cutScene] { EXPECT_FALSE(*cutScene); });
  Wait("loaded view shown", 5);
  Then("loaded view drawn", [] { return true; }, [this] {
    EXPECT_EQ(Var(InterpVar::kLastVue), 1);
    EXPECT_EQ(ZorInventaire_GetNbObjet(), 6);
    EXPECT_TRUE(ShowsView(1, FaceAhead()));
  });

  // The option page's screen size: 800 x 600 to 1024 x 768, and the panorama back after it.
  Then("Escape to the options", [] { return true; }, [this] { Key(1); });
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  ClickOn("screen size", [] { return InMenu(5); }, MenuPage::kOption, "BT_RESOLUTION");
  ClickOn("back from the options", [] { return InMenu(5) && E(MenuPage::kOption, "BT_RESOLUTION")->frame == 2; },
          MenuPage::kOption, "BT_BACK");
  Then("main page at 1024", [] { return OnPage(1); }, [this] {
    EXPECT_EQ(ZorDisplay_GetScreenWidth(), 1024);
    EXPECT_EQ(script_->LastFrame().width, 1024);
  });
  ClickOn("back to the game at 1024", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Then("view at 1024", [] { return InView(2); }, [] {});
  Wait("view at 1024 shown", 5);
  Then("view at 1024 drawn", [] { return true; }, [this] {
    EXPECT_EQ(script_->LastFrame().width, 1024);
    EXPECT_EQ(script_->LastFrame().height, 768);
    // The panorama itself, not a black frame under the cursor.
    EXPECT_TRUE(ShowsView(1, FaceAhead()));
  });

  // The sound page and back.
  Then("Escape to the sound page", [] { return true; }, [this] { Key(1); });
  ClickOn("sound page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OUTIL");
  Then("sound page shown", [] { return InMenu(4); }, [] {});
  Wait("sound page drawn", 3);
  Then("sound page checked", [] { return true; }, [this] { EXPECT_TRUE(ShowsPage("i_outil", "i_outil_fond")); });
  ClickOn("back from the sound page", [] { return InMenu(4); }, MenuPage::kOutil, "BT_BACK");

  // Quit to the start page, Quit: the credits; Escape ends the program.
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  Then("start page again", [] { return OnPage(0); }, [] {});
  Wait("start page again shown", 3);
  Then("start page again drawn", [] { return true; }, [this] { EXPECT_TRUE(ShowsPage("i_debut", "i_debut_fond")); });
  ClickOn("quit", [] { return OnPage(0); }, MenuPage::kDebut, "BT_QUIT");
  Then("credits", [] { return OnPage(9); }, [] {});
  Wait("credits shown", 3);
  Then("credits drawn", [] { return true; }, [this] {
    EXPECT_TRUE(ShowsPage("i_credit", "i_credit_fond1"));
    Key(1);
  });

  EXPECT_EQ(Run(), 0);
  ASSERT_NE(script_, nullptr);
  EXPECT_EQ(StoppedBefore(), "");
  // The sample's display is what a desktop gives: no complaint about the pixel format.
  EXPECT_FALSE(Logged("le pixel format obtenu n'est pas celui demande"));
}

// The sample in each edition the README describes, from the same data: the start page, then after
// profile 1 the first view.
class SampleEditions : public SamplePlayThrough {
 protected:
  void PlayToTheFirstView(const std::string& edition, const std::vector<std::string>& discs) {
    ASSERT_TRUE(fixtures::WriteDiscEditionFiles(folder_.Path()));
    std::string settings = fixtures::SettingsFileText({"gbr", edition, "gbr"});
    for (const std::string& disc : discs) settings += "Disc=" + disc + "\n";
    ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/" + kZorSettingsFileName, settings));
    Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    Then("start page", [] { return OnPage(0); }, [] {});
    Wait("start page shown", 10);
    Then("start page drawn", [] { return true; }, [this] { EXPECT_TRUE(ShowsPage("i_debut", "i_debut_fond")); });
    ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
    Then("first view", [] { return InView(1); }, [] {});
    Wait("first view shown", 5);
    Then("first view drawn", [] { return true; }, [this] {
      EXPECT_TRUE(ShowsView(0, 5));
      Quit();
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(StoppedBefore(), "");
    EXPECT_EQ(ZorMain_GetEdition(), edition);
  }
};

TEST_F(SampleEditions, FullInstall) { PlayToTheFirstView("FLA", {}); }

TEST_F(SampleEditions, CdWithItsDiscFolders) {
  PlayToTheFirstView("CD", {"cd1", "cd2", "cd3"});
  EXPECT_TRUE(Logged("Menu_TestChangeCD : 1"));
  EXPECT_FALSE(Logged("Debut ChangeCDLoop"));
}

TEST_F(SampleEditions, DvdWithItsSmallTexturesSide) {
  PlayToTheFirstView("DVD", {"dvd"});
  EXPECT_TRUE(Logged("Face DVD 512 trouvee"));
  EXPECT_FALSE(Logged("Debut ChangeCDLoop"));
}

}  // namespace

namespace {

// The whole sample as mksample writes it, mini-games included, played through the program's loop.
class SampleGames : public SamplePlayThrough {
 protected:
  void SetUp() override {
    SamplePlayThrough::SetUp();
    ASSERT_TRUE(fixtures::WriteDefenderSample(folder_.Path()) && fixtures::WriteDriverSample(folder_.Path()) &&
                fixtures::WritePuzzleSample(folder_.Path()) && fixtures::WriteArcadeSample(folder_.Path()));
  }
  static const WamZclic* Centre() { return ZorNav_State().zoneUnderCentre; }
  static bool Facing(int degrees) { return std::abs(Var(InterpVar::kAngleWarpX) - degrees) <= 2; }
  // From the logo to view 1, facing its doorway to view 2.
  void ToTheFirstView() {
    Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
    Then("first view", [] { return InView(1) && Centre() != nullptr; }, [] {});
    Wait("first view shown", 5);
  }
  // Through view 2 to view 3, facing the catapult.
  void ToTheThirdView() {
    Click("doorway to view 2", [] { return InView(1); });
    Then("second view", [] { return InView(2); }, [this] { Turn(-785); });
    Click("doorway to view 3", [] { return InView(2) && Facing(90) && Centre() != nullptr; });
    Then("third view", [] { return InView(3); }, [] {});
    Wait("third view shown", 5);
  }
  static bool Named(const WamZclic* zone, const char* name) { return zone != nullptr && std::strcmp(zone->name, name) == 0; }
  // The pointer put at (x, y) of the window, as a device that reports positions puts it.
  void PutPointer(int x, int y) {
    platform::Event e;
    e.type = platform::Event::Type::MouseMotion;
    e.placed = true;
    e.x = x;
    e.y = y;
    Push(e);
  }
};

// The shooter, started five times in one run and left alone each time, the ship where the game
// puts it or moved once by the pointer before and after the first rock spire, high and low: the
// ship runs into the rocks, loses its three lives and the chapter closes the game within a minute
// and a half of the clock.
TEST_F(SampleGames, TheShooterLeftAloneEndsWhereverThePointerPutTheShip) {
  ToTheFirstView();
  ToTheThirdView();
  Then("turn to the shooter", [] { return InView(3); }, [this] { Turn(-785); });
  struct Place {
    int x, y;  // where the pointer puts the ship; x -1: nowhere
  };
  const Place places[] = {{-1, -1}, {700, 100}, {700, 400}, {300, 150}, {20, 590}};
  auto started = std::make_shared<double>(0.0);
  for (const Place& p : places) {
    const std::string r = " " + std::to_string(p.x) + ", " + std::to_string(p.y);
    Click("shooter" + r, [] { return InView(3) && Named(Centre(), "DEFENDER"); });
    Then("playing" + r, [] { return ZorMain_GetMode() == 16; }, [this, started, p] {
      *started = script_->ClockSeconds();
      if (p.x >= 0) PutPointer(p.x, p.y);
    });
    Then("over" + r, [started, this] { return InView(3) || script_->ClockSeconds() - *started > 90.0; }, [this, started] {
      EXPECT_EQ(ZorMain_GetMode(), 3) << "still playing after " << script_->ClockSeconds() - *started << " s";
      EXPECT_EQ(Interp_Vars[Interp_GetIdVariable("DEFENDER_PERDU")], 1);
    });
    Wait("back in view 3" + r, 5);
  }
  Then("end", [] { return true; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// The light cycles left with their quit button, then started again with a click where the
// pointer still is: the game's cursor opens there, not at the centre, so a second click without
// a move hits the quit button again.
TEST_F(SampleGames, AClickRightAfterAGameOpensLandsWhereThePointerIs) {
  ToTheFirstView();
  ToTheThirdView();
  Then("turn to the light cycles", [] { return InView(3); }, [this] { Turn(-1177); });
  Click("light cycles", [] { return InView(3) && Named(Centre(), "TRON"); });
  // The quit button is the 60 x 30 sprite at (50, 50) of the game's 800 x 600 frame, and the
  // sample's window shows that frame as it is.
  Then("on the quit button", [] { return ZorMain_GetMode() == 18; }, [this] { PutPointer(80, 65); });
  Wait("pointer read", 2);
  for (const char* round : {"", " again"}) {
    const std::string r = round;
    // Later than the second press of a double click on the zone would be.
    auto opened = std::make_shared<double>(0.0);
    Then("open" + r, [] { return ZorMain_GetMode() == 18; }, [opened] { *opened = GetClockTime(); });
    Click("quit" + r, [opened] { return GetClockTime() >= *opened + kDoubleClickSeconds; });
    Wait("quit read" + r, 5);
    Then("left" + r, [] { return true; }, [] {
      EXPECT_EQ(ZorMain_GetMode(), 3) << "the quit button was not hit";
      EXPECT_EQ(ZorWarp_Mouse().cursorX, 80);
      EXPECT_EQ(ZorWarp_Mouse().cursorY, 65);
    });
    if (r.empty()) {
      Wait("back in view 3", 5);
      Click("light cycles without a move", [] { return InView(3) && Named(Centre(), "TRON"); });
      Then("open again", [] { return ZorMain_GetMode() == 18; }, [] {});
    }
  }
  Then("end", [] { return true; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// Each mini-game opened at each screen width, before the pointer moves: the cursor stands where
// the game puts it on its own 800 x 600 picture, which is stretched over the screen (the centre,
// but for the shooter's ship), and is drawn there; a click made there without a move acts there
// (on the towers, on the middle peg).
class SampleGamesAtWidth : public SampleGames, public ::testing::WithParamInterface<int> {
 protected:
  // Whether the view faces `degrees` of yaw, within 3 degrees.
  static bool Near(int degrees) {
    const int off = ((Var(InterpVar::kAngleWarpX) - degrees) % 360 + 540) % 360 - 180;
    return std::abs(off) <= 3;
  }
};

TEST_P(SampleGamesAtWidth, EachGameOpensWithItsCursorWhereItsPictureHasIt) {
  const int width = GetParam(), height = width * 3 / 4;
  ASSERT_NO_FATAL_FAILURE(SetScreenWidth(width));
  struct Game {
    const char* zone;
    int mode;
    int yaw;            // the zone's bearing, in degrees
    const char* leave;  // the variable that ends the game
    int x, y;           // where the cursor opens on the game's picture
    bool drawn;         // the game draws the cursor
  };
  const Game games[] = {{"CATAPULTE", 20, 90, "CATA_CLIC_EXIT", 400, 300, true},
                        {"FROGGER", 17, 45, "FROG_QUIT", 400, 300, true},
                        {"CAISSES", 21, 0, "CAISSES_QUIT", 400, 300, true},
                        {"PONG", 15, -45, "PONG_PERDU", 400, 300, false},
                        {"TRON", 18, -135, "TRON_QUIT", 400, 300, true},
                        {"DEFENDER", 16, 180, "DEFENDER_PERDU", 100, 250, false},
                        {"BULLE", 13, 135, "BULLE_PERDU", 400, 300, true},
                        {"HANOI", 19, 0, "HANOI_QUIT", 400, 300, true}};
  ToTheFirstView();
  ToTheThirdView();
  for (const Game& g : games) {
    const std::string z = g.zone;
    Then("turn to " + z, [] { return InView(3); }, [this, g] {
      const int off = ((g.yaw - Var(InterpVar::kAngleWarpX)) % 360 + 540) % 360 - 180;
      Turn(-off * 785 / 90);
    });
    if (std::strcmp(g.zone, "HANOI") == 0) {
      // The towers' zone lies above the boxes'.
      Then("look up", [] { return InView(3) && Near(0); }, [] { ZorWarp_AddPitch(-0.6f); });
      Wait("looked up", 3);
      Then("facing the towers", [] { return true; }, [] {
        if (!Named(Centre(), "HANOI")) ZorWarp_AddPitch(1.2f);
      });
    }
    Click("open " + z, [g] { return InView(3) && Near(g.yaw) && Named(Centre(), g.zone); });
    auto opened = std::make_shared<double>(0.0);
    // The driving game draws on its videos' surface, open from its first street on.
    Then(z + " opened", [g] { return ZorMain_GetMode() == g.mode && (g.mode != 13 || ZorBink_GetCurrentFrame() >= 1); },
         [g, opened] {
           *opened = GetClockTime();
           EXPECT_EQ(ZorDisplay_GetWidth(), 800) << g.zone;
           EXPECT_EQ(ZorDisplay_GetHeight(), 600) << g.zone;
           EXPECT_EQ(ZorWarp_Mouse().cursorX, g.x) << g.zone;
           EXPECT_EQ(ZorWarp_Mouse().cursorY, g.y) << g.zone;
         });
    if (g.drawn) {
      // Inside the arrow, whose tip is the cursor's place: a white pixel where the screen shows
      // that place of the picture.
      Then(z + " drawn", [] { return true; }, [this, g, width, height] {
        const int x = (g.x + 3) * width / 800, y = (g.y + 9) * height / 600;
        EXPECT_TRUE(SamplePlayThrough::Near(Pixel(x, y), 0xFFFFFF, 48, g.zone)) << x << ", " << y;
      });
    }
    Click("click in " + z, [opened] { return GetClockTime() >= *opened + kDoubleClickSeconds; });
    if (g.mode == 19) {
      // The click was read on the middle peg (empty: nothing is taken up).
      Then("click read", [] { return !ZorNav_State().clickPending; }, [] {
        EXPECT_EQ(PuzzleHanoi_State().hoveredPeg, 1);
        EXPECT_EQ(PuzzleHanoi_State().selectedPeg, -1);
      });
    }
    Then("leave " + z, [] { return true; }, [g] {
      EXPECT_EQ(ZorMain_GetMode(), g.mode) << g.zone;
      Interp_Vars[Interp_GetIdVariable(g.leave)] = 1;
    });
    Then("back from " + z, [] { return InView(3); }, [] {});
    Wait("back in view 3 from " + z, 5);
  }
  Then("end", [] { return true; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(Widths, SampleGamesAtWidth, ::testing::Values(640, 800, 1024));

// The driving game twice from its panel: each drive starts from no result and is left alone until
// the car dies on its opening route and the chapter closes the game; the helmet is given once.
TEST_F(SampleGames, TheDrivingGameTwice) {
  ToTheFirstView();
  ToTheThirdView();
  Then("turn to the driving game", [] { return InView(3); }, [this] { Turn(-392); });
  auto started = std::make_shared<uint64_t>(0);
  for (int round = 1; round <= 2; ++round) {
    const std::string r = " " + std::to_string(round);
    Click("driving game" + r, [] { return InView(3) && Facing(135) && Named(Centre(), "BULLE"); });
    Then("driving" + r, [] { return ZorMain_GetMode() == 13; }, [this, started] {
      *started = script_->passes;
      EXPECT_EQ(Interp_Vars[Interp_GetIdVariable("BULLE_PERDU")], 0);
    });
    // A second of the five-second hold goes by: the game stays.
    Then("still driving" + r, [this, started] { return script_->passes >= *started + 100 || ZorMain_GetMode() != 13; },
         [] { EXPECT_EQ(ZorMain_GetMode(), 13); });
    Then("crashed and closed" + r, [] { return InView(3); }, [this, started] {
      EXPECT_EQ(Interp_Vars[Interp_GetIdVariable("BULLE_PERDU")], 1);
      EXPECT_GT(script_->passes, *started + 500);
    });
    Wait("back in view 3" + r, 5);
  }
  Then("end", [] { return true; }, [this] {
    EXPECT_EQ(ZorInventaire_GetNbObjet(), 7);  // the six of the start and the helmet
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_FALSE(Logged("deja dans l'inventaire"));
}

}  // namespace

namespace {

// The door's conversation, reached by playing with subtitles off: the door of view 1, then the
// doorway to view 2, start dialogue 12 or 15 in voice-over; each reply ends with its voice and the
// conversation ends without a click, back in view 2. The chapter shuffles (12, 15) with one draw
// and picks with the next: draws of one parity give 15, of alternate parities 12.
class SampleDialogue : public SamplePlayThrough {
 protected:
  void PlayTheDoorsDialogue(std::function<int()> draws, int dialogue, int replies) {
    ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/Datas/Zorvania4.cfg",
                                        fixtures::SampleConfigText() + "SubTitleOn\t= false\r\n"));
    ZorRandom_SetSource(std::move(draws));
    Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
    Then("first view", [] { return InView(1) && ZorNav_State().zoneUnderCentre != nullptr; }, [] {});
    Wait("first view shown", 5);
    Then("turn to the door", [] { return InView(1); }, [this] { Turn(-785); });
    Click("door", [] { return InView(1) && std::abs(Var(InterpVar::kAngleWarpX) - 90) <= 2; });
    Then("turn back", [] { return InView(1) && Interp_Flags[1] == 1; }, [this] { Turn(785); });
    Click("doorway", [] { return InView(1) && std::abs(Var(InterpVar::kAngleWarpX)) <= 2; });
    // Each reply as first seen: its number, the clock then, and whether its voice played.
    struct Seen {
      int reply;
      double at;
      bool voiced;
    };
    auto seen = std::make_shared<std::vector<Seen>>();
    auto ended = std::make_shared<double>(0);
    Then("the conversation", [] { return ZorMain_GetMode() == 6; }, [dialogue] {
      EXPECT_EQ(ZorDial_GetNoDial(), dialogue);
      EXPECT_FALSE(ZorConfig_Get().subTitleOn);
    });
    Then("its end", [seen, ended] {
      const double now = platform::Current().ClockSeconds();
      if (const CDialogue* d = ZorDial_GetDialogue()) {
        if (seen->empty() || seen->back().reply != d->GetNoRep())
          seen->push_back({d->GetNoRep(), now, ZorSound_IsSfxPlaying(d->GetVoiceName())});
        return now - seen->front().at > 20.0;  // a reply waiting for a click never ends
      }
      *ended = now;
      return true;
    }, [] { EXPECT_TRUE(InView(2)); });
    Wait("back in view 2", 5);
    Then("end", [] { return InView(2); }, [this] { Quit(); });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(StoppedBefore(), "");
    ASSERT_EQ(seen->size(), static_cast<size_t>(replies));
    for (size_t i = 0; i < seen->size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ((*seen)[i].reply, static_cast<int>(i) + 1);
      EXPECT_TRUE((*seen)[i].voiced);
      // Each voice lasts a second and a half.
      const double next = i + 1 < seen->size() ? (*seen)[i + 1].at : *ended;
      EXPECT_NEAR(next - (*seen)[i].at, 1.5, 0.2);
    }
  }
};

TEST_F(SampleDialogue, FifteenEndsByItself) { PlayTheDoorsDialogue([] { return 0; }, 15, 1); }

TEST_F(SampleDialogue, TwelveGoesThroughItsRepliesByItself) {
  auto n = std::make_shared<int>(0);
  PlayTheDoorsDialogue([n] { return (*n)++ & 1; }, 12, 3);
}

}  // namespace
