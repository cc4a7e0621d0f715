/*
 * Runs a two-rider trail duel one frame at a time. Continue handles the quit click, then Step
 * steers, moves and crash-tests each rider in turn, and Draw paints the result. Everything works
 * on the shared g_tron, and crash tests and the computer's probes both rest on
 * PuzzleTron_SegmentsMeet. Init must come first, since it sets the arena and riders and clears the
 * two script variables; once either is non-zero, Continue neither steps nor draws.
 */
#include "minigames/PuzzleTron.h"

#include <algorithm>

#include "app/FloatInt.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "gfx/Draw2D.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleFrame.h"
#include "ui/Menu.h"

namespace {

PuzzleTronState g_tron;
PuzzleVar g_gagne("TRON_GAGNE");
PuzzleVar g_quit("TRON_QUIT");

constexpr int32_t kMode = 18;
constexpr int32_t kPuzzlesIndex = 7;
constexpr float kSlowSpeed = 50.0f;
constexpr float kBoostSpeed = 150.0f;
// Computer tuning (the one level the game plays).
constexpr int32_t kLookAheadFirst = 8;
// Pixels ahead of the head; the pause below is in seconds and the side probes are again in pixels.
constexpr int32_t kLookAheadLast = 10;
constexpr float kDecisionPause = 0.1f;
constexpr float kSpontaneousFactor = 0.4f;
constexpr int32_t kSideProbes = 49;
constexpr float kPreference = 1.3f;
// Trails are kept with room for this many turns so that play does not allocate.
constexpr size_t kTrailReserve = 512;

bool Between(int32_t v, int32_t a, int32_t b) { return v >= std::min(a, b) && v <= std::max(a, b); }
bool StrictlyBetween(int32_t v, int32_t a, int32_t b) { return v > std::min(a, b) && v < std::max(a, b); }

// Zero counts as forward, so the result can safely multiply a length.
int32_t Sign(float speed) { return speed < 0.0f ? -1 : 1; }

// Ends the current segment into the trail and starts one of the other orientation at the head.
void Turn(TronRider& rider) {
  // The new segment has zero length, which PuzzleTron_SegmentsMeet ignores, so the corner shared
  // with the trail is no crash. headX and headY keep their fractions.
  rider.trail.push_back(rider.current);
  const int32_t x = rider.current.x1, y = rider.current.y1;
  rider.current = TronSegment{x, y, x, y, 1 - rider.current.orientation};
}

// From the rider's head, `length` pixels toward a side (+1 side R, -1 side L).
TronSegment SideProbe(const TronRider& rider, int32_t side, int32_t length) {
  const TronSegment& c = rider.current;
  // Side +1 is the rider's right hand, with y growing downwards: heading up from (400, 450), s is
  // -1 and a 10 pixel probe ends at (410, 450).
  const int32_t s = Sign(rider.speed) * side;
  if (c.orientation == 0) return TronSegment{c.x1, c.y1, c.x1, c.y1 + s * length, 1};
  return TronSegment{c.x1, c.y1, c.x1 - s * length, c.y1, 0};
}

int32_t FreeRoom(const TronRider& rider, int32_t side) {
  // Gives the length of the first blocked probe, so at least 1; 49 means blocked just there or not
  // at all.
  for (int32_t k = 1; k <= kSideProbes; ++k)
    if (PuzzleTron_IsBlocked(rider, SideProbe(rider, side, k))) return k;
  return kSideProbes;
}

bool Crashes(int index) {
  const TronSegment& a = g_tron.riders[index].current;
  for (const TronSegment& b : g_tron.borders)
    if (PuzzleTron_SegmentsMeet(a, b)) return true;
  for (int owner = 0; owner < 2; ++owner) {
    for (const TronSegment& b : g_tron.riders[owner].trail)
      if (PuzzleTron_SegmentsMeet(a, b)) return true;
    // A rider's own current line is left out, as it would always meet itself.
    if (owner != index && PuzzleTron_SegmentsMeet(a, g_tron.riders[owner].current)) return true;
  }
  return false;
}

}  // namespace

PuzzleTronState& PuzzleTron_State() { return g_tron; }

void PuzzleTron_Init() {
  g_tron.loaded = true;
  PuzzleTron_SetArena();
  PuzzleTron_ResetRiders();
  g_tron.bank = ZorSpr_OpenBank(ZorFile_GetSprPath("tron.spr"));
  g_gagne.Set(0);
  g_quit.Set(0);
  PuzzleFrame_SetCursor();
  static const char* const kSounds[2] = {"tron_sfx.wav", "tron_perdu.wav"};
  CString paths[2];
  PuzzleFrame_LoadSounds(kSounds, paths);
  g_tron.sfxTurn = paths[0];
  g_tron.sfxLost = paths[1];
  PuzzleTron_Start();
}

void PuzzleTron_Start() { PuzzleFrame_Start(kMode, kPuzzlesIndex); }

void PuzzleTron_Continue() {
  if (!g_tron.loaded) return;
  PuzzleFrame_HandOver();
  if (g_gagne.Get() != 0 || g_quit.Get() != 0) return;
  if (PuzzleFrame_Clicked()) {
    // The position must match where PuzzleTron_Draw puts sprite 1.
    const bool quit = PuzzleFrame_Hit(g_tron.bank, 1, 50, 50);
    PuzzleFrame_ClearClick();
    if (quit) {
      g_quit.Set(1);
      return;
    }
  }
  PuzzleTron_Step();
  PuzzleTron_Draw();
}

void PuzzleTron_Close() {
  const CString sounds[2] = {g_tron.sfxTurn, g_tron.sfxLost};
  PuzzleFrame_Close({&g_tron.bank, 1}, sounds);
  // Unlike the other games, a later STARTPUZZLE without INITPUZZLE finds it unloaded.
  g_tron.loaded = false;
}

void PuzzleTron_SetArena() {
  g_tron.borders[0] = TronSegment{241, 141, 558, 141, 0};
  g_tron.borders[1] = TronSegment{558, 141, 558, 461, 1};
  g_tron.borders[2] = TronSegment{558, 461, 241, 461, 0};
  g_tron.borders[3] = TronSegment{241, 461, 241, 141, 1};
}

void PuzzleTron_ResetRiders() {
  for (TronRider& r : g_tron.riders) {
    r.trail.clear();
    r.trail.reserve(kTrailReserve);
  }
  TronRider& player = g_tron.riders[0];
  // Both riders start one pixel long, because a zero-length line meets nothing.
  player.current = TronSegment{400, 451, 400, 450, 1};
  player.headX = 400.0f;
  player.headY = 450.0f;
  player.speed = -kSlowSpeed;
  player.controller = 0;
  TronRider& computer = g_tron.riders[1];
  computer.current = TronSegment{400, 149, 400, 150, 1};
  computer.headX = 400.0f;
  computer.headY = 150.0f;
  computer.speed = kSlowSpeed;
  computer.controller = 1;
}

void PuzzleTron_Step() {
  const float dt = ZorMain_GetFrameTime();
  for (int i = 0; i < 2; ++i) {
    TronRider& rider = g_tron.riders[i];
    if (rider.controller == 0)
      PuzzleTron_PlayerControl(rider);
    else
      PuzzleTron_ComputerControl(rider, g_tron.riders[1 - i], 0);
    if (rider.current.orientation == 0) {
      // The position builds up in floats: at 50 pixels per second a 60 Hz frame moves 0.83 pixel,
      // which an integer position would lose when truncated.
      rider.headX += dt * rider.speed;
      rider.current.x1 = SaturatingTruncToInt32(rider.headX);
    } else {
      rider.headY += dt * rider.speed;
      rider.current.y1 = SaturatingTruncToInt32(rider.headY);
    }
    // The whole line up to the new head is tested, so a long frame cannot jump over a wall. The
    // player goes first, and a crash ends the step before the other rider moves.
    if (Crashes(i)) {
      if (rider.controller != 0) {
        g_gagne.Set(1);
      } else {
        ZorSound_PlaySfx(g_tron.sfxLost);
        PuzzleTron_ResetRiders();
      }
      return;
    }
  }
}

void PuzzleTron_PlayerControl(TronRider& rider) {
  const float magnitude = Menu_GetBoostKey() ? kBoostSpeed : kSlowSpeed;
  rider.speed = rider.speed < 0.0f ? -magnitude : magnitude;
  const int32_t key = PuzzleFrame_Key();
  const bool vertical = key == kPuzzleKeyUp || key == kPuzzleKeyDown;
  const bool horizontal = key == kPuzzleKeyLeft || key == kPuzzleKeyRight;
  if (!vertical && !horizontal) return;
  // Only a key across the current line turns; one along it is ignored, so the rider cannot reverse
  // onto its own line.
  if ((vertical && rider.current.orientation == 0) || (horizontal && rider.current.orientation == 1)) {
    const bool negative = key == kPuzzleKeyUp || key == kPuzzleKeyLeft;
    rider.speed = negative ? -magnitude : magnitude;
    Turn(rider);
    ZorSound_PlaySfx(g_tron.sfxTurn);
  }
  // One turn per press, whether it acted or not.
  PuzzleFrame_ClearKey();
}

void PuzzleTron_ComputerControl(TronRider& rider, TronRider& /*other*/, int32_t /*level*/) {
  // Time is counted even in frames that return early during the pause after a turn.
  rider.turnCounter += PuzzleFrame_Ticks(ZorMain_GetFrameTime(), rider.tickCarry);
  rider.decisionTimer += ZorMain_GetFrameTime();
  if (rider.decisionTimer < kDecisionPause) return;
  if (rider.blockedDistance == 0) {
    for (int32_t d = kLookAheadFirst; d <= kLookAheadLast; ++d) {
      // The probe is the current line lengthened by d, so an obstacle nearer than 8 pixels is also
      // reported as 8.
      TronSegment probe = rider.current;
      if (probe.orientation == 0)
        probe.x1 += Sign(rider.speed) * d;
      else
        probe.y1 += Sign(rider.speed) * d;
      if (PuzzleTron_IsBlocked(rider, probe)) {
        rider.blockedDistance = d;
        break;
      }
    }
  }
  if (rider.blockedDistance == 0) {
    // With nothing ahead it turns after 240 to 359.6 ticks, about 4 to 6 seconds; the limit is
    // drawn afresh on each call.
    const float threshold = static_cast<float>(600 + ZorRandom_Next() % 300) * kSpontaneousFactor;
    if (!(static_cast<float>(rider.turnCounter) > threshold)) return;
  }
  rider.turnCounter = 0;
  const int32_t left = FreeRoom(rider, -1);
  const int32_t right = FreeRoom(rider, 1);
  // While the way ahead is longer than both sides, it holds course and counts down one per call.
  // With 8 ahead, 3 left and 5 right, it drops to 5 in three calls, then turns right, since 5
  // exceeds 1.3 * 3. Both sides are at least 1, so the count never reaches 0 here.
  if (rider.blockedDistance > left && rider.blockedDistance > right) {
    rider.blockedDistance -= 1;
    return;
  }
  int32_t side;
  if (static_cast<float>(right) > kPreference * static_cast<float>(left))
    side = 1;
  else if (static_cast<float>(left) > kPreference * static_cast<float>(right))
    side = -1;
  else
    side = ZorRandom_Next() % 100 <= 50 ? -1 : 1;
  // Side R keeps the sign from horizontal motion and reverses it from vertical; side L the opposite.
  const bool reverse = (side == 1) == (rider.current.orientation == 1);
  // Heading down and turning to side +1 makes the speed negative, so the rider goes left, as
  // SideProbe measured. The choice reads the old orientation, so it must precede Turn.
  if (reverse) rider.speed = -rider.speed;
  Turn(rider);
  rider.decisionTimer = 0.0f;
  rider.blockedDistance = 0;
}

bool PuzzleTron_SegmentsMeet(const TronSegment& a, const TronSegment& b) {
  if (a.x0 == a.x1 && a.y0 == a.y1) return false;
  // For crossing lines the head of a counts but its tail does not, otherwise each turn would crash
  // at its own corner. With a running from x 400 to 410, a vertical b at 410 meets it and one at
  // 400 does not.
  if (a.orientation != b.orientation) {
    if (a.orientation == 0)
      return (b.x0 == a.x1 || StrictlyBetween(b.x0, a.x0, a.x1)) && Between(a.y0, b.y0, b.y1);
    return (b.y0 == a.y1 || StrictlyBetween(b.y0, a.y0, a.y1)) && Between(a.x0, b.x0, b.x1);
  }
  if (a.orientation == 0)
    return a.y0 == b.y0 && (Between(b.x0, a.x0, a.x1) || Between(b.x1, a.x0, a.x1));
  return a.x0 == b.x0 && (Between(b.y0, a.y0, a.y1) || Between(b.y1, a.y0, a.y1));
}

// The rider is recognised by address, so pass the element of g_tron.riders itself; with a copy,
// its own current line would block the probe.
bool PuzzleTron_IsBlocked(const TronRider& rider, const TronSegment& probe) {
  for (const TronSegment& b : g_tron.borders)
    if (PuzzleTron_SegmentsMeet(probe, b)) return true;
  for (const TronRider& r : g_tron.riders) {
    for (const TronSegment& b : r.trail)
      if (PuzzleTron_SegmentsMeet(probe, b)) return true;
    if (&r != &rider && PuzzleTron_SegmentsMeet(probe, r.current)) return true;
  }
  return false;
}

void PuzzleTron_Draw() {
  ZorDisplay_LockSurface();
  ZorDisplay_ClearSurface();
  CSurface& surface = *ZorDisplay_GetSurface();
  ZorSpr_SetSurface(surface);
  // The borders get no lines here; only the trails and current lines are drawn over the sprites.
  ZorSpr_AffCentre(g_tron.bank, 0, 400, 300, 1.0f);
  ZorSpr_Aff(g_tron.bank, 1, 50, 50, 1.0f);
  const uint32_t colours[2] = {0xFF00FF00u, 0xFF0000FFu};
  for (int i = 0; i < 2; ++i) {
    const TronRider& r = g_tron.riders[i];
    for (const TronSegment& s : r.trail) DrawLine(surface, {s.x0, s.y0}, {s.x1, s.y1}, colours[i]);
    DrawLine(surface, {r.current.x0, r.current.y0}, {r.current.x1, r.current.y1}, colours[i]);
  }
  PuzzleFrame_EndDraw();
}
