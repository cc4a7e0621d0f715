#include "minigames/PuzzleTron.h"

#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"

void PuzzleTron_Init() {
  StandIn_Record("mini-jeux", "PuzzleTron_Init()");
  PuzzleTron_Start();
}

void PuzzleTron_Start() {
  StandIn_Record("mini-jeux", "PuzzleTron_Start()");
  ZorMain_SetMode(18);
}

void PuzzleTron_Continue() {
  StandIn_Record("mini-jeux", "PuzzleTron_Continue()");
  ZorMain_SetMode(3);
  Interp_ResumeScenario(true);
}

void PuzzleTron_Close() {
  StandIn_Record("mini-jeux", "PuzzleTron_Close()");
  ZorMain_SetMode(3);
}
