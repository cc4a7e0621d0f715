/*
 * Runs a game in which a frog hops up rows of moving vehicles and platforms to reach a symbol and
 * leave by the top of each of four levels. Init opens the banks, fills the rows, measures the
 * sprites and ends in Start. Continue then does one frame: time, quit button, picture change or
 * jump, vehicles, ride, collisions, symbol, drawing. All of it works on the shared g_frog, where
 * the frog's row picks the vehicles tested against it. FROG_GAGNE or FROG_QUIT, once nonzero,
 * stops play until Start clears both.
 */
#include "minigames/PuzzleFrogger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Clock.h"
#include "app/FloatInt.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/Blit.h"
#include "gfx/Rectangle.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleFrame.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorDial.h"

namespace {

PuzzleFroggerState g_frog;
PuzzleVar g_debut("FROG_DEBUT");
PuzzleVar g_gagne("FROG_GAGNE");
PuzzleVar g_quit("FROG_QUIT");
PuzzleVar g_traverse("FROG_TRAVERSE_UNE_RUE");
PuzzleVar g_symbolVars[kFroggerLevels] = {PuzzleVar("FROG_PREMIER_SYMB"), PuzzleVar("FROG_DEUXIEME_SYMB"),
                                          PuzzleVar("FROG_TROISIEME_SYMB"), PuzzleVar("FROG_QUATRIEME_SYMB")};

constexpr int32_t kMode = 17;
constexpr int32_t kPuzzlesIndex = 4;
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int32_t kStartX = 400;
// Also the margin at both sides: a frog at x 40 or less cannot step left, one at 760 or more
// cannot step right, so a step ends within 1 to 799.
constexpr int32_t kSideStep = 40;
// The half width of whatever a bank that cannot be measured should have given.
constexpr int32_t kUnmeasuredHalfWidth = 20;

const char* const kBankNames[kFrogBankCount] = {
    "F_Vr1.spr", "F_BAR_D.spr", "F_BAR_G.spr", "F_MUR_G.spr", "F_LIM_D.spr", "F_vi.spr",
    "F_S1.spr",  "F_S2.spr",    "F_S3.spr",    "F_S4.spr",    "F_JA.spr",    "F_qu.spr",
    "F_FL.spr",  "F_E1.spr",    "F_E2.spr",    "F_E3.spr",    "F_E4.spr"};

struct RowVehicle {
  int32_t x;
  int32_t frame;
};
// One row as it is laid out at the start. InitRows copies it into each level's rows, so changing a
// line here changes all four levels.
struct RowLayout {
  float y;
  // Kind 2 kills a frog that stands on the row without a platform under it; the other kinds do
  // nothing by themselves.
  int32_t kind;
  // Types below 10 kill on contact, types from 10 up carry the frog.
  int32_t type;
  // Pixels per second, one value for each level; negative runs to the left.
  float speed[kFroggerLevels];
  RowVehicle vehicles[2];
  int32_t vehicleCount;
  RowVehicle extra[2];  // on levels 3 and 4 only
  int32_t extraCount;
};

// Rows 0 to 10 of every level; rows 11 to 19 stay empty.
constexpr RowLayout kRowLayouts[11] = {
    {530, 0, 0, {0, 0, 0, 0}, {}, 0, {}, 0},
    {470, 1, 1, {-30, -30, -50, -60}, {{600, 0}, {110, 1}}, 2, {}, 0},
    {430, 1, 0, {30, 30, 50, 60}, {{750, 0}, {100, 1}}, 2, {}, 0},
    {350, 2, 20, {-60, -60, -60, -70}, {{150, 0}, {450, 1}}, 2, {}, 0},
    {310, 2, 21, {60, 60, 60, 70}, {{0, 0}, {500, 2}}, 2, {}, 0},
    {230, 1, 1, {-90, -90, -90, -90}, {{400, 0}, {700, 1}}, 2, {{50, 0}, {520, 1}}, 2},
    {190, 1, 0, {90, 90, 90, 90}, {{300, 0}, {600, 1}}, 2, {{450, 0}, {100, 1}}, 2},
    {110, 2, 20, {-120, -120, -120, -120}, {{550, 0}, {300, 1}}, 2, {}, 0},
    {70, 2, 21, {120, 120, 120, 120}, {{200, 0}, {400, 2}}, 2, {}, 0},
    {15, 0, 0, {0, 0, 0, 0}, {}, 0, {}, 0},
    {-20, 0, 0, {0, 0, 0, 0}, {}, 0, {}, 0},
};

SprBankHandle& Bank(int32_t b) { return g_frog.banks[static_cast<size_t>(b)]; }

// Clamps both indices, so a level or row out of range gives the nearest existing row instead of
// reading outside the table.
FroggerRow& Row(int32_t level, int32_t row) {
  return g_frog.rows[std::clamp(level, 1, kFroggerLevels) - 1][std::clamp(row, 0, kFroggerRows - 1)];
}
FroggerRow& CurrentRow(int32_t row) { return Row(g_frog.level, row); }

float FrameTime() {
  const float dt = ZorMain_GetFrameTime();
  return std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;  // a broken clock moves nothing
}

// Half of sprite 0's width, truncated; a bank that cannot be measured says so once per opening.
int32_t MeasureHalfWidth(int32_t bank, bool& warned) {
  if (!ZorSpr_IsValid(Bank(bank), 0)) {
    if (!warned)
      ZorError_Warning("PuzzleFrogger_Init() : %s sans sprite 0, demi-largeur %d.", kBankNames[bank],
                       kUnmeasuredHalfWidth);
    warned = true;
    return kUnmeasuredHalfWidth;
  }
  int32_t w = 0, h = 0;
  ZorSpr_GetSize(Bank(bank), 0, w, h);
  return w / 2;
}

// The bank whose width stands for a vehicle in collisions. It differs from DrawBankOf for type 20,
// which is drawn from one bar bank and measured on the other.
int32_t SizeBankOf(int32_t type) {
  switch (type) {
    case 0: return kFrogBankLimD;
    case 1: return kFrogBankMurG;
    default: return kFrogBankBarD;
  }
}

int32_t DrawBankOf(int32_t type) {
  switch (type) {
    case 0: return kFrogBankLimD;
    case 1: return kFrogBankMurG;
    case 20: return kFrogBankBarG;
    default: return kFrogBankBarD;
  }
}

void LoadPicture(CMipMapSurface& surface, int32_t level) {
  char name[16];
  std::snprintf(name, sizeof name, "IF%1d.tga", level);
  ZorFile_LoadTgaFile(ZorFile_GetMapPath(name), surface, ZorDisplay_GetPixelFormat());
}

// Puts the run back at the first level. Lives, symbols, time and pictures are left alone: Init and
// Start renew those.
void ResetRun() {
  g_frog.level = 1;
  g_frog.frog.row = 0;
  g_frog.frog.moving = false;
  g_frog.transition = false;
  g_frog.levelCompletePending = false;
}

// Distance as the game measures it: the root of the truncated square, truncated.
int32_t Distance(float dx, float dy) {
  // Both truncations favour contact: a true distance of 20.9 gives 436, then 20, and so still
  // touches at a limit of 20.
  const int32_t squared = SaturatingTruncToInt32(dx * dx + dy * dy);
  return SaturatingTruncToInt32(std::sqrt(static_cast<float>(std::max(0, squared))));
}

bool SymbolTaken(int32_t level) {
  return level >= 1 && level <= kFroggerLevels && g_frog.symbols[level - 1].taken != 0;
}

// Starts a jump in `direction` toward the target the caller set; false when the move is refused.
bool TryMove(int32_t direction) {
  FroggerFrog& f = g_frog.frog;
  int32_t targetX = f.x, targetY = f.y;
  // Directions are 0 up, 1 down, 2 left, 3 right.
  switch (direction) {
    case 0:
      if (f.row + 1 >= kFroggerRows) return false;
      // Row 9 stands at y 15, the only playing row at 20 or less, so from there a jump up means
      // leaving the level. From row 8 the frog still makes a normal jump, 70 - (70 - 15) = 15.
      if (f.y > 20) {
        targetY = f.y - SaturatingTruncToInt32(CurrentRow(f.row).y - CurrentRow(f.row + 1).y);
        // The row changes at take-off, not on landing, so during the flight the collisions already
        // look at the vehicles of the row ahead.
        f.row += 1;
      } else {
        // Levels 1 to 3 open once their symbol is taken. The last one waits for its variable to be
        // 3, while picking up the symbol sets it to 1 here, so the scenario has to raise it.
        const bool open = g_frog.level < kFroggerLevels ? SymbolTaken(g_frog.level) : g_symbolVars[3].Get() == 3;
        if (!open) return false;
        targetY = f.y - SaturatingTruncToInt32(CurrentRow(f.row).y - CurrentRow(f.row + 1).y);
        // Row 0 holds no vehicles and is not of kind 2, so nothing can kill the frog while it
        // flies out to y -20. It is also the row it enters the next level on.
        f.row = 0;
        g_frog.levelCompletePending = true;
      }
      break;
    case 1:
      if (f.y >= 510 || f.row <= 0) return false;
      f.row -= 1;
      // The row has already been lowered here, so row + 1 is the one being left: from row 2 to row
      // 1, 430 - 430 + 470 = 470.
      targetY = f.y - SaturatingTruncToInt32(CurrentRow(f.row + 1).y) + SaturatingTruncToInt32(CurrentRow(f.row).y);
      break;
    case 2:
      if (f.x <= kSideStep) return false;
      targetX = f.x - kSideStep;
      break;
    case 3:
      if (f.x >= kWidth - kSideStep) return false;
      targetX = f.x + kSideStep;
      break;
    default:
      return false;
  }
  // Refused moves have returned before this point, leaving the frog as it was. The progress is not
  // set here: Init, a landing and a death each leave it at 0, and a jump counts on that.
  f.targetX = targetX;
  f.targetY = targetY;
  f.startX = f.x;
  f.startY = f.y;
  f.direction = direction;
  f.moving = true;
  ZorSound_PlaySfx(g_frog.sfxJump);
  return true;
}

void Controls() {
  bool started = false;
  if (PuzzleFrame_Clicked()) {
    // The arrows in the order they are tested: the first hit decides, allowed or not.
    static constexpr struct {
      int32_t sprite, x, direction;
    } kArrows[4] = {{0, 770, 1}, {3, 769, 0}, {2, 765, 2}, {1, 775, 3}};
    for (const auto& arrow : kArrows) {
      if (PuzzleFrame_Hit(Bank(kFrogBankArrows), arrow.sprite, arrow.x, 575)) {
        started = TryMove(arrow.direction);
        break;
      }
    }
    PuzzleFrame_ClearClick();
  }
  // A jump started by an arrow button takes precedence, otherwise a key held in the same frame
  // would start a second one from the row just changed.
  if (!started) {
    // A held key is not cleared: the frog hops on as long as it is held.
    switch (PuzzleFrame_Key()) {
      case kPuzzleKeyUp: TryMove(0); break;
      case kPuzzleKeyLeft: TryMove(2); break;
      case kPuzzleKeyRight: TryMove(3); break;
      case kPuzzleKeyDown: TryMove(1); break;
      default: break;
    }
  }
  // A jump lets go of the platform at once, or the ride step of the same frame would still drag
  // the frog along. Continue attaches it again after the landing.
  if (g_frog.frog.moving) PuzzleFrogger_Detach();
}

void MoveVehicles(float dt) {
  for (FroggerRow& row : g_frog.rows[g_frog.level - 1]) {
    for (FroggerVehicle& v : row.vehicles) {
      const float h = static_cast<float>(v.halfWidth);
      const float span = static_cast<float>(kWidth) + 2.0f * h;
      // The wrap in one computation: a vehicle far off screen comes back in one step.
      if (v.speed > 0.0f && v.x > kWidth + h) {
        v.x -= span * std::ceil((v.x - (kWidth + h)) / span);
        while (v.x > kWidth + h) v.x -= span;  // float rounding only
      } else if (v.speed < 0.0f && v.x < -h) {
        v.x += span * std::ceil((-h - v.x) / span);
        while (v.x < -h) v.x += span;
      }
      // Moved after the wrap, so a vehicle may stand past the edge by one frame's step until the
      // next call.
      v.x += dt * v.speed;
    }
  }
}

// The platform under the frog, or null when there is none. The pointer leads into the row's
// vector, so it must not be kept across InitRows, which clears and refills it.
FroggerVehicle* Ridden() {
  const FroggerFrog& f = g_frog.frog;
  if (f.rideRow < 0) return nullptr;
  auto& vehicles = CurrentRow(f.rideRow).vehicles;
  if (f.rideIndex < 0 || f.rideIndex >= static_cast<int32_t>(vehicles.size())) return nullptr;
  return &vehicles[static_cast<size_t>(f.rideIndex)];
}

// One death; true when it was the last life (the frame ends).
bool DieEnds() {
  PuzzleFrogger_Die();
  return g_quit.Get() != 0;
}

}  // namespace

PuzzleFroggerState& PuzzleFrogger_State() { return g_frog; }

// One sprite for every 20 seconds gone: 0 at 300 seconds left, 5 at 200, 15 at 0.
int32_t PuzzleFrogger_GaugeSprite(float timeLeft) { return SaturatingTruncToInt32((300.0f - timeLeft) * 0.05f); }

void PuzzleFrogger_Init() {
  for (int32_t b = 0; b < kFrogBankCount; ++b) Bank(b) = ZorSpr_OpenBank(ZorFile_GetSprPath(kBankNames[b]));
  g_frog.current = 0;
  // Two pictures are held, the level being played and the one after it, so that the change of
  // level can show both without loading first.
  LoadPicture(g_frog.pictures[0], g_frog.level);
  if (g_frog.level + 1 <= kFroggerLevels) LoadPicture(g_frog.pictures[1], g_frog.level + 1);
  // Must come before the half widths are handed out below, since it creates the vehicles that
  // receive them.
  PuzzleFrogger_InitRows();
  PuzzleFrogger_InitSymbols();
  FroggerFrog& f = g_frog.frog;
  f.x = f.startX = kStartX;
  f.y = f.startY = SaturatingTruncToInt32(Row(g_frog.level, 0).y);
  // A new start stands on the bottom row, whatever the last run left.
  f.row = 0;
  f.moving = false;
  f.progress = 0.0f;
  PuzzleFrogger_Detach();
  bool warned[kFrogBankCount] = {};
  int32_t halfWidths[kFrogBankCount] = {};
  // These three are the banks SizeBankOf can return, so each vehicle finds a measured width.
  for (int32_t b : {kFrogBankLimD, kFrogBankMurG, kFrogBankBarD}) halfWidths[b] = MeasureHalfWidth(b, warned[b]);
  for (auto& level : g_frog.rows)
    for (FroggerRow& row : level)
      for (FroggerVehicle& v : row.vehicles) v.halfWidth = halfWidths[SizeBankOf(v.type)];
  f.halfWidth = MeasureHalfWidth(kFrogBankFrog, warned[kFrogBankFrog]);
  g_frog.symbolHalfWidth = MeasureHalfWidth(kFrogBankS1, warned[kFrogBankS1]);
  g_frog.lives = 3;
  PuzzleFrame_SetCursor();
  // Set after InitSymbols, which reads the flag to tell a first opening from a repeated one.
  g_frog.loaded = true;
  static const char* const kSounds[2] = {"frog_mort.wav", "frog_saute.wav"};
  CString paths[2];
  PuzzleFrame_LoadSounds(kSounds, paths);
  g_frog.sfxDeath = paths[0];
  g_frog.sfxJump = paths[1];
  PuzzleFrogger_Start();
}

// Clearing the won and quit variables is what lets Continue play again. The time is refilled here
// but the lives are not; those come from Init.
void PuzzleFrogger_Start() {
  g_debut.Set(1);
  g_gagne.Set(0);
  g_quit.Set(0);
  PuzzleFrame_Start(kMode, kPuzzlesIndex);
  g_frog.timeLeft = 300.0f;
}

void PuzzleFrogger_InitRows() {
  for (auto& level : g_frog.rows) {
    for (FroggerRow& row : level) {
      // Without this a second Init would add its vehicles to those of the first.
      row.vehicles.clear();
      row.y = 0.0f;
      row.kind = 0;
    }
  }
  for (int32_t l = 0; l < kFroggerLevels; ++l) {
    for (int32_t r = 0; r < 11; ++r) {
      const RowLayout& layout = kRowLayouts[r];
      FroggerRow& row = g_frog.rows[l][r];
      row.y = layout.y;
      row.kind = layout.kind;
      auto add = [&](const RowVehicle& rv) {
        FroggerVehicle v;
        v.x = static_cast<float>(rv.x);
        v.y = layout.y;
        v.speed = layout.speed[l];
        v.type = layout.type;
        v.frame = static_cast<float>(rv.frame);
        row.vehicles.push_back(v);
      };
      for (int32_t i = 0; i < layout.vehicleCount; ++i) add(layout.vehicles[i]);
      // Index 2 is level 3: the two upper rows of kind 1 get four vehicles instead of two from
      // there on.
      if (l >= 2)
        for (int32_t i = 0; i < layout.extraCount; ++i) add(layout.extra[i]);
    }
  }
}

void PuzzleFrogger_InitSymbols() {
  for (int32_t l = 0; l < kFroggerLevels; ++l) g_frog.symbols[l].bank = l < 2 ? kFrogBankS4 : kFrogBankS1;
  // An Init without a Close in between keeps the symbols already taken; Close clears the flag, and
  // the next Init then puts them all back.
  if (g_frog.loaded) return;
  for (int32_t l = 0; l < kFroggerLevels; ++l) {
    FroggerSymbol& s = g_frog.symbols[l];
    s.x = 400.0f;
    s.y = 15.0f;
    s.level = l + 1;
    s.opacity = 1.0f;
    s.taken = 0;
    s.blinkTimer = 0.5f;
  }
}

void PuzzleFrogger_Continue() {
  if (!g_frog.loaded) return;
  // Comes before the test of the two variables, so the scenario keeps running after the game has
  // been won or left.
  PuzzleFrame_HandOver();
  if (g_gagne.Get() != 0 || g_quit.Get() != 0) return;
  const float dt = FrameTime();
  FroggerFrog& f = g_frog.frog;

  // The load time noted at the end of a picture change is taken off here, so the player does not
  // pay for it. It is not cleared yet, because the jump below needs it too.
  if (g_frog.timeStarted)
    g_frog.timeLeft -= dt - g_frog.loadCompensation;
  else
    g_frog.timeStarted = true;  // the very first frame of the game does not count
  if (g_frog.timeLeft <= 0.00001f) {
    g_frog.timeLeft = 0.0f;
    ResetRun();
    g_quit.Set(1);
    return;
  }

  // Tested before the change of level and the steering, so the button answers even during a
  // transition or a jump.
  if (PuzzleFrame_Clicked() && PuzzleFrame_Hit(Bank(kFrogBankQuit), 0, 720, 575)) {
    ResetRun();
    g_quit.Set(1);
    PuzzleFrame_ClearClick();
    return;
  }

  if (g_frog.transition) {
    // The change of picture lasts two seconds. The function returns before the vehicles and
    // collisions, so the town stands still meanwhile.
    g_frog.transitionProgress += dt * 0.5f;
    if (g_frog.transitionProgress >= 1.0f) {
      g_frog.transitionProgress = 0.0f;
      g_frog.transition = false;
      f.direction = 0;
      // The frog hops into the new level by itself, from the bottom edge at 600 to row 0 at 530.
      // Being in a jump also makes the next frame go through the branch that clears the load time.
      f.moving = true;
      f.y = f.startY = kHeight;
      f.targetY = SaturatingTruncToInt32(CurrentRow(0).y);
      const double noted = GetClockTime();
      // The picture that has just slid in becomes the current one, and the slot it frees takes the
      // following level's. The level number was already raised on landing.
      g_frog.current = 1 - g_frog.current;
      if (g_frog.level + 1 <= kFroggerLevels) LoadPicture(g_frog.pictures[1 - g_frog.current], g_frog.level + 1);
      g_frog.loadCompensation = static_cast<float>(GetClockTime() - noted);
    }
    PuzzleFrogger_Draw();
    PuzzleFrame_ClearClick();
    return;
  }

  if (f.moving) {
    // A jump lasts a quarter of a second, whatever its length.
    f.progress += (dt - g_frog.loadCompensation) * 4.0f;
    g_frog.loadCompensation = 0.0f;
    const bool vertical = f.direction == 0 || f.direction == 1;
    // The position is worked out from the start of the jump each time, so truncation does not add
    // up: from 470 to 430, half way is 470 - 40 * 0.5 = 450.
    if (f.progress < 1.0f) {
      if (vertical)
        f.y = SaturatingTruncToInt32(static_cast<float>(f.startY) +
                                     static_cast<float>(f.targetY - f.startY) * f.progress);
      else
        f.x = SaturatingTruncToInt32(static_cast<float>(f.startX) +
                                     static_cast<float>(f.targetX - f.startX) * f.progress);
    } else {
      if (vertical)
        f.y = f.targetY;
      else
        f.x = f.targetX;
      f.startX = f.targetX;
      f.startY = f.targetY;
      f.progress = 0.0f;
      f.moving = false;
      if (g_frog.levelCompletePending) {
        g_frog.levelCompletePending = false;
        g_frog.level += 1;
        g_frog.transition = true;
        // Past the last level the game is won. The level must return to 1 before anything else
        // runs, as it indexes the rows and the picture banks.
        if (g_frog.level > kFroggerLevels) {
          g_gagne.Set(1);
          g_frog.level = 1;
          f.row = 0;
          f.moving = false;
          g_frog.transition = false;
          return;
        }
      }
      if (g_frog.level == 1 && f.row == 2) g_traverse.Set(1);
    }
  } else {
    Controls();
  }

  MoveVehicles(dt);

  // The frog moves by the difference of truncated positions, so no fraction is lost: with a
  // reference of 150 and the platform now at 148.6, it moves by 148 - 150 = -2. Attach renews the
  // reference further down in the same frame.
  if (const FroggerVehicle* platform = Ridden()) {
    f.x += SaturatingTruncToInt32(platform->x) - f.rideReferenceX;
    // A platform that carries the frog off either side costs a life, and this happens before the
    // platform itself wraps round.
    if (f.x < 0 || f.x > kWidth) {
      PuzzleFrogger_Detach();
      if (DieEnds()) return;
    }
  }

  {
    auto& vehicles = CurrentRow(f.row).vehicles;
    // Kept aside because a death inside the loop sends the frog to row 0, while the loop goes on
    // over the row it was in.
    const int32_t row = f.row;
    for (size_t i = 0; i < vehicles.size(); ++i) {
      const FroggerVehicle& v = vehicles[i];
      const float dx = static_cast<float>(f.x) - v.x, dy = static_cast<float>(f.y) - v.y;
      const int32_t d = Distance(dx, dy);
      // A platform takes a frog that has landed with its centre within the half width. A deadly
      // vehicle adds the frog's half width but also needs them close in height, so a wide one does
      // not hit a frog still far below: with a frog half width of 20, less than 30 pixels.
      if (v.type >= 10) {
        if (d <= v.halfWidth && !f.moving) PuzzleFrogger_Attach(row, static_cast<int32_t>(i));
      } else if (d <= v.halfWidth + f.halfWidth &&
                 static_cast<float>(std::abs(SaturatingTruncToInt32(dy))) < 1.5f * static_cast<float>(f.halfWidth)) {
        if (DieEnds()) return;
      }
    }
  }

  // Has to follow the loop above, which attaches a frog that has just landed; tested earlier, each
  // landing on a platform would kill.
  if (!f.moving && CurrentRow(f.row).kind == 2 && !Ridden()) {
    if (DieEnds()) return;
  }

  // Skipped once the exit jump has landed or is under way, since the frog then no longer plays
  // this level.
  if (!g_frog.transition && !g_frog.levelCompletePending) {
    for (int32_t l = 0; l < kFroggerLevels; ++l) {
      FroggerSymbol& s = g_frog.symbols[l];
      if (s.taken || s.level != g_frog.level) continue;
      const int32_t d = Distance(static_cast<float>(f.x) - s.x, static_cast<float>(f.y) - s.y);
      if (d <= f.halfWidth + g_frog.symbolHalfWidth) {
        // Opens the exit on levels 1 to 3 and switches the drawing to sprite 1; the variable tells
        // the scenario.
        s.taken = 1;
        g_symbolVars[l].Set(1);
      }
    }
  }

  PuzzleFrogger_Draw();
  // A click made during a jump is dropped here rather than kept for the landing.
  PuzzleFrame_ClearClick();
}

// Sends the frog back to the bottom row of the same level, with the time and the symbols as they
// stand. The third death resets the run and sets FROG_QUIT, which DieEnds reads to end the frame.
void PuzzleFrogger_Die() {
  ZorSound_PlaySfx(g_frog.sfxDeath);
  g_frog.lives -= 1;
  FroggerFrog& f = g_frog.frog;
  f.moving = false;
  f.x = f.startX = kStartX;
  f.y = f.startY = SaturatingTruncToInt32(CurrentRow(0).y);
  f.progress = 0.0f;
  f.row = 0;
  if (g_frog.lives <= 0) {
    ResetRun();
    g_quit.Set(1);
  }
}

// Called again in each frame the frog stands on the platform, which renews the reference the next
// ride step measures from. An index that names no vehicle ends in no ride at all.
void PuzzleFrogger_Attach(int32_t row, int32_t index) {
  FroggerFrog& f = g_frog.frog;
  f.rideRow = row;
  f.rideIndex = index;
  if (const FroggerVehicle* v = Ridden())
    f.rideReferenceX = SaturatingTruncToInt32(v->x);
  else
    PuzzleFrogger_Detach();
}

void PuzzleFrogger_Detach() {
  g_frog.frog.rideRow = -1;
  g_frog.frog.rideIndex = -1;
}

void PuzzleFrogger_Draw() {
  const float dt = FrameTime();
  PuzzleFrame_BeginDraw();
  CSurface& surface = *ZorDisplay_GetSurface();
  CMipMapSurface& current = g_frog.pictures[g_frog.current];
  CMipMapSurface& next = g_frog.pictures[1 - g_frog.current];
  constexpr uint32_t kKey = 0xFF000000u;
  if (g_frog.transition) {
    // The edge between the two pictures, moving down. At half way e is 300: the old picture's top
    // 300 lines fill the lower half and the new one's bottom 300 lines the upper half.
    const int32_t e = std::clamp(SaturatingTruncToInt32(kHeight * g_frog.transitionProgress), 0, kHeight);
    if (e < kHeight) BlitRect(surface, CRectangle(0, e, 799, 599), current, CRectangle(0, 0, 799, 599 - e), kKey);
    // At 0 the general case would end at line -1, so a single line is drawn instead.
    if (e == 0)
      BlitRect(surface, CRectangle(0, 0, 799, 0), next, CRectangle(0, 599, 799, 599), kKey);
    else
      BlitRect(surface, CRectangle(0, 0, 799, e - 1), next, CRectangle(0, 600 - e, 799, 599), kKey);
  } else {
    BlitRect(surface, CRectangle(0, 0, 799, 599), current, CRectangle(0, 0, 799, 599), kKey);
    const SprBankHandle& strip = Bank(kFrogBankE1 + g_frog.level - 1);
    const int32_t strips = ZorSpr_GetNbSpr(strip);
    g_frog.stripCounter += dt * 0.5f;
    // Written as a negation so that a counter that is not a number, or a bank without sprites,
    // also goes back to 0.
    if (!(g_frog.stripCounter < static_cast<float>(strips))) g_frog.stripCounter = 0.0f;
    if (strips > 0) {
      const int32_t n = SaturatingTruncToInt32(g_frog.stripCounter);
      ZorSpr_Aff(strip, n, 0, 30, 1.0f);
      // The second strip runs one sprite ahead of the first and wraps: with 4 sprites and a
      // counter of 3.2, they show 3 and 0. The test above keeps the division from meeting 0.
      ZorSpr_Aff(strip, SaturatingTruncToInt32(g_frog.stripCounter + 1.0f) % strips, 0, 270, 1.0f);
    }
    for (FroggerRow& row : g_frog.rows[g_frog.level - 1]) {
      for (FroggerVehicle& v : row.vehicles) {
        const SprBankHandle& bank = Bank(DrawBankOf(v.type));
        v.frame += dt;
        if (!(v.frame < static_cast<float>(ZorSpr_GetNbSpr(bank)))) v.frame = 0.0f;
        ZorSpr_Aff(bank, SaturatingTruncToInt32(v.frame), SaturatingTruncToInt32(v.x), SaturatingTruncToInt32(v.y),
                   1.0f);
      }
    }
    for (FroggerSymbol& s : g_frog.symbols) {
      if (s.level != g_frog.level) continue;
      const SprBankHandle& bank = Bank(s.bank);
      const int32_t x = SaturatingTruncToInt32(s.x), y = SaturatingTruncToInt32(s.y);
      if (s.taken) {
        ZorSpr_Aff(bank, 1, x, y, s.opacity);
      } else {
        // A symbol not yet taken blinks, half a second shown and half a second hidden. It can be
        // taken while hidden, as Continue does not look at this.
        s.blinkTimer -= dt;
        if (s.blinkTimer < 0.0f) {
          s.blinkTimer = 0.5f;
          s.visible = !s.visible;
        }
        if (s.visible) ZorSpr_Aff(bank, 0, x, y, s.opacity);
      }
    }
  }
  FroggerFrog& f = g_frog.frog;
  f.counter += dt * 3.0f;
  if (!(f.counter < static_cast<float>(ZorSpr_GetNbSpr(Bank(kFrogBankFrog))))) f.counter = 0.0f;
  ZorSpr_Aff(Bank(kFrogBankFrog), SaturatingTruncToInt32(f.counter), f.x, f.y, 1.0f);
  for (int32_t i = 0; i < g_frog.lives; ++i) ZorSpr_Aff(Bank(kFrogBankLife), 0, 275 + 26 * i, 575, 1.0f);
  ZorSpr_Aff(Bank(kFrogBankGauge), PuzzleFrogger_GaugeSprite(g_frog.timeLeft), 130, 575, 1.0f);
  ZorSpr_Aff(Bank(kFrogBankQuit), 0, 720, 575, 1.0f);
  ZorSpr_Aff(Bank(kFrogBankArrows), 1, 775, 575, 1.0f);
  ZorSpr_Aff(Bank(kFrogBankArrows), 3, 769, 575, 1.0f);
  ZorSpr_Aff(Bank(kFrogBankArrows), 0, 770, 575, 1.0f);
  ZorSpr_Aff(Bank(kFrogBankArrows), 2, 765, 575, 1.0f);
  PuzzleFrame_EndDraw();
}

void PuzzleFrogger_Close() {
  for (const SprBankHandle& bank : g_frog.banks) ZorSpr_CloseBank(bank);
  // A light conversation may still be speaking. Its sound is found through the current dialogue
  // and line numbers, so it is removed before the conversation is closed.
  if (ZorDial_IsLight()) {
    const CString voice = CDialogue::GetApcNameFromDial(ZorDial_GetNoDial(), ZorDial_GetNoReplique());
    if (ZorSound_IsSfxLoaded(voice)) ZorSound_RemoveSfx(voice);
    ZorDial_Close();
  }
  g_frog.pictures[0].Free();
  g_frog.pictures[1].Free();
  // Unlike the other games, a later STARTPUZZLE without INITPUZZLE finds it unloaded.
  g_frog.loaded = false;
  ZorDisplay_CloseStretchSurface();
  // Leaves level 1 for the next Init, which chooses its pictures and the frog's height by the
  // level it finds.
  ResetRun();
  ZorMain_SetMode(3);
  ZorSound_RemoveSfx(g_frog.sfxJump);
  ZorSound_RemoveSfx(g_frog.sfxDeath);
}
