// Box pushing: the four levels, the move rules with their sounds, buttons before keys, the solved
// test, drawing, and whole games from the scenario: a solver's solutions played key by key to the
// win, and the quit button, each closed by the chapter's "/puz" block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ZorFile.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleCaisses.h"
#include "minigames/PuzzleFrame.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PuzzleFixture.h"

namespace {

using testsupport::Placement;
using testsupport::ProbeShape;

// Probe banks: their numbers in the golden frames and their sprites' shapes.
enum { kBack = 1, kBloc, kBout, kPerso, kFleches };
const ProbeShape kBackShape{800, 600, 0, 0};
const ProbeShape kBoxShape{50, 50, 0, 0};
const ProbeShape kTargetShape{20, 20, 10, 10};
const ProbeShape kButtonShape{40, 30, 0, 0};
const ProbeShape kArrowShape{10, 10, 5, 5};
const ProbeShape kPersoShape{30, 40, 15, 20};

// The moves that solve a level in the fewest steps, by breadth-first search over the player's
// cell and the boxes' cells, with the rules written here from the level's cells.
std::string Solve(const CaissesLevel& level) {
  const int w = level.columns, h = level.rows;
  auto code = [&](int cell) { return level.grid[static_cast<size_t>(cell / w)][static_cast<size_t>(cell % w)]; };
  std::vector<int> boxes;
  for (int i = 0; i < w * h; ++i)
    if (code(i) == 3 || code(i) == 5) boxes.push_back(i);
  // A state packs the player's cell and the sorted box cells, 7 bits each.
  auto pack = [](int player, std::vector<int> b) {
    std::sort(b.begin(), b.end());
    uint64_t k = static_cast<uint64_t>(player);
    for (int cell : b) k = k << 7 | static_cast<uint64_t>(cell);
    return k;
  };
  auto unpack = [n = boxes.size()](uint64_t k, int& player, std::vector<int>& b) {
    b.assign(n, 0);
    for (size_t i = n; i-- > 0;) {
      b[i] = static_cast<int>(k & 0x7F);
      k >>= 7;
    }
    player = static_cast<int>(k);
  };
  const uint64_t start = pack(static_cast<int>(level.start[0]) * w + static_cast<int>(level.start[1]), boxes);
  std::unordered_map<uint64_t, std::pair<uint64_t, char>> from{{start, {start, 0}}};
  std::deque<uint64_t> queue{start};
  const int dr[4] = {1, -1, 0, 0}, dc[4] = {0, 0, 1, -1};
  const char names[4] = {'D', 'U', 'R', 'L'};
  std::vector<int> b;
  int player = 0;
  while (!queue.empty()) {
    const uint64_t k = queue.front();
    queue.pop_front();
    unpack(k, player, b);
    if (std::all_of(b.begin(), b.end(), [&](int cell) { return code(cell) == 4 || code(cell) == 5; })) {
      std::string moves;
      for (uint64_t at = k; at != start; at = from[at].first) moves.insert(moves.begin(), from[at].second);
      return moves;
    }
    const int r = player / w, c = player % w;
    auto open = [&](int rr, int cc) {
      return rr >= 0 && cc >= 0 && rr < h && cc < w && code(rr * w + cc) != 1 && code(rr * w + cc) != 2;
    };
    for (int d = 0; d < 4; ++d) {
      const int r1 = r + dr[d], c1 = c + dc[d];
      if (!open(r1, c1)) continue;
      std::vector<int> nb = b;
      auto hit = std::find(nb.begin(), nb.end(), r1 * w + c1);
      if (hit != nb.end()) {
        const int r2 = r1 + dr[d], c2 = c1 + dc[d];
        if (!open(r2, c2) || std::find(nb.begin(), nb.end(), r2 * w + c2) != nb.end()) continue;
        *hit = r2 * w + c2;
      }
      const uint64_t next = pack(r1 * w + c1, nb);
      if (!from.emplace(next, std::make_pair(k, names[d])).second) continue;
      queue.push_back(next);
    }
  }
  return "?";
}

class PuzzleCaissesTest : public testsupport::PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    WriteProbeBank("caisses_back.spr", kBack, 4, {kBackShape});
    WriteProbeBank("caisses_bloc.spr", kBloc, 3, {kBoxShape, kBoxShape, kTargetShape});
    WriteProbeBank("caisses_bout.spr", kBout, 2, {kButtonShape});
    WriteProbeBank("caisses_perso.spr", kPerso, 3, {kPersoShape});
    WriteProbeBank("caisses_fleches.spr", kFleches, 4, {kArrowShape});
    WriteSound("caisse_ok.wav", 8000);
    WriteSound("caisse_sfx.wav", 2000);
  }
  void StartCaisses() {
    StartGame("PUZ_CAISSES", {"/puz(CAISSES_GAGNE=1)", "/set(FINPUZZLE=PUZ_CAISSES)",
                              "/puz(CAISSES_QUIT=1)", "/set(FINPUZZLE=PUZ_CAISSES)"});
    ASSERT_EQ(ZorMain_GetMode(), 21);
  }
  // The figure's animation counter lives for the whole run, so a game starts where the last one
  // left it: one frame of a second wraps it (three sprites at four a second) to its first sprite.
  void FigureToItsFirstSprite() { Frame(1.0); }
  // The level each sound is heard at, measured alone.
  void MeasureSounds() {
    for (const char* sound : {"caisse_ok.wav", "caisse_sfx.wav"}) {
      ZorSound_StopAllSfx();
      ZorSound_PlaySfx(ZorFile_GetSfxPath(sound));
      levels_[sound] = SoundLevel();
    }
    ZorSound_StopAllSfx();
    ASSERT_GT(levels_["caisse_ok.wav"], levels_["caisse_sfx.wav"]);
    ASSERT_GT(levels_["caisse_sfx.wav"], 0);
  }
  // The sound playing now, "" for none.
  std::string Heard() {
    const int level = SoundLevel();
    for (const auto& [name, l] : levels_)
      if (l == level) return name;
    return level == 0 ? "" : "?";
  }
  std::map<std::string, int> levels_;
  static int KeyOf(char move) {
    switch (move) {
      case 'U': return kPuzzleKeyUp;
      case 'D': return kPuzzleKeyDown;
      case 'L': return kPuzzleKeyLeft;
      default: return kPuzzleKeyRight;
    }
  }
  // The frame of the current level as the game should draw it.
  static std::vector<Placement> Expected() {
    const int index = PuzzleCaisses_GetLevelIndex();
    const CaissesLevel& level = PuzzleCaisses_GetLevel(index);
    std::vector<Placement> p = {{kBack, index, kBackShape, 0, 0},
                                {kBout, 0, kButtonShape, 50, 50},
                                {kBout, 1, kButtonShape, 650, 50},
                                {kFleches, 0, kArrowShape, 700, 500},
                                {kFleches, 1, kArrowShape, 710, 490},
                                {kFleches, 2, kArrowShape, 690, 490},
                                {kFleches, 3, kArrowShape, 700, 480}};
    const int drop = index == 0 ? 1 : 0;
    for (int r = 0; r < level.rows; ++r)
      for (int c = 0; c < level.columns; ++c) {
        const int x0 = level.originX + c * 50, y0 = level.originY + r * 50;
        const int code = level.grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
        if (code == 3) p.push_back({kBloc, 0, kBoxShape, x0, y0 + drop});
        if (code == 5) p.push_back({kBloc, 1, kBoxShape, x0, y0 + drop});
        if (code == 4) p.push_back({kBloc, 2, kTargetShape, x0 + 25, y0 + 25});
      }
    return p;
  }
};

TEST_F(PuzzleCaissesTest, LevelsHaveAsManyTargetsAsBoxesAndCentredOrigins) {
  PuzzleCaisses_BuildLevels();
  const int origins[4][2] = {{200, 100}, {175, 75}, {150, 125}, {250, 100}};
  for (int i = 0; i < kCaissesLevels; ++i) {
    SCOPED_TRACE(i);
    const CaissesLevel& level = PuzzleCaisses_GetLevel(i);
    EXPECT_EQ(level.originX, origins[i][0]);
    EXPECT_EQ(level.originY, origins[i][1]);
    int boxes = 0, targets = 0;
    for (int r = 0; r < level.rows; ++r)
      for (int c = 0; c < level.columns; ++c) {
        const int code = level.grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
        boxes += code == 3 || code == 5;
        targets += code == 4 || code == 5;
      }
    EXPECT_GT(boxes, 0);
    EXPECT_EQ(boxes, targets);
  }
}

TEST_F(PuzzleCaissesTest, SolutionsPlayedKeyByKeyWinAndTheScenarioClosesTheGame) {
  const size_t lengths[kCaissesLevels] = {10, 89, 114, 33};
  StartCaisses();
  const double frameTimes[] = {1.0 / 60.0, 1.0 / 15.0, 0.5};
  for (int i = 0; i < kCaissesLevels; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(PuzzleCaisses_GetLevelIndex(), i);
    const std::string moves = Solve(PuzzleCaisses_GetLevel(i));
    EXPECT_EQ(moves.size(), lengths[i]) << moves;
    for (size_t m = 0; m < moves.size(); ++m) {
      Key(KeyOf(moves[m]));
      Frame(frameTimes[m % 3]);
      EXPECT_EQ(Menu_GetLastKey(), 0);
    }
    if (i < kCaissesLevels - 1) {
      // The next level starts in the same frame, at its start, and is drawn.
      EXPECT_EQ(PuzzleCaisses_GetLevelIndex(), i + 1);
      const CaissesLevel& next = PuzzleCaisses_GetLevel(i + 1);
      EXPECT_EQ(PuzzleCaisses_Player()[0], next.start[0]);
      EXPECT_EQ(PuzzleCaisses_Player()[1], next.start[1]);
    }
  }
  EXPECT_EQ(Var("CAISSES_GAGNE"), 1);
  EXPECT_EQ(ZorMain_GetMode(), 21);
  // The next frame's "/puz" block closes the game; nothing more was presented.
  const uint64_t presented = Presented();
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Presented(), presented);
  EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
  EXPECT_EQ(ZorConfig_Get().puzzles[0], 1);
}

TEST_F(PuzzleCaissesTest, QuitButtonEndsTheGameWithoutDrawingAndKeepsTheClick) {
  StartCaisses();
  Frame();
  const uint64_t presented = Presented();
  Click(655, 60);
  Frame();
  EXPECT_EQ(Var("CAISSES_QUIT"), 1);
  EXPECT_TRUE(ZorNav_State().clickPending);
  EXPECT_EQ(Presented(), presented);
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

TEST_F(PuzzleCaissesTest, MoveRules) {
  struct Row {
    const char* what;
    int next, beyond;
    int nextAfter, beyondAfter;
    bool moves;
    const char* sound;
  };
  const Row rows[] = {
      {"walk on floor", 0, 1, 0, 1, true, nullptr},
      {"walk on a target", 4, 1, 4, 1, true, nullptr},
      {"push onto floor", 3, 0, 0, 3, true, "caisse_sfx.wav"},
      {"push onto a target", 3, 4, 0, 5, true, "caisse_ok.wav"},
      {"push off a target onto floor", 5, 0, 4, 3, true, "caisse_sfx.wav"},
      {"push off a target onto a target", 5, 4, 4, 5, true, "caisse_ok.wav"},
      {"push into a wall", 3, 1, 3, 1, false, nullptr},
      {"push into the outside", 3, 2, 3, 2, false, nullptr},
      {"push into a box", 3, 3, 3, 3, false, nullptr},
      {"push into a box on a target", 5, 5, 5, 5, false, nullptr},
      {"walk into a wall", 1, 0, 1, 0, false, nullptr},
  };
  StartCaisses();
  MeasureSounds();
  PuzzleCaisses_SetLevelIndex(3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PuzzleCaisses_BuildLevels();
    CaissesLevel& level = PuzzleCaisses_GetLevel(3);
    level.grid[1][1] = 0;
    level.grid[1][2] = row.next;
    level.grid[1][3] = row.beyond;
    PuzzleCaisses_Player() = CVector2(1.0f, 1.0f);
    ZorSound_StopAllSfx();
    PuzzleCaisses_TryMove(0, 1);
    EXPECT_EQ(level.grid[1][2], row.nextAfter);
    EXPECT_EQ(level.grid[1][3], row.beyondAfter);
    EXPECT_EQ(PuzzleCaisses_Player()[1], row.moves ? 2.0f : 1.0f);
    EXPECT_EQ(Heard(), row.sound ? row.sound : "");
  }
  // At the grid's edges nothing outside is read or moved: a box on the last column, a player on
  // the first row or column.
  PuzzleCaisses_BuildLevels();
  CaissesLevel& level = PuzzleCaisses_GetLevel(3);
  level.grid[1][4] = 0;
  level.grid[1][5] = 3;
  PuzzleCaisses_Player() = CVector2(1.0f, 4.0f);
  PuzzleCaisses_TryMove(0, 1);
  EXPECT_EQ(PuzzleCaisses_Player()[1], 4.0f);
  EXPECT_EQ(level.grid[1][5], 3);
  for (CVector2 at : {CVector2(0.0f, 2.0f), CVector2(2.0f, 0.0f), CVector2(7.0f, 2.0f)}) {
    PuzzleCaisses_Player() = at;
    PuzzleCaisses_TryMove(at[0] == 0.0f ? -1 : at[0] == 7.0f ? 1 : 0, at[1] == 0.0f ? -1 : 0);
    EXPECT_EQ(PuzzleCaisses_Player()[0], at[0]);
    EXPECT_EQ(PuzzleCaisses_Player()[1], at[1]);
  }
  // A target walked on and off stays a target.
  PuzzleCaisses_BuildLevels();
  level.grid[1][2] = 4;
  level.grid[1][3] = 0;
  PuzzleCaisses_Player() = CVector2(1.0f, 1.0f);
  PuzzleCaisses_TryMove(0, 1);
  PuzzleCaisses_TryMove(0, 1);
  EXPECT_EQ(level.grid[1][2], 4);
  EXPECT_EQ(PuzzleCaisses_Player()[1], 3.0f);
}

TEST_F(PuzzleCaissesTest, ButtonsArrowsAndKeys) {
  StartCaisses();
  FigureToItsFirstSprite();
  // Level 0 starts at (4, 4): the arrows move it (up, down, right into a wall, left pushing a
  // box); a click elsewhere is dropped.
  struct Step {
    int x, y;
    float row, column;
  };
  const Step steps[] = {{700, 480, 3, 4}, {702, 502, 4, 4}, {712, 492, 4, 4}, {690, 490, 4, 3},
                        {100, 100, 4, 3}};
  for (const Step& s : steps) {
    Click(s.x, s.y);
    Frame();
    EXPECT_FALSE(ZorNav_State().clickPending);
    EXPECT_EQ(PuzzleCaisses_Player()[0], s.row);
    EXPECT_EQ(PuzzleCaisses_Player()[1], s.column);
  }
  // A held key moves once; another key stays set and does nothing.
  Key(kPuzzleKeyRight);
  Frames(3);
  EXPECT_EQ(PuzzleCaisses_Player()[1], 4.0f);
  Key(50);
  Frame();
  EXPECT_EQ(Menu_GetLastKey(), 50);
  // A click and a key in one frame: the click first (left walks to (4, 3), then up pushes the
  // box at (3, 3); the other order would end at (3, 4)).
  Click(690, 490);
  Key(kPuzzleKeyUp);
  Frame();
  EXPECT_EQ(PuzzleCaisses_Player()[0], 3.0f);
  EXPECT_EQ(PuzzleCaisses_Player()[1], 3.0f);

  // Restart in the middle of level 2: every grid as built, the player at level 2's start.
  PuzzleCaisses_SetLevelIndex(2);
  PuzzleCaisses_GetLevel(2).grid[3][4] = 0;
  PuzzleCaisses_GetLevel(0).grid[3][3] = 0;
  PuzzleCaisses_Player() = CVector2(1.0f, 2.0f);
  Click(60, 60);
  Frame();
  EXPECT_EQ(PuzzleCaisses_GetLevelIndex(), 2);
  EXPECT_EQ(PuzzleCaisses_GetLevel(2).grid[3][4], 3);
  EXPECT_EQ(PuzzleCaisses_GetLevel(0).grid[3][3], 3);
  EXPECT_EQ(PuzzleCaisses_Player()[0], 3.0f);
  EXPECT_EQ(PuzzleCaisses_Player()[1], 2.0f);
  std::string where;
  EXPECT_EQ(Golden([] {
              std::vector<Placement> p = Expected();
              p.push_back({kPerso, 0, kPersoShape, 150 + 2 * 50 + 25, 125 + 3 * 50 + 25});
              return p;
            }(), &where), 0) << where;
}

TEST_F(PuzzleCaissesTest, GoldenFramesAndTheFigureAnimation) {
  StartCaisses();
  FigureToItsFirstSprite();
  // Four sprites a second over the bank's three: 0 at start, 1 after 0.25 s, back to 0 at 0.75 s.
  const struct {
    double seconds;
    int sprite;
  } frames[] = {{0.1, 0}, {0.2, 1}, {0.25, 2}, {0.25, 0}};
  for (const auto& f : frames) {
    Frame(f.seconds);
    std::vector<Placement> p = Expected();
    p.push_back({kPerso, f.sprite, kPersoShape, 200 + 4 * 50 + 25, 100 + 4 * 50 + 25});
    std::string where;
    EXPECT_EQ(Golden(p, &where), 0) << where;
  }
}

TEST_F(PuzzleCaissesTest, ALevelPastTheLastIsTheWonGameStill) {
  StartCaisses();
  Frame();
  Var("CAISSES_GAGNE") = 0;
  PuzzleCaisses_SetLevelIndex(4);
  const uint64_t presented = Presented();
  Frame();
  EXPECT_EQ(Var("CAISSES_GAGNE"), 1);
  EXPECT_EQ(Presented(), presented);
}

TEST_F(PuzzleCaissesTest, MissingFilesAndOddFrameTimesRunClean) {
  for (const char* bank : {"caisses_back.spr", "caisses_bloc.spr", "caisses_bout.spr", "caisses_perso.spr",
                           "caisses_fleches.spr"})
    std::filesystem::remove(ZorFile_NativePath(ZorFile_GetSprPath(bank)));
  std::filesystem::remove(ZorFile_NativePath(ZorFile_GetSfxPath("caisse_ok.wav")));
  StartCaisses();
  for (double t : {0.0, 10.0, 1.0 / 60.0}) {
    Key(kPuzzleKeyUp);
    Click(700, 500);
    Frame(t);
  }
  EXPECT_EQ(ZorMain_GetMode(), 21);
  EXPECT_TRUE(Logged("ZorSpr_Aff() : handle invalide."));
}

TEST_F(PuzzleCaissesTest, NoAllocationOverAThousandFramesOfPlay) {
  StartCaisses();
  Frames(3);
  const long allocations = testsupport::CountAllocations([&] {
    const int keys[] = {kPuzzleKeyLeft, kPuzzleKeyRight};
    for (int i = 0; i < 1000; ++i) {
      if (i % 10 == 0) Key(keys[(i / 10) % 2]);
      Frame();
    }
  });
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(ZorMain_GetMode(), 21);
}

}  // namespace
