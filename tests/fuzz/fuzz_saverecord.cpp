// The record of a profile's saves over arbitrary text, read for profiles 1 and 12: a text it takes
// is exactly what the game writes for the slots it gives (so every slot is a save's, none twice,
// within the bound), and a text it refuses gives no slot and a reason.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "scenario/ZorSaveRecord.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/SaveRecord.h"

namespace {

void Quiet(const char*) {}
void Check(bool ok) {
  if (!ok) std::abort();
}
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

ZOR_FUZZ_SEEDS {
  std::vector<int32_t> full;
  for (int32_t slot = 1; slot <= static_cast<int32_t>(kSaveRecordEntries); ++slot) full.push_back(slot * 37);
  return {Bytes(fixtures::SaveRecordText(1, {12, 3, 7})), Bytes(fixtures::SaveRecordText(12, {2147483646, 1})),
          Bytes(fixtures::SaveRecordText(1, full)), Bytes(fixtures::SaveRecordText(2, {5}))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDebugLineSink(&Quiet);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const int profile : {1, 12}) {
    std::vector<int32_t> slots;
    std::string refusal;
    if (ZorSaveRecord_Parse(text, profile, slots, refusal)) {
      Check(refusal.empty() && !slots.empty() && slots.size() <= kSaveRecordEntries);
      Check(ZorSaveRecord_Text(profile, slots) == text);
      Check(fixtures::SaveRecordText(profile, slots) == text);
    } else {
      Check(slots.empty() && !refusal.empty());
    }
  }
  return 0;
}
