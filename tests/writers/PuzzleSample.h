// The mini-games' part of the sample data set: the sprite banks (with their hot spots) and the
// sounds of the built games, drawn and generated here, in the disc folder the sample edition reads.
#pragma once

#include <string>

namespace fixtures {

// Writes the files into `programFolder`; false when one cannot be written.
bool WritePuzzleSample(const std::string& programFolder);

}  // namespace fixtures
