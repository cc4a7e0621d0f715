// The shooter's level: its deviants, energy items and power-ups, and the settings of its three
// gods, read from a text file of bracketed sections. Positions are world pixels (x along the
// scrolled level from 0, y downwards from the top of the 600-pixel play area).
#pragma once

#include <array>
#include <vector>

#include "app/CString.h"

// An enemy standing along the way.
struct DefenderDeviant {
  float x = 0.0f, y = 0.0f;
  float frame = 0.0f;
  int frames = 1;
  float vitesseAnim = 15.0f;  // frames per second
  int state = 0;              // 0 alive, 1 exploding, 2 gone
  float intervalleTir = 2.0f;  // seconds between firing chances
  float tempsDernierTir = 0.0f;
  int probabilite = 100;  // percent chance of firing at each chance
};

// An energy item.
struct DefenderEnergie {
  float x = 0.0f, y = 0.0f;
  float frame = 0.0f;
  int frames = 0;
  float vitesseAnim = 15.0f;
};

enum DefenderPowerUpKind { kDefenderLife = 0, kDefenderBombe = 1, kDefenderMegaBombe = 2 };

struct DefenderPowerUp {
  float x = 0.0f, y = 0.0f;
  int type = kDefenderBombe;
  float frame = 0.0f;
  int frames = 0;
  float vitesseAnim = 15.0f;
};

// A god: the file sets its position, firing interval, timer and probability; the rest is play state.
struct DefenderDieu {
  float x = 0.0f, y = 0.0f;
  float life = 100.0f;
  float intervalleTir = 2.0f;  // seconds (the file gives milliseconds)
  float tempsDernierTir = 0.0f;
  int probabilite = 100;
  bool fight = true;  // fight under way
  std::array<float, 3> attractor{0.01f, 0.0f, 0.0f};
  std::array<float, 3> step{0.0f, 0.0f, 0.0f};
};

enum DefenderGod { kDefenderKama = 0, kDefenderEnna = 1, kDefenderZanat = 2 };
inline constexpr const char* kDefenderGodNames[3] = {"KAMA", "ENNA", "ZANAT"};

struct DefenderLevel {
  std::vector<DefenderDeviant> deviants;
  std::vector<DefenderEnergie> energies;
  std::vector<DefenderPowerUp> powerUps;
  std::array<DefenderDieu, 3> dieux;  // KAMA, ENNA, ZANAT
};

// The program's one level object.
DefenderLevel& PuzzleDefender_Level();

// Empties the lists and gives every god full life, no fight and the attractor's starting state;
// positions, intervals, timers and probabilities stay for the file to set again.
void PuzzleDefender_ResetLevel(DefenderLevel& level);

// Empties the program's level, resets its gods, puts the shooter's scroll speed and number of
// terrain screens back, and reads "level_01.ini" again.
void PuzzleDefender_LoadLevel();

// Reads the named file of the puzzles folder into the program's level, appending records and
// setting gods. An unreadable file, or one over 12 MB, adds nothing (with one warning).
void PuzzleDefender_ReadLevel(const CString& name);

// Parses a level text from its read position to its end into `level`. `fileName` only names the
// file in warnings. Each kind of item keeps at most 32,768 entries; the rest are read through and
// left out with one warning.
void PuzzleDefender_ParseLevel(CString& text, DefenderLevel& level, const char* fileName = "");
