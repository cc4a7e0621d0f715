// The interface part of the sample data set: "Interface.spr" (the inventory bar, the animated
// centre cursors, the arrow cursor and the topic chooser's cell frame), the inventory's banks
// (icons, arrows, close-ups and their picture), the followers' portraits, the topic icons of world
// 1 and "Objects.txt" in each text language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/writers/ClipWriter.h"
#include "tests/writers/SprWriter.h"

namespace fixtures {

// Icon n of the sample's inventory bank: a square of its own colour in a dark frame.
SprPicture SampleIcon(int n);
std::vector<SprPicture> SampleIconBank();
// The scroll arrows: 0 left, 1 right.
std::vector<SprPicture> SampleArrows();
// Icon n of the topic banks "suj01*.spr": 41 the temple and 42 the door, the GUIDE's topics, drawn
// unlike each other; the others squares of their own shade.
SprPicture SampleTopicIcon(int n);
// Follower portraits: sprites 0 to 3.
std::vector<SprPicture> SampleFollowerPortraits();
// "Interface.spr": 0 the bar, 1 to 8 the move cursor, 10 to 21 the action cursor, 23 to 27 the
// talk cursor, 29 the arrow cursor, 30 the topic cell frame (the others small fillers).
std::vector<SprPicture> SampleInterfaceBank();

// "gameboy.spr" (sprites placed by their origins on the 800 x 600 map screen): 0 the device with
// its screen open over the clips' place, then each button's normal and pointed forms (1-2 COSMO,
// 3-4 ENNA, 5-6 KAMA, 7-8 close, 9-10 SAMA, 11-12 ZANAT).
std::vector<SprPicture> SampleMapBank();
// The map screen's five clips: 240 x 160 with alpha.
ClipOptions SampleMapClip();

bool WriteInterfaceSample(const std::string& programFolder);

}  // namespace fixtures
