#include "platform/FSound.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <map>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#include <thread>
#include <utility>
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
// A stream's buffer: two seconds ahead of the output, filled a block at a time.
constexpr uint32_t kStreamBuffer = kRate * 2;
constexpr uint32_t kDecodeBlock = 4096;
// A stream is ready to start once this much is buffered (or all of it).
constexpr uint32_t kStreamReady = kDecodeBlock;
// The headless output takes sound as a device does: this many frames a callback.
constexpr uint32_t kDeviceFrames = 1024;
// A channel handle: the channel's index in the low bits, its generation above.
constexpr int kIndexBits = 12;
constexpr uint32_t kGenerationMask = (1u << (31 - kIndexBits)) - 1;

struct Pcm {
  std::vector<int16_t> data;  // interleaved
  int channels = 1;
  uint32_t frames = 0;
};

// A length at the file's rate, counted at the mixing rate.
int64_t FramesAtMixRate(int64_t frames, int rate) {
  if (rate == static_cast<int>(kRate) || frames <= 0) return frames;
  return std::clamp<int64_t>(frames * kRate / rate, 1, kMaxFrames);
}

// The linear resampler, one for samples and streams so that a stream sounds as the same file
// loaded as a sample: output frame `i` at the mixing rate into `dest` (`channels` values), from
// `inFrames` frames at `rate`, `at(frame, channel)` giving an input value.
template <typename At>
void ResampleFrame(int64_t i, int rate, int64_t inFrames, int channels, const At& at, int16_t* dest) {
  const int64_t num = i * rate;
  const int64_t a = num / kRate;
  const int64_t frac = num % kRate;
  const int64_t b = std::min<int64_t>(a + 1, inFrames - 1);
  for (int c = 0; c < channels; ++c) {
    const int64_t sa = at(a, c), sb = at(b, c);
    dest[c] = static_cast<int16_t>(sa + (sb - sa) * frac / kRate);
  }
}

void Resample(Pcm& pcm, int rate) {
  if (rate == static_cast<int>(kRate) || pcm.frames == 0) return;
  const uint32_t outFrames = static_cast<uint32_t>(FramesAtMixRate(pcm.frames, rate));
  const size_t channels = static_cast<size_t>(pcm.channels);
  std::vector<int16_t> out(static_cast<size_t>(outFrames) * channels);
  const auto at = [&](int64_t frame, int c) {
    return pcm.data[static_cast<size_t>(frame) * channels + static_cast<size_t>(c)];
  };
  for (uint32_t i = 0; i < outFrames; ++i)
    ResampleFrame(i, rate, pcm.frames, pcm.channels, at, &out[static_cast<size_t>(i) * channels]);
  pcm.data = std::move(out);
  pcm.frames = outFrames;
}

// The most bytes of one read of a sample, and frames decoded between two looks at the quit request.
constexpr size_t kReadStepBytes = 65536;
constexpr sf_count_t kBlockFrames = 4096;
constexpr int kBlocksPerQuitCheck = 16;

// A sound file, opened once without waiting (a FIFO or a device at its name is refused, never
// waited on) and read through its descriptor up to the size it had at the open, through the
// platform's reads, at most kReadStepBytes a read.
struct SampleInput {
  int fd = -1;
  uint64_t size = 0;
  uint64_t position = 0;
  // Each read of a sample decoded on the main thread asks for a quit first, so that a slow file
  // never holds one for long; a stream is read on the mixer's thread, which never asks.
  bool asksQuit = true;
  bool quit = false;  // a quit request ended the reading
  int failure = 0;    // the cause of the first read of it that failed, which ended the reading
  SampleInput() = default;
  SampleInput(const SampleInput&) = delete;
  SampleInput& operator=(const SampleInput&) = delete;
  ~SampleInput() {
    if (fd >= 0) ::close(fd);
  }
  bool QuitAsked() {
    if (!quit && asksQuit) quit = platform::Current().QuitPending();
    return quit;
  }
};

sf_count_t SampleLength(void* user) { return static_cast<sf_count_t>(static_cast<SampleInput*>(user)->size); }

sf_count_t SampleSeek(sf_count_t offset, int whence, void* user) {
  auto& in = *static_cast<SampleInput*>(user);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(in.position)
                                                                   : static_cast<int64_t>(in.size);
  if (offset < -base || offset > INT64_MAX - base) return -1;
  in.position = static_cast<uint64_t>(base + offset);
  return static_cast<sf_count_t>(in.position);
}

sf_count_t SampleRead(void* buffer, sf_count_t count, void* user) {
  auto& in = *static_cast<SampleInput*>(user);
  auto* out = static_cast<uint8_t*>(buffer);
  sf_count_t done = 0;
  while (done < count && in.position < in.size && !in.QuitAsked()) {
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>({static_cast<uint64_t>(count - done), in.size - in.position, kReadStepBytes}));
    const ssize_t got = platform::ReadFileAt(in.fd, out + done, want, in.position);
    if (got < 0 && in.failure == 0 && errno != ECANCELED) in.failure = errno;
    if (got <= 0) break;
    in.position += static_cast<uint64_t>(got);
    done += got;
  }
  return done;
}

sf_count_t SampleWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SampleTell(void* user) { return static_cast<sf_count_t>(static_cast<SampleInput*>(user)->position); }

// Takes the open sound file `fd` (closed with `in`) and checks it on the descriptor, before
// libsndfile reads a byte: a regular file of at most `maxBytes`.
bool OpenSampleInput(int fd, uint64_t maxBytes, SampleInput& in, int& error) {
  std::string why;
  in.fd = platform::KeepRegularFile(fd, UINT64_MAX, why, &in.size);
  if (in.fd < 0) {
    error = kFSoundErrFileNotFound;
    return false;
  }
  if (in.size > maxBytes) {
    error = kFSoundErrFileBad;
    return false;
  }
  return true;
}

SNDFILE* OpenVirtual(SampleInput& input, SF_INFO& info) {
  SF_VIRTUAL_IO io{SampleLength, SampleSeek, SampleRead, SampleWrite, SampleTell};
  info = SF_INFO{};
  return sf_open_virtual(&io, SFM_READ, &info, &input);
}

// Opens a sound file and checks its header; null with the error when it does not open or makes
// no sense (kFSoundErrFileRead when a read of it failed meanwhile, whatever came of the header). A
// length libsndfile cannot tell (an Ogg file cut short) is kUnknownFrames: such a file is read for
// as long as it gives sound.
constexpr int64_t kUnknownFrames = -1;
// The file is open as `fd` (taken into `input`, which must outlive the file), checked to be a
// regular file on that descriptor: nothing swapped in at the name afterwards is read.
SNDFILE* OpenSound(int fd, SampleInput& input, SF_INFO& info, int& error) {
  if (!OpenSampleInput(fd, std::numeric_limits<uint64_t>::max(), input, error)) return nullptr;
  SNDFILE* file = OpenVirtual(input, info);
  if (file && input.failure != 0) {
    sf_close(file);
    file = nullptr;
  }
  if (!file) {
    error = input.failure != 0 ? kFSoundErrFileRead : kFSoundErrFileFormat;
    return nullptr;
  }
  if (info.frames == SF_COUNT_MAX) info.frames = kUnknownFrames;
  const bool sane = info.channels >= 1 && info.channels <= 16 && info.samplerate >= 1000 &&
                    info.samplerate <= 384000 &&
                    (info.frames == kUnknownFrames || (info.frames >= 0 && info.frames <= kMaxFrames));
  if (!sane) {
    sf_close(file);
    error = kFSoundErrFileFormat;
    return nullptr;
  }
  return file;
}

// A whole-file decode may hold at most this many times the file's bytes (and a floor for tiny
// files): a small compressed file declaring hours of silence is refused, not decoded into
// hundreds of megabytes.
constexpr int64_t kMaxExpansion = 100;
constexpr int64_t kExpansionFloor = int64_t{1} << 20;

// The most frames at the file's rate a file of `fileBytes` may decode to, held in `channels`
// 16-bit channels at its own rate or at the mixing rate, whichever is higher.
int64_t MaxDecodedFrames(int64_t fileBytes, int rate, int channels) {
  const int64_t budget = kExpansionFloor + kMaxExpansion * fileBytes;
  const int64_t frames = budget / (int64_t{2} * channels) * std::min<int64_t>(rate, kRate) / kRate;
  return std::min(frames, kMaxFrames);
}

// Decodes a whole file of at most `maxSeconds` into 16-bit frames at the mixing rate with
// `wantChannels` channels (1 or 2; 0 keeps mono or stereo as the file has it). Each block is
// folded into those channels as it comes, so nothing is held at the file's own width.
// A read of the file that fails refuses it, with kFSoundErrFileRead and the read's errno in
// `readFailure`.
bool Decode(int fd, int wantChannels, int maxSeconds, Pcm& pcm, int& error, FSoundLengthBound& passed,
            int& readFailure) {
  SampleInput input;
  if (!OpenSampleInput(fd, FSoundMaxSampleBytes(maxSeconds), input, error)) return false;
  SF_INFO info{};
  SNDFILE* file = OpenVirtual(input, info);
  const auto Fail = [&](int code) {
    if (file) sf_close(file);
    error = input.quit ? kFSoundErrFileFormat : input.failure != 0 ? kFSoundErrFileRead : code;
    if (error == kFSoundErrFileRead) readFailure = input.failure;
    return false;
  };
  if (!file) return Fail(kFSoundErrFileFormat);
  if (info.frames == SF_COUNT_MAX) info.frames = kUnknownFrames;
  if (info.channels < 1 || info.channels > 16 || info.samplerate < 1000 || info.samplerate > 384000 ||
      info.frames < kUnknownFrames) {
    return Fail(kFSoundErrFileFormat);
  }
  const int in = info.channels;
  const int out = wantChannels != 0 ? wantChannels : std::min(in, 2);
  // The declared length is checked first; the decode stops at the same bounds whatever it declared.
  const int64_t maxFrames = MaxDecodedFrames(static_cast<int64_t>(input.size), info.samplerate, std::max(in, out));
  const int64_t secondsFrames = int64_t{maxSeconds} * info.samplerate;
  const int64_t valuesFrames = int64_t{maxSeconds} * kRate * 2 / in;
  const int64_t maxSampleFrames = std::min(secondsFrames, valuesFrames);
  // The refusal names the bound that holds for this rate and these channels.
  const auto TooLong = [&] {
    passed = valuesFrames < secondsFrames ? FSoundLengthBound::kValues : FSoundLengthBound::kSeconds;
    return Fail(kFSoundErrMemory);
  };
  if (info.frames > maxSampleFrames) return TooLong();
  if (info.frames > maxFrames) return Fail(kFSoundErrFileFormat);
  const int64_t bound = std::min(maxFrames, maxSampleFrames);
  pcm.channels = out;
  pcm.data.clear();
  if (info.frames != kUnknownFrames) pcm.data.reserve(static_cast<size_t>(info.frames) * static_cast<size_t>(out));
  std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(in));
  int64_t total = 0;
  for (int blocks = 1;; ++blocks) {
    if (blocks % kBlocksPerQuitCheck == 0 && input.QuitAsked()) return Fail(kFSoundErrFileFormat);
    const sf_count_t got = sf_readf_short(file, block.data(), kBlockFrames);
    if (got <= 0) break;
    total += got;
    if (total > bound) return total > maxSampleFrames ? TooLong() : Fail(kFSoundErrFileFormat);
    const size_t at = pcm.data.size();
    pcm.data.resize(at + static_cast<size_t>(got) * static_cast<size_t>(out));
    int16_t* dest = pcm.data.data() + at;
    const int16_t* src = block.data();
    for (sf_count_t f = 0; f < got; ++f, src += in) {
      if (out == 1) {
        int32_t sum = 0;
        for (int c = 0; c < in; ++c) sum += src[c];
        *dest++ = static_cast<int16_t>(sum / in);
      } else {
        *dest++ = src[0];
        *dest++ = in > 1 ? src[1] : src[0];
      }
    }
  }
  if (input.quit || input.failure != 0) return Fail(kFSoundErrFileFormat);
  sf_close(file);
  pcm.frames = static_cast<uint32_t>(total);
  Resample(pcm, info.samplerate);
  return true;
}

struct SyncPoint {
  int32_t number = 0;
  uint32_t frame = 0;
  char name[kNameSize] = {};
};

// The reading side of a stream, touched only by the decoder once the stream is open: the file,
// and the linear resampler's place in it. A pass gives `length` stereo frames, or fewer when the
// file gives out first (cut short, or changed while it plays): the pass then ends there and
// `length` becomes what it gave. A looping stream starts over at the end of a pass.
struct Source {
  SampleInput input;  // the file's descriptor, read on the mixer's thread
  SNDFILE* file = nullptr;
  int channels = 2;
  int rate = static_cast<int>(kRate);
  int64_t fileFrames = 0;  // frames the file declares at its own rate (the most it may, when unknown)
  uint32_t length = 0;     // frames a pass at the mixing rate
  bool loop = false;
  uint32_t out = 0;                 // the next frame given, in the pass
  std::vector<int16_t> in;          // stereo file frames from inBase
  int64_t inBase = 0;
  bool fileDone = false;            // nothing more to read before a seek
  std::vector<int16_t> raw;         // one read, in the file's channels

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (file) sf_close(file);
  }

  int64_t InputOf(uint32_t frame) const {
    return rate == static_cast<int>(kRate) ? int64_t{frame} : int64_t{frame} * rate / kRate;
  }
  void Seek(uint32_t frame) {
    out = std::min(frame, length);
    inBase = std::min(InputOf(out), fileFrames);
    in.clear();
    fileDone = sf_seek(file, inBase, SEEK_SET) < 0;
  }
  // Reads on until file frame `last` is held (or the file has no more).
  void ReadUpTo(int64_t last) {
    constexpr sf_count_t kRead = 4096;
    raw.resize(static_cast<size_t>(kRead) * static_cast<size_t>(channels));
    while (!fileDone && inBase + static_cast<int64_t>(in.size() / 2) <= last) {
      const sf_count_t got = sf_readf_short(file, raw.data(), kRead);
      if (got <= 0) {
        fileDone = true;
        // A failed read ends the stream there, on this pass: another would only fail again.
        if (input.failure != 0) loop = false;
        break;
      }
      for (sf_count_t f = 0; f < got; ++f) {
        const int16_t* src = &raw[static_cast<size_t>(f) * static_cast<size_t>(channels)];
        in.push_back(src[0]);
        in.push_back(channels > 1 ? src[1] : src[0]);
      }
    }
  }
  int16_t At(int64_t frame, int c) const {
    const int64_t i = frame - inBase;
    if (i < 0 || static_cast<size_t>(i) >= in.size() / 2) return 0;
    return in[static_cast<size_t>(i) * 2 + static_cast<size_t>(c)];
  }
  // Up to `want` stereo frames into `dest`; gives how many (fewer only at the end of a pass of a
  // stream that does not loop).
  uint32_t Produce(int16_t* dest, uint32_t want) {
    uint32_t n = 0;
    while (n < want) {
      if (out >= length) {
        if (!loop || length == 0) break;
        Seek(0);
      }
      // What was used up is dropped, so the input held stays one read long.
      const int64_t first = InputOf(out);
      if (first > inBase) {
        const size_t drop = std::min(in.size() / 2, static_cast<size_t>(first - inBase));
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(drop * 2));
        inBase += static_cast<int64_t>(drop);
      }
      const uint32_t count = std::min(want - n, length - out);
      const int64_t last = std::min(InputOf(out + count - 1) + 1, std::max<int64_t>(fileFrames - 1, 0));
      ReadUpTo(last);
      const auto at = [this](int64_t frame, int c) { return At(frame, c); };
      for (uint32_t i = 0; i < count; ++i, ++out, ++n) {
        if (fileDone && InputOf(out) >= inBase + static_cast<int64_t>(in.size() / 2)) {
          length = out;  // the file holds no more: the pass ends here
          break;
        }
        int16_t* d = dest + static_cast<size_t>(n) * 2;
        if (rate == static_cast<int>(kRate)) {
          d[0] = At(out, 0);
          d[1] = At(out, 1);
        } else {
          ResampleFrame(out, rate, fileFrames, 2, at, d);
        }
      }
    }
    return n;
  }
};

// A stream: what the mixer plays from, a buffer the decoding thread keeps filled a few seconds
// ahead, so that no file is read on the mixing or the calling thread and the memory held does not
// grow with the file.
struct Stream {
  std::shared_ptr<Source> source;
  uint32_t length = 0;  // frames a pass
  bool loop = false;
  int32_t loopCount = 0;
  uint32_t pos = 0;
  int channel = -1;
  std::vector<SyncPoint> points;  // in frame order
  FSoundStreamCallback sync = nullptr;
  intptr_t syncUser = 0;
  FSoundStreamCallback end = nullptr;
  intptr_t endUser = 0;
  // The buffer: `count` stereo frames from `head`, the first of them the frame at `pos`.
  std::vector<int16_t> ring;
  uint32_t head = 0, count = 0;
  bool decodedAll = false;  // the decoder gave the last frame of a stream that does not loop
  int readFailure = 0;      // why a read of its file failed, which ended it
  bool seek = true;         // the decoder is to start again at seekTo
  uint32_t seekTo = 0;
  uint64_t epoch = 0;       // counts restarts: a block decoded before one is dropped
  uint32_t Free() const { return static_cast<uint32_t>(ring.size() / 2) - count; }
  // Drops what is buffered and has the decoder start again at `frame`.
  void Restart(uint32_t frame) {
    pos = frame;
    head = count = 0;
    decodedAll = false;
    seek = true;
    seekTo = frame;
    ++epoch;
  }
  bool Ready() const {
    return !seek && (decodedAll || count >= std::min(kStreamReady, length - std::min(pos, length)));
  }
  bool NeedsDecoding(uint32_t block) const {
    return seek || (!decodedAll && Free() >= std::min(block, static_cast<uint32_t>(ring.size() / 2)));
  }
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
  uint32_t generation = 0;  // counts the sounds started here, so an old handle names none of them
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
  int readFailure = 0;  // the errno behind the last kFSoundErrFileRead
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
  SDL_AudioDeviceID device = 0;
  bool headless = false;

  // The decoding thread and what it waits on.
  std::thread decoder;
  std::condition_variable work;   // something to decode, or the thread is to stop
  std::condition_variable idle;   // the decoder has nothing left to do
  bool stopDecoder = false;
  bool decoderBusy = false;
  bool holdDecoding = false;
  bool failNextDecoderStart = false;
  std::vector<int16_t> hereBlock;  // the block decoded on the caller's thread

  // The headless output on the program's clock.
  bool clocked = false;
  double clockStart = 0.0;
  uint64_t clockFrames = 0;
  std::function<void(const int16_t*, uint32_t)> sink;

  // A channel by its index (which names whatever plays there) or by a handle from a play (which
  // names only the sound it started).
  Channel* Find(int handle) {
    if (handle < 0) return nullptr;
    const uint32_t index = static_cast<uint32_t>(handle) & ((1u << kIndexBits) - 1);
    const uint32_t generation = static_cast<uint32_t>(handle) >> kIndexBits;
    if (index >= channels.size()) return nullptr;
    Channel& c = channels[index];
    if (generation != 0 && generation != c.generation) return nullptr;
    return &c;
  }
  // The channel a play names: its index, whatever handle it comes from.
  int IndexOf(int handle) const {
    if (handle < 0) return -1;
    const uint32_t index = static_cast<uint32_t>(handle) & ((1u << kIndexBits) - 1);
    return index < channels.size() ? static_cast<int>(index) : -1;
  }
  // A new sound starts on channel `index`: its handle.
  int Started(int index) {
    Channel& c = channels[static_cast<size_t>(index)];
    c.generation = (c.generation + 1) & kGenerationMask;
    if (c.generation == 0) c.generation = 1;
    return static_cast<int>(c.generation << kIndexBits | static_cast<uint32_t>(index));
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

  // The decoder fills the stream that has the least buffered, a block at a time, reading the
  // file without the lock; a block decoded for a stream closed or moved since is dropped. It runs
  // on a thread of its own for the device output, and on the caller's thread for the headless
  // outputs (which render there: a run on a stepped clock is then the same every time) or when no
  // thread can be started.
  bool HasWork() const {
    if (holdDecoding) return false;
    for (const auto& [id, s] : streams)
      if (s->NeedsDecoding(kDecodeBlock)) return true;
    return false;
  }
  // Decodes one block into `block`; false when no stream needs one. Called with the lock held,
  // which it lets go while it reads.
  bool DecodeBlock(std::unique_lock<std::mutex>& lock, std::vector<int16_t>& block) {
    Stream* pick = nullptr;
    FSoundStream pickId = 0;
    if (!holdDecoding) {
      for (auto& [id, s] : streams) {
        if (!s->NeedsDecoding(kDecodeBlock)) continue;
        if (!pick || s->seek > pick->seek || (s->seek == pick->seek && s->count < pick->count)) {
          pick = s.get();
          pickId = id;
        }
      }
    }
    if (!pick) return false;
    decoderBusy = true;
    std::shared_ptr<Source> source = pick->source;
    const uint64_t epoch = pick->epoch;
    const bool seek = pick->seek;
    const uint32_t seekTo = pick->seekTo;
    pick->seek = false;
    const uint32_t want = std::min(kDecodeBlock, pick->Free());
    lock.unlock();
    if (seek) source->Seek(seekTo);
    const uint32_t got = want > 0 ? source->Produce(block.data(), want) : 0;
    const bool atEnd = (!source->loop || source->length == 0) && source->out >= source->length;
    const uint32_t passLength = source->length;
    const int readFailure = source->input.failure;
    // A stream closed meanwhile holds its file only here: it is closed before the lock is taken
    // again, so the output never waits for it.
    source.reset();
    lock.lock();
    Stream* s = FindStream(pickId);
    if (!s || s->epoch != epoch) return true;
    const uint32_t capacity = static_cast<uint32_t>(s->ring.size() / 2);
    for (uint32_t i = 0; i < got; ++i) {
      const size_t at = static_cast<size_t>((s->head + s->count + i) % capacity) * 2;
      s->ring[at] = block[static_cast<size_t>(i) * 2];
      s->ring[at + 1] = block[static_cast<size_t>(i) * 2 + 1];
    }
    s->count += got;
    s->length = std::min(s->length, passLength);
    if (readFailure != 0 && s->readFailure == 0) {
      s->readFailure = readFailure;
      s->loop = false;
    }
    if (atEnd) s->decodedAll = true;
    idle.notify_all();
    return true;
  }
  void DecoderLoop() {
    std::vector<int16_t> block(static_cast<size_t>(kDecodeBlock) * 2);
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopDecoder) {
      if (DecodeBlock(lock, block)) continue;
      decoderBusy = false;
      idle.notify_all();
      // The output frees room in the buffers without waking the decoder: it looks again soon.
      if (streams.empty() || holdDecoding)
        work.wait(lock);
      else
        work.wait_for(lock, std::chrono::milliseconds(10));
    }
    decoderBusy = false;
    idle.notify_all();
  }
  // Without a decoding thread: every stream decoded as far as it can be, here and now.
  void DecodeHere(std::unique_lock<std::mutex>& lock) {
    if (decoder.joinable() || decoderBusy) return;
    while (DecodeBlock(lock, hereBlock)) {
    }
    decoderBusy = false;
  }
  // The decoder has work: the thread is woken, or the work is done here.
  void Wake(std::unique_lock<std::mutex>& lock) {
    if (decoder.joinable()) work.notify_one();
    else DecodeHere(lock);
  }
  // Returns once the decoder has filled every stream it can (not while decoding is held).
  void WaitDecoded(std::unique_lock<std::mutex>& lock) {
    if (!decoder.joinable()) {
      DecodeHere(lock);
      return;
    }
    work.notify_one();
    idle.wait(lock, [&] { return stopDecoder || (!decoderBusy && !HasWork()); });
  }
  // The device output decodes on a thread of its own; the program runs on without it when none
  // can be started.
  void StartDecoder(bool threaded) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopDecoder = false;
      decoderBusy = false;
      hereBlock.assign(static_cast<size_t>(kDecodeBlock) * 2, 0);
    }
    if (!threaded) return;
    const bool failed = std::exchange(failNextDecoderStart, false);
    try {
      if (failed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      decoder = std::thread([this] { DecoderLoop(); });
    } catch (const std::system_error& e) {
      const std::string line = std::string("pas de fil de decodage du son (") + e.what() +
                               ") : decodage sur le fil du jeu";
      warning = warning.empty() ? line : warning + " ; " + line;
    }
  }
  void StopDecoder() {
    if (!decoder.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopDecoder = true;
    }
    work.notify_all();
    decoder.join();
  }
  // The headless output: what was not rendered by hand is rendered as a device would take it, a
  // callback's worth at a time, with every stream decoded as far as it can be first, so that a run
  // on a stepped clock is the same every time.
  void Render(int16_t* out, uint32_t frames) {
    while (frames > 0) {
      const uint32_t n = std::min(frames, kDeviceFrames);
      {
        std::unique_lock<std::mutex> lock(mutex);
        WaitDecoded(lock);
      }
      Mix(out, n);
      out += n * 2;
      frames -= n;
    }
  }
  void CatchUp() {
    if (!headless || !clocked) return;
    const double elapsed = platform::Current().ClockSeconds() - clockStart;
    if (!(elapsed > 0.0)) return;
    // A callback is due at every whole device buffer of the clock; a clock that jumps far ahead
    // (a long load) is not made up for beyond ten seconds.
    const uint64_t due = static_cast<uint64_t>(elapsed * kRate + 1e-6) / kDeviceFrames * kDeviceFrames;
    constexpr uint64_t kMostBehind = uint64_t{kRate} * 10;
    if (due > clockFrames + kMostBehind) clockFrames = due - kMostBehind;
    std::array<int16_t, kDeviceFrames * 2> buffer;
    while (clockFrames < due) {
      Render(buffer.data(), kDeviceFrames);
      if (sink) sink(buffer.data(), kDeviceFrames);
      clockFrames += kDeviceFrames;
    }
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
      if (s.pos >= s.length) {
        if (s.loop && s.loopCount != 0 && s.length > 0) {
          if (s.loopCount > 0) --s.loopCount;
          s.pos = 0;
        } else {
          Queue(false, id, nullptr);
          Queue(true, id, nullptr);
          Silence(c);
          return;
        }
      }
      // A stream whose decoder is behind waits where it is rather than skipping.
      const uint32_t count = std::min({n - done, s.length - s.pos, s.count});
      if (count == 0) break;
      for (const SyncPoint& p : s.points)
        if (p.frame >= s.pos && p.frame < s.pos + count) Queue(false, id, p.name);
      const uint32_t capacity = static_cast<uint32_t>(s.ring.size() / 2);
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>((s.head + i) % capacity) * 2;
        acc[(done + i) * 2] += int64_t{s.ring[at]} * c.gainLeft;
        acc[(done + i) * 2 + 1] += int64_t{s.ring[at + 1]} * c.gainRight;
      }
      s.head = (s.head + count) % capacity;
      s.count -= count;
      s.pos += count;
      done += count;
    }
    // A stream that has just played its last frame ends now rather than at the next mix.
    if (s.pos >= s.length && !(s.loop && s.loopCount != 0)) {
      Queue(false, id, nullptr);
      Queue(true, id, nullptr);
      Silence(c);
    }
  }
  void MixPush(PushSlot& s, int64_t* acc, uint32_t n) {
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
    if (m.device != 0) return true;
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
  m.clocked = false;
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
               ? platform::AudioOutputKind::Clocked
               : platform::AudioOutputKind::Sdl;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.channels.assign(static_cast<size_t>(maxChannels), Channel{});
    m.listenerPos = m.pendingPos = Vec{};
    m.listenerRight = m.pendingRight = Vec{1, 0, 0};
    m.eventHead = m.eventCount = 0;
    m.initialised = true;
  }
  if (kind == platform::AudioOutputKind::Headless || kind == platform::AudioOutputKind::Clocked) {
    m.headless = true;
    m.clocked = kind == platform::AudioOutputKind::Clocked;
    m.clockStart = platform::Current().ClockSeconds();
    m.clockFrames = 0;
  } else if (!OpenSdl(m)) {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.initialised = false;
    m.channels.clear();
    m.error = kFSoundErrInit;
    return false;
  } else {
    SDL_PauseAudioDevice(m.device, 0);
  }
  m.StartDecoder(!m.headless);
  m.error = kFSoundErrNone;
  return true;
}

void FSOUND_Close() {
  Mixer& m = TheMixer();
  CloseOutput(m);
  m.StopDecoder();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.holdDecoding = false;
  m.initialised = false;
  m.channels.clear();
  m.samples.clear();
  m.streams.clear();
  m.eventHead = m.eventCount = 0;
  for (PushSlot& s : m.push) s = PushSlot{};
}

int FSOUND_GetError() { return TheMixer().error; }

int FSOUND_GetReadFailure() { return TheMixer().readFailure; }

bool FSOUND_SetReserved(int channel, bool reserved) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  Channel* c = m.Find(channel);
  if (!c) return false;
  c->reserved = reserved;
  return true;
}

FSoundSample FSOUND_Sample_Load(int, const char* path, uint32_t mode, int, int, int maxSeconds) {
  std::string refusal;
  const int fd = path ? platform::OpenRegularFile(path, UINT64_MAX, refusal) : -1;
  return FSOUND_Sample_LoadDescriptor(fd, mode, maxSeconds);
}

FSoundSample FSOUND_Sample_LoadDescriptor(int fd, uint32_t mode, int maxSeconds, FSoundLengthBound* passed) {
  Mixer& m = TheMixer();
  FSoundLengthBound bound = FSoundLengthBound::kNone;
  if (passed) *passed = bound;
  if (!m.initialised) {
    if (fd >= 0) ::close(fd);
    m.error = kFSoundErrUninitialized;
    return 0;
  }
  auto pcm = std::make_shared<Pcm>();
  int error = kFSoundErrNone;
  maxSeconds = std::clamp(maxSeconds, 1, kFSoundMaxSampleSeconds);
  if (!Decode(fd, (mode & kFSoundForceMono) ? 1 : 0, maxSeconds, *pcm, error, bound, m.readFailure)) {
    m.error = error;
    if (passed && error == kFSoundErrMemory) *passed = bound;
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
  const int index = channel == kFSoundFree ? m.FreeChannel() : m.IndexOf(channel);
  Channel* c = m.Find(index);
  if (!c) {
    m.error = channel == kFSoundFree ? kFSoundErrChannelAlloc : kFSoundErrInvalidParam;
    return -1;
  }
  m.Silence(*c);
  const int handle = m.Started(index);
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
  return handle;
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
  std::string refusal;
  const int fd = path ? platform::OpenRegularFile(path, std::numeric_limits<uint64_t>::max(), refusal) : -1;
  return FSOUND_Stream_OpenDescriptor(fd, mode);
}

FSoundStream FSOUND_Stream_OpenDescriptor(int fd, uint32_t mode) {
  Mixer& m = TheMixer();
  if (!m.initialised) {
    if (fd >= 0) ::close(fd);
    m.error = kFSoundErrUninitialized;
    return 0;
  }
  // Only the header is read here; the decoder reads the sound.
  SF_INFO info{};
  int error = kFSoundErrNone;
  auto source = std::make_shared<Source>();
  source->input.asksQuit = false;
  source->file = OpenSound(fd, source->input, info, error);
  if (!source->file) {
    m.error = error;
    m.readFailure = source->input.failure;
    return 0;
  }
  source->channels = info.channels;
  source->rate = info.samplerate;
  // A file of unknown length plays until it gives out, an hour at most.
  const bool known = info.frames != kUnknownFrames;
  source->fileFrames = known ? info.frames : source->InputOf(static_cast<uint32_t>(kMaxFrames)) + 1;
  source->length = static_cast<uint32_t>(known ? FramesAtMixRate(info.frames, info.samplerate) : kMaxFrames);
  source->loop = (mode & kFSoundLoopNormal) != 0 && (mode & kFSoundLoopOff) == 0;
  auto stream = std::make_unique<Stream>();
  stream->length = source->length;
  stream->loop = source->loop;
  stream->loopCount = stream->loop ? -1 : 0;
  stream->points.reserve(8);
  stream->ring.assign(static_cast<size_t>(kStreamBuffer) * 2, 0);
  stream->source = std::move(source);
  stream->Restart(0);
  std::unique_lock<std::mutex> lock(m.mutex);
  const FSoundStream id = m.nextStream++;
  m.streams[id] = std::move(stream);
  m.error = kFSoundErrNone;
  m.Wake(lock);
  return id;
}

int FSOUND_Stream_Play(int channel, FSoundStream stream) {
  Mixer& m = TheMixer();
  std::unique_lock<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s) {
    m.error = kFSoundErrInvalidParam;
    return -1;
  }
  const int index = channel == kFSoundFree ? m.FreeChannel() : m.IndexOf(channel);
  Channel* c = m.Find(index);
  if (!c) {
    m.error = channel == kFSoundFree ? kFSoundErrChannelAlloc : kFSoundErrInvalidParam;
    return -1;  // a refused play leaves the stream playing where it was
  }
  if (Channel* old = m.Find(s->channel)) m.Silence(*old);
  m.Silence(*c);
  const int handle = m.Started(index);
  c->kind = Channel::Kind::Stream;
  c->stream = s;
  c->streamId = stream;
  c->volume = 255;
  c->is3D = false;
  m.UpdateGains(*c);
  s->channel = index;
  // A stream played again after its end starts over.
  if (s->pos >= s->length && s->pos > 0) {
    s->Restart(0);
    m.Wake(lock);
  }
  return handle;
}

int FSOUND_Stream_GetReadFailure(FSoundStream stream) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  const Stream* s = m.FindStream(stream);
  return s ? s->readFailure : 0;
}

int FSOUND_Stream_GetOpenState(FSoundStream stream) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  const Stream* s = m.FindStream(stream);
  if (!s) return -1;
  return s->Ready() ? 0 : -2;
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
  std::unique_lock<std::mutex> lock(m.mutex);
  Stream* s = m.FindStream(stream);
  if (!s || bytes / 4 > s->length) return false;
  s->Restart(bytes / 4);
  m.Wake(lock);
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
  return s ? static_cast<int32_t>(s->length * 4u) : 0;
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
  {
    // Without a decoding thread the streams are filled here, once a frame.
    std::unique_lock<std::mutex> lock(m.mutex);
    m.DecodeHere(lock);
  }
  m.CatchUp();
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
void FailNextDecoderStart() { TheMixer().failNextDecoderStart = true; }
std::string AudioOutputWarning() { return TheMixer().warning; }

bool RenderAudio(int16_t* out, uint32_t frames) {
  Mixer& m = TheMixer();
  if (!m.headless || !out) return false;
  m.Render(out, frames);
  return true;
}

void SetHeadlessAudioSink(std::function<void(const int16_t*, uint32_t)> sink) {
  Mixer& m = TheMixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.sink = std::move(sink);
}

void HoldStreamDecoding(bool hold) {
  Mixer& m = TheMixer();
  std::unique_lock<std::mutex> lock(m.mutex);
  m.holdDecoding = hold;
  // Held: the block under way is finished first, so nothing more arrives after this.
  if (hold) m.idle.wait(lock, [&] { return !m.decoderBusy || !m.decoder.joinable(); });
  else m.Wake(lock);
}

void WaitForStreamDecoding() {
  Mixer& m = TheMixer();
  std::unique_lock<std::mutex> lock(m.mutex);
  m.WaitDecoded(lock);
}

}  // namespace platform
