// The reader of "Objects.txt" over arbitrary text: at most 200 names, each code one token, each
// display text on one line, whatever the lines hold.
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/ObjectsFile.h"
#include "ui/ZorInventaire.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

ZOR_FUZZ_SEEDS {
  return {Bytes(fixtures::ObjectsTxtText(fixtures::SampleObjectNames("gbr"))),
          Bytes(fixtures::ObjectsTxtText(fixtures::SampleObjectNames("fra"), "\n", "")),
          Bytes("#NEWX CLE (a) key;\r\nCLE\r\n#NEW\r\n// x\r\n\r\n#NEW LAMPE")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const InventaireNames read = ZorInventaire_ReadNames(CString(text));
  Check(read.names.size() <= static_cast<size_t>(kInventaireMaxNames));
  Check(read.dropped == 0 || read.names.size() == static_cast<size_t>(kInventaireMaxNames));
  for (const InventaireNom& n : read.names) {
    Check(!n.code.empty());
    for (char c : n.code) Check(!CString::IsSeparator(c));
    for (char c : n.text) Check(c != '\r' && c != '\n');
  }
  return 0;
}
