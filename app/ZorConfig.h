// The player's settings, in the text file "Zorvania4.cfg" of the data folder: one "key = value"
// line each, except Time (five numbers) and Puzzles (eight) which follow their key directly.
// Read once at start-up; written again by the menus.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/CString.h"
#include "gfx/PixelFormat.h"

struct ZorConfigSettings {
  int32_t width = 1024;  // Resolution: 640 480, 800 600 or 1024 768
  int32_t height = 768;
  CPixelFormat pixelFormat{PixelFormatId::R5G6B5};
  bool fullScreen = true;
  CString install{"NORM"};  // read and written back; nothing else uses it
  std::array<int32_t, 5> time{};  // play time in seconds of the five profiles
  // One mark per mini-game, in the order of game modes 21, 20, 16, 13, 17, 19, 15, 18.
  std::array<int32_t, 8> puzzles{};
  int32_t warpRes = 768;  // 512, 768 or 1024
  bool smooth = true;
  bool cursor = true;
  bool invertMouseY = false;
  bool subTitleOn = true;
  float globalVolume = 99.0f;  // volumes are clamped to 0 ... 99
  int32_t sfxVolume = 99;
  int32_t voicesVolume = 99;
  float musicVolume1 = 99.0f;
  bool logFile = false;
  bool humeur = false;  // read and written back; nothing else uses it
  bool superCine = false;

  // Play-time bookkeeping for the Time line.
  int32_t runningProfile = -1;  // none
  double stopwatchStart = 0.0;  // clock time
  int32_t secondsAdded = 0;     // whole seconds of the stopwatch already added
};

// The settings, read and changed in place by the modules that own them.
ZorConfigSettings& ZorConfig_Get();

// Every setting to its default (WarpRes: 1024 in the DVD edition, 768 otherwise).
void ZorConfig_SetDefaults();
// The file the program writes is under 1 KB; a player's comments fit many times over.
inline constexpr uint64_t kZorConfigMaxBytes = uint64_t{64} << 10;
// Defaults, then the lines of the file; a bad value for a key with fixed values is fatal (error 8),
// and so is a file over kZorConfigMaxBytes.
void ZorConfig_MainRead();
// Applies the lines of a configuration text; false at the first bad value (the lines before it
// are applied), with the refused line in `refused` when given.
bool ZorConfig_ReadText(CString text, std::string* refused = nullptr);
// Writes the file from the current settings; lines equal to their default are left out, except
// WarpRes, Time and Puzzles. Temporaries that a killed write of it left are removed first.
void ZorConfig_MainWrite();
// Adds the running profile's new whole seconds to its play time and restarts the stopwatch.
void ZorConfig_UpdatePlayTime();
