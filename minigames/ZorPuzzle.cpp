#include "minigames/ZorPuzzle.h"

#include "app/ZorError.h"
#include "minigames/PuzzleDriver.h"
#include "minigames/PuzzleCaisses.h"
#include "minigames/PuzzleCatapulte.h"
#include "minigames/PuzzleDefender.h"
#include "minigames/PuzzleFrame.h"
#include "minigames/PuzzleFrogger.h"
#include "minigames/PuzzleHanoi.h"
#include "minigames/PuzzlePong.h"
#include "minigames/PuzzleTron.h"
#include "scenario/DefName.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWam.h"
#include "ui/ZorCarte.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"

namespace {

// Light cycles and crossing roads drop their state at close: only INITPUZZLE brings them back.
bool TronLoaded() { return PuzzleTron_State().loaded; }
bool FroggerLoaded() { return PuzzleFrogger_State().loaded; }

constexpr ZorPuzzleGame kGames[kZorPuzzleGameCount] = {
    {"PUZ_BULLE", 13, 3, PuzzleDriver_Init, PuzzleDriver_Start, PuzzleDriver_Continue, PuzzleDriver_Close,
     nullptr},
    {"PUZ_DEFENDER", 16, 2, PuzzleDefender_Init, PuzzleDefender_Start, PuzzleDefender_Continue,
     PuzzleDefender_Close, nullptr},
    {"PUZ_FROGGER", 17, 4, PuzzleFrogger_Init, PuzzleFrogger_Start, PuzzleFrogger_Continue,
     PuzzleFrogger_Close, FroggerLoaded},
    {"PUZ_TRON", 18, 7, PuzzleTron_Init, PuzzleTron_Start, PuzzleTron_Continue, PuzzleTron_Close,
     TronLoaded},
    {"PUZ_PONG", 15, 6, PuzzlePong_Init, PuzzlePong_Start, PuzzlePong_Continue, PuzzlePong_Close,
     nullptr},
    {"PUZ_HANOI", 19, 5, PuzzleHanoi_Init, PuzzleHanoi_Start, PuzzleHanoi_Continue, PuzzleHanoi_Close,
     nullptr},
    {"PUZ_CAISSES", 21, 0, PuzzleCaisses_Init, PuzzleCaisses_Start, PuzzleCaisses_Continue,
     PuzzleCaisses_Close, nullptr},
    {"PUZ_CATAPULTE", 20, 1, PuzzleCatapulte_Init, PuzzleCatapulte_Start, PuzzleCatapulte_Continue,
     PuzzleCatapulte_Close, nullptr},
};

// The first game whose name equals `name` exactly, or null.
const ZorPuzzleGame* Find(const std::string& name) {
  for (const ZorPuzzleGame& game : kGames)
    if (name == game.name) return &game;
  return nullptr;
}

const PuzzleVar kObjetEnMain("OBJETENMAIN");

// The handheld device's index among the objects, looked up again when the name table changes; a
// table without it ends the program.
int GameboyObject() {
  static unsigned generation = ~0u;
  static int id = 0;
  if (DefName_GetGeneration() != generation) {
    id = DefName_GetIdName(kDefObjets, "GAMEBOY");
    generation = DefName_GetGeneration();
  }
  return id;
}

// A click made before a game starts belongs to the panorama that started it, and one made in a
// game to that game: neither may act in the other once the mode has changed.
void ConsumeClicks() {
  ZorNavState& nav = ZorNav_State();
  nav.clickPending = false;
  nav.rightClickPending = false;
  nav.quickClick = false;
}

}  // namespace

const ZorPuzzleGame& ZorPuzzle_GetGame(int order) {
  return kGames[order >= 0 && order < kZorPuzzleGameCount ? order : 0];
}

bool ZorPuzzle_Init(const std::string& name) {
  if (const ZorPuzzleGame* game = Find(name)) {
    game->init();
    ConsumeClicks();
  }
  return true;
}

bool ZorPuzzle_Start(const std::string& name) {
  const ZorPuzzleGame* game = Find(name);
  // No game frame would release a script waiting for an unknown game, nor for one whose close
  // unloaded it (its frame returns before handing control back).
  if (game == nullptr) {
    ZorError_Warning("ZorPuzzle_Start() : aucun mini-jeu %s", name.c_str());
    return false;
  }
  if (game->startable != nullptr && !game->startable()) {
    ZorError_Warning("ZorPuzzle_Start() : mini-jeu %s ferme", name.c_str());
    return false;
  }
  game->start();
  ConsumeClicks();
  return true;
}

bool ZorPuzzle_Close(const std::string& name) {
  if (const ZorPuzzleGame* game = Find(name)) {
    game->close();
    ConsumeClicks();
  }
  return true;
}

void ZorPuzzle_Continue(int mode) {
  for (const ZorPuzzleGame& game : kGames)
    if (game.mode == mode) {
      game.cont();
      break;
    }
  // A light conversation goes on over the panorama, the open inventory and every game.
  if (ZorDial_IsLight() && !ZorDial_Continue()) ZorDial_Close();
  // Taking the handheld device out of the inventory opens the map screen. Both names are looked
  // up every frame, hand empty or not, so a table without them ends the program at once.
  // An empty hand (0) never counts, even for a table that lists the device first.
  const int32_t inHand = kObjetEnMain.Get();
  const int gameboy = GameboyObject();
  if (inHand != 0 && inHand == gameboy) {
    ZorCarte_Start();
    ZorInterfaceJeu_ClearObjetEnMain();
  }
}

void ZorPuzzle_ReloadInterface() {
  ZorInterfaceJeu_MainInit();
  // The inventory's check ends the program when no icon bank was ever named. Before the scenario
  // names one there is nothing to check: the display options page reloads from the start page,
  // before any game, and a chapter may load its scene before choosing its world.
  if (!ZorInventaire_GetSprPath().IsEmpty()) ZorInventaire_CheckSprFile();
}

void ZorPuzzle_CheckZone(int) { (void)ZorWam_GetName(); }

void ZorPuzzle_CheckLieu() { (void)ZorWam_GetName(); }
