// The side-scrolling shooter ("PUZ_DEFENDER", game mode 16): the player steers a ship over a
// landscape scrolling right to left, shoots and bombs the deviants along the way, collects energy
// and power-ups and fights three gods, each of which halts the scroll until it is beaten.
// DEFENDER_GAGNE = 1 once ZANAT is beaten, DEFENDER_PERDU = 1 when the third life is lost.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/MathTypes.h"
#include "gfx/Surface.h"
#include "minigames/PuzzleDefenderLevel.h"
#include "ui/ZorSpr.h"

void PuzzleDefender_Init();
void PuzzleDefender_Start();
void PuzzleDefender_Continue();
void PuzzleDefender_Close();

enum DefenderTirKind {
  kDefenderPlayerShot = 0,
  kDefenderDeviantShot = 1,
  kDefenderBomb = 2,
  kDefenderKamaShot = 3,
  kDefenderEnnaShot = 4,
  kDefenderZanatShot = 5,
};

// One projectile, in world pixels and pixels per second.
struct DefenderTir {
  CVector2 position;
  CVector2 launch;  // velocity at creation, kept (a deviant shot's sprite reads its vertical part)
  CVector2 velocity;
  int kind = kDefenderPlayerShot;
  float frame = 0.0f;  // a bomb: -1 while falling, 0 and up while exploding
  int frames = 0;
  int rate = 0;  // frames per second
};

struct DefenderExplosion {
  float x = 0.0f, y = 0.0f;
  float frame = 0.0f;
};

// The banks, in opening order.
enum DefenderBank {
  kDefenderVaisseau,
  kDefenderJauge,
  kDefenderFond,
  kDefenderTirDev,
  kDefenderExp,
  kDefenderDeviantBank,
  kDefenderItem,
  kDefenderTirJoueur,
  kDefenderBombeBank,
  kDefenderDieux,
  kDefenderTirKama,
  kDefenderTirEnna,
  kDefenderTirZanat,
  kDefenderLifeBank,
  kDefenderBankCount
};
extern const std::array<const char*, kDefenderBankCount> kDefenderBankNames;
extern const std::array<const char*, 4> kDefenderPictureNames;  // background screens 0 to 3

struct DefenderState {
  bool loaded = false;
  // Scroll: world x of the screen's left edge, screen index and column offset derived from it,
  // speed in pixels per second; every loading of the level puts the speed and the number of
  // terrain screens back.
  float scroll = 0.0f;
  float scrollSpeed = 40.0f;
  int terrainScreens = 8;
  int screen = 0;
  int column = 0;
  bool accelerating = false;  // acceleration mark
  // Ship: the working position on screen, its world position and last frame's.
  CVector2 work;
  CVector2 world;
  CVector2 previous;
  float energy = 100.0f;
  int bombs = 999;
  int lives = 3;
  std::vector<DefenderTir> tirs;
  std::vector<DefenderExplosion> explosions;
  std::array<SprBankHandle, kDefenderBankCount> banks;
  std::array<CMipMapSurface, 4> pictures;
  std::array<CString, 3> sounds;  // explosion, bomb, shot: their paths, which are their keys
};
DefenderState& PuzzleDefender_State();

// Opens the banks and loads the pictures (Init's loading step).
void PuzzleDefender_LoadFiles();

// The parts of a frame.
bool PuzzleDefender_TerrainCollision(const CVector2& previous, CVector2& next);
void PuzzleDefender_UpdateTirs();
void PuzzleDefender_UpdateDeviants();
void PuzzleDefender_UpdateEnergies();
void PuzzleDefender_UpdatePowerUps();
void PuzzleDefender_UpdateDieux();
void PuzzleDefender_Schedule();
void PuzzleDefender_Draw();
void PuzzleDefender_DrawBackground();
void PuzzleDefender_Respawn();
CVector2 PuzzleDefender_WorldToScreen(const CVector2& world);
// Appends a projectile of that kind with its values at creation, from `from` (the ship's world
// position for shots and bombs, the shooter's position otherwise); plays its sound.
void PuzzleDefender_AddTir(int kind, const CVector2& from, const CVector2& velocity = {});
// Told of each deviant a projectile's hit test looks at, with the projectile (tests: where the
// walk over the deviants reaches); an empty one: none.
using DefenderDeviantProbe = std::function<void(const DefenderTir& tir, const DefenderDeviant& deviant)>;
void PuzzleDefender_SetDeviantProbe(DefenderDeviantProbe probe);
// One step of a god's attractor over `ft` seconds, in pieces short enough to stay bounded; moves
// the god to its centre plus the state.
void PuzzleDefender_StepAttractor(int god, float ft);
