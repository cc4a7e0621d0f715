// The save-file parse over arbitrary text: it never reads outside the text, never crashes, bounds
// every count it accepts, and never changes the game. (The checks against the game's data run in
// fuzz_saveload, through the load.)
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DebugStream.h"
#include "app/ZorError.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/SaveFile.h"

namespace {


std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

ZOR_FUZZ_SEEDS {
  fixtures::SaveFileState plain;
  fixtures::SaveFileState full = fixtures::FullSaveState();
  std::string crlf;
  for (char c : fixtures::SaveFileText(full)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  fixtures::SaveFileState odd = full;
  odd.varText[3] = "pas un nombre";
  odd.quat = std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
  fixtures::SaveFileState walking = full;
  walking.walk = std::array<int32_t, 2>{3, 1};
  return {Bytes(fixtures::SaveFileText(plain)), Bytes(fixtures::SaveFileText(full)), Bytes(crlf),
          Bytes(fixtures::SaveFileText(odd)), Bytes(fixtures::SaveFileText(walking))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BeginInput();
  // The objects' count is bounded by the sample table's, kept for the whole run.
  static const bool ready = [] {
    static std::string table = fixtures::DefNamesText(fixtures::SampleDefNames());
    DefName_Init(table.data(), table.size());
    return true;
  }();
  (void)ready;
  int32_t vars[kInterpVarCount];
  std::memcpy(vars, Interp_Vars, sizeof vars);
  const int32_t flag = Interp_Flags[17];
  try {
    auto parsed = std::make_unique<ZorSaveData>();
    std::string refusal;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (ZorSave_Parse(text, *parsed, refusal)) {
      if (parsed->flags.size() > static_cast<size_t>(kInterpFlagCount) || parsed->topics.size() > 256 ||
          parsed->hide.size() > static_cast<size_t>(kSaveMaxHideEntries) || parsed->zones.size() > kZoneTableRows)
        __builtin_trap();
      for (const auto& [index, value] : parsed->flags)
        if (index < 0 || index >= kInterpFlagCount) __builtin_trap();
      // A move under way is a doorway's or a link's, or none.
      if (parsed->walk.kind < 0 || parsed->walk.kind > 2 || (parsed->walk.kind == 0 && parsed->walk.zone != 0))
        __builtin_trap();
      for (const SujetSaveRecord& r : parsed->topics)
        if (r.perso < 0 || r.perso >= kSujetCharacters || r.count < 0 || r.count > kSujetsPerCharacter)
          __builtin_trap();
    } else if (refusal.empty()) {
      __builtin_trap();
    }
  } catch (const fuzzsupport::Ended&) {
  }
  if (std::memcmp(vars, Interp_Vars, sizeof vars) != 0 || Interp_Flags[17] != flag) __builtin_trap();
  return 0;
}
