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

void StandIn_Record(const char* module, const char* call) {
  // Several per-frame calls take turns: one seen among the latest records only counts up, so a
  // frame neither warns again nor allocates.
  std::vector<StandInCall>& calls = Calls();
  const size_t latest = calls.size() < 16 ? calls.size() : 16;
  for (size_t i = calls.size(); i > calls.size() - latest; --i)
    if (calls[i - 1].call == call) {
      ++calls[i - 1].repeats;
      return;
    }
  StandIn_Record(module, std::string(call));
}

const std::vector<StandInCall>& StandIn_Calls() { return Calls(); }

bool StandIn_Called(const std::string& prefix) {
  for (const StandInCall& c : Calls())
    if (c.call.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void StandIn_Clear() { Calls().clear(); }
