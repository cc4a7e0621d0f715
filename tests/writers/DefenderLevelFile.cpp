/*
 * Turns level blocks into the text of the shooter's level file. The block builders format
 * positions and settings as key lines, SampleDefenderLevel collects their blocks, and
 * DefenderLevelText joins a list of blocks into one string. Nothing here touches the disk; the
 * caller writes the string.
 */
#include "tests/writers/DefenderLevelFile.h"

#include <cstdio>

namespace fixtures {

namespace {

std::string Number(float v) {
  char buffer[32];
  // %g drops trailing zeros, so 2.5f becomes "2.5" and 900 becomes "900". It keeps six significant
  // digits, so 1000000 would come out as "1e+06".
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  return buffer;
}

std::string PosLine(float x, float y) { return "Pos " + Number(x) + " " + Number(y); }

}  // namespace

std::string DefenderLevelText(const std::vector<DefenderBlock>& blocks, const DefenderLevelStyle& style) {
  const std::string eol = style.crlf ? "\r\n" : "\n";
  std::string text;
  if (style.comments) text += "' level of the shooter" + eol;
  for (const DefenderBlock& block : blocks) {
    if (style.comments) text += eol + "' " + block.header + eol;
    text += block.header + eol;
    for (size_t i = 0; i < block.lines.size(); ++i) {
      // Goes in before the second line, so a block of one line gets no inner comment; the doubled
      // line end leaves a blank line within the block.
      if (style.comments && i == 1) text += "\t' set below" + eol + eol;
      text += "\t" + block.lines[i] + eol;
    }
    if (block.end) text += "[End]" + eol;
  }
  return text;
}

DefenderBlock DeviantBlock(float x, float y, int frames, float intervalle, int probabilite) {
  return {"[Deviant]",
          {PosLine(x, y), "Frames " + std::to_string(frames), "VitesseAnim 10", "IntervalleTir " + Number(intervalle),
           "Probabilite " + std::to_string(probabilite)}};
}

DefenderBlock EnergieBlock(float x, float y, int frames) {
  return {"[Energie]", {PosLine(x, y), "Frames " + std::to_string(frames)}};
}

DefenderBlock PowerUpBlock(float x, float y, const std::string& type, int frames) {
  return {"[PowerUp]", {PosLine(x, y), "Type " + type, "Frames " + std::to_string(frames)}};
}

DefenderBlock DieuBlock(const std::string& name, float x, float y, float intervalleMs, int probabilite) {
  return {"[Dieu] " + name,
          {PosLine(x, y), "IntervalleTir " + Number(intervalleMs), "TempsDernierTir 0",
           "Probabilite " + std::to_string(probabilite)}};
}

std::vector<DefenderBlock> SampleDefenderLevel(bool godsFire) {
  // The chance applies to the three gods alone; deviants keep their 50 or 70 whichever way
  // godsFire is set.
  const int godChance = godsFire ? 60 : 0;
  return {
      DeviantBlock(900, 470, 1, 2.5f, 50),
      DeviantBlock(1300, 480, 1, 3.0f, 50),
      DeviantBlock(1900, 460, 1, 2.0f, 70),
      DeviantBlock(3900, 470, 1, 2.0f, 70),
      DeviantBlock(4600, 480, 1, 2.0f, 70),
      EnergieBlock(1100, 250),
      EnergieBlock(4200, 250),
      PowerUpBlock(1600, 200, "Life"),
      PowerUpBlock(2200, 220, "Bombe"),
      PowerUpBlock(4800, 200, "MegaBombe"),
      DieuBlock("KAMA", 3220, 167, 1500, godChance),
      DieuBlock("ENNA", 6170, 190, 1200, godChance),
      DieuBlock("ZANAT", 6170, 190, 1000, godChance),
  };
}

}  // namespace fixtures
