// Stand-in for the mini-games until they are built: no game starts (ZorPuzzle_Start gives false),
// so a script that would wait for one goes on.
#pragma once

#include <string>

void ZorPuzzle_Init(const std::string& name);
bool ZorPuzzle_Start(const std::string& name);
void ZorPuzzle_Close(const std::string& name);
void ZorPuzzle_Continue(int mode);
// Reloads the in-game interface's sprite bank after a scene load.
void ZorPuzzle_ReloadInterface();
// The mini-games' hook for a click on a scenario zone (its number).
void ZorPuzzle_CheckZone(int zoneNumber);
// The mini-games' hook when a view is entered.
void ZorPuzzle_CheckLieu();
