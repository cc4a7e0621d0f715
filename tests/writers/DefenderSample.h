// The shooter's sample data: its level, its fourteen sprite banks, its four background pictures
// and its three sounds, drawn so a player sees what each thing is.
#pragma once

#include <string>

namespace fixtures {

// The rock spire of the first screen: its left column and its height in rows from the bottom (the
// ship starts at row 300 from the top of the 600-row field).
constexpr int kDefenderSpireX = 560;
constexpr int kDefenderSpireHeight = 380;
// On the second screen: a spire as high, and further on an overhang from the top down to below
// the spires' top (left columns of each; depth in rows from the top).
constexpr int kDefenderSecondSpireX = 100;
constexpr int kDefenderOverhangX = 400;
constexpr int kDefenderOverhangDepth = 240;

// Height of the ground of background screen n (0 to 3) at column x, in rows from the bottom;
// the pictures and the terrain masks share it.
int DefenderGroundHeight(int screen, int x);

// Where each kind of file goes, each folder ending in '/'.
struct DefenderFolders {
  std::string spr, sfx, puzzles, map;
};
// Writes banks, sounds, the sample level and the pictures into those folders.
bool WriteDefenderFiles(const DefenderFolders& folders);

// Writes the set into the program's folder: banks and sounds in the common folders,
// the level and the pictures in each disc's folders.
bool WriteDefenderSample(const std::string& programFolder);

}  // namespace fixtures
