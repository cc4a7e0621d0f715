// A new game started from the start page after another game in the same run, played through the
// real program on the sample data without a window: it starts as the run's first game did, whatever
// the earlier game did to the camera, the scenario's values and the flags.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorWarp.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ByteWriter.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"

namespace {

// What the first frame of a game's first view shows and the scenario holds then.
struct GameStart {
  std::vector<uint8_t> pixels;
  float yaw = 0.0f, pitch = 0.0f, fov = 0.0f;
  std::array<int32_t, kInterpVarCount> vars{};
  std::array<int32_t, kInterpFlagCount> flags{};
  // The centre cursor's animation: its range and the frame it draws next (its frames may look
  // alike, so the picture alone does not tell them apart).
  int cursorFirst = 0, cursorEnd = 0, cursorFrame = 0;
};

class NewGame : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    Menu_Reset();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }

  void Turn(int dx, int dy = 0) {
    platform::Event e;
    e.type = platform::Event::Type::MouseMotion;
    e.dx = dx;
    e.dy = dy;
    Push(e);
  }
  void Click(const std::string& name, std::function<bool()> ready) {
    Then(name, std::move(ready), [this] { Button(true); });
    Then(name + " (release)", [] { return true; }, [this] { Button(false); });
  }
  static bool Facing(int degrees) { return std::abs(Interp_GetVar(InterpVar::kAngleWarpX) - degrees) <= 2; }

  // A new game of a profile from the start page, its cut-scene played, kept at its first view.
  void StartProfile(const char* button, GameStart& start) {
    ClickOn(std::string(button), [] { return OnPage(0) && Menu_State().stepState == 0; }, MenuPage::kDebut, button);
    Then(std::string(button) + " cut-scene", [] { return ZorMain_GetMode() == 5; }, [] {});
    Then(std::string(button) + " first view", [] { return InView(1); }, [] {});
    Wait(std::string(button) + " settled", 5);
    Then(std::string(button) + " kept", [] { return true; }, [this, &start] {
      start.pixels = script_->LastFrame().pixels;
      ZorWarp_GetAngles(&start.yaw, &start.pitch);
      start.fov = ZorWarp_GetFov();
      const ZorInterfaceJeuView cursor = ZorInterfaceJeu_GetView();
      start.cursorFirst = cursor.cursorFirst;
      start.cursorEnd = cursor.cursorEnd;
      start.cursorFrame = cursor.cursorFrame;
      std::memcpy(start.vars.data(), Interp_Vars, sizeof Interp_Vars);
      // The profiles' chapters differ, and the draws go on.
      for (InterpVar v : {InterpVar::kChapter, InterpVar::kRnd, InterpVar::kRandom})
        start.vars[static_cast<size_t>(Interp_Slot(v))] = 0;
      std::memcpy(start.flags.data(), Interp_Flags, sizeof Interp_Flags);
    });
  }
  // From view 1 through view 2 (turned a quarter to its other doorway) to view 3.
  void WalkToTheThirdView() {
    Click("doorway to view 2", [] { return InView(1); });
    Then("second view", [] { return InView(2); }, [this] { Turn(-785); });
    Click("doorway to view 3",
          [] { return InView(2) && Facing(90) && ZorNav_State().zoneUnderCentre != nullptr; });
    Then("third view", [] { return InView(3); }, [] {});
    Wait("third view shown", 5);
  }
  // Escape, Quit: back to the start page.
  void QuitToTheStartPage() {
    Then("Escape", [] { return true; }, [this] { Key(1); });
    ClickOn("quit", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
    Then("start page", [] { return OnPage(0); }, [] {});
    Wait("start page shown", 5);
  }

  static void ExpectSameStart(const GameStart& first, const GameStart& second, bool samePicture = true) {
    EXPECT_NEAR(second.yaw, first.yaw, 1e-3f);
    EXPECT_NEAR(second.pitch, first.pitch, 1e-3f);
    EXPECT_EQ(second.fov, first.fov);
    EXPECT_EQ(second.cursorFirst, first.cursorFirst);
    EXPECT_EQ(second.cursorEnd, first.cursorEnd);
    EXPECT_EQ(second.cursorFrame, first.cursorFrame);
    for (int i = 0; i < kInterpVarCount; ++i)
      EXPECT_EQ(second.vars[static_cast<size_t>(i)], first.vars[static_cast<size_t>(i)]) << "variable " << i;
    for (int i = 0; i < kInterpFlagCount; ++i)
      EXPECT_EQ(second.flags[static_cast<size_t>(i)], first.flags[static_cast<size_t>(i)]) << "flag " << i;
    if (samePicture) {
      EXPECT_TRUE(second.pixels == first.pixels) << "the first frames differ";
    }
  }
};

TEST_F(NewGame, ASecondNewGameStartsAsTheFirstDid) {
  GameStart first, second;
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 5);
  StartProfile("BT_LOAD5", first);
  WalkToTheThirdView();
  QuitToTheStartPage();
  StartProfile("BT_LOAD4", second);
  Then("end", [] { return true; }, [this] { Quit(); });
  Run();
  EXPECT_EQ(StoppedBefore(), "");
  ExpectSameStart(first, second);
}

// A damaged save refused on the load page, the game taken up again where it was, then Quit and a
// new game: it starts as the run's first game did, its centre cursor too.
TEST_F(NewGame, ARefusedLoadLeavesNothingToTheNextGame) {
  GameStart first, second;
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 5);
  StartProfile("BT_LOAD5", first);
  Then("Escape in the game", [] { return true; }, [this] { Key(1); });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Then("a damaged second save", [] { return OnPage(1); }, [] {
    const std::string good = testsupport::ReadWholeFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))));
    ASSERT_GT(good.size(), 100u);
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(2))),
                                    std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))));
    testsupport::RecordSaves({2, 1});
  });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("the damaged save", [] { return InMenu(2) && Menu_State().saveCount == 2; }, MenuPage::kLoad, "SAVE1");
  Wait("after the click", 5);
  Then("refused", [] { return true; }, [] {
    EXPECT_TRUE(InMenu(2));
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
  });
  ClickOn("back from load", [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Then("the game again", [] { return InView(1); }, [] {});
  Wait("playing again", 10);
  QuitToTheStartPage();
  StartProfile("BT_LOAD4", second);
  Then("end", [] { return true; }, [this] { Quit(); });
  Run();
  EXPECT_EQ(StoppedBefore(), "");
  ExpectSameStart(first, second);
}

// A view reloaded after a display change faces where the camera faced, pitched here; the next
// new game still starts level, facing its arrival direction.
TEST_F(NewGame, ADisplayChangeInAnEarlierGameLeavesNothingToTheNextOne) {
  GameStart first, second;
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 5);
  StartProfile("BT_LOAD5", first);
  WalkToTheThirdView();
  Then("pitch the view", [] { return InView(3); }, [this] { Turn(200, -400); });
  Wait("pitched", 60);
  Then("pitched the view", [] { return true; }, [] {
    float yaw = 0.0f, pitch = 0.0f;
    ZorWarp_GetAngles(&yaw, &pitch);
    EXPECT_GT(std::abs(pitch), 0.2f);
  });
  Then("Escape", [] { return true; }, [this] { Key(1); });
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  ClickOn("16 bits", [] { return InMenu(5); }, MenuPage::kOption, "BT_16BITS");
  ClickOn("back from options", [] { return InMenu(5) && !E(MenuPage::kOption, "BT_16BITS")->clickable; },
          MenuPage::kOption, "BT_BACK");
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Then("view 3 reloaded", [] { return InView(3); }, [] {});
  Wait("view 3 shown", 5);
  QuitToTheStartPage();
  StartProfile("BT_LOAD3", second);
  Then("end", [] { return true; }, [this] { Quit(); });
  Run();
  EXPECT_EQ(StoppedBefore(), "");
  ExpectSameStart(first, second, false);
}

}  // namespace
