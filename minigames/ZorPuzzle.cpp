#include "minigames/ZorPuzzle.h"

#include "app/Format.h"
#include "app/StandIn.h"
#include "app/ZorMain.h"

void ZorPuzzle_Init(const std::string& name) {
  StandIn_Record("mini-jeux", FormatText("ZorPuzzle_Init(%s)", name.c_str()));
}

bool ZorPuzzle_Start(const std::string& name) {
  StandIn_Record("mini-jeux", FormatText("ZorPuzzle_Start(%s)", name.c_str()));
  return false;
}

void ZorPuzzle_Close(const std::string& name) {
  StandIn_Record("mini-jeux", FormatText("ZorPuzzle_Close(%s)", name.c_str()));
}

void ZorPuzzle_Continue(int mode) {
  StandIn_Record("mini-jeux", FormatText("ZorPuzzle_Continue(%d)", mode));
  // No game runs: its mode ends as a finished game's does.
  ZorMain_SetMode(3);
}

void ZorPuzzle_ReloadInterface() { StandIn_Record("mini-jeux", "ZorPuzzle_ReloadInterface()"); }

void ZorPuzzle_CheckZone(int zoneNumber) {
  StandIn_Record("mini-jeux", FormatText("ZorPuzzle_CheckZone(%d)", zoneNumber));
}
