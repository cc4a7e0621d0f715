// The video part of the sample data set: the cut-scene the chapter's start plays ("intro.bik" of
// the name table, a lossless QuickTime clip under that name, which our video layer opens by its
// content; like a Bink file it lists its frames in its header), its own music and its caption.
#pragma once

#include <string>

namespace fixtures {

inline constexpr int kSampleIntroFrames = 50;  // two seconds at 25 frames a second

bool WriteVideoSample(const std::string& programFolder);

}  // namespace fixtures
