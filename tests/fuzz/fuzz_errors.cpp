// The Errors.txt lookup over arbitrary text: it gives a text or throws its one exception.
#include <stdexcept>
#include <string>

#include "app/ZorError.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/ErrorsFile.h"

namespace {

// The first byte picks the number looked up; the rest is the file.
std::vector<uint8_t> Seed(uint8_t number, const std::string& text) {
  std::vector<uint8_t> bytes{number};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

}  // namespace

ZOR_FUZZ_SEEDS {
  return {
      Seed(8, fixtures::ErrorsFileText(fixtures::SampleErrorEntries("fra"), "Textes des erreurs")),
      Seed(3, "#NEWX 3 abc\r\n"),
      Seed(4, "// x\r\n#NEW 1 un\r\nmauvais\r\n#NEW 4 quatre\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const CString message = ZorError_FindMessage(text, data[0]);
    (void)message;
  } catch (const std::runtime_error&) {
  }
  return 0;
}
