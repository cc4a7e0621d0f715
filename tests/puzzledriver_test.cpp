// The driving game: the towns' grids and street tables, the turn rules, the video names and the
// signs laid over them, the radar.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/DirectDrawSurface.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "media/ZorBink.h"
#include "minigames/PuzzleDriver.h"
#include "minigames/PuzzleFrame.h"
#include "minigames/ZorPuzzle.h"
#include "scenario/DefName.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PuzzleFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"

namespace {

class DriverGridTest : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ZorConfig_Get().logFile = true;
    for (int level = 1; level <= 3; ++level) PuzzleDriver_BuildLinks(level);
    PuzzleDriver_State() = DriverState{};
  }
  void TearDown() override {
    PuzzleDriver_State() = DriverState{};
    ShellTest::TearDown();
  }
  static void Level(int level) { PuzzleDriver_State().level = level; }
  // The crossings a list of headings passes from `start`.
  static std::vector<int> Drive(int start, const std::vector<int>& headings) {
    std::vector<int> crossings = {start};
    for (int h : headings) crossings.push_back(GetProchainCarrefour(crossings.back(), h));
    return crossings;
  }
  static std::vector<std::string> Names(const DriverSigns& signs) {
    std::vector<std::string> names;
    for (int i = 0; i < signs.count; ++i) names.emplace_back(signs.names[static_cast<size_t>(i)]);
    return names;
  }
};

enum { N = 0, E = 1, S = 2, W = 3 };

TEST_F(DriverGridTest, GridSizesNeighboursAndEdges) {
  EXPECT_EQ(GetTailleGrilleCarrefour(1), 4);
  EXPECT_EQ(GetTailleGrilleCarrefour(2), 6);
  EXPECT_EQ(GetTailleGrilleCarrefour(3), 8);
  EXPECT_FALSE(Logged("Level impossible"));
  for (int level : {0, 4, -1}) {
    testsupport::CapturedLines().clear();
    EXPECT_EQ(GetTailleGrilleCarrefour(level), 1) << level;
    EXPECT_TRUE(Logged("PuzzleDriver//GetTailleGrilleCarrefour() : Level impossible")) << level;
  }

  Level(1);
  EXPECT_EQ(GetProchainCarrefour(5, N), 1);
  EXPECT_EQ(GetProchainCarrefour(5, E), 6);
  EXPECT_EQ(GetProchainCarrefour(5, S), 9);
  EXPECT_EQ(GetProchainCarrefour(5, W), 4);
  EXPECT_FALSE(Logged("Direction inconnue"));
  EXPECT_EQ(GetProchainCarrefour(5, 4), 5);
  EXPECT_TRUE(Logged("PuzzleDriver//GetProchainCarrefour() : Direction inconnue"));
  Level(2);
  EXPECT_EQ(GetProchainCarrefour(14, N), 8);
  EXPECT_EQ(GetProchainCarrefour(14, S), 20);

  struct Row {
    int level, crossing;
    bool n, e, s, w;  // leaves the grid
  };
  const Row rows[] = {
      {1, 0, true, false, false, true},   {1, 3, true, true, false, false},   {1, 12, false, false, true, true},
      {1, 15, false, true, true, false},  {1, 5, false, false, false, false}, {1, 7, false, true, false, false},
      {2, 35, false, true, true, false},  {2, 30, false, false, true, true},  {2, 14, false, false, false, false},
      {1, 16, true, true, true, true},    {1, -1, true, true, true, true},
  };
  for (const Row& r : rows) {
    Level(r.level);
    const bool want[4] = {r.n, r.e, r.s, r.w};
    for (int d = 0; d < 4; ++d) {
      EXPECT_EQ(PuzzleDriver_LeavesGrid(r.crossing, d), want[d]) << r.level << " " << r.crossing << " " << d;
      EXPECT_EQ(PuzzleDriver_Ahead(r.crossing, d), want[d] ? -1 : GetProchainCarrefour(r.crossing, d));
    }
  }
}

// Compares the current level's whole table with its streets written by hand: east-west streets
// row by row (n x (n - 1)), then north-south streets row by row ((n - 1) x n).
void ExpectStreetTable(int n, const std::vector<std::vector<int>>& eastWest,
                       const std::vector<std::vector<int>>& northSouth) {
  const int cells = n * n;
  std::vector<int> expected(static_cast<size_t>(cells * cells), 0);
  auto set = [&](int i, int j, int v) {
    expected[static_cast<size_t>(i * cells + j)] = expected[static_cast<size_t>(j * cells + i)] = v;
  };
  for (int r = 0; r < n; ++r)
    for (int c = 0; c + 1 < n; ++c) set(r * n + c, r * n + c + 1, eastWest[static_cast<size_t>(r)][static_cast<size_t>(c)]);
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c < n; ++c) set(r * n + c, (r + 1) * n + c, northSouth[static_cast<size_t>(r)][static_cast<size_t>(c)]);
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j)
      EXPECT_EQ(PuzzleDriver_GetLink(i, j), expected[static_cast<size_t>(i * cells + j)]) << i << " -> " << j;
  // Off the grid nothing is read.
  for (int j : {-n, -1, cells, cells + 4, 1 << 30}) {
    EXPECT_EQ(PuzzleDriver_GetLink(3, j), 0) << j;
    EXPECT_EQ(PuzzleDriver_GetLink(j, 3), 0) << j;
  }
}

TEST_F(DriverGridTest, StreetTablesOfBothLevels) {
  // Level 1, blocks (3, 3, 1), (2, 2, 3), (2, 3, 0).
  Level(1);
  ExpectStreetTable(4, {{1, 1, 1}, {1, 1, -2}, {1, 1, -1}, {1, 1, 1}},
                    {{2, -4, -4, 2}, {-5, -5, 2, -4}, {-5, 2, -4, 2}});
  // Level 2, blocks (3, 0, 3, 3, 1), (0, 0, 3, 1, 2), (2, 2, 0, 2, 1), (1, 3, 3, 3, 3),
  // (1, 2, 0, 3, 0).
  Level(2);
  ExpectStreetTable(6,
                    {{1, -1, 1, 1, 1}, {-1, -1, 1, 1, -2}, {1, 1, -1, -2, 1}, {1, 1, 1, 1, -2},
                     {-2, 1, -1, 1, -1}, {-2, 1, 1, 1, 1}},
                    {{2, -4, 2, -4, -4, 2}, {2, 2, 2, -4, -5, 2}, {-5, -5, 2, -5, 2, 2},
                     {2, 2, -4, -4, -4, -4}, {2, -5, 2, 2, -4, 2}});
}

TEST_F(DriverGridTest, OpeningRoutesRunIntoADeadlyStreetAndTheWinningRoutesAreSafe) {
  struct Row {
    int level;
    std::vector<int> headings;
    int deadlyStreet;  // the street (from 1) that kills, 0 when none does
  };
  const Row rows[] = {
      {1, {W, N, W, N, N}, 4},
      {2, {W, N, N, N}, 3},
      {1, {W, N, E, N, W, W, N, E, E}, 0},
      {2, {W, N, W, N, E, N, W, W, N, N, E}, 0},
  };
  for (const Row& r : rows) {
    Level(r.level);
    const DriverLevel& level = *PuzzleDriver_GetLevel(r.level);
    const std::vector<int> crossings = Drive(level.start, r.headings);
    int deadly = 0;
    for (size_t i = 0; i + 1 < crossings.size() && deadly == 0; ++i) {
      ASSERT_FALSE(PuzzleDriver_LeavesGrid(crossings[i], r.headings[i]));
      if (PuzzleDriver_GetLink(crossings[i], crossings[i + 1]) < 0) deadly = static_cast<int>(i) + 1;
    }
    EXPECT_EQ(deadly, r.deadlyStreet) << r.level;
    if (r.deadlyStreet == 0) {
      EXPECT_EQ(crossings.back(), level.target) << r.level;
    }
  }
  // The opening routes are the levels' own.
  EXPECT_EQ(std::vector<int>(PuzzleDriver_GetLevel(1)->route.begin(), PuzzleDriver_GetLevel(1)->route.end()),
            (std::vector<int>{W, N, W, N, N}));
  EXPECT_EQ(std::vector<int>(PuzzleDriver_GetLevel(2)->route.begin(), PuzzleDriver_GetLevel(2)->route.end()),
            (std::vector<int>{W, N, N, N}));
  // The deadly streets: level 1 from 8 to 4 (the west side of block (1, 0)), level 2 from 26 to 20.
  Level(1);
  EXPECT_EQ(PuzzleDriver_GetLink(8, 4), -5);
  Level(2);
  EXPECT_EQ(PuzzleDriver_GetLink(26, 20), -4);
  EXPECT_EQ(PuzzleDriver_GetLink(0, 1), 1);
  EXPECT_EQ(PuzzleDriver_GetLink(0, 6), 2);
  // Level 3 is kept: its size, start and target.
  const DriverLevel& third = *PuzzleDriver_GetLevel(3);
  EXPECT_EQ(third.size, 8);
  EXPECT_EQ(third.blocks.size(), 49u);
  EXPECT_EQ(third.start, 61);
  EXPECT_EQ(third.target, 4);
  EXPECT_EQ(PuzzleDriver_GetLevel(0), nullptr);
  EXPECT_EQ(PuzzleDriver_GetLevel(4), nullptr);
}

TEST_F(DriverGridTest, TurnRules) {
  struct Kind {
    int from, to, kind;
  };
  const Kind kinds[] = {{N, N, kDriverStraight}, {N, E, kDriverRight}, {N, W, kDriverLeft}, {W, N, kDriverRight},
                        {E, N, kDriverLeft},     {S, S, kDriverStraight}, {S, W, kDriverRight}, {N, S, kDriverLeft}};
  for (const Kind& k : kinds) EXPECT_EQ(PuzzleDriver_TurnKind(k.from, k.to), k.kind) << k.from << " " << k.to;

  struct Before {
    int after, kind, before;
  };
  const Before befores[] = {{N, kDriverLeft, E}, {W, kDriverLeft, N}, {N, kDriverRight, W},
                            {E, kDriverRight, N}, {S, kDriverStraight, S}};
  for (const Before& b : befores) EXPECT_EQ(PuzzleDriver_HeadingBeforeTurn(b.after, b.kind), b.before);

  struct Turn {
    int heading, kind, next, last;
  };
  const Turn turns[] = {{N, kDriverLeft, W, kDriverLeft},       {W, kDriverRight, N, kDriverRight},
                        {E, kDriverStraight, E, kDriverStraight}, {S, kDriverRight, W, kDriverRight},
                        {E, 7, S, 7}};
  for (const Turn& t : turns) {
    DriverState& s = PuzzleDriver_State();
    s.heading = t.heading;
    s.nextHeading = S;
    PuzzleDriver_SetTurn(t.kind);
    EXPECT_EQ(s.nextHeading, t.next) << t.heading << " " << t.kind;
    EXPECT_EQ(s.lastTurnKind, t.last);
  }

  struct Free {
    int level, crossing, heading, first;
  };
  const Free frees[] = {
      {1, 3, E, S},   // north-east corner: north and east leave, west is backwards
      {1, 1, E, E},   // north edge: north leaves, east goes on
      {1, 5, S, E},   // north is backwards for a car heading south
      {1, 5, N, N},   {1, 0, N, E}, {1, 12, W, N}, {1, 15, S, W},
      {4, 0, N, 0},  // a grid of one crossing has no way out
  };
  for (const Free& f : frees) {
    Level(f.level);
    EXPECT_EQ(PuzzleDriver_FirstFreeDirection(f.crossing, f.heading), f.first) << f.crossing << " " << f.heading;
  }
}

TEST_F(DriverGridTest, StreetAndTurnVideoNames) {
  struct Row {
    int level, crossing, heading;
    const char *street, *left, *right;
  };
  const Row rows[] = {
      // Heading north from row 1 at column 0; heading east from row 0 with three blocks ahead.
      {1, 4, N, "LA005001.bik", "LA007G.bik", "LA005D.bik"},
      {1, 0, E, "LA013009.bik", "LA011G.bik", "LA009D.bik"},
      // Not on an edge, arriving eastward with two blocks ahead, more than one after a left turn.
      {1, 9, E, "LA010006.bik", "LA011G.bik", "LA011D.bik"},
      {1, 6, N, "LA006002.bik", "LA007G.bik", "LA007D.bik"},
      {1, 7, N, "LA008004.bik", "LA008G.bik", "LA006D.bik"},
      {1, 14, W, "LA009005.bik", "LA011G.bik", "LA009D.bik"},
      {1, 11, N, "LA012008.bik", "LA012G.bik", "LA010D.bik"},
      {1, 15, N, "LA016012.bik", "LA012G.bik", "LA010D.bik"},
      {1, 1, N, "LA014010.bik", "LA002G.bik", "LA001D.bik"},
      {1, 2, N, "LA014010.bik", "LA004G.bik", "LA003D.bik"},
      {1, 5, N, "LA006002.bik", "LA006G.bik", "LA006D.bik"},
      {1, 9, N, "LA010006.bik", "LA010G.bik", "LA010D.bik"},
      {1, 3, N, "LA016012.bik", "LA004G.bik", "LA001D.bik"},
      {1, 0, N, "LA013009.bik", "LA004G.bik", "LA001D.bik"},
      {1, 11, S, "LA005001.bik", "LA007G.bik", "LA005D.bik"},
      {2, 33, W, "LA013009.bik", "LA011G.bik", "LA009D.bik"},
      {2, 14, S, "LA014010.bik", "LA011G.bik", "LA010D.bik"},
  };
  for (const Row& r : rows) {
    Level(r.level);
    EXPECT_STREQ(PuzzleDriver_GetStreetVideo(r.crossing, r.heading), r.street) << r.crossing << " " << r.heading;
    EXPECT_STREQ(PuzzleDriver_GetLeftTurnVideo(r.crossing, r.heading), r.left) << r.crossing << " " << r.heading;
    EXPECT_STREQ(PuzzleDriver_GetRightTurnVideo(r.crossing, r.heading), r.right) << r.crossing << " " << r.heading;
  }
  EXPECT_STREQ(PuzzleDriver_GetStreetVideo(5, 4), "Rien");
  EXPECT_STREQ(PuzzleDriver_GetStreetVideo(5, -1), "Rien");
}

TEST_F(DriverGridTest, SignsOfStreetsAndTurns) {
  Level(1);
  using V = std::vector<std::string>;
  // The street to level 1's target, one block from the edge: the deadly block on the car's left.
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(6, 2, N, "Datas\\binktraj\\LA006002.bik")),
            (V{"PNG011007.spr", "PS007003.SPR"}));
  // Deadly on the right, and the following street too.
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(12, 8, N, "LA013009.bik")), (V{"PND011007.spr", "PNDL011007.spr"}));
  // Safe, with the following street deadly on the left and the target beyond.
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(10, 6, N, "LA010006.bik")), (V{"PNGL011007.spr", "PS011007.SPR"}));
  // The block north of an east-west street is on the right of a car heading west.
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(7, 6, W, "LA014010.bik")), (V{"PND011007.spr"}));
  // Near the edge the following street is not shown.
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(11, 7, N, "LA008004.bik")), (V{"PNG011007.spr"}));
  // The target ahead on the right-edge videos, and beyond on the far one.
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(0, 1, E, "LA016012.bik")), (V{"PS017004.SPR"}));
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(0, 1, E, "LA013009.bik")), (V{"PS001002.SPR"}));
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(1, 2, E, "LA012008.bik")), (V{"PS004003.SPR"}));
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(3, 2, W, "LA010006.bik")), (V{"PS002003.SPR"}));
  EXPECT_EQ(Names(PuzzleDriver_StreetSigns(13, 14, E, "LA005001.bik")), (V{}));

  // Turns at crossing 6 reached northward: straight on is deadly on the left, the target ahead.
  EXPECT_EQ(Names(PuzzleDriver_TurnSigns(6, N, W, kDriverLeft, "LA007G.bik")), (V{"PNG011G.spr", "PS007G.spr"}));
  EXPECT_EQ(Names(PuzzleDriver_TurnSigns(6, N, E, kDriverRight, "LA007D.bik")),
            (V{"PNG011D.spr", "PEG011D.spr", "PS007D.spr"}));
  // The street taken leads to the target; nothing ahead on the videos that face a wall.
  EXPECT_EQ(Names(PuzzleDriver_TurnSigns(1, N, E, kDriverRight, "x\\LA001D.bik")), (V{"PS002D.spr"}));
  EXPECT_EQ(Names(PuzzleDriver_TurnSigns(3, N, W, kDriverLeft, "LA004G.bik")), (V{"PS004G.spr"}));
  EXPECT_EQ(Names(PuzzleDriver_TurnSigns(6, W, N, kDriverRight, "LA011D.bik")), (V{"PEG011D.spr", "PS08_07D.spr"}));
  // The target straight on after a left turn; a street off the grid shows nothing.
  EXPECT_EQ(Names(PuzzleDriver_TurnSigns(1, E, N, kDriverLeft, "LA011G.bik")), (V{"PS17_04G.spr"}));
  // Straight on from 5 northward is deadly on the car's left (the right side of block (0, 0), west
  // of that street); the street taken is safe.
  EXPECT_EQ(Names(PuzzleDriver_TurnSigns(5, N, E, kDriverRight, "LA006D.bik")), (V{"PNG011D.spr"}));
}

TEST_F(DriverGridTest, RadarPoints) {
  Level(1);
  const CVector2 start = PuzzleDriver_RadarPos(14);
  EXPECT_FLOAT_EQ(start.x, 357.5f);
  EXPECT_FLOAT_EQ(start.y, 490.5f);
  EXPECT_FLOAT_EQ(PuzzleDriver_RadarPos(0).x, 303.5f);
  Level(2);
  const CVector2 second = PuzzleDriver_RadarPos(33);
  EXPECT_FLOAT_EQ(second.x, 352.5f);
  EXPECT_FLOAT_EQ(second.y, 514.5f);  // the radar reaches row 515
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Whole games from the scenario, on small clips at 15 frames a second and probe banks.

namespace {

using testsupport::ProbeShape;

enum { kVoitureBank = 1, kRadarBank, kBoutBank };
// Arrows and the star placed by the library at their origins.
const ProbeShape kNorth{40, 40, 0, 0, 380, 20};
const ProbeShape kEast{40, 40, 0, 0, 440, 60};
const ProbeShape kStar{40, 40, 0, 0, 700, 520};
const ProbeShape kWest{40, 40, 0, 0, 320, 60};
const ProbeShape kSouth{40, 40, 0, 0, 380, 100};
const ProbeShape kRadarShape{160, 180, 0, 0};
const ProbeShape kCar{6, 6, 3, 3};
constexpr int kClipFrames = 10;

const char* const kVideoNames[] = {
    "LA005001.bik", "LA006002.bik", "LA008004.bik", "LA009005.bik", "LA010006.bik", "LA012008.bik",
    "LA013009.bik", "LA014010.bik", "LA016012.bik", "LA001D.bik",   "LA003D.bik",   "LA005D.bik",
    "LA006D.bik",   "LA007D.bik",   "LA009D.bik",   "LA010D.bik",   "LA011D.bik",   "LA002G.bik",
    "LA004G.bik",   "LA006G.bik",   "LA007G.bik",   "LA008G.bik",   "LA010G.bik",   "LA011G.bik",
    "LA012G.bik"};

class DriverGameTest : public testsupport::PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    PuzzleDriver_State() = DriverState{};
    // Sprites 0/1 north, 2/3 east, 4/5 star, 6/7 west, 8/9 south, each pair at one place.
    WriteProbeBank("bout.spr", kBoutBank, 10,
                   {kNorth, kNorth, kEast, kEast, kStar, kStar, kWest, kWest, kSouth, kSouth}, true);
    WriteProbeBank("radar.spr", kRadarBank, 3, {kRadarShape});
    WriteProbeBank("voiture.spr", kVoitureBank, 1, {kCar});
    ZorBink_MainInit();
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : testsupport::CapturedLines()) std::printf("LOG %s\n", line.c_str());
    if (ZorBink_GetCurrentFrame() != -1) ZorBink_Stop();
    ZorSpr_ClearSpf();
    ZorBink_MainClose();
    ZorBink_Options() = ZorBinkOptions{};
    PuzzleDriver_State() = DriverState{};
    PuzzleTest::TearDown();
  }
  // Every street and turn video, as one clip of `frames` frames.
  void WriteVideos(int width = 64, int height = 48, int frames = kClipFrames) {
    fixtures::ClipOptions o;
    o.width = width;
    o.height = height;
    o.frames = frames;
    o.container = "matroska";
    const std::string first = ZorFile_NativePath(ZorFile_GetBinkTrajPath(kVideoNames[0]));
    ASSERT_TRUE(fixtures::WriteFile(first, {}));
    ASSERT_TRUE(fixtures::WriteClip(first, o));
    for (const char* name : kVideoNames)
      if (std::string(name) != kVideoNames[0])
        std::filesystem::copy_file(first, ZorFile_NativePath(ZorFile_GetBinkTrajPath(name)),
                                   std::filesystem::copy_options::overwrite_existing);
  }
  static void GiveHelmet() {
    ZorInventaire_AddObjet(DefName_GetIdName(kDefObjets, "CASQUE_C17"), 15);
  }
  void StartDriver() {
    StartGame("PUZ_BULLE", {"/puz(BULLE_GAGNE=1)", "/set(FINPUZZLE=PUZ_BULLE)"});
    ASSERT_EQ(ZorMain_GetMode(), 13);
  }
  // Video frames at 15 a second.
  void Tick(int n = 1) { Frames(n, 1.0 / 15.0); }
  // Frames until `done` holds, at most `limit`; gives whether it came.
  template <typename F>
  bool Until(F done, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Tick();
    }
    return done();
  }
  static const DriverState& St() { return PuzzleDriver_State(); }
};

TEST_F(DriverGameTest, WithoutTheHelmetTheOpeningRouteDiesOnItsFourthStreetAndTheLevelRestarts) {
  WriteVideos();
  StartDriver();
  EXPECT_EQ(Var("BULLE_DEBUT"), 1);
  EXPECT_EQ(Var("BULLE_ETOILE"), 0);
  EXPECT_EQ(ZorConfig_Get().puzzles[3], 1);
  // No surface of its own: the first street's video opens one.
  EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
  Tick();
  EXPECT_EQ(St().crossing, 14);
  EXPECT_EQ(St().heading, W);
  EXPECT_TRUE(St().onStreet);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), -1);
  Tick();
  ASSERT_EQ(ZorBink_GetCurrentFrame(), 1);
  EXPECT_NE(ZorDisplay_GetStretchSurface(), nullptr);
  // Clicks and keys are ignored without the helmet; the click flag is left alone.
  Click(700 + 5, 520 + 5);
  Key(kPuzzleKeyUp);
  Tick(30);
  EXPECT_TRUE(ZorNav_State().clickPending);
  EXPECT_FALSE(St().started);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 1);  // held
  Menu_State().lastKey = 0;
  // The hold ends after 5 seconds.
  Tick(45);
  EXPECT_TRUE(St().started);
  EXPECT_EQ(Var("BULLE_ETOILE"), 1);
  // The route: 14 west to 13, north to 9, west to 8, then north towards 4, where the west side of
  // block (1, 0) kills at 30 % of the street.
  std::vector<int> crossings;
  ASSERT_TRUE(Until([&] {
    if (crossings.empty() || crossings.back() != St().crossing) crossings.push_back(St().crossing);
    return Var("BULLE_PERDU") == 1;
  }));
  EXPECT_EQ(crossings, (std::vector<int>{14, 13, 9, 8}));
  EXPECT_EQ(St().heading, N);
  EXPECT_EQ(Var("BULLE_NB_MORTS"), 1);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), -1);
  EXPECT_FALSE(St().onStreet);
  // The level starts again at once, without a hold, and dies the same way.
  Tick();
  EXPECT_EQ(St().crossing, 14);
  EXPECT_EQ(St().routePosition, 0);
  Tick();
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 2);
  Tick();
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 3);
  ASSERT_TRUE(Until([] { return Var("BULLE_NB_MORTS") == 2; }));
  EXPECT_EQ(Var("BULLE_PERDU"), 1);
  EXPECT_EQ(ZorMain_GetMode(), 13);
  EXPECT_EQ(St().level, 1);
}

TEST_F(DriverGameTest, DeathComesAtThirtyPercentOfADeadlyStreet) {
  WriteVideos();
  GiveHelmet();
  StartDriver();
  Tick(2);
  // Taken over on the second street: straight on into the deadly street 9-5 (the west side of
  // block (1, 1)) from 13 northward.
  ASSERT_TRUE(Until([] { return St().started; }));
  ASSERT_TRUE(Until([] { return St().crossing == 13 && St().onStreet; }));
  Key(kPuzzleKeyUp);
  ASSERT_TRUE(Until([] { return St().crossing == 9 && St().onStreet && ZorBink_GetCurrentFrame() == 1; }));
  EXPECT_EQ(St().heading, N);
  EXPECT_LT(PuzzleDriver_GetLink(9, 5), 0);
  Tick(2);  // frames 1 and 2 shown: 20 %
  EXPECT_EQ(Var("BULLE_PERDU"), 0);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 3);
  // A choice still counts before the death, but does not save the car.
  Key(kPuzzleKeyRight);
  Tick();  // frame 3: 30 %
  EXPECT_EQ(St().nextHeading, E);
  EXPECT_EQ(Var("BULLE_PERDU"), 1);
  EXPECT_EQ(Var("BULLE_NB_MORTS"), 1);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), -1);
}

TEST_F(DriverGameTest, WithTheHelmetTheBothLevelsAreDrivenToTheWin) {
  WriteVideos();
  GiveHelmet();
  StartDriver();
  Tick(3);
  // The star button starts the drive at once.
  Click(700 + 5, 520 + 5);
  Tick();
  EXPECT_TRUE(St().started);
  EXPECT_FALSE(ZorNav_State().clickPending);
  struct Plan {
    int level;
    std::vector<int> headings;
  };
  const Plan plans[] = {{1, {W, N, E, N, W, W, N, E, E}}, {2, {W, N, W, N, E, N, W, W, N, N, E}}};
  for (const Plan& plan : plans) {
    SCOPED_TRACE(plan.level);
    const DriverLevel& level = *PuzzleDriver_GetLevel(plan.level);
    ASSERT_TRUE(Until([&] { return St().level == plan.level && St().onStreet && !St().levelStartPending; }));
    std::vector<int> route = {level.start};
    for (int h : plan.headings) route.push_back(GetProchainCarrefour(route.back(), h));
    // Each street: the arrow key of the heading after the next crossing, held.
    ASSERT_TRUE(Until([&] {
      if (St().level != plan.level || St().won) return true;
      for (size_t i = 0; i + 1 < plan.headings.size(); ++i)
        if (St().crossing == route[i] && St().heading == plan.headings[i]) {
          const int keys[4] = {kPuzzleKeyUp, kPuzzleKeyRight, kPuzzleKeyDown, kPuzzleKeyLeft};
          Key(keys[plan.headings[i + 1]]);
        }
      return false;
    }));
    EXPECT_EQ(Var("BULLE_PERDU"), 0);
  }
  Menu_State().lastKey = 0;
  EXPECT_TRUE(St().won);
  // The "/puz" block closes the game on the next frame.
  ASSERT_TRUE(Until([] { return ZorMain_GetMode() == 3; }, 5));
  EXPECT_EQ(Var("BULLE_GAGNE"), 1);
  EXPECT_EQ(Var("BULLE_NB_MORTS"), 0);
  EXPECT_FALSE(St().loaded);
  EXPECT_EQ(ZorSpr_GetNbSpf(), 0);
  // Played again, the game starts over at the first level with a new hold.
  Var("BULLE_GAGNE") = 0;
  ZorPuzzle_Init("PUZ_BULLE");
  EXPECT_EQ(St().level, 1);
  EXPECT_FALSE(St().won);
  EXPECT_FALSE(St().started);
  Tick(2);
  EXPECT_EQ(St().crossing, 14);
}

TEST_F(DriverGameTest, AfterTheWinTheCarDrivesOnInsideTheGrid) {
  WriteVideos();
  GiveHelmet();
  StartGame("PUZ_BULLE", {});
  DriverState& s = PuzzleDriver_State();
  Tick(2);
  Click(705, 525);
  Tick();
  // Level 2, one street before the target (0 east to 1), the player already in charge.
  s.level = 2;
  s.crossing = 0;
  s.heading = E;
  s.nextHeading = E;
  s.routePosition = -1;
  s.onStreet = false;
  GestionCarrefour();
  EXPECT_EQ(s.crossing, 1);
  EXPECT_TRUE(s.won);
  EXPECT_EQ(Var("BULLE_GAGNE"), 1);
  // Straight on east and then along the north edge to the corner, where it turns south; every
  // arrival sets the result again.
  std::vector<int> crossings = {1};
  for (int i = 0; i < 12; ++i) {
    Var("BULLE_GAGNE") = 0;
    GestionCarrefour();
    crossings.push_back(s.crossing);
    EXPECT_EQ(Var("BULLE_GAGNE"), 1);
    ASSERT_FALSE(PuzzleDriver_LeavesGrid(s.crossing, s.heading)) << s.crossing;
  }
  EXPECT_EQ(crossings, (std::vector<int>{1, 2, 3, 4, 5, 11, 17, 23, 29, 35, 34, 33, 32}));
  EXPECT_TRUE(Logged("GestionCarrefour() : Direction impossible"));
}

TEST_F(DriverGameTest, ChoicesAndTheEdgeOfTheGrid) {
  GiveHelmet();
  StartGame("PUZ_BULLE", {});
  DriverState& s = PuzzleDriver_State();
  s.started = true;
  s.countdownRunning = false;
  s.levelStartPending = false;
  // Taken over, heading east along level 2's north edge: on at 4, then at the corner south by
  // itself.
  s.level = 2;
  s.crossing = 3;
  s.heading = E;
  s.nextHeading = E;
  s.routePosition = -1;
  GestionCarrefour();
  EXPECT_EQ(s.crossing, 4);
  EXPECT_EQ(s.heading, E);
  EXPECT_FALSE(Logged("Direction impossible"));
  GestionCarrefour();
  EXPECT_EQ(s.crossing, 5);
  EXPECT_EQ(s.heading, S);
  EXPECT_EQ(s.lastTurnKind, kDriverRight);
  EXPECT_TRUE(Logged("GestionCarrefour() : Direction impossible"));
  s.level = 1;
  // A choice off the grid becomes the first free way: east chosen on the way south to 15 turns west.
  s.crossing = 11;
  s.heading = S;
  s.onStreet = true;
  Key(kPuzzleKeyRight);
  PuzzleDriver_Continue();
  EXPECT_TRUE(s.directionChosen);
  EXPECT_EQ(s.nextHeading, E);
  Menu_State().lastKey = 0;
  GestionCarrefour();
  EXPECT_EQ(s.crossing, 15);
  EXPECT_EQ(s.heading, W);
  EXPECT_FALSE(s.directionChosen);
  // The reverse arrow leaves the route without changing the next heading.
  s.crossing = 13;
  s.heading = N;
  s.nextHeading = W;
  s.routePosition = 1;
  Click(kSouth.originX + 5, kSouth.originY + 5);
  PuzzleDriver_Continue();
  EXPECT_TRUE(s.directionChosen);
  EXPECT_EQ(s.routePosition, -1);
  EXPECT_EQ(s.nextHeading, W);
  EXPECT_FALSE(ZorNav_State().clickPending);
  // Any key takes over; only the arrows choose. The key stays for the next frame.
  s.directionChosen = false;
  s.routePosition = 2;
  Key(44);
  PuzzleDriver_Continue();
  EXPECT_TRUE(s.directionChosen);
  EXPECT_EQ(s.routePosition, -1);
  EXPECT_EQ(s.nextHeading, W);
  EXPECT_EQ(Menu_State().lastKey, 44);
  Menu_State().lastKey = 0;
  // Before the start the arrows do nothing.
  s.started = false;
  Click(kWest.originX + 5, kWest.originY + 5);
  PuzzleDriver_Continue();
  EXPECT_EQ(s.nextHeading, W);
  s.started = true;
  s.nextHeading = N;
  Click(kWest.originX + 5, kWest.originY + 5);
  PuzzleDriver_Continue();
  EXPECT_EQ(s.nextHeading, W);
  EXPECT_EQ(s.lastTurnKind, kDriverLeft);
}

TEST_F(DriverGameTest, TheOpeningRouteIsNeverReadPastItsEnd) {
  StartGame("PUZ_BULLE", {});
  DriverState& s = PuzzleDriver_State();
  s.started = true;
  s.countdownRunning = false;
  s.levelStartPending = false;
  // Level 1's route (W N W N N) followed onto its last street, as if 8-4 had not killed: from 8
  // north to 4 the last heading is taken and the route is left.
  s.level = 1;
  s.crossing = 8;
  s.heading = N;
  s.nextHeading = N;
  s.routePosition = 3;
  GestionCarrefour();
  EXPECT_EQ(s.crossing, 4);
  EXPECT_EQ(s.heading, N);
  EXPECT_EQ(s.routePosition, -1);
  EXPECT_EQ(s.nextHeading, N);
  // Then straight on, until the edge test turns the car at the north edge.
  GestionCarrefour();
  EXPECT_EQ(s.crossing, 0);
  EXPECT_EQ(s.heading, E);
  EXPECT_EQ(s.routePosition, -1);
  EXPECT_TRUE(Logged("GestionCarrefour() : Direction impossible"));
}

}  // namespace

namespace {

TEST_F(DriverGameTest, TheFiveSecondHoldPausesTheFirstStreetAndKeepsWhatIsLeft) {
  WriteVideos();
  GiveHelmet();
  StartDriver();
  EXPECT_TRUE(St().countdownRunning);
  Tick(30);  // two seconds
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 1);
  EXPECT_EQ(ZorBink_GetView().pause, 1);
  EXPECT_FALSE(St().started);
  // The star during the hold starts the drive at once and keeps the time left.
  Click(kStar.originX + 5, kStar.originY + 5);
  Tick();
  EXPECT_TRUE(St().started);
  EXPECT_EQ(Var("BULLE_ETOILE"), 1);
  EXPECT_FALSE(St().countdownRunning);
  EXPECT_NEAR(St().startDelay, 5.0 - 31.0 / 15.0, 1e-3);
  EXPECT_EQ(ZorBink_GetView().pause, 0);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 2);
  Tick(3);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 5);
  // Clicked again it does nothing.
  Var("BULLE_ETOILE") = 0;
  const float left = St().startDelay;
  Click(kStar.originX + 5, kStar.originY + 5);
  Tick();
  EXPECT_EQ(Var("BULLE_ETOILE"), 0);
  EXPECT_EQ(St().startDelay, left);
  // A later STARTPUZZLE holds again for the time left only.
  ZorPuzzle_Close("PUZ_BULLE");
  ZorPuzzle_Start("PUZ_BULLE");
  EXPECT_EQ(ZorMain_GetMode(), 13);
  EXPECT_EQ(Var("BULLE_ETOILE"), 0);
  EXPECT_TRUE(St().countdownRunning);
  EXPECT_TRUE(St().started);  // the started mark stays
  backend_->AdvanceClock(left - 0.01);
  EXPECT_FALSE(PuzzleDriver_TimerExpired());
  backend_->AdvanceClock(0.02);
  EXPECT_TRUE(PuzzleDriver_TimerExpired());
  // A new INITPUZZLE holds for five seconds again, counted from now even though the last hold
  // was still running.
  ZorPuzzle_Init("PUZ_BULLE");
  EXPECT_EQ(St().startDelay, 5.0f);
  EXPECT_FALSE(St().started);
  EXPECT_TRUE(St().countdownRunning);
  backend_->AdvanceClock(4.99);
  EXPECT_FALSE(PuzzleDriver_TimerExpired());
  backend_->AdvanceClock(0.02);
  EXPECT_TRUE(PuzzleDriver_TimerExpired());
}

TEST_F(DriverGameTest, AHoldThatRunsOutStartsTheDriveAndLeavesNothing) {
  WriteVideos();
  StartDriver();
  Tick(76);
  EXPECT_TRUE(St().started);
  EXPECT_EQ(St().startDelay, 0.0f);
  EXPECT_GE(ZorBink_GetCurrentFrame(), 2);
  // Nothing is held any more, even by a new Start.
  ZorPuzzle_Start("PUZ_BULLE");
  EXPECT_FALSE(St().countdownRunning);
}

TEST_F(DriverGameTest, FrameOrderAndPresentingOnlyDueFrames) {
  WriteVideos();
  GiveHelmet();
  StartGame("PUZ_BULLE", {"/puz(X=1)", "/set(Y=7)"});
  Tick(2);
  Click(kStar.originX + 5, kStar.originY + 5);
  Tick();
  // At 60 frames a second a video frame is due every fourth frame: only those are presented and
  // advanced.
  const uint64_t presented = Presented();
  const int frame = ZorBink_GetCurrentFrame();
  Frames(20, 1.0 / 60.0);
  const int advanced = ZorBink_GetCurrentFrame() - frame;
  EXPECT_GE(advanced, 4);
  EXPECT_LE(advanced, 6);
  EXPECT_EQ(static_cast<int>(Presented() - presented), advanced);
  // A result does not stop the game; the key is left for the next frame.
  Var("BULLE_PERDU") = 1;
  Key(kPuzzleKeyLeft);
  const int before = ZorBink_GetCurrentFrame();
  Frame(0.07);  // one video frame comes due
  EXPECT_EQ(ZorBink_GetCurrentFrame(), before + 1);
  EXPECT_EQ(Menu_State().lastKey, kPuzzleKeyLeft);
  Menu_State().lastKey = 0;
  // Closed, the frame still hands over to the scenario before it finds the game unloaded.
  ZorPuzzle_Close("PUZ_BULLE");
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(ZorSpr_GetNbSpf(), 0);
  Var("X") = 1;
  Var("Y") = 0;
  const int still = ZorBink_GetCurrentFrame();
  PuzzleDriver_Continue();
  EXPECT_EQ(Var("Y"), 7);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), still);
}

TEST_F(DriverGameTest, MissingVideosAreTwoSecondStreetsAndTheGameGoesOn) {
  StartDriver();
  Tick(2);
  EXPECT_TRUE(St().videoMissing);
  EXPECT_TRUE(Logged("cinematique introuvable"));
  // Held for five seconds, then the route's streets and turns of two seconds each: death at 30 %
  // of the fourth street.
  Tick(70);
  EXPECT_EQ(St().crossing, 14);
  std::vector<int> crossings;
  int frames = 0;
  ASSERT_TRUE(Until([&] {
    ++frames;
    if (crossings.empty() || crossings.back() != St().crossing) crossings.push_back(St().crossing);
    return Var("BULLE_PERDU") == 1;
  }));
  EXPECT_EQ(crossings, (std::vector<int>{14, 13, 9, 8}));
  // The rest of the 5 s hold, six videos of 2 s and 0.6 s of the last street (give or take a
  // frame at each change of video).
  EXPECT_NEAR(frames, 15 * (5 - 72.0 / 15 + 12 + 0.6), 10);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), -1);
}

TEST_F(DriverGameTest, TheFrameShowsTheVideoArrowsRadarAndCar) {
  WriteVideos(800, 600, 3);
  GiveHelmet();
  StartDriver();
  Tick(2);
  ASSERT_EQ(ZorBink_GetCurrentFrame(), 1);
  const CDirectDrawSurface* stretch = ZorDisplay_GetStretchSurface();
  ASSERT_NE(stretch, nullptr);
  EXPECT_EQ(stretch->width, 800u);
  EXPECT_EQ(stretch->height, 600u);
  fixtures::ClipOptions clip;
  clip.width = 800;
  clip.height = 600;
  const auto colour = testsupport::ProbeColour;
  EXPECT_EQ(Pixel(600, 300), fixtures::ClipPixel(clip, 0, 600, 300) & 0xFFFFFFu);
  // The route's first heading (west) lit, the star not.
  EXPECT_EQ(Pixel(kNorth.originX + 5, kNorth.originY + 5), colour(kBoutBank, 0) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(kWest.originX + 5, kWest.originY + 5), colour(kBoutBank, 7) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(kEast.originX + 5, kEast.originY + 5), colour(kBoutBank, 2) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(kSouth.originX + 5, kSouth.originY + 5), colour(kBoutBank, 8) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(kStar.originX + 5, kStar.originY + 5), colour(kBoutBank, 4) & 0xFFFFFFu);
  // The level's radar, and the car a third of the way (frame 1 of 3) from the start crossing
  // (357.5, 490.5) to 13 (330.5, 490.5).
  EXPECT_EQ(Pixel(230, 345), colour(kRadarBank, 0) & 0xFFFFFFu);
  EXPECT_FLOAT_EQ(St().car.x, 348.5f);
  EXPECT_EQ(Pixel(348, 490), colour(kVoitureBank, 0) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(345, 487), colour(kVoitureBank, 0) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(344, 490), colour(kRadarBank, 0) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(357, 490), colour(kRadarBank, 0) & 0xFFFFFFu);
  Click(kStar.originX + 5, kStar.originY + 5);
  Tick();
  EXPECT_EQ(Pixel(kStar.originX + 5, kStar.originY + 5), colour(kBoutBank, 5) & 0xFFFFFFu);
  // The car moves on west along the first street as the video does.
  Tick();
  EXPECT_FLOAT_EQ(St().car.x, 339.5f);
  EXPECT_EQ(St().car.y, 490.5f);
}

TEST_F(DriverGameTest, WithoutTheHelmetNoRadarNoCarNoLitArrow) {
  WriteVideos(800, 600, 3);
  StartDriver();
  Tick(2);
  fixtures::ClipOptions clip;
  clip.width = 800;
  clip.height = 600;
  EXPECT_EQ(Pixel(230, 345), fixtures::ClipPixel(clip, 0, 230, 345) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(357, 490), fixtures::ClipPixel(clip, 0, 357, 490) & 0xFFFFFFu);
  EXPECT_EQ(Pixel(kWest.originX + 5, kWest.originY + 5), testsupport::ProbeColour(kBoutBank, 6) & 0xFFFFFFu);
}

TEST_F(DriverGameTest, SignSetsAreLaidOverTheirVideo) {
  WriteVideos();
  // The first street of level 1 (14 west to 13) has none. The sets that exist are opened in
  // their order, the others skipped.
  for (const char* name : {"PND011007.spr", "PNG011007.spr", "PNGL011007.spr", "PNDL011007.spr"}) {
    std::vector<fixtures::SprPicture> pictures(kClipFrames, fixtures::SprPicture::Filled(4, 4, 0xFF00FF00u));
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetSpfPath(name)), fixtures::SprBankFile(pictures, {})));
  }
  StartDriver();
  Tick(2);
  EXPECT_EQ(ZorSpr_GetNbSpf(), 0);
  PuzzleDriver_State().level = 1;
  PuzzleDriver_AddStreetSigns(12, 8, N, "LA013009.bik");
  const std::vector<SprBankHandle> sets = ZorSpr_GetSpfList();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_NE(std::string(sets[0]).find("PND011007.spr"), std::string::npos);
  EXPECT_NE(std::string(sets[1]).find("PNDL011007.spr"), std::string::npos);
  PuzzleDriver_AddTurnSigns(6, N, W, kDriverLeft, "LA007G.bik");
  EXPECT_EQ(ZorSpr_GetNbSpf(), 0);  // neither set exists
}


TEST_F(DriverGameTest, NoAllocationOverAThousandFramesOfOneStreet) {
  // Opening a street's video and its sign sets reads files, so the frames counted all lie within
  // the first street: a clip of 240 frames (16 s at 15 a second) played at 60 game frames a
  // second, with the 5 s hold on its first frame, its release and a key choosing the next turn.
  WriteVideos(64, 48, 240);
  GiveHelmet();
  StartDriver();
  Tick(2);
  ASSERT_EQ(ZorBink_GetCurrentFrame(), 1);
  ASSERT_TRUE(St().countdownRunning);
  const int crossing = St().crossing, heading = St().heading;
  const uint64_t presented = Presented();
  const long allocations = testsupport::CountAllocations([&] {
    for (int i = 0; i < 1000; ++i) {
      if (i == 600) Key(kPuzzleKeyUp);
      Frame(1.0 / 60.0);
    }
  });
  EXPECT_EQ(allocations, 0);
  // Still on the first street, the drive begun and the video played on.
  EXPECT_EQ(St().crossing, crossing);
  EXPECT_EQ(St().heading, heading);
  EXPECT_TRUE(St().onStreet);
  EXPECT_TRUE(St().started);
  EXPECT_FALSE(St().countdownRunning);
  EXPECT_EQ(St().nextHeading, N);
  EXPECT_GE(ZorBink_GetCurrentFrame(), 150);
  EXPECT_LT(ZorBink_GetCurrentFrame(), 240);
  EXPECT_GT(Presented(), presented + 100);
}


TEST_F(DriverGameTest, GoldenFrameOfTheFirstStreetWithTheHelmet) {
  // The first street's first frame during the hold: the whole 800 x 600 video frame, then the
  // arrows in their drawing order (north, west lit as the route's first heading, east, south),
  // the star unlit, the level's radar and the car a third of the way along (its 1 of 3 frames).
  WriteVideos(800, 600, 3);
  GiveHelmet();
  StartDriver();
  Tick(2);
  ASSERT_EQ(ZorBink_GetCurrentFrame(), 1);
  fixtures::ClipOptions clip;
  clip.width = 800;
  clip.height = 600;
  std::vector<uint32_t> video(static_cast<size_t>(kPuzzleWidthPx) * kPuzzleHeightPx);
  for (int y = 0; y < kPuzzleHeightPx; ++y)
    for (int x = 0; x < kPuzzleWidthPx; ++x)
      video[static_cast<size_t>(y) * kPuzzleWidthPx + static_cast<size_t>(x)] =
          fixtures::ClipPixel(clip, 0, x, y) & 0xFFFFFFu;
  using testsupport::Placement;
  auto at = [](int n, const ProbeShape& shape) { return Placement{kBoutBank, n, shape, shape.originX, shape.originY}; };
  const std::vector<Placement> expected = {
      at(0, kNorth), at(7, kWest), at(2, kEast), at(8, kSouth), at(4, kStar),
      {kRadarBank, 0, kRadarShape, 226, 340}, {kVoitureBank, 0, kCar, 348, 490}};
  std::string where;
  EXPECT_EQ(Golden(expected, &where, &video), 0) << where;
}

}  // namespace
