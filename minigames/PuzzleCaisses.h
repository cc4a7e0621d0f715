// Box pushing ("PUZ_CAISSES", game mode 21): the player walks a figure over a grid and pushes
// boxes onto targets through four fixed levels. CAISSES_GAGNE = 1 when the fourth is solved,
// CAISSES_QUIT = 1 from the quit button.
#pragma once

#include <array>
#include <cstdint>

#include "app/MathTypes.h"

void PuzzleCaisses_Init();
void PuzzleCaisses_Start();
void PuzzleCaisses_Continue();
void PuzzleCaisses_Close();

// Cell codes.
enum : int32_t {
  kCaisseFloor = 0,
  kCaisseWall = 1,
  kCaisseOutside = 2,
  kCaisseBox = 3,
  kCaisseTarget = 4,
  kCaisseBoxOnTarget = 5,
};

inline constexpr int kCaissesLevels = 4;
inline constexpr int kCaissesMaxSide = 10;

struct CaissesLevel {
  CVector2 start;  // (row, column)
  int32_t originX = 0, originY = 0;
  int32_t cellWidth = 50, cellHeight = 50;
  int32_t columns = 0, rows = 0;
  std::array<std::array<int32_t, kCaissesMaxSide>, kCaissesMaxSide> grid{};  // [row][column]
};

// Writes the four levels afresh (grids, sizes, starts, origins); the level index and the player
// stay.
void PuzzleCaisses_BuildLevels();
// Whether the current level holds no box off a target.
bool PuzzleCaisses_IsSolved();
void PuzzleCaisses_Draw();
// Tries one step of the player by (dr, dc), pushing a box when there is one.
void PuzzleCaisses_TryMove(int dr, int dc);

// State, for tests and the benchmark.
CaissesLevel& PuzzleCaisses_GetLevel(int index);
int PuzzleCaisses_GetLevelIndex();
void PuzzleCaisses_SetLevelIndex(int index);
CVector2& PuzzleCaisses_Player();
