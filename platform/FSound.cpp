#include "platform/FSound.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "platform/Platform.h"

namespace {

constexpr uint32_t kRate = 44100;
// A decoded file may hold at most an hour of sound.
constexpr int64_t kMaxFrames = int64_t{kRate} * 3600;
constexpr size_t kMaxEvents = 1024;
constexpr size_t kNameSize = 64;
constexpr int kPushSlots = 4;
constexpr uint32_t kMixChunk = 512;
constexpr double kGainOne = 16777216.0;  // gains are fixed point with 24 fraction bits

struct Pcm {
  std::vector<int16_t> data;  // interleaved
  int channels = 1;
  uint32_t frames = 0;
};

bool FileExists(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Linear resampling to the mixing rate.
void Resample(Pcm& pcm, int rate) {
  if (rate == static_cast<int>(kRate) || pcm.frames == 0) return;
  const int64_t outFrames64 = static_cast<int64_t>(pcm.frames) * kRate / rate;
  const uint32_t outFrames = static_cast<uint32_t>(std::clamp<int64_t>(outFrames64, 1, kMaxFrames));
  std::vector<int16_t> out(static_cast<size_t>(outFrames) * static_cast<size_t>(pcm.channels));
  for (uint32_t i = 0; i < outFrames; ++i) {
    const int64_t num = static_cast<int64_t>(i) * rate;
    const uint32_t a = static_cast<uint32_t>(num / kRate);
    const int64_t frac = num % kRate;
    const uint32_t b = std::min(a + 1, pcm.frames - 1);
    for (int c = 0; c < pcm.channels; ++c) {
      const int64_t sa = pcm.data[static_cast<size_t>(a) * pcm.channels + c];
      const int64_t sb = pcm.data[static_cast<size_t>(b) * pcm.channels + c];
      out[static_cast<size_t>(i) * pcm.channels + c] =
          static_cast<int16_t>(sa + (sb - sa) * frac / kRate);
    }
  }
  pcm.data = std::move(out);
  pcm.frames = outFrames;
}

// Decodes a whole file into 16-bit frames at the mixing rate with `wantChannels` channels (1 or
// 2; 0 keeps mono or stereo as the file has it).
bool Decode(const char* path, int wantChannels, Pcm& pcm, int& error) {
  if (!FileExists(path)) {
    error = kFSoundErrFileNotFound;
    return false;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) {
    error = kFSoundErrFileFormat;
    return false;
  }
  const bool sane = info.channels >= 1 && info.channels <= 16 && info.samplerate >= 1000 &&
                    info.samplerate <= 384000 && info.frames >= 0 && info.frames <= kMaxFrames;
  if (!sane) {
    sf_close(file);
    error = kFSoundErrFileFormat;
    return false;
  }
  std::vector<int16_t> raw;
  std::vector<int16_t> block(static_cast<size_t>(4096) * static_cast<size_t>(info.channels));
  int64_t total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_short(file, block.data(), 4096);
    if (got <= 0) break;
    total += got;
    if (total > kMaxFrames) break;
    raw.insert(raw.end(), block.begin(), block.begin() + got * info.channels);
  }
  sf_close(file);
  if (total > kMaxFrames) {
    error = kFSoundErrFileFormat;
    return false;
  }
  const int in = info.channels;
  const int out = wantChannels != 0 ? wantChannels : std::min(in, 2);
  const size_t frames = raw.size() / static_cast<size_t>(in);
  pcm.channels = out;
  pcm.frames = static_cast<uint32_t>(frames);
  pcm.data.assign(frames * static_cast<size_t>(out), 0);
  for (size_t f = 0; f < frames; ++f) {
    const int16_t* src = &raw[f * static_cast<size_t>(in)];
    if (out == 1) {
      int32_t sum = 0;
      for (int c = 0; c < in; ++c) sum += src[c];
      pcm.data[f] = static_cast<int16_t>(sum / in);
    } else {
      pcm.data[f * 2] = src[0];
      pcm.data[f * 2 + 1] = in > 1 ? src[1] : src[0];
    }
  }
  Resample(pcm, info.samplerate);
  return true;
}

struct SyncPoint {
  int32_t number = 0;
  uint32_t frame = 0;
  char name[kNameSize] = {};
};

struct Stream {
  Pcm pcm;  // stereo
  bool loop = false;
  int32_t loopCount = 0;
  uint32_t pos = 0;
  int channel = -1;
  std::vector<SyncPoint> points;  // in frame order
  FSoundStreamCallback sync = nullptr;
  intptr_t syncUser = 0;
  FSoundStreamCallback end = nullptr;
  intptr_t endUser = 0;
};

struct Sample {
  std::shared_ptr<const Pcm> pcm;
  bool is3D = false;
  float minDistance = 1.0f;
  float maxDistance = 1000000000.0f;
};

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const Vec& a) { return std::sqrt(Dot(a, a)); }

struct Channel {
  bool reserved = false;
  enum class Kind { None, Sample, Stream } kind = Kind::None;
  FSoundSample sample = 0;
  std::shared_ptr<const Pcm> pcm;
  uint32_t pos = 0;
  Stream* stream = nullptr;
  FSoundStream streamId = 0;
  int volume = 255;
  bool is3D = false;
  float minDistance = 1.0f;
  float maxDistance = 1000000000.0f;
  Vec position;
  int64_t gainLeft = 0, gainRight = 0;
};

struct Event {
  bool end = false;  // the end callback; else the sync callback
  FSoundStream stream = 0;
  bool hasName = false;
  char name[kNameSize] = {};
};

struct PushSlot {
  bool open = false;
  bool paused = false;
  int channels = 2;
  std::vector<int16_t> ring;  // interleaved frames
  uint32_t capacity = 0, head = 0, count = 0;
};

int16_t Saturate(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

class Mixer {
 public:
  std::mutex mutex;
  bool initialised = false;
  int error = kFSoundErrNone;
  std::vector<Channel> channels;
  std::map<FSoundSample, Sample> samples;
  std::map<FSoundStream, std::unique_ptr<Stream>> streams;
  FSoundSample nextSample = 1;
  FSoundStream nextStream = 1;
  Vec listenerPos, pendingPos;
  Vec listenerRight{1, 0, 0}, pendingRight{1, 0, 0};
  std::array<Event, kMaxEvents> events;
  size_t eventHead = 0, eventCount = 0;
  std::array<PushSlot, kPushSlots> push;
  platform::AudioOutputKind kind = platform::AudioOutputKind::Auto;
  bool failNextInit = false;
  std::string warning;
  std::string outputName;
  SDL_AudioDeviceID device = 0;
  bool headless = false;

  Channel* Find(int channel) {
    if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return nullptr;
    return &channels[static_cast<size_t>(channel)];
  }
  Stream* FindStream(FSoundStream id) {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : it->second.get();
  }
  int FreeChannel() const {
    for (size_t i = 0; i < channels.size(); ++i)
      if (!channels[i].reserved && channels[i].kind == Channel::Kind::None) return static_cast<int>(i);
    return -1;
  }
  void Silence(Channel& c) {
    if (c.kind == Channel::Kind::Stream && c.stream) c.stream->channel = -1;
    c.kind = Channel::Kind::None;
    c.pcm.reset();
    c.stream = nullptr;
    c.streamId = 0;
    c.sample = 0;
    c.pos = 0;
  }
  void UpdateGains(Channel& c) const {
    double left = 1.0, right = 1.0, distance = 1.0;
    if (c.is3D) {
      const Vec rel = Sub(c.position, listenerPos);
      const double d = Length(rel);
      const double minD = c.minDistance > 0.0f ? c.minDistance : 1.0;
      const double maxD = std::max<double>(c.maxDistance, minD);
      distance = minD / std::clamp(d, minD, maxD);
      double p = d > 0.0 ? Dot(rel, listenerRight) / d : 0.0;
      if (!(p >= -1.0)) p = -1.0;  // NaN too
      if (p > 1.0) p = 1.0;
      left = std::sqrt(1.0 - p);
      right = std::sqrt(1.0 + p);
    }
    const double base = static_cast<double>(c.volume) * distance * kGainOne / 255.0;
    c.gainLeft = static_cast<int64_t>(std::ceil(base * left));
    c.gainRight = static_cast<int64_t>(std::ceil(base * right));
  }
  void Queue(bool end, FSoundStream stream, const char* name) {
    if (eventCount == kMaxEvents) return;  // never pumped: the oldest events are kept
    Event& e = events[(eventHead + eventCount) % kMaxEvents];
    e.end = end;
    e.stream = stream;
    e.hasName = name != nullptr;
    if (name) {
      std::strncpy(e.name, name, kNameSize - 1);
      e.name[kNameSize - 1] = '\0';
    }
    ++eventCount;
  }

  // Runs on the output's thread (or the caller's, headless): no allocation, no file, no callback.
  void Mix(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> lock(mutex);
    std::array<int64_t, kMixChunk * 2> acc;
    while (frames > 0) {
      const uint32_t n = std::min(frames, kMixChunk);
      std::fill(acc.begin(), acc.begin() + n * 2, int64_t{0});
      if (initialised) {
        for (Channel& c : channels) {
          if (c.kind == Channel::Kind::Sample) MixSample(c, acc.data(), n);
          else if (c.kind == Channel::Kind::Stream) MixStream(c, acc.data(), n);
        }
        for (PushSlot& s : push) MixPush(s, acc.data(), n);
      }
      for (uint32_t i = 0; i < n * 2; ++i) out[i] = Saturate(acc[i] / static_cast<int64_t>(kGainOne));
      out += n * 2;
      frames -= n;
    }
  }
  static void Accumulate(const Pcm& pcm, uint32_t from, uint32_t count, const Channel& c,
                         int64_t* acc) {
    if (pcm.channels == 1) {
      for (uint32_t i = 0; i < count; ++i) {
        const int64_t s = pcm.data[from + i];
        acc[i * 2] += s * c.gainLeft;
        acc[i * 2 + 1] += s * c.gainRight;
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        acc[i * 2] += int64_t{pcm.data[(from + i) * 2]} * c.gainLeft;
        acc[i * 2 + 1] += int64_t{pcm.data[(from + i) * 2 + 1]} * c.gainRight;
      }
    }
  }
  void MixSample(Channel& c, int64_t* acc, uint32_t n) {
    const Pcm& pcm = *c.pcm;
    const uint32_t count = std::min(n, pcm.frames - std::min(c.pos, pcm.frames));
    Accumulate(pcm, c.pos, count, c, acc);
    c.pos += count;
    if (c.pos >= pcm.frames) Silence(c);
  }
  void MixStream(Channel& c, int64_t* acc, uint32_t n) {
    Stream& s = *c.stream;
    const FSoundStream id = c.streamId;
    uint32_t done = 0;
    while (done < n) {
      if (s.pos >= s.pcm.frames) {
        if (s.loop && s.loopCount != 0 && s.pcm.frames > 0) {
          if (s.loopCount > 0) --s.loopCount;
          s.pos = 0;
        } else {
          Queue(false, id, nullptr);
          Queue(true, id, nullptr);
          Silence(c);
          return;
        }
      }
      const uint32_t count = std::min(n - done, s.pcm.frames - s.pos);
      for (const SyncPoint& p : s.points)
        if (p.frame >= s.pos && p.frame < s.pos + count) Queue(false, id, p.name);
      Accumulate(s.pcm, s.pos, count, c, acc + done * 2);
      s.pos += count;
      done += count;
    }
    // A stream that has just played its last frame ends now rather than at the next mix.
    if (s.pos >= s.pcm.frames && !(s.loop && s.loopCount != 0)) {
      Queue(false, id, nullptr);
      Queue(true, id, nullptr);
      Silence(c);
    }
  }
  static void MixPush(PushSlot& s, int64_t* acc, uint32_t n) {
    if (!s.open || s.paused) return;
    const uint32_t count = std::min(n, s.count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = static_cast<size_t>((s.head + i) % s.capacity) * static_cast<size_t>(s.channels);
      const int64_t l = s.ring[at];
      const int64_t r = s.channels == 2 ? s.ring[at + 1] : l;
      acc[i * 2] += l * static_cast<int64_t>(kGainOne);
      acc[i * 2 + 1] += r * static_cast<int64_t>(kGainOne);
    }
    s.head = (s.head + count) % s.capacity;
    s.count -= count;
  }
};

// Never destroyed: an output thread still running while the process exits (after a fatal error,
// say) must not meet a destroyed mixer.
Mixer& TheMixer() {
  static Mixer* const mixer = new Mixer;
  return *mixer;
}

void SdlCallback(void*, Uint8* stream, int len) {
  TheMixer().Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
}

// Opens SDL audio; falls back to the dummy driver with a warning when no device opens.
bool OpenSdl(Mixer& m) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlCallback;
  SDL_AudioSpec have{};
  std::string first;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    m.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m.device != 0) {
      const char* driver = SDL_GetCurrentAudioDriver();
      m.outputName = std::string("sdl:") + (driver ? driver : "?");
      return true;
    }
    first = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  } else {
    first = SDL_GetError();
  }
  // SDL's dummy driver plays nothing but runs the callback in real time, like a device.
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  const bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  SDL_SetHint(SDL_HINT_AUDIODRIVER, nullptr);
  if (!ready) return false;
  m.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (m.device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  m.outputName = "sdl:dummy";
  m.warning = "pas de sortie son (" + first + ") : sortie muette";
  return true;
}

void CloseOutput(Mixer& m) {
  // The device's thread takes the mixer's lock: close it without holding the lock.
  if (m.device != 0) {
    SDL_CloseAudioDevice(m.device);
    m.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  m.headless = false;
  m.outputName.clear();
}

}  // namespace

bool FSOUND_SetMinHardwareChannels(int) { return true; }

bool FSOUND_Init(int mixRate, int maxChannels, uint32_t) {
  Mixer& m = TheMixer();
  FSOUND_Close();
  m.warning.clear();
  if (mixRate != static_cast<int>(kRate) || maxChannels < 1 || maxChannels > 256 || m.failNextInit) {
    m.failNextInit = false;
    m.error = kFSoundErrInit;
    return false;
  }
  platform::AudioOutputKind kind = m.kind;
  if (kind == platform::AudioOutputKind::Auto)
    kind = dynamic_cast<platform::HeadlessBackend*>(&platform::Current()) != nullptr
               ? platform::AudioOutputKind::Headless
               : platform::AudioOutputKind::Sdl;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.channels.assign(static_cast<size_t>(maxChannels), Channel{});
    m.listenerPos = m.pendingPos = Vec{};
    m.listenerRight = m.pendingRight = Vec{1, 0, 0};
    m.eventHead = m.eventCount = 0;
    m.initialised = true;
  }
  if (kind == platform::AudioOutputKind::Headless) {
    m.headless = true;
    m.outputName = "headless";
  } else if (!OpenSdl(m)) {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.initialised = false;
    m.channels.clear();
    m.error = kFSoundErrInit;
    return false;
  } else {
    SDL_PauseAudioDevice(m.device, 0);
  }
  m.error = kFSoundErrNone;
  return true;
}

void FSOUND_Close() {
  Mixer& m = TheMixer();
  CloseOutput(m);
  std::lock_guard<std::mutex> lock(m.mutex);
  m.initialised = false;
  m.channels.clear();
  m.samples.clear();
  m.streams.clear();
  m.eventHead = m.eventCount = 0;
  for (PushSlot& s : m.push) s = PushSlot{};
}

int FSOUND_GetError() { return TheMixer().error; }

bool FSOUND_SetReserved(int channel, bool reserved) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Channel* c = m.Find(channel);
  if (!c) return false;
  c->reserved = reserved;
  return true;
}

FSoundSample FSOUND_Sample_Load(int, const char* path, uint32_t mode, int, int) {
  Mixer& m = TheMixer();
  if (!m.initialised) {
    m.error = kFSoundErrUninitialized;
    return 0;
  }
  auto pcm = std::make_shared<Pcm>();
  int error = kFSoundErrNone;
  if (!Decode(path, (mode & kFSoundForceMono) ? 1 : 0, *pcm, error)) {
    m.error = error;
    return 0;
  }
  std::lock_guard<std::mutex> lock(m.mutex);
  const FSoundSample id = m.nextSample++;
  Sample& s = m.samples[id];
  s.pcm = std::move(pcm);
  s.is3D = (mode & kFSoundHw3D) != 0;
  m.error = kFSoundErrNone;
  return id;
}

void FSOUND_Sample_Free(FSoundSample sample) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto it = m.samples.find(sample);
  if (it == m.samples.end()) return;
  for (Channel& c : m.channels)
    if (c.kind == Channel::Kind::Sample && c.sample == sample) m.Silence(c);
  m.samples.erase(it);
}

bool FSOUND_Sample_SetMinMaxDistance(FSoundSample sample, float minDistance, float maxDistance) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto it = m.samples.find(sample);
  if (it == m.samples.end()) return false;
  it->second.minDistance = minDistance;
  it->second.maxDistance = maxDistance;
  return true;
}

int FSOUND_PlaySound(int channel, FSoundSample sample) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto it = m.samples.find(sample);
  if (!m.initialised || it == m.samples.end()) {
    m.error = kFSoundErrInvalidParam;
    return -1;
  }
  const int index = channel == kFSoundFree ? m.FreeChannel() : channel;
  Channel* c = m.Find(index);
  if (!c) {
    m.error = channel == kFSoundFree ? kFSoundErrChannelAlloc : kFSoundErrInvalidParam;
    return -1;
  }
  m.Silence(*c);
  c->kind = Channel::Kind::Sample;
  c->sample = sample;
  c->pcm = it->second.pcm;
  c->pos = 0;
  c->volume = 255;
  c->is3D = it->second.is3D;
  c->minDistance = it->second.minDistance;
  c->maxDistance = it->second.maxDistance;
  c->position = Vec{};
  m.UpdateGains(*c);
  return index;
}

bool FSOUND_StopSound(int channel) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Channel* c = m.Find(channel);
  if (!c) return false;
  m.Silence(*c);
  return true;
}

bool FSOUND_SetVolume(int channel, int volume) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Channel* c = m.Find(channel);
  if (!c) return false;
  c->volume = std::clamp(volume, 0, 255);
  m.UpdateGains(*c);
  return true;
}

bool FSOUND_IsPlaying(int channel) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  const Channel* c = m.Find(channel);
  return c && c->kind != Channel::Kind::None;
}

bool FSOUND_3D_SetAttributes(int channel, const float* position, const float*) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Channel* c = m.Find(channel);
  if (!c || !position) return false;
  c->position = Vec{position[0], position[1], position[2]};
  m.UpdateGains(*c);
  return true;
}

void FSOUND_3D_Listener_SetAttributes(const float* position, const float*, float fx, float fy,
                                      float fz, float tx, float ty, float tz) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (position) m.pendingPos = Vec{position[0], position[1], position[2]};
  const Vec right = Cross(Vec{tx, ty, tz}, Vec{fx, fy, fz});
  const double length = Length(right);
  // A degenerate orientation keeps the last one.
  if (length > 0.0 && std::isfinite(length))
    m.pendingRight = Vec{right.x / length, right.y / length, right.z / length};
}

void FSOUND_Update() {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.listenerPos = m.pendingPos;
  m.listenerRight = m.pendingRight;
  for (Channel& c : m.channels)
    if (c.is3D) m.UpdateGains(c);
}

FSoundStream FSOUND_Stream_Open(const char* path, uint32_t mode, int, int) {
  Mixer& m = TheMixer();
  if (!m.initialised) {
    m.error = kFSoundErrUninitialized;
    return 0;
  }
  auto stream = std::make_unique<Stream>();
  int error = kFSoundErrNone;
  if (!Decode(path, 2, stream->pcm, error)) {
    m.error = error;
    return 0;
  }
  stream->loop = (mode & kFSoundLoopNormal) != 0 && (mode & kFSoundLoopOff) == 0;
  stream->loopCount = stream->loop ? -1 : 0;
  stream->points.reserve(8);
  std::lock_guard<std::mutex> lock(m.mutex);
  const FSoundStream id = m.nextStream++;
  m.streams[id] = std::move(stream);
  m.error = kFSoundErrNone;
  return id;
}

int FSOUND_Stream_Play(int channel, FSoundStream stream) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s) {
    m.error = kFSoundErrInvalidParam;
    return -1;
  }
  if (Channel* old = m.Find(s->channel)) m.Silence(*old);
  const int index = channel == kFSoundFree ? m.FreeChannel() : channel;
  Channel* c = m.Find(index);
  if (!c) {
    m.error = channel == kFSoundFree ? kFSoundErrChannelAlloc : kFSoundErrInvalidParam;
    return -1;
  }
  m.Silence(*c);
  c->kind = Channel::Kind::Stream;
  c->stream = s;
  c->streamId = stream;
  c->volume = 255;
  c->is3D = false;
  m.UpdateGains(*c);
  s->channel = index;
  // A stream played again after its end starts over.
  if (s->pos >= s->pcm.frames) s->pos = 0;
  return index;
}

bool FSOUND_Stream_Stop(FSoundStream stream) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s) return false;
  if (Channel* c = m.Find(s->channel)) m.Silence(*c);
  s->channel = -1;
  return true;
}

bool FSOUND_Stream_Close(FSoundStream stream) {
  Mixer& m = TheMixer();
  std::unique_ptr<Stream> release;
  std::lock_guard<std::mutex> lock(m.mutex);
  auto it = m.streams.find(stream);
  if (it == m.streams.end()) return false;
  if (Channel* c = m.Find(it->second->channel)) m.Silence(*c);
  release = std::move(it->second);
  m.streams.erase(it);
  return true;
}

bool FSOUND_Stream_SetLoopCount(FSoundStream stream, int count) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s) return false;
  s->loopCount = count < 0 ? -1 : count;
  return true;
}

bool FSOUND_Stream_SetPosition(FSoundStream stream, uint32_t bytes) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s || bytes / 4 > s->pcm.frames) return false;
  s->pos = bytes / 4;
  return true;
}

uint32_t FSOUND_Stream_GetPosition(FSoundStream stream) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  const Stream* s = m.FindStream(stream);
  return s ? s->pos * 4 : 0;
}

int32_t FSOUND_Stream_GetLength(FSoundStream stream) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  const Stream* s = m.FindStream(stream);
  // An hour of frames at most, so the byte count fits.
  return s ? static_cast<int32_t>(s->pcm.frames * 4u) : 0;
}

FSoundSyncPoint FSOUND_Stream_AddSyncPoint(FSoundStream stream, uint32_t frame, const char* name) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s) return {};
  int32_t number = 1;
  for (bool taken = true; taken; ++number) {
    taken = false;
    for (const SyncPoint& p : s->points)
      if (p.number == number) taken = true;
    if (!taken) break;
  }
  SyncPoint point;
  point.number = number;
  point.frame = frame;
  if (name) std::strncpy(point.name, name, kNameSize - 1);
  const auto at = std::upper_bound(s->points.begin(), s->points.end(), frame,
                                   [](uint32_t f, const SyncPoint& p) { return f < p.frame; });
  s->points.insert(at, point);
  return {stream, number};
}

FSoundSyncPoint FSOUND_Stream_GetSyncPoint(FSoundStream stream, int index) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  const Stream* s = m.FindStream(stream);
  if (!s) return {};
  for (const SyncPoint& p : s->points)
    if (p.number == index) return {stream, index};
  return {};
}

bool FSOUND_Stream_DeleteSyncPoint(FSoundSyncPoint point) {
  if (!point) return false;
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(point.stream);
  if (!s) return false;
  const auto it = std::find_if(s->points.begin(), s->points.end(),
                               [&](const SyncPoint& p) { return p.number == point.number; });
  if (it == s->points.end()) return false;
  s->points.erase(it);
  return true;
}

bool FSOUND_Stream_SetSyncCallback(FSoundStream stream, FSoundStreamCallback callback, intptr_t user) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s) return false;
  s->sync = callback;
  s->syncUser = user;
  return true;
}

bool FSOUND_Stream_SetEndCallback(FSoundStream stream, FSoundStreamCallback callback, intptr_t user) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s) return false;
  s->end = callback;
  s->endUser = user;
  return true;
}

FSoundOutput* FSOUND_GetOutputHandle() {
  static FSoundOutput output;
  return &output;
}

void FSOUND_PumpCallbacks() {
  Mixer& m = TheMixer();
  std::vector<Event> batch;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    batch.reserve(m.eventCount);
    for (size_t i = 0; i < m.eventCount; ++i) batch.push_back(m.events[(m.eventHead + i) % kMaxEvents]);
    m.eventHead = m.eventCount = 0;
  }
  for (const Event& e : batch) {
    FSoundStreamCallback callback = nullptr;
    intptr_t user = 0;
    {
      std::lock_guard<std::mutex> lock(m.mutex);
      const Stream* s = m.FindStream(e.stream);
      if (!s) continue;  // closed since
      callback = e.end ? s->end : s->sync;
      user = e.end ? s->endUser : s->syncUser;
    }
    if (callback) callback(e.stream, e.hasName ? e.name : nullptr, 0, user);
  }
}

uint32_t FSoundOutput::OpenPush(int channels, uint32_t capacityFrames) {
  if ((channels != 1 && channels != 2) || capacityFrames == 0 || capacityFrames > kRate * 60) return 0;
  Mixer& m = TheMixer();
  std::vector<int16_t> ring(static_cast<size_t>(capacityFrames) * static_cast<size_t>(channels));
  std::lock_guard<std::mutex> lock(m.mutex);
  for (int i = 0; i < kPushSlots; ++i) {
    PushSlot& s = m.push[static_cast<size_t>(i)];
    if (s.open) continue;
    s.open = true;
    s.paused = false;
    s.channels = channels;
    s.ring = std::move(ring);
    s.capacity = capacityFrames;
    s.head = s.count = 0;
    return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

uint32_t FSoundOutput::Push(uint32_t id, const int16_t* frames, uint32_t count) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (id < 1 || id > kPushSlots || !frames) return 0;
  PushSlot& s = m.push[id - 1];
  if (!s.open) return 0;
  const uint32_t take = std::min(count, s.capacity - s.count);
  for (uint32_t i = 0; i < take; ++i) {
    const size_t at = static_cast<size_t>((s.head + s.count + i) % s.capacity) * static_cast<size_t>(s.channels);
    for (int c = 0; c < s.channels; ++c) s.ring[at + static_cast<size_t>(c)] = frames[static_cast<size_t>(i) * s.channels + c];
  }
  s.count += take;
  return take;
}

uint32_t FSoundOutput::Queued(uint32_t id) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (id < 1 || id > kPushSlots || !m.push[id - 1].open) return 0;
  return m.push[id - 1].count;
}

void FSoundOutput::SetPushPaused(uint32_t id, bool paused) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (id >= 1 && id <= kPushSlots) m.push[id - 1].paused = paused;
}

void FSoundOutput::ClosePush(uint32_t id) {
  Mixer& m = TheMixer();
  std::vector<int16_t> release;
  std::lock_guard<std::mutex> lock(m.mutex);
  if (id < 1 || id > kPushSlots) return;
  release = std::move(m.push[id - 1].ring);
  m.push[id - 1] = PushSlot{};
}

namespace platform {

void SetAudioOutputKind(AudioOutputKind kind) { TheMixer().kind = kind; }
void FailNextAudioInit() { TheMixer().failNextInit = true; }
std::string AudioOutputWarning() { return TheMixer().warning; }
std::string AudioOutputName() { return TheMixer().outputName; }

bool RenderAudio(int16_t* out, uint32_t frames) {
  Mixer& m = TheMixer();
  if (!m.headless || !out) return false;
  m.Mix(out, frames);
  return true;
}

}  // namespace platform
