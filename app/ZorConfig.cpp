#include "app/ZorConfig.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Clock.h"
#include "app/FloatInt.h"
#include "app/Format.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "platform/Platform.h"

namespace {

ZorConfigSettings g_settings;

struct PixelFormatWord {
  const char* word;
  PixelFormatId id;
};
constexpr PixelFormatWord kPixelFormatWords[] = {
    {"x8r8g8b8", PixelFormatId::X8R8G8B8}, {"r8g8b8", PixelFormatId::R8G8B8},
    {"r5g6b5", PixelFormatId::R5G6B5},     {"r5g5b5", PixelFormatId::R5G5B5},
    {"32bits", PixelFormatId::X8R8G8B8},   {"16bits", PixelFormatId::R5G6B5},
};

bool ReadBool(CString& line, bool& value) {
  CString word;
  line >> word;
  if (word == "true") {
    value = true;
    return true;
  }
  if (word == "false") {
    value = false;
    return true;
  }
  return false;
}

int32_t ClampVolume(int32_t v) { return std::clamp(v, 0, 99); }
float ClampVolume(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 99.0f) return 99.0f;
  return v;
}

// Applies one key's value; false when the value is not one the key accepts.
bool ReadValue(const CString& key, CString& line) {
  ZorConfigSettings& s = g_settings;
  if (key == "Resolution") {
    int w = 0, h = 0;
    line >> w >> h;
    if (!((w == 640 && h == 480) || (w == 800 && h == 600) || (w == 1024 && h == 768)))
      return false;
    s.width = w;
    s.height = h;
  } else if (key == "PixelFormat") {
    CString word;
    line >> word;
    const auto* row = std::find_if(std::begin(kPixelFormatWords), std::end(kPixelFormatWords),
                                   [&](const PixelFormatWord& w) { return word == w.word; });
    if (row == std::end(kPixelFormatWords)) return false;
    s.pixelFormat = CPixelFormat(row->id);
  } else if (key == "FullScreen") {
    return ReadBool(line, s.fullScreen);
  } else if (key == "Langue") {
    CString word;
    line >> word;
    ZorMain_SetVoiceLanguage(word);
  } else if (key == "SousTitre") {
    CString word;
    line >> word;
    ZorMain_SetSubtitleLanguage(word);
  } else if (key == "Version") {
    CString word;
    line >> word;
    ZorMain_SetEdition(word);
  } else if (key == "Install") {
    CString word;
    line >> word;
    s.install = CString(word.c_str());
  } else if (key == "WarpRes") {
    int res = 0;
    line >> res;
    if (res != 512 && res != 768 && res != 1024) return false;
    s.warpRes = res;
  } else if (key == "Smooth") {
    return ReadBool(line, s.smooth);
  } else if (key == "Cursor") {
    return ReadBool(line, s.cursor);
  } else if (key == "InvertMouseY") {
    return ReadBool(line, s.invertMouseY);
  } else if (key == "SubTitleOn") {
    return ReadBool(line, s.subTitleOn);
  } else if (key == "GlobalVolume") {
    float v = 0.0f;
    line >> v;
    s.globalVolume = ClampVolume(v);
  } else if (key == "SFXVolume") {
    int v = 0;
    line >> v;
    s.sfxVolume = ClampVolume(v);
  } else if (key == "VoicesVolume") {
    int v = 0;
    line >> v;
    s.voicesVolume = ClampVolume(v);
  } else if (key == "MusicVolume1") {
    float v = 0.0f;
    line >> v;
    s.musicVolume1 = ClampVolume(v);
  } else if (key == "LogFile") {
    return ReadBool(line, s.logFile);
  } else if (key == "Humeur") {
    return ReadBool(line, s.humeur);
  } else if (key == "SuperCine") {
    return ReadBool(line, s.superCine);
  }
  return true;
}

bool IsKeyWithEquals(const CString& key) {
  static const char* const kKeys[] = {
      "Resolution", "PixelFormat",  "FullScreen", "Langue",       "SousTitre",
      "Version",    "Install",      "WarpRes",    "Smooth",       "Cursor",
      "InvertMouseY", "SubTitleOn", "GlobalVolume", "SFXVolume",  "VoicesVolume",
      "MusicVolume1", "LogFile",    "Humeur",     "SuperCine"};
  return std::any_of(std::begin(kKeys), std::end(kKeys),
                     [&](const char* k) { return key == k; });
}

// The word the reader takes back for a pixel format; null for the default.
const char* PixelFormatWordFor(const CPixelFormat& format) {
  if (format == CPixelFormat(PixelFormatId::R5G6B5)) return nullptr;
  if (format == CPixelFormat(PixelFormatId::R8G8B8)) return "r8g8b8";
  if (format == CPixelFormat(PixelFormatId::R5G5B5)) return "r5g5b5";
  return format.bitsPerPixel > 16 ? "32bits" : nullptr;
}

}  // namespace

ZorConfigSettings& ZorConfig_Get() { return g_settings; }

void ZorConfig_SetDefaults() {
  ZorConfigSettings& s = g_settings;
  const ZorConfigSettings defaults;
  s.width = defaults.width;
  s.height = defaults.height;
  s.pixelFormat = defaults.pixelFormat;
  s.fullScreen = defaults.fullScreen;
  s.install = defaults.install;
  s.time = defaults.time;
  s.puzzles = defaults.puzzles;
  s.smooth = defaults.smooth;
  s.cursor = defaults.cursor;
  s.invertMouseY = defaults.invertMouseY;
  s.subTitleOn = defaults.subTitleOn;
  s.globalVolume = defaults.globalVolume;
  s.sfxVolume = defaults.sfxVolume;
  s.voicesVolume = defaults.voicesVolume;
  s.musicVolume1 = defaults.musicVolume1;
  s.logFile = defaults.logFile;
  s.humeur = defaults.humeur;
  s.superCine = defaults.superCine;
  ZorMain_SetVoiceLanguage(CString());
  ZorMain_SetSubtitleLanguage(CString());
  // The display's smoothing is switched on at once.
  ZorDisplay_SetSmooth(true);
  s.warpRes = 768;
  if (ZorMain_GetEdition() == "DVD") s.warpRes = 1024;
  if (ZorMain_GetEdition() == "CD") s.warpRes = 768;
}

bool ZorConfig_ReadText(CString text, std::string* refused) {
  ZorConfigSettings& s = g_settings;
  while (!text.IsEnd()) {
    CString line;
    text.GetEndOfLine(line);
    if (line.IsEmpty() || line.compare(0, 2, "//") == 0) continue;
    const std::string whole = line;
    CString key;
    line >> key;
    if (key == "Time") {
      for (int32_t& t : s.time) line >> t;
    } else if (key == "Puzzles") {
      for (int32_t& p : s.puzzles) line >> p;
    } else if (IsKeyWithEquals(key)) {
      line.SkipWord();
      if (!ReadValue(key, line)) {
        if (refused) *refused = whole;
        return false;
      }
    }
  }
  return true;
}

namespace {
// Read and written at one path, so that what the program writes is what it reads next time.
CString ConfigPath() { return ZorFile_GetDataPath() + CString("Zorvania4.cfg"); }
}  // namespace

void ZorConfig_MainRead() {
  ZorConfig_SetDefaults();
  const CString path = ConfigPath();
  const std::string native = ZorFile_NativePath(path);
  std::string bytes, error;
  // The run log is not open yet: the error stream names the file and what is wrong with it. A file
  // that is not there leaves the defaults; one that cannot be read whole would leave the player's
  // settings half taken without a word, so it is refused as a refused value is.
  if (!platform::ReadRegularFile(native, bytes, error, kZorConfigMaxBytes)) {
    std::error_code ec;
    if (!std::filesystem::exists(native, ec)) return;
    ZorError_FatalBoxNumber(8, ZorFile_AbsoluteNativePath(path) + " : " + error);
    return;
  }
  if (const size_t nul = bytes.find('\0'); nul != std::string::npos) {
    ZorError_FatalBoxNumber(8, ZorFile_AbsoluteNativePath(path) + " : octet nul a l'octet " + std::to_string(nul));
    return;
  }
  if (bytes.empty()) return;
  std::string refused;
  if (!ZorConfig_ReadText(CString(std::move(bytes)), &refused))
    ZorError_FatalBoxNumber(8, ZorFile_AbsoluteNativePath(path) + " : ligne refusee : " + refused);
}

void ZorConfig_UpdatePlayTime() {
  ZorConfigSettings& s = g_settings;
  const double now = GetClockTime();
  if (s.runningProfile >= 0 && s.runningProfile < static_cast<int32_t>(s.time.size())) {
    // A clock that went back adds nothing; the sum stops at the counter's largest value.
    const int64_t seconds = std::max(0, SaturatingTruncToInt32(now - s.stopwatchStart));
    const int64_t added = std::max<int64_t>(0, seconds - s.secondsAdded);
    int32_t& counter = s.time[static_cast<size_t>(s.runningProfile)];
    counter = static_cast<int32_t>(std::min<int64_t>(int64_t{counter} + added, INT32_MAX));
  }
  s.stopwatchStart = now;
  s.secondsAdded = 0;
}

void ZorConfig_MainWrite() {
  const ZorConfigSettings& s = g_settings;
  // Size, pixel format and smoothing are the display's own, which the menus change while the
  // game runs; while no display is open, the settings read at start-up. The size is the screen's:
  // a video, the map or a dialogue draws on a surface of its own size meanwhile.
  int32_t width = s.width;
  int32_t height = s.height;
  CPixelFormat format = s.pixelFormat;
  bool smooth = s.smooth;
  if (ZorDisplay_GetScreenWidth() > 0) {
    width = ZorDisplay_GetScreenWidth();
    height = ZorDisplay_GetScreenHeight();
    format = ZorDisplay_GetPixelFormat();
    smooth = ZorDisplay_GetSmooth();
  }
  std::string out;
  // The file is text with CR LF line ends.
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  if (width != 1024 || height != 768) line(FormatText("Resolution\t\t= %d %d", width, height));
  if (const char* word = PixelFormatWordFor(format)) line(FormatText("PixelFormat\t\t= %s", word));
  if (!s.fullScreen) line("FullScreen\t= false");
  if (ZorMain_GetVoiceLanguage() != ZorMain_GetRegistryVoiceLanguage())
    line(FormatText("Langue\t\t= %s", ZorMain_GetVoiceLanguage().c_str()));
  if (ZorMain_GetSubtitleLanguage() != ZorMain_GetRegistrySubtitleLanguage())
    line(FormatText("SousTitre\t\t= %s", ZorMain_GetSubtitleLanguage().c_str()));
  if (!s.subTitleOn) line("SubTitleOn\t\t= false");
  line(FormatText("WarpRes\t\t= %d", s.warpRes));
  if (!smooth) line("Smooth\t\t= false");
  if (!s.cursor) line("Cursor\t\t= false");
  if (s.invertMouseY) line("InvertMouseY\t= true");
  if (s.globalVolume != 99.0f)
    line(FormatText("GlobalVolume\t= %d", SaturatingTruncToInt32(s.globalVolume)));
  if (s.sfxVolume != 99) line(FormatText("SFXVolume\t\t= %d", s.sfxVolume));
  if (s.voicesVolume != 99) line(FormatText("VoicesVolume\t= %d", s.voicesVolume));
  if (s.musicVolume1 != 99.0f)
    line(FormatText("MusicVolume1\t\t= %d", SaturatingTruncToInt32(s.musicVolume1)));
  if (s.humeur) line("Humeur\t = true");
  if (s.superCine) line("SuperCine\t = true");
  if (s.logFile) line("LogFile\t\t= true");
  ZorConfig_UpdatePlayTime();
  line(FormatText("Time\t\t%d %d %d %d %d", s.time[0], s.time[1], s.time[2], s.time[3], s.time[4]));
  line(FormatText("Puzzles\t\t%d %d %d %d %d %d %d %d", s.puzzles[0], s.puzzles[1], s.puzzles[2],
                  s.puzzles[3], s.puzzles[4], s.puzzles[5], s.puzzles[6], s.puzzles[7]));
  // Replaced whole, as saves are: a write cut short (a kill, a full disk) keeps the old file, and
  // what a killed write left goes at the next.
  ZorFile_RemoveStaleTemporaries(ConfigPath(), ".cfg");
  if (!ZorFile_ReplaceFile(ConfigPath(), out.data(), out.size()))
    ZorError_Warning("ZorConfig_MainWrite : Impossible d'ecrire dans le fichier .cfg");
}
