#include "minigames/PuzzlePong.h"

#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"

void PuzzlePong_Init() {
  StandIn_Record("mini-jeux", "PuzzlePong_Init()");
  PuzzlePong_Start();
}

void PuzzlePong_Start() {
  StandIn_Record("mini-jeux", "PuzzlePong_Start()");
  ZorMain_SetMode(15);
}

void PuzzlePong_Continue() {
  StandIn_Record("mini-jeux", "PuzzlePong_Continue()");
  ZorMain_SetMode(3);
  Interp_ResumeScenario(true);
}

void PuzzlePong_Close() {
  StandIn_Record("mini-jeux", "PuzzlePong_Close()");
  ZorMain_SetMode(3);
}
