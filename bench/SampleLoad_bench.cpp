// A sample at its cap loaded on the main thread (FSOUND_Sample_Load, the whole file decoded into
// memory), as a PLAYSOUND or a voice line does: 44.1 kHz stereo WAV and Ogg files as long as an
// effect may be (first argument 0) and as a voice line may be (1); second argument 0 WAV, 1 Ogg.
// Baseline, measured in the same run: loading the sample data set's two effects (porte.wav, a
// 0.8 s knock, and vent.ogg, one second of wind). Counters: "ms" and "frames_60hz" per load,
// "x_sample_effects" the load over the baseline's, "pcm_mb" the sound held.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "media/ZorSound.h"
#include "platform/FSound.h"
#include "tests/writers/SoundFile.h"
#include "tests/writers/SoundSample.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Cap(int kind) { return kind == 0 ? kZorEffectMaxSeconds : kZorVoiceMaxSeconds; }

struct Files {
  std::string folder;
  std::string files[2][2];  // [effect, voice][wav, ogg]
  std::vector<std::string> sampleEffects;
  Files() {
    folder = (std::filesystem::temp_directory_path() / "zorbench-sampleload").string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    fixtures::WriteSoundSample(folder + "/");
    sampleEffects = {folder + "/cd0/Datas/sfx/porte.wav", folder + "/cd0/Datas/sfx/vent.ogg"};
    for (int kind = 0; kind < 2; ++kind) {
      const fixtures::PcmData atCap = fixtures::TonePcm(uint32_t(Cap(kind)) * 44100, 440.0, 12000, 2);
      files[kind][0] = folder + "/cap" + std::to_string(kind) + ".wav";
      files[kind][1] = folder + "/cap" + std::to_string(kind) + ".ogg";
      fixtures::WriteWav(files[kind][0], atCap);
      fixtures::WriteOgg(files[kind][1], atCap);
    }
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// Seconds one load of `path` takes, the sample freed at once.
double LoadOnce(const std::string& path, int maxSeconds = kZorEffectMaxSeconds) {
  const double start = Now();
  const FSoundSample s = FSOUND_Sample_Load(-1, path.c_str(), kFSound2D, 0, 0, maxSeconds);
  const double took = Now() - start;
  if (s == 0) return -1;
  FSOUND_Sample_Free(s);
  return took;
}

// The median of seven loads of the sample's effects, both together.
double SampleEffectsSeconds() {
  std::vector<double> runs;
  for (int i = 0; i < 7; ++i) {
    double total = 0;
    for (const std::string& path : TheFiles().sampleEffects) total += LoadOnce(path);
    runs.push_back(total);
  }
  std::nth_element(runs.begin(), runs.begin() + 3, runs.end());
  return runs[3];
}

void BM_SampleLoadAtCap(benchmark::State& state) {
  const int kind = int(state.range(0));
  const std::string& path = TheFiles().files[kind][state.range(1)];
  state.SetLabel(std::string(kind == 0 ? "effect " : "voice ") + std::to_string(Cap(kind)) + " s " +
                 (state.range(1) == 0 ? "wav" : "ogg"));
  platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
  if (!FSOUND_Init(44100, 32, 0)) {
    state.SkipWithError("no mixer");
    return;
  }
  const double baseline = SampleEffectsSeconds();
  double total = 0;
  for (auto _ : state) {
    const double took = LoadOnce(path, Cap(kind));
    if (took < 0) {
      state.SkipWithError("the file at the cap was refused");
      break;
    }
    total += took;
  }
  FSOUND_Close();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
  const double perLoad = total / double(std::max<int64_t>(1, state.iterations()));
  state.counters["ms"] = perLoad * 1e3;
  state.counters["frames_60hz"] = perLoad * 60.0;
  state.counters["baseline_ms"] = baseline * 1e3;
  state.counters["x_sample_effects"] = baseline > 0 ? perLoad / baseline : 0;
  state.counters["pcm_mb"] = double(Cap(kind)) * 44100 * 4 / 1e6;
}
BENCHMARK(BM_SampleLoadAtCap)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
