#include "tests/writers/DefNamesFile.h"

#include <algorithm>

#include "scenario/DefName.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpVars.h"

namespace fixtures {

std::string DefNamesText(const DefNamesContent& content, const std::string& eol,
                         const std::string& afterEnd) {
  std::string text = "// table des noms" + eol;
  for (int s = 0; s < 9; ++s) {
    if (content.omit[static_cast<size_t>(s)]) continue;
    text += DefName_GetMarker(s) + eol;
    bool gameboy = false;
    for (const std::string& line : content.sections[static_cast<size_t>(s)]) {
      text += line + eol;
      gameboy = gameboy || line.starts_with("GAMEBOY");
    }
    // The mini-games' dispatcher looks the handheld device up every frame, and a table without
    // it ends the program: every table written here has it, last, so the other indices stay.
    if (s == kDefObjets && !gameboy) text += "GAMEBOY, 9" + eol;
  }
  text += DefName_GetMarker(kDefEndOfFile);
  text += afterEnd;
  return text;
}

std::vector<std::string> DefNamesStandardVariables() {
  std::vector<std::string> names;
  auto add = [&names](const std::string& name) {
    for (const std::string& n : names)
      if (EqualNames(n, name)) return;
    names.push_back(name);
  };
  for (int i = 0; i < kInterpKeywordCount; ++i) add(kInterpKeywords[i]);
  for (const char* name : kInterpSystemVariables) add(name);
  for (const char* name : kInterpPuzzleVariables) add(name);
  return names;
}

DefNamesContent SampleDefNames() {
  DefNamesContent c;
  // The guide and the guard can follow the player: their portraits in the followers bank.
  c.sections[kDefPersonnages] = {"DRAVEL", "GUIDE, 0, 1", "GARDE, 2, 3", "CHAC", "DEMON_RAT", "DEMON_DOGUE",
                                 "DEMON_COCHON", "DEMON_LAPIN", "DEMON_CHEVRE", "DEMON_CHEVAL"};
  // The first object stands for "nothing in hand"; each object has its icon and, for some, a
  // close-up bank.
  c.sections[kDefObjets] = {"RIEN, 0", "CLE, 12, clebig.spr", "LAMPE, 3, lampebig.spr", "CORDE, 5",
                            "GAMEBOY, 4", "PAIN, 6", "PIERRE, 7", "PLUME, 8", "CARTE, 9", "PIECE, 10",
                            "FIOLE, 11", "BATON, 13", "ANNEAU, 14",
                            // The towers game counts these discs.
                            "DISQUE_1, 1", "DISQUE_2, 2", "DISQUE_COSMO, 15", "DISQUE_KAMA, 1",
                            "DISQUE_SAMA, 2",
                            // The driving game's helmet.
                            "CASQUE_C17, 15"};
  c.sections[kDefSujets] = {"SUJ_RIEN, 0", "SUJ_TEMPLE, 41", "SUJ_PORTE, 42"};
  c.sections[kDefVariables] = DefNamesStandardVariables();
  for (const char* extra : {"P", "Q", "R", "X", "Y"}) c.sections[kDefVariables].push_back(extra);
  c.sections[kDefZonesClic] = {"ZONE_RIEN", "PORTE", "FENETRE", "ESCALIER", "CAISSES", "CATAPULTE",
                               "DEFENDER", "BULLE", "FROGGER", "HANOI", "PONG", "TRON"};
  c.sections[kDefSons] = {"SON_RIEN, rien.wav", "SON_PORTE, porte.wav", "SON_VENT, vent.wav"};
  c.sections[kDefCinematiques] = {"CINE_RIEN, rien.bik", "INTRO, intro.bik"};
  c.sections[kDefPuzzles] = {"PUZ_BULLE", "PUZ_DEFENDER", "PUZ_FROGGER", "PUZ_TRON", "PUZ_PONG",
                             "PUZ_HANOI", "PUZ_CAISSES", "PUZ_CATAPULTE"};
  c.sections[kDefCompositions] = {"CLE, CORDE, LAMPE", "PAIN, PIERRE"};
  return c;
}

}  // namespace fixtures
