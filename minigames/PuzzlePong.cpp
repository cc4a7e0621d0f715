/*
 * Runs a ball-and-paddle match against a computer opponent through stages 4, 3 and 2. Each frame
 * PuzzlePong_Continue settles the energies and stage changes, moves both paddles, then advances
 * the ball in small sub-steps that each move, collide and test the walls. Emptying the computer's
 * energy removes its paddle and opens the breakable target behind it; that target must be emptied,
 * over one or more such openings, to end the stage. The paddles' movement in the frame is kept in
 * moves, which the collision code turns into spin, so the paddles must move before the ball.
 * PuzzlePong_SetupField has to come before the first PuzzlePong_StartStage, which resets only
 * positions and energies.
 */
#include "minigames/PuzzlePong.h"

#include <algorithm>
#include <cmath>

#include "app/FloatInt.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleFrame.h"
#include "scenario/ZorWarp.h"

namespace {

PuzzlePongState g_pong;
PuzzleVar g_gagne("PONG_GAGNE");
PuzzleVar g_perdu("PONG_PERDU");
PuzzleVar g_frappe("PONG_FRAPPE_SARCOPHAGE");
// By god index 0 to 3.
PuzzleVar g_desactive[4] = {PuzzleVar("PONG_ENNA_DESACTIVE"), PuzzleVar("PONG_COSMO_DESACTIVE"),
                            PuzzleVar("PONG_KAMA_DESACTIVE"), PuzzleVar("PONG_SAMA_DESACTIVE")};

constexpr int32_t kMode = 15;
constexpr int32_t kPuzzlesIndex = 6;
constexpr float kWidth = 800.0f, kHeight = 600.0f;
constexpr float kBallRadius = 10.0f;
constexpr int32_t kGoalCost = 20;

CVector2 Add(const CVector2& a, const CVector2& b) { return {a.x + b.x, a.y + b.y}; }
CVector2 Sub(const CVector2& a, const CVector2& b) { return {a.x - b.x, a.y - b.y}; }
float Dot(const CVector2& a, const CVector2& b) { return a.x * b.x + a.y * b.y; }
float Length(const CVector2& v) { return std::sqrt(v.SquaredLength()); }

// A zero vector has no direction: it stays zero.
CVector2 ScaledTo(const CVector2& v, float length) {
  const float l = Length(v);
  return l > 0.0f ? v * (length / l) : v;
}
CVector2 ScaledDownTo(const CVector2& v, float length) { return Length(v) > length ? ScaledTo(v, length) : v; }

// The unit vector, or `fallback` for a zero vector.
CVector2 NormalisedOr(const CVector2& v, const CVector2& fallback) {
  const float l = Length(v);
  return l > 0.0f ? v * (1.0f / l) : fallback;
}

float PaddleLength(const PongSegment& paddle) { return std::sqrt(paddle.squaredLength); }

// Five losses empty a full gauge: 100, 80, 60, 40, 20, 0.
void LoseEnergy(int32_t& energy) { energy = std::max(0, energy - kGoalCost); }

// Keeps the player's paddle between its top and bottom stops.
void BoundPlayer(PongSegment& paddle) {
  // The origin is the paddle's top end, so the lower stop allows for its length: 544 - 100 = 444.
  const float lowest = 544.0f - PaddleLength(paddle);
  if (paddle.origin.y <= 53.0f) paddle.origin.y = 53.0f;
  if (paddle.origin.y >= lowest) paddle.origin.y = lowest;
}

// Moves the computer's paddle toward y at `speed`, stopping on it.
void MoveComputerToward(PongSegment& paddle, float target, float speed, float dt) {
  const float step = speed * dt;
  float& y = paddle.origin.y;
  if (y < target) {
    y += step;
    // The whole step is counted, even when the paddle then stops short on its target. Several
    // ticks in one frame add up here.
    g_pong.moves[1] += step;
    if (y > target) y = target;
  } else if (y > target) {
    y -= step;
    g_pong.moves[1] -= step;
    if (y < target) y = target;
  }
}

void ComputerPaddle(float dt) {
  PongSegment& paddle = PuzzlePong_Segment(kPongComputerPaddle);
  if (!g_pong.reactionActive) {
    g_pong.reactionDelay -= dt;
    if (g_pong.reactionDelay < 0.0f) {
      g_pong.reactionActive = true;
      // Reloaded now for the next pause, since the countdown runs only while the reaction is off.
      // Stage 4 waits 1.0 s and stage 2 waits 0.9 s.
      g_pong.reactionDelay = 0.8f + 0.05f * static_cast<float>(g_pong.godIndex);
    }
  }
  if (!g_pong.reactionActive) return;
  const float length = PaddleLength(paddle);
  // The ball is going away to the left: drift back to mid-height, 300 - 50 = 250 for a paddle 100
  // long.
  if (g_pong.ball.velocity.x < 0.0f) {
    const float target = static_cast<float>(static_cast<int32_t>(kHeight) / 2) - length / 2.0f;
    MoveComputerToward(paddle, target, 200.0f, dt);
  } else {
    // Lower stages are faster: 0.7 * 400 = 280 pixels per second in stage 4, 320 in stage 2.
    const float speed = (0.9f - 0.05f * static_cast<float>(g_pong.godIndex)) * 400.0f;
    MoveComputerToward(paddle, g_pong.ball.position.y - length / 2.0f, speed, dt);
    paddle.origin.y = std::clamp(paddle.origin.y, 50.0f, 550.0f - length);
  }
}

void Walls() {
  PongBall& b = g_pong.ball;
  // The velocity test makes a ball beyond the line count once: after the flip it is heading back,
  // and later sub-steps leave it alone.
  if (b.position.x < 95.0f && b.velocity.x < 0.0f) {
    b.velocity.x = -b.velocity.x;
    LoseEnergy(g_pong.playerEnergy);
    ZorSound_PlaySfx(g_pong.sfxGoal);
  }
  // With the computer's paddle gone the right side scores nothing, and the wall moves back from
  // 605 to 715 so that the ball can reach the target.
  if (g_pong.regenerating) {
    if (b.position.x > 715.0f && b.velocity.x > 0.0f) b.velocity.x = -b.velocity.x;
  } else if (b.position.x > 605.0f && b.velocity.x > 0.0f) {
    b.velocity.x = -b.velocity.x;
    LoseEnergy(g_pong.computerEnergy);
    ZorSound_PlaySfx(g_pong.sfxGoal);
  }
  if ((b.position.y < 60.0f && b.velocity.y < 0.0f) || (b.position.y > 537.0f && b.velocity.y > 0.0f))
    b.velocity.y = -b.velocity.y;
}

void SubStep(float seconds) {
  g_pong.ball.position = Add(g_pong.ball.position, g_pong.ball.velocity * seconds);
  // Collisions come before the walls, so a paddle can turn the ball back before it counts as a
  // goal.
  PuzzlePong_CollideAll(true);
  Walls();
}

}  // namespace

PuzzlePongState& PuzzlePong_State() { return g_pong; }

void PuzzlePong_Init() {
  ZorRandom_SeedWithTime();
  g_pong.fond = ZorSpr_OpenBank(ZorFile_GetSprPath("pong_fond.spr"));
  g_pong.bille = ZorSpr_OpenBank(ZorFile_GetSprPath("bille.spr"));
  g_pong.jauge = ZorSpr_OpenBank(ZorFile_GetSprPath("F_JA.spr"));
  g_pong.dieux = ZorSpr_OpenBank(ZorFile_GetSprPath("dieuxpong.spr"));
  g_pong.sarco = ZorSpr_OpenBank(ZorFile_GetSprPath("pong_sarco.spr"));
  ZorWarp_CentreCurseurOS();
  ZorWarp_CentreCurseur();
  PuzzlePong_SetupField();
  PuzzlePong_StartStage(4);
  g_gagne.Set(0);
  g_perdu.Set(0);
  static const char* const kSounds[2] = {"placard.wav", "sound500.wav"};
  CString paths[2];
  PuzzleFrame_LoadSounds(kSounds, paths);
  g_pong.sfxGoal = paths[0];
  g_pong.sfxHit = paths[1];
  PuzzlePong_Start();
}

void PuzzlePong_Start() { PuzzleFrame_Start(kMode, kPuzzlesIndex); }

// One frame of play. Energies that reach zero during the ball's sub-steps are acted on at the
// start of the next frame, before anything moves.
void PuzzlePong_Continue() {
  PuzzleFrame_HandOver();
  if (g_gagne.Get() != 0 || g_perdu.Get() != 0) return;
  if (g_pong.playerEnergy <= 0) {
    g_perdu.Set(1);
    return;
  }
  float dt = ZorMain_GetFrameTime();
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;  // a broken clock moves nothing

  if (g_pong.regenerating) {
    g_pong.regenTime += dt;
    // The gauge refills from the time elapsed, about 30 seconds from 0 to 100. Lowering regenTime
    // therefore lowers the energy too.
    g_pong.computerEnergy = std::min(100, SaturatingTruncToInt32(g_pong.regenTime * 3.3333333f));
    // Waits for the ball to be left of 600. Were the wall put back at 605 with the ball behind it
    // and moving right, the computer would lose energy at once.
    if (g_pong.computerEnergy >= 100 && g_pong.ball.position.x < 600.0f) {
      g_pong.regenTime = 0.0f;
      g_pong.regenerating = false;
    }
  } else if (g_pong.computerEnergy <= 0) {
    g_pong.regenerating = true;
  }

  if (g_pong.sarcoEnergy <= 0) {
    // Stage 4 has no variable of its own; emptying the target in stages 3 and 2 counts in theirs.
    if (g_pong.godIndex >= 0 && g_pong.godIndex < 4) g_desactive[g_pong.godIndex].Ref() += 1;
    g_pong.godIndex -= 1;
    // Stage 2 is the last. The index is put back to 2 so that it stays that of a played stage.
    if (g_pong.godIndex < 2) {
      g_pong.godIndex = 2;
      g_gagne.Set(1);
      return;
    }
    PuzzlePong_StartStage(g_pong.godIndex);
  }

  PongSegment& player = PuzzlePong_Segment(kPongPlayerPaddle);
  // Movement belongs to one frame: without this reset a paddle at rest would still give spin.
  g_pong.moves[0] = g_pong.moves[1] = 0.0f;
  const int32_t key = PuzzleFrame_Key();
  if (key == kPuzzleKeyUp) {
    player.origin.y -= 400.0f * dt;
    g_pong.moves[0] = -400.0f * dt;
    if (player.origin.y <= 53.0f) player.origin.y = 53.0f;
  } else if (key == kPuzzleKeyDown) {
    player.origin.y += 400.0f * dt;
    g_pong.moves[0] = 400.0f * dt;
    const float lowest = 544.0f - PaddleLength(player);
    if (player.origin.y >= lowest) player.origin.y = lowest;
  }
  ZorWarpMouse& mouse = ZorWarp_Mouse();
  if (std::fabs(mouse.lastDy) > 0.01f) {
    g_pong.moves[0] = mouse.lastDy;
    // Maps the cursor's height over the screen to the paddle's travel: cursor 300 gives (600 -
    // 100) * 300 / 600 = 250. The stops are applied afterwards.
    player.origin.y = (kHeight - PaddleLength(player)) * static_cast<float>(mouse.cursorY) / kHeight;
    BoundPlayer(player);
    // The movement is used up, so a still mouse does not pull the paddle back from where the keys
    // take it.
    mouse.lastDy = 0.0f;
  }

  // The computer's paddle follows the ball once a 60th of a second, whatever the frame rate.
  const int32_t ticks = PuzzleFrame_Ticks(dt, g_pong.paddleTickCarry);
  for (int32_t i = 0; i < ticks && !g_pong.regenerating; ++i) ComputerPaddle(1.0f / 60.0f);

  CVector2& v = g_pong.ball.velocity;
  // Slowly turns a steep ball toward the horizontal without making it faster. At (300, 400) with
  // dt 0.1, x grows to 307 and the rescaling to 500 gives about (304.4, 396.6).
  if (std::fabs(v.x) < 450.0f) {
    const float speed = Length(v);
    v.x += v.x > 0.0f ? 70.0f * dt : -70.0f * dt;
    v = speed > 0.0f ? ScaledTo(v, speed) : CVector2{};
  }

  // After a hit that costs the target energy, further hits cost it none for two seconds.
  if (!g_pong.sarcoReady) {
    g_pong.sarcoTimer -= dt;
    if (g_pong.sarcoTimer < 0.0f) {
      g_pong.sarcoTimer = 2.0f;
      g_pong.sarcoReady = true;
    }
  }

  float left = dt;
  for (;;) {
    const float x = g_pong.ball.position.x;
    // Steps are short near the paddles so that the ball cannot jump through one: at 600 pixels per
    // second, 0.005 s is 3 pixels and 0.03 s is 18. The zone is chosen again at each step, as the
    // ball may cross into another.
    const float step = x > 200.0f && x < 500.0f ? 0.03f : 0.005f;
    if (left < step) break;
    SubStep(step);
    left -= step;
  }
  // The remainder is run as one shorter step. A frame of 0.016 s is a single step in the middle,
  // but three of 0.005 and one of 0.001 near a paddle.
  if (left >= 0.0f) SubStep(left);

  CVector2& p = g_pong.ball.position;
  // Written as a negated range so that a NaN, which fails both comparisons, is also brought back
  // to the centre.
  if (!(p.x >= -100.0f && p.x <= 900.0f)) p.x = 400.0f;
  if (!(p.y >= -100.0f && p.y <= 700.0f)) p.y = 300.0f;

  PuzzlePong_Draw();
}

void PuzzlePong_Close() {
  const SprBankHandle banks[5] = {g_pong.fond, g_pong.bille, g_pong.jauge, g_pong.dieux, g_pong.sarco};
  const CString sounds[2] = {g_pong.sfxGoal, g_pong.sfxHit};
  PuzzleFrame_Close(banks, sounds);
}

// Builds the five segments, ids 1 to 5 in order. The first two are the paddles (bounce 3); the
// others are the top, left side and bottom of the breakable target, which has no right side.
void PuzzlePong_SetupField() {
  auto make = [](int32_t id, CVector2 origin, CVector2 direction, CVector2 normal, int32_t half,
                 int32_t bounce, int32_t breakable) {
    PongSegment s;
    s.origin = origin;
    s.direction = direction;
    s.normal = normal;
    // Kept squared because the collision test compares projections with it; PaddleLength takes the
    // root.
    s.squaredLength = direction.SquaredLength();
    s.halfThickness = half;
    s.id = id;
    s.bounce = bounce;
    s.breakable = breakable;
    s.life = breakable ? 100 : 0;
    return s;
  };
  g_pong.field[0] = make(1, {110, 275}, {0, 100}, {1, 0}, 2, 3, 0);
  g_pong.field[1] = make(2, {590, 275}, {0, 100}, {1, 0}, 2, 3, 0);
  g_pong.field[2] = make(3, {630, 160}, {95, 0}, {0, -1}, 5, 0, 1);
  g_pong.field[3] = make(4, {625, 165}, {0, 270}, {1, 0}, 5, 0, 1);
  g_pong.field[4] = make(5, {630, 440}, {95, 0}, {0, 1}, 5, 0, 1);
  g_pong.playerEnergy = g_pong.computerEnergy = g_pong.sarcoEnergy = 100;
}

void PuzzlePong_StartStage(int32_t godIndex) {
  g_pong.godIndex = godIndex;
  // Contacts from the last stage would otherwise suppress the first bounce of this one.
  g_pong.ball.contacts.fill(false);
  g_pong.cornerShot = false;
  g_pong.ball.position = CVector2(kWidth / 2.0f, kHeight / 2.0f);
  g_pong.ball.velocity = CVector2(400.0f, 200.0f);
  g_pong.moves[0] = g_pong.moves[1] = 0.0f;
  PuzzlePong_Segment(kPongPlayerPaddle).origin = CVector2(110.0f, 275.0f);
  PuzzlePong_Segment(kPongComputerPaddle).origin = CVector2(590.0f, 275.0f);
  ZorWarp_CentreCurseurOS();
  ZorWarp_CentreCurseur();
  g_pong.playerEnergy = g_pong.computerEnergy = 100;
  g_pong.regenerating = false;
  g_pong.regenTime = 0.0f;
  g_pong.sarcoEnergy = 100;
  g_pong.sarcoReady = true;
  g_pong.sarcoTimer = 2.0f;
  for (int32_t id = 3; id <= 5; ++id) PuzzlePong_Segment(id).life = 100;
  g_pong.reactionActive = true;
  g_pong.reactionDelay = 0.8f + 0.05f * static_cast<float>(godIndex);
}

// Allows one bounce per contact. A segment touched in the previous sub-step is still tested, but
// with the response off, until the ball has left it; otherwise a ball still overlapping would be
// reflected back and forth.
bool PuzzlePong_CollideAll(bool allow) {
  bool any = false;
  for (PongSegment& s : g_pong.field) {
    const size_t id = static_cast<size_t>(s.id);
    const bool touched = id < g_pong.ball.contacts.size() && g_pong.ball.contacts[id];
    const bool hit =
        PuzzlePong_Collide(g_pong.ball.position, g_pong.ball.velocity, kBallRadius, s, allow && !touched);
    if (id < g_pong.ball.contacts.size()) g_pong.ball.contacts[id] = hit;
    any = any || hit;
  }
  return any;
}

// Tests the ball against one segment and, when allowed, changes its velocity and applies the
// effects of the hit. Returns whether they touch, even with the response off, since CollideAll
// records that as the contact.
bool PuzzlePong_Collide(CVector2& p, CVector2& v, float radius, PongSegment& s, bool allow) {
  if (s.breakable && s.life <= 0) return false;
  // The computer's paddle and the target are never solid together: the paddle is out during
  // regeneration, and the target can be hit only then.
  if (s.id == kPongComputerPaddle && g_pong.regenerating) return false;
  if (s.id >= 3 && !g_pong.regenerating) return false;

  const CVector2& a = s.origin;
  const CVector2& d = s.direction;
  // The ball's place along the segment, scaled by the squared length. On a paddle 100 long, a ball
  // 30 below the origin gives u = 3000 and t = 3000 / 10000 = 0.3.
  const float u = Dot(Sub(p, a), d);
  CVector2 n, tangent;
  float t;
  if (u <= 0.001f) {
    // An end touched dead on has no direction to the ball: the segment's own normal serves.
    n = NormalisedOr(Sub(p, a), s.normal);
    tangent = NormalisedOr(CVector2(n.y, -n.x), d);
    t = 0.0f;
  } else if (u >= 0.99f * s.squaredLength) {
    n = NormalisedOr(Sub(Sub(p, a), d), s.normal);
    tangent = NormalisedOr(CVector2(n.y, -n.x), d);
    t = 1.0f;
  } else {
    t = u / s.squaredLength;
    tangent = d;
    n = s.normal;
  }
  const CVector2 closest = Add(a, d * t);
  // The ball touches within its radius plus half the thickness: 12 pixels for a paddle, 15 for the
  // target.
  if (Length(Sub(p, closest)) > radius + static_cast<float>(s.halfThickness)) return false;
  if (!allow) return true;

  const bool paddle = s.bounce == 3;
  const bool isPlayer = s.id == kPongPlayerPaddle;
  // The normal part of the velocity, already reversed. Adding n * a0 to the part along the segment
  // gives the mirror reflection, whichever side the ball comes from.
  const float a0 = -Dot(v, n);
  if (paddle && (t <= 0.01f || t >= 0.99f)) {
    const float speed = Length(v);
    const float m = g_pong.moves[isPlayer ? 0 : 1];
    // A moving paddle's end throws the ball off at a partly random angle and marks a corner shot,
    // which leaves at 600 instead of 450.
    if (std::fabs(m) > 0.0001f) {
      const float kick = static_cast<float>(50 + ZorRandom_Next() % 25);
      v = Add(CVector2(isPlayer ? kick : -kick, 15.0f * m), n * 10.0f);
      g_pong.cornerShot = true;
    } else {
      v = Add(CVector2(static_cast<float>(20 + ZorRandom_Next() % 10), 15.0f * m), n * a0);
    }
    // A paddle sends the ball toward the other side even when touched from behind.
    v.x = isPlayer ? std::fabs(v.x) : -std::fabs(v.x);
    v = ScaledTo(v, speed);
  } else {
    const float tt = tangent.SquaredLength();
    // In the middle of a segment the tangent is the full direction vector, not a unit one, hence
    // the division by its squared length.
    const CVector2 along = tt > 0.0f ? tangent * (Dot(v, tangent) / tt) : CVector2{};
    v = Add(along, n * a0);
    if (paddle) v.x = isPlayer ? std::fabs(v.x) : -std::fabs(v.x);
  }

  if (s.breakable) {
    if (g_pong.sarcoReady) {
      LoseEnergy(g_pong.sarcoEnergy);
      g_pong.sarcoReady = false;
      ZorSound_PlaySfx(g_pong.sfxGoal);
    }
    // The three sides share the target's energy as their life, so they all stop being solid
    // together when it reaches 0.
    for (int32_t id = 3; id <= 5; ++id) PuzzlePong_Segment(id).life = g_pong.sarcoEnergy;
    // A hit also sets the computer's recovery back 5 seconds, about 17 points of energy, and so
    // prolongs the opening. This happens even when the target loses nothing.
    g_pong.regenTime = std::max(0.0f, g_pong.regenTime - 5.0f);
    g_frappe.Ref() += 1;
  }

  switch (s.bounce) {
    case 3:
      if (t > 0.01f && t < 0.99f) {
        // Off-centre hits bend the ball toward the nearer end: t = 0.75 on a paddle 100 long adds
        // 0.25 * 5 * 100 = 125 downward, the exact middle adds nothing.
        v = Add(v, d * ((t - 0.5f) * 5.0f));
        v.x += isPlayer ? 85.0f : -85.0f;
        v.y += 25.0f * g_pong.moves[isPlayer ? 0 : 1];
      }
      ZorSound_PlaySfx(g_pong.sfxHit);
      // The speed is fixed here, so the pushes above change only the direction.
      v = ScaledTo(v, g_pong.cornerShot ? 600.0f : 450.0f);
      g_pong.cornerShot = false;
      // A hit on either paddle suspends the computer's reaction until its delay has run out.
      g_pong.reactionActive = false;
      break;
    case 2:
      v = a0 >= 0.0f ? Add(v, n * 150.0f) : Sub(v, n * 150.0f);
      v = ScaledDownTo(v, 600.0f);
      break;
    case 1:
      v = Add(v, NormalisedOr(v, CVector2{}) * 150.0f);
      v = ScaledDownTo(v, 600.0f);
      break;
    default:
      break;
  }
  return true;
}

// Sprite 0 for a full target to 4 for the weakest: 100 gives 4 - 99 / 20 = 0, 80 gives 1 and 20
// gives 4. At 0 the division -1 / 20 truncates to 0, so the result is still 4.
int32_t PuzzlePong_SarcoSprite(int32_t energy) { return 4 - (energy - 1) / 20; }

void PuzzlePong_Draw() {
  PuzzleFrame_BeginDraw();
  ZorSpr_Aff(g_pong.fond, 0, 0, 0, 1.0f);
  ZorSpr_Aff(g_pong.sarco, PuzzlePong_SarcoSprite(g_pong.sarcoEnergy), 610, 160, 1.0f);
  ZorSpr_Aff(g_pong.fond, 1, 92, 65, 1.0f);
  // The right-hand piece and the computer's paddle vanish together during regeneration, matching
  // what the ball can pass through.
  if (!g_pong.regenerating) ZorSpr_Aff(g_pong.fond, 1, 610, 65, 1.0f);
  const PongSegment& player = PuzzlePong_Segment(kPongPlayerPaddle);
  ZorSpr_Aff(g_pong.fond, 3, SaturatingTruncToInt32(player.origin.x), SaturatingTruncToInt32(player.origin.y), 1.0f);
  if (!g_pong.regenerating) {
    const PongSegment& computer = PuzzlePong_Segment(kPongComputerPaddle);
    ZorSpr_Aff(g_pong.fond, 2, SaturatingTruncToInt32(computer.origin.x),
               SaturatingTruncToInt32(computer.origin.y), 1.0f);
  }
  ZorSpr_Aff(g_pong.fond, 4, SaturatingTruncToInt32(g_pong.ball.position.x),
             SaturatingTruncToInt32(g_pong.ball.position.y), 1.0f);
  // No cursor in this game.
  ZorDisplay_UnlockSurface();
  ZorDisplay_WindowFlip();
}
