#include "minigames/ZorPuzzle.h"

#include <cstdio>

#include "app/Format.h"
#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/ZorDial.h"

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
  // No game runs: its mode ends as a finished game's does. The panorama's calls of the hook
  // find no game.
  if (mode >= 13 && mode <= 21) {
    StandIn_Record("mini-jeux", FormatText("ZorPuzzle_Continue(%d)", mode));
    ZorMain_SetMode(3);
  }
  // A light conversation plays over whatever runs: the dispatcher steps it.
  if (ZorDial_IsLight() && !ZorDial_Continue()) ZorDial_Close();
}

void ZorPuzzle_ReloadInterface() { StandIn_Record("mini-jeux", "ZorPuzzle_ReloadInterface()"); }

void ZorPuzzle_CheckZone(int zoneNumber) {
  StandIn_Record("mini-jeux", FormatText("ZorPuzzle_CheckZone(%d)", zoneNumber));
}

void ZorPuzzle_CheckLieu() { StandIn_Record("mini-jeux", "ZorPuzzle_CheckLieu()"); }
