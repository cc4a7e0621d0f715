// A stand-in for a file system's folder times on a clock the test steps (platform::FileClockNow):
// a folder's stamp moves when its entries change, to that clock's time rounded down to the file
// system's step, plus a fixed part, so that every change within one step gets the same stamp (FAT's
// 2 s, exFAT's 10 ms, a kernel tick of a few milliseconds whose times look finer). The changes are
// seen from the folder's names, whoever made them, so the test decides which fall in one step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace testsupport {

class SteppedFolderTimes {
 public:
  // Folders whose path holds `only` (every folder when empty) get the stand-in's times.
  SteppedFolderTimes(int64_t step, int64_t offset, int64_t start, std::string only = {})
      : previousTimes_(platform::SetFolderTimes(&Stamp)), previousClock_(platform::SetFileClock(&Now)) {
    State& s = Get();
    s = State{};
    s.step = step;
    s.offset = offset;
    s.now = start;
    s.only = std::move(only);
  }
  ~SteppedFolderTimes() {
    platform::SetFolderTimes(previousTimes_);
    platform::SetFileClock(previousClock_);
  }
  SteppedFolderTimes(const SteppedFolderTimes&) = delete;
  SteppedFolderTimes& operator=(const SteppedFolderTimes&) = delete;

  void Advance(int64_t nanoseconds) { Get().now += nanoseconds; }
  int64_t Clock() const { return Get().now; }

 private:
  struct Seen {
    std::vector<std::string> names;
    int64_t time = 0;
  };
  struct State {
    int64_t step = 1, offset = 0, now = 0;
    std::string only;
    std::map<std::string, Seen> folders;
  };
  static State& Get() {
    static State state;
    return state;
  }
  static int64_t Now() { return Get().now; }
  static void Stamp(const std::string& path, platform::FolderStamp& stamp) {
    State& s = Get();
    if (!s.only.empty() && path.find(s.only) == std::string::npos) return;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string key = std::filesystem::weakly_canonical(path, ec).string();
    auto it = s.folders.find(key);
    if (it == s.folders.end() || it->second.names != names)
      it = s.folders.insert_or_assign(key, Seen{std::move(names), s.now - s.now % s.step + s.offset}).first;
    stamp.modified = it->second.time;
    stamp.changed = it->second.time;
  }
  platform::FolderTimes previousTimes_;
  platform::FileClock previousClock_;
};

}  // namespace testsupport
