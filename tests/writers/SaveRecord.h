// Writer of the record a profile keeps of its game saves, "recent/profile<profile>.txt" in the save
// folder: one save's file name a line ("game<profile>_<slot>.sav"), the last written first, each
// line ending with LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// The record's path below the save folder for `profile` ('/' separated).
std::string SaveRecordFileName(int profile);
// The record naming `slots` of `profile`, the last written first.
std::string SaveRecordText(int profile, const std::vector<int32_t>& slots);

}  // namespace fixtures
