// The sample data set's mini-games: the sample chapter starts each built game from its zone of view
// 3 and closes it from its "/puz" block, and the games run on the sample banks and sounds without
// a missing file or sprite.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "minigames/PuzzleCaisses.h"
#include "minigames/PuzzleCatapulte.h"
#include "minigames/PuzzleDefender.h"
#include "minigames/PuzzleDriver.h"
#include "minigames/PuzzleFrame.h"
#include "minigames/PuzzleHanoi.h"
#include "app/DirectDrawSurface.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "media/ZorBink.h"
#include "scenario/DefName.h"
#include "scenario/ZorNav.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"
#include "scenario/InterpScript.h"
#include "tests/support/PuzzleFixture.h"
#include "tests/support/WrittenOnce.h"
#include "tests/writers/ArcadeSample.h"
#include "tests/writers/DefenderSample.h"
#include "tests/writers/DriverSample.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/PuzzleSample.h"

namespace {

class PuzzleSampleTest : public testsupport::PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    // The sample is written for the FLA edition's disc folder; this test reads the DVD layout.
    ASSERT_TRUE(testsupport::CopyOfWrittenFolder("puzzle-sample", folder_.Path(), [](const std::string& dir) {
      return fixtures::WritePuzzleSample(dir) && fixtures::WriteInterfaceSample(dir) && fixtures::WriteArcadeSample(dir);
    }));
    for (const char* sub : {"spr", "sfx"})
      std::filesystem::rename(folder_.Path() + "/cd0/Datas/" + sub, folder_.Path() + "/Datas/" + sub);
    ASSERT_TRUE(fixtures::WriteDefenderFiles(
        {ZorFile_NativePath(ZorFile_GetSprPath("")), ZorFile_NativePath(ZorFile_GetSfxPath("")),
         ZorFile_NativePath(ZorFile_GetPuzzlesPath("")), ZorFile_NativePath(ZorFile_GetMapPath(""))}));
    WriteChapter(0, fixtures::SampleChapterLines());
    Start(0);
    testsupport::CapturedLines().clear();
  }
  // The driving game's sets and videos where this edition reads them, and a fresh game.
  static bool WriteDriverSample() {
    auto folderOf = [](const CString& path) {
      const std::string native = ZorFile_NativePath(path);
      return native.substr(0, native.size() - 1);
    };
    PuzzleDriver_State() = DriverState{};
    ZorBink_MainInit();
    return fixtures::WriteDriverFiles({folderOf(ZorFile_GetSprPath("x")), folderOf(ZorFile_GetSpfPath("x")),
                                       folderOf(ZorFile_GetBinkTrajPath("x"))});
  }
  static void EndDriverSample() {
    if (ZorBink_GetCurrentFrame() != -1) ZorBink_Stop();
    ZorSpr_ClearSpf();
    ZorBink_MainClose();
    PuzzleDriver_State() = DriverState{};
  }
  void Enter(const char* zone) {
    Var("CLICZONE") = DefName_GetIdName(kDefZonesClic, zone);
    Interp_RunConBlocks();
  }
  static bool Clean() {
    for (const std::string& line : testsupport::CapturedLines())
      if (line.find("introuvable") != std::string::npos || line.find("invalide") != std::string::npos ||
          line.find("incorrect") != std::string::npos || line.find("n'existe pas") != std::string::npos) {
        std::string all;
        for (const std::string& l : testsupport::CapturedLines()) all += l;
        ADD_FAILURE() << all;
        return false;
      }
    return true;
  }
};

TEST_F(PuzzleSampleTest, BoxPushingFromItsZoneToItsCloseOnSampleData) {
  Enter("CAISSES");
  ASSERT_EQ(ZorMain_GetMode(), 21);
  EXPECT_EQ(Var("CLICZONE"), 0);
  Key(kPuzzleKeyLeft);
  Frames(30);
  Click(110, 60);  // restart
  Frames(30, 0.5);
  EXPECT_EQ(ZorSpr_GetNbSpr(ZorFile_GetSprPath("caisses_perso.spr")), 3);
  Var("CAISSES_GAGNE") = 1;
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Interp_Flags[30], 1);
  EXPECT_EQ(Interp_Flags[31], 0);
  EXPECT_TRUE(Clean());
}

TEST_F(PuzzleSampleTest, CatapultFromItsZoneToItsCloseOnSampleData) {
  Interp_Flags[21] = 0;
  PuzzleCatapulte_State() = CatapulteState{};
  Enter("CATAPULTE");
  ASSERT_EQ(ZorMain_GetMode(), 20);
  Frame();
  Click(400, 420);  // play
  Frame();
  EXPECT_EQ(PuzzleCatapulte_State().state, 2);
  Click(260, 334);  // fire
  Frames(600, 1.0 / 60.0);
  EXPECT_GE(PuzzleCatapulte_State().damageLeft + PuzzleCatapulte_State().damageRight, 0);
  Click(60, 60);  // back to the title
  Frame();
  Click(650, 540);  // exit
  Frame();
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Interp_Flags[32], 0);
  EXPECT_TRUE(Clean());
}

TEST_F(PuzzleSampleTest, ShooterFromItsZoneToItsCloseOnSampleData) {
  Enter("DEFENDER");
  ASSERT_EQ(ZorMain_GetMode(), 16);
  EXPECT_EQ(Interp_Flags[33], 1);
  const DefenderState& s = PuzzleDefender_State();
  EXPECT_EQ(PuzzleDefender_Level().deviants.size(), 5u);
  for (int i = 0; i < 240; ++i) {
    if (i % 20 == 0) Key(45);  // fire
    if (i % 50 == 0) ZorNav_State().rightClickPending = true;  // bomb
    Frame();
  }
  EXPECT_GT(s.scroll, 100.0f);
  EXPECT_EQ(s.lives, 3);
  EXPECT_TRUE(Clean());
  // Lost (or won): the chapter's "/puz" block closes the game once.
  Var("DEFENDER_PERDU") = 1;
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Interp_Flags[33], 0);
  EXPECT_EQ(Interp_Flags[34], 0);
  EXPECT_TRUE(Clean());
}

TEST_F(PuzzleSampleTest, DrivingGameFromItsZoneOnSampleData) {
  // The sets and videos where this edition reads them.
  auto folderOf = [](const CString& path) {
    const std::string native = ZorFile_NativePath(path);
    return native.substr(0, native.size() - 1);
  };
  ASSERT_TRUE(fixtures::WriteDriverFiles({folderOf(ZorFile_GetSprPath("x")), folderOf(ZorFile_GetSpfPath("x")),
                                          folderOf(ZorFile_GetBinkTrajPath("x"))}));
  PuzzleDriver_State() = DriverState{};
  ZorBink_MainInit();
  Enter("BULLE");
  ASSERT_EQ(ZorMain_GetMode(), 13);
  EXPECT_TRUE(ZorInventaire_HasObjet(DefName_GetIdName(kDefObjets, "CASQUE_C17")));
  EXPECT_TRUE(PuzzleDriver_State().helmet);
  Frames(2, 1.0 / 15.0);
  ASSERT_EQ(ZorBink_GetCurrentFrame(), 1);
  EXPECT_EQ(ZorDisplay_GetStretchSurface()->width, 800u);
  // The star, then the first turn: the level's first street to 13 and the turn north.
  Click(705, 525);
  Frames(30, 1.0 / 15.0);
  EXPECT_EQ(PuzzleDriver_State().crossing, 13);
  PuzzleDriver_State().won = true;
  Var("BULLE_GAGNE") = 1;
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Interp_Flags[35], 0);
  if (ZorBink_GetCurrentFrame() != -1) ZorBink_Stop();
  ZorSpr_ClearSpf();
  ZorBink_MainClose();
  PuzzleDriver_State() = DriverState{};
  EXPECT_TRUE(Clean());
}

TEST_F(PuzzleSampleTest, ArcadeGamesFromTheirZonesToTheirCloseOnSampleData) {
  struct Case {
    const char* zone;
    int mode;
    int flag;
    const char* result;
  };
  const Case cases[] = {{"FROGGER", 17, 36, "FROG_QUIT"}, {"HANOI", 19, 37, "HANOI_QUIT"},
                        {"PONG", 15, 38, "PONG_PERDU"},   {"TRON", 18, 39, "TRON_QUIT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    Enter(c.zone);
    ASSERT_EQ(ZorMain_GetMode(), c.mode);
    EXPECT_EQ(Var("CLICZONE"), 0);
    EXPECT_EQ(Interp_Flags[c.flag], 1);
    // A little play: the arrows in turn, at two frame times.
    const int keys[4] = {kPuzzleKeyUp, kPuzzleKeyLeft, kPuzzleKeyRight, kPuzzleKeyDown};
    for (int i = 0; i < 120; ++i) {
      if (i % 15 == 0) Key(keys[(i / 15) % 4]);
      Frame(i < 60 ? 1.0 / 60.0 : 1.0 / 15.0);
    }
    Var(c.result) = 1;
    Frame();
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Interp_Flags[c.flag], 0);
    EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
  }
  EXPECT_TRUE(Clean());
}

// Quit or loss of every game with clicks left pending in it (on its quit button, or anywhere
// while a game that reads no click ends): the close consumes them, so the panorama frames that
// follow never take them for a click on the zone that started the game.
TEST_F(PuzzleSampleTest, LeavingEachGameLeavesNoClickToThePanorama) {
  ASSERT_TRUE(WriteDriverSample());
  struct Case {
    const char* zone;
    int mode;
    int flag;
    const char* result;  // set by the test; null: the click sets it
    int x, y;            // the click made in the game
  };
  const Case cases[] = {{"CAISSES", 21, 31, nullptr, 710, 60}, {"CATAPULTE", 20, 32, "CATA_CLIC_EXIT", 400, 300},
                        {"DEFENDER", 16, 33, "DEFENDER_PERDU", 400, 300}, {"BULLE", 13, 35, "BULLE_PERDU", 400, 300},
                        {"FROGGER", 17, 36, "FROG_QUIT", 400, 300},       {"HANOI", 19, 37, "HANOI_QUIT", 400, 300},
                        {"PONG", 15, 38, "PONG_PERDU", 400, 300},         {"TRON", 18, 39, "TRON_QUIT", 400, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    Enter(c.zone);
    ASSERT_EQ(ZorMain_GetMode(), c.mode);
    Frames(3);
    Click(c.x, c.y);
    ZorNav_State().rightClickPending = true;
    if (c.result) Var(c.result) = 1;
    Frames(2);
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Interp_Flags[c.flag], 0);
    EXPECT_FALSE(ZorNav_State().clickPending);
    EXPECT_FALSE(ZorNav_State().rightClickPending);
    EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
    EXPECT_EQ(ZorBink_GetCurrentFrame(), -1);
    Frames(2);  // the panorama
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Interp_Flags[c.flag], 0);
  }
  EXPECT_TRUE(Clean());
  EndDriverSample();
}

// The driving game's close stops its travel video: crossing roads, started next, gets its own
// 800 x 600 surface and its cursor reaches its quit button.
TEST_F(PuzzleSampleTest, CrossingRoadsAfterTheDrivingGameDrawsOnItsOwnSurface) {
  ASSERT_TRUE(WriteDriverSample());
  Enter("BULLE");
  ASSERT_EQ(ZorMain_GetMode(), 13);
  Frames(2, 1.0 / 15.0);
  ASSERT_NE(ZorBink_GetCurrentFrame(), -1);
  Var("BULLE_PERDU") = 1;
  Frame();
  ASSERT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), -1);
  EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
  testsupport::CapturedLines().clear();
  Enter("FROGGER");
  ASSERT_EQ(ZorMain_GetMode(), 17);
  ASSERT_NE(ZorDisplay_GetStretchSurface(), nullptr);
  EXPECT_EQ(ZorDisplay_GetStretchSurface()->width, 800u);
  EXPECT_EQ(ZorDisplay_GetStretchSurface()->height, 600u);
  EXPECT_FALSE(Logged("deja allouee"));
  Var("FROG_QUIT") = 1;
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_TRUE(Clean());
  EndDriverSample();
}

TEST_F(PuzzleSampleTest, TowersOfTheTwoSampleDiscsSolvedByClicks) {
  Enter("HANOI");
  ASSERT_EQ(ZorMain_GetMode(), 19);
  EXPECT_EQ(PuzzleHanoi_State().discCount, 2);  // DISQUE_1 and DISQUE_2 from the bag
  for (const auto& [from, to] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
    Click(150 + 250 * from, 300);
    Frame();
    Click(150 + 250 * to, 300);
    Frame();
  }
  EXPECT_EQ(Var("HANOI_GAGNE"), 1);
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Interp_Flags[37], 0);
  EXPECT_TRUE(Clean());
}

TEST_F(PuzzleSampleTest, TheChapterOpensTheFourthLevelOfCrossingRoads) {
  Enter("FROGGER");
  ASSERT_EQ(ZorMain_GetMode(), 17);
  Frame();
  Var("FROG_QUATRIEME_SYMB") = 1;  // the fourth symbol taken
  Frame();
  EXPECT_EQ(Var("FROG_QUATRIEME_SYMB"), 3);
  Var("FROG_GAGNE") = 1;
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Interp_Flags[36], 0);
  EXPECT_TRUE(Clean());
}

// Left alone, the shooter ends: the ship runs into the rock spire of the first screen, is pushed
// off the screen and loses its three lives, and the chapter closes the game.
TEST_F(PuzzleSampleTest, TheShooterLeftAloneIsLostWithinAMinute) {
  Enter("DEFENDER");
  ASSERT_EQ(ZorMain_GetMode(), 16);
  const double step = 1.0 / 30.0;
  double played = 0.0;
  int lives = PuzzleDefender_State().lives;
  std::vector<double> lost;
  while (ZorMain_GetMode() == 16 && played < 120.0) {
    Frame(step);
    played += step;
    if (ZorMain_GetMode() == 16 && PuzzleDefender_State().lives != lives) {
      lives = PuzzleDefender_State().lives;
      lost.push_back(played);
    }
  }
  EXPECT_EQ(ZorMain_GetMode(), 3) << "still playing after " << played << " s";
  EXPECT_LT(played, 60.0);
  EXPECT_EQ(lost.size(), 3u);
  for (double at : lost) std::printf("life lost at %.1f s\n", at);
  EXPECT_EQ(Var("DEFENDER_PERDU"), 1);
  EXPECT_EQ(Var("DEFENDER_GAGNE"), 0);
  EXPECT_EQ(Interp_Flags[33], 0);
  EXPECT_TRUE(Clean());
}

}  // namespace
