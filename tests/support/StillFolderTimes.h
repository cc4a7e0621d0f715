// A stand-in for a file system whose save folders' times never move (the root of a FUSE mount of
// FAT has none at all; FAT and exFAT keep whole seconds): while it is set, every folder whose path
// names a save folder reports the one time given, whatever changes in it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace testsupport {

class StillFolderTimes {
 public:
  explicit StillFolderTimes(int64_t time) : previous_(platform::SetFolderTimes(&Freeze)) { Time() = time; }
  ~StillFolderTimes() { platform::SetFolderTimes(previous_); }
  StillFolderTimes(const StillFolderTimes&) = delete;
  StillFolderTimes& operator=(const StillFolderTimes&) = delete;

 private:
  static int64_t& Time() {
    static int64_t time = 0;
    return time;
  }
  static void Freeze(const std::string& path, platform::FolderStamp& stamp) {
    if (path.find("save") == std::string::npos) return;
    stamp.modified = Time();
    stamp.changed = Time();
  }
  platform::FolderTimes previous_;
};

}  // namespace testsupport
