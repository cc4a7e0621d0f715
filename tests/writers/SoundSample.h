// The sound part of the sample data set: the effects the sample chapter plays (PLAYSOUND of the
// door), and the village music its timer block starts, with a playlist and a marker file.
#pragma once

#include <string>

namespace fixtures {

// Writes the files into `programFolder`; false when one cannot be written.
bool WriteSoundSample(const std::string& programFolder);

}  // namespace fixtures
