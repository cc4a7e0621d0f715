// Command texts and conditions over arbitrary bytes, read only up to their end: a fatal error
// ends one input cleanly.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DebugStream.h"
#include "app/ZorError.h"
#include "scenario/DefName.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpVars.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/DefNamesFile.h"

namespace {


std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void LoadTable() {
  static std::string table = fixtures::DefNamesText(fixtures::SampleDefNames());
  // Stays false after a failed load, so the next input tries again; after a success the table is
  // never parsed twice.
  static bool loaded = false;
  if (!loaded) loaded = DefName_Init(table.data(), table.size());
}

}  // namespace

ZOR_FUZZ_SEEDS {
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* text :
       {"/set(CINEMA=INTRO fps15 %120 cineout traj3)", "(DIAL=12 15 %40 off)", "(FLAG3+=2)",
        "/con(P=1)|(Q=1)&(R=1)", "(TANGAGEWARP=1 0 -2 0 10 20 3)", "(SACADOS=NOT_CLE)",
        "(GOTOFRAMEPERSO=GUIDE,TIME1)", "(CREATESUJ=GUIDE,SUJ_TEMPLE,SUJ_PORTE)", "(DISPLAY)",
        "(STARTMUSIK=couche2, village)", "/con(NUMFRAMEPERSO=GARDE,12)&(OBJETENMAIN=!CLE)"})
    seeds.push_back(Bytes(text));
  return seeds;
}

// Gives the same bytes to three entry points in turn: the condition test, the assignment and the
// full command. The first two take a begin and end pair, the last a terminated string.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BeginInput();
  LoadTable();
  Interp_ResetWait();
  // The bytes exactly, with nothing after them, so a read past the end is caught.
  const std::vector<char> text(data, data + size);
  // An empty input gives begin equal to end, and the pointer itself may then be null.
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Each call has its own try, so a text that is fatal as a condition is still run as an
  // assignment and as a command.
  try {
    Interp_TestCondition(begin, end);
  } catch (const fuzzsupport::Ended&) {
  }
  // The throw leaves the call midway, so the fatal state is cleared here to let the next call
  // start without it.
  ZorError_ClearFatal();
  try {
    SetVariables(begin, end);
  } catch (const fuzzsupport::Ended&) {
  }
  ZorError_ClearFatal();
  try {
    // RunOneCommand gets no length, so it needs the terminator that the exact vector lacks. A zero
    // byte inside the input ends the C string early.
    const std::string command(text.begin(), text.end());
    RunOneCommand(command.c_str(), true);
  } catch (const fuzzsupport::Ended&) {
  }
  return 0;
}
