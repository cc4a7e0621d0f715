// The sound module: named samples (effects, voices, 3D sounds) on a fixed channel plan, the four
// volume settings, the 3D listener, five music slots that play playlists (".mls") with marker
// files, and the per-frame update that does its timed work once per 1/15-second tick.
//
// Channels: 1 to 5 the music slots 0 to 4, 6 the effects, 7 the voices (all reserved); 3D sounds
// take free channels, at most four at a time. Volumes run 0 to 99.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CString.h"
#include "app/MathTypes.h"
#include "platform/FSound.h"

// A sample of the table. Type 0 sound effect, 1 3D sound, 2 voice.
struct ZorSfx {
  int32_t type = 0;
  bool keep = false;  // false: freed by the update as soon as it no longer plays
  FSoundSample sample = 0;
  int32_t row3D = -1;  // the 3D row it plays in, -1 when none
};

struct ZorSfx3DSlot {
  bool busy = false;
  CString name;
  int32_t channel = -1;
};

using ZorMusicMarkers = std::map<int32_t, int32_t>;  // id to position in frames

struct ZorMusicEntry {
  CString file;  // in the music folder
  // Read once per playlist and shared by every entry of the same file; null when it has none.
  std::shared_ptr<const ZorMusicMarkers> markers;
  int32_t repeats = 1;             // 999: endless
  std::vector<int32_t> startMarks;  // ids of "mi" that exist in the markers
  std::vector<int32_t> exitMarks;   // ids of "mo" that exist in the markers
  int32_t fadeIn = 2000;           // "tpsfi", ms
  int32_t fadeOut = 2000;          // "tpsfo", ms
  int32_t volume = 50;             // "vol"
};

struct ZorMusicSlot {
  CString playlistName;
  int32_t fadeState = 0;  // 0 none, 1 rising, 2 falling (ends the entry at 0), 3 falling then stop
  float currentVolume = 0.0f;
  float targetVolume = 0.0f;
  float startVolume = 0.0f;
  int32_t fadeTime = 0;
  int32_t repeatsLeft = 0;  // 999: endless
  FSoundStream stream = 0;
  CString streamPath;  // the file the stream plays
  std::vector<ZorMusicEntry> entries;
  int32_t currentEntry = 0;
  bool random = false;
  bool loaded = false;
  CString pendingPlaylist;
  std::string pendingText;  // the pending playlist's file, read once when it was asked for
  bool ended = false;
  int32_t unplayableRun = 0;  // entries in a row that could not play since one did
};

inline constexpr int kZorMusicSlots = 5;
inline constexpr int kZorSfx3DRows = 4;
inline constexpr int kZorSfxChannel = 6;
inline constexpr int kZorVoiceChannel = 7;

void ZorSound_MainInit();
void ZorSound_MainClose();
// Once per game frame: delivers the sound library's queued callbacks, then, on a tick of the
// scenario timer, steps the music level, the cut-scene music, the music slots and frees the
// samples that no longer play.
void ZorSound_Update();

// Samples are decoded whole on the game's thread as they are loaded: an effect (types 0 and 1)
// lasts seconds and is capped short enough that its load holds the view a few frames at most; a
// voice line (type 2) may last up to the sound library's cap.
inline constexpr int kZorEffectMaxSeconds = 20;
inline constexpr int kZorVoiceMaxSeconds = kFSoundMaxSampleSeconds;

// Samples. `name` is the caller's path in the sound-effects folder; the file loaded is its stem
// with "ogg", else with "wav" (both are named in warnings when neither exists). A file over its
// kind's cap is refused with one warning naming it and the bound it passed (its bytes, its
// seconds, or its values beside as many seconds of 44.1 kHz stereo). With `missing`, a sound that
// may be absent: neither file there is told there (true) instead of warned.
bool ZorSound_LoadSfx(const CString& name, bool keep, int32_t type, bool is3D, bool* missing = nullptr);
void ZorSound_PlaySfx(const CString& name);
void ZorSound_PlaySfx3D(const CString& name, const CVector3& position, float gain);
void ZorSound_StopSfx(const CString& name);
void ZorSound_StopAllSfx();
void ZorSound_RemoveSfx(const CString& name);
bool ZorSound_IsSfxLoaded(const CString& name);
bool ZorSound_IsSfxPlaying(const CString& name);

// Volumes, clamped to 0 ... 99.
void ZorSound_SetSfxVolume(int32_t volume);
void ZorSound_SetVoicesVolume(int32_t volume);
void ZorSound_SetMasterVolume(float volume);
void ZorSound_SetMusicVolume(float volume);
float ZorSound_GetMasterVolume();
float ZorSound_GetMusicVolume();
int32_t ZorSound_GetSfxVolume();
int32_t ZorSound_GetVoicesVolume();

// Music slots 0 to 4.
bool ZorSound_LoadMusic(int32_t slot, const CString& playlist);
bool ZorSound_LoadPlayList(int32_t slot, const CString& playlist);
bool ZorSound_PlayMusic(int32_t slot, int32_t entry, int32_t previous);
void ZorSound_FadeMusic(int32_t slot, int32_t volume, int32_t time);
void ZorSound_StopMusic(int32_t slot, bool fade);
void ZorSound_StopAllMusic(bool fade);
void ZorSound_EndMusicEntry(int32_t slot, bool fade, float target);
void ZorSound_FadeOutMusic(int32_t slot, bool fade, int32_t time);
bool ZorSound_IsMusicPlaying(int32_t slot);
bool ZorSound_IsMusicPlayingName(int32_t slot, const CString& playlist);
bool ZorSound_TestMusicEnded(int32_t slot);
// The music level: a factor (1.0 full) that dialogues and cut-scenes lower, faded over 1000 ms
// or `time` ms by the update.
void ZorSound_SetMusicLevel(float level);
void ZorSound_SetMusicLevelFade(float level, int32_t time);
float ZorSound_GetMusicLevel();
int ZorSound_MusicSyncCallback(FSoundStream stream, const char* name, int32_t length, intptr_t slot);

// The sample extension, "ogg" (also used in voice file names).
const CString& ZorSound_GetSfxExtension();

// The cut-scene player's step of the update: closes its music stream once it has ended outside
// the video mode. Installed by the cut-scene module at its start-up.
void ZorSound_SetCutSceneMusicStep(void (*step)());
// A read of the sound file `path` failed with `cause` (errno): told by `caller`, naming the cause,
// unless that is how its last read failed (a file is read again whenever it is asked for, and a
// disc's fault may pass). A read that a quit request stopped is the quit's to tell.
void ZorSound_TellUnreadable(const char* caller, const CString& path, int cause);

// Read-only views for the debug overlay and tests.
const std::map<CString, ZorSfx>& ZorSound_GetSfxTable();
const std::array<ZorSfx3DSlot, kZorSfx3DRows>& ZorSound_Get3DRows();
const ZorMusicSlot& ZorSound_GetMusicSlot(int32_t slot);
// The last effective volume applied to each slot (0 ... 99 scale).
const std::array<float, kZorMusicSlots>& ZorSound_GetMusicEffectiveVolumes();
bool ZorSound_IsInitialised();

// A song's start and exit points: a real one has a few dozen; more are not read.
inline constexpr int32_t kZorMusicMarkersMax = 1024;
// A marker file is its count and the markers: longer ones are refused before they are read.
inline constexpr uint64_t kZorMarkerFileMaxBytes = 4 + 8 * uint64_t{kZorMusicMarkersMax};
// A playlist is a few lines of music of one place; these leave a wide margin.
inline constexpr size_t kZorPlaylistMaxEntries = 512;
inline constexpr uint64_t kZorPlaylistMaxBytes = uint64_t{128} << 10;

// Marker file reading, shared with the fuzz target: `bytes` of a marker file into id -> position,
// at most kZorMusicMarkersMax of them.
void ZorSound_ReadMarkers(const std::vector<uint8_t>& bytes, ZorMusicMarkers& markers);
// Playlist text into entries; false when the text holds no entry. `readMarkers` (when set) fills
// the markers of a file name; it is asked once per name (in any case), the entries of that name
// sharing what it read. Entries past kZorPlaylistMaxEntries are dropped, and `cut` (when given)
// says so.
using ZorMarkerReader = std::function<void(const CString& file, ZorMusicMarkers& markers)>;
bool ZorSound_ParsePlayList(const CString& text, std::vector<ZorMusicEntry>& entries, bool& random,
                            const ZorMarkerReader& readMarkers, bool* cut = nullptr);

class CFrame;
// Places the 3D listener at `position`, facing along `frame`'s world orientation; applied at once.
void ZorSound_UpdateListener(const CVector3& position, CFrame& frame);
