// The shell's part of the sample data set: the settings file beside the program, the
// configuration file, Errors.txt and the folders of the FLA edition.
#pragma once

#include <string>

#include "tests/writers/SettingsFile.h"

namespace fixtures {

// The sample configuration: a windowed 800 x 600 display and the run log on.
std::string SampleConfigText();

// Writes the whole set into `programFolder`; false when a file cannot be written.
bool WriteShellSample(const std::string& programFolder, const SettingsValues& settings = {});

}  // namespace fixtures
