// The ambient module: each panorama view's 3D soundscape. A scene lists sound sources (a position
// and up to four sound files with chances); a view lists the sources it hears, with a volume. On
// entering a view its sources are activated and their sounds loaded as 3D samples; every panorama
// frame places the listener at the view's position with the camera's orientation and, for each
// silent source, draws one of its sounds and plays it at the source's position. Two per-scene text
// files complete the data: the position file ("Coord" + scene + ".txt": listener positions per
// view, sound positions of characters' animations) and the optional 3D-sound file (".s3d", which
// overrides the scene's sound sources).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/CString.h"
#include "app/MathTypes.h"

// A view hears a handful of sources and four of them play at a time: more are not activated.
inline constexpr size_t kZorAmbientSourcesMax = 64;
// The position file: a line per view and per character animation of a scene.
inline constexpr uint64_t kZorCoordFileMaxBytes = uint64_t{1} << 20;
// The 3D-sound file: a block of a few lines per sound source of a scene.
inline constexpr uint64_t kZorS3dFileMaxBytes = uint64_t{1} << 20;

struct WamBruitage;
struct WamSon;

struct ZorBruitageSource {
  WamBruitage* bruitage = nullptr;  // the view's record
  WamSon* son = nullptr;            // the scene's sound source
  bool enabled = false;
};

// Reads the scene's position file (a name in the scenario folder).
void ZorBruitages_InitWam(const CString& fileName);
// Reads the loaded scene's 3D-sound file and overrides its sound sources.
void ZorBruitages_LoadWamS3d();
void ZorBruitages_LoadS3d(const CString& path);
void ZorBruitages_InitWarp();
void ZorBruitages_CloseWarp();
void ZorBruitages_Continue();
void ZorBruitages_PlaySource(ZorBruitageSource& source);
// The sound position of a character's animation (key: the name's first two characters and its
// characters 8 to 10, upper case); (-1, -1, -1) when there is none.
CVector3 ZorBruitages_GetPersoPosition(const CString& animationName);
// The listener position of a view; (0, 0, 0) is added for a view without one.
CVector3 ZorBruitages_GetWarpPosition(int32_t view);
void ZorBruitages_LogSources();

// Read-only views for the debug overlay and tests.
const std::map<CString, ZorBruitageSource>& ZorBruitages_GetSources();
// Tests: called for each scene sound source a look-up visits (null: nothing).
void ZorBruitages_SetVisitProbe(void (*probe)());
const std::map<int32_t, CVector3>& ZorBruitages_GetWarpPositions();
const std::map<CString, CVector3>& ZorBruitages_GetPersoPositions();

// The position file's text into the two maps (view positions emptied first, character positions
// added to); false when the text ends inside a list. Shared with the fuzz target.
bool ZorBruitages_ParsePositions(CString text, std::map<int32_t, CVector3>& views,
                                 std::map<CString, CVector3>& persos);
// The position file's text read as the scene loader reads it: a text that ends inside a list is
// fatal (error 8), naming `path`.
void ZorBruitages_ReadPositions(const CString& text, const CString& path);
// The 3D-sound file's text applied to the scene's sources starting at `first`. Gives whether a
// value changed; `unknown` receives the names of blocks whose id no source has. Shared with the
// fuzz target.
bool ZorBruitages_ApplyS3d(CString text, WamSon* first, std::vector<CString>& unknown);
