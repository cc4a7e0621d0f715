// The ambient sound's position file over arbitrary text, read as the scene loader reads it: view
// numbers stay at 1 or more, and a text that ends inside a list ends the input through the fatal
// error's exit.
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/DebugStream.h"
#include "app/ZorError.h"
#include "media/ZorBruitages.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/AmbientFiles.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

ZOR_FUZZ_SEEDS {
  return {
      Bytes(fixtures::CoordFileText({{"Warp12", "", 1, 2, 3}, {"Warp0", "", 1, 1, 1}, {"Zone", "", 0, 0, 0}},
                                    {{"Perso", "AB123", 4, 5, 6}})),
      Bytes(fixtures::CoordFileText({{"Warp1", "", 1, 1, 1}}, {}, false)),
      Bytes("[PersoList]\nPerso\n[EndPersoList]\n[WarpList]\nWarp99999999999999 1e39 -0 x\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BeginInput();
  // A fresh backend for each input: the box a fatal error shows is not kept from one to the next.
  platform::Install(std::make_unique<platform::HeadlessBackend>());
  try {
    ZorBruitages_ReadPositions(CString(std::string(reinterpret_cast<const char*>(data), size)), "Coordfuzz.txt");
    for (const auto& [view, position] : ZorBruitages_GetWarpPositions()) Check(view >= 1);
    ZorBruitages_GetPersoPosition("abcdefghijk");
  } catch (const fuzzsupport::Ended&) {
  }
  return 0;
}
