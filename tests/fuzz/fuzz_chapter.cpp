// Chapter scripts over arbitrary text: every block search and runner stays within the chapter, a
// jump loop ends, and a fatal error ends one input cleanly.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DebugStream.h"
#include "app/ZorError.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/DefNamesFile.h"

namespace {


std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The sample name table, kept for the whole run.
void LoadTable() {
  static std::string table = fixtures::DefNamesText(fixtures::SampleDefNames());
  // Set only when DefName_Init succeeds, so the table is loaded once per process and a failed load
  // is tried again on the next input.
  static bool loaded = false;
  if (!loaded) loaded = DefName_Init(table.data(), table.size());
}

}  // namespace

ZOR_FUZZ_SEEDS {
  return {
      Bytes(fixtures::ChapterText(fixtures::SampleChapterLines())),
      Bytes(fixtures::ChapterText({"/INIT", "/con(P=0)", "/set(X=1)", "/FININIT", "/1", "/con(P=0)",
                                   "/con(Q=1)|(R=0)&(FLAG3=0)", "/set(DIAL=12 15)", "/set(X+=1)", "/go1",
                                   "/tim1(TIME1>0)", "/set(Y++)", "/ani(X=1)", "/set(WAITFORFLAG=2)"},
                                  "\n")),
      Bytes("/INIT\r\n/set(CLICPERSO=GUIDE)\r\n#/con(P=1)\r\n/FININIT\r\n/7\r\n/con(SACADOS=NOT_CLE)"),
  };
}

// Runs one input as a whole chapter: the init block first, then the con blocks, timers, ani and
// puz blocks, and last a resumed scenario and one frame, each working on the state the earlier
// ones left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BeginInput();
  LoadTable();
  // The longest text run is one byte short of the chapter buffer; anything longer is skipped
  // before any interpreter state is touched.
  if (size > kInterpChapterBufferSize - 1) return 0;
  ZorError_ClearFatal();
  // Variables and flags are globals that outlive an input. Zeroing them makes a result depend on
  // this input alone, so a saved crash can be replayed by itself.
  std::memset(Interp_Vars, 0, sizeof Interp_Vars);
  std::memset(Interp_Flags, 0, sizeof Interp_Flags);
  Interp_ResetWait();
  Interp_ClearInitGuard();
  Interp_SetChapterText(reinterpret_cast<const char*>(data), size);
  // One try covers the whole sequence: the first fatal error skips every later runner, since they
  // would work on a half-run chapter.
  try {
    Interp_RunInitBlock();
    Interp_RunConBlocks();
    // Set after the init and con blocks, so whatever the script stored in these two variables is
    // replaced by 1 before the timers run.
    Interp_SetVar(InterpVar::kTestTime1, 1);
    Interp_SetVar(InterpVar::kTestTime2, 1);
    Interp_RunTimers();
    Interp_RunAniBlocks();
    Interp_RunPuzBlocks();
    Interp_ResumeScenario(true);
    Interp_GereFrame();
  } catch (const fuzzsupport::Ended&) {
  }
  return 0;
}
