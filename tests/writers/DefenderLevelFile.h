// The shooter's level file ("level_01.ini"): bracketed sections, each a block of "Key values"
// lines closed by "[End]"; ' starts a comment line.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

struct DefenderBlock {
  std::string header;              // "[Deviant]", "[Energie]", "[PowerUp]", "[Dieu] KAMA"
  std::vector<std::string> lines;  // "Pos 10 20", written as given
  bool end = true;                 // false: the block is left without its "[End]" line
};

struct DefenderLevelStyle {
  bool crlf = true;
  bool comments = false;  // a comment and a blank line before every block, a comment inside it
};

std::string DefenderLevelText(const std::vector<DefenderBlock>& blocks, const DefenderLevelStyle& style = {});

// Blocks from values, numbers written as a program writes them ("%g").
DefenderBlock DeviantBlock(float x, float y, int frames = 1, float intervalle = 2.0f, int probabilite = 100);
DefenderBlock EnergieBlock(float x, float y, int frames = 1);
DefenderBlock PowerUpBlock(float x, float y, const std::string& type, int frames = 1);
// `intervalleMs` in milliseconds, as the file gives a god's.
DefenderBlock DieuBlock(const std::string& name, float x, float y, float intervalleMs, int probabilite);

// The sample level: deviants along the first screens, items, and the three gods where they fight.
// `godsFire` false gives gods that never fire (probability 0), for games a bot can win.
std::vector<DefenderBlock> SampleDefenderLevel(bool godsFire = true);

}  // namespace fixtures
