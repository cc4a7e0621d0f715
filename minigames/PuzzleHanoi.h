// The towers game (PUZ_HANOI, game mode 19): the disc objects the player carries, stacked on the
// first of three pegs, to be moved to the third with the mouse, never a disc onto a smaller one.
#pragma once

#include <cstdint>
#include <vector>

#include "app/CString.h"
#include "ui/ZorSpr.h"

struct HanoiDisc {
  int32_t number = 0;  // 0 the largest
  int32_t peg = 0;
};

// A Windows rectangle: left and top inside, right and bottom outside.
struct HanoiRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct PuzzleHanoiState {
  SprBankHandle bank, quitBank;
  std::vector<HanoiDisc> pegs[3];  // each from the bottom up: back() is the top disc
  HanoiRect rects[3];
  int32_t discCount = 0;
  int32_t selectedPeg = -1;  // the peg whose top disc is held, -1 none
  int32_t hoveredPeg = -1;
  bool hovering = false;
  CString sfxPut, sfxPick;
};

PuzzleHanoiState& PuzzleHanoi_State();

void PuzzleHanoi_Init();
void PuzzleHanoi_Start();
void PuzzleHanoi_Continue();
void PuzzleHanoi_Close();
bool PuzzleHanoi_CanMove(int32_t from, int32_t to);
void PuzzleHanoi_MoveDisc(int32_t from, int32_t to);
bool PuzzleHanoi_IsSolved();
// The peg's top disc, null for an empty peg or a peg number out of range.
const HanoiDisc* PuzzleHanoi_GetTopDisc(int32_t peg);
bool PuzzleHanoi_PtInRect(const HanoiRect& rect, int32_t x, int32_t y);
void PuzzleHanoi_Draw();
