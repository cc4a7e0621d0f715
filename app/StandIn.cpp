#include "app/StandIn.h"

#include "app/ZorError.h"

namespace {

std::vector<StandInCall>& Calls() {
  static std::vector<StandInCall> calls;
  return calls;
}

}  // namespace

void StandIn_Record(const char* module, std::string call) {
  std::vector<StandInCall>& calls = Calls();
  if (!calls.empty() && calls.back().call == call) {
    ++calls.back().repeats;
    return;
  }
  ZorError_Warning("%s : module %s absent", call.c_str(), module);
  // A long run keeps only its latest calls.
  if (calls.size() >= 4096) calls.erase(calls.begin(), calls.begin() + 2048);
  calls.push_back({module, std::move(call), 1});
}

const std::vector<StandInCall>& StandIn_Calls() { return Calls(); }

bool StandIn_Called(const std::string& prefix) {
  for (const StandInCall& c : Calls())
    if (c.call.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void StandIn_Clear() { Calls().clear(); }
