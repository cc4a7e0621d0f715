// Writer of the chapter scripts "chapi%03d.con": one line each, joined with CR LF (or the line end
// given), ending with a line end.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

std::string ChapterFileName(int chapter);
std::string ChapterText(const std::vector<std::string>& lines, const std::string& eol = "\r\n");

// Chapter 0 of the sample game: its initial block loads the scene and enters view 1; clicks on the
// door, the arrival in view 2 and a timer have blocks.
std::vector<std::string> SampleChapterLines();

}  // namespace fixtures
