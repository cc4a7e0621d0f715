#include "minigames/PuzzleHanoi.h"

#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"

void PuzzleHanoi_Init() {
  StandIn_Record("mini-jeux", "PuzzleHanoi_Init()");
  PuzzleHanoi_Start();
}

void PuzzleHanoi_Start() {
  StandIn_Record("mini-jeux", "PuzzleHanoi_Start()");
  ZorMain_SetMode(19);
}

void PuzzleHanoi_Continue() {
  StandIn_Record("mini-jeux", "PuzzleHanoi_Continue()");
  ZorMain_SetMode(3);
  Interp_ResumeScenario(true);
}

void PuzzleHanoi_Close() {
  StandIn_Record("mini-jeux", "PuzzleHanoi_Close()");
  ZorMain_SetMode(3);
}
