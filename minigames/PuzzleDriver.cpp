#include "minigames/PuzzleDriver.h"

#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"

void PuzzleDriver_Init() {
  StandIn_Record("mini-jeux", "PuzzleDriver_Init()");
  PuzzleDriver_Start();
}

void PuzzleDriver_Start() {
  StandIn_Record("mini-jeux", "PuzzleDriver_Start()");
  ZorMain_SetMode(13);
}

void PuzzleDriver_Continue() {
  StandIn_Record("mini-jeux", "PuzzleDriver_Continue()");
  ZorMain_SetMode(3);
  Interp_ResumeScenario(true);
}

void PuzzleDriver_Close() {
  StandIn_Record("mini-jeux", "PuzzleDriver_Close()");
  ZorMain_SetMode(3);
}
