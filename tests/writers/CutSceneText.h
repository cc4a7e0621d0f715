// The text files beside a cut-scene: its subtitle file (one "#NEW" line per subtitle: dialogue and
// reply numbers of the text, first and last frame, colour) and its caption file (one "#NEW" line:
// first and last frame, then the text).
#pragma once

#include <string>
#include <vector>

namespace fixtures {

struct SubtitleLine {
  int dialogue = 0;
  int reply = 0;
  int start = 0;
  int end = 0;
  int red = 255, green = 255, blue = 255;
};

// Lines end in CR LF; a comment line and a blank line come first when `comment` is given.
std::string SubtitleFileText(const std::vector<SubtitleLine>& lines, const std::string& comment = "");

struct CaptionLine {
  int first = 0;
  int last = 0;
  std::string text;
};

// Each caption on its own "#NEW" line (the reader keeps the last).
std::string CaptionFileText(const std::vector<CaptionLine>& lines, const std::string& comment = "");

}  // namespace fixtures
