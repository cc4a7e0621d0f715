// The mini-games' dispatcher and the frame the games share: names to games in order, the
// scenario's waits, the per-frame hooks (light conversation, handheld device), closing a game that
// never ran, and the shell's modes that reach the dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "app/DebugStream.h"
#include "app/MathTypes.h"
#include "ui/ZorCarte.h"
#include "ui/ZorInterfaceJeu.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "minigames/ZorPuzzle.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "tests/support/PuzzleFixture.h"
#include "tests/writers/DefNamesFile.h"
#include "ui/ZorInventaire.h"

namespace {

using testsupport::PuzzleTest;

TEST(CVector2, ElementsLengthAndScale) {
  CVector2 v(3.0f, -4.0f);
  EXPECT_EQ(v[0], 3.0f);
  EXPECT_EQ(v[1], -4.0f);
  v[1] = 4.0f;
  EXPECT_EQ(v.y, 4.0f);
  EXPECT_EQ(v.SquaredLength(), 25.0f);
  const CVector2 w = v * 0.5f;
  EXPECT_EQ(w.x, 1.5f);
  EXPECT_EQ(w.y, 2.0f);
}

class ZorPuzzleTest : public PuzzleTest {};

TEST_F(ZorPuzzleTest, NamesSelectTheirGameInTableOrder) {
  struct Row {
    const char* name;
    int mode;
    int entry;
  };
  const Row rows[] = {{"PUZ_BULLE", 13, 3},   {"PUZ_DEFENDER", 16, 2}, {"PUZ_FROGGER", 17, 4},
                      {"PUZ_TRON", 18, 7},    {"PUZ_PONG", 15, 6},     {"PUZ_HANOI", 19, 5},
                      {"PUZ_CAISSES", 21, 0}, {"PUZ_CATAPULTE", 20, 1}};
  for (int i = 0; i < kZorPuzzleGameCount; ++i) {
    SCOPED_TRACE(rows[i].name);
    const ZorPuzzleGame& game = ZorPuzzle_GetGame(i);
    EXPECT_STREQ(game.name, rows[i].name);
    EXPECT_EQ(game.mode, rows[i].mode);
    EXPECT_EQ(game.puzzlesEntry, rows[i].entry);
    ZorMain_SetMode(3);
    EXPECT_TRUE(ZorPuzzle_Init(rows[i].name));
    EXPECT_EQ(ZorMain_GetMode(), rows[i].mode);
    EXPECT_TRUE(ZorPuzzle_Close(rows[i].name));
    EXPECT_EQ(ZorMain_GetMode(), 3);
  }
  // The built games mark their entry of the Puzzles line at Start.
  EXPECT_EQ(ZorConfig_Get().puzzles[0], 1);
  EXPECT_EQ(ZorConfig_Get().puzzles[1], 1);
}

TEST_F(ZorPuzzleTest, OtherNamesDoNothingAndOnlyStartSaysSo) {
  for (const char* name : {"puz_caisses", "PUZ_CAISSES ", "PUZ_AUTRE", ""}) {
    SCOPED_TRACE(name);
    ZorMain_SetMode(3);
    EXPECT_TRUE(ZorPuzzle_Init(name));
    EXPECT_TRUE(ZorPuzzle_Close(name));
    EXPECT_FALSE(ZorPuzzle_Start(name));
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
  }
  EXPECT_TRUE(Logged("ZorPuzzle_Start() : aucun mini-jeu puz_caisses"));
}

TEST_F(ZorPuzzleTest, StartOfAGameWaitsForItsFirstFrameAndAnUnknownOneDoesNotWait) {
  // A name of the puzzles section that is no game: the script goes on.
  Write("Datas/scenar/defnames.con", [] {
    fixtures::DefNamesContent c = fixtures::SampleDefNames();
    c.sections[kDefPuzzles].push_back("PUZ_AUTRE");
    return fixtures::DefNamesText(c);
  }());
  Interp_MainInit();
  RunInit({"/set(STARTPUZZLE=PUZ_AUTRE)"});
  EXPECT_FALSE(Interp_IsWaiting());
  EXPECT_EQ(Var("Y"), 1);
  // A game: the script waits until the game's first frame hands control back.
  Var("Y") = 0;
  ZorPuzzle_Init("PUZ_CAISSES");
  RunInit({"/set(STARTPUZZLE=PUZ_CAISSES)"});
  EXPECT_TRUE(Interp_IsWaiting());
  EXPECT_EQ(Var("Y"), 0);
  EXPECT_EQ(ZorMain_GetMode(), 21);
  Frame();
  EXPECT_FALSE(Interp_IsWaiting());
  EXPECT_EQ(Var("Y"), 1);
}

TEST_F(ZorPuzzleTest, TheHandheldDeviceInHandOpensTheMapInEveryModeThatSteps) {
  const int gameboy = DefName_GetIdName(kDefObjets, "GAMEBOY");
  ASSERT_GT(gameboy, 0);
  ZorPuzzle_Init("PUZ_CAISSES");
  for (int mode : {3, 4, 8, 11, 21}) {
    SCOPED_TRACE(mode);
    Var("OBJETENMAIN") = gameboy;
    ZorPuzzle_Continue(mode);
    EXPECT_TRUE(ZorCarte_IsOpen());
    EXPECT_EQ(Var("OBJETENMAIN"), 0);
    ZorCarte_Close();
    // Another object, or none, opens nothing.
    Var("OBJETENMAIN") = gameboy - 1;
    ZorPuzzle_Continue(mode);
    Var("OBJETENMAIN") = 0;
    ZorPuzzle_Continue(mode);
    EXPECT_FALSE(ZorCarte_IsOpen());
  }
  // The shell sends its modes without a handler to the dispatcher.
  for (int mode : {4, 11, 14}) {
    SCOPED_TRACE(mode);
    ZorMain_SetMode(mode);
    Var("OBJETENMAIN") = gameboy;
    Frame();
    EXPECT_TRUE(ZorCarte_IsOpen());
    ZorCarte_Close();
  }
}

// Light cycles and crossing roads forget everything at close: a STARTPUZZLE after FINPUZZLE is
// refused as an unknown game's is, so the script goes on instead of waiting for a frame that never
// hands control back. The other games may be entered again.
TEST_F(ZorPuzzleTest, StartOfAClosedGameThatUnloadsIsRefusedAndDoesNotWait) {
  for (const char* name : {"PUZ_TRON", "PUZ_FROGGER"}) {
    SCOPED_TRACE(name);
    ZorMain_SetMode(3);
    ZorPuzzle_Init(name);
    ZorPuzzle_Close(name);
    Var("Y") = 0;
    RunInit({std::string("/set(STARTPUZZLE=") + name + ")"});
    EXPECT_FALSE(Interp_IsWaiting());
    EXPECT_EQ(Var("Y"), 1);
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
    EXPECT_TRUE(Logged(std::string("ZorPuzzle_Start() : mini-jeu ") + name + " ferme"));
  }
  ZorMain_SetMode(3);
  ZorPuzzle_Init("PUZ_HANOI");
  ZorPuzzle_Close("PUZ_HANOI");
  EXPECT_TRUE(ZorPuzzle_Start("PUZ_HANOI"));
  EXPECT_EQ(ZorMain_GetMode(), 19);
  ZorPuzzle_Close("PUZ_HANOI");
}

TEST_F(ZorPuzzleTest, CloseOfAGameThatNeverRanReturnsToThePanorama) {
  ZorMain_SetMode(5);
  EXPECT_TRUE(ZorPuzzle_Close("PUZ_CATAPULTE"));
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
}

TEST_F(ZorPuzzleTest, ReloadingTheInterfaceReopensItsBanks) {
  // Before the scenario names the inventory's banks there is nothing to check.
  ZorPuzzle_ReloadInterface();
  EXPECT_TRUE(ZorInterfaceJeu_GetSprBank().IsEmpty());  // no "Interface.spr" here
  EXPECT_TRUE(ZorInventaire_GetSprBank().IsEmpty());
  // Named: the icon bank is opened again from its path.
  WriteProbeBank("invent01.spr", 1, 2, {});
  ZorInventaire_SetSprBank(ZorFile_GetSprPath("invent01.spr").c_str());
  ASSERT_FALSE(ZorInventaire_GetSprBank().IsEmpty());
  ZorSpr_CloseBank(ZorInventaire_GetSprBank());
  ASSERT_FALSE(ZorSpr_HasBuffer(ZorInventaire_GetSprBank()));
  ZorPuzzle_ReloadInterface();
  EXPECT_TRUE(ZorSpr_HasBuffer(ZorInventaire_GetSprBank()));
  // A bank named while its file was missing is looked for again.
  ZorInventaire_SetSprBank(ZorFile_GetSprPath("invent02.spr").c_str());
  ASSERT_TRUE(ZorInventaire_GetSprBank().IsEmpty());
  WriteProbeBank("invent02.spr", 2, 2, {});
  ZorPuzzle_ReloadInterface();
  EXPECT_TRUE(ZorSpr_HasBuffer(ZorInventaire_GetSprBank()));
}

class ZorPuzzleDeathTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZorConfig_Get().logFile = true;
    SetDebugLineSink(nullptr);
  }
  // The sample table with `line` taken out of its text (the writer always adds the handheld device).
  void LoadTableWithout(const std::string& line) {
    std::string text = fixtures::DefNamesText(fixtures::SampleDefNames());
    const size_t at = text.find("\r\n" + line + "\r\n");
    ASSERT_NE(at, std::string::npos) << line;
    text.erase(at + 2, line.size() + 2);
    Write("Datas/scenar/defnames.con", text);
    Interp_MainClose();
    Interp_MainInit();
  }
};

TEST_F(ZorPuzzleDeathTest, ATableWithoutTheHandheldDeviceOrAGamesVariableEndsTheProgram) {
  LoadTableWithout("GAMEBOY, 4");
  // Every frame that steps looks the device up, with the hand empty too.
  ASSERT_EQ(Var("OBJETENMAIN"), 0);
  EXPECT_EXIT(ZorPuzzle_Continue(3), testing::ExitedWithCode(1), "Nom de #OBJETS# inconnu:GAMEBOY");
  LoadTableWithout("CAISSES_QUIT");
  EXPECT_EXIT(ZorPuzzle_Init("PUZ_CAISSES"), testing::ExitedWithCode(1), "Nom de #VARIABLES# inconnu:CAISSES_QUIT");
}

}  // namespace
