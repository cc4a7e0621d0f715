// The light-cycle game (PUZ_TRON, game mode 18): the player's rider against the computer's in a
// walled rectangle; each leaves a trail, and a rider that runs into a wall, a trail or the other's
// current line crashes. The computer's crash wins; the player's restarts both riders.
#pragma once

#include <cstdint>
#include <vector>

#include "app/CString.h"
#include "ui/ZorSpr.h"

struct TronSegment {
  int32_t x0 = 0, y0 = 0;  // the tail, where the line started
  int32_t x1 = 0, y1 = 0;  // the head
  int32_t orientation = 0;  // 0 horizontal (y0 = y1), 1 vertical (x0 = x1)
};

struct TronRider {
  std::vector<TronSegment> trail;  // oldest first
  TronSegment current;
  int32_t controller = 0;  // 0 the keyboard, 1 the computer
  float speed = 0.0f;      // pixels per second; positive to the right or downwards
  float headX = 0.0f, headY = 0.0f;
  // The computer's decision state; it survives resets.
  int32_t turnCounter = 0;  // in ticks of a 60th of a second
  float tickCarry = 0.0f;   // seconds not yet counted as a tick
  int32_t blockedDistance = 0;
  float decisionTimer = 0.0f;
};

struct PuzzleTronState {
  SprBankHandle bank;
  TronSegment borders[4];
  TronRider riders[2];
  bool loaded = false;
  CString sfxTurn, sfxLost;
};

PuzzleTronState& PuzzleTron_State();

void PuzzleTron_Init();
void PuzzleTron_Start();
void PuzzleTron_Continue();
void PuzzleTron_Close();
void PuzzleTron_SetArena();
void PuzzleTron_ResetRiders();
void PuzzleTron_Step();
void PuzzleTron_PlayerControl(TronRider& rider);
void PuzzleTron_ComputerControl(TronRider& rider, TronRider& other, int32_t level);
bool PuzzleTron_SegmentsMeet(const TronSegment& moving, const TronSegment& other);
bool PuzzleTron_IsBlocked(const TronRider& rider, const TronSegment& probe);
void PuzzleTron_Draw();
