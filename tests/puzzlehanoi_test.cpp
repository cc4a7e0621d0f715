// Towers: the disc count from the inventory, the click rectangles, picking up and dropping, the
// rules of a move, the win, the quit button, and a solved game from the first frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ZorConfig.h"
#include "app/ZorMain.h"
#include "minigames/PuzzleHanoi.h"
#include "scenario/DefName.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PuzzleFixture.h"
#include "ui/ZorInventaire.h"

namespace {

using testsupport::PuzzleTest;

TEST(HanoiPtInRect, LeftAndTopInsideRightAndBottomOutside) {
  const HanoiRect r{70, 150, 235, 500};
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {{70, 150, true},  {234, 499, true}, {235, 300, false}, {100, 500, false},
                        {69, 300, false}, {100, 149, false}, {152, 320, true}};
  for (const Case& c : cases) EXPECT_EQ(PuzzleHanoi_PtInRect(r, c.x, c.y), c.inside) << c.x << "," << c.y;
}

class HanoiTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    std::vector<fixtures::SprPicture> sprites = {Corner(800, 600, 0xFF202020), Centred(10, 300, 0xFF804000)};
    for (int d = 0; d < 5; ++d) sprites.push_back(Centred(150 - 20 * d, 18, 0xFF0000FF + (d << 16)));
    WriteBank("hanoi.spr", sprites);
    WriteSound("placard.wav");
    WriteSound("sound500.wav");
    WriteBank("hanoi_bout.spr", {Corner(40, 30, 0xFFFF0000)});
  }
  void Carry(std::initializer_list<const char*> discs) {
    for (const char* name : discs) ZorInventaire_AddObjet(DefName_GetIdName(kDefObjets, name), 0);
  }
  static std::vector<int> Peg(int k) {
    std::vector<int> numbers;
    for (const HanoiDisc& d : PuzzleHanoi_State().pegs[k]) numbers.push_back(d.number);
    return numbers;  // bottom first
  }
  // A click in the middle of peg k's rectangle, then one frame.
  static void ClickPeg(int k) {
    Click(150 + 250 * k, 300);
    PuzzleHanoi_Continue();
  }
  static void Move(int from, int to) {
    ClickPeg(from);
    ClickPeg(to);
  }
};

TEST_F(HanoiTest, DiscsComeFromTheInventoryAndStackOnTheFirstPeg) {
  Carry({"DISQUE_1", "DISQUE_KAMA", "DISQUE_SAMA", "CLE"});
  PuzzleHanoi_Init();
  EXPECT_EQ(PuzzleHanoi_State().discCount, 3);
  EXPECT_EQ(Peg(0), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(PuzzleHanoi_GetTopDisc(0)->number, 2);
  EXPECT_EQ(ZorMain_GetMode(), 19);
  EXPECT_EQ(ZorConfig_Get().puzzles[5], 1);
  EXPECT_EQ(PuzzleHanoi_GetTopDisc(1), nullptr);
  EXPECT_EQ(PuzzleHanoi_GetTopDisc(7), nullptr);
}

TEST_F(HanoiTest, RulesOfAMove) {
  Carry({"DISQUE_1", "DISQUE_2"});
  PuzzleHanoi_Init();
  EXPECT_FALSE(PuzzleHanoi_CanMove(1, 0));  // from an empty peg
  EXPECT_TRUE(PuzzleHanoi_CanMove(0, 1));   // onto an empty peg
  EXPECT_TRUE(PuzzleHanoi_CanMove(0, 0));   // back onto itself
  PuzzleHanoi_MoveDisc(0, 1);
  EXPECT_FALSE(PuzzleHanoi_CanMove(0, 1));  // larger onto smaller
  EXPECT_TRUE(PuzzleHanoi_CanMove(1, 0));
  EXPECT_EQ(PuzzleHanoi_GetTopDisc(1)->peg, 1);
  PuzzleHanoi_MoveDisc(1, 1);
  EXPECT_EQ(Peg(1), (std::vector<int>{1}));
}

TEST_F(HanoiTest, PickingUpAndDropping) {
  Carry({"DISQUE_1", "DISQUE_2"});
  PuzzleHanoi_Init();
  ClickPeg(1);  // an empty peg selects nothing
  EXPECT_EQ(PuzzleHanoi_State().selectedPeg, -1);
  ClickPeg(0);
  EXPECT_EQ(PuzzleHanoi_State().selectedPeg, 0);
  ClickPeg(0);  // dropped back: nothing moves
  EXPECT_EQ(PuzzleHanoi_State().selectedPeg, -1);
  EXPECT_EQ(Peg(0), (std::vector<int>{0, 1}));
  Move(0, 2);
  EXPECT_EQ(Peg(2), (std::vector<int>{1}));
  Move(0, 2);  // refused: the disc stays, the selection is dropped
  EXPECT_EQ(Peg(0), (std::vector<int>{0}));
  EXPECT_EQ(PuzzleHanoi_State().selectedPeg, -1);
  ClickPeg(0);
  Click(300, 560);  // off the rectangles and the quit button
  PuzzleHanoi_Continue();
  EXPECT_EQ(PuzzleHanoi_State().selectedPeg, -1);
  EXPECT_FALSE(ClickPending());
  ClickPeg(0);
  MoveTo(80, 155);  // the hovered peg follows the mouse every frame
  PuzzleHanoi_Continue();
  EXPECT_EQ(PuzzleHanoi_State().hoveredPeg, 0);
  MoveTo(250, 155);
  PuzzleHanoi_Continue();
  EXPECT_FALSE(PuzzleHanoi_State().hovering);
  EXPECT_EQ(PuzzleHanoi_State().selectedPeg, 0);
}

TEST_F(HanoiTest, QuitKeepsTheSelectionAndFreezes) {
  Carry({"DISQUE_1", "DISQUE_2"});
  PuzzleHanoi_Init();
  ClickPeg(0);
  Click(60, 60);
  PuzzleHanoi_Continue();
  EXPECT_EQ(Var("HANOI_QUIT"), 1);
  EXPECT_EQ(PuzzleHanoi_State().selectedPeg, 0);
  ClickPeg(1);  // frozen: nothing is read
  EXPECT_TRUE(ClickPending());
  PuzzleHanoi_Close();
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

// Solves the tower with the mouse alone, as a player would: every move is two clicks.
void Solve(int n, int from, int to, int via, const std::function<void(int, int)>& move) {
  if (n == 0) return;
  Solve(n - 1, from, via, to, move);
  move(from, to);
  Solve(n - 1, via, to, from, move);
}

TEST_F(HanoiTest, FiveDiscsSolvedOnTheThirdPegWin) {
  Carry({"DISQUE_1", "DISQUE_2", "DISQUE_COSMO", "DISQUE_KAMA", "DISQUE_SAMA"});
  PuzzleHanoi_Init();
  int moves = 0;
  Solve(5, 0, 2, 1, [&moves](int from, int to) {
    EXPECT_EQ(Var("HANOI_GAGNE"), 0);
    Move(from, to);
    ++moves;
  });
  EXPECT_EQ(moves, 31);
  EXPECT_EQ(Peg(2), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Var("HANOI_GAGNE"), 1);
}

TEST_F(HanoiTest, TheSecondPegDoesNotWin) {
  Carry({"DISQUE_1", "DISQUE_2"});
  PuzzleHanoi_Init();
  Solve(2, 0, 1, 2, [](int from, int to) { Move(from, to); });
  EXPECT_EQ(Peg(1), (std::vector<int>{0, 1}));
  EXPECT_EQ(Var("HANOI_GAGNE"), 0);
}

TEST_F(HanoiTest, FewerThanTwoDiscsNeverWin) {
  Carry({"DISQUE_COSMO"});
  PuzzleHanoi_Init();
  Move(0, 2);
  EXPECT_EQ(Peg(2), (std::vector<int>{0}));
  EXPECT_EQ(Var("HANOI_GAGNE"), 0);
  ZorInventaire_Clear();
  PuzzleHanoi_Init();  // a new initialisation rebuilds the tower from the inventory
  EXPECT_EQ(PuzzleHanoi_State().discCount, 0);
  PuzzleHanoi_Continue();
  EXPECT_EQ(Var("HANOI_GAGNE"), 0);
}

TEST_F(HanoiTest, NoAllocationOverAThousandFrames) {
  Carry({"DISQUE_1", "DISQUE_2", "DISQUE_COSMO"});
  PuzzleHanoi_Init();
  PuzzleHanoi_Continue();  // the first present sizes the frame buffers
  const long allocations = testsupport::CountAllocations([] {
    for (int i = 0; i < 1000; ++i) {
      if (i % 10 == 0) Click(150 + 250 * ((i / 10) % 2), 300);
      PuzzleHanoi_Continue();
    }
  });
  EXPECT_EQ(allocations, 0);
}

TEST_F(HanoiTest, MissingBanksAreClean) {
  std::remove(ZorFile_NativePath(ZorFile_GetSprPath("hanoi.spr")).c_str());
  std::remove(ZorFile_NativePath(ZorFile_GetSprPath("hanoi_bout.spr")).c_str());
  Carry({"DISQUE_1", "DISQUE_2"});
  PuzzleHanoi_Init();
  Move(0, 2);
  Click(60, 60);
  PuzzleHanoi_Continue();
  EXPECT_EQ(Var("HANOI_QUIT"), 0);  // no button to hit
  PuzzleHanoi_Close();
}

}  // namespace

namespace {

class HanoiGameTest : public HanoiTest {
 protected:
  void StartHanoi() {
    StartGame("PUZ_HANOI", {"/puz(HANOI_GAGNE=1)", "/set(FINPUZZLE=PUZ_HANOI)", "/puz(HANOI_QUIT=1)",
                            "/set(FINPUZZLE=PUZ_HANOI)"});
    ASSERT_EQ(ZorMain_GetMode(), 19);
  }
  void ClickAndFrame(int x, int y, double dt) {
    Click(x, y);
    Frame(dt);
  }
};

TEST_F(HanoiGameTest, SolvedByClicksAndClosedByTheScenario) {
  Carry({"DISQUE_1", "DISQUE_2", "DISQUE_KAMA"});
  StartHanoi();
  const double times[3] = {1.0 / 60, 1.0 / 15, 0.5};
  int step = 0;
  Solve(3, 0, 2, 1, [&](int from, int to) {
    ClickAndFrame(150 + 250 * from, 300, times[step++ % 3]);
    ClickAndFrame(150 + 250 * to, 300, times[step++ % 3]);
  });
  EXPECT_EQ(Var("HANOI_GAGNE"), 1);
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
  EXPECT_EQ(ZorConfig_Get().puzzles[5], 1);
}

TEST_F(HanoiGameTest, QuitIsClosedByTheScenario) {
  Carry({"DISQUE_1", "DISQUE_2"});
  StartHanoi();
  Frame();
  ClickAndFrame(55, 55, 1.0 / 60);
  EXPECT_EQ(Var("HANOI_QUIT"), 1);
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

}  // namespace

namespace {

using testsupport::Placement;
using testsupport::ProbeShape;

// Probe banks: sprite n of bank b is a rectangle of a colour naming both.
class HanoiGoldenTest : public testsupport::PuzzleTest {
 protected:
  static constexpr int kBank = 1, kButton = 2;
  static constexpr ProbeShape kBack{800, 600, 0, 0}, kPeg{10, 300, 5, 300}, kQuit{40, 30, 0, 0};
  static ProbeShape Disc(int d) { return ProbeShape{static_cast<uint16_t>(150 - 24 * d), 18, static_cast<uint16_t>((150 - 24 * d) / 2), 0}; }
  void SetUp() override {
    PuzzleTest::SetUp();
    std::vector<ProbeShape> shapes = {kBack, kPeg};
    for (int d = 0; d < 5; ++d) shapes.push_back(Disc(d));
    WriteProbeBank("hanoi.spr", kBank, 7, shapes);
    WriteProbeBank("hanoi_bout.spr", kButton, 1, {kQuit});
    for (const char* name : {"DISQUE_1", "DISQUE_2", "DISQUE_SAMA"})
      ZorInventaire_AddObjet(DefName_GetIdName(kDefObjets, name), 0);
    PuzzleHanoi_Init();
  }
};

TEST_F(HanoiGoldenTest, TheTowerAndAHeldDisc) {
  MoveTo(700, 560);  // off the pegs: the stand-in cursor draws nothing
  PuzzleHanoi_Continue();
  std::vector<Placement> expected = {{kBank, 0, kBack, 0, 0}, {kButton, 0, kQuit, 50, 50}};
  for (int k = 0; k < 3; ++k) expected.push_back({kBank, 1, kPeg, 150 + 250 * k, 500});
  // Three discs on peg 0, the top (disc 2) first, the bottom at y 480.
  for (int i = 0; i < 3; ++i) {
    const int d = 2 - i;
    expected.insert(expected.begin() + 3 + i, {kBank, 2 + d, Disc(d), 150, 500 - 60 + 20 * i});
  }
  // Each peg is drawn, then its discs: reorder to the drawing order.
  std::vector<Placement> ordered = {expected[0], expected[1], expected[2]};
  for (int i = 0; i < 3; ++i) ordered.push_back(expected[3 + i]);
  ordered.push_back(expected[6]);
  ordered.push_back(expected[7]);
  std::string where;
  EXPECT_EQ(Golden(ordered, &where), 0) << where;
  // Picked up: the top disc leaves its place empty and follows the mouse.
  Click(150, 300);
  PuzzleHanoi_Continue();
  MoveTo(600, 100);
  PuzzleHanoi_Continue();
  ordered.erase(ordered.begin() + 3);
  ordered.push_back({kBank, 4, Disc(2), 600, 100});
  EXPECT_EQ(Golden(ordered, &where), 0) << where;
}

}  // namespace
