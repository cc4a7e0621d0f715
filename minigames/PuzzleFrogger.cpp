#include "minigames/PuzzleFrogger.h"

#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"

void PuzzleFrogger_Init() {
  StandIn_Record("mini-jeux", "PuzzleFrogger_Init()");
  PuzzleFrogger_Start();
}

void PuzzleFrogger_Start() {
  StandIn_Record("mini-jeux", "PuzzleFrogger_Start()");
  ZorMain_SetMode(17);
}

void PuzzleFrogger_Continue() {
  StandIn_Record("mini-jeux", "PuzzleFrogger_Continue()");
  ZorMain_SetMode(3);
  Interp_ResumeScenario(true);
}

void PuzzleFrogger_Close() {
  StandIn_Record("mini-jeux", "PuzzleFrogger_Close()");
  ZorMain_SetMode(3);
}
