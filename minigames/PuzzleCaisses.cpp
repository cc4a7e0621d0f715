/*
 * Runs a grid puzzle in which the player pushes boxes until no plain box is left, level after
 * level. All the mutable data sits in one shared state that the functions reach through S(). Init
 * has to come first: it opens the banks, builds every level from the text table and puts the
 * player on the first start cell. After that each Continue call turns a click or an arrow key into
 * a move, tests for a solved level, then draws. Two scenario variables carry the result out, and
 * once either is non-zero Continue neither moves nor draws.
 */
#include "minigames/PuzzleCaisses.h"

#include "app/FloatInt.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleFrame.h"
#include "ui/ZorSpr.h"

namespace {

// The values index both kBankNames and State::banks, so the enumerators and the names have to stay
// in the same order; kBankCount sizes the arrays.
enum Bank { kBack, kBloc, kBout, kPerso, kFleches, kBankCount };
constexpr const char* kBankNames[kBankCount] = {"caisses_back.spr", "caisses_bloc.spr", "caisses_bout.spr",
                                                "caisses_perso.spr", "caisses_fleches.spr"};
enum Sound { kSoundOk, kSoundPush, kSoundCount };
constexpr const char* kSoundNames[kSoundCount] = {"caisse_ok.wav", "caisse_sfx.wav"};

// Init clears both variables. Passing the last level sets this one, and a click on the second
// kBout sprite sets kQuit.
const PuzzleVar kGagne("CAISSES_GAGNE");
const PuzzleVar kQuit("CAISSES_QUIT");

// Only the first `rows` entries of rowsText are read, the rest staying null, and each of those
// needs at least `columns` characters.
struct LevelText {
  int columns, rows, startRow, startColumn;
  const char* rowsText[kCaissesMaxSide];
};

// Each row written as its cells' codes from column 0.
constexpr LevelText kLevelTexts[kCaissesLevels] = {
    {8, 8, 4, 4,
     {"22111222", "22141222", "22101111", "11130341", "14030111", "11113122", "22214122", "22211122"}},
    {9, 9, 1, 1,
     {"111112222", "100012222", "103312111", "103012141", "111011141", "211000041", "210001001",
      "210001111", "211111222"}},
    {10, 7, 3, 2,
     {"2111111122", "2100000111", "1131110001", "1000300301", "1044103011", "1144100012",
      "2111111112"}},
    {6, 8, 2, 1, {"211112", "110012", "103012", "113011", "110301", "143001", "144541", "111111"}},
};

struct State {
  bool loaded = false;
  int level = 0;
  CVector2 player;  // (row, column)
  float animation = 0.0f;
  std::array<CaissesLevel, kCaissesLevels> levels{};
  std::array<SprBankHandle, kBankCount> banks;
  std::array<CString, kSoundCount> sounds;
};

// The static is built on the first call, so using it does not depend on the order in which the
// globals of different files are initialised.
State& S() {
  static State state;
  return state;
}

int Index(float v) { return SaturatingTruncToInt32(v); }

// Whether the cell `steps` cells away from the player in direction (dr, dc) lies inside the
// grid, tested on the player's position as the game has always done.
bool Inside(const CaissesLevel& level, const CVector2& p, int dr, int dc, int steps) {
  const float r = p[0], c = p[1];
  // With 8 rows and the player on row 5, two steps down gives 7 - 1 = 6 > 5, so row 7 is still
  // inside; from row 6 the test 6 > 6 fails. Towards zero, two steps need a row or column above 1.
  const float k = static_cast<float>(steps - 1);
  if (dr > 0) return static_cast<float>(level.rows - 1) - k > r;
  if (dr < 0) return r > k;
  if (dc > 0) return static_cast<float>(level.columns - 1) - k > c;
  return c > k;
}

void Play(Sound sound) { ZorSound_PlaySfx(S().sounds[sound]); }

void PutPlayerOnStart() {
  State& s = S();
  if (s.level >= 0 && s.level < kCaissesLevels) s.player = s.levels[static_cast<size_t>(s.level)].start;
}

}  // namespace

// An index out of range yields level 0 rather than reading past the array.
CaissesLevel& PuzzleCaisses_GetLevel(int index) {
  return S().levels[static_cast<size_t>(index >= 0 && index < kCaissesLevels ? index : 0)];
}
int PuzzleCaisses_GetLevelIndex() { return S().level; }
void PuzzleCaisses_SetLevelIndex(int index) { S().level = index; }
CVector2& PuzzleCaisses_Player() { return S().player; }

// Rebuilds all the levels, not just the current one, and thereby undoes every push. The level
// index and the player are left alone, so callers follow up with PutPlayerOnStart.
void PuzzleCaisses_BuildLevels() {
  for (int i = 0; i < kCaissesLevels; ++i) {
    const LevelText& text = kLevelTexts[i];
    CaissesLevel& level = S().levels[static_cast<size_t>(i)];
    level = CaissesLevel{};
    level.cellWidth = 50;
    level.cellHeight = 50;
    level.columns = text.columns;
    level.rows = text.rows;
    level.start = CVector2(static_cast<float>(text.startRow), static_cast<float>(text.startColumn));
    // Centred on the surface.
    level.originX = (kPuzzleWidth - level.columns * level.cellWidth) / 2;
    level.originY = (kPuzzleHeight - level.rows * level.cellHeight) / 2;
    for (int r = 0; r < text.rows; ++r)
      for (int c = 0; c < text.columns; ++c)
        level.grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = text.rowsText[r][c] - '0';
  }
}

// Looks only for boxes off a target, so targets left empty do not matter and a level without a
// plain box counts as solved.
bool PuzzleCaisses_IsSolved() {
  const State& s = S();
  if (s.level < 0 || s.level >= kCaissesLevels) return false;
  const CaissesLevel& level = s.levels[static_cast<size_t>(s.level)];
  for (int r = 0; r < level.rows; ++r)
    for (int c = 0; c < level.columns; ++c)
      if (level.grid[static_cast<size_t>(r)][static_cast<size_t>(c)] == kCaisseBox) return false;
  return true;
}

// Expects one of dr and dc to be 1 or -1 and the other 0. The player either walks one cell, pushes
// a single box one cell, or stays put with the grid unchanged.
void PuzzleCaisses_TryMove(int dr, int dc) {
  State& s = S();
  if (s.level < 0 || s.level >= kCaissesLevels) return;
  CaissesLevel& level = s.levels[static_cast<size_t>(s.level)];
  const int r = Index(s.player[0]), c = Index(s.player[1]);
  auto cell = [&level](int row, int column) -> int32_t& {
    return level.grid[static_cast<size_t>(row)][static_cast<size_t>(column)];
  };
  const bool nextInside = Inside(level, s.player, dr, dc, 1);
  const bool beyondInside = Inside(level, s.player, dr, dc, 2);
  if (nextInside) {
    const int32_t next = cell(r + dr, c + dc);
    if (next == kCaisseFloor || next == kCaisseTarget) {
      s.player = CVector2(static_cast<float>(r + dr), static_cast<float>(c + dc));
      return;
    }
  }
  // Having two cells inside implies that the next one is too, so both lookups below stay in the
  // grid. A box with the grid's edge right behind it cannot be pushed.
  if (!beyondInside) return;
  int32_t& next = cell(r + dr, c + dc);
  if (next != kCaisseBox && next != kCaisseBoxOnTarget) return;
  int32_t& beyond = cell(r + 2 * dr, c + 2 * dc);
  if (beyond == kCaisseFloor) {
    Play(kSoundPush);
    beyond = kCaisseBox;
  } else if (beyond == kCaisseTarget) {
    Play(kSoundOk);
    beyond = kCaisseBoxOnTarget;
  } else {
    // Anything else behind the box, a second box included, blocks the push; nothing has been
    // written yet.
    return;
  }
  // The cell the box leaves gets back what was under it: a box on a target uncovers the target, a
  // plain box uncovers floor.
  next = next == kCaisseBox ? kCaisseFloor : kCaisseTarget;
  s.player = CVector2(static_cast<float>(r + dr), static_cast<float>(c + dc));
}

void PuzzleCaisses_Init() {
  State& s = S();
  s.loaded = true;
  ZorRandom_SeedWithTime();
  PuzzleFrame_OpenBanks(kBankNames, s.banks);
  PuzzleFrame_SetCursor();
  s.level = 0;
  // The levels must be built before the player is placed, because the start cell is read from
  // them.
  PuzzleCaisses_BuildLevels();
  PutPlayerOnStart();
  kGagne.Set(0);
  kQuit.Set(0);
  PuzzleFrame_LoadSounds(kSoundNames, s.sounds);
  PuzzleCaisses_Start();
}

void PuzzleCaisses_Start() { PuzzleFrame_Start(21, 0); }

void PuzzleCaisses_Continue() {
  State& s = S();
  if (!s.loaded) return;
  PuzzleFrame_HandOver();
  // A level index past the last (the scenario cleared CAISSES_GAGNE and re-entered without a new
  // Init) is the won game still.
  if (s.level < 0 || s.level >= kCaissesLevels) kGagne.Set(1);
  if (kGagne.Get() != 0 || kQuit.Get() != 0) return;

  if (PuzzleFrame_Clicked()) {
    const SprBankHandle& bout = s.banks[kBout];
    const SprBankHandle& fleches = s.banks[kFleches];
    // The bank, sprite and position of each hit test repeat those used in PuzzleCaisses_Draw; move
    // a button in both places.
    if (PuzzleFrame_Hit(bout, 0, 50, 50)) {
      PuzzleCaisses_BuildLevels();
      PutPlayerOnStart();
    } else if (PuzzleFrame_Hit(bout, 1, 650, 50)) {
      kQuit.Set(1);
      return;
    } else if (PuzzleFrame_Hit(fleches, 0, 700, 500)) {
      PuzzleCaisses_TryMove(1, 0);
    } else if (PuzzleFrame_Hit(fleches, 1, 710, 490)) {
      PuzzleCaisses_TryMove(0, 1);
    } else if (PuzzleFrame_Hit(fleches, 2, 690, 490)) {
      PuzzleCaisses_TryMove(0, -1);
    } else if (PuzzleFrame_Hit(fleches, 3, 700, 480)) {
      PuzzleCaisses_TryMove(-1, 0);
    }
    PuzzleFrame_ClearClick();
  }
  // Keys are handled apart from clicks, so one call can make two moves. Only the four arrows are
  // cleared here.
  switch (PuzzleFrame_Key()) {
    case kPuzzleKeyUp: PuzzleCaisses_TryMove(-1, 0); PuzzleFrame_ClearKey(); break;
    case kPuzzleKeyLeft: PuzzleCaisses_TryMove(0, -1); PuzzleFrame_ClearKey(); break;
    case kPuzzleKeyRight: PuzzleCaisses_TryMove(0, 1); PuzzleFrame_ClearKey(); break;
    case kPuzzleKeyDown: PuzzleCaisses_TryMove(1, 0); PuzzleFrame_ClearKey(); break;
    default: break;
  }

  if (PuzzleCaisses_IsSolved()) {
    // The next level's grid is already built, so only the player has to be placed. After the last
    // level the index stays one past the end, which the range checks elsewhere allow for.
    ++s.level;
    if (s.level >= kCaissesLevels) {
      kGagne.Set(1);
      return;
    }
    PutPlayerOnStart();
  }
  PuzzleCaisses_Draw();
}

void PuzzleCaisses_Draw() {
  State& s = S();
  if (s.level < 0 || s.level >= kCaissesLevels) return;
  const CaissesLevel& level = s.levels[static_cast<size_t>(s.level)];
  PuzzleFrame_BeginDraw();
  ZorSpr_Aff(s.banks[kBack], s.level, 0, 0, 1.0f);
  ZorSpr_Aff(s.banks[kBout], 0, 50, 50, 1.0f);
  ZorSpr_Aff(s.banks[kBout], 1, 650, 50, 1.0f);
  ZorSpr_Aff(s.banks[kFleches], 0, 700, 500, 1.0f);
  ZorSpr_Aff(s.banks[kFleches], 1, 710, 490, 1.0f);
  ZorSpr_Aff(s.banks[kFleches], 2, 690, 490, 1.0f);
  ZorSpr_Aff(s.banks[kFleches], 3, 700, 480, 1.0f);
  // Level 0's boxes sit one pixel lower on its background.
  const int boxDrop = s.level == 0 ? 1 : 0;
  for (int r = 0; r < level.rows; ++r)
    for (int c = 0; c < level.columns; ++c) {
      const int x0 = level.originX + c * level.cellWidth;
      const int y0 = level.originY + r * level.cellHeight;
      switch (level.grid[static_cast<size_t>(r)][static_cast<size_t>(c)]) {
        case kCaisseBox: ZorSpr_Aff(s.banks[kBloc], 0, x0, y0 + boxDrop, 1.0f); break;
        case kCaisseBoxOnTarget: ZorSpr_Aff(s.banks[kBloc], 1, x0, y0 + boxDrop, 1.0f); break;
        case kCaisseTarget:
          ZorSpr_Aff(s.banks[kBloc], 2, x0 + level.cellWidth / 2, y0 + level.cellHeight / 2, 1.0f);
          break;
        default: break;
      }
    }
  s.animation += ZorMain_GetFrameTime() * 4.0f;
  // Written as a negated "less than" so that a NaN or an empty bank also falls back to 0. With 8
  // sprites, 7.9 shows sprite 7 and 8.0 wraps to sprite 0.
  if (!(s.animation < static_cast<float>(ZorSpr_GetNbSpr(s.banks[kPerso])))) s.animation = 0.0f;
  // The player is (row, column), so x comes from element 1 and y from element 0. The sprite is
  // placed at the cell's centre, as targets are, while boxes are placed at its corner: column 4 of
  // 50-wide cells gives originX + 225.
  const float x = static_cast<float>(level.originX) + s.player[1] * static_cast<float>(level.cellWidth) +
                  static_cast<float>(level.cellWidth) / 2.0f;
  const float y = static_cast<float>(level.originY) + s.player[0] * static_cast<float>(level.cellHeight) +
                  static_cast<float>(level.cellHeight) / 2.0f;
  ZorSpr_Aff(s.banks[kPerso], SaturatingTruncToInt32(s.animation), SaturatingTruncToInt32(x),
             SaturatingTruncToInt32(y), 1.0f);
  PuzzleFrame_EndDraw();
}

void PuzzleCaisses_Close() {
  State& s = S();
  PuzzleFrame_Close(s.banks, s.sounds);
}
