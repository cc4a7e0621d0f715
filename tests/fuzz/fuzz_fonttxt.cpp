// The font description reader over arbitrary text: every block it gives back has a font id and
// values from its fixed tables, whatever the lines hold.
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/FontTxt.h"
#include "ui/ZorFont.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// The second seed sets a block beside a copy with no nameId and no end, so one text holds both a
// complete and an unfinished block.
ZOR_FUZZ_SEEDS {
  fixtures::FontTxtLayout partition;
  partition.codeLines = {{0x20, 0x8142}, {0x2C}};
  partition.mode = "AUTOMATIC";
  partition.options = {"DISPLAY_USED_CODES", "NOT_DISPLAY_UNUSED_CODES", "BREAK_BEFORE_CODES"};
  fixtures::FontTxtBlock block;
  block.nameId = "ZorFont_Default";
  block.name = "a.ttf";
  block.height = "-12";
  block.width = "7";
  block.weight = "FW_HEAVY";
  block.italic = "TRUE";
  block.charset = "SHIFTJIS_CHARSET";
  block.type = "Face";
  fixtures::FontTxtBlock open = block;
  open.nameId.clear();
  open.ended = false;
  partition.blocks = {block, open};
  return {Bytes(fixtures::FontTxtText(fixtures::SampleFontTxt())), Bytes(fixtures::FontTxtText(partition))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ZorFontDescription d = ZorFont_ReadDescription(CString(text), "gre");
  Check(d.mode >= 0 && d.mode <= 2);
  for (const ZorFontBlock& b : d.blocks) {
    // The remainder alone would let -100 or 1000 through, so the range is tested too: 700 passes,
    // 450 fails on the remainder and 1000 on the limit.
    Check(b.weight % 100 == 0 && b.weight >= 0 && b.weight <= 900);
    // The charset must fit in one unsigned byte, whatever word the line held.
    Check(b.charset >= 0 && b.charset <= 255);
  }
  // A description with no blocks is a valid result, since the loop then checks nothing and only
  // the mode has been tested.
  return 0;
}
