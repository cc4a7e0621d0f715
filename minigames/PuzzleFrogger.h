// The road-crossing game (PUZ_FROGGER, game mode 17): a frog led up the screen across four
// levels of roads and platform rows, picking up each level's symbol before leaving by the top.
// It ends in a win after the fourth level, and in a failure on quit, time-out or the third death.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/CString.h"
#include "gfx/Surface.h"
#include "ui/ZorSpr.h"

struct FroggerVehicle {
  float x = 0.0f, y = 0.0f;  // y is its row's
  float speed = 0.0f;        // pixels per second, negative to the left
  int32_t type = 0;          // 0 and 1 vehicles (deadly), 20 and 21 platforms (10 and up: ridden)
  float frame = 0.0f;
  int32_t halfWidth = 0;
};

struct FroggerRow {
  std::vector<FroggerVehicle> vehicles;  // insertion order
  float y = 0.0f;
  int32_t kind = 0;  // 0 safe ground, 1 road, 2 platform row (deadly without a platform)
};

struct FroggerSymbol {
  int32_t bank = 0;  // index into the game's banks
  float x = 0.0f, y = 0.0f;
  int32_t level = 0;  // 1 to 4
  float opacity = 1.0f;
  int32_t taken = 0;
  bool visible = false;  // blink state
  float blinkTimer = 0.0f;
};

struct FroggerFrog {
  int32_t x = 0, y = 0;
  int32_t startX = 0, startY = 0, targetX = 0, targetY = 0;
  int32_t row = 0;        // 0 the bottom row
  int32_t direction = 0;  // 0 up, 1 down, 2 left, 3 right
  float progress = 0.0f;  // of the jump, 0 to 1
  bool moving = false;
  int32_t halfWidth = 0;
  float counter = 0.0f;  // animation
  int32_t rideRow = -1;  // the platform ridden: its row and place in the row, -1 none
  int32_t rideIndex = -1;
  int32_t rideReferenceX = 0;
};

// The banks, in their opening order.
enum FroggerBank : int32_t {
  kFrogBankFrog, kFrogBankBarD, kFrogBankBarG, kFrogBankMurG, kFrogBankLimD, kFrogBankLife,
  kFrogBankS1, kFrogBankS2, kFrogBankS3, kFrogBankS4, kFrogBankGauge, kFrogBankQuit, kFrogBankArrows,
  kFrogBankE1, kFrogBankE2, kFrogBankE3, kFrogBankE4, kFrogBankCount
};

inline constexpr int32_t kFroggerLevels = 4;
inline constexpr int32_t kFroggerRows = 20;

struct PuzzleFroggerState {
  std::array<SprBankHandle, kFrogBankCount> banks;
  CMipMapSurface pictures[2];
  int32_t current = 0;  // which picture is the level being played; the other is the next level
  FroggerRow rows[kFroggerLevels][kFroggerRows];
  FroggerSymbol symbols[kFroggerLevels];
  FroggerFrog frog;
  int32_t level = 1;
  int32_t lives = 3;
  float timeLeft = 300.0f;
  bool levelCompletePending = false;
  bool transition = false;
  float transitionProgress = 0.0f;
  float loadCompensation = 0.0f;
  bool timeStarted = false;
  float stripCounter = 0.0f;
  bool loaded = false;
  int32_t symbolHalfWidth = 0;
  CString sfxJump, sfxDeath;
};

PuzzleFroggerState& PuzzleFrogger_State();

void PuzzleFrogger_Init();
void PuzzleFrogger_Start();
void PuzzleFrogger_Continue();
void PuzzleFrogger_Close();
void PuzzleFrogger_InitRows();
void PuzzleFrogger_InitSymbols();
void PuzzleFrogger_Die();
void PuzzleFrogger_Attach(int32_t row, int32_t index);
void PuzzleFrogger_Detach();
void PuzzleFrogger_Draw();
// The time gauge's sprite for the time left.
int32_t PuzzleFrogger_GaugeSprite(float timeLeft);
