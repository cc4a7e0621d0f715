// The follower commands over arbitrary texts, against the sample name table: each input is a run
// of commands (a byte picks add, kill, enable, disable or clear, the text runs to the next NUL).
// Names are one token of one line; killing a name leaves none of it; the row draws nothing here.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "scenario/DefName.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/DefNamesFile.h"
#include "ui/ZorSuiveur.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void Check(bool ok) {
  if (!ok) std::abort();
}

bool NameSeparator(char c) {
  return c == '\t' || c == ' ' || c == '(' || c == ')' || c == ',' || c == ';' || c == '\r' || c == '\n';
}

}  // namespace

ZOR_FUZZ_SEEDS {
  return {Bytes(std::string("aGUIDE") + '\0' + "eGUIDE\n" + '\0' + "aGARDE (x, y)" + '\0' + "kGUIDE"),
          Bytes(std::string("aCHAC;") + '\0' + "d CHAC" + '\0' + "c" + '\0' + "aFANTOME\r\nGUIDE")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string table = fixtures::DefNamesText(fixtures::SampleDefNames());
  static std::string buffer;
  static bool ready = false;
  if (!ready) {
    buffer = table;
    ready = DefName_Init(buffer.data(), buffer.size());
  }
  ZorSuiveur_Clear();
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < input.size()) {
    size_t end = input.find('\0', pos);
    if (end == std::string::npos) end = input.size();
    const char op = input[pos];
    const std::string text = input.substr(pos + 1 < end ? pos + 1 : end, end - std::min(end, pos + 1));
    const CString name = ZorSuiveur_ReadName(text);
    for (char c : name) Check(!NameSeparator(c));
    switch (op) {
      case 'a': ZorSuiveur_Add(text); break;
      case 'k':
        ZorSuiveur_Kill(text);
        for (const Suiveur& f : ZorSuiveur_GetList()) Check(!(f.name == name && f.name.size() == name.size()));
        break;
      case 'e': ZorSuiveur_Enable(text); break;
      case 'd': ZorSuiveur_Disable(text); break;
      default: ZorSuiveur_Clear(); break;
    }
    pos = end + 1;
  }
  for (const Suiveur& f : ZorSuiveur_GetList()) Check(!f.name.empty());
  return 0;
}
