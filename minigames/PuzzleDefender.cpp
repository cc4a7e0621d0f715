#include "minigames/PuzzleDefender.h"

#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"

void PuzzleDefender_Init() {
  StandIn_Record("mini-jeux", "PuzzleDefender_Init()");
  PuzzleDefender_Start();
}

void PuzzleDefender_Start() {
  StandIn_Record("mini-jeux", "PuzzleDefender_Start()");
  ZorMain_SetMode(16);
}

void PuzzleDefender_Continue() {
  StandIn_Record("mini-jeux", "PuzzleDefender_Continue()");
  ZorMain_SetMode(3);
  Interp_ResumeScenario(true);
}

void PuzzleDefender_Close() {
  StandIn_Record("mini-jeux", "PuzzleDefender_Close()");
  ZorMain_SetMode(3);
}
