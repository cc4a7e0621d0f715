#include "media/ZorSound.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include <unistd.h>

#include "app/FloatInt.h"
#include "app/TextCase.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "app/ZorTimer.h"

namespace {

struct SoundState {
  bool initialised = false;
  float masterVolume = 99.0f;
  float musicVolume = 99.0f;
  int32_t sfxVolume = 99;
  int32_t voicesVolume = 99;
  std::map<CString, ZorSfx> samples;
  // Effects whose file was refused, with the one warning that says why: a play of one says nothing
  // more, until the name loads.
  std::set<CString> refused;
  // Sound files whose read failed, with the cause told: each is read again whenever it is asked
  // for (a disc's fault may pass), and the same failure is not told again.
  std::map<CString, int> unreadable;
  std::array<ZorSfx3DSlot, kZorSfx3DRows> rows;
  std::array<ZorMusicSlot, kZorMusicSlots> slots;
  std::array<float, kZorMusicSlots> effective{};
  float musicLevel = 1.0f;
  bool levelFade = false;
  float levelStart = 1.0f;
  float levelTarget = 1.0f;
  int32_t levelTime = 1000;
  void (*cutSceneStep)() = nullptr;
};

SoundState g;
const CString g_extension("ogg");
// A music file that cannot play is tried again each time its playlist comes back to it: reported
// once until it plays.
ZorWarningRepeats g_unplayableMusic;

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kZorMusicSlots; }

// The name without its last three characters.
CString Stem(const CString& name) {
  return CString(name.substr(0, name.size() >= 3 ? name.size() - 3 : 0));
}

int32_t ToFmodVolume(double volume) { return SaturatingTruncToInt32(volume * 2.55); }

void FreeRow(ZorSfx3DSlot& row) {
  row.busy = false;
  row.name = CString();
  row.channel = -1;
}

// One tick of a linear fade; a time of 0 reaches the target at once.
float FadeStep(float value, float start, float target, int32_t time) {
  if (time == 0) return target;
  return static_cast<float>(value + (target - start) / (time * 0.015));
}

// Whether a fade from `start` has reached `target`. Within a ten-thousandth of the span counts as
// arrived, so that the rounding of the single-precision sum does not add a tick to a fade of
// time x 15 / 1000 ticks.
bool FadeArrived(float value, float start, float target) {
  const double slack = 1e-4 * std::fabs(static_cast<double>(target) - start);
  return target > start ? value >= target - slack : value <= target + slack;
}

void ApplyMusicVolume(int32_t slot) {
  const ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  const double effective = g.masterVolume * 0.01 * g.musicVolume * 0.01 * s.currentVolume * g.musicLevel;
  g.effective[static_cast<size_t>(slot)] = static_cast<float>(effective);
  FSOUND_SetVolume(slot + 1, ToFmodVolume(effective));
}

void ApplyAllMusicVolumes() {
  for (int32_t slot = 0; slot < kZorMusicSlots; ++slot)
    if (g.slots[static_cast<size_t>(slot)].stream != 0) ApplyMusicVolume(slot);
}

void CloseStream(ZorMusicSlot& s) {
  if (s.stream == 0) return;
  // A failed read ended the entry as it played.
  ZorSound_TellUnreadable("ZorSound_PlayMusic()", s.streamPath, FSOUND_Stream_GetReadFailure(s.stream));
  FSOUND_Stream_Stop(s.stream);
  FSOUND_Stream_Close(s.stream);
  s.stream = 0;
}

// The playlist kept while music played, started once that music has stopped.
void StartPendingMusic(int32_t slot);

void ImmediateStop(int32_t slot) {
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  FSOUND_SetVolume(slot + 1, 0);
  g.effective[static_cast<size_t>(slot)] = 0.0f;
  CloseStream(s);
  s.entries.clear();
  s.loaded = false;
}

const ZorMusicEntry* CurrentEntry(const ZorMusicSlot& s) {
  if (!s.loaded || s.currentEntry < 0 || static_cast<size_t>(s.currentEntry) >= s.entries.size())
    return nullptr;
  return &s.entries[static_cast<size_t>(s.currentEntry)];
}

int32_t RandomIndex(size_t count) {
  return static_cast<int32_t>(static_cast<uint32_t>(ZorRandom_Next()) % count);
}

// A marker's position in bytes of the stream; false when it does not fit.
bool MarkerBytes(int32_t frames, uint32_t& bytes) {
  const int64_t b = int64_t{frames} * 4;
  if (b < 0 || b > int64_t{UINT32_MAX}) return false;
  bytes = static_cast<uint32_t>(b);
  return true;
}

void JumpToStartMark(FSoundStream stream, const ZorMusicEntry& entry) {
  if (entry.startMarks.empty()) return;
  const int32_t id = entry.startMarks[static_cast<size_t>(RandomIndex(entry.startMarks.size()))];
  uint32_t bytes = 0;
  if (MarkerBytes(entry.markers->at(id), bytes)) FSOUND_Stream_SetPosition(stream, bytes);
}

int32_t RandomExitMark(const ZorMusicEntry& entry) {
  const int32_t id = entry.exitMarks[static_cast<size_t>(RandomIndex(entry.exitMarks.size()))];
  return entry.markers->at(id);
}

void AddEndOfSong(int32_t slot, FSoundStream stream) {
  // A stream shorter than 100 frames ends its song at its first frame.
  const int32_t frames = std::max(FSOUND_Stream_GetLength(stream) / 4 - 100, 0);
  FSOUND_Stream_AddSyncPoint(stream, static_cast<uint32_t>(frames), "END_OF_SONG");
  FSOUND_Stream_SetSyncCallback(stream, &ZorSound_MusicSyncCallback, slot);
  g.slots[static_cast<size_t>(slot)].ended = false;
}

// Rows whose sample went on to play in another row, or was freed, are released once silent.
void FreeOrphanRows() {
  for (int32_t i = 0; i < kZorSfx3DRows; ++i) {
    ZorSfx3DSlot& row = g.rows[static_cast<size_t>(i)];
    if (!row.busy) continue;
    const auto it = g.samples.find(row.name);
    const bool owned = it != g.samples.end() && it->second.row3D == i;
    if (!owned && !FSOUND_IsPlaying(row.channel)) FreeRow(row);
  }
}

void StepMusicLevel() {
  if (!g.levelFade) return;
  g.musicLevel = FadeStep(g.musicLevel, g.levelStart, g.levelTarget, g.levelTime);
  if (FadeArrived(g.musicLevel, g.levelStart, g.levelTarget)) {
    g.musicLevel = g.levelTarget;
    g.levelFade = false;
  }
  ApplyAllMusicVolumes();
}

// The ended entry plays again or gives way to the next one.
void StepPlaylist(int32_t slot) {
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  if (!ZorSound_TestMusicEnded(slot) || !s.loaded) return;
  if (s.unplayableRun >= static_cast<int32_t>(s.entries.size())) {
    // Every entry was tried once since the last that played: another pass would open them all
    // again, one a frame, for nothing.
    ZorError_Warning("ZorSound : aucune musique de la playlist %s ne peut etre jouee.", s.playlistName.c_str());
    ImmediateStop(slot);
    return;
  }
  if (s.repeatsLeft != 999) --s.repeatsLeft;
  const bool again = s.repeatsLeft > 0 || s.entries.size() == 1;
  // An entry whose stream no longer plays (an exit mark ended it, its file gave out or could not
  // be played) has nothing to play again: with others in the playlist, the next one follows
  // rather than leaving the slot silent for good. A playlist of one entry stays silent until the
  // next load.
  if (again && (ZorSound_IsMusicPlaying(slot) || s.entries.size() == 1)) {
    ZorSound_PlayMusic(slot, s.currentEntry, s.currentEntry);
  } else {
    CloseStream(s);
    const int32_t count = static_cast<int32_t>(s.entries.size());
    ZorSound_PlayMusic(slot, (s.currentEntry + 1) % count, s.currentEntry);
  }
}

void StepSlot(int32_t slot) {
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  if (s.stream == 0) {
    // An exit mark closed the entry's stream: the playlist still moves on.
    if (s.loaded) StepPlaylist(slot);
    return;
  }
  if (s.fadeState == 1) {
    s.currentVolume = FadeStep(s.currentVolume, s.startVolume, s.targetVolume, s.fadeTime);
    if (s.currentVolume >= s.targetVolume || FadeArrived(s.currentVolume, s.startVolume, s.targetVolume)) {
      s.currentVolume = s.targetVolume;
      s.fadeState = 0;
    }
    ApplyMusicVolume(slot);
  }
  if (s.fadeState == 2) {
    s.currentVolume = FadeStep(s.currentVolume, s.startVolume, s.targetVolume, s.fadeTime);
    if (s.currentVolume <= s.targetVolume || FadeArrived(s.currentVolume, s.startVolume, s.targetVolume)) {
      s.currentVolume = s.targetVolume;
      s.fadeState = 0;
      if (s.targetVolume == 0.0f) ZorSound_EndMusicEntry(slot, false, 0.0f);
    }
    ApplyMusicVolume(slot);
  }
  if (s.fadeState == 3) {
    s.currentVolume = FadeStep(s.currentVolume, s.startVolume, s.targetVolume, s.fadeTime);
    if (s.currentVolume <= s.targetVolume || FadeArrived(s.currentVolume, s.startVolume, s.targetVolume)) {
      s.currentVolume = s.targetVolume;
      s.fadeState = 0;
      ImmediateStop(slot);
      if (!s.pendingPlaylist.IsEmpty()) StartPendingMusic(slot);
    }
    ApplyMusicVolume(slot);
  }
  StepPlaylist(slot);
}

void FreeFinishedSamples() {
  for (auto it = g.samples.begin(); it != g.samples.end();) {
    // Every entry is asked, kept ones too: the question frees the 3D row of a sound that ended.
    const bool playing = ZorSound_IsSfxPlaying(it->first);
    if (!it->second.keep && !playing) {
      FSOUND_Sample_Free(it->second.sample);
      it = g.samples.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

void ZorSound_MainInit() {
  FSOUND_SetMinHardwareChannels(4);
  if (!FSOUND_Init(44100, 16, 0)) {
    ZorError_Warning("void ZorSound_MainInit(): Init FMOD failed (ERROR:%d)", FSOUND_GetError());
    ZorError_FatalBoxNumber(2);
    return;
  }
  const std::string warning = platform::AudioOutputWarning();
  if (!warning.empty()) ZorError_Warning("ZorSound_MainInit() : %s", warning.c_str());
  g.initialised = true;
  for (int channel : {6, 7, 1, 2, 3, 4, 5}) FSOUND_SetReserved(channel, true);
  for (ZorSfx3DSlot& row : g.rows) FreeRow(row);
  FSOUND_StopSound(kZorSfxChannel);
  FSOUND_StopSound(kZorVoiceChannel);
  g.samples.clear();
  g.refused.clear();
  g.unreadable.clear();
  for (int32_t slot = 0; slot < kZorMusicSlots; ++slot) {
    g.slots[static_cast<size_t>(slot)] = ZorMusicSlot{};
    g.effective[static_cast<size_t>(slot)] = 0.0f;
    FSOUND_StopSound(slot + 1);
  }
  g.musicLevel = 1.0f;
  g.levelFade = false;
  g.levelTime = 1000;
  const ZorConfigSettings& config = ZorConfig_Get();
  ZorSound_SetMasterVolume(config.globalVolume);
  ZorSound_SetMusicVolume(config.musicVolume1);
  ZorSound_SetSfxVolume(config.sfxVolume);
  ZorSound_SetVoicesVolume(config.voicesVolume);
}

namespace {
// A sound that did not load is asked for again every frame (an ambient source): reported once per
// name until the name loads or is let go.
ZorWarningRepeats g_missingSounds;
}  // namespace

void ZorSound_MainClose() {
  ZorError_WarningEnded(g_missingSounds);
  ZorError_WarningEnded(g_unplayableMusic);
  if (!g.initialised) return;
  FSOUND_StopSound(kZorSfxChannel);
  FSOUND_StopSound(kZorVoiceChannel);
  for (ZorSfx3DSlot& row : g.rows) {
    if (row.busy) FSOUND_StopSound(row.channel);
    FreeRow(row);
  }
  for (auto& [name, sfx] : g.samples) FSOUND_Sample_Free(sfx.sample);
  g.samples.clear();
  g.refused.clear();
  for (int32_t slot = 0; slot < kZorMusicSlots; ++slot) {
    FSOUND_StopSound(slot + 1);
    CloseStream(g.slots[static_cast<size_t>(slot)]);
    g.slots[static_cast<size_t>(slot)] = ZorMusicSlot{};
  }
  g.unreadable.clear();
  FSOUND_Close();
  g.initialised = false;
}

void ZorSound_Update() {
  FSOUND_PumpCallbacks();
  if (!g.initialised) return;
  if (!ZorTimer_IsSoundTick()) {
    // An entry that ended gives way now: waiting for the tick would be heard as a gap of up to a
    // fifteenth of a second between entries.
    for (int32_t slot = 0; slot < kZorMusicSlots; ++slot)
      if (g.slots[static_cast<size_t>(slot)].ended) StepPlaylist(slot);
    return;
  }
  ZorTimer_ClearSoundTick();
  StepMusicLevel();
  if (g.cutSceneStep) g.cutSceneStep();
  for (int32_t slot = 0; slot < kZorMusicSlots; ++slot) StepSlot(slot);
  FreeFinishedSamples();
  FreeOrphanRows();
}

bool ZorSound_LoadSfx(const CString& name, bool keep, int32_t type, bool is3D, bool* missing) {
  if (missing) *missing = false;
  if (!g.initialised) return false;
  if (name.IsEmpty()) {
    ZorError_Warning("ZorSound_LoadSfx : Nom de fichier vide");
    return false;
  }
  // The ogg file of the name's stem, else its wav file: a missing ogg file is worth a warning only
  // when the wav file is missing too.
  // Each is opened once, and the one that opened is the one decoded.
  const CString ogg = Stem(name) + g_extension;
  const CString wav = Stem(name) + "wav";
  const uint64_t any = std::numeric_limits<uint64_t>::max();
  int fd = ZorFile_OpenDescriptor(ogg, any, "ZorSound_LoadSfx()");
  const bool useOgg = fd >= 0;
  const bool oggMissing = !useOgg && ZorFile_IsMissing(errno);
  if (!useOgg) fd = ZorFile_OpenDescriptor(wav, any, "ZorSound_LoadSfx()");
  if (fd < 0) {
    // Something refused at either name was told by the open, and is not missing.
    if (oggMissing && ZorFile_IsMissing(errno) && missing) {
      *missing = true;
    } else if (oggMissing && ZorFile_IsMissing(errno)) {
      ZorError_Warning("ZorSound_LoadSfx : le fichier %s n'existe pas.", ogg.c_str());
      ZorError_Warning("ZorSound_LoadSfx : le fichier %s n'existe pas.", wav.c_str());
    } else {
      g.refused.insert(name);
    }
    return false;
  }
  const CString& path = useOgg ? ogg : wav;
  if (g.samples.count(name) != 0) {
    ::close(fd);
    return true;
  }
  const int maxSeconds = type == 2 ? kZorVoiceMaxSeconds : kZorEffectMaxSeconds;
  FSoundLengthBound passed = FSoundLengthBound::kNone;
  const FSoundSample sample =
      FSOUND_Sample_LoadDescriptor(fd, is3D ? kFSoundHw3D | kFSoundForceMono : kFSound2D, maxSeconds, &passed);
  // A quit that ended the decode is no failure of the file's: it ends as the quit.
  if (sample == 0) ZorMain_QuitIfPending();
  if (sample == 0 && FSOUND_GetError() == kFSoundErrFileRead) {
    ZorSound_TellUnreadable("ZorSound_LoadSfx", path, FSOUND_GetReadFailure());
    g.refused.insert(name);
    return false;
  }
  if (sample == 0 && FSOUND_GetError() == kFSoundErrMemory) {
    // A file of a higher rate or more channels than 44.1 kHz stereo passes the bound on its values
    // before its seconds: the warning names the bound it passed.
    if (passed == FSoundLengthBound::kValues)
      ZorError_Warning("ZorSound_LoadSfx : fichier %s refuse : plus de valeurs (images x canaux) que %d secondes "
                       "de son stereo a 44100 Hz.", path.c_str(), maxSeconds);
    else
      ZorError_Warning("ZorSound_LoadSfx : fichier %s refuse : plus de %d secondes de son.", path.c_str(), maxSeconds);
    g.refused.insert(name);
    return false;
  }
  if (sample == 0 && FSOUND_GetError() == kFSoundErrFileBad) {
    ZorError_Warning("ZorSound_LoadSfx : fichier %s refuse : plus de %llu octets.", path.c_str(),
                     static_cast<unsigned long long>(FSoundMaxSampleBytes(maxSeconds)));
    g.refused.insert(name);
    return false;
  }
  if (sample == 0) {
    // A file that does not decode counts as missing: no entry is kept.
    ZorError_Warning("void ZorSound_LoadSfx(): FSOUND_Sample_Load() failed (ERROR:%d) : %s",
                     FSOUND_GetError(), path.c_str());
    return false;
  }
  ZorError_WarningEnded(g_missingSounds, name);
  g.refused.erase(name);
  g.unreadable.erase(path);
  ZorSfx& sfx = g.samples[name];
  sfx.type = type;
  sfx.keep = keep;
  sfx.sample = sample;
  sfx.row3D = -1;
  return true;
}

void ZorSound_PlaySfx(const CString& name) {
  if (!g.initialised) return;
  const auto it = g.samples.find(name);
  if (it == g.samples.end()) {
    if (g.refused.count(name) == 0)
      ZorError_WarningPer(g_missingSounds, name,
                          "void ZorSound_PlaySfx(const CString& p_Name) : le son %s n'existe pas.", name.c_str());
    return;
  }
  const bool voice = it->second.type == 2;
  const int channel = voice ? kZorVoiceChannel : kZorSfxChannel;
  const int32_t setting = voice ? g.voicesVolume : g.sfxVolume;
  if (FSOUND_PlaySound(channel, it->second.sample) == -1)
    ZorDebug_Log("ZorSound_PlaySfx(%s) : Not OK", name.c_str());
  const int32_t v = SaturatingTruncToInt32(g.masterVolume * 0.01 * setting);
  FSOUND_SetVolume(channel, ToFmodVolume(v));
}

void ZorSound_PlaySfx3D(const CString& name, const CVector3& position, float gain) {
  if (!g.initialised) return;
  const auto it = g.samples.find(name);
  if (it == g.samples.end()) {
    if (g.refused.count(name) == 0)
      ZorError_WarningPer(g_missingSounds, name, "void ZorSound_PlaySfx3D() : le son %s n'existe pas.", name.c_str());
    return;
  }
  int32_t index = -1;
  for (int32_t i = 0; i < kZorSfx3DRows && index < 0; ++i)
    if (!g.rows[static_cast<size_t>(i)].busy) index = i;
  if (index < 0) {
    ZorError_Warning("Pas de canal 3D dispo pour le son \"%s\"", name.c_str());
    return;
  }
  ZorSfx3DSlot& row = g.rows[static_cast<size_t>(index)];
  row.busy = true;
  row.name = CString(name.c_str());
  row.channel = -1;
  it->second.row3D = index;
  FSOUND_Sample_SetMinMaxDistance(it->second.sample, 4.0f, 10000.0f);
  row.channel = FSOUND_PlaySound(kFSoundFree, it->second.sample);
  if (row.channel == -1) ZorDebug_Log("ZorSound_PlaySfx3D(%s) : Not OK", name.c_str());
  const float pos[3] = {position.x, position.y, position.z};
  const float velocity[3] = {0.0f, 0.0f, 0.0f};
  FSOUND_3D_SetAttributes(row.channel, pos, velocity);
  const int32_t v = SaturatingTruncToInt32(g.masterVolume * 0.01 * g.sfxVolume);
  FSOUND_SetVolume(row.channel, SaturatingTruncToInt32(static_cast<float>(v) * gain));
}

void ZorSound_StopSfx(const CString& name) {
  if (!g.initialised) return;
  const auto it = g.samples.find(name);
  if (it == g.samples.end()) return;
  ZorSfx& sfx = it->second;
  if (sfx.type == 0) {
    FSOUND_StopSound(kZorSfxChannel);
  } else if (sfx.type == 2) {
    FSOUND_StopSound(kZorVoiceChannel);
  } else if (sfx.type == 1 && sfx.row3D >= 0 && sfx.row3D < kZorSfx3DRows) {
    ZorSfx3DSlot& row = g.rows[static_cast<size_t>(sfx.row3D)];
    FSOUND_StopSound(row.channel);
    FreeRow(row);
    sfx.row3D = -1;
  }
}

void ZorSound_StopAllSfx() {
  if (!g.initialised) return;
  FSOUND_StopSound(kZorSfxChannel);
  FSOUND_StopSound(kZorVoiceChannel);
  for (ZorSfx3DSlot& row : g.rows) {
    if (!row.busy) continue;
    const auto it = g.samples.find(row.name);
    if (it != g.samples.end()) it->second.row3D = -1;
    FSOUND_StopSound(row.channel);
    FreeRow(row);
  }
}

void ZorSound_RemoveSfx(const CString& name) {
  ZorError_WarningEnded(g_missingSounds, name);
  if (!g.initialised) return;
  const auto it = g.samples.find(name);
  if (it == g.samples.end()) return;
  ZorSound_StopSfx(name);
  if (it->second.sample != 0) {
    FSOUND_Sample_Free(it->second.sample);
    g.samples.erase(it);
  }
  ZorDebug_Log("ZorSound_RemoveSfx(%s) OK", name.c_str());
}

bool ZorSound_IsSfxLoaded(const CString& name) {
  return g.initialised && g.samples.count(name) != 0;
}

bool ZorSound_IsSfxPlaying(const CString& name) {
  if (!g.initialised) return false;
  const auto it = g.samples.find(name);
  if (it == g.samples.end()) return false;
  ZorSfx& sfx = it->second;
  if (sfx.type == 0) return FSOUND_IsPlaying(kZorSfxChannel);
  if (sfx.type == 2) return FSOUND_IsPlaying(kZorVoiceChannel);
  if (sfx.row3D < 0 || sfx.row3D >= kZorSfx3DRows) return false;
  ZorSfx3DSlot& row = g.rows[static_cast<size_t>(sfx.row3D)];
  if (FSOUND_IsPlaying(row.channel)) return true;
  FreeRow(row);
  sfx.row3D = -1;
  return false;
}

void ZorSound_SetSfxVolume(int32_t volume) { g.sfxVolume = std::clamp(volume, 0, 99); }
void ZorSound_SetVoicesVolume(int32_t volume) { g.voicesVolume = std::clamp(volume, 0, 99); }

void ZorSound_SetMasterVolume(float volume) {
  g.masterVolume = std::clamp(volume, 0.0f, 99.0f);
  if (!(g.masterVolume == g.masterVolume)) g.masterVolume = 0.0f;  // NaN
  ZorSound_SetMusicVolume(g.musicVolume);
}

void ZorSound_SetMusicVolume(float volume) {
  // The player's setting is always kept; a running level fade applies the level itself.
  g.musicVolume = std::clamp(volume, 0.0f, 99.0f);
  if (!(g.musicVolume == g.musicVolume)) g.musicVolume = 0.0f;  // NaN
  ApplyAllMusicVolumes();
}

float ZorSound_GetMasterVolume() { return g.masterVolume; }
float ZorSound_GetMusicVolume() { return g.musicVolume; }
int32_t ZorSound_GetSfxVolume() { return g.sfxVolume; }
int32_t ZorSound_GetVoicesVolume() { return g.voicesVolume; }

void ZorSound_ReadMarkers(const std::vector<uint8_t>& bytes, ZorMusicMarkers& markers) {
  const auto read32 = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                                static_cast<uint32_t>(bytes[at + 2]) << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  if (bytes.size() < 4) return;
  const int32_t count = read32(0);
  if (count <= 0) return;
  // The count cannot promise more markers than the file holds.
  const size_t available = (bytes.size() - 4) / 8;
  const size_t n = std::min({static_cast<size_t>(count), available, static_cast<size_t>(kZorMusicMarkersMax)});
  for (size_t i = 0; i < n; ++i) {
    const int32_t id = read32(4 + 8 * i);
    const int32_t position = read32(8 + 8 * i);
    if (position < 0) continue;
    markers.emplace(id, position);  // a later duplicate id does not replace the first
  }
}

namespace {

std::vector<CString> SplitWords(const std::string& line) {
  std::vector<CString> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

void ReadMarkerFile(const CString& name, ZorMusicMarkers& markers) {
  if (!ZorFile_IsSafeName(name)) return;
  const CString path = ZorFile_GetMusicPath(Stem(name) + "mrk");
  std::string read;
  if (!ZorFile_ReadFile(path, read, kZorMarkerFileMaxBytes, "ZorSound_LoadPlayList()")) return;
  const std::vector<uint8_t> bytes(read.begin(), read.end());
  ZorSound_ReadMarkers(bytes, markers);
}

void ReadMarkList(const std::string& value, const ZorMusicEntry& entry, std::vector<int32_t>& out) {
  CString list(value);
  while (!list.IsEnd()) {
    const CString token(list.GetToken());
    if (token.IsEmpty()) break;
    const int32_t id = token.ToInt();
    if (entry.markers && entry.markers->count(id) != 0) out.push_back(id);
  }
}

}  // namespace

bool ZorSound_ParsePlayList(const CString& text, std::vector<ZorMusicEntry>& entries, bool& random,
                            const ZorMarkerReader& readMarkers, bool* cut) {
  random = false;
  entries.clear();
  if (cut) *cut = false;
  // The markers read so far, by lower-case file name: the file layer finds a name in any case.
  std::map<CString, std::shared_ptr<const ZorMusicMarkers>> read;
  size_t at = 0;
  int lineNumber = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    size_t first = 0;
    while (first < line.size() && CString::IsSeparator(line[first])) ++first;
    line.erase(0, first);
    while (!line.empty() && CString::IsSeparator(line.back())) line.pop_back();
    if (line.empty() || line.rfind("//", 0) == 0) {
      if (end == text.size()) break;
      continue;
    }
    if (lineNumber == 1 && EqualIgnoringCase(line, "RND")) {
      random = true;
      continue;
    }
    if (entries.size() == kZorPlaylistMaxEntries) {
      if (cut) *cut = true;
      break;
    }
    const std::vector<CString> words = SplitWords(line);
    ZorMusicEntry entry;
    const CString& word = words.front();
    if (word[0] >= '0' && word[0] <= '9' && word.find('x') != std::string::npos) {
      const size_t x = word.find('x');
      entry.repeats = CString(word.substr(0, x)).ToInt();
      entry.file = CString(word.substr(x + 1));
    } else {
      entry.file = CString(word.c_str());
    }
    if (!entry.file.IsEmpty() && readMarkers) {
      CString key(entry.file.c_str());
      key.MakeLower();
      auto [it, added] = read.try_emplace(key);
      if (added) {
        auto markers = std::make_shared<ZorMusicMarkers>();
        readMarkers(entry.file, *markers);
        if (!markers->empty()) it->second = std::move(markers);
      }
      entry.markers = it->second;
    }
    for (size_t i = 1; i < words.size(); ++i) {
      const size_t equals = words[i].find('=');
      if (equals == std::string::npos) continue;
      CString key(words[i].substr(0, equals));
      key.MakeLower();
      const std::string value = words[i].substr(equals + 1);
      if (key == "mi") ReadMarkList(value, entry, entry.startMarks);
      else if (key == "mo") ReadMarkList(value, entry, entry.exitMarks);
      else if (key == "vol") entry.volume = CString(value).ToInt();
      else if (key == "tpsfi") entry.fadeIn = CString(value).ToInt();
      else if (key == "tpsfo") entry.fadeOut = CString(value).ToInt();
    }
    entries.push_back(std::move(entry));
    if (end == text.size()) break;
  }
  return !entries.empty();
}

namespace {

// The playlist's file read from one open; one that is not there is told as `missing` says.
bool ReadPlayListFile(const CString& playlist, std::string& bytes, void (*missing)(const CString& playlist)) {
  if (ZorFile_ReadFile(playlist, bytes, kZorPlaylistMaxBytes, "ZorSound_LoadPlayList()")) return true;
  if (ZorFile_IsMissing(errno)) missing(playlist);
  return false;
}

// The slot's playlist from its file's bytes.
void TakePlayList(ZorMusicSlot& s, const CString& playlist, const std::string& bytes) {
  const CString text(bytes.c_str());
  bool cut = false;
  ZorSound_ParsePlayList(text, s.entries, s.random, &ReadMarkerFile, &cut);
  if (cut)
    ZorError_Warning("ZorSound_LoadPlayList() : playlist %s limitee a ses %zu premieres entrees.", playlist.c_str(),
                     kZorPlaylistMaxEntries);
  s.unplayableRun = 0;
  s.loaded = true;
}

bool ReadPlayList(int32_t slot, const CString& playlist, void (*missing)(const CString& playlist)) {
  if (!ValidSlot(slot)) return false;
  std::string bytes;
  if (!ReadPlayListFile(playlist, bytes, missing)) return false;
  TakePlayList(g.slots[static_cast<size_t>(slot)], playlist, bytes);
  return true;
}

void PlayListNotFound(const CString& playlist) { ZorDebug_Log("PlayList introuvable : %s", playlist.c_str()); }

void MusicNotFound(const CString& playlist) {
  ZorError_Warning("bool ZorSound_LoadMusic(const CString& p_Name) : le fichier %s n'existe pas.", playlist.c_str());
}

// Plays the playlist read from `bytes` in the slot, which plays nothing.
bool StartMusic(int32_t slot, const CString& playlist, const std::string& bytes) {
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  TakePlayList(s, playlist, bytes);
  s.pendingPlaylist = CString();
  std::string().swap(s.pendingText);
  s.playlistName = CString(playlist.c_str());
  if (s.entries.empty()) {
    // Nothing to play: the slot stays empty rather than drawing an entry out of none.
    ZorError_Warning("ZorSound_LoadMusic() : la playlist %s est vide.", playlist.c_str());
    s.loaded = false;
    return false;
  }
  const int32_t first = s.random ? RandomIndex(s.entries.size()) : 0;
  return ZorSound_PlayMusic(slot, first, -1);
}

}  // namespace

bool ZorSound_LoadPlayList(int32_t slot, const CString& playlist) {
  return ReadPlayList(slot, playlist, &PlayListNotFound);
}

bool ZorSound_LoadMusic(int32_t slot, const CString& playlist) {
  if (!g.initialised || !ValidSlot(slot)) return false;
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  // Read once, now: while music plays it is kept until that music ends.
  std::string bytes;
  if (!ReadPlayListFile(playlist, bytes, &MusicNotFound)) return false;
  if (s.stream != 0) {
    if (s.playlistName == playlist) return false;
    s.pendingPlaylist = CString(playlist.c_str());
    s.pendingText = std::move(bytes);
    return true;
  }
  return StartMusic(slot, playlist, bytes);
}

namespace {

void StartPendingMusic(int32_t slot) {
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  const CString playlist(s.pendingPlaylist.c_str());
  const std::string bytes = std::move(s.pendingText);
  StartMusic(slot, playlist, bytes);
}

}  // namespace

bool ZorSound_PlayMusic(int32_t slot, int32_t entryIndex, int32_t previous) {
  if (!g.initialised || !ValidSlot(slot)) return false;
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  if (entryIndex < 0 || static_cast<size_t>(entryIndex) >= s.entries.size()) return false;
  s.currentEntry = entryIndex;
  const ZorMusicEntry& entry = s.entries[static_cast<size_t>(entryIndex)];
  if (entryIndex == previous) {
    if (s.stream == 0) return false;
    JumpToStartMark(s.stream, entry);
    if (!entry.exitMarks.empty()) {
      FSOUND_Stream_DeleteSyncPoint(FSOUND_Stream_GetSyncPoint(s.stream, 1));
      FSOUND_Stream_DeleteSyncPoint(FSOUND_Stream_GetSyncPoint(s.stream, 2));
      FSOUND_Stream_AddSyncPoint(s.stream, static_cast<uint32_t>(RandomExitMark(entry)), "FALSE");
    } else {
      FSOUND_Stream_DeleteSyncPoint(FSOUND_Stream_GetSyncPoint(s.stream, 1));
    }
    AddEndOfSong(slot, s.stream);
    return true;
  }
  if (entry.fadeIn != 0) {
    s.fadeState = 1;
    s.currentVolume = s.startVolume = 0.0f;
    s.fadeTime = entry.fadeIn;
  } else {
    s.fadeState = 0;
    s.currentVolume = s.startVolume = static_cast<float>(entry.volume);
  }
  s.targetVolume = static_cast<float>(entry.volume);
  s.repeatsLeft = entry.repeats;
  const CString path = ZorFile_GetMusicPath(entry.file);
  // The file is opened once, and that open is the one played. A refusal is told as any failure of
  // the entry, once until it plays.
  std::string refusal;
  const int fd = ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "ZorSound_PlayMusic()", nullptr,
                                        &refusal);
  s.stream = FSOUND_Stream_OpenDescriptor(fd, kFSoundMpegAccurate | kFSound2D | kFSoundLoopNormal);
  const char* failed = s.stream == 0                                   ? "Stream_Open"
                       : FSOUND_Stream_Play(slot + 1, s.stream) == -1 ? "Stream_Play"
                                                                       : nullptr;
  if (failed) {
    // The entry ends at once, so that the update moves on to the next one.
    if (!refusal.empty())
      ZorError_WarningPer(g_unplayableMusic, path.c_str(), "ZorSound_PlayMusic() : fichier %s refuse : %s.",
                          path.c_str(), refusal.c_str());
    else if (s.stream == 0 && FSOUND_GetError() == kFSoundErrFileRead)
      ZorSound_TellUnreadable("ZorSound_PlayMusic()", path, FSOUND_GetReadFailure());
    else
      ZorError_WarningPer(g_unplayableMusic, path.c_str(), "ZorSound_PlayMusic(%s) : %s() Not OK (%d)",
                          path.c_str(), failed, FSOUND_GetError());
    CloseStream(s);
    s.ended = true;
    ++s.unplayableRun;
    return false;
  }
  s.unplayableRun = 0;
  s.streamPath = path;
  ZorError_WarningEnded(g_unplayableMusic, path.c_str());
  FSOUND_Stream_SetLoopCount(s.stream, entry.repeats == 999 || s.entries.size() == 1 ? -1 : entry.repeats - 1);
  ApplyMusicVolume(slot);
  JumpToStartMark(s.stream, entry);
  if (!entry.exitMarks.empty())
    FSOUND_Stream_AddSyncPoint(s.stream, static_cast<uint32_t>(RandomExitMark(entry)), "TRUE");
  AddEndOfSong(slot, s.stream);
  return true;
}

int ZorSound_MusicSyncCallback(FSoundStream, const char* name, int32_t, intptr_t slot) {
  if (slot < 0 || slot >= kZorMusicSlots) return 1;
  const int32_t index = static_cast<int32_t>(slot);
  ZorMusicSlot& s = g.slots[static_cast<size_t>(index)];
  if (name == nullptr || std::strcmp(name, "END_OF_SONG") == 0) s.ended = true;
  else if (std::strcmp(name, "TRUE") == 0) ZorSound_EndMusicEntry(index, true, 0.0f);
  else if (std::strcmp(name, "FALSE") == 0) ZorSound_EndMusicEntry(index, false, 0.0f);
  return 1;
}

void ZorSound_EndMusicEntry(int32_t slot, bool fade, float target) {
  if (!ValidSlot(slot)) return;
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  const ZorMusicEntry* entry = CurrentEntry(s);
  if (fade && entry && entry->fadeOut != 0) {
    s.fadeState = 2;
    s.startVolume = s.currentVolume;
    s.targetVolume = target;
    s.fadeTime = entry->fadeOut;
    return;
  }
  CloseStream(s);
  s.ended = true;
}

void ZorSound_StopMusic(int32_t slot, bool fade) {
  if (!g.initialised || !ValidSlot(slot)) return;
  const ZorMusicEntry* entry = CurrentEntry(g.slots[static_cast<size_t>(slot)]);
  if (fade && entry && entry->fadeOut != 0) ZorSound_FadeOutMusic(slot, fade, entry->fadeOut);
  else ImmediateStop(slot);
}

void ZorSound_StopAllMusic(bool fade) {
  for (int32_t slot = 0; slot < kZorMusicSlots; ++slot) ZorSound_StopMusic(slot, fade);
}

void ZorSound_FadeOutMusic(int32_t slot, bool fade, int32_t time) {
  if (!g.initialised || !ValidSlot(slot)) return;
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  if (fade && time != 0) {
    s.fadeState = 3;
    s.startVolume = s.currentVolume;
    s.targetVolume = 0.0f;
    s.fadeTime = time;
  } else {
    ImmediateStop(slot);
  }
}

void ZorSound_FadeMusic(int32_t slot, int32_t volume, int32_t time) {
  if (!g.initialised || !ValidSlot(slot)) return;
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  const float target = static_cast<float>(volume);
  s.fadeState = target > s.currentVolume ? 1 : 2;
  s.startVolume = s.currentVolume;
  s.targetVolume = target;
  s.fadeTime = time;
}

bool ZorSound_IsMusicPlaying(int32_t slot) { return ValidSlot(slot) && FSOUND_IsPlaying(slot + 1); }

bool ZorSound_IsMusicPlayingName(int32_t slot, const CString& playlist) {
  return ZorSound_IsMusicPlaying(slot) && g.slots[static_cast<size_t>(slot)].playlistName == playlist;
}

bool ZorSound_TestMusicEnded(int32_t slot) {
  if (!ValidSlot(slot)) return false;
  ZorMusicSlot& s = g.slots[static_cast<size_t>(slot)];
  const bool ended = s.ended;
  s.ended = false;
  return ended;
}

void ZorSound_SetMusicLevel(float level) { ZorSound_SetMusicLevelFade(level, 1000); }

void ZorSound_SetMusicLevelFade(float level, int32_t time) {
  if (!(level >= 0.0f)) level = 0.0f;  // NaN too
  g.levelStart = g.musicLevel;
  g.levelTarget = std::min(level, 99.0f);
  g.levelTime = time;
  g.levelFade = true;
}

float ZorSound_GetMusicLevel() { return g.musicLevel; }

const CString& ZorSound_GetSfxExtension() { return g_extension; }
void ZorSound_SetCutSceneMusicStep(void (*step)()) { g.cutSceneStep = step; }

void ZorSound_TellUnreadable(const char* caller, const CString& path, int cause) {
  if (cause == 0 || cause == ECANCELED) return;
  int& told = g.unreadable[path];
  if (told == cause) return;
  told = cause;
  ZorError_Warning("%s : fichier %s illisible : %s.", caller, path.c_str(), std::strerror(cause));
}
const std::map<CString, ZorSfx>& ZorSound_GetSfxTable() { return g.samples; }
const std::array<ZorSfx3DSlot, kZorSfx3DRows>& ZorSound_Get3DRows() { return g.rows; }
const ZorMusicSlot& ZorSound_GetMusicSlot(int32_t slot) {
  return g.slots[static_cast<size_t>(std::clamp(slot, 0, kZorMusicSlots - 1))];
}
const std::array<float, kZorMusicSlots>& ZorSound_GetMusicEffectiveVolumes() { return g.effective; }
bool ZorSound_IsInitialised() { return g.initialised; }
