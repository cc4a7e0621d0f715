// The catapult duel ("PUZ_CATAPULTE", game mode 20): from a title screen the player enters a
// field with two catapults and a wall, aims with the mouse and fires under gravity and wind; the
// computer fires back; four hits destroy a block. CATA_CLIC_EXIT = 1 from the title's exit
// button; FLAG21 = 1 once the opponent's block is destroyed, and the title then refuses play.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/MathTypes.h"

void PuzzleCatapulte_Init();
void PuzzleCatapulte_Start();
void PuzzleCatapulte_Continue();
void PuzzleCatapulte_Close();

// Sets the state, keeping the current one as the previous; gives the old one.
int PuzzleCatapulte_SetState(int state);
// One hit on a block (1 the player's, 2 the opponent's): false when it was already at damage 3.
bool PuzzleCatapulte_HitBlock(int side);
void PuzzleCatapulte_Draw();

struct CatapulteCloud {
  float x = 0.0f, y = 0.0f;
  int sprite = 0;
};

// The game's state, for tests and the benchmark.
struct CatapulteState {
  bool loaded = false;
  int screen = 1;  // 1 title, 2 field
  int state = 1;   // 1 title, 2 aiming, 3 player's ball, 4 pause, 5 opponent's ball
  int previousState = 1;
  CVector2 position, velocity, acceleration;
  float damping = 1.0f;
  CVector2 aim;
  float wind = 10.0f;
  int damageLeft = 0, damageRight = 0;
  bool won = false;
  CVector2 marker{248.0f, 295.0f};
  std::vector<CVector2> impacts;
  double landingTime = 0.0;
  std::array<CatapulteCloud, 4> clouds{};
};
CatapulteState& PuzzleCatapulte_State();
