// Light cycles: the meeting rule of two lines, the player's turns and speed, crashes and resets,
// the computer's decisions, and whole games from the first frame on the stepped clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Task.h"
#include "app/ZorConfig.h"
#include "app/ZorMain.h"
#include "minigames/PuzzleFrame.h"
#include "ui/Menu.h"
#include "minigames/PuzzleTron.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PuzzleFixture.h"

namespace {

using testsupport::PuzzleTest;

TronSegment H(int x0, int x1, int y) { return TronSegment{x0, y, x1, y, 0}; }
TronSegment V(int x, int y0, int y1) { return TronSegment{x, y0, x, y1, 1}; }

TEST(TronSegmentsMeet, TruthTable) {
  struct Case {
    const char* what;
    TronSegment a, b;
    bool meet;
  };
  const Case cases[] = {
      {"head on the line", H(100, 150, 200), V(150, 190, 210), true},
      {"strictly between", H(100, 150, 200), V(120, 190, 210), true},
      {"past the head", H(100, 150, 200), V(151, 190, 210), false},
      {"at the tail", H(100, 150, 200), V(100, 190, 210), false},
      {"leftwards, head on the line", H(150, 100, 200), V(100, 190, 210), true},
      {"leftwards, at the tail", H(150, 100, 200), V(150, 190, 210), false},
      {"other line's end counts", H(100, 150, 200), V(120, 200, 230), true},
      {"other line's reversed end counts", H(100, 150, 200), V(120, 230, 200), true},
      {"other line misses", H(100, 150, 200), V(120, 201, 230), false},
      {"vertical head on the line", V(300, 400, 350), H(290, 310, 350), true},
      {"vertical strictly between", V(300, 400, 350), H(290, 310, 375), true},
      {"vertical at the tail", V(300, 400, 350), H(290, 310, 400), false},
      {"parallel, end at the head", H(100, 150, 200), H(150, 180, 200), true},
      {"parallel, end inside", H(100, 150, 200), H(90, 120, 200), true},
      {"parallel, both ends outside", H(100, 150, 200), H(90, 180, 200), false},
      {"parallel, other line", H(100, 150, 200), H(120, 130, 201), false},
      {"parallel vertical, end at the tail", V(300, 400, 350), V(300, 400, 420), true},
      {"newest trail: starts at its end", H(400, 430, 300), V(400, 450, 300), false},
      {"zero length", H(120, 120, 200), V(120, 190, 210), false},
  };
  for (const Case& c : cases) EXPECT_EQ(PuzzleTron_SegmentsMeet(c.a, c.b), c.meet) << c.what;
}

class TronTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    ZorConfig_Get().puzzles = {};
    WriteSound("tron_sfx.wav");
    WriteSound("tron_perdu.wav");
    WriteBank("tron.spr", {Centred(800, 600, 0xFF101010), Corner(40, 20, 0xFFFF0000)});
    PuzzleTron_State().riders[1].turnCounter = 0;
    PuzzleTron_State().riders[1].blockedDistance = 0;
    PuzzleTron_State().riders[1].decisionTimer = 0.0f;
  }
  static TronRider& Player() { return PuzzleTron_State().riders[0]; }
  static TronRider& Computer() { return PuzzleTron_State().riders[1]; }
  // The computer never decides: it drives straight on.
  static void Blind() { Computer().decisionTimer = -1e9f; }
  static void Step(float dt) {
    ZorMain_SetFrameTime(dt);
    PuzzleTron_Step();
  }
};

TEST_F(TronTest, InitEntersTheModeAndMarksTheGame) {
  PuzzleTron_Init();
  EXPECT_EQ(ZorMain_GetMode(), 18);
  EXPECT_EQ(ZorConfig_Get().puzzles[7], 1);
  EXPECT_EQ(Var("TRON_GAGNE"), 0);
  EXPECT_EQ(Var("TRON_QUIT"), 0);
  EXPECT_EQ(Player().current.y1, 450);
  EXPECT_EQ(Computer().current.y1, 150);
  PuzzleTron_Close();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_FALSE(PuzzleTron_State().loaded);
}

TEST_F(TronTest, KeysTurnOncePerPressAndOnlyAcrossTheMotion) {
  PuzzleTron_Init();
  Blind();
  Key(kPuzzleKeyUp);  // moving vertically already: consumed, no turn
  Step(1.0f / 60);
  EXPECT_EQ(Menu_GetLastKey(), 0);
  EXPECT_TRUE(Player().trail.empty());
  Key(kPuzzleKeyRight);
  Step(1.0f / 60);
  ASSERT_EQ(Player().trail.size(), 1u);
  EXPECT_EQ(Player().current.orientation, 0);
  EXPECT_GT(Player().speed, 0.0f);
  EXPECT_EQ(Menu_GetLastKey(), 0);
  Step(1.0f / 60);  // the key is not pressed again: no second turn
  EXPECT_EQ(Player().trail.size(), 1u);
  Key(kPuzzleKeyLeft);  // along the motion: consumed, no turn
  Step(1.0f / 60);
  EXPECT_EQ(Player().trail.size(), 1u);
  EXPECT_EQ(Menu_GetLastKey(), 0);
  Key(kPuzzleKeyUp);
  Step(1.0f / 60);
  EXPECT_EQ(Player().trail.size(), 2u);
  EXPECT_LT(Player().speed, 0.0f);
  Key(57);  // another key is left as it is
  Step(1.0f / 60);
  EXPECT_EQ(Menu_GetLastKey(), 57);
}

TEST_F(TronTest, BoostTriplesTheSpeedWhileHeld) {
  PuzzleTron_Init();
  Blind();
  Menu_State().boostKey = true;
  Step(0.1f);
  EXPECT_FLOAT_EQ(Player().speed, -150.0f);
  EXPECT_NEAR(Player().headY, 435.0f, 1e-3);
  Menu_State().boostKey = false;
  Step(0.1f);
  EXPECT_FLOAT_EQ(Player().speed, -50.0f);
  EXPECT_NEAR(Player().headY, 430.0f, 1e-3);
}

TEST_F(TronTest, HeadOnThePlayerCrashesFirstAndBothRestart) {
  PuzzleTron_Init();
  Blind();
  int frames = 0;
  float closest = 450.0f;
  for (; frames < 400; ++frames) {
    Step(1.0f / 60);
    if (Player().headY > closest) break;  // back at the start
    closest = Player().headY;
  }
  // The heads meet near y 300: the player moves first in the step and meets the computer's line.
  EXPECT_NEAR(closest, 300.0f, 2.0f);
  EXPECT_EQ(Player().current.y1, 450);
  EXPECT_EQ(Computer().current.y1, 150);
  EXPECT_TRUE(Player().trail.empty());
  EXPECT_EQ(Var("TRON_GAGNE"), 0);
  EXPECT_EQ(Computer().turnCounter, frames);  // the computer's state survives the reset
}

TEST_F(TronTest, TheComputerCrashingWins) {
  PuzzleTron_Init();
  Blind();
  ZorMain_SetFrameTime(1.0f / 60);
  Key(kPuzzleKeyLeft);
  for (int i = 0; i < 600 && Var("TRON_GAGNE") == 0; ++i) {
    if (i == 90) Key(kPuzzleKeyUp);  // out of the computer's way, clear of the walls
    PuzzleTron_Continue();
  }
  EXPECT_EQ(Var("TRON_GAGNE"), 1);  // into the bottom wall
  const int32_t head = Computer().current.y1;
  PuzzleTron_Continue();  // frozen after the result
  EXPECT_EQ(Computer().current.y1, head);
}

TEST_F(TronTest, TheComputerTurnsAwayFromWhatItSeesAhead) {
  PuzzleTron_Init();
  // Heading right with a wall 9 pixels ahead.
  Computer().current = TronSegment{500, 300, 549, 300, 0};
  Computer().headX = 549.0f;
  Computer().headY = 300.0f;
  Computer().speed = 50.0f;
  Computer().decisionTimer = 0.2f;
  ZorMain_SetFrameTime(0.0f);
  PuzzleTron_ComputerControl(Computer(), Player(), 0);
  ASSERT_EQ(Computer().trail.size(), 1u);
  EXPECT_EQ(Computer().current.orientation, 1);
  EXPECT_EQ(Computer().blockedDistance, 0);
  EXPECT_EQ(Computer().decisionTimer, 0.0f);
}

TEST_F(TronTest, TheComputerPrefersTheFreerSide) {
  PuzzleTron_Init();
  // Heading down at x 260: side R (left) has 19 pixels to the wall, side L much more.
  Computer().current = TronSegment{260, 400, 260, 452, 1};
  Computer().headX = 260.0f;
  Computer().headY = 452.0f;
  Computer().speed = 50.0f;
  Computer().decisionTimer = 0.2f;
  ZorMain_SetFrameTime(0.0f);
  PuzzleTron_ComputerControl(Computer(), Player(), 0);
  ASSERT_EQ(Computer().trail.size(), 1u);
  EXPECT_GT(Computer().speed, 0.0f);  // to the right
}

TEST_F(TronTest, SpontaneousTurnsComeAfter240To360TicksOfNothingAhead) {
  PuzzleTron_Init();
  ZorRandom_SetSource([] { return 0; });  // threshold 240, then side L
  Computer().current = TronSegment{400, 300, 400, 301, 1};
  Computer().decisionTimer = 1.0f;
  Computer().tickCarry = 0.0f;
  ZorMain_SetFrameTime(1.0f / 60);
  for (int i = 0; i < 240; ++i) PuzzleTron_ComputerControl(Computer(), Player(), 0);
  EXPECT_TRUE(Computer().trail.empty());
  PuzzleTron_ComputerControl(Computer(), Player(), 0);
  EXPECT_EQ(Computer().trail.size(), 1u);
  EXPECT_EQ(Computer().turnCounter, 0);
}

// The spontaneous turn counts 60 Hz ticks, not frames: it comes after the same four seconds at
// 30, 60 and 144 frames a second (frames of no time count nothing).
TEST_F(TronTest, SpontaneousTurnsComeAtTheSameTimeAtEveryFrameRate) {
  for (int rate : {30, 60, 144}) {
    SCOPED_TRACE(rate);
    PuzzleTron_Init();
    ZorRandom_SetSource([] { return 0; });  // threshold 240 ticks
    Computer() = TronRider{};
    Computer().controller = 1;
    Computer().current = TronSegment{400, 300, 400, 301, 1};
    Computer().speed = 50.0f;
    Computer().decisionTimer = 1.0f;
    ZorMain_SetFrameTime(0.0f);
    for (int i = 0; i < 1000; ++i) PuzzleTron_ComputerControl(Computer(), Player(), 0);
    ZorMain_SetFrameTime(1.0f / static_cast<float>(rate));
    int frames = 0;
    while (Computer().trail.empty() && frames < 10000) {
      PuzzleTron_ComputerControl(Computer(), Player(), 0);
      ++frames;
    }
    EXPECT_NEAR(static_cast<double>(frames) / rate, 241.0 / 60.0, 1.0 / 30.0);
    PuzzleTron_Close();
  }
}

TEST_F(TronTest, QuitButtonEndsAndFreezes) {
  PuzzleTron_Init();
  Click(55, 55);
  PuzzleTron_Continue();
  EXPECT_EQ(Var("TRON_QUIT"), 1);
  EXPECT_FALSE(ClickPending());
  Click(500, 500);  // a click off the button is only cleared
  Var("TRON_QUIT") = 0;
  PuzzleTron_Continue();
  EXPECT_FALSE(ClickPending());
  EXPECT_EQ(Var("TRON_QUIT"), 0);
}

TEST_F(TronTest, NoAllocationOverAThousandFrames) {
  PuzzleTron_Init();
  ZorMain_SetFrameTime(1.0f / 60);
  for (int i = 0; i < 30; ++i) PuzzleTron_Continue();
  const long allocations = testsupport::CountAllocations([] {
    for (int i = 0; i < 1000; ++i) {
      if (i % 97 == 0) Key(i % 2 ? kPuzzleKeyLeft : kPuzzleKeyUp);
      PuzzleTron_Continue();
    }
  });
  EXPECT_EQ(allocations, 0);
}

TEST_F(TronTest, MissingBankAndExtremeFrameTimesAreClean) {
  std::remove(ZorFile_NativePath(ZorFile_GetSprPath("tron.spr")).c_str());
  PuzzleTron_Init();
  for (float dt : {0.0f, 10.0f, 1.0f / 60, 0.5f}) {
    ZorMain_SetFrameTime(dt);
    for (int i = 0; i < 20; ++i) PuzzleTron_Continue();
  }
  PuzzleTron_Close();
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

}  // namespace

namespace {

// Turns the player's rider when what lies a frame and a bit ahead is blocked, toward the side with
// more room.
int32_t TronBot(float dt) {
  const TronRider& r = PuzzleTron_State().riders[0];
  const int32_t sign = r.speed < 0.0f ? -1 : 1;
  const int32_t ahead = static_cast<int32_t>(std::fabs(r.speed) * dt) + 6;
  TronSegment probe = r.current;
  if (probe.orientation == 0)
    probe.x1 += sign * ahead;
  else
    probe.y1 += sign * ahead;
  if (!PuzzleTron_IsBlocked(r, probe)) return 0;
  auto room = [&r](int32_t dx, int32_t dy) {
    for (int32_t k = 1; k < 400; ++k) {
      const TronSegment side{r.current.x1, r.current.y1, r.current.x1 + dx * k, r.current.y1 + dy * k,
                             dx != 0 ? 0 : 1};
      if (PuzzleTron_IsBlocked(r, side)) return k;
    }
    return 400;
  };
  if (r.current.orientation == 1) return room(-1, 0) > room(1, 0) ? kPuzzleKeyLeft : kPuzzleKeyRight;
  return room(0, -1) > room(0, 1) ? kPuzzleKeyUp : kPuzzleKeyDown;
}

class TronGameTest : public TronTest {
 protected:
  void StartTron() {
    StartGame("PUZ_TRON", {"/puz(TRON_GAGNE=1)", "/set(FINPUZZLE=PUZ_TRON)", "/puz(TRON_QUIT=1)",
                           "/set(FINPUZZLE=PUZ_TRON)"});
    ASSERT_EQ(ZorMain_GetMode(), 18);
  }
};

// The game through the main loop as the program runs it: passes paced to a display's 60 Hz, the
// stepped clock moving by each wait between passes and by a few milliseconds of work in each
// pass. Riders keep their 50 pixels a second whatever share of the frame the work takes.
TEST_F(TronGameTest, RidersRideFiftyPixelsASecondThroughTheMainLoop) {
  for (double work : {0.002, 0.010}) {
    StartTron();
    Blind();
    backend_->SetSteppedPacing(1.0 / 60);
    static double s_work = 0.0;
    s_work = work;
    CTask frame, busy;
    frame.onTick = CTaskFunction(&ZorMain_Frame).Clone();
    busy.onTick = CTaskFunction([](CTask&) {
      static_cast<platform::HeadlessBackend&>(platform::Current()).AdvanceClock(s_work);
    }).Clone();
    frame.lifetime = busy.lifetime = 3.0;
    MainLoopReset();
    frame.Start();
    busy.Start();
    const float startY = Player().headY;
    MainLoop();
    MainLoopReset();
    backend_->SetSteppedPacing(0.0);
    // Three seconds of frames, less the first (which has no frame before it).
    const float speed = (startY - Player().headY) / 3.0f;
    EXPECT_NEAR(speed, 50.0f, 1.0f) << "work of " << work << " s a frame";
    EXPECT_GT(Presented(), 150u);
    PuzzleTron_Close();
  }
}

TEST_F(TronGameTest, AtHalfSecondFramesTheComputerCannotSeeFarEnoughAndLoses) {
  StartTron();
  int frames = 0;
  for (; frames < 400 && ZorMain_GetMode() == 18; ++frames) {
    if (Player().current.orientation == 1 && Player().trail.empty()) Key(kPuzzleKeyLeft);  // out of its way
    else if (const int32_t key = TronBot(0.5f)) Key(key);
    Frame(0.5);
  }
  EXPECT_EQ(Var("TRON_GAGNE"), 1) << frames;
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_FALSE(PuzzleTron_State().loaded);
}

TEST_F(TronGameTest, TheQuitButtonAtSixtiethsClosesTheGame) {
  StartTron();
  for (int i = 0; i < 120; ++i) {
    if (const int32_t key = TronBot(1.0f / 60)) Key(key);
    Frame(1.0 / 60);
  }
  EXPECT_EQ(Var("TRON_QUIT"), 0);
  const uint64_t presented = Presented();
  Click(52, 52);
  Frame(1.0 / 60);
  EXPECT_EQ(Var("TRON_QUIT"), 1);
  EXPECT_EQ(Presented(), presented);  // the frame of the click draws nothing
  Frame(1.0 / 60);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  // STARTPUZZLE without INITPUZZLE after the close: the frame returns at once.
  Var("TRON_QUIT") = 0;
  PuzzleTron_Start();
  Frame(1.0 / 60);
  EXPECT_EQ(Presented(), presented);
}

}  // namespace

namespace {

using testsupport::Placement;
using testsupport::ProbeShape;

// Probe bank: a background smaller than the screen (so its centring shows) and the quit button.
class TronGoldenTest : public testsupport::PuzzleTest {
 protected:
  static constexpr int kTron = 1;
  static constexpr ProbeShape kBack{320, 200, 0, 0}, kQuit{40, 20, 0, 0};
  void SetUp() override {
    PuzzleTest::SetUp();
    WriteProbeBank("tron.spr", kTron, 2, {kBack, kQuit});
    PuzzleTron_Init();
  }
  // A trail segment as the rectangle of pixels its line covers, ends included.
  static Placement Line(const TronSegment& s, uint32_t colour) {
    const int left = std::min(s.x0, s.x1), top = std::min(s.y0, s.y1);
    const ProbeShape shape{static_cast<uint16_t>(std::abs(s.x1 - s.x0) + 1),
                           static_cast<uint16_t>(std::abs(s.y1 - s.y0) + 1), 0, 0};
    return {-1, 0, shape, left, top, colour};
  }
};

TEST_F(TronGoldenTest, BackgroundQuitButtonThenEachRidersTrailAndLine) {
  // Rider 0 went up, right, then up again; rider 1 came down, then left, crossing rider 0's path
  // so that the later rider is drawn over the earlier one.
  TronRider& player = PuzzleTron_State().riders[0];
  TronRider& computer = PuzzleTron_State().riders[1];
  player.trail = {{400, 451, 400, 400, 1}, {400, 400, 480, 400, 0}};
  player.current = {480, 400, 480, 300, 1};
  computer.trail = {{400, 149, 400, 350, 1}};
  computer.current = {400, 350, 300, 350, 0};
  PuzzleTron_Draw();
  const std::vector<Placement> expected = {
      {kTron, 0, kBack, 400 - 160, 300 - 100}, {kTron, 1, kQuit, 50, 50},
      Line(player.trail[0], 0x00FF00), Line(player.trail[1], 0x00FF00), Line(player.current, 0x00FF00),
      Line(computer.trail[0], 0x0000FF), Line(computer.current, 0x0000FF)};
  std::string where;
  EXPECT_EQ(Golden(expected, &where), 0) << where;
  // The crossing at (400, 350) is the computer's colour, drawn last.
  EXPECT_EQ(Pixel(400, 350), 0x0000FFu);
}

}  // namespace
