// Music streams in the game loop, on SDL's dummy output (a device thread that takes sound in real
// time, as the program's output does), with a three-minute 44.1 kHz stereo Ogg from the writers:
// the longest frame of the twenty from STARTMUSIK, after a playlist's move to its next entry and
// after a cut-scene with its own music starts, counted in 60 Hz frames ("frames_60hz", at most 1
// is the goal; "cpu_frames_60hz" counts the main thread's processor time alone, without the waits
// a loaded machine adds); and the memory a playing stream holds ("stream_bytes", "pcm_seconds":
// seconds of 16-bit stereo PCM). The baseline, measured in the same run, decodes the same file
// whole: what an open cost when streams were decoded at open ("frames_60hz" and "pcm_seconds" of
// its own).
#include "HeadlessDisplay.h"
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sndfile.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorTimer.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "platform/FSound.h"
#include "platform/Video.h"
#include "scenario/InterpFrame.h"
#include "scenario/DefName.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/SoundFile.h"

namespace {

constexpr double kFrame60 = 1.0 / 60.0;
constexpr double kPcmSecond = 44100.0 * 4.0;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The calling thread's processor time: the frame's own work, without the waits a loaded machine
// adds to its length.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A frame's length and the main thread's processor time in it.
struct Cost {
  double wall = 0, cpu = 0;
};
Cost Longer(const Cost& a, const Cost& b) { return {std::max(a.wall, b.wall), std::max(a.cpu, b.cpu)}; }

// The three-minute Ogg, encoded once for the whole run.
const std::string& LongOgg() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("zorbench-stream-" + std::to_string(::getpid()) + ".ogg")).string();
    fixtures::WriteOgg(file, fixtures::TonePcm(44100 * 180, 330.0, 8000, 2));
    std::atexit([] { std::filesystem::remove(LongOgg()); });
    return file;
  }();
  return path;
}

// The cut-scene's clip, written once for the whole run.
const std::string& LongClip() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("zorbench-clip-" + std::to_string(::getpid()) + ".bik")).string();
    fixtures::ClipOptions clip;
    clip.width = 640;
    clip.height = 480;
    clip.frames = 25 * 60;
    clip.keyInterval = 25;
    clip.container = "mov";
    // QuickTime's own codec (qtrle) makes 1.4 GB of this minute, over the player's cap on a clip
    // file, which refuses it: JPEG frames keep it a size a cut-scene has.
    clip.codec = "mjpeg";
    if (!fixtures::WriteClip(file, clip)) return std::string();
    std::atexit([] { std::filesystem::remove(LongClip()); });
    return file;
  }();
  return path;
}

// The sound and cut-scene modules on the dummy output over a folder holding two playlist entries
// and a clip, each music the three-minute Ogg; the clip is a minute of 640 x 480 in a container that
// lists its frames, as Bink's frame table does.
class StreamRig {
 public:
  StreamRig() {
    folder_ = std::filesystem::temp_directory_path() / ("zorbench-music-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    const auto place = [](const CString& gamePath) {
      const std::filesystem::path path = ZorFile_NativePath(gamePath);
      std::filesystem::create_directories(path.parent_path());
      return path.string();
    };
    for (const CString& music : {ZorFile_GetMusicPath("long.ogg"), ZorFile_GetMusicPath("next.ogg"),
                                 ZorFile_GetBinkPath("intro.ogg")})
      std::filesystem::copy_file(LongOgg(), place(music), std::filesystem::copy_options::overwrite_existing);
    ok_ = fixtures::WriteTextFile(place(ZorFile_GetMusicPath("two.mls")), "long.ogg tpsfi=0\r\nnext.ogg tpsfi=0\r\n");
    ok_ = ok_ && !LongClip().empty();
    if (ok_)
      std::filesystem::copy_file(LongClip(), place(ZorFile_GetBinkPath("intro.bik")),
                                 std::filesystem::copy_options::overwrite_existing);
    display_.emplace(640, 480, PixelFormatId::R5G6B5);
    // The name table the cut-scene's start looks characters up in.
    names_ = fixtures::DefNamesText(fixtures::SampleDefNames());
    DefName_Init(names_.data(), names_.size());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::SetAudioOutputKind(platform::AudioOutputKind::Sdl);
    ZorSound_MainInit();
    ZorBink_MainInit();
    ok_ = ok_ && ZorSound_IsInitialised();
    // The program plays its start-up logos through the same player before any cut-scene: the
    // video libraries' first use (about 10 ms) is paid there, not by the cut-scene.
    fixtures::ClipOptions logo;
    logo.frames = 2;
    const std::string logoPath = (folder_ / "logo.mov").string();
    if (fixtures::WriteClip(logoPath, logo)) {
      if (HBINK v = BinkOpen(logoPath.c_str(), 0)) {
        BinkDoFrame(v);
        BinkClose(v);
      }
    }
  }
  ~StreamRig() {
    if (ZorMain_GetMode() == 5) ZorBink_Stop();
    ZorBink_MainClose();
    ZorSound_MainClose();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    unsetenv("SDL_AUDIODRIVER");
    ZorMain_SetMode(0);
    DefName_Reset();
    display_.reset();
    std::filesystem::current_path(previousFolder_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  bool Ok() const { return ok_; }
  // One game frame: the mode's step and the sound update on a tick; gives its cost in seconds.
  Cost Frame(bool video) {
    const double start = Now(), cpu = ThreadCpu();
    if (video && ZorMain_GetMode() == 5 && !ZorBink_Continue()) ZorBink_Close();
    ZorTimer_RaiseSoundTick();
    ZorSound_Update();
    const double took = Now() - start;
    const double used = ThreadCpu() - cpu;
    display_->Backend().AdvanceClock(kFrame60);
    // Paced as the main loop paces itself, so the output plays on between frames.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                  std::chrono::duration<double>(std::max(0.0, kFrame60 - took)));
    return {took, used};
  }
  // The longest of the frame that does `event` and the nineteen after it.
  Cost Longest(const std::function<void()>& event, bool video = false) {
    const double start = Now(), cpu = ThreadCpu();
    event();
    const Cost eventCost{Now() - start, ThreadCpu() - cpu};
    const Cost first = Frame(video);
    Cost longest{eventCost.wall + first.wall, eventCost.cpu + first.cpu};
    for (int i = 0; i < 19; ++i) longest = Longer(longest, Frame(video));
    return longest;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previousFolder_;
  std::optional<benchsupport::HeadlessDisplay> display_;
  std::string names_;
  bool ok_ = false;
};

void Report(benchmark::State& state, const Cost& longest) {
  state.counters["frames_60hz"] = longest.wall / kFrame60;
  state.counters["cpu_frames_60hz"] = longest.cpu / kFrame60;
}

void BM_StreamStartMusik(benchmark::State& state) {
  LongOgg();
  StreamRig rig;
  if (!rig.Ok()) return state.SkipWithError("the sound module did not start");
  Cost longest;
  for (auto _ : state) {
    longest = Longer(longest, rig.Longest([] { Interp_StartMusik("two", 1); }));
    state.PauseTiming();
    ZorSound_StopAllMusic(false);
    state.ResumeTiming();
  }
  Report(state, longest);
}
BENCHMARK(BM_StreamStartMusik)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StreamPlaylistNextEntry(benchmark::State& state) {
  LongOgg();
  StreamRig rig;
  if (!rig.Ok()) return state.SkipWithError("the sound module did not start");
  Interp_StartMusik("two", 1);
  for (int i = 0; i < 10; ++i) rig.Frame(false);
  Cost longest;
  for (auto _ : state) {
    // The entry is moved to a tenth of a second before its end: its end mark passes, and the
    // tick after moves the playlist to its next entry.
    longest = Longer(longest, rig.Longest([] {
      for (int32_t slot = 0; slot < kZorMusicSlots; ++slot) {
        const FSoundStream stream = ZorSound_GetMusicSlot(slot).stream;
        if (stream != 0) FSOUND_Stream_SetPosition(stream, uint32_t(FSOUND_Stream_GetLength(stream)) - 4410 * 4);
      }
    }));
    for (int i = 0; i < 20; ++i) rig.Frame(false);
  }
  Report(state, longest);
}
BENCHMARK(BM_StreamPlaylistNextEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StreamCutSceneStart(benchmark::State& state) {
  LongOgg();
  StreamRig rig;
  if (!rig.Ok()) return state.SkipWithError("the sound module did not start");
  Cost longest;
  for (auto _ : state) {
    ZorMain_SetMode(3);
    longest = Longer(longest, rig.Longest([] { ZorBink_start("intro.bik", "", 25, 0, 0); }, true));
    state.PauseTiming();
    // A start the player refused would time only its refusal.
    if (ZorMain_GetMode() != 5) return state.SkipWithError("the cut-scene did not start");
    ZorBink_Stop();
    ZorMain_SetMode(3);
    state.ResumeTiming();
  }
  Report(state, longest);
}
BENCHMARK(BM_StreamCutSceneStart)->Unit(benchmark::kMillisecond)->Iterations(5);

// The memory a playing stream holds once its decoder has filled it.
void BM_StreamMemory(benchmark::State& state) {
  LongOgg();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::SetAudioOutputKind(platform::AudioOutputKind::Sdl);
  FSOUND_Init(44100, 16, 0);
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    const FSoundStream stream = FSOUND_Stream_Open(LongOgg().c_str(), kFSound2D | kFSoundLoopNormal, 0, 0);
    FSOUND_Stream_Play(kFSoundFree, stream);
    platform::WaitForStreamDecoding();
    bytes = static_cast<double>(mallinfo2().uordblks - before);
    state.PauseTiming();
    FSOUND_Stream_Close(stream);
    state.ResumeTiming();
  }
  FSOUND_Close();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
  unsetenv("SDL_AUDIODRIVER");
  state.counters["stream_bytes"] = bytes;
  state.counters["pcm_seconds"] = bytes / kPcmSecond;
}
BENCHMARK(BM_StreamMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: the same file decoded whole, as a stream's open once did, on the calling thread.
void BM_StreamBaselineWholeDecode(benchmark::State& state) {
  Cost longest;
  double bytes = 0;
  for (auto _ : state) {
    const double start = Now(), cpu = ThreadCpu();
    SF_INFO info{};
    SNDFILE* file = sf_open(LongOgg().c_str(), SFM_READ, &info);
    if (!file) return state.SkipWithError("the Ogg does not open");
    std::vector<int16_t> pcm(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_short(file, pcm.data(), info.frames);
    sf_close(file);
    benchmark::DoNotOptimize(pcm.data());
    longest = Longer(longest, {Now() - start, ThreadCpu() - cpu});
    bytes = static_cast<double>(pcm.size() * sizeof(int16_t));
  }
  Report(state, longest);
  state.counters["pcm_seconds"] = bytes / kPcmSecond;
}
BENCHMARK(BM_StreamBaselineWholeDecode)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
