// The shooter: projectiles at creation, drag and gravity, bombs and their explosions, deviants'
// range and aim, items, the gauge, the terrain's push, the fall, lives, the gods' attractor and
// schedule, drawing, and whole games from the scenario won by a bot and lost by three lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/DirectInput.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "minigames/PuzzleDefender.h"
#include "minigames/PuzzleFrame.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PuzzleFixture.h"
#include "tests/writers/DefenderLevelFile.h"
#include "tests/writers/TgaWriter.h"

namespace {

using fixtures::DefenderBlock;
using testsupport::Placement;
using testsupport::ProbeShape;

// Probe banks (their numbers in golden frames are the bank index + 1) and their shapes.
const ProbeShape kShipShape{40, 20, 0, 0};
const ProbeShape kGaugeShape{10, 10, 0, 0};
const ProbeShape kGroundShape{800, 100, 0, 100};  // rows 500 to 599 of its screen
const ProbeShape kSmallShape{4, 4, 2, 2};
const ProbeShape kExplosionShape{40, 40, 20, 20};
const ProbeShape kDeviantShape{20, 30, 10, 15};
const ProbeShape kItemShape{16, 16, 8, 8};
const ProbeShape kBombShape{10, 10, 5, 5};
const ProbeShape kGodShape{60, 60, 30, 30};
const ProbeShape kLifeShape{20, 20, 0, 0};
const uint32_t kPictureColours[4] = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu};

constexpr int kKeyX = 45, kKeyZ = 44, kKeyO = 24, kKeyP = 25;

class DefenderTest : public testsupport::PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    WriteBanks(kGroundShape);
    for (int n = 0; n < 4; ++n) WritePicture(n, 800, 600);
    for (const char* sound : {"cata_exp2.wav", "cata_boulet.wav", "cata_tir.wav"}) WriteSound(sound);
    WriteLevel({});
    std::fill(std::begin(KeyState), std::end(KeyState), 0);
  }
  void TearDown() override {
    std::fill(std::begin(KeyState), std::end(KeyState), 0);
    PuzzleDefender_SetDeviantProbe(nullptr);
    PuzzleTest::TearDown();
  }
  void WriteBanks(const ProbeShape& ground) {
    const std::vector<std::pair<int, std::vector<ProbeShape>>> shapes = {
        {1, {kShipShape}},      {15, {kGaugeShape}},     {4, {ground}},      {8, {kSmallShape}},
        {9, {kExplosionShape}}, {1, {kDeviantShape}},    {4, {kItemShape}},  {7, {kSmallShape}},
        {1, {kBombShape}},      {3, {kGodShape}},        {7, {kSmallShape}}, {10, {kSmallShape}},
        {7, {kSmallShape}},     {1, {kLifeShape}}};
    for (size_t b = 0; b < shapes.size(); ++b)
      WriteProbeBank(kDefenderBankNames[b], static_cast<int>(b) + 1, shapes[b].first, shapes[b].second);
  }
  void WritePicture(int n, uint16_t width, uint16_t height) {
    const std::vector<uint32_t> pixels(size_t{width} * height, kPictureColours[n]);
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetMapPath(kDefenderPictureNames[static_cast<size_t>(n)])),
                                    fixtures::TgaFile(width, height, pixels)));
  }
  void WriteLevel(const std::vector<DefenderBlock>& blocks) {
    ASSERT_TRUE(fixtures::WriteTextFile(ZorFile_NativePath(ZorFile_GetPuzzlesPath("level_01.ini")),
                                        fixtures::DefenderLevelText(blocks)));
  }
  void StartDefender() {
    StartGame("PUZ_DEFENDER", {"/puz(DEFENDER_GAGNE=1)", "/set(FINPUZZLE=PUZ_DEFENDER)", "/puz(DEFENDER_PERDU=1)",
                               "/set(FINPUZZLE=PUZ_DEFENDER)"});
    ASSERT_EQ(ZorMain_GetMode(), 16);
    // The explosion list and the acceleration mark survive from an earlier game in the run: each
    // test starts as the first game of a run.
    S().explosions.clear();
    S().accelerating = false;
  }
  static DefenderState& S() { return PuzzleDefender_State(); }
  static DefenderLevel& L() { return PuzzleDefender_Level(); }
  static DefenderDieu& God(int g) { return L().dieux[static_cast<size_t>(g)]; }
  // Puts the ship at a screen position for the next frame (its previous place too, so the terrain
  // sees no motion).
  static void Park(int x, int y) {
    MoveTo(x, y);
    S().previous = CVector2(static_cast<float>(static_cast<int>(S().scroll)) + static_cast<float>(x), static_cast<float>(y));
  }
  // The scroll offset with the screen index and column offset a frame's scroll derives from it.
  static void ScrollTo(float scroll) {
    S().scroll = scroll;
    S().screen = static_cast<int>(scroll) / 800;
    S().column = static_cast<int>(scroll) % 800;
  }
  // Draws scripted for the random source, then 0.
  static void Draws(std::vector<int> values) {
    auto queue = std::make_shared<std::deque<int>>(values.begin(), values.end());
    ZorRandom_SetSource([queue] {
      if (queue->empty()) return 0;
      const int v = queue->front();
      queue->pop_front();
      return v;
    });
  }
  static size_t Count(int kind) {
    size_t n = 0;
    for (const DefenderTir& t : S().tirs) n += t.kind == kind;
    return n;
  }
};

TEST_F(DefenderTest, InitStartsTheGameOnTheSurfaceWithTheShipAt100_250) {
  WriteLevel(fixtures::SampleDefenderLevel());
  StartDefender();
  EXPECT_EQ(ZorConfig_Get().puzzles[2], 1);
  EXPECT_EQ(ZorWarp_Mouse().cursorX, 100);
  EXPECT_EQ(ZorWarp_Mouse().cursorY, 250);
  EXPECT_EQ(S().lives, 3);
  EXPECT_EQ(S().bombs, 999);
  EXPECT_EQ(S().energy, 100.0f);
  EXPECT_EQ(S().scrollSpeed, 40.0f);
  EXPECT_EQ(L().deviants.size(), 5u);
  for (int g = 0; g < 3; ++g) EXPECT_FALSE(God(g).fight);
  // The first terrain test compares with where the ship starts, not with a previous game.
  EXPECT_EQ(S().previous.x, 100.0f);
  EXPECT_EQ(S().previous.y, 250.0f);
  Frame(0.5);
  EXPECT_FLOAT_EQ(S().scroll, 20.0f);
}

TEST_F(DefenderTest, ShotsAndBombsAtCreation) {
  StartDefender();
  Park(200, 100);
  Key(kKeyX);
  Frame(0.0);
  ASSERT_EQ(S().tirs.size(), 1u);
  const DefenderTir& shot = S().tirs[0];
  EXPECT_EQ(shot.kind, kDefenderPlayerShot);
  EXPECT_FLOAT_EQ(shot.position.x, 230.0f);
  EXPECT_FLOAT_EQ(shot.position.y, 110.0f);
  EXPECT_EQ(shot.velocity.x, 300.0f);
  EXPECT_EQ(shot.velocity.y, 300.0f);
  EXPECT_EQ(shot.frames, 7);
  EXPECT_EQ(shot.rate, 15);
  EXPECT_EQ(PuzzleFrame_Key(), 0);
  // A bomb never uses one up; the right button drops one too.
  Key(kKeyZ);
  Frame(0.0);
  ZorNav_State().rightClickPending = true;
  Frame(0.0);
  EXPECT_EQ(Count(kDefenderBomb), 2u);
  EXPECT_EQ(S().bombs, 999);
  EXPECT_FALSE(ZorNav_State().rightClickPending);
  EXPECT_EQ(S().tirs.back().frame, -1.0f);
  EXPECT_EQ(S().tirs.back().velocity.x, 50.0f);
  // Halted (a fight, or O down to 0): shots fly straight right at 500, no bomb drops, and a
  // refused Z stays the key; O never takes the speed below 0.
  for (int i = 0; i < 5; ++i) {
    Key(kKeyO);
    Frame(0.0);
  }
  EXPECT_EQ(S().scrollSpeed, 0.0f);
  S().tirs.clear();
  Key(kKeyZ);
  Frame(0.0);
  ZorNav_State().rightClickPending = true;
  Frame(0.0);
  EXPECT_TRUE(S().tirs.empty());
  EXPECT_EQ(PuzzleFrame_Key(), kKeyZ);
  Click(200, 100);
  Frame(0.0);
  ASSERT_EQ(S().tirs.size(), 1u);
  EXPECT_EQ(S().tirs[0].velocity.x, 500.0f);
  EXPECT_EQ(S().tirs[0].velocity.y, 0.0f);
  Key(kKeyP);
  Frame(0.0);
  EXPECT_EQ(S().scrollSpeed, 10.0f);
}

TEST_F(DefenderTest, ArrowsMoveTheShipWithinTheirLimits) {
  StartDefender();
  Park(100, 100);
  KeyState[200] = 0x80;  // up
  KeyState[203] = 0x80;  // left
  Frame(1.0);
  EXPECT_EQ(ZorWarp_Mouse().cursorX, 20);
  EXPECT_EQ(ZorWarp_Mouse().cursorY, 20);
  KeyState[200] = KeyState[203] = 0;
  KeyState[205] = 0x80;  // right
  Frame(0.1);
  EXPECT_EQ(ZorWarp_Mouse().cursorX, 50);
  Frame(10.0);
  EXPECT_EQ(ZorWarp_Mouse().cursorX, 780);
}

TEST_F(DefenderTest, DragGravityAndProjectilesFarOutsideTheScreen) {
  StartDefender();
  S().world = CVector2(-5000, -5000);
  PuzzleDefender_AddTir(kDefenderDeviantShot, {400, 200}, {-100, -50});
  PuzzleDefender_AddTir(kDefenderPlayerShot, {100, 50});
  ZorMain_SetFrameTime(0.1f);
  PuzzleDefender_UpdateTirs();
  const DefenderTir& d = S().tirs[0];
  EXPECT_FLOAT_EQ(d.velocity.x, -95.0f);
  EXPECT_FLOAT_EQ(d.velocity.y, -30.0f);
  EXPECT_FLOAT_EQ(d.position.x, 390.5f);
  EXPECT_FLOAT_EQ(d.launch.y, -50.0f);
  EXPECT_FLOAT_EQ(S().tirs[1].velocity.y, 300.0f);  // player shots feel no gravity
  // Shots leaving left, right or up are dropped once 1000 pixels outside.
  S().tirs.clear();
  PuzzleDefender_AddTir(kDefenderKamaShot, {-990, 100}, {-250, 0});
  PuzzleDefender_AddTir(kDefenderKamaShot, {1790, 100}, {250, 0});
  PuzzleDefender_AddTir(kDefenderKamaShot, {300, -990}, {0, -250});
  PuzzleDefender_AddTir(kDefenderKamaShot, {300, 300}, {0, -250});
  PuzzleDefender_UpdateTirs();
  ASSERT_EQ(S().tirs.size(), 1u);
  EXPECT_FLOAT_EQ(S().tirs[0].position.x, 300.0f);
}

TEST_F(DefenderTest, ABombExplodesOnTheGroundForNineFramesAtEightPerSecond) {
  WriteLevel({fixtures::DeviantBlock(440, 510), fixtures::DeviantBlock(600, 510), fixtures::DeviantBlock(300, 200)});
  StartDefender();
  Park(100, 100);
  S().tirs.clear();
  S().world = CVector2(-5000, -5000);
  PuzzleDefender_AddTir(kDefenderBomb, {400, 470});  // starts at (430, 480), above the ground at 500
  ZorMain_SetFrameTime(0.125f);
  PuzzleDefender_UpdateTirs();
  ASSERT_EQ(S().tirs.size(), 1u);
  const DefenderTir& bomb = S().tirs[0];
  EXPECT_EQ(bomb.frame, 0.0f);  // reached the ground this step
  const float landedX = bomb.position.x;
  int steps = 0;
  while (!S().tirs.empty() && steps < 100) {
    PuzzleDefender_UpdateTirs();
    ++steps;
    if (!S().tirs.empty()) {
      EXPECT_EQ(S().tirs[0].position.x, landedX);
    }
  }
  // 8 frames per second: frames 1 to 8 shown, removed past the last (9 > 8).
  EXPECT_EQ(steps, 9);
  // The explosion covered the deviant beside it, not the ones out of its reach.
  EXPECT_EQ(L().deviants[0].state, 1);
  EXPECT_EQ(L().deviants[1].state, 0);
  EXPECT_EQ(L().deviants[2].state, 0);
}

// 20,000 deviants, one every 5 pixels: a projectile looks only at the deviants its sprite or
// theirs can reach, one that never touches deviants at none, and a hit still takes the first
// deviant in list order.
TEST_F(DefenderTest, ProjectilesLookOnlyAtTheDeviantsWithinTheirReach) {
  constexpr int kSpaced = 20000;
  std::vector<DefenderBlock> blocks = {fixtures::DeviantBlock(410, 300), fixtures::DeviantBlock(402, 300)};
  for (int i = 0; i < kSpaced; ++i) blocks.push_back(fixtures::DeviantBlock(1000.0f + 5.0f * static_cast<float>(i), 300));
  WriteLevel(blocks);
  StartDefender();
  ASSERT_EQ(L().deviants.size(), size_t{kSpaced} + 2);
  S().world = CVector2(-5000, -5000);  // out of every shot's way
  S().tirs.clear();
  ZorMain_SetFrameTime(0.0f);            // nothing moves: the places below are where the tests happen
  auto spaced = [](int i) -> DefenderDeviant& { return L().deviants[static_cast<size_t>(i) + 2]; };
  // A shot's point is its origin + (30, 10); a deviant covers x - 10 to x + 9.
  auto shotAt = [](float x, float y) { PuzzleDefender_AddTir(kDefenderPlayerShot, {x - 30.0f, y - 10.0f}); };
  // Kinds that never touch deviants, over the crowd.
  for (int i = 0; i < 100; ++i) {
    PuzzleDefender_AddTir(kDefenderDeviantShot, {1000.0f + 500.0f * static_cast<float>(i), 330}, {0, 0});
    PuzzleDefender_AddTir(kDefenderKamaShot, {1000.0f + 500.0f * static_cast<float>(i), 300}, {0, 0});
  }
  // Each deviant looked at: the x of the projectile's point, and its own.
  std::vector<std::pair<float, float>> looked;
  PuzzleDefender_SetDeviantProbe([&](const DefenderTir& t, const DefenderDeviant& d) { looked.emplace_back(t.position.x, d.x); });
  PuzzleDefender_UpdateTirs();
  EXPECT_TRUE(looked.empty());
  S().tirs.clear();

  shotAt(405, 300);  // on both overlapping deviants: the first in the list goes
  std::vector<int> shotSpaced;
  for (int j = 1; j < kSpaced - 2; j += 150) {
    shotAt(1000.0f + 5.0f * static_cast<float>(j) + 2.0f, 300);  // on spaced deviants j - 1 to j + 2
    shotSpaced.push_back(j);
  }
  // A falling bomb covers x - 5 to x + 4: spaced deviants 16,000 and 16,001; an explosion x - 20 to
  // x + 19: eight of them.
  PuzzleDefender_AddTir(kDefenderBomb, {81002.0f - 30.0f, 290});
  PuzzleDefender_AddTir(kDefenderBomb, {96002.0f - 30.0f, 290});
  S().tirs.back().frame = 0.0f;
  const size_t touching = S().tirs.size();
  ScrollTo(95600.0f);  // the explosion on screen, where it stays
  PuzzleDefender_UpdateTirs();
  // None further than an explosion's reach (20 pixels) from the point.
  EXPECT_GE(looked.size(), touching);
  float farthest = 0.0f;
  for (const auto& [at, x] : looked) farthest = std::max(farthest, std::fabs(x - at));
  EXPECT_LE(farthest, 20.0f);
  ASSERT_EQ(S().tirs.size(), 1u);  // the explosion goes on
  EXPECT_EQ(L().deviants[0].state, 1);
  EXPECT_EQ(L().deviants[1].state, 0);
  for (int j : shotSpaced) {
    EXPECT_EQ(spaced(j - 1).state, 1) << j;
    for (int k = j; k <= j + 2; ++k) EXPECT_EQ(spaced(k).state, 0) << k;
  }
  EXPECT_EQ(spaced(15999).state, 0);
  EXPECT_EQ(spaced(16000).state, 1);
  EXPECT_EQ(spaced(16001).state, 0);
  for (int k = 18996; k <= 19005; ++k) EXPECT_EQ(spaced(k).state, k >= 18997 && k <= 19004 ? 1 : 0) << k;
}

TEST_F(DefenderTest, DeviantsFireWithin900AndTheirShotsLeaveAtMost600) {
  WriteLevel({fixtures::DeviantBlock(1000, 480, 1, 0.05f, 100)});
  StartDefender();
  ZorMain_SetFrameTime(0.1f);
  DefenderDeviant& d = L().deviants[0];
  // 900 pixels or more away: neither animation nor firing.
  S().world = CVector2(100, 100);
  PuzzleDefender_UpdateDeviants();
  EXPECT_TRUE(S().tirs.empty());
  EXPECT_EQ(d.tempsDernierTir, 0.0f);
  // Left of it: draws 0 (fire), r1 = 10 - 50, r2 = 20 - 80; the aim is far longer than 600.
  S().world = CVector2(200, 100);
  Draws({0, 10, 20});
  PuzzleDefender_UpdateDeviants();
  ASSERT_EQ(S().tirs.size(), 1u);
  const DefenderTir& t = S().tirs[0];
  EXPECT_EQ(t.kind, kDefenderDeviantShot);
  EXPECT_FLOAT_EQ(t.position.x, 1000.0f);
  EXPECT_FLOAT_EQ(t.position.y, 450.0f);
  const float vx = 200 - 1000 - 40 + 50, vy = -60 + (100 - 480 - 40);
  const float scale = 600.0f / std::sqrt(vx * vx + vy * vy);
  EXPECT_NEAR(t.velocity.x, vx * scale, 1e-3);
  EXPECT_NEAR(t.velocity.y, vy * scale, 1e-3);
  EXPECT_NEAR(std::sqrt(t.velocity.SquaredLength()), 600.0f, 1e-3);
  // To its right: the same draws are made, nothing leaves.
  S().tirs.clear();
  S().world = CVector2(1500, 100);
  Draws({0, 10, 20, 99});
  PuzzleDefender_UpdateDeviants();
  EXPECT_TRUE(S().tirs.empty());
  EXPECT_EQ(ZorRandom_Next(), 99);
  // A failed probability draw fires nothing and draws no aim.
  d.probabilite = 50;
  S().world = CVector2(500, 100);
  Draws({60, 42});
  PuzzleDefender_UpdateDeviants();
  EXPECT_TRUE(S().tirs.empty());
  EXPECT_EQ(ZorRandom_Next(), 42);
}

TEST_F(DefenderTest, ItemsAndPowerUps) {
  WriteLevel({fixtures::EnergieBlock(220, 110), fixtures::PowerUpBlock(220, 110, "Life"),
              fixtures::PowerUpBlock(220, 110, "Bombe"), fixtures::PowerUpBlock(220, 110, "MegaBombe"),
              fixtures::DeviantBlock(500, 480), fixtures::DeviantBlock(900, 480), fixtures::DeviantBlock(1400, 480)});
  StartDefender();
  S().world = CVector2(200, 100);  // the ship covers 200-239 x 100-119
  S().energy = 50.0f;
  PuzzleDefender_UpdateEnergies();
  EXPECT_EQ(S().energy, 70.0f);
  EXPECT_TRUE(L().energies.empty());
  S().energy = 90.0f;
  PuzzleDefender_UpdatePowerUps();
  EXPECT_EQ(S().energy, 100.0f);
  EXPECT_EQ(S().bombs, 1000);
  EXPECT_TRUE(L().powerUps.empty());
  // Near the level's start the mega bomb reaches 800 pixels, else 400.
  EXPECT_EQ(L().deviants[0].state, 1);
  EXPECT_EQ(L().deviants[1].state, 1);
  EXPECT_EQ(L().deviants[2].state, 0);
  // Past half the screen's width it reaches 400 pixels only.
  DefenderDeviant nearer, farther;
  nearer.x = 1300.0f;
  farther.x = 1500.0f;
  nearer.y = farther.y = 480.0f;
  L().deviants = {nearer, farther};
  DefenderPowerUp mega;
  mega.x = 1020.0f;
  mega.y = 110.0f;
  mega.type = kDefenderMegaBombe;
  L().powerUps = {mega};
  S().world = CVector2(1000, 100);
  PuzzleDefender_UpdatePowerUps();
  EXPECT_TRUE(L().powerUps.empty());
  EXPECT_EQ(L().deviants[0].state, 1);
  EXPECT_EQ(L().deviants[1].state, 0);
}

TEST_F(DefenderTest, GaugeShowsSprite0At100_7At50And14At0) {
  StartDefender();
  Park(300, 300);
  for (const auto& [energy, sprite] : std::vector<std::pair<float, int>>{{100, 0}, {50, 7}, {0, 14}}) {
    S().energy = energy;
    Frame(0.0);
    EXPECT_EQ(Pixel(22, 22), testsupport::ProbeColour(2, sprite) & 0xFFFFFFu) << energy;
  }
}

TEST_F(DefenderTest, DeviantShotsShowTheirClimbAndFallAndExplosionsRunAt18PerSecond) {
  StartDefender();
  S().scrollSpeed = 0.0f;
  Park(100, 100);
  // Launched upwards at 100: the share of the climb already lost picks sprites 0 to 4, then the
  // speed of the fall picks 4 to 7.
  const std::vector<std::pair<float, int>> rows = {{-100, 0}, {-50, 2}, {-1, 4}, {0, 4},
                                                   {49, 4},   {60, 5},  {150, 6}, {250, 7}};
  for (const auto& [vy, sprite] : rows) {
    S().tirs.clear();
    PuzzleDefender_AddTir(kDefenderDeviantShot, {400, 330}, {0, -100});  // at (400, 300)
    S().tirs[0].velocity.y = vy;
    Frame(0.0);
    EXPECT_EQ(Pixel(400, 300), testsupport::ProbeColour(4, sprite) & 0xFFFFFFu) << vy;
  }
  S().tirs.clear();
  // An explosion advances 18 frames a second and shows its last sprite once before it goes.
  S().explosions.push_back({600.0f, 300.0f, 0.0f});
  for (const auto& [seconds, sprite] : std::vector<std::pair<double, int>>{{0.1, 1}, {0.1, 3}, {0.25, 8}}) {
    Frame(seconds);
    EXPECT_EQ(Pixel(600, 300), testsupport::ProbeColour(5, sprite) & 0xFFFFFFu) << seconds;
  }
  EXPECT_TRUE(S().explosions.empty());
}

TEST_F(DefenderTest, GoldenFrameOfBackgroundSpritesAndGauge) {
  WriteLevel({fixtures::DeviantBlock(1300, 400), fixtures::PowerUpBlock(1250, 200, "MegaBombe"),
              fixtures::EnergieBlock(900, 150)});
  StartDefender();
  ScrollTo(1000.0f);  // screen 1, column 200
  S().scrollSpeed = 0.0f;
  Park(300, 300);
  PuzzleDefender_AddTir(kDefenderBomb, {1300 - 30, 100 - 10});
  Frame(0.0);
  std::string where;
  const std::vector<Placement> expected = {
      {-1, 0, {600, 600, 0, 0}, 0, 0, kPictureColours[1]},
      {-1, 0, {200, 600, 0, 0}, 600, 0, kPictureColours[2]},
      {9, 0, kBombShape, 300, 100},
      {6, 0, kDeviantShape, 300, 400},
      {7, 0, kItemShape, -100, 150},
      {7, 3, kItemShape, 250, 200},
      {1, 0, kShipShape, 300, 300},
      {2, 0, kGaugeShape, 20, 20},
      {14, 0, kLifeShape, 50, 20},
      {14, 0, kLifeShape, 90, 20},
      {14, 0, kLifeShape, 130, 20},
  };
  EXPECT_EQ(Golden(expected, &where), 0) << where;
  // A picture missing, or too small, shows black.
  WritePicture(2, 400, 600);
  PuzzleDefender_Init();
  ScrollTo(1000.0f);
  Park(300, 300);
  S().scrollSpeed = 0.0f;
  Frame(0.0);
  EXPECT_EQ(Pixel(700, 300), 0u);
  EXPECT_EQ(Pixel(100, 300), kPictureColours[1] & 0xFFFFFFu);
}

TEST_F(DefenderTest, TerrainPushesTheShipBackAndMinus11LosesALife) {
  StartDefender();
  // Pushed back to screen x -10: no loss; to -11: a life, even at full energy.
  for (const auto& [x, lost] : std::vector<std::pair<int, bool>>{{-10, false}, {-11, true}}) {
    S().lives = 3;
    S().energy = 100.0f;
    S().scroll = 0.0f;
    S().previous = CVector2(static_cast<float>(x), 540.0f);
    MoveTo(x + 1, 541);
    Frame(0.0);
    EXPECT_EQ(S().lives, lost ? 2 : 3) << x;
    if (lost) {
      EXPECT_EQ(ZorWarp_Mouse().cursorX, 50);
      EXPECT_EQ(ZorWarp_Mouse().cursorY, 300);
      EXPECT_EQ(S().energy, 100.0f);
    } else {
      EXPECT_EQ(ZorWarp_Mouse().cursorX, -10);
    }
  }
  // A flying ship that dives into the ground is pulled back to clear air above it.
  Park(300, 400);
  KeyState[208] = 0x80;
  Frame(1.0);
  EXPECT_LT(ZorWarp_Mouse().cursorY + 10, 500);
  EXPECT_GE(ZorWarp_Mouse().cursorY, 400);
  EXPECT_EQ(S().lives, 2);
  // Halving ends whatever the positions.
  CVector2 q(1e9f, 550.0f);
  PuzzleDefender_TerrainCollision(CVector2(-1e9f, 550.0f), q);
  CVector2 n(NAN, NAN);
  PuzzleDefender_TerrainCollision(CVector2(0.0f, 0.0f), n);
}

TEST_F(DefenderTest, FallingShip) {
  StartDefender();
  // Below 0.01 s a frame falls 200 x 0.011 = 2.2 pixels, which the terrain test truncates to 2
  // (at 200 x 0.005 = 1 pixel it would hold the ship where it was). It falls where it is drawn:
  // its world x follows the scroll.
  ScrollTo(1500.0f);
  Park(300, 100);
  S().energy = 0.0f;
  S().world = CVector2(100.0f, 100.0f);
  for (int i = 0; i < 5; ++i) Frame(0.005);
  EXPECT_EQ(S().world.x, 1800.0f);
  EXPECT_EQ(S().world.y, 110.0f);
  EXPECT_EQ(ZorWarp_Mouse().cursorY, 110);
  // Keys and clicks are not read while falling.
  Key(kKeyX);
  Frame(0.005);
  EXPECT_TRUE(S().tirs.empty());
  EXPECT_EQ(PuzzleFrame_Key(), kKeyX);
  Key(0);
  // It touches ground and loses a life: respawned at (50, 300) with the level from its start.
  Frames(400, 0.01);
  EXPECT_EQ(S().lives, 2);
  EXPECT_EQ(S().energy, 100.0f);
  EXPECT_EQ(S().bombs, 999);
}

TEST_F(DefenderTest, OverAGapTheFallEndsAtTheSurfacesBottom) {
  WriteBanks({1, 1, 0, 0});  // ground of one pixel at the field's bottom-left corner of each screen
  StartDefender();
  Park(400, 300);
  S().energy = 0.0f;
  S().world.y = 300.0f;
  Frames(200, 0.02);
  EXPECT_EQ(S().lives, 2);
  // Flying, the Down arrow stops at the surface's last row.
  Park(400, 590);
  KeyState[208] = 0x80;
  Frame(1.0);
  EXPECT_EQ(ZorWarp_Mouse().cursorY, 599);
  EXPECT_EQ(S().lives, 2);
}

TEST_F(DefenderTest, ThirdLifeLostEndsTheGameInTheSameFrameWithoutDrawing) {
  StartDefender();
  Park(300, 480);
  S().lives = 1;
  S().energy = 0.0f;
  S().world.y = 480.0f;
  uint64_t presented = Presented();
  for (int i = 0; i < 100 && Var("DEFENDER_PERDU") == 0; ++i) {
    presented = Presented();
    Frame(0.05);
  }
  EXPECT_EQ(Var("DEFENDER_PERDU"), 1);
  EXPECT_EQ(Presented(), presented);
  EXPECT_EQ(S().lives, 0);
}

TEST_F(DefenderTest, FirstAttractorStepAndLongFramesStayFinite) {
  StartDefender();
  God(kDefenderKama).attractor = {0.01f, 0.0f, 0.0f};
  PuzzleDefender_StepAttractor(kDefenderKama, 0.02f);
  EXPECT_NEAR(God(kDefenderKama).x, 3220.045f, 1e-3);
  EXPECT_NEAR(God(kDefenderKama).y, 167.014f, 1e-3);
  EXPECT_NEAR(God(kDefenderKama).step[0], -0.001f, 1e-7);
  EXPECT_NEAR(God(kDefenderKama).step[1], 0.0028f, 1e-7);
  // 200 frames of 0.1 s in a fight stay finite, and so does ENNA's attractor far from its start.
  ScrollTo(2700.0f);
  S().scrollSpeed = 0.0f;
  God(kDefenderKama).fight = true;
  God(kDefenderKama).probabilite = 0;
  Park(100, 150);
  for (int i = 0; i < 200; ++i) {
    Frame(0.1);
    const DefenderDieu& k = God(kDefenderKama);
    ASSERT_TRUE(std::isfinite(k.x) && std::isfinite(k.y)) << i;
    ASSERT_TRUE(std::isfinite(k.attractor[2])) << i;
  }
  EXPECT_NE(God(kDefenderKama).x, 3220.045f);
  God(kDefenderEnna).attractor = {1e30f, 1e30f, 1e30f};
  PuzzleDefender_StepAttractor(kDefenderEnna, 0.1f);
  EXPECT_TRUE(std::isfinite(God(kDefenderEnna).x));
  // A frame far too long to cut into pieces, and one that is not a number, restart the state.
  for (float ft : {1e12f, NAN}) {
    PuzzleDefender_StepAttractor(kDefenderEnna, ft);
    EXPECT_TRUE(std::isfinite(God(kDefenderEnna).x) && std::isfinite(God(kDefenderEnna).y)) << ft;
  }
}

TEST_F(DefenderTest, GodsLoseLifeStoppingAt0AndFireTheirShots) {
  StartDefender();
  DefenderDieu& kama = God(kDefenderKama);
  kama.fight = true;
  kama.x = 500.0f;
  kama.y = 200.0f;
  kama.life = 20.0f;
  S().world = CVector2(0, 0);
  // Two hits in one frame: life 0, not below.
  PuzzleDefender_AddTir(kDefenderPlayerShot, {470, 190});
  PuzzleDefender_AddTir(kDefenderPlayerShot, {470, 190});
  ZorMain_SetFrameTime(0.0f);
  PuzzleDefender_UpdateTirs();
  EXPECT_EQ(kama.life, 0.0f);
  EXPECT_TRUE(S().tirs.empty());
  EXPECT_EQ(S().explosions.size(), 2u);
  // Firing: v = -250 - (draw mod 50), ZANAT three shots, ENNA with h = draw mod 70 - 35.
  DefenderDieu& zanat = God(kDefenderZanat);
  zanat.fight = true;
  zanat.life = 100.0f;
  zanat.intervalleTir = 0.0f;
  zanat.attractor = {0.01f, 0.0f, 0.0f};
  zanat.x = 6170.0f;
  zanat.probabilite = 100;
  zanat.tempsDernierTir = 0.0f;
  S().world = CVector2(6000, 100);
  Draws({0, 7});
  ZorMain_SetFrameTime(0.01f);
  PuzzleDefender_UpdateDieux();
  ASSERT_EQ(Count(kDefenderZanatShot), 3u);
  EXPECT_EQ(S().tirs[0].velocity.x, -257.0f);
  EXPECT_EQ(S().tirs[1].velocity.x, -267.0f);
  EXPECT_EQ(S().tirs[1].velocity.y, 35.0f);
  EXPECT_EQ(S().tirs[2].velocity.y, -35.0f);
  EXPECT_EQ(S().tirs[0].frames, 7);
  EXPECT_EQ(S().tirs[0].rate, 14);
  S().tirs.clear();
  zanat.fight = false;
  DefenderDieu& enna = God(kDefenderEnna);
  enna.fight = true;
  enna.intervalleTir = 0.0f;
  enna.x = 6170.0f;
  enna.life = 100.0f;
  enna.probabilite = 100;
  Draws({0, 49, 69});
  PuzzleDefender_UpdateDieux();
  ASSERT_EQ(Count(kDefenderEnnaShot), 1u);
  EXPECT_EQ(S().tirs[0].velocity.x, -299.0f);
  EXPECT_EQ(S().tirs[0].velocity.y, 34.0f);
  EXPECT_EQ(S().tirs[0].frames, 10);
}

TEST_F(DefenderTest, NoHeapAllocationOver1000Frames) {
  WriteLevel({fixtures::DeviantBlock(900, 480, 1, 0.5f, 100), fixtures::DeviantBlock(1000, 470, 1, 0.7f, 100)});
  StartDefender();
  Park(100, 200);
  Frames(10, 0.01);
  const long allocations = testsupport::CountAllocations([&] {
    for (int i = 0; i < 1000; ++i) {
      if (i % 25 == 0) Key(kKeyX);
      if (i % 40 == 0) Key(kKeyZ);
      Frame(0.01);
    }
  });
  EXPECT_GT(S().tirs.size() + S().explosions.size(), 0u);
  EXPECT_EQ(allocations, 0);
}

// A bot that parks the ship level with the god it fights and fires every frame, and raises the
// scroll speed outside the fights; the events of the schedule are recorded as they happen.
std::vector<DefenderBlock> GodsOnly(int kamaChance) {
  return {fixtures::DieuBlock("KAMA", 3220, 167, 100, kamaChance), fixtures::DieuBlock("ENNA", 6170, 190, 1000, 0),
          fixtures::DieuBlock("ZANAT", 6170, 190, 1000, 0)};
}

struct ScheduleEvent {
  std::string what;
  float scroll;
};

TEST_F(DefenderTest, ABotWinsAgainstGodsThatNeverFire) {
  WriteLevel(GodsOnly(0));
  StartDefender();
  std::vector<ScheduleEvent> events;
  bool accelerating = false;
  bool fights[3] = {false, false, false};
  const char* names[3] = {"KAMA", "ENNA", "ZANAT"};
  int frames = 0;
  for (; frames < 20000 && ZorMain_GetMode() == 16; ++frames) {
    int target = -1;
    for (int g = 0; g < 3; ++g)
      if (God(g).fight) target = g;
    const float y = target >= 0 ? God(target).y - 10.0f : 150.0f;
    Park(100, static_cast<int>(y));
    if (target >= 0) {
      Key(kKeyX);
    } else if (S().scrollSpeed < 300.0f && !S().accelerating) {
      Key(kKeyP);
    }
    Frame(0.05);
    if (S().accelerating != accelerating) {
      accelerating = S().accelerating;
      events.push_back({accelerating ? "accelerate" : "halt", S().scroll});
    }
    for (int g = 0; g < 3; ++g)
      if (God(g).fight != fights[g]) {
        fights[g] = God(g).fight;
        events.push_back({std::string(names[g]) + (fights[g] ? " fights" : " beaten"), S().scroll});
      }
  }
  EXPECT_EQ(Var("DEFENDER_GAGNE"), 1);
  EXPECT_EQ(Var("DEFENDER_PERDU"), 0);
  EXPECT_EQ(ZorMain_GetMode(), 3);  // the "/puz" block closed it
  std::string order;
  for (const ScheduleEvent& e : events) order += e.what + ", ";
  EXPECT_EQ(order,
            "accelerate, halt, KAMA fights, KAMA beaten, accelerate, halt, ENNA fights, ENNA beaten, ZANAT fights, ");
  ASSERT_GE(events.size(), 9u);
  EXPECT_GE(events[0].scroll, 2000.0f);
  EXPECT_GE(events[1].scroll, 2600.0f);
  EXPECT_LT(events[3].scroll, 3000.0f);
  EXPECT_GE(events[4].scroll, 5200.0f);
  EXPECT_GE(events[5].scroll, 5590.0f);
  EXPECT_EQ(God(kDefenderZanat).life, 0.0f);
  EXPECT_EQ(S().lives, 3);
}

TEST_F(DefenderTest, ThreeLivesLostToKamasShotsLoseTheGame) {
  WriteLevel(GodsOnly(100));  // KAMA fires every tenth of a second
  StartDefender();
  int frames = 0;
  int respawns = 0;
  int lives = S().lives;
  for (; frames < 20000 && ZorMain_GetMode() == 16; ++frames) {
    const DefenderDieu& kama = God(kDefenderKama);
    if (S().energy > 0.0f) Park(100, static_cast<int>(kama.fight ? kama.y - 10.0f : 150.0f));
    if (!kama.fight && S().scrollSpeed < 300.0f && !S().accelerating) Key(kKeyP);
    Frame(0.05);
    if (S().lives != lives) {
      lives = S().lives;
      ++respawns;
    }
  }
  EXPECT_EQ(Var("DEFENDER_PERDU"), 1);
  EXPECT_EQ(Var("DEFENDER_GAGNE"), 0);
  EXPECT_EQ(respawns, 3);
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

}  // namespace
