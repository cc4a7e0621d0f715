// The sample data of the crossing-roads, towers, pong and light-cycle games: their sprite banks
// (with the hot spots the games place them by), the four level pictures of crossing roads and their
// sounds, drawn and generated here.
#pragma once

#include <string>

namespace fixtures {

// Writes the files into explicit folders (each ending in '/'): sprite banks, sounds, pictures.
bool WriteArcadeFiles(const std::string& sprFolder, const std::string& sfxFolder, const std::string& mapFolder);
// Writes them where the sample edition reads them below `programFolder`.
bool WriteArcadeSample(const std::string& programFolder);

}  // namespace fixtures
