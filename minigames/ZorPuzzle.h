// The mini-games' dispatcher: the scenario's INITPUZZLE, STARTPUZZLE and FINPUZZLE reach a game by
// its name; the main loop hands every mode without a handler of its own (and the panorama and the
// open inventory theirs) to ZorPuzzle_Continue, which steps the game of that mode, a light
// conversation and the handheld device's hook.
#pragma once

#include <string>

// The game named (exact, case-sensitive), or none: Init loads and starts it, Start re-enters it,
// Close ends it. Init and Close give true whatever the name. Start gives true when a game was
// started, which makes the script wait for its first frame; an unknown name, or a game whose close
// unloaded it (light cycles, crossing roads), warns and gives false, since no game frame would ever
// end that wait. Starting and closing a game consume every pending click, so that a click made in
// one place never acts in the other.
bool ZorPuzzle_Init(const std::string& name);
bool ZorPuzzle_Start(const std::string& name);
bool ZorPuzzle_Close(const std::string& name);
// One frame of `mode`: its game (13, 15 to 21), then a light conversation's step, then the
// handheld device (the object "GAMEBOY" in hand opens the map screen and empties the hand).
void ZorPuzzle_Continue(int mode);
// After a scene load or a display change: the in-game interface's bank and the inventory's banks.
void ZorPuzzle_ReloadInterface();
// Hooks for a click on a scenario zone (its number) and for entering a view; they only read the
// scene's name.
void ZorPuzzle_CheckZone(int zoneNumber);
void ZorPuzzle_CheckLieu();

// The games in the order their names are compared: name, game mode, entry of the Puzzles line.
struct ZorPuzzleGame {
  const char* name;
  int mode;
  int puzzlesEntry;
  void (*init)();
  void (*start)();
  void (*cont)();
  void (*close)();
  // Whether STARTPUZZLE may re-enter the game; null: always.
  bool (*startable)();
};
inline constexpr int kZorPuzzleGameCount = 8;
const ZorPuzzleGame& ZorPuzzle_GetGame(int order);
