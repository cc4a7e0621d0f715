#include "media/ZorBink.h"

#include "app/Format.h"
#include "app/StandIn.h"

namespace {
ZorBinkOptions g_options;
}

ZorBinkOptions& ZorBink_Options() { return g_options; }

bool ZorBink_start(const std::string& video, const std::string& subtitles, int fps, int travel, int extra) {
  StandIn_Record("video", FormatText("ZorBink_start(%s, %s, %d, %d, %d)", video.c_str(), subtitles.c_str(),
                                     fps, travel, extra));
  return false;
}

bool ZorBink_Continue() { return false; }

void ZorBink_Close() { StandIn_Record("video", "ZorBink_Close()"); }
