// Calls to modules that are not built yet. Each stand-in names its call and arguments here: the
// call is recorded (tests read the record) and logged as a warning once per run of identical calls,
// naming the absent module. Repeats of the same call only count up, so a per-frame stand-in
// neither floods the log nor grows the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StandInCall {
  std::string module;  // the absent module, such as "video"
  std::string call;    // "ZorBink_start(intro.bik, intro.txt, 25, 0, 0)"
  int64_t repeats = 1;
};

void StandIn_Record(const char* module, std::string call);
// The same for a fixed text; one already among the latest records only counts up, without a
// warning or an allocation (per-frame calls that take turns).
void StandIn_Record(const char* module, const char* call);
// The calls so far, oldest first.
const std::vector<StandInCall>& StandIn_Calls();
// Whether a recorded call starts with `prefix` ("ZorBink_start(" or the whole call).
bool StandIn_Called(const std::string& prefix);
void StandIn_Clear();
