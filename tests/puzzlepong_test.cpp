// Pong: the sarcophagus picture, the computer's paddle speeds, goals and energies, regeneration,
// the sarcophagus walls, the contact memory, paddle ends and corner shots, and whole games from the
// first frame at several frame times with a bot that watches the ball.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "app/ZorConfig.h"
#include "app/ZorMain.h"
#include "minigames/PuzzleFrame.h"
#include "ui/Menu.h"
#include "minigames/PuzzlePong.h"
#include "scenario/ZorWarp.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PuzzleFixture.h"

namespace {

using testsupport::PuzzleTest;

// Each sprite covers a band of twenty points that includes its upper bound: 81 still gives sprite
// 0 and 80 gives 1, 21 gives 3 and 20 gives 4. Sprite 4 then holds down to 0.
TEST(PongSarcophagus, SpriteByEnergy) {
  const int energies[] = {100, 81, 80, 61, 60, 21, 20, 1, 0};
  const int sprites[] = {0, 0, 1, 1, 2, 3, 4, 4, 4};
  for (size_t i = 0; i < std::size(energies); ++i)
    EXPECT_EQ(PuzzlePong_SarcoSprite(energies[i]), sprites[i]) << energies[i];
}

// Drives the game directly on small generated banks, with no scenario block to close it. Tests
// write straight into the shared state and then run single frames, so the result variables and
// energies can be read at the exact frame they change.
class PongTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    // The order in the bank matters, because the game picks sprites by number: background, goal
    // frame, the computer's paddle, the player's paddle, ball. The sarcophagus bank below likewise
    // needs five sprites, one for each result of PuzzlePong_SarcoSprite.
    WriteBank("pong_fond.spr", {Corner(800, 600, 0xFF202020), Corner(100, 470, 0xFF404040),
                                Corner(6, 100, 0xFFFF0000), Corner(6, 100, 0xFF00FF00), Centred(20, 20, 0xFFFFFFFF)});
    WriteSound("placard.wav");
    WriteSound("sound500.wav");
    WriteBank("pong_sarco.spr", {Corner(100, 280, 0xFF800000), Corner(100, 280, 0xFF700000),
                                 Corner(100, 280, 0xFF600000), Corner(100, 280, 0xFF500000),
                                 Corner(100, 280, 0xFF400000)});
    PuzzlePong_Init();
  }
  static PuzzlePongState& S() { return PuzzlePong_State(); }
  static PongSegment& Player() { return PuzzlePong_Segment(kPongPlayerPaddle); }
  static PongSegment& Computer() { return PuzzlePong_Segment(kPongComputerPaddle); }
  static void GameFrame(float dt) {
    ZorMain_SetFrameTime(dt);
    PuzzlePong_Continue();
  }
  // Puts the ball somewhere, moving, far from every segment's contact memory.
  static void Ball(float x, float y, float vx, float vy) {
    // Only position and velocity change here; the contact flags stay as the last collision test
    // left them. A test that wants a second hit on the same segment must first run a frame out of
    // contact.
    S().ball.position = CVector2(x, y);
    S().ball.velocity = CVector2(vx, vy);
  }
};

TEST_F(PongTest, InitStartsTheFirstStage) {
  EXPECT_EQ(ZorMain_GetMode(), 15);
  EXPECT_EQ(ZorConfig_Get().puzzles[6], 1);
  EXPECT_EQ(S().godIndex, 4);
  EXPECT_EQ(S().playerEnergy, 100);
  EXPECT_EQ(S().sarcoEnergy, 100);
  EXPECT_FLOAT_EQ(S().ball.velocity.x, 400.0f);
  EXPECT_FLOAT_EQ(S().reactionDelay, 1.0f);
  // Lengths are kept squared: 10000 is a paddle of 100 pixels, and 72900 below is a segment of
  // 270.
  EXPECT_FLOAT_EQ(Computer().squaredLength, 10000.0f);
  EXPECT_FLOAT_EQ(PuzzlePong_Segment(4).squaredLength, 72900.0f);
}

TEST_F(PongTest, TheComputerFollowsAComingBallAt280300And320) {
  for (int god : {4, 3, 2}) {
    PuzzlePong_StartStage(god);
    Ball(300, 500, 460, 0);
    Computer().origin.y = 50.0f;
    GameFrame(0.1f);
    // For god index 4 the factor is 0.9 - 0.2 = 0.7, so a tenth of a second moves the paddle 28
    // pixels, or 280 a second. Index 3 gives 30 pixels and index 2 gives 32: the lower the index,
    // the faster the computer.
    EXPECT_NEAR(Computer().origin.y - 50.0f, (0.9f - 0.05f * god) * 40.0f, 1e-3) << god;
    EXPECT_NEAR(S().moves[1], (0.9f - 0.05f * god) * 40.0f, 1e-3);
  }
  // A ball going away: back toward y 250 at 200 pixels per second, stopping on it.
  Ball(300, 500, -460, 0);
  Computer().origin.y = 240.0f;
  GameFrame(0.1f);
  // A full step would be 20 pixels and end at 260, so this checks that the paddle stops on its
  // rest position instead of passing it.
  EXPECT_FLOAT_EQ(Computer().origin.y, 250.0f);
}

TEST_F(PongTest, PlayerPaddleKeysAndMouseStopAt53And444) {
  Ball(300, 300, -460, 0);
  Key(kPuzzleKeyUp);
  for (int i = 0; i < 60; ++i) GameFrame(1.0f / 60);
  EXPECT_FLOAT_EQ(Player().origin.y, 53.0f);
  EXPECT_EQ(Menu_GetLastKey(), kPuzzleKeyUp);  // held keys stay
  Key(kPuzzleKeyDown);
  Ball(300, 300, -460, 0);
  // From 53 to 444 is 391 pixels, which the paddle must cover within these 1.5 seconds.
  for (int i = 0; i < 90; ++i) GameFrame(1.0f / 60);
  EXPECT_FLOAT_EQ(Player().origin.y, 444.0f);
  // The held key would go on moving the paddle, so it is released before the mouse is tried.
  Key(0);
  // A non-zero lastDy tells the game that the mouse moved, but the paddle's place comes from
  // cursorY: the 600 screen lines map to 500, so 300 gives 250. The frame then sets lastDy back to
  // 0.
  ZorWarp_Mouse().lastDy = 4.0f;
  ZorWarp_Mouse().cursorY = 300;
  GameFrame(1.0f / 60);
  EXPECT_FLOAT_EQ(Player().origin.y, 250.0f);
  EXPECT_FLOAT_EQ(ZorWarp_Mouse().lastDy, 0.0f);
}

TEST_F(PongTest, FiveGoalsLoseEvenInOneLongFrame) {
  // The ball starts already past the player's paddle, so a single short frame scores. A goal costs
  // 20 energy.
  Ball(96, 450, -460, 0);
  GameFrame(0.01f);
  EXPECT_EQ(S().playerEnergy, 80);
  EXPECT_GT(S().ball.velocity.x, 0.0f);
  S().playerEnergy = 20;
  Ball(96, 450, -460, 0);
  GameFrame(0.01f);
  EXPECT_EQ(S().playerEnergy, 0);
  // The frame that empties the energy does not yet set the result; the next frame does.
  EXPECT_EQ(Var("PONG_PERDU"), 0);
  GameFrame(0.01f);
  EXPECT_EQ(Var("PONG_PERDU"), 1);
  // Two goals in one frame from 20 stop at 0 and still end the game.
  PuzzlePong_StartStage(4);
  // The first half left the variable at 1, which would make the last check pass without a second
  // loss.
  Var("PONG_PERDU") = 0;
  S().playerEnergy = 20;
  S().computerEnergy = 0;
  S().regenerating = true;
  Ball(96, 580, -460, 0);
  GameFrame(2.0f);
  // Energy at or below 0 is accepted here; what matters is that the next frame still reports the
  // loss.
  EXPECT_LE(S().playerEnergy, 0);
  GameFrame(0.01f);
  EXPECT_EQ(Var("PONG_PERDU"), 1);
}

TEST_F(PongTest, RegenerationRemovesTheComputerAndMovesTheWall) {
  S().computerEnergy = 20;
  Ball(604, 450, 460, 0);
  GameFrame(0.01f);  // a goal on the computer's side
  EXPECT_EQ(S().computerEnergy, 0);
  // As with the player's loss, the empty energy is acted on one frame after the goal.
  GameFrame(0.01f);
  EXPECT_TRUE(S().regenerating);
  Ball(700, 520, 460, 0);  // below the sarcophagus: on to the wall at 715
  // The ball moves 4.6 pixels to about 704.6, and with its radius of 10 it does not quite reach
  // the wall at 715. The five frames after this one carry it into the wall and back.
  GameFrame(0.01f);
  EXPECT_GT(S().ball.velocity.x, 0.0f);
  for (int i = 0; i < 5; ++i) GameFrame(0.01f);
  EXPECT_LT(S().ball.velocity.x, 0.0f);
  // The rebound came from the far wall, so no goal was taken from the computer.
  EXPECT_EQ(S().computerEnergy, 0);
  // Back after 30 seconds, once the ball is left of 600.
  S().regenTime = 29.99f;
  Ball(650, 520, 100, 0);
  // The time passes 30 seconds and the energy returns, but regeneration goes on while the ball is
  // at 650. Only the ball's return to the left of 600 ends it and clears the timer.
  GameFrame(0.02f);
  EXPECT_EQ(S().computerEnergy, 100);
  EXPECT_TRUE(S().regenerating);
  Ball(400, 300, -460, 0);
  GameFrame(0.01f);
  EXPECT_FALSE(S().regenerating);
  EXPECT_FLOAT_EQ(S().regenTime, 0.0f);
}

TEST_F(PongTest, SarcophagusHitsDamageWhenReadyAndAlwaysCount) {
  S().computerEnergy = 0;
  // A frame of no time starts the regeneration without moving the ball or the timer.
  GameFrame(0.0f);
  ASSERT_TRUE(S().regenerating);
  S().regenTime = 12.0f;
  const int before = Var("PONG_FRAPPE_SARCOPHAGE");
  Ball(609, 300, 460, 0);
  GameFrame(0.005f);
  EXPECT_EQ(S().sarcoEnergy, 80);
  EXPECT_FALSE(S().sarcoReady);
  EXPECT_LT(S().ball.velocity.x, 0.0f);
  EXPECT_EQ(Var("PONG_FRAPPE_SARCOPHAGE"), before + 1);
  EXPECT_EQ(PuzzlePong_Segment(3).life, 80);
  // A hit takes five seconds off the timer, which puts off the computer's return: 12 + 0.005 - 5 =
  // 7.005.
  EXPECT_NEAR(S().regenTime, 7.005f, 1e-3);
  Ball(500, 300, 460, 0);  // out of contact, then a second hit within the two seconds
  GameFrame(0.005f);
  Ball(609, 300, 460, 0);
  GameFrame(0.005f);
  EXPECT_EQ(S().sarcoEnergy, 80);
  EXPECT_EQ(Var("PONG_FRAPPE_SARCOPHAGE"), before + 2);
  // The second hit does no damage because the sarcophagus is not ready, yet it still counts and
  // still takes its five seconds: 7.005 plus two frames of 0.005, less 5, is 2.015.
  EXPECT_NEAR(S().regenTime, 2.015f, 1e-3);
}

TEST_F(PongTest, ABallLyingOnAPaddleBouncesOnce) {
  CVector2 p(116, 320), v(-300, 0);
  S().ball.contacts.fill(false);
  S().ball.position = p;
  S().ball.velocity = v;
  // The return value reports contact, not a bounce: the second call below also returns true
  // although it leaves the velocity alone.
  EXPECT_TRUE(PuzzlePong_CollideAll(true));
  const CVector2 after = S().ball.velocity;
  EXPECT_GT(after.x, 0.0f);
  // A paddle sends the ball back at 450 whatever its speed on arrival, here 300.
  EXPECT_NEAR(std::sqrt(after.SquaredLength()), 450.0f, 0.01f);
  S().ball.velocity = CVector2(-300, 0);  // still touching: no second bounce
  EXPECT_TRUE(PuzzlePong_CollideAll(true));
  EXPECT_FLOAT_EQ(S().ball.velocity.x, -300.0f);
  S().ball.position = CVector2(300, 320);  // a test without contact clears the memory
  EXPECT_FALSE(PuzzlePong_CollideAll(true));
  S().ball.position = p;
  EXPECT_TRUE(PuzzlePong_CollideAll(true));
  EXPECT_GT(S().ball.velocity.x, 0.0f);
}

TEST_F(PongTest, PaddleEndsAndCornerShots) {
  CVector2 p(116, 376), v(-300, 10);  // just past the bottom end
  S().moves[0] = 0.0f;
  // Called directly, PuzzlePong_Collide works on the vectors passed in and is not held back by the
  // contact memory, so the same shot can be played twice in a row. Arrival speed is about 300.17,
  // so a factor of 1.5 would give 450.25 and fail the check below: the rebound speed is fixed.
  EXPECT_TRUE(PuzzlePong_Collide(p, v, 10.0f, Player(), true));
  EXPECT_GT(v.x, 0.0f);
  EXPECT_NEAR(std::sqrt(v.SquaredLength()), 450.0f, 0.01f);
  p = CVector2(116, 376);
  v = CVector2(-300, 10);
  // moves holds each paddle's displacement in the current frame, the player's at 0 and the
  // computer's at 1. Any left over from an earlier frame would change the outcome, which is why
  // the plain case above sets it to 0.
  S().moves[0] = 6.0f;  // the paddle moved this frame: a corner shot
  EXPECT_TRUE(PuzzlePong_Collide(p, v, 10.0f, Player(), true));
  EXPECT_GT(v.x, 0.0f);
  EXPECT_NEAR(std::sqrt(v.SquaredLength()), 600.0f, 0.01f);
  EXPECT_FALSE(S().cornerShot);
  EXPECT_FALSE(S().reactionActive);
  // The computer's end sends the ball left.
  p = CVector2(584, 274);
  v = CVector2(300, 10);
  EXPECT_TRUE(PuzzlePong_Collide(p, v, 10.0f, Computer(), true));
  EXPECT_LT(v.x, 0.0f);
}

TEST_F(PongTest, NoZeroVectorIsNormalised) {
  // With the ball's centre exactly on the paddle's end, the vector between them has no length, and
  // dividing by that length would spread NaN into the velocity.
  CVector2 p = Player().origin, v(0, 0);  // dead on the end, still
  EXPECT_TRUE(PuzzlePong_Collide(p, v, 10.0f, Player(), true));
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  p = Player().origin;
  v = CVector2(-200, 0);
  EXPECT_TRUE(PuzzlePong_Collide(p, v, 10.0f, Player(), true));
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  EXPECT_GT(v.x, 0.0f);
  Ball(300, 300, 0, 0);
  GameFrame(1.0f / 60);
  EXPECT_TRUE(std::isfinite(S().ball.velocity.x) && std::isfinite(S().ball.velocity.y));
}

// Watches the ball and puts the paddle, through the mouse, so that the ball meets it off centre:
// the rebound leaves steeply, away from where the computer waits.
void Bot() {
  const PuzzlePongState& s = PuzzlePong_State();
  const float ball = s.ball.position.y;
  const float offset = ball < 300.0f ? 35.0f : -35.0f;  // hits near the end facing the nearer wall
  // Subtracting 50 centres the 100-pixel paddle on the ball, and the offset then shifts it. For a
  // ball at 200 the paddle starts at 185, so the ball meets it 15 pixels from the top end. The
  // clamp repeats the paddle's own limits.
  const float y = std::clamp(ball - 50.0f + offset, 53.0f, 444.0f);
  ZorWarp_Mouse().cursorY = static_cast<int32_t>(std::lround(y * 600.0f / 500.0f));
  ZorWarp_Mouse().lastDy = 1.0f;
}

TEST_F(PongTest, ABotWinsTheFirstStageAtSixtieths) {
  const int before = Var("PONG_SAMA_DESACTIVE");
  int frames = 0;
  // The limit is five minutes of play, so a bot that neither wins nor loses fails the test instead
  // of hanging it.
  for (; frames < 60 * 60 * 5 && S().godIndex == 4 && Var("PONG_PERDU") == 0; ++frames) {
    Bot();
    GameFrame(1.0f / 60);
  }
  EXPECT_EQ(S().godIndex, 3) << frames << " frames";
  EXPECT_EQ(Var("PONG_SAMA_DESACTIVE"), before);  // god index 4 has no variable
  EXPECT_EQ(S().sarcoEnergy, 100);                // the next stage starts afresh
  EXPECT_EQ(S().computerEnergy, 100);
  EXPECT_FLOAT_EQ(S().reactionDelay, 0.95f);
}

TEST_F(PongTest, AnIdlePlayerLosesAtSixtieths) {
  // The key stays held, which keeps the paddle at its upper stop for the whole game.
  Key(kPuzzleKeyUp);
  int frames = 0;
  for (; frames < 60 * 60 * 5 && Var("PONG_PERDU") == 0; ++frames) GameFrame(1.0f / 60);
  EXPECT_EQ(Var("PONG_PERDU"), 1) << frames;
  EXPECT_EQ(S().playerEnergy, 0);
}

TEST_F(PongTest, AnIdlePlayerLosesAtHalfSecondFrames) {
  Key(kPuzzleKeyUp);
  int frames = 0;
  // At 460 pixels a second one such frame carries the ball 230 pixels, far more than its own size,
  // so collisions must be found along the way and not just at the end of the frame.
  for (; frames < 2000 && Var("PONG_PERDU") == 0; ++frames) GameFrame(0.5f);
  EXPECT_EQ(Var("PONG_PERDU"), 1) << frames;
  const CVector2 at = S().ball.position;
  GameFrame(0.5f);  // frozen
  EXPECT_FLOAT_EQ(S().ball.position.x, at.x);
}

TEST_F(PongTest, NoAllocationOverAThousandFrames) {
  // These frames let one-time allocations happen before the counting starts.
  for (int i = 0; i < 30; ++i) {
    Bot();
    GameFrame(1.0f / 60);
  }
  const long allocations = testsupport::CountAllocations([] {
    for (int i = 0; i < 1000; ++i) {
      Bot();
      GameFrame(1.0f / 60);
    }
  });
  EXPECT_EQ(allocations, 0);
}

TEST_F(PongTest, MissingBanksAndExtremeFrameTimesAreClean) {
  PuzzlePong_Close();
  // Two different failures are set up: one bank is absent, the other exists but holds no sprites.
  // The fixture has already started a game, hence the close before it.
  std::remove(ZorFile_NativePath(ZorFile_GetSprPath("pong_fond.spr")).c_str());
  WriteBank("pong_sarco.spr", {});
  PuzzlePong_Init();
  for (float dt : {0.0f, 10.0f, 1.0f / 60, 0.5f}) {
    for (int i = 0; i < 5; ++i) GameFrame(dt);
  }
  PuzzlePong_Close();
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

}  // namespace

namespace {

// Runs the game from a scenario whose blocks watch the two result variables and end the puzzle, so
// a finished game shows as the mode leaving 15.
class PongGameTest : public PongTest {
 protected:
  void StartPong() {
    StartGame("PUZ_PONG", {"/puz(PONG_GAGNE=1)", "/set(FINPUZZLE=PUZ_PONG)", "/puz(PONG_PERDU=1)",
                           "/set(FINPUZZLE=PUZ_PONG)"});
    ASSERT_EQ(ZorMain_GetMode(), 15);
  }
};

TEST_F(PongGameTest, WonFromInitpuzzleAndClosedByTheScenario) {
  StartPong();
  int frames = 0;
  for (; frames < 15 * 60 * 10 && ZorMain_GetMode() == 15; ++frames) {
    Bot();
    Frame(1.0 / 15);
  }
  EXPECT_EQ(Var("PONG_GAGNE"), 1) << frames;
  EXPECT_EQ(Var("PONG_PERDU"), 0);
  EXPECT_EQ(Var("PONG_SAMA_DESACTIVE"), 1);
  EXPECT_EQ(Var("PONG_KAMA_DESACTIVE"), 1);
  EXPECT_EQ(Var("PONG_ENNA_DESACTIVE"), 0);
  EXPECT_EQ(Var("PONG_COSMO_DESACTIVE"), 0);
  // Three stages are won, for god indices 4, 3 and 2, and each takes five damaging hits of 20.
  // Hits made while the sarcophagus is not ready count too, so 15 is the minimum.
  EXPECT_GE(Var("PONG_FRAPPE_SARCOPHAGE"), 15);
  EXPECT_EQ(PuzzlePong_State().godIndex, 2);
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

TEST_F(PongGameTest, LostFromInitpuzzleAtHalfSecondFrames) {
  StartPong();
  Key(kPuzzleKeyUp);
  int frames = 0;
  for (; frames < 2000 && ZorMain_GetMode() == 15; ++frames) Frame(0.5);
  EXPECT_EQ(Var("PONG_PERDU"), 1);
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

}  // namespace

namespace {

using testsupport::Placement;
using testsupport::ProbeShape;

// Compares the drawn frame with a list of expected sprite placements. It has its own probe banks,
// so it builds on the plain puzzle fixture and not on PongTest.
class PongGoldenTest : public testsupport::PuzzleTest {
 protected:
  static constexpr int kFond = 1, kSarco = 2;
  static constexpr ProbeShape kBack{800, 600, 0, 0}, kFrame{4, 470, 0, 0}, kPaddle{8, 100, 4, 0}, kBall{20, 20, 10, 10},
      kSarcoShape{115, 280, 0, 0};
  void SetUp() override {
    PuzzleTest::SetUp();
    WriteProbeBank("pong_fond.spr", kFond, 5, {kBack, kFrame, kPaddle, kPaddle, kBall});
    WriteProbeBank("pong_sarco.spr", kSarco, 5, {kSarcoShape});
    PuzzlePong_Init();
  }
};

TEST_F(PongGoldenTest, FieldPaddlesBallAndTheSarcophagusByEnergy) {
  // With no time passing, the positions read back from the state are the ones that were drawn.
  ZorMain_SetFrameTime(0.0f);
  PuzzlePong_Continue();
  auto frame = [](int sarco, bool regenerating) {
    const PuzzlePongState& s = PuzzlePong_State();
    // The list is in drawing order, so later entries cover earlier ones. During regeneration the
    // computer's goal frame and its paddle are both left out.
    std::vector<Placement> p = {{kFond, 0, kBack, 0, 0}, {kSarco, sarco, kSarcoShape, 610, 160}, {kFond, 1, kFrame, 92, 65}};
    if (!regenerating) p.push_back({kFond, 1, kFrame, 610, 65});
    p.push_back({kFond, 3, kPaddle, 110, static_cast<int>(PuzzlePong_Segment(kPongPlayerPaddle).origin.y)});
    if (!regenerating) p.push_back({kFond, 2, kPaddle, 590, static_cast<int>(PuzzlePong_Segment(kPongComputerPaddle).origin.y)});
    p.push_back({kFond, 4, kBall, static_cast<int>(s.ball.position.x), static_cast<int>(s.ball.position.y)});
    return p;
  };
  std::string where;
  EXPECT_EQ(Golden(frame(0, false), &where), 0) << where;
  const int energies[] = {100, 80, 20, 0};
  const int sprites[] = {0, 1, 4, 4};
  for (int i = 0; i < 4; ++i) {
    // Energy 1 stands in for 0 because both fall in the band of sprite 4.
    PuzzlePong_State().sarcoEnergy = energies[i] == 0 ? 1 : energies[i];  // 0 would end the stage
    PuzzlePong_State().regenerating = true;
    PuzzlePong_State().computerEnergy = 0;
    PuzzlePong_Continue();
    EXPECT_EQ(Golden(frame(PuzzlePong_SarcoSprite(energies[i]), true), &where), 0) << energies[i] << " " << where;
    EXPECT_EQ(PuzzlePong_SarcoSprite(energies[i]), sprites[i]);
  }
}

}  // namespace
