// A whole save load over arbitrary files: the file read, the parse and the checks, then the
// refusal (no scene file exists here). The load never throws, never ends the program, returns
// false, and leaves the game's variables as they were.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ZorFile.h"
#include "scenario/DefName.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorSave.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/SaveFile.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

ZOR_FUZZ_SEEDS {
  fixtures::SaveFileState full = fixtures::FullSaveState();
  fixtures::SaveFileState folder = full;
  folder.wam = ".";
  fixtures::SaveFileState nul = full;
  nul.wam = std::string(1, '\0') + "x.wam";
  return {Bytes(fixtures::SaveFileText(fixtures::SaveFileState{})), Bytes(fixtures::SaveFileText(full)),
          Bytes(fixtures::SaveFileText(folder)), Bytes(fixtures::SaveFileText(nul))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorfuzz-save-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directories(pattern + "/Datas/save");
    std::filesystem::current_path(pattern);
    static std::string table = fixtures::DefNamesText(fixtures::SampleDefNames());
    DefName_Init(table.data(), table.size());
    return pattern;
  }();
  fuzzsupport::BeginInput();
  if (!fixtures::WriteFile(folder + "/Datas/save/fuzz.sav", std::vector<uint8_t>(data, data + size))) std::abort();
  int32_t vars[kInterpVarCount];
  std::memcpy(vars, Interp_Vars, sizeof vars);
  bool loaded = false;
  try {
    loaded = ZorSave_Load(CString("Datas\\save\\fuzz.sav"));
  } catch (const fuzzsupport::Ended&) {
    std::abort();  // a save file is refused with a warning, never a fatal end
  }
  if (loaded || std::memcmp(vars, Interp_Vars, sizeof vars) != 0) std::abort();
  return 0;
}
