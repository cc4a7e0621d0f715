// The configuration writer's round trip: whatever text the reader accepted, the file the writer
// makes from the settings reads back without a refusal into the same settings (volumes as the
// whole numbers the file holds).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/DebugStream.h"
#include "app/FloatInt.h"
#include "app/ZorConfig.h"
#include "tests/fuzz/FuzzFatal.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/ConfigFile.h"
#include "tests/writers/ShellSample.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A failed comparison aborts, which libFuzzer records as a crash together with the input that
// caused it.
void Check(bool ok) {
  if (!ok) std::abort();
}

// A volume as the file keeps it.
int32_t Written(float volume) { return volume == 99.0f ? 99 : SaturatingTruncToInt32(volume); }

}  // namespace

// These values sit at the edges of the round trip: fractional volumes, 2147483647 as the largest
// 32-bit time, and -1 among the puzzles.
ZOR_FUZZ_SEEDS {
  return {
      Bytes(fixtures::SampleConfigText()),
      Bytes(fixtures::ConfigFileText({
          {"Resolution", "640 480"}, {"PixelFormat", "r8g8b8"}, {"FullScreen", "false"},
          {"WarpRes", "512"}, {"Smooth", "false"}, {"Cursor", "false"}, {"InvertMouseY", "true"},
          {"SubTitleOn", "false"}, {"GlobalVolume", "12.75"}, {"SFXVolume", "0"},
          {"VoicesVolume", "12"}, {"MusicVolume1", "98.99"}, {"LogFile", "true"},
          {"Humeur", "true"}, {"SuperCine", "true"}, {"Time", "1 2 3 4 2147483647"},
          {"Puzzles", "1 0 1 0 1 0 1 -1"},
      })),
      Bytes("PixelFormat = r5g5b5\r\nResolution = 800 600\r\nTime 10 20 30 40 50\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process, before any file is written. The working directory moves to a fresh
  // temporary folder, so relative paths resolve there and fuzzers running side by side do not
  // share files.
  static const bool ready = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorfuzz-config-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real folder name from here on.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directories(pattern + "/Datas");
    std::filesystem::current_path(pattern);
    return true;
  }();
  (void)ready;
  // Makes a fatal error throw Ended, which is how the read below reports a refused line.
  fuzzsupport::BeginInput();
  ZorConfig_SetDefaults();
  ZorConfig_ReadText(CString(std::string(reinterpret_cast<const char*>(data), size)));
  // A copy, not a reference: these values must survive the read back, or the comparison would test
  // the settings against themselves.
  const ZorConfigSettings first = ZorConfig_Get();
  ZorConfig_MainWrite();
  try {
    ZorConfig_MainRead();
  } catch (const fuzzsupport::Ended&) {
    std::abort();  // the reader refused a line the writer wrote
  }
  // From here the settings read back are compared with the copy field by field, and any difference
  // aborts.
  const ZorConfigSettings& again = ZorConfig_Get();
  Check(again.width == first.width && again.height == first.height);
  Check(again.pixelFormat.bitsPerPixel == first.pixelFormat.bitsPerPixel);
  Check(again.fullScreen == first.fullScreen && again.subTitleOn == first.subTitleOn);
  Check(again.warpRes == first.warpRes && again.smooth == first.smooth && again.cursor == first.cursor);
  Check(again.invertMouseY == first.invertMouseY && again.logFile == first.logFile);
  Check(again.humeur == first.humeur && again.superCine == first.superCine);
  Check(again.sfxVolume == first.sfxVolume && again.voicesVolume == first.voicesVolume);
  // Volumes are floats in memory but whole numbers in the file, so both sides are reduced the same
  // way first. The seed's 12.75 is written as 12 and reads back as 12; comparing the floats
  // directly would fail.
  Check(Written(again.globalVolume) == Written(first.globalVolume));
  Check(Written(again.musicVolume1) == Written(first.musicVolume1));
  Check(again.time == first.time && again.puzzles == first.puzzles);
  return 0;
}
