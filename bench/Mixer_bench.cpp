// The mixer's cost for one second of sound at 44100 Hz, rendered by the headless output in blocks
// of 1024 frames: eight channels (four 2D samples, two 3D samples, two Ogg streams) against the
// baseline of an empty mixer. The "audio_s_per_s" counter is seconds of sound mixed per second of
// time: its inverse is the share of real time the mixer takes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FSound.h"
#include "tests/writers/SoundFile.h"

namespace {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kSecond = 44100;

struct Files {
  std::string folder;
  Files() {
    folder = (std::filesystem::temp_directory_path() / "zorbench-mixer").string();
    std::filesystem::create_directories(folder);
    fixtures::WriteWav(folder + "/tone.wav", fixtures::TonePcm(kSecond * 2, 440.0, 8000));
    fixtures::WriteWav(folder + "/mono.wav", fixtures::TonePcm(kSecond * 2, 220.0, 8000));
    fixtures::WriteOgg(folder + "/music.ogg", fixtures::TonePcm(kSecond * 3, 330.0, 8000, 2));
  }
};

void RenderOneSecond(benchmark::State& state) {
  std::vector<int16_t> out(kBlock * 2);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kSecond; done += kBlock) {
      platform::RenderAudio(out.data(), std::min(kBlock, kSecond - done));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MixerEmpty(benchmark::State& state) {
  platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
  FSOUND_Init(44100, 16, 0);
  RenderOneSecond(state);
  FSOUND_Close();
}
BENCHMARK(BM_MixerEmpty)->Unit(benchmark::kMillisecond);

void BM_MixerEightChannels(benchmark::State& state) {
  static const Files files;
  platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
  FSOUND_Init(44100, 16, 0);
  const FSoundSample flat = FSOUND_Sample_Load(-1, (files.folder + "/tone.wav").c_str(), kFSound2D, 0, 0);
  const FSoundSample solid = FSOUND_Sample_Load(-1, (files.folder + "/mono.wav").c_str(), kFSoundHw3D | kFSoundForceMono, 0, 0);
  const float listener[3] = {0, 0, 0};
  FSOUND_3D_Listener_SetAttributes(listener, nullptr, 0, 0, 1, 0, 1, 0);
  FSOUND_Update();
  for (int c = 0; c < 4; ++c) FSOUND_PlaySound(c, flat);
  for (int c = 4; c < 6; ++c) {
    FSOUND_PlaySound(c, solid);
    const float at[3] = {c == 4 ? 3.0f : -6.0f, 0.0f, 5.0f};
    FSOUND_3D_SetAttributes(c, at, nullptr);
  }
  for (int c = 6; c < 8; ++c) {
    const FSoundStream s = FSOUND_Stream_Open((files.folder + "/music.ogg").c_str(), kFSound2D | kFSoundLoopNormal, 0, 0);
    FSOUND_Stream_Play(c, s);
    FSOUND_Stream_SetLoopCount(s, -1);
  }
  for (int c = 0; c < 8; ++c) FSOUND_SetVolume(c, 200);
  // Samples run two seconds: a benchmark iteration of one second keeps them playing by restarting
  // the samples every iteration.
  std::vector<int16_t> out(kBlock * 2);
  for (auto _ : state) {
    for (int c = 0; c < 4; ++c) FSOUND_PlaySound(c, flat);
    for (int c = 4; c < 6; ++c) {
      FSOUND_PlaySound(c, solid);
      const float at[3] = {c == 4 ? 3.0f : -6.0f, 0.0f, 5.0f};
      FSOUND_3D_SetAttributes(c, at, nullptr);
    }
    for (uint32_t done = 0; done < kSecond; done += kBlock) {
      platform::RenderAudio(out.data(), std::min(kBlock, kSecond - done));
      benchmark::DoNotOptimize(out.data());
    }
    FSOUND_PumpCallbacks();
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  FSOUND_Close();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
}
BENCHMARK(BM_MixerEightChannels)->Unit(benchmark::kMillisecond);

}  // namespace
