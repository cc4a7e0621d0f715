/*
 * Builds the sample game's chapter script in memory and leaves saving it to the caller.
 * SampleChapterLines gives the script as separate lines, ChapterText joins lines into the contents
 * of a file, and ChapterFileName gives the name to save them under, so a caller can change or add
 * lines before joining. The three share no state and can be called in any order.
 */
#include "tests/writers/ChapterFile.h"

#include <cstdio>

namespace fixtures {

std::string ChapterFileName(int chapter) {
  // Wide enough for every int: the longest, -2147483648, makes a name of 20 characters plus the
  // closing zero. Chapter 7 gives "chapi007.con"; 1000 is not cut and gives "chapi1000.con".
  char name[32];
  std::snprintf(name, sizeof name, "chapi%03d.con", chapter);
  return name;
}

std::string ChapterText(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  // The line end follows the last line too, and an empty list gives an empty text.
  for (const std::string& line : lines) text += line + eol;
  return text;
}

// The objects, followers, topics, click zones, sounds and puzzles named here also stand in
// SampleDefNames, so a rename has to be made in both. Flags tie the blocks together: block 1 sets
// FLAG1, which block 2 tests, and block 5 tests FLAG3=0 before setting it to 1, so that its save
// is not repeated.
std::vector<std::string> SampleChapterLines() {
  return {
      "# chapitre 0 : le village",
      "/INIT",
      "/set(CHANGEWAM=village.wam)",
      "/set(MONDE=1)",
      "/set(CHANGECD=1)",
      "/set(TESTTIME1=1)",
      "/set(SACADOS=PAIN)",
      "/set(SACADOS=CLE)",
      "/set(SACADOS=CORDE)",
      "/set(SACADOS=GAMEBOY)",
      "/set(SACADOS=DISQUE_1)",
      "/set(SACADOS=DISQUE_2)",
      "/set(ADDSUIVEUR=GUIDE)",
      "/set(ADDSUIVEUR=GARDE)",
      "/set(ENABLESUIVEUR=GUIDE)",
      "/set(CREATESUJ=GUIDE,SUJ_TEMPLE,SUJ_PORTE)",
      "/set(VUE=1)",
      "/set(CINEMA=INTRO nocinein)",
      "/FININIT",
      "/1",
      "/con(CLICZONE=PORTE)",
      "/set(PLAYSOUND=SON_PORTE)",
      "/set(FLAG1=1)",
      "/set(SHAKE=1)",
      "/set(NEXTVUE=2)",
      "/2",
      "/con(ARRIVEEVUE=2)&(FLAG1=1)",
      "/set(DIAL=12 15 %40 off)",
      "/set(FLAG2++)",
      "/3",
      "/tim1(TIME1>30)",
      "/set(TIME1=0)",
      "/set(STARTMUSIK=couche1, village)",
      "/4",
      "/con(SUJET=SUJ_TEMPLE)",
      "/set(FLAG4=1)",
      "/5",
      "/con(ARRIVEEVUE=3)&(FLAG3=0)",
      "/set(SAVE=1)",
      "/set(FLAG3=1)",
      // The mini-games of view 3. A game's flag is set while it runs, so its "/puz" block closes
      // it once when it has a result, and leaves the other game's frames alone.
      "/6",
      "/con(CLICZONE=CAISSES)",
      "/set(CLICZONE=0)",
      "/set(FLAG31=1)",
      "/set(INITPUZZLE=PUZ_CAISSES)",
      "/7",
      "/con(CLICZONE=CATAPULTE)",
      "/set(CLICZONE=0)",
      "/set(FLAG32=1)",
      "/set(INITPUZZLE=PUZ_CATAPULTE)",
      "/8",
      "/puz(CAISSES_GAGNE=1)&(FLAG31=1)",
      "/set(FLAG31=0)",
      "/set(FLAG30=1)",
      "/set(FINPUZZLE=PUZ_CAISSES)",
      "/9",
      "/puz(CAISSES_QUIT=1)&(FLAG31=1)",
      "/set(FLAG31=0)",
      "/set(FINPUZZLE=PUZ_CAISSES)",
      "/10",
      "/puz(CATA_CLIC_EXIT=1)&(FLAG32=1)",
      "/set(FLAG32=0)",
      "/set(FINPUZZLE=PUZ_CATAPULTE)",
      "/11",
      "/con(CLICZONE=DEFENDER)",
      "/set(CLICZONE=0)",
      "/set(FLAG33=1)",
      "/set(INITPUZZLE=PUZ_DEFENDER)",
      "/12",
      "/puz(DEFENDER_GAGNE=1)&(FLAG33=1)",
      "/set(FLAG33=0)",
      "/set(FLAG34=1)",
      "/set(FINPUZZLE=PUZ_DEFENDER)",
      "/13",
      "/puz(DEFENDER_PERDU=1)&(FLAG33=1)",
      "/set(FLAG33=0)",
      "/set(FINPUZZLE=PUZ_DEFENDER)",
      // The driving game: its zone gives the helmet that steers the car.
      "/14",
      "/con(CLICZONE=BULLE)",
      "/set(CLICZONE=0)",
      "/set(SACADOS=CASQUE_C17)",
      "/set(FLAG35=1)",
      "/set(INITPUZZLE=PUZ_BULLE)",
      "/15",
      "/puz(BULLE_GAGNE=1)&(FLAG35=1)",
      "/set(FLAG35=0)",
      "/set(FINPUZZLE=PUZ_BULLE)",
  };
}

}  // namespace fixtures
