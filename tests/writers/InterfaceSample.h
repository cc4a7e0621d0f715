// The interface part of the sample data set: the inventory's banks (icons, arrows), the followers'
// portraits, the topic icons of world 1 and "Objects.txt" in each text language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/writers/SprWriter.h"

namespace fixtures {

// Icon n of the sample's inventory bank: a square of its own colour in a dark frame.
SprPicture SampleIcon(int n);
std::vector<SprPicture> SampleIconBank();
// The scroll arrows: 0 left, 1 right.
std::vector<SprPicture> SampleArrows();
// Follower portraits: sprites 0 to 3.
std::vector<SprPicture> SampleFollowerPortraits();

bool WriteInterfaceSample(const std::string& programFolder);

}  // namespace fixtures
