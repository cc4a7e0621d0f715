// Stand-in for the video module until it is built: a video never starts (ZorBink_start refuses),
// so a script that would wait for it goes on. The options the scenario's CINEMA command writes are
// kept for the module to read.
#pragma once

#include <string>

struct ZorBinkOptions {
  std::string cinematique;  // the current cut-scene text
  bool fadeIn = true;
  bool fadeOut = false;
  float musicLevel = 100.0f;  // percent, during the video
};
ZorBinkOptions& ZorBink_Options();

bool ZorBink_start(const std::string& video, const std::string& subtitles, int fps, int travel, int extra);
bool ZorBink_Continue();
void ZorBink_Close();
