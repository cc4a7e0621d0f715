// Writer of the chapter scripts "chapi%03d.con": one line each, joined with CR LF (or the line end
// given), ending with a line end.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

std::string ChapterFileName(int chapter);
std::string ChapterText(const std::vector<std::string>& lines, const std::string& eol = "\r\n");

// Chapter 0 of the sample game: its initial block loads the scene, gives the player four objects
// and two followers (the guide with two topics) and enters view 1; clicks on the door, the arrival
// in view 2, a timer and the guide's temple topic have blocks; the mini-games' zones of view 3
// start their games, and "/puz" blocks close them.
std::vector<std::string> SampleChapterLines();

}  // namespace fixtures
