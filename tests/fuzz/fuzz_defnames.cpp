// The name table's loader and look-ups over arbitrary text: no read past the buffer, and a fatal
// error ends one input cleanly.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DebugStream.h"
#include "app/ZorError.h"
#include "scenario/DefName.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/DefNamesFile.h"

namespace {


std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

ZOR_FUZZ_SEEDS {
  fixtures::DefNamesContent small;
  small.sections[kDefObjets] = {"RIEN", "KEY, 12, 7", "#x", "B"};
  small.sections[kDefSons] = {"S, a.wav"};
  return {Bytes(fixtures::DefNamesText(fixtures::SampleDefNames())),
          Bytes(fixtures::DefNamesText(small, "\n", "")),
          Bytes("#OBJETS#\r\n=\r\n#END_OF_FILE#\r\n")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BeginInput();
  // The table keeps pointers into the buffer: it lives for this input, NUL after its end.
  std::vector<char> buffer(data, data + size);
  buffer.push_back('\0');
  try {
    if (DefName_Init(buffer.data(), size)) {
      for (int s = 0; s < kDefNameSections - 1; ++s) {
        int count = 0;
        DefName_GetSection(s, nullptr, nullptr, &count);
        if (count == 0) continue;
        char name[kDefNameBufferSize];
        int walked = 0;
        DefName_FindFirst(s, name);
        while (name[0] && walked < 400) {
          const int id = DefName_GetIdNameCool(s, name);
          DefName_ParamText(DefName_GetParamFromId(s, id, 1));
          DefName_GetParamIntFromId(s, id);
          ++walked;
          DefName_FindNext(name);
        }
        DefName_GetIdName(s, "ABSENT_NAME");
      }
    }
  } catch (const fuzzsupport::Ended&) {
  }
  DefName_Reset();
  return 0;
}
