// Menu files over arbitrary text; the first byte picks the reader: a page description, a page
// texts file (over a page of three elements), or logos.txt. A fatal error ends one input through
// the exit hook; texts and tooltips never pass their buffers.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DebugStream.h"
#include "app/ZorError.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/PageFile.h"
#include "ui/CInterface.h"
#include "ui/Menu.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> Seed(uint8_t pick, const std::string& text) {
  std::vector<uint8_t> bytes{pick};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Element b starts as a copy of a, so it keeps the same lines, bulle and texte; only its name and
// type change, and its text block is removed. The page therefore covers elements with and without
// that block.
fixtures::PageLayout Sample() {
  fixtures::PageLayout page;
  page.soundOpened = "S_OPEN";
  fixtures::PageElement a;
  a.nomref = "A";
  a.type = "BT_ANIME";
  a.nomspr = "a";
  a.lines = {"pos 1.5 2 3 4", "link B", "bulle on", "fps 12", "zoom 0.5", "xmin 10", "xmax 20", "permanent off"};
  a.textBlock = std::vector<std::string>{"align center judtify", "textpos 1 2 3 4", "color 1 2 3", "font F"};
  a.bulle = "tip";
  a.texte = std::vector<std::string>{"  one", "two"};
  fixtures::PageElement b = a;
  b.nomref = "B";
  b.type = "SLIDER";
  b.textBlock.reset();
  page.elements = {a, b};
  return page;
}

}  // namespace

ZOR_FUZZ_SEEDS {
  const fixtures::PageLayout page = Sample();
  return {Seed(0, fixtures::PageDescText(page)), Seed(1, fixtures::PageTextsText(page)),
          Seed(2, "// logos\r\nlogo1.bik extra\r\n\r\n  logo2.bik\r\n")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // This runs before the size test and outside the try, so each input starts from a fresh state
  // even if the one before it ended in a fatal error.
  fuzzsupport::BeginInput();
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    // The remainder picks the reader, so many first bytes lead to the same one: 1, 4 and 130 all
    // reach the page texts.
    switch (data[0] % 3) {
      case 0: {
        CInterface page;
        page.ReadDesc(text, "fuzz.zor");
        // An element type may have at most 15 characters, however long the word in the file is.
        for (const CElementInterface& e : page.elements) Check(e.type.size() <= 15);
        break;
      }
      case 1: {
        CInterface page;
        // The top bit of the same byte picks the charset, so both values can be reached in this
        // case: 1 gives 0, while 130 (0x82) also leaves remainder 1 and gives 136.
        page.charset = data[0] & 0x80 ? 136 : 0;
        // The elements must exist before the texts are read. Two of them share the name A, so a
        // text for A meets a duplicate.
        page.ReadDesc("#ELEMENT\n{\nnomref A\n}\n#ELEMENT\n{\nnomref B\n}\n#ELEMENT\n{\nnomref A\n}\n", "p.zor");
        page.ReadTexts(text, "fuzz.txt");
        for (const CElementInterface& e : page.elements)
          Check(e.Text().size() <= kElementTextMax && e.Bulle().size() <= kElementTextMax);
        break;
      }
      default: {
        // Blank lines, such as the one in the third seed, must not come back as names.
        for (const std::string& name : Menu_ReadLogos(CString(text))) Check(!name.empty());
        break;
      }
    }
  } catch (const fuzzsupport::Ended&) {
  }
  return 0;
}
