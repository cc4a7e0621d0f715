// The configuration reader over arbitrary text: it must stay within its fixed value sets and
// clamps, whatever the lines hold.
#include <cstdlib>
#include <string>

#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/ConfigFile.h"
#include "tests/writers/ShellSample.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Aborts rather than using assert, so the check also holds in builds with NDEBUG; libFuzzer
// reports the abort as a crash and keeps the input.
void Check(bool ok) {
  if (!ok) std::abort();
}

void Quiet(const char*) {}

}  // namespace

// The second and third seeds hold values outside the checked ranges, such as a volume of 150, one
// of -5 and a height of 601, so that mutation starts close to the limits.
ZOR_FUZZ_SEEDS {
  return {
      Bytes(fixtures::SampleConfigText()),
      Bytes(fixtures::ConfigFileText({
          {"Resolution", "640 480"}, {"PixelFormat", "r8g8b8"}, {"FullScreen", "true"},
          {"Langue", "fra"}, {"SousTitre", "deu"}, {"Version", "DVD"}, {"Install", "NORM"},
          {"WarpRes", "1024"}, {"Smooth", "false"}, {"Cursor", "false"}, {"InvertMouseY", "true"},
          {"SubTitleOn", "false"}, {"GlobalVolume", "150"}, {"SFXVolume", "-5"},
          {"VoicesVolume", "12"}, {"MusicVolume1", "33.5"}, {"LogFile", "false"},
          {"Humeur", "true"}, {"SuperCine", "true"}, {"Time", "1 2 3 4 5"},
          {"Puzzles", "1 0 1 0 1 0 1 0"},
      })),
      Bytes("// comment\r\nTime = 10 20 30 40 50\r\nResolution = 800 601\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDebugLineSink(&Quiet);
  // The settings are shared by all inputs of the process. Without this reset, a value read from an
  // earlier input could decide the checks of this one.
  ZorConfig_SetDefaults();
  // The input has no terminator, so the string is built from its explicit length.
  ZorConfig_ReadText(CString(std::string(reinterpret_cast<const char*>(data), size)));
  const ZorConfigSettings& s = ZorConfig_Get();
  // Width and height are checked as a pair: 800 with 601, as in the third seed, or 640 with 600
  // would abort although one half is valid.
  Check((s.width == 640 && s.height == 480) || (s.width == 800 && s.height == 600) ||
        (s.width == 1024 && s.height == 768));
  Check(s.warpRes == 512 || s.warpRes == 768 || s.warpRes == 1024);
  Check(s.sfxVolume >= 0 && s.sfxVolume <= 99 && s.voicesVolume >= 0 && s.voicesVolume <= 99);
  // A NaN volume is neither below 0 nor above 99.
  Check(!(s.globalVolume < 0.0f || s.globalVolume > 99.0f));
  Check(!(s.musicVolume1 < 0.0f || s.musicVolume1 > 99.0f));
  return 0;
}
