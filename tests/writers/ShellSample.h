// The shell's part of the sample data set: the settings file beside the program, the
// configuration file, Errors.txt, the folders of the FLA edition, and the scenario's name table
// and chapter 0.
#pragma once

#include <cstdint>
#include <string>

#include "tests/writers/CubeWriter.h"
#include "tests/writers/SettingsFile.h"
#include "tests/writers/WamWriter.h"

namespace fixtures {

// The sample scene: three views joined by doorways, a door that is a scenario zone.
WamLayout SampleScene();
// The face size of the sample configuration.
inline constexpr uint32_t kSampleWarpRes = 512;
// The sample views painted as places: sky above, paved ground below, a ring of house walls with
// their windows and roofs, each click zone drawn where it lies (a doorway with the name of the view
// it leads to, a panel with the name of a scenario zone) and the view's name on a sign above the
// horizon at the four bearings of the side faces' centres. `index` is the view's place in
// SampleScene's place; the colour (0xRRGGBB) of face `face` at the fractions (u, v) of its side.
uint32_t SampleViewColour(size_t index, int face, float u, float v);
CubePictures SampleViewCube(size_t index, uint32_t size);
// The sample views' faces as JP6 files in `warpFolder` (ending in '/'), painted by SampleViewCube.
bool WriteSampleFaces(const std::string& warpFolder, uint32_t size);

// The sample configuration: a windowed 800 x 600 display in 32-bit pixels and the run log on.
std::string SampleConfigText();

// What becomes of the files the player edits (the settings file and the configuration).
enum class PlayerFiles {
  Write,         // written afresh
  KeepExisting,  // written only where absent, so the player's own stay
};

// The CD and DVD editions read every data file from "Datas" beside the program, where the FLA
// edition reads the common folders from "cd0" and the discs' folders from "cd1" to "cd3": links
// every file of those into "Datas" (a copy where a link cannot be made; files already there
// stay), and writes the marker of the DVD's 512 side into "dvd", so that each edition the README
// describes plays the same data. Run it once the other writers are done.
bool WriteDiscEditionFiles(const std::string& programFolder);

// Writes the whole set into `programFolder`; false when a file cannot be written.
bool WriteShellSample(const std::string& programFolder, const SettingsValues& settings = {},
                      PlayerFiles playerFiles = PlayerFiles::Write);

}  // namespace fixtures
