#include "tests/writers/ChapterFile.h"

#include <cstdio>

namespace fixtures {

std::string ChapterFileName(int chapter) {
  char name[32];
  std::snprintf(name, sizeof name, "chapi%03d.con", chapter);
  return name;
}

std::string ChapterText(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

std::vector<std::string> SampleChapterLines() {
  return {
      "# chapitre 0 : le village",
      "/INIT",
      "/set(CHANGEWAM=village.wam)",
      "/set(MONDE=1)",
      "/set(TESTTIME1=1)",
      "/set(SACADOS=LAMPE)",
      "/set(SACADOS=CLE)",
      "/set(SACADOS=CORDE)",
      "/set(SACADOS=GAMEBOY)",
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
  };
}

}  // namespace fixtures
