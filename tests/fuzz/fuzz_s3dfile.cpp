// The 3D-sound file over arbitrary text, applied to three scene sources: names stay terminated
// within their 16-byte fields and no chance passes 100.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "media/ZorBruitages.h"
#include "scenario/ZorWam.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/AmbientFiles.h"

namespace {

void Quiet(const char*) {}
void Check(bool ok) {
  if (!ok) std::abort();
}
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
// Taking the array by reference keeps sizeof at 16; a plain pointer parameter would give the
// pointer's size. The search stops at the field's end even when no NUL is there.
bool Terminated(const char (&field)[16]) { return std::memchr(field, '\0', sizeof field) != nullptr; }

}  // namespace

// The seeds include a name longer than 16 bytes and chances of 150 and -300, to press on the field
// size and the limit.
ZOR_FUZZ_SEEDS {
  using fixtures::S3dBlock;
  return {
      Bytes(fixtures::S3dFileText({
          S3dBlock{"[son1]", "torrent", {{1, {"new.wav", 60}}, {2, {"b.wav", 150}}}},
          S3dBlock{"[SON9]", "fantome", {{1, {"x.wav", 10}}}},
          S3dBlock{"[son2]", "un_nom_bien_trop_long", {{4, {"c.wav", -300}}}, false},
      })),
      Bytes("[son]\r\nnom\r\nson5 a 1\r\n[endson]\r\n[son-2147483648]\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDebugLineSink(&Quiet);
  WamSon sons[3];
  for (int i = 0; i < 3; ++i) {
    sons[i].id = i + 1;
    std::strcpy(sons[i].name, "source");
    std::strcpy(sons[i].sounds[0], "a.wav");
    sons[i].chances[0] = 50;
    // The sources are linked in array order, so the call below gets only the first one and reaches
    // the others through next.
    if (i < 2) sons[i].next = &sons[i + 1];
  }
  std::vector<CString> unknown;
  ZorBruitages_ApplyS3d(CString(std::string(reinterpret_cast<const char*>(data), size)), &sons[0], unknown);
  for (const WamSon& s : sons) {
    Check(Terminated(s.name));
    for (int i = 0; i < 4; ++i) {
      Check(Terminated(s.sounds[i]));
      // Only the upper limit is tested here, on all four slots, including those the text never
      // set.
      Check(s.chances[i] <= 100);
    }
  }
  return 0;
}
