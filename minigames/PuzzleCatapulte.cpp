/*
 * Runs a turn-based duel between two catapults as a small state machine that Continue advances
 * once per frame. A click on the title leads to aiming, another click launches the ball, Fly moves
 * it until it strikes something, and after a short pause the other side shoots. Both sides' balls
 * go through the same Fly, and SetState remembers the state before, which is how the pause knows
 * whose ball came down. Everything lives in the one CatapulteState behind S(), and Continue does
 * nothing until Init has set loaded.
 */
#include "minigames/PuzzleCatapulte.h"

#include <cmath>

#include "app/Clock.h"
#include "app/DirectDrawSurface.h"
#include "app/FloatInt.h"
#include "app/ZorDisplay.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "gfx/Draw2D.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleFrame.h"
#include "scenario/InterpVars.h"
#include "sprlib/SprApi.h"
#include "ui/ZorSpr.h"

namespace {

// The entries index kBankNames and g_banks alike, so both orders have to change together.
enum Bank { kEcran, kBack, kMur, kBloc, kCata, kBout, kFeu, kCiel, kBankCount };
constexpr const char* kBankNames[kBankCount] = {"Cata_Ecran1.spr", "Cata_Back.spr", "Cata_mur.spr",
                                                "Cata_bloc.spr",   "Cata_cata.spr", "Boutpuz2.spr",
                                                "Cata_feu.spr",    "Cata_ciel.spr"};
enum Sound { kTir, kBoulet, kExp, kExp2, kSoundCount };
constexpr const char* kSoundNames[kSoundCount] = {"cata_tir.wav", "cata_boulet.wav", "cata_exp.wav",
                                                  "cata_exp2.wav"};

const PuzzleVar kClicExit("CATA_CLIC_EXIT");
constexpr int kWonFlag = 21;

const CVector2 kPlayerStart(125.0f, 534.0f);
const CVector2 kOpponentStart(675.0f, 534.0f);
const CVector2 kMarkerWon(548.0f, 328.0f);
constexpr int kGround = 550;
constexpr float kMaxLaunch = 500.0f;
// Ball and clouds advance in pieces of at most this length: a frame of 0.05 runs as 0.02, 0.02 and
// 0.01. A remainder at or below kMinStep is dropped, so rounding leaves no tiny extra piece.
constexpr float kMaxStep = 0.02f;
constexpr float kMinStep = 0.0001f;

std::array<SprBankHandle, kBankCount> g_banks;
std::array<CString, kSoundCount> g_sounds;

CatapulteState& S() {
  static CatapulteState state;
  return state;
}

int Trunc(float v) { return SaturatingTruncToInt32(v); }
void Play(Sound sound) { ZorSound_PlaySfx(g_sounds[sound]); }
// For a non-negative draw this is a whole number from -10 to 9; a positive wind pushes to the
// right.
float DrawWind() { return static_cast<float>(ZorRandom_Next() % 20 - 10); }

// A frame time that cuts into a finite number of steps.
float StepTime() {
  const float t = ZorMain_GetFrameTime();
  return std::isfinite(t) ? t : 0.0f;
}

bool HitsSprite(Bank bank, int n, int x, int y, const CVector2& at) {
  const int point[2] = {Trunc(at.x), Trunc(at.y)};
  return ZorSpr_Collision(g_banks[bank], n, x, y, point);
}

// Starts the pause after a flight. SetState moves 3 or 5 into previousState, and landingTime
// drives both the length of the pause and the explosion frame in Draw. The winning hit passes
// withSound as false and stays silent.
void Land(bool blockHit, bool withSound) {
  CatapulteState& s = S();
  s.landingTime = GetClockTime();
  PuzzleCatapulte_SetState(4);
  s.impacts.push_back(s.position);
  if (withSound) Play(blockHit ? kExp2 : kExp);
}

enum class FlightEnd { kFlying, kLanded, kFrameOver };

// One frame of the ball's flight; kFrameOver when a destroyed block ends the frame at once.
FlightEnd Fly() {
  CatapulteState& s = S();
  float remaining = StepTime();
  while (remaining > kMinStep) {
    const float step = remaining < kMaxStep ? remaining : kMaxStep;
    // The position still uses the velocity of the piece before; the forces below only act on the
    // next one.
    s.position += s.velocity * step;
    s.velocity = s.velocity * s.damping;
    // A ball at rest has no direction: the wind alone pushes it.
    const float speed = s.velocity.Length();
    const float nx = speed > 0.0f ? s.velocity.x / speed : 0.0f;
    s.acceleration.y = 210.0f;
    s.acceleration.x = s.velocity.x > 0.0f ? s.wind - 40.0f * nx : s.wind + 40.0f * nx;
    // Within this piece the vertical speed turns from rising (negative) to falling, so the sound
    // plays once, at the top of the arc.
    if (s.velocity.y < 0.0f && s.velocity.y + s.acceleration.y * step >= 0.0f) Play(kBoulet);
    s.velocity += s.acceleration * step;

    if (HitsSprite(kBloc, s.damageLeft, 10, 550, s.position)) {
      if (!PuzzleCatapulte_HitBlock(1)) {
        // The player's block falls: the duel starts over.
        s.damageLeft = 0;
        s.damageRight = 0;
        PuzzleCatapulte_SetState(2);
        return FlightEnd::kFrameOver;
      }
      Land(true, true);
      return FlightEnd::kLanded;
    }
    if (HitsSprite(kBloc, s.damageRight, 670, 550, s.position)) {
      // Three hits raise the damage from 0 to 3, and the fourth is refused, which wins. Land still
      // starts the pause; the damage stays at 3 and Draw leaves the block out because of won.
      if (!PuzzleCatapulte_HitBlock(2)) {
        s.won = true;
        Interp_Flags[kWonFlag] = 1;
        Land(true, false);
        return FlightEnd::kFrameOver;
      }
      Land(true, true);
      return FlightEnd::kLanded;
    }
    if (s.position.y >= static_cast<float>(kGround)) {
      Land(false, true);
      return FlightEnd::kLanded;
    }
    // The wall is eight tiles, 40 apart. Draw uses the same spots, so both loops must change
    // together or the ball would strike something that is not on screen.
    for (int y = 270; y <= 550; y += 40)
      if (HitsSprite(kMur, 0, 390, y, s.position)) {
        Land(false, true);
        return FlightEnd::kLanded;
      }
    remaining -= step;
  }
  return FlightEnd::kFlying;
}

void OpponentFires() {
  CatapulteState& s = S();
  PuzzleCatapulte_SetState(5);
  s.impacts.clear();
  s.position = kOpponentStart;
  // Two draws, the height first.
  s.velocity.y = static_cast<float>(ZorRandom_Next() % 60 - 470);
  const float spread = static_cast<float>(ZorRandom_Next() % 45);
  // The sideways speed follows from the lift, as a lower arc spends less time in the air and needs
  // more of it. With spread 0 and no wind, a lift of -470 gives 130000 / -1410 - 20, about -112,
  // and -411 gives about -125. The wind is answered with twice its value the other way.
  s.velocity.x = spread + 130000.0f / (3.0f * s.velocity.y) - 20.0f - 2.0f * s.wind;
  s.damping = 1.0f;
  s.acceleration = CVector2(0.0f, 0.0f);
  Play(kTir);
}

// The clouds drift at four times the wind and wrap around: past -200 a cloud jumps to 810, and
// past 810 back to -200.
void MoveClouds() {
  CatapulteState& s = S();
  for (CatapulteCloud& cloud : s.clouds) {
    float remaining = StepTime();
    while (remaining > kMinStep) {
      const float step = remaining < kMaxStep ? remaining : kMaxStep;
      cloud.x += s.wind * 4.0f * step;
      if (cloud.x < -200.0f)
        cloud.x = 810.0f;
      else if (cloud.x > 810.0f)
        cloud.x = -200.0f;
      remaining -= step;
    }
  }
}

}  // namespace

CatapulteState& PuzzleCatapulte_State() { return S(); }

int PuzzleCatapulte_SetState(int state) {
  CatapulteState& s = S();
  const int old = s.state;
  s.previousState = old;
  s.state = state;
  return old;
}

bool PuzzleCatapulte_HitBlock(int side) {
  int& damage = side == 1 ? S().damageLeft : S().damageRight;
  if (damage >= 3) return false;
  ++damage;
  return true;
}

void PuzzleCatapulte_Init() {
  CatapulteState& s = S();
  s.loaded = true;
  ZorRandom_SeedWithTime();
  PuzzleFrame_OpenBanks(kBankNames, g_banks);
  PuzzleFrame_SetCursor();
  // Set directly, so previousState keeps its old value. Only the pause reads that, and Land has
  // written it by then.
  s.state = 1;
  s.damageLeft = 0;
  s.damageRight = 0;
  s.clouds = {CatapulteCloud{200.0f, 40.0f, 0}, CatapulteCloud{550.0f, 70.0f, 1},
              CatapulteCloud{-50.0f, 90.0f, 2}, CatapulteCloud{350.0f, 150.0f, 3}};
  // A duel won earlier is known from the flag, so the marker starts at its won position.
  s.marker = Interp_Flags[kWonFlag] == 0 ? CVector2(248.0f, 295.0f) : kMarkerWon;
  s.won = false;
  kClicExit.Set(0);
  // Landings within one duel never outgrow this.
  s.impacts.reserve(16);
  PuzzleFrame_LoadSounds(kSoundNames, g_sounds);
  PuzzleCatapulte_Start();
}

void PuzzleCatapulte_Start() { PuzzleFrame_Start(20, 1); }

void PuzzleCatapulte_Continue() {
  CatapulteState& s = S();
  if (!s.loaded) return;
  PuzzleFrame_HandOver();
  if (kClicExit.Get() != 0) return;

  // The field's button works in every state, even in mid-flight. Clearing the click keeps the
  // title case below from taking it as a press on its own buttons in the same frame.
  if (s.screen == 2 && PuzzleFrame_Clicked() && PuzzleFrame_Hit(g_banks[kBout], 0, 50, 50)) {
    PuzzleFrame_ClearClick();
    s.screen = 1;
    PuzzleCatapulte_SetState(1);
    // Leaving during the pause after a win skips the marker change in state 4, so it is made here
    // as well.
    if (s.won) s.marker = kMarkerWon;
  }

  switch (s.state) {
    case 1:
      if (!PuzzleFrame_Clicked()) break;
      if (PuzzleFrame_Hit(g_banks[kEcran], 3, kSprPlaceMarker, 0)) {
        kClicExit.Set(1);
        PuzzleFrame_ClearClick();
        return;
      }
      if (Interp_Flags[kWonFlag] == 0 && PuzzleFrame_Hit(g_banks[kEcran], 4, kSprPlaceMarker, 0)) {
        s.screen = 2;
        PuzzleCatapulte_SetState(2);
        s.wind = DrawWind();
      }
      PuzzleFrame_ClearClick();
      break;
    case 2:
      // Done on every frame of aiming, so nothing of the last flight carries over into the launch.
      s.position = kPlayerStart;
      s.velocity = CVector2(0.0f, 0.0f);
      if (PuzzleFrame_Clicked()) {
        Play(kTir);
        PuzzleFrame_ClearClick();
        PuzzleCatapulte_SetState(3);
        s.aim = CVector2(static_cast<float>(PuzzleFrame_MouseX()), static_cast<float>(PuzzleFrame_MouseY()));
        // The launch speed is twice the distance from the catapult, cut to kMaxLaunch with its
        // direction kept. A click at (525, 234) is (400, -300) away, which gives (800, -600) with
        // length 1000 and ends as (400, -300). The division is reached only above 500, so never
        // with a zero length.
        s.velocity = (s.aim - kPlayerStart) * 2.0f;
        const float speed = s.velocity.Length();
        if (speed > kMaxLaunch) s.velocity = s.velocity * (1.0f / speed) * kMaxLaunch;
        s.damping = 1.0f;
        s.acceleration = CVector2(0.0f, 0.0f);
      }
      break;
    case 3:
    case 5:
      // Clicks made during a flight are dropped; one left pending would fire the next shot as soon
      // as aiming returns.
      PuzzleFrame_ClearClick();
      // A hit that decides the duel ends the frame here, before the clouds move and the field is
      // drawn.
      if (Fly() == FlightEnd::kFrameOver) return;
      break;
    case 4:
      PuzzleFrame_ClearClick();
      if (GetClockTime() - s.landingTime > 1.0) {
        if (s.previousState == 5) {
          PuzzleCatapulte_SetState(2);
          s.impacts.clear();
          // The wind is drawn once per round, so the opponent's answer meets the same wind as the
          // player's shot.
          s.wind = DrawWind();
        } else if (s.won) {
          s.screen = 1;
          PuzzleCatapulte_SetState(1);
          s.marker = kMarkerWon;
        } else {
          OpponentFires();
        }
      }
      break;
    default:
      break;
  }

  if (s.screen == 2) MoveClouds();
  PuzzleCatapulte_Draw();
}

void PuzzleCatapulte_Draw() {
  CatapulteState& s = S();
  PuzzleFrame_BeginDraw();
  if (s.screen != 2) {
    ZorSpr_Aff(g_banks[kEcran], 0, kSprPlaceMarker, 0, 1.0f);
    ZorSpr_Aff(g_banks[kEcran], 1, kSprPlaceMarker, 0, 1.0f);
    ZorSpr_Aff(g_banks[kEcran], 2, Trunc(s.marker.x), Trunc(s.marker.y), 1.0f);
    ZorSpr_Aff(g_banks[kEcran], 3, kSprPlaceMarker, 0, 1.0f);
    ZorSpr_Aff(g_banks[kEcran], 4, kSprPlaceMarker, 0, 1.0f);
  } else {
    ZorSpr_Aff(g_banks[kBack], 0, 0, 0, 1.0f);
    // The damage count is also the sprite number, here and in Fly's hit tests, which use the same
    // origins.
    ZorSpr_Aff(g_banks[kBloc], s.damageLeft, 10, 550, 1.0f);
    if (!s.won) ZorSpr_Aff(g_banks[kBloc], s.damageRight, 670, 550, 1.0f);
    ZorSpr_Aff(g_banks[kCata], 0, 125, 534, 1.0f);
    ZorSpr_Aff(g_banks[kCata], 1, 675, 534, 1.0f);
    if (s.state == 3 || s.state == 5)
      ZorSpr_Aff(g_banks[kCata], 2, Trunc(s.position.x), Trunc(s.position.y), 1.0f);
    for (const CatapulteCloud& cloud : s.clouds)
      ZorSpr_Aff(g_banks[kCiel], cloud.sprite, Trunc(cloud.x), Trunc(cloud.y), 1.0f);
    if (s.state == 2)
      if (CDirectDrawSurface* surface = ZorDisplay_GetSurface())
        DrawLine(*surface, CPoint{125, 534}, CPoint{PuzzleFrame_MouseX(), PuzzleFrame_MouseY()}, 0xFFFFFFFFu);
    for (int y = 550; y >= 270; y -= 40) ZorSpr_Aff(g_banks[kMur], 0, 390, y, 1.0f);
    if (s.state == 4) {
      // Eleven frames per unit of clock time: half a unit after the landing shows frame 5.
      const int frame = SaturatingTruncToInt32((GetClockTime() - s.landingTime) * 11.0);
      for (const CVector2& at : s.impacts) ZorSpr_Aff(g_banks[kFeu], frame, Trunc(at.x), Trunc(at.y), 1.0f);
    }
    ZorSpr_Aff(g_banks[kBout], 0, 50, 50, 1.0f);
  }
  PuzzleFrame_EndDraw();
}

void PuzzleCatapulte_Close() { PuzzleFrame_Close(g_banks, g_sounds); }
