// The driving game's sample data: its three banks (the car, the radar maps of the levels, the
// arrows and the star placed by their origins), the sign sets over the videos, and every street
// and turn video as one small 800 x 600 clip under each name.
#pragma once

#include <string>

namespace fixtures {

// Where each kind of file goes, each folder ending in '/'.
struct DriverFolders {
  std::string spr, spf, binktraj;
};
inline constexpr int kDriverSampleClipFrames = 15;  // one second at 15 frames a second
// Writes the banks, the sets and the clips into those folders.
bool WriteDriverFiles(const DriverFolders& folders);

// Writes the set into the program's folder: banks in the common folder, sets and videos in the
// first disc's folders.
bool WriteDriverSample(const std::string& programFolder);

}  // namespace fixtures
