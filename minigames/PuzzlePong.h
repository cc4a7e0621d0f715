// The paddle game (PUZ_PONG, game mode 15): the player's paddle on the left against the computer's
// on the right, with energies instead of scores. An emptied computer lets the ball reach the
// sarcophagus; three emptied sarcophagi win, an emptied player loses.
#pragma once

#include <array>
#include <cstdint>

#include "app/CString.h"
#include "app/MathTypes.h"
#include "ui/ZorSpr.h"

struct PongSegment {
  CVector2 origin;     // one end
  CVector2 direction;  // from the origin to the other end
  CVector2 normal;     // unit length
  float squaredLength = 0.0f;
  int32_t halfThickness = 0;
  int32_t id = 0;
  int32_t bounce = 0;  // 3 paddle, 2 push along the normal, 1 speed up, 0 none
  int32_t breakable = 0;
  int32_t life = 0;  // a breakable segment with no life takes no collisions
};

inline constexpr int32_t kPongPlayerPaddle = 1;
inline constexpr int32_t kPongComputerPaddle = 2;
inline constexpr int32_t kPongSegments = 5;

struct PongBall {
  CVector2 velocity;
  CVector2 position;
  // Touching at the previous test, by segment id (ids 1 to 5; an id never tested reads false).
  std::array<bool, kPongSegments + 1> contacts{};
};

struct PuzzlePongState {
  SprBankHandle fond, bille, jauge, dieux, sarco;
  std::array<PongSegment, kPongSegments> field{};  // in list order: ids 1 to 5
  PongBall ball;
  int32_t playerEnergy = 0, computerEnergy = 0, sarcoEnergy = 0;
  bool sarcoReady = false;
  float sarcoTimer = 0.0f;
  bool regenerating = false;
  float regenTime = 0.0f;
  int32_t godIndex = 4;
  float moves[2] = {0.0f, 0.0f};  // player, computer: what each paddle moved this frame
  bool reactionActive = false;
  float reactionDelay = 0.0f;
  float paddleTickCarry = 0.0f;  // the computer's paddle moves on 60 Hz ticks
  bool cornerShot = false;
  CString sfxGoal, sfxHit;
};

PuzzlePongState& PuzzlePong_State();
inline PongSegment& PuzzlePong_Segment(int32_t id) { return PuzzlePong_State().field[static_cast<size_t>(id - 1)]; }

void PuzzlePong_Init();
void PuzzlePong_Start();
void PuzzlePong_Continue();
void PuzzlePong_Close();
void PuzzlePong_SetupField();
void PuzzlePong_StartStage(int32_t godIndex);
bool PuzzlePong_CollideAll(bool allow);
bool PuzzlePong_Collide(CVector2& position, CVector2& velocity, float radius, PongSegment& segment, bool allow);
// The sarcophagus sprite for an energy: 0 when intact, 4 when broken.
int32_t PuzzlePong_SarcoSprite(int32_t energy);
void PuzzlePong_Draw();
