// Crossing roads: the row table, the gauge, moves and their limits, deaths, riding platforms, the
// wrap of vehicles, symbols and leaving a level, the transition, measured and unmeasured banks,
// and whole games from the first frame with a bot that watches the traffic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/DirectDrawWindow.h"
#include "app/DirectInput.h"
#include "app/KeyTables.h"
#include "app/ZorConfig.h"
#include "app/ZorMain.h"
#include "minigames/PuzzleFrogger.h"
#include "minigames/PuzzleFrame.h"
#include "ui/Menu.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PuzzleFixture.h"

namespace {

using fixtures::SprPicture;
using testsupport::PuzzleTest;

TEST(FroggerGauge, SpriteBySecondsLeft) {
  EXPECT_EQ(PuzzleFrogger_GaugeSprite(300.0f), 0);
  EXPECT_EQ(PuzzleFrogger_GaugeSprite(280.5f), 0);
  EXPECT_EQ(PuzzleFrogger_GaugeSprite(279.9f), 1);
  EXPECT_EQ(PuzzleFrogger_GaugeSprite(20.0f), 14);
  EXPECT_EQ(PuzzleFrogger_GaugeSprite(0.5f), 14);
}

// The game's state outlives its runs, as in the program: the strip counter, the symbols' blink,
// the time, its load compensation and the last level carry over into the next start. Each test
// starts from a program start instead, whatever ran before it in the process.
void ResetFroggerToProgramStart() {
  PuzzleFroggerState& s = PuzzleFrogger_State();
  s.current = 0;
  s.frog = FroggerFrog{};
  for (FroggerSymbol& symbol : s.symbols) symbol = FroggerSymbol{};
  s.level = 1;
  s.lives = 3;
  s.timeLeft = 300.0f;
  s.levelCompletePending = s.transition = false;
  s.transitionProgress = 0.0f;
  s.loadCompensation = 0.0f;
  s.timeStarted = false;
  s.stripCounter = 0.0f;
  s.loaded = false;
  s.symbolHalfWidth = 0;
}

// A picture of w x h with its hot spot at (hx, hy) and its first `clearColumns` columns invisible.
SprPicture Sprite(uint32_t w, uint32_t h, uint16_t hx, uint16_t hy, uint32_t colour, uint32_t clearColumns = 0) {
  SprPicture p = SprPicture::Filled(w, h, colour);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < clearColumns; ++x) p.At(x, y) = 0;
  p.hotX = hx;
  p.hotY = hy;
  return p;
}

class FroggerTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    ZorConfig_Get().puzzles = {};
    WriteBank("F_Vr1.spr", {Centred(30, 30, 0xFF00C000), Centred(30, 30, 0xFF00A000)});
    WriteBank("F_BAR_D.spr", {Centred(200, 30, 0xFF804000), Centred(200, 30, 0xFF703000), Centred(200, 30, 0xFF602000)});
    WriteBank("F_BAR_G.spr", {Centred(200, 30, 0xFF806000), Centred(200, 30, 0xFF705000)});
    WriteBank("F_MUR_G.spr", {Centred(60, 30, 0xFFC00000), Centred(60, 30, 0xFFB00000)});
    WriteBank("F_LIM_D.spr", {Centred(60, 30, 0xFFC0C000), Centred(60, 30, 0xFFB0B000)});
    WriteSound("frog_saute.wav");
    WriteSound("frog_mort.wav");
    WriteBank("F_vi.spr", {Centred(20, 20, 0xFF00FF00)});
    WriteBank("F_S1.spr", {Centred(30, 30, 0xFFFFFF00), Centred(30, 30, 0xFF808000)});
    WriteBank("F_S2.spr", {Centred(30, 30, 0xFFFFFF01)});
    WriteBank("F_S3.spr", {Centred(30, 30, 0xFFFFFF02)});
    WriteBank("F_S4.spr", {Centred(30, 30, 0xFFFF00FF), Centred(30, 30, 0xFF800080)});
    std::vector<SprPicture> gauge;
    for (uint32_t i = 0; i < 15; ++i) gauge.push_back(Sprite(100, 20, 0, 10, 0xFF000010 + i));
    WriteBank("F_JA.spr", gauge);
    WriteBank("F_qu.spr", {Sprite(40, 20, 40, 0, 0xFFFF8000)});
    // Arrows around (770, 575): down below, up above, left to the left, right to the right.
    WriteBank("F_FL.spr", {Sprite(12, 12, 6, 0, 0xFF0000F0), Sprite(18, 12, 0, 6, 0xFF0000F1, 4),
                           Sprite(16, 12, 24, 6, 0xFF0000F2), Sprite(16, 12, 8, 12, 0xFF0000F3)});
    for (const char* strip : {"F_E1.spr", "F_E2.spr", "F_E3.spr", "F_E4.spr"})
      WriteBank(strip, {Sprite(800, 40, 0, 0, 0xFF102030), Sprite(800, 40, 0, 0, 0xFF203040)});
    for (int level = 1; level <= 4; ++level) {
      char name[16];
      std::snprintf(name, sizeof name, "IF%d.tga", level);
      WritePicture(name, 0xFF100000u * static_cast<uint32_t>(level) + 0x40);
    }
    ResetFroggerToProgramStart();
  }
  void TearDown() override {
    if (PuzzleFrogger_State().loaded) PuzzleFrogger_Close();
    PuzzleTest::TearDown();
  }
  static PuzzleFroggerState& S() { return PuzzleFrogger_State(); }
  static FroggerFrog& Frog() { return S().frog; }
  static void GameFrame(float dt) {
    ZorMain_SetFrameTime(dt);
    PuzzleFrogger_Continue();
  }
  // Stops every vehicle of the level where it is.
  static void Freeze() {
    for (FroggerRow& row : S().rows[S().level - 1])
      for (FroggerVehicle& v : row.vehicles) v.speed = 0.0f;
  }
  // One hop by key: pressed, then released once the jump has started, then frames to its end.
  static void Hop(int32_t key) {
    Key(key);
    GameFrame(1.0f / 60);
    Key(0);
    for (int i = 0; i < 30 && Frog().moving; ++i) GameFrame(1.0f / 60);
  }
};

TEST_F(FroggerTest, RowTableOfEveryLevel) {
  PuzzleFrogger_Init();
  const float ys[11] = {530, 470, 430, 350, 310, 230, 190, 110, 70, 15, -20};
  const int kinds[11] = {0, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0};
  for (int l = 0; l < 4; ++l) {
    for (int r = 0; r < 11; ++r) {
      EXPECT_FLOAT_EQ(S().rows[l][r].y, ys[r]);
      EXPECT_EQ(S().rows[l][r].kind, kinds[r]);
    }
    for (int r = 11; r < 20; ++r) EXPECT_TRUE(S().rows[l][r].vehicles.empty());
    EXPECT_EQ(S().rows[l][5].vehicles.size(), l >= 2 ? 4u : 2u);
    EXPECT_EQ(S().rows[l][6].vehicles.size(), l >= 2 ? 4u : 2u);
  }
  const FroggerRow& row1 = S().rows[2][1];
  EXPECT_FLOAT_EQ(row1.vehicles[0].speed, -50.0f);
  EXPECT_FLOAT_EQ(row1.vehicles[1].x, 110.0f);
  EXPECT_FLOAT_EQ(row1.vehicles[1].frame, 1.0f);
  EXPECT_EQ(row1.vehicles[1].type, 1);
  EXPECT_FLOAT_EQ(S().rows[3][4].vehicles[1].frame, 2.0f);
  EXPECT_FLOAT_EQ(S().rows[3][3].vehicles[0].speed, -70.0f);
  EXPECT_FLOAT_EQ(S().rows[3][8].vehicles[0].speed, 120.0f);
  EXPECT_EQ(S().rows[3][6].vehicles[2].x, 450.0f);
  // Half widths measured from sprite 0 of each size bank.
  EXPECT_EQ(S().rows[0][1].vehicles[0].halfWidth, 30);
  EXPECT_EQ(S().rows[0][3].vehicles[0].halfWidth, 100);
  EXPECT_EQ(Frog().halfWidth, 15);
  EXPECT_EQ(S().symbolHalfWidth, 15);
  EXPECT_EQ(Frog().x, 400);
  EXPECT_EQ(Frog().y, 530);
  EXPECT_EQ(S().lives, 3);
  EXPECT_EQ(ZorMain_GetMode(), 17);
  EXPECT_EQ(ZorConfig_Get().puzzles[4], 1);
  EXPECT_EQ(Var("FROG_DEBUT"), 1);
  EXPECT_FLOAT_EQ(S().timeLeft, 300.0f);
}

TEST_F(FroggerTest, MovesAndTheirLimits) {
  PuzzleFrogger_Init();
  Freeze();
  GameFrame(1.0f / 60);
  Hop(kPuzzleKeyDown);  // row 0: nothing
  EXPECT_EQ(Frog().y, 530);
  for (int i = 0; i < 9; ++i) Hop(kPuzzleKeyLeft);
  EXPECT_EQ(Frog().x, 40);
  Hop(kPuzzleKeyLeft);
  EXPECT_EQ(Frog().x, 40);
  for (int i = 0; i < 20; ++i) Hop(kPuzzleKeyRight);
  EXPECT_EQ(Frog().x, 760);
  for (int i = 0; i < 9; ++i) Hop(kPuzzleKeyLeft);
  EXPECT_EQ(Frog().x, 400);
  // The vehicles of row 1 stand at 600 and 110: up is safe at x 400.
  Hop(kPuzzleKeyUp);
  EXPECT_EQ(Frog().y, 470);
  EXPECT_EQ(Frog().row, 1);
  Hop(kPuzzleKeyDown);
  EXPECT_EQ(Frog().y, 530);
  EXPECT_EQ(Frog().row, 0);
  EXPECT_EQ(S().lives, 3);
}

// A key pressed and released between two frames (a short tap) is seen by the next frame: it
// arrives through the input dispatch and the key listeners as the program's keys do.
TEST_F(FroggerTest, AKeyTappedBetweenTwoFramesHopsOnce) {
  KeyDownListener = CKeyFunction(&Menu_OnKeyDown).Clone();
  KeyUpListener = CKeyFunction(&Menu_OnKeyUp).Clone();
  StartGame("PUZ_FROGGER", {});
  ASSERT_EQ(ZorMain_GetMode(), 17);
  Freeze();
  Frame();
  const int32_t x = Frog().x;
  for (platform::Event::Type type : {platform::Event::Type::KeyDown, platform::Event::Type::KeyUp}) {
    platform::Event e;
    e.type = type;
    e.key = KeyCodeFromIndex(kPuzzleKeyRight);
    backend_->PushEvent(e);
  }
  DXDispatch(DispatchTask());
  Frames(30);
  EXPECT_EQ(Frog().x, x + 40);
  EXPECT_EQ(Menu_GetLastKey(), 0);
  Frames(30);
  EXPECT_EQ(Frog().x, x + 40);  // once only
  KeyDownListener.reset();
  KeyUpListener.reset();
}

TEST_F(FroggerTest, AHeldKeyHopsEveryQuarterSecond) {
  PuzzleFrogger_Init();
  Freeze();
  GameFrame(1.0f / 60);
  Key(kPuzzleKeyLeft);
  for (int i = 0; i < 60; ++i) GameFrame(1.0f / 60);
  EXPECT_EQ(Menu_GetLastKey(), kPuzzleKeyLeft);
  EXPECT_LE(Frog().x, 400 - 3 * 40);
  EXPECT_GE(Frog().x, 400 - 4 * 40);
}

TEST_F(FroggerTest, ArrowClicksFirstHitDecidesAndIsConsumed) {
  PuzzleFrogger_Init();
  Freeze();
  GameFrame(1.0f / 60);
  Click(770, 580);  // the down arrow on row 0: refused, consumed
  GameFrame(1.0f / 60);
  EXPECT_FALSE(Frog().moving);
  EXPECT_FALSE(ClickPending());
  Click(750, 574);  // the left arrow
  GameFrame(1.0f / 60);
  EXPECT_TRUE(Frog().moving);
  EXPECT_EQ(Frog().targetX, 360);
  Click(785, 574);  // during a jump: ignored and cleared
  GameFrame(1.0f / 60);
  EXPECT_FALSE(ClickPending());
  for (int i = 0; i < 20; ++i) GameFrame(1.0f / 60);
  EXPECT_EQ(Frog().x, 360);
  Click(785, 574);  // the right arrow
  for (int i = 0; i < 20; ++i) GameFrame(1.0f / 60);
  EXPECT_EQ(Frog().x, 400);
  Click(768, 568);  // the up arrow
  for (int i = 0; i < 20; ++i) GameFrame(1.0f / 60);
  EXPECT_EQ(Frog().row, 1);
}

TEST_F(FroggerTest, VehiclesKillDuringTheJumpAndTheThirdDeathQuits) {
  PuzzleFrogger_Init();
  Freeze();
  GameFrame(1.0f / 60);
  S().rows[0][1].vehicles[0].x = 400.0f;  // a car where the frog lands
  Key(kPuzzleKeyUp);
  GameFrame(1.0f / 60);
  Key(0);
  int frames = 0;
  while (S().lives == 3 && frames < 30) {
    GameFrame(1.0f / 60);
    ++frames;
  }
  EXPECT_LT(frames, 15);  // before the jump ended
  EXPECT_EQ(S().lives, 2);
  EXPECT_EQ(Frog().y, 530);
  EXPECT_EQ(Frog().row, 0);
  EXPECT_FALSE(Frog().moving);
  Hop(kPuzzleKeyUp);
  EXPECT_EQ(S().lives, 1);
  Hop(kPuzzleKeyUp);
  EXPECT_EQ(S().lives, 0);
  EXPECT_EQ(Var("FROG_QUIT"), 1);
  EXPECT_EQ(S().level, 1);
  const float left = S().timeLeft;
  GameFrame(1.0f / 60);  // frozen
  EXPECT_FLOAT_EQ(S().timeLeft, left);
}

TEST_F(FroggerTest, PlatformsCarryTheFrogAndWaterDrowns) {
  PuzzleFrogger_Init();
  Freeze();
  GameFrame(1.0f / 60);
  Hop(kPuzzleKeyUp);
  Hop(kPuzzleKeyUp);
  ASSERT_EQ(Frog().row, 2);
  EXPECT_EQ(Var("FROG_TRAVERSE_UNE_RUE"), 1);
  // Row 3 holds platforms at 150 and 450 (half width 100): x 400 lands on the second.
  Hop(kPuzzleKeyUp);
  ASSERT_EQ(Frog().row, 3);
  EXPECT_EQ(S().lives, 3);
  EXPECT_EQ(Frog().rideRow, 3);
  EXPECT_EQ(Frog().rideIndex, 1);
  S().rows[0][3].vehicles[1].speed = 300.0f;  // now carried to the right, past 800
  int frames = 0;
  while (S().lives == 3 && frames < 120) {
    EXPECT_EQ(Frog().x - static_cast<int>(S().rows[0][3].vehicles[1].x), -50) << frames;
    GameFrame(1.0f / 60);
    ++frames;
  }
  EXPECT_EQ(S().lives, 2);
  // A jump into a platform row off every platform drowns at its end.
  S().rows[0][3].vehicles[0].x = 150.0f;
  S().rows[0][3].vehicles[1].x = 450.0f;
  S().rows[0][3].vehicles[1].speed = 0.0f;
  Hop(kPuzzleKeyLeft);
  Hop(kPuzzleKeyLeft);  // x 320: off both platforms' reach
  ASSERT_EQ(Frog().x, 320);
  Hop(kPuzzleKeyUp);
  Hop(kPuzzleKeyUp);
  Hop(kPuzzleKeyUp);
  EXPECT_EQ(S().lives, 1);
  EXPECT_EQ(Frog().row, 0);
}

TEST_F(FroggerTest, TheWrapIsComputedNotLooped) {
  PuzzleFrogger_Init();
  FroggerVehicle& right = S().rows[0][2].vehicles[0];
  FroggerVehicle& left = S().rows[0][1].vehicles[0];
  right.x = 1e9f;
  left.x = -1e9f;
  GameFrame(1.0f / 60);
  GameFrame(1.0f / 60);
  EXPECT_LE(right.x, 800.0f + 30.0f + 1.0f);
  EXPECT_GE(right.x, -30.0f - 860.0f);
  EXPECT_GE(left.x, -30.0f - 1.0f);
  EXPECT_LE(left.x, 830.0f + 860.0f);
  // A car just past the right edge comes back at the left.
  right.x = 840.0f;
  GameFrame(0.0f);
  EXPECT_FLOAT_EQ(right.x, -20.0f);
}

TEST_F(FroggerTest, SymbolsOpenTheTopAndTheFourthWaitsForTheScenario) {
  PuzzleFrogger_Init();
  Freeze();
  GameFrame(1.0f / 60);
  // Straight to row 9 for the test.
  Frog().row = 9;
  Frog().x = 480;
  Frog().y = 15;
  Hop(kPuzzleKeyUp);  // the symbol is not taken: nothing
  EXPECT_EQ(Frog().y, 15);
  Hop(kPuzzleKeyLeft);
  Hop(kPuzzleKeyLeft);
  EXPECT_EQ(Var("FROG_PREMIER_SYMB"), 1);
  EXPECT_EQ(S().symbols[0].taken, 1);
  Hop(kPuzzleKeyUp);
  EXPECT_TRUE(S().transition);
  EXPECT_EQ(S().level, 2);
  EXPECT_EQ(Frog().y, -20);
  // Two seconds of transition; nothing moves; then the entry jump from the bottom edge.
  int frames = 0;
  for (; frames < 200 && S().transition; ++frames) {
    EXPECT_EQ(Frog().y, -20);
    GameFrame(1.0f / 60);
  }
  EXPECT_GE(frames, 120);
  EXPECT_LE(frames, 121);
  EXPECT_TRUE(Frog().moving);
  EXPECT_EQ(Frog().y, 600);
  for (int i = 0; i < 20; ++i) GameFrame(1.0f / 60);
  EXPECT_EQ(Frog().y, 530);
  // Level 4: the symbol is taken but the way out waits for FROG_QUATRIEME_SYMB = 3.
  S().level = 4;
  Freeze();
  S().symbols[3].taken = 1;
  Var("FROG_QUATRIEME_SYMB") = 1;
  Frog().row = 9;
  Frog().x = 400;
  Frog().y = 15;
  Hop(kPuzzleKeyUp);
  EXPECT_EQ(Frog().y, 15);
  Var("FROG_QUATRIEME_SYMB") = 3;
  Hop(kPuzzleKeyUp);
  EXPECT_EQ(Var("FROG_GAGNE"), 1);
  EXPECT_FALSE(S().transition);
  EXPECT_EQ(S().level, 1);
}

TEST_F(FroggerTest, TimeRunsOutAtHalfSecondFramesAndLoadingIsNotCounted) {
  PuzzleFrogger_Init();
  GameFrame(0.5f);  // the first frame of the game's life does not count
  EXPECT_FLOAT_EQ(S().timeLeft, 300.0f);
  GameFrame(0.5f);
  EXPECT_FLOAT_EQ(S().timeLeft, 299.5f);
  S().loadCompensation = 0.25f;
  GameFrame(0.5f);
  EXPECT_FLOAT_EQ(S().timeLeft, 299.25f);
  S().loadCompensation = 0.0f;  // the entry jump after a transition uses it up
  for (int i = 0; i < 700 && Var("FROG_QUIT") == 0; ++i) GameFrame(0.5f);
  EXPECT_EQ(Var("FROG_QUIT"), 1);
  EXPECT_FLOAT_EQ(S().timeLeft, 0.0f);
  PuzzleFrogger_Close();
  PuzzleFrogger_Init();  // the time comes back only with a start
  EXPECT_FLOAT_EQ(S().timeLeft, 300.0f);
  EXPECT_EQ(Var("FROG_QUIT"), 0);
}

TEST_F(FroggerTest, QuitButton) {
  PuzzleFrogger_Init();
  GameFrame(1.0f / 60);
  Click(700, 580);
  GameFrame(1.0f / 60);
  EXPECT_EQ(Var("FROG_QUIT"), 1);
  EXPECT_FALSE(ClickPending());
  PuzzleFrogger_Close();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_FALSE(S().loaded);
  Var("FROG_QUIT") = 0;
  PuzzleFrogger_Start();  // without a new initialisation: the frame does nothing
  GameFrame(1.0f / 60);
  EXPECT_EQ(ZorMain_GetMode(), 17);
}

TEST_F(FroggerTest, UnmeasuredBanksGiveHalfWidth20WithOneWarning) {
  std::remove(ZorFile_NativePath(ZorFile_GetSprPath("F_MUR_G.spr")).c_str());
  WriteBank("F_Vr1.spr", {});
  for (const char* strip : {"F_E1.spr", "F_E2.spr"}) WriteBank(strip, {});
  ZorConfig_Get().logFile = true;
  testsupport::CapturedLines().clear();
  PuzzleFrogger_Init();
  EXPECT_EQ(S().rows[0][1].vehicles[0].halfWidth, 20);
  EXPECT_EQ(S().rows[0][2].vehicles[0].halfWidth, 30);
  EXPECT_EQ(Frog().halfWidth, 20);
  int warnings = 0;
  for (const std::string& line : testsupport::CapturedLines())
    if (line.find("F_MUR_G.spr sans sprite 0") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);
  for (float dt : {0.0f, 10.0f, 1.0f / 60, 0.5f}) {
    for (int i = 0; i < 5; ++i) GameFrame(dt);
  }
}

TEST_F(FroggerTest, MissingPicturesAndBanksAreClean) {
  for (const char* name : {"F_BAR_D.spr", "F_qu.spr", "F_FL.spr", "F_JA.spr"})
    std::remove(ZorFile_NativePath(ZorFile_GetSprPath(name)).c_str());
  for (const char* name : {"IF1.tga", "IF2.tga", "IF3.tga"})
    std::remove(ZorFile_NativePath(ZorFile_GetMapPath(name)).c_str());
  PuzzleFrogger_Init();
  S().transition = true;
  for (float dt : {0.0f, 10.0f, 1.0f / 60, 0.5f}) {
    for (int i = 0; i < 5; ++i) GameFrame(dt);
  }
  Click(700, 580);
  GameFrame(1.0f / 60);
}

}  // namespace

namespace {

// Watches the traffic and hops when the row ahead will be clear for the jump and a little after,
// onto platforms that will be under the frog when it lands and will not carry it off the screen.
class FroggerBot {
 public:
  // The key for this frame (0 for none).
  int32_t Decide() const {
    const PuzzleFroggerState& s = PuzzleFrogger_State();
    const FroggerFrog& f = s.frog;
    if (s.transition || f.moving) return 0;
    if (f.row == 9) {
      const FroggerSymbol& symbol = s.symbols[s.level - 1];
      if (!symbol.taken) return f.x > 420 ? kPuzzleKeyLeft : f.x < 380 ? kPuzzleKeyRight : 0;
      return kPuzzleKeyUp;  // the way out; refused on level 4 until the scenario opens it
    }
    if (Safe(f.row + 1, f.x)) return kPuzzleKeyUp;
    if (Threatened(f.row, f.x)) {
      if (f.row > 0 && Safe(f.row - 1, f.x)) return kPuzzleKeyDown;
      if (f.x > 200 && Safe(f.row, f.x - 40)) return kPuzzleKeyLeft;
      if (f.x < 600 && Safe(f.row, f.x + 40)) return kPuzzleKeyRight;
    }
    return 0;
  }

 private:
  static const FroggerRow& Row(int r) { return PuzzleFrogger_State().rows[PuzzleFrogger_State().level - 1][r]; }
  // Whether a vehicle of the row comes within reach of x during the next `seconds`.
  static bool CarNear(const FroggerRow& row, int x, float seconds) {
    const int hw = PuzzleFrogger_State().frog.halfWidth;
    for (const FroggerVehicle& v : row.vehicles) {
      if (v.type >= 10) continue;
      const float span = 800.0f + 2.0f * static_cast<float>(v.halfWidth);
      for (float t = 0.0f; t <= seconds; t += 0.02f)
        for (float wrap : {-span, 0.0f, span})
          if (std::fabs(v.x + v.speed * t + wrap - static_cast<float>(x)) <= static_cast<float>(v.halfWidth + hw + 6))
            return true;
    }
    return false;
  }
  // A platform under x at the landing, that keeps the frog on screen for a second and a half.
  static bool PlatformAt(const FroggerRow& row, int x, float landing) {
    for (const FroggerVehicle& v : row.vehicles) {
      if (v.type < 10) continue;
      const float at = v.x + v.speed * landing;
      const float carried = static_cast<float>(x) + v.speed * 1.5f;
      if (std::fabs(at - static_cast<float>(x)) <= static_cast<float>(v.halfWidth) - 20.0f && carried > 30.0f &&
          carried < 770.0f)
        return true;
    }
    return false;
  }
  static bool Safe(int r, int x) {
    if (r < 0 || r > 10) return false;
    const FroggerRow& row = Row(r);
    if (row.kind == 2) return PlatformAt(row, x, 0.25f);
    return !CarNear(row, x, 0.7f);
  }
  static bool Threatened(int r, int x) {
    const FroggerRow& row = Row(r);
    if (row.kind == 1) return CarNear(row, x, 0.4f);
    if (row.kind == 2) {
      const FroggerFrog& f = PuzzleFrogger_State().frog;
      for (const FroggerVehicle& v : row.vehicles)
        if (v.type >= 10 && std::fabs(v.x - static_cast<float>(f.x)) <= static_cast<float>(v.halfWidth)) {
          const float carried = static_cast<float>(x) + v.speed * 0.6f;
          return carried < 20.0f || carried > 780.0f;
        }
    }
    return false;
  }
};

class FroggerGameTest : public FroggerTest {
 protected:
  void StartFrogger() {
    StartGame("PUZ_FROGGER", {"/puz(FROG_GAGNE=1)", "/set(FINPUZZLE=PUZ_FROGGER)", "/puz(FROG_QUIT=1)",
                              "/set(FINPUZZLE=PUZ_FROGGER)", "/puz(FROG_QUATRIEME_SYMB=1)",
                              "/set(FROG_QUATRIEME_SYMB=3)"});
    ASSERT_EQ(ZorMain_GetMode(), 17);
  }
};

TEST_F(FroggerGameTest, ABotCrossesFourLevelsAndTheScenarioClosesTheGame) {
  for (double dt : {1.0 / 60, 1.0 / 15}) {
    StartFrogger();
    const FroggerBot bot;
    int frames = 0;
    int deaths = 0;
    int lives = S().lives;
    for (; frames < 300 * 60 && ZorMain_GetMode() == 17; ++frames) {
      Key(bot.Decide());
      Frame(dt);
      if (S().lives < lives) ++deaths;
      lives = S().lives;
    }
    EXPECT_EQ(Var("FROG_GAGNE"), 1) << dt << ": " << frames << " frames, " << deaths << " deaths";
    EXPECT_EQ(Var("FROG_QUIT"), 0);
    EXPECT_EQ(Var("FROG_PREMIER_SYMB"), 1);
    EXPECT_EQ(Var("FROG_DEUXIEME_SYMB"), 1);
    EXPECT_EQ(Var("FROG_TROISIEME_SYMB"), 1);
    EXPECT_EQ(Var("FROG_QUATRIEME_SYMB"), 3);
    EXPECT_EQ(Var("FROG_TRAVERSE_UNE_RUE"), 1);
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_FALSE(S().loaded);
    // A new game from the start: the symbols come back with an initialisation while not loaded.
    Var("FROG_GAGNE") = 0;
    Var("FROG_QUATRIEME_SYMB") = 0;
  }
}

TEST_F(FroggerGameTest, TimeOutAtHalfSecondFramesClosesTheGame) {
  StartFrogger();
  const uint64_t before = Presented();
  int frames = 0;
  for (; frames < 700 && ZorMain_GetMode() == 17; ++frames) Frame(0.5);
  EXPECT_EQ(Var("FROG_QUIT"), 1);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(frames, 602);  // the first frame is not counted; 600 frames of time; the closing frame
  EXPECT_EQ(Presented() - before, 600u);
}

TEST_F(FroggerTest, NoAllocationOverAThousandFrames) {
  PuzzleFrogger_Init();
  const FroggerBot bot;
  for (int i = 0; i < 60; ++i) {
    Key(bot.Decide());
    GameFrame(1.0f / 60);
  }
  // The end of a transition reads the next level's picture from its file; every other frame,
  // jumps, deaths and symbols included, allocates nothing.
  long allocations = 0;
  int loads = 0;
  for (int i = 0; i < 1000; ++i) {
    Key(bot.Decide());
    const bool transition = S().transition;
    const long n = testsupport::CountAllocations([] { GameFrame(1.0f / 60); });
    if (transition && !S().transition)
      ++loads;
    else
      allocations += n;
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GE(loads, 1);
}

}  // namespace

namespace {

using testsupport::Placement;
using testsupport::ProbeShape;

// Every bank a probe bank: the first frame of level 1 drawn in its order, at its places.
class FroggerGoldenTest : public testsupport::PuzzleTest {
 protected:
  enum { kFrog = 1, kBarD, kBarG, kMurG, kLimD, kLife, kS1, kS4, kGauge, kQuit, kArrows, kStrip };
  static constexpr ProbeShape kFrogShape{30, 30, 15, 15}, kCar{60, 28, 30, 14}, kLog{160, 24, 80, 12},
      kLifeShape{20, 20, 10, 10}, kSymbol{30, 30, 15, 15}, kGaugeShape{100, 16, 0, 8}, kQuitShape{40, 20, 40, 0},
      kStripShape{800, 40, 0, 0};
  static constexpr ProbeShape kDown{12, 12, 6, 0}, kRight{18, 12, 0, 6}, kLeft{16, 12, 24, 6}, kUp{16, 12, 8, 12};
  static constexpr uint32_t kPicture = 0xFF405060;
  void SetUp() override {
    PuzzleTest::SetUp();
    WriteProbeBank("F_Vr1.spr", kFrog, 2, {kFrogShape});
    WriteProbeBank("F_BAR_D.spr", kBarD, 3, {kLog});
    WriteProbeBank("F_BAR_G.spr", kBarG, 2, {kLog});
    WriteProbeBank("F_MUR_G.spr", kMurG, 2, {kCar});
    WriteProbeBank("F_LIM_D.spr", kLimD, 2, {kCar});
    WriteProbeBank("F_vi.spr", kLife, 1, {kLifeShape});
    WriteProbeBank("F_S1.spr", kS1, 2, {kSymbol});
    WriteProbeBank("F_S4.spr", kS4, 2, {kSymbol});
    WriteProbeBank("F_JA.spr", kGauge, 15, {kGaugeShape});
    WriteProbeBank("F_qu.spr", kQuit, 1, {kQuitShape});
    WriteProbeBank("F_FL.spr", kArrows, 4, {kDown, kRight, kLeft, kUp});
    WriteProbeBank("F_E1.spr", kStrip, 2, {kStripShape});
    WritePicture("IF1.tga", kPicture);
    WritePicture("IF2.tga", 0xFF605040);
    ResetFroggerToProgramStart();
    PuzzleFrogger_Init();
  }
  void TearDown() override {
    PuzzleFrogger_Close();
    PuzzleTest::TearDown();
  }
};

TEST_F(FroggerGoldenTest, TheFirstFrameOfLevelOne) {
  ZorMain_SetFrameTime(0.0f);
  MoveTo(0, 0);
  PuzzleFrogger_Continue();
  std::vector<Placement> p = {{-1, 0, {800, 600, 0, 0}, 0, 0, kPicture},
                              {kStrip, 0, kStripShape, 0, 30},
                              {kStrip, 1, kStripShape, 0, 270}};
  const PuzzleFroggerState& s = PuzzleFrogger_State();
  for (const FroggerRow& row : s.rows[0])
    for (const FroggerVehicle& v : row.vehicles) {
      const int bank = v.type == 0 ? kLimD : v.type == 1 ? kMurG : v.type == 20 ? kBarG : kBarD;
      p.push_back({bank, static_cast<int>(v.frame), v.type >= 10 ? kLog : kCar, static_cast<int>(v.x), static_cast<int>(v.y)});
    }
  // The symbol blinks in after half a second: not drawn yet.
  p.push_back({kFrog, 0, kFrogShape, 400, 530});
  for (int i = 0; i < 3; ++i) p.push_back({kLife, 0, kLifeShape, 275 + 26 * i, 575});
  p.push_back({kGauge, 0, kGaugeShape, 130, 575});
  p.push_back({kQuit, 0, kQuitShape, 720, 575});
  p.push_back({kArrows, 1, kRight, 775, 575});
  p.push_back({kArrows, 3, kUp, 769, 575});
  p.push_back({kArrows, 0, kDown, 770, 575});
  p.push_back({kArrows, 2, kLeft, 765, 575});
  std::string where;
  EXPECT_EQ(Golden(p, &where), 0) << where;
  // A death shows two lives; the last 20 seconds show gauge sprite 14.
  PuzzleFrogger_State().timeLeft = 19.0f;
  PuzzleFrogger_Die();
  PuzzleFrogger_Continue();
  p.erase(std::remove_if(p.begin(), p.end(), [](const Placement& q) { return q.bank == kLife && q.x == 327; }), p.end());
  for (Placement& q : p)
    if (q.bank == kGauge) q.n = 14;
  EXPECT_EQ(Golden(p, &where), 0) << where;
}

}  // namespace
