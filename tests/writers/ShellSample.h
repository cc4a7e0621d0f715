// The shell's part of the sample data set: the settings file beside the program, the
// configuration file, Errors.txt, the folders of the FLA edition, and the scenario's name table
// and chapter 0.
#pragma once

#include <cstdint>
#include <string>

#include "tests/writers/SettingsFile.h"

#include "tests/writers/WamWriter.h"

namespace fixtures {

// The sample scene: three views joined by doorways, a door that is a scenario zone.
WamLayout SampleScene();
// The face size of the sample configuration.
inline constexpr uint32_t kSampleWarpRes = 512;
// The sample views' faces as JP6 files in `warpFolder` (ending in '/'): view i's faces in
// LabelledCube's tint i, each face named with its view.
bool WriteSampleFaces(const std::string& warpFolder, uint32_t size);

// The sample configuration: a windowed 800 x 600 display and the run log on.
std::string SampleConfigText();

// What becomes of the files the player edits (the settings file and the configuration).
enum class PlayerFiles {
  Write,         // written afresh
  KeepExisting,  // written only where absent, so the player's own stay
};

// Writes the whole set into `programFolder`; false when a file cannot be written.
bool WriteShellSample(const std::string& programFolder, const SettingsValues& settings = {},
                      PlayerFiles playerFiles = PlayerFiles::Write);

}  // namespace fixtures
