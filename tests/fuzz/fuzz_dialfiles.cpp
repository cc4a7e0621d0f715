// The three dialogue files over arbitrary text (the first byte chooses the file: character file,
// dialogue texts or choices): no read past the text, and the fatal end of a character block ends
// one input cleanly.
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DebugStream.h"
#include "app/ZorError.h"
#include "platform/Platform.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorDial.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/DialogueFiles.h"

namespace {


std::vector<uint8_t> Tagged(uint8_t file, const std::string& text) {
  std::vector<uint8_t> bytes{file};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

}  // namespace

ZOR_FUZZ_SEEDS {
  std::vector<fixtures::DialPersoSpec> persos = fixtures::SampleDialPersos();
  persos.push_back({"duo", {"a1", "a2"}, {"f1"}, {"GUIDE"}, {3, 7, 12}, true, true});
  persos.push_back({"ouvert", {"x"}, {}, {}, {}, false, false});
  return {
      Tagged(0, fixtures::DialInfoText(fixtures::SampleDialPersos())),
      Tagged(0, fixtures::DialInfoText(persos, "\n")),
      Tagged(1, fixtures::DialTextsText(fixtures::SampleDialLines())),
      Tagged(1, "12 3 HERO (Where are you going?\n7 1 Inconnu x\n-4 99999999999 Villageois\r"),
      Tagged(2, fixtures::DialChoixText(fixtures::SampleComLines())),
      Tagged(2, "12 1 (4; 5,6)\r\n12 2\r\n12 3 ,\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BeginInput();
  if (size == 0) return 0;
  if (!CDialogue::IsInitialized()) CDialogue::Initialize();
  CDialogue::Terminate();
  // Speakers the texts may name, and replies the choices may find.
  CDialogue::AddPersoData("Villageois", {"vil"}, {"vil"}, {}, {1}, false);
  CDialogue::AddDialogEntry(12, 1, "HERO", {}, true);
  CDialogue::AddDialogEntry(12, 3, "Villageois", {}, true);
  const CString text(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    switch (data[0] % 3) {
      case 0:
        ZorDial_ReadPersos(text, "info.txt");
        break;
      case 1:
        ZorDial_ReadDialTexts(text);
        break;
      default:
        ZorDial_ReadChoix(text);
        break;
    }
    for (const auto& [number, replies] : CDialogue::GetDialogues())
      for (const auto& [reply, r] : replies) {
        CDialogue::GetTextFromDial(static_cast<int32_t>(number), static_cast<int32_t>(reply));
        CDialogue::GetApcNameFromDial(static_cast<int32_t>(number), static_cast<int32_t>(reply));
      }
  } catch (const fuzzsupport::Ended&) {
  }
  CDialogue::Terminate();
  return 0;
}
