// The catapult duel: title buttons, aiming and its cap, the opponent's shot from scripted draws,
// flight in short steps, hits in order with the duel's reset and the win, the pause, clouds,
// golden frames from probe banks, and whole games from the scenario: a bot that corrects its aim
// from where its balls land wins, then leaves by the exit button for the "/puz" block.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Clock.h"
#include "app/ZorFile.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleCatapulte.h"
#include "minigames/PuzzleFrame.h"
#include "scenario/InterpVars.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PuzzleFixture.h"

namespace {

using testsupport::Placement;
using testsupport::ProbeShape;

enum { kEcran = 1, kBack, kMur, kBloc, kCata, kBout, kFeu, kCiel };
// The title's pictures are placed by the library at their origins; the marker by its hot spot.
const ProbeShape kTitleBack{800, 600, 0, 0, 0, 0};
const ProbeShape kTitleName{200, 50, 0, 0, 300, 100};
const ProbeShape kMarker{20, 20, 10, 10, 0, 0};
const ProbeShape kExit{100, 40, 0, 0, 600, 520};
const ProbeShape kPlay{100, 40, 0, 0, 350, 400};
const ProbeShape kField{800, 600, 0, 0};
const ProbeShape kWall{20, 40, 0, 0};
const ProbeShape kBlock{120, 50, 0, 0};
const ProbeShape kCatapult{40, 40, 20, 40};
const ProbeShape kBall{8, 8, 4, 4};
const ProbeShape kButton{40, 40, 0, 0};
const ProbeShape kFire{30, 30, 15, 15};
const ProbeShape kCloud{100, 30, 0, 0};

class PuzzleCatapulteTest : public testsupport::PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    WriteProbeBank("Cata_Ecran1.spr", kEcran, 5, {kTitleBack, kTitleName, kMarker, kExit, kPlay}, true);
    WriteProbeBank("Cata_Back.spr", kBack, 1, {kField});
    WriteProbeBank("Cata_mur.spr", kMur, 1, {kWall});
    WriteProbeBank("Cata_bloc.spr", kBloc, 4, {kBlock});
    WriteProbeBank("Cata_cata.spr", kCata, 3, {kCatapult, kCatapult, kBall});
    WriteProbeBank("Boutpuz2.spr", kBout, 1, {kButton});
    WriteProbeBank("Cata_feu.spr", kFeu, 12, {kFire});
    WriteProbeBank("Cata_ciel.spr", kCiel, 4, {kCloud});
    WriteSound("cata_tir.wav", 1000);
    WriteSound("cata_boulet.wav", 2000);
    WriteSound("cata_exp.wav", 4000);
    WriteSound("cata_exp2.wav", 8000);
    // Every draw 10 unless a test queues others: wind 0.
    ZorRandom_SetSource([this] {
      if (draws_.empty()) return 10;
      const int d = draws_.front();
      draws_.pop_front();
      return d;
    });
    Interp_Flags[21] = 0;
    // The game keeps its screen across loads, as it does across the program's life.
    S() = CatapulteState{};
  }
  void TearDown() override {
    Interp_Flags[21] = 0;
    PuzzleTest::TearDown();
  }
  void StartCatapulte() {
    StartGame("PUZ_CATAPULTE", {"/puz(CATA_CLIC_EXIT=1)", "/set(FINPUZZLE=PUZ_CATAPULTE)"});
    ASSERT_EQ(ZorMain_GetMode(), 20);
  }
  // From the title to aiming.
  void Play() {
    Click(360, 410);
    Frame();
    ASSERT_EQ(S().state, 2);
  }
  // A ball in flight from (x, y) at (vx, vy).
  static void Throw(int state, float x, float y, float vx, float vy) {
    S().screen = 2;
    S().state = state;
    S().position = CVector2(x, y);
    S().velocity = CVector2(vx, vy);
    S().damping = 1.0f;
  }
  static CatapulteState& S() { return PuzzleCatapulte_State(); }
  std::string Heard(const std::vector<std::pair<const char*, int>>& levels) {
    const int level = SoundLevel();
    for (const auto& [name, l] : levels)
      if (std::abs(l - level) <= 2) return name;
    return level == 0 ? "" : "?";
  }
  // The sounds as heard alone.
  std::vector<std::pair<const char*, int>> MeasureSounds() {
    std::vector<std::pair<const char*, int>> levels;
    for (const char* sound : {"cata_tir.wav", "cata_boulet.wav", "cata_exp.wav", "cata_exp2.wav"}) {
      ZorSound_StopAllSfx();
      ZorSound_PlaySfx(ZorFile_GetSfxPath(sound));
      levels.emplace_back(sound, SoundLevel());
    }
    ZorSound_StopAllSfx();
    return levels;
  }
  std::deque<int> draws_;
};

TEST_F(PuzzleCatapulteTest, TitleButtonsPlayDrawsTheWindAndExitEndsTheGame) {
  StartCatapulte();
  EXPECT_EQ(S().screen, 1);
  Frame();
  std::string where;
  EXPECT_EQ(Golden({{kEcran, 0, kTitleBack, 0, 0},
                    {kEcran, 1, {200, 50}, 300, 100},
                    {kEcran, 2, kMarker, 248, 295},
                    {kEcran, 3, {100, 40}, 600, 520},
                    {kEcran, 4, {100, 40}, 350, 400}},
                   &where),
            0)
      << where;
  // A click elsewhere is dropped.
  Click(10, 10);
  Frame();
  EXPECT_FALSE(ZorNav_State().clickPending);
  EXPECT_EQ(S().state, 1);
  // Play: the wind is the draw mod 20 less 10.
  for (const auto& [draw, wind] : {std::pair{0, -10.0f}, {19, 9.0f}, {45, -5.0f}}) {
    draws_ = {draw};
    Click(360, 410);
    Frame();
    EXPECT_EQ(S().screen, 2);
    EXPECT_EQ(S().state, 2);
    EXPECT_EQ(S().wind, wind);
    // The back button returns to the title from any state.
    Click(55, 55);
    Frame();
    EXPECT_EQ(S().screen, 1);
    EXPECT_EQ(S().state, 1);
  }
  const uint64_t presented = Presented();
  Click(610, 530);
  Frame();
  EXPECT_EQ(Var("CATA_CLIC_EXIT"), 1);
  EXPECT_FALSE(ZorNav_State().clickPending);
  EXPECT_EQ(Presented(), presented);
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(ZorConfig_Get().puzzles[1], 1);
}

TEST_F(PuzzleCatapulteTest, AimingCapsTheLaunchSpeedAt500) {
  StartCatapulte();
  Play();
  const struct {
    int x, y;
    float vx, vy;
  } rows[] = {
      {225, 484, 200.0f, -100.0f},     // within reach: twice the aim
      {275, 334, 300.0f, -400.0f},     // exactly 250 away: 500
      {725, 534, 500.0f, 0.0f},        // far: capped
      {125, 34, 0.0f, -500.0f},        // far up: capped
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.x);
    S().state = 2;
    Click(r.x, r.y);
    Frame(0.00001);  // too short to move the ball
    EXPECT_EQ(S().state, 3);
    EXPECT_NEAR(S().velocity.x, r.vx, 1e-3);
    EXPECT_NEAR(S().velocity.y, r.vy, 1e-3);
    EXPECT_EQ(S().position.x, 125.0f);
    EXPECT_EQ(S().position.y, 534.0f);
  }
}

TEST_F(PuzzleCatapulteTest, OpponentVelocitiesFromScriptedDraws) {
  StartCatapulte();
  Play();
  const struct {
    int height, spread;
    float wind;
    float vx, vy;
  } rows[] = {
      {0, 0, 0.0f, -112.19858f, -470.0f},
      {59, 44, -10.0f, -61.43390f, -411.0f},
      {130, 100, 5.0f, -114.20290f, -460.0f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.height);
    // The pause after the player's ball: one second on the engine clock, then the opponent fires.
    S().state = 4;
    S().previousState = 3;
    S().wind = r.wind;
    S().impacts = {CVector2(300.0f, 550.0f)};
    S().landingTime = GetClockTime();
    draws_ = {r.height, r.spread};
    Frame(0.5);
    EXPECT_EQ(S().state, 4);
    Frame(0.5);
    EXPECT_EQ(S().state, 4);  // exactly one second is not more than one
    Frame(0.01);
    EXPECT_EQ(S().state, 5);
    EXPECT_TRUE(S().impacts.empty());
    EXPECT_EQ(S().position.x, 675.0f);
    EXPECT_EQ(S().position.y, 534.0f);
    EXPECT_NEAR(S().velocity.x, r.vx, 1e-3);
    EXPECT_NEAR(S().velocity.y, r.vy, 1e-3);
    EXPECT_TRUE(draws_.empty());
  }
  // After the opponent's ball, the pause returns to aiming with a new wind.
  S().state = 4;
  S().previousState = 5;
  S().landingTime = GetClockTime() - 2.0;
  draws_ = {3};
  Frame();
  EXPECT_EQ(S().state, 2);
  EXPECT_EQ(S().wind, -7.0f);
}

TEST_F(PuzzleCatapulteTest, FlightStepsAtMost2HundredthsAndPassesTheTopWithASound) {
  StartCatapulte();
  Play();
  const auto levels = MeasureSounds();
  // One frame of 0.1 s is five steps of 0.02 s: the same as five such frames.
  Throw(3, 125.0f, 534.0f, 100.0f, -300.0f);
  Frame(0.1);
  const CVector2 once = S().position;
  Throw(3, 125.0f, 534.0f, 100.0f, -300.0f);
  Frames(5, 0.02);
  EXPECT_EQ(S().position.x, once.x);
  EXPECT_EQ(S().position.y, once.y);
  // A frame shorter than 0.0001 s moves nothing.
  Frame(0.00005);
  EXPECT_EQ(S().position.y, once.y);
  // Gravity 210, the wind and a push of 40 x |direction x| toward the left.
  Throw(3, 300.0f, 300.0f, 0.0f, -10.0f);
  S().wind = 0.0f;
  ZorSound_StopAllSfx();
  Frame(0.02);
  EXPECT_NEAR(S().velocity.y, -10.0f + 210.0f * 0.02f, 1e-4);
  EXPECT_EQ(Heard(levels), "");
  Frame(0.02);  // -5.8 + 4.2 stays below 0
  Frame(0.02);  // -1.6 + 4.2 passes the top
  EXPECT_EQ(Heard(levels), "cata_boulet.wav");
  Throw(3, 300.0f, 300.0f, 100.0f, 0.0f);
  S().wind = 5.0f;
  Frame(0.01);
  EXPECT_NEAR(S().acceleration.x, 5.0f - 40.0f, 1e-4);
  Throw(5, 300.0f, 300.0f, -100.0f, 0.0f);
  Frame(0.01);
  EXPECT_NEAR(S().acceleration.x, 5.0f - 40.0f, 1e-4);
  // A ball at rest has no direction: the wind alone (and no NaN).
  Throw(3, 300.0f, 300.0f, 0.0f, 0.0f);
  Frame(0.01);
  EXPECT_EQ(S().acceleration.x, 5.0f);
  EXPECT_TRUE(std::isfinite(S().position.x));
}

TEST_F(PuzzleCatapulteTest, LandingsInTheirOrderWithTheirSounds) {
  StartCatapulte();
  Play();
  const auto levels = MeasureSounds();
  struct Row {
    const char* what;
    float x, y;
    int left, right;
    const char* sound;
  };
  const Row rows[] = {
      {"the player's own block", 60, 545, 1, 0, "cata_exp2.wav"},
      {"the opponent's block", 700, 545, 0, 1, "cata_exp2.wav"},
      {"the ground far outside", -3000, 549.9f, 0, 0, "cata_exp.wav"},
      {"the wall", 395, 300, 0, 0, "cata_exp.wav"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    S().damageLeft = S().damageRight = 0;
    S().impacts.clear();
    Throw(3, row.x, row.y, 0.0f, 100.0f);
    ZorSound_StopAllSfx();
    Frame(0.1);
    EXPECT_EQ(S().state, 4);
    EXPECT_EQ(S().previousState, 3);
    EXPECT_EQ(S().damageLeft, row.left);
    EXPECT_EQ(S().damageRight, row.right);
    ASSERT_EQ(S().impacts.size(), 1u);
    EXPECT_EQ(S().landingTime, GetClockTime());
    EXPECT_EQ(Heard(levels), row.sound);
  }
  // A ball high above the screen flies on.
  Throw(3, 2000.0f, -500.0f, 50.0f, -50.0f);
  Frame(0.1);
  EXPECT_EQ(S().state, 3);
}

TEST_F(PuzzleCatapulteTest, FourthHitsResetTheDuelOrWinIt) {
  StartCatapulte();
  Play();
  // The player's block falls: both blocks back to 0, aiming, and no picture for that frame.
  S().damageLeft = 3;
  S().damageRight = 2;
  Throw(5, 60.0f, 545.0f, 0.0f, 100.0f);
  uint64_t presented = Presented();
  Frame(0.1);
  EXPECT_EQ(S().damageLeft, 0);
  EXPECT_EQ(S().damageRight, 0);
  EXPECT_EQ(S().state, 2);
  EXPECT_EQ(Presented(), presented);
  // The opponent's block falls: FLAG21, a silent landing, no picture; the block is gone.
  const auto levels = MeasureSounds();
  S().damageRight = 3;
  Throw(3, 700.0f, 545.0f, 0.0f, 100.0f);
  presented = Presented();
  Frame(0.1);
  EXPECT_TRUE(S().won);
  EXPECT_EQ(Interp_Flags[21], 1);
  EXPECT_EQ(S().state, 4);
  EXPECT_EQ(S().impacts.size(), 1u);
  EXPECT_EQ(Presented(), presented);
  EXPECT_EQ(Heard(levels), "");
  Frame(0.5);
  std::string where;
  std::vector<Placement> field = {{kBack, 0, kField, 0, 0},        {kBloc, 0, kBlock, 10, 550},
                                  {kCata, 0, kCatapult, 125, 534}, {kCata, 1, kCatapult, 675, 534}};
  const std::vector<Placement> clouds = {{kCiel, 0, kCloud, 200, 40},
                                         {kCiel, 1, kCloud, 550, 70},
                                         {kCiel, 2, kCloud, -50, 90},
                                         {kCiel, 3, kCloud, 350, 150}};
  field.insert(field.end(), clouds.begin(), clouds.end());
  for (int y = 550; y >= 270; y -= 40) field.push_back({kMur, 0, kWall, 390, y});
  std::vector<Placement> paused = field;
  paused.push_back({kFeu, 5, kFire, 700, 551});  // 0.5 s after the landing: frame 5
  paused.push_back({kBout, 0, kButton, 50, 50});
  EXPECT_EQ(Golden(paused, &where), 0) << where;
  // After the pause the title returns with the marker moved, and play does nothing.
  Frame(0.6);
  EXPECT_EQ(S().screen, 1);
  EXPECT_EQ(S().state, 1);
  EXPECT_EQ(S().marker.x, 548.0f);
  Click(360, 410);
  Frame();
  EXPECT_EQ(S().state, 1);
  // A later load starts with the marker there too.
  ZorPuzzle_Close("PUZ_CATAPULTE");
  ZorPuzzle_Init("PUZ_CATAPULTE");
  EXPECT_EQ(S().marker.x, 548.0f);
  EXPECT_EQ(S().marker.y, 328.0f);
  EXPECT_FALSE(S().won);
}

TEST_F(PuzzleCatapulteTest, GoldenAimingFrameAndCloudsWrap) {
  StartCatapulte();
  Play();
  MoveTo(125, 534);
  Frame();
  std::vector<Placement> p = {{kBack, 0, kField, 0, 0},          {kBloc, 0, kBlock, 10, 550},
                              {kBloc, 0, kBlock, 670, 550},      {kCata, 0, kCatapult, 125, 534},
                              {kCata, 1, kCatapult, 675, 534},   {kCiel, 0, kCloud, 200, 40},
                              {kCiel, 1, kCloud, 550, 70},       {kCiel, 2, kCloud, -50, 90},
                              {kCiel, 3, kCloud, 350, 150},      {-1, 0, {1, 1}, 125, 534, 0xFFFFFF}};
  for (int y = 550; y >= 270; y -= 40) p.push_back({kMur, 0, kWall, 390, y});
  p.push_back({kBout, 0, kButton, 50, 50});
  std::string where;
  EXPECT_EQ(Golden(p, &where), 0) << where;
  // Clouds move by 4 x wind per second in steps of 0.02 s and wrap past -200 and 810.
  S().wind = 9.0f;
  S().clouds[0].x = 805.0f;
  S().clouds[1].x = 100.0f;
  Frame(0.5);
  EXPECT_NEAR(S().clouds[0].x, -200.0f + 18 * 0.72f, 1e-3);
  EXPECT_NEAR(S().clouds[1].x, 118.0f, 1e-3);
  EXPECT_EQ(S().clouds[1].y, 70.0f);
  S().wind = -10.0f;
  S().clouds[0].x = -195.0f;
  Frame(0.5);
  EXPECT_NEAR(S().clouds[0].x, 810.0f - 18 * 0.8f, 1e-3);
}

// A bot that aims high over the wall and corrects its aim from where its balls land.
class CatapulteBot {
 public:
  // What to click this frame, if anything.
  bool Act(const CatapulteState& s, int& x, int& y) {
    if (s.state == 4 && s.previousState == 3 && s.landingTime != seenLanding_ && !s.impacts.empty()) {
      seenLanding_ = s.landingTime;
      const float landed = s.impacts.back().x;
      if (landed < 690.0f) low_ = dx_;
      if (landed > 770.0f) high_ = dx_;
      if (landed < 690.0f || landed > 770.0f) dx_ = (low_ + high_) / 2;
    }
    if (s.screen == 1) {
      x = s.won || Interp_Flags[21] ? 610 : 360;
      y = s.won || Interp_Flags[21] ? 530 : 410;
      return true;
    }
    if (s.state != 2) return false;
    x = 125 + dx_;
    y = 334;
    ++shots_;
    return true;
  }
  int shots_ = 0;

 private:
  int low_ = 0, high_ = 150, dx_ = 75;
  double seenLanding_ = -1.0;
};

TEST_F(PuzzleCatapulteTest, ABotWinsTheDuelAndLeavesAtEveryFrameTime) {
  for (double dt : {1.0 / 60.0, 1.0 / 15.0, 0.5}) {
    SCOPED_TRACE(dt);
    Interp_Flags[21] = 0;
    S().screen = 1;
    StartCatapulte();
    CatapulteBot bot;
    int frames = 0;
    for (; frames < 20000 && ZorMain_GetMode() == 20; ++frames) {
      int x = 0, y = 0;
      if (bot.Act(S(), x, y)) Click(x, y);
      Frame(dt);
    }
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(Interp_Flags[21], 1);
    EXPECT_EQ(Var("CATA_CLIC_EXIT"), 1);
    EXPECT_GE(bot.shots_, 4);
  }
}

TEST_F(PuzzleCatapulteTest, MissingFilesAndOddFrameTimesRunClean) {
  for (const char* bank : {"Cata_Ecran1.spr", "Cata_bloc.spr", "Cata_mur.spr"})
    std::filesystem::remove(ZorFile_NativePath(ZorFile_GetSprPath(bank)));
  StartCatapulte();
  S().screen = 2;
  S().state = 2;
  for (double t : {0.0, 10.0, 1.0 / 60.0, 10.0}) {
    Click(300, 300);
    Frame(t);
  }
  EXPECT_EQ(ZorMain_GetMode(), 20);
  EXPECT_TRUE(Logged("ZorSpr_Aff() : handle invalide."));
}

TEST_F(PuzzleCatapulteTest, NoAllocationOverAThousandFramesOfPlay) {
  StartCatapulte();
  Play();
  Frames(3);
  const long allocations = testsupport::CountAllocations([&] {
    for (int i = 0; i < 1000; ++i) {
      if (S().state == 2) Click(225, 334);
      Frame(1.0 / 30.0);
    }
  });
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(ZorMain_GetMode(), 20);
}

}  // namespace
