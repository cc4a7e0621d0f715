// The cut-scene's subtitle and caption readers over arbitrary text. The first byte picks the
// reader; a subtitle line without "#NEW" gives false (the loader makes that fatal).
#include <string>
#include <vector>

#include "media/ZorBink.h"
#include "scenario/Dialogue.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/CutSceneText.h"

namespace {

std::vector<uint8_t> Seed(uint8_t reader, const std::string& text) {
  std::vector<uint8_t> bytes{reader};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

}  // namespace

ZOR_FUZZ_SEEDS {
  return {
      Seed(0, fixtures::SubtitleFileText({{1, 2, 10, 20, 255, 230, 200}, {1, 3, 30, 45, 10, 20, 30}}, "sous-titres")),
      Seed(0, "#NEW 1 1 1 2 3 4 5\r\n#NOUVEAU\r\n"),
      Seed(1, fixtures::CaptionFileText({{5, 60, "Le village, au matin"}, {1, 2, "deux"}}, "titre")),
      Seed(1, "#NEW 7\n// x\n#NEWS -1 99999999999 (texte; entre)\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Subtitle texts are looked up in the dialogue tables (empty here), which must be ready.
  if (!CDialogue::IsInitialized()) CDialogue::Initialize();
  const CString text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  if (data[0] & 1) {
    ZorCaption caption;
    ZorBink_ParseTexte(text, caption);
  } else {
    std::vector<ZorSubtitle> nodes;
    ZorBink_ParseUnderTitles(text, nodes);
  }
  return 0;
}
