// The mixer layer on its headless output: levels, 3D gains and pan, saturation, the channel plan's
// free-channel rules, streams with positions, loop counts and sync points, and callbacks delivered
// by the pump.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include "platform/FSound.h"
#include "platform/Platform.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/SoundFile.h"

namespace {

struct Call {
  FSoundStream stream;
  std::string name;  // "<end>" for the end callback, "<null>" for a sync call without a name
  intptr_t user;
  std::thread::id thread;
};
std::vector<Call> g_calls;

int RecordSync(FSoundStream stream, const char* name, int32_t, intptr_t user) {
  g_calls.push_back({stream, name ? name : "<null>", user, std::this_thread::get_id()});
  return 1;
}
int RecordEnd(FSoundStream stream, const char*, int32_t, intptr_t user) {
  g_calls.push_back({stream, "<end>", user, std::this_thread::get_id()});
  return 1;
}

class FSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
    ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
  }
  void TearDown() override {
    FSOUND_Close();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
  }
  std::string Wav(const std::string& name, const fixtures::PcmData& pcm) {
    const std::string path = folder_.Path() + "/" + name;
    EXPECT_TRUE(fixtures::WriteWav(path, pcm));
    return path;
  }
  FSoundSample Load(const fixtures::PcmData& pcm, uint32_t mode = kFSound2D) {
    return FSOUND_Sample_Load(-1, Wav("s" + std::to_string(counter_++) + ".wav", pcm).c_str(), mode, 0, 0);
  }
  static std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    EXPECT_TRUE(platform::RenderAudio(out.data(), frames));
    return out;
  }
  testsupport::TempFolder folder_;
  int counter_ = 0;
};

TEST_F(FSoundTest, TwoDimensionalLevelsAreExactAndCentred) {
  const FSoundSample s = Load(fixtures::ConstantPcm(1000, 25500));
  ASSERT_NE(s, 0u);
  struct Row { int volume; int16_t expected; } rows[] = {{255, 25500}, {249, 24900}, {98, 9800}, {0, 0}};
  for (const Row& row : rows) {
    ASSERT_EQ(FSOUND_PlaySound(6, s) & 0xFFF, 6);
    FSOUND_SetVolume(6, row.volume);
    const auto out = Render(4);
    EXPECT_EQ(out[0], row.expected) << row.volume;
    EXPECT_EQ(out[1], row.expected) << row.volume;
  }
  // Out-of-range volumes clamp.
  FSOUND_PlaySound(6, s);
  FSOUND_SetVolume(6, 1000);
  EXPECT_EQ(Render(1)[0], 25500);
}

TEST_F(FSoundTest, ThreeDimensionalGainFollowsDistanceAndPan) {
  const FSoundSample s = Load(fixtures::ConstantPcm(44100, 20000), kFSoundHw3D | kFSoundForceMono);
  FSOUND_Sample_SetMinMaxDistance(s, 4.0f, 10000.0f);
  const float origin[3] = {0, 0, 0};
  FSOUND_3D_Listener_SetAttributes(origin, nullptr, 0, 0, 1, 0, 1, 0);  // right = top x forward = +x
  FSOUND_Update();
  const auto play = [&](float x, float z) {
    const int channel = FSOUND_PlaySound(kFSoundFree, s);
    EXPECT_GE(channel, 0);
    FSOUND_SetVolume(channel, 255);
    const float pos[3] = {x, 0, z};
    FSOUND_3D_SetAttributes(channel, pos, nullptr);
    const auto out = Render(1);
    FSOUND_StopSound(channel);
    return std::pair<int, int>(out[0], out[1]);
  };
  const auto near = play(0, 3);  // inside the minimum distance: gain 1
  EXPECT_EQ(near.first, 20000);
  EXPECT_EQ(near.second, 20000);
  const auto twice = play(0, 8);
  EXPECT_EQ(twice.first, 10000);
  EXPECT_EQ(twice.second, 10000);
  const auto right = play(4, 0);
  EXPECT_EQ(right.first, 0);
  EXPECT_GT(right.second, 20000);
  const auto left = play(-4, 0);
  EXPECT_GT(left.first, 20000);
  EXPECT_EQ(left.second, 0);
  // The listener turned half round: the same source is now on the left.
  FSOUND_3D_Listener_SetAttributes(origin, nullptr, 0, 0, -1, 0, 1, 0);
  FSOUND_Update();
  const auto turned = play(4, 0);
  EXPECT_GT(turned.first, turned.second);
}

TEST_F(FSoundTest, SumsSaturate) {
  const FSoundSample hi = Load(fixtures::ConstantPcm(100, 30000));
  const FSoundSample lo = Load(fixtures::ConstantPcm(100, -30000));
  FSOUND_PlaySound(0, hi);
  FSOUND_PlaySound(1, hi);
  EXPECT_EQ(Render(1)[0], 32767);
  FSOUND_PlaySound(0, lo);
  FSOUND_PlaySound(1, lo);
  EXPECT_EQ(Render(1)[0], -32768);
}

TEST_F(FSoundTest, FreeChannelsSkipReservedOnesAndRunOut) {
  const FSoundSample s = Load(fixtures::ConstantPcm(1000, 100));
  for (int c = 0; c < 8; ++c) FSOUND_SetReserved(c, true);
  for (int expected = 8; expected < 16; ++expected) EXPECT_EQ(FSOUND_PlaySound(kFSoundFree, s) & 0xFFF, expected);
  EXPECT_EQ(FSOUND_PlaySound(kFSoundFree, s), -1);
  EXPECT_EQ(FSOUND_GetError(), kFSoundErrChannelAlloc);
  // A reserved channel named directly still plays.
  EXPECT_EQ(FSOUND_PlaySound(6, s) & 0xFFF, 6);
  EXPECT_FALSE(FSOUND_StopSound(-1));
  EXPECT_FALSE(FSOUND_IsPlaying(-1));
  EXPECT_FALSE(FSOUND_IsPlaying(99));
  // A sample ends by itself.
  Render(1000);
  EXPECT_FALSE(FSOUND_IsPlaying(6));
}

TEST_F(FSoundTest, FreeingASampleStopsItsChannels) {
  const FSoundSample s = Load(fixtures::ConstantPcm(1000, 100));
  FSOUND_PlaySound(6, s);
  FSOUND_PlaySound(9, s);
  FSOUND_Sample_Free(s);
  EXPECT_FALSE(FSOUND_IsPlaying(6));
  EXPECT_FALSE(FSOUND_IsPlaying(9));
  EXPECT_EQ(Render(1)[0], 0);
  EXPECT_EQ(FSOUND_PlaySound(6, s), -1);
}

TEST_F(FSoundTest, FilesThatDoNotDecodeGiveNoHandle) {
  EXPECT_EQ(FSOUND_Sample_Load(-1, (folder_.Path() + "/none.wav").c_str(), kFSound2D, 0, 0), 0u);
  EXPECT_EQ(FSOUND_GetError(), kFSoundErrFileNotFound);
  const std::string junk = folder_.Path() + "/junk.wav";
  ASSERT_TRUE(fixtures::WriteFile(junk, {'R', 'I', 'F', 'F', 1, 2, 3}));
  EXPECT_EQ(FSOUND_Sample_Load(-1, junk.c_str(), kFSound2D, 0, 0), 0u);
  EXPECT_EQ(FSOUND_GetError(), kFSoundErrFileFormat);
  EXPECT_EQ(FSOUND_Stream_Open(junk.c_str(), kFSound2D, 0, 0), 0u);
}

TEST_F(FSoundTest, ASmallFileThatDecodesToFarMoreThanItsSizeIsRefused) {
  // A minute of silence at 8 kHz: a few kilobytes of Vorbis, megabytes once decoded at the mixing
  // rate. The same minute as WAV, whose size is its sound, loads.
  const fixtures::PcmData silence = fixtures::ConstantPcm(8000 * 60, 0, 1, 8000);
  const std::string ogg = folder_.Path() + "/silence.ogg";
  ASSERT_TRUE(fixtures::WriteOgg(ogg, silence));
  ASSERT_LT(std::filesystem::file_size(ogg), 32u * 1024);
  EXPECT_EQ(FSOUND_Sample_Load(-1, ogg.c_str(), kFSound2D, 0, 0), 0u);
  EXPECT_EQ(FSOUND_GetError(), kFSoundErrFileFormat);
  EXPECT_NE(Load(silence), 0u);
}

// A sample file over its cap is refused before its body is decoded: by its size on the descriptor
// (a sparse tail, a header of more sound than may be held), or by the values its header declares
// (channels x rate x length) where the size is within the cap. The sparse bodies are never read.
TEST_F(FSoundTest, SampleFilesOverTheirCapAreRefusedFromSizeOrHeader) {
  const std::string oneSecondOgg = folder_.Path() + "/one.ogg";
  ASSERT_TRUE(fixtures::WriteOgg(oneSecondOgg, fixtures::TonePcm(44100, 440.0, 8000, 2)));
  std::vector<uint8_t> oggBytes;
  {
    const auto size = std::filesystem::file_size(oneSecondOgg);
    oggBytes.resize(size);
    FILE* f = std::fopen(oneSecondOgg.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(oggBytes.data(), 1, size, f), size);
    std::fclose(f);
  }
  const auto stereoSecond = [](int seconds) { return uint32_t(seconds) * 44100 * 4; };
  struct Case {
    const char* name;
    std::vector<uint8_t> head;  // the rest of the file is zeros up to `size`
    uint64_t size;
    int maxSeconds;
    int error;  // kFSoundErrNone: loads
  } cases[] = {
      {"ogg_sparse_tail.ogg", oggBytes, uint64_t{4} << 30, 20, kFSoundErrFileBad},
      {"eight_channels_384k_299s.wav", fixtures::WavHeader(1, 8, 384000, 16, 8u * 384000 * 2 * 299),
       44 + uint64_t{8} * 384000 * 2 * 299, 120, kFSoundErrFileBad},
      {"one_byte_past.wav", fixtures::WavHeader(1, 2, 44100, 16, stereoSecond(1)), FSoundMaxSampleBytes(1) + 1, 1,
       kFSoundErrFileBad},
      {"at_the_byte_cap.wav", fixtures::WavHeader(1, 2, 44100, 16, stereoSecond(1)), FSoundMaxSampleBytes(1), 1,
       kFSoundErrNone},
      // A second of 8 channels at 384 kHz in mu-law: 3 MB, within the size, but more values than
      // 20 s of stereo at the mixing rate.
      {"mulaw_8_channels_384k.wav", fixtures::WavHeader(7, 8, 384000, 8, 8 * 384000),
       44 + uint64_t{8} * 384000, 20, kFSoundErrMemory},
      {"mulaw_stereo_44k_20s.wav", fixtures::WavHeader(7, 2, 44100, 8, 2 * 44100 * 20), 44 + uint64_t{2} * 44100 * 20,
       20, kFSoundErrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Path() + "/" + c.name;
    ASSERT_TRUE(fixtures::WriteFile(path, c.head));
    std::filesystem::resize_file(path, c.size);
    const FSoundSample sample = FSOUND_Sample_Load(-1, path.c_str(), kFSound2D, 0, 0, c.maxSeconds);
    EXPECT_EQ(sample != 0, c.error == kFSoundErrNone);
    EXPECT_EQ(FSOUND_GetError(), c.error);
    FSOUND_Sample_Free(sample);
    std::filesystem::remove(path);
  }
}

// A backend that counts the asks for a quit and answers yes from ask `quitAt` on (0: never).
class CountingQuit : public platform::HeadlessBackend {
 public:
  explicit CountingQuit(int quitAt) : quitAt_(quitAt) {}
  bool QuitPending() override {
    ++asks;
    return (quitAt_ != 0 && asks >= quitAt_) || HeadlessBackend::QuitPending();
  }
  int asks = 0;

 private:
  int quitAt_;
};

// A sample's decode asks for a quit as it goes, and one ends it at once: nothing is loaded and
// nothing more is read or asked.
TEST_F(FSoundTest, AQuitRequestEndsASampleDecodeAtOnce) {
  const std::string path = folder_.Path() + "/long.wav";
  const uint32_t bytes = 19 * 44100 * 4;
  ASSERT_TRUE(fixtures::WriteFile(path, fixtures::WavHeader(1, 2, 44100, 16, bytes)));
  std::filesystem::resize_file(path, 44 + uint64_t{bytes});
  for (int quitAt : {0, 2}) {
    SCOPED_TRACE(quitAt);
    auto counting = std::make_unique<CountingQuit>(quitAt);
    CountingQuit* backend = counting.get();
    auto previous = platform::Install(std::move(counting));
    const FSoundSample sample = FSOUND_Sample_Load(-1, path.c_str(), kFSound2D, 0, 0, 20);
    const int asks = backend->asks;
    platform::Install(std::move(previous));
    if (quitAt == 0) {
      EXPECT_NE(sample, 0u);
      EXPECT_GT(asks, 2);  // asked all along the decode
      FSOUND_Sample_Free(sample);
    } else {
      EXPECT_EQ(sample, 0u);
      EXPECT_EQ(asks, quitAt);
    }
  }
}

TEST_F(FSoundTest, OtherRatesAreResampledAndOggDecodes) {
  const FSoundStream half = FSOUND_Stream_Open(Wav("half.wav", fixtures::ConstantPcm(22050, 1000, 1, 22050)).c_str(),
                                               kFSound2D | kFSoundLoopOff, 0, 0);
  ASSERT_NE(half, 0u);
  EXPECT_EQ(FSOUND_Stream_GetLength(half), 44100 * 4);
  const std::string ogg = folder_.Path() + "/tone.ogg";
  ASSERT_TRUE(fixtures::WriteOgg(ogg, fixtures::TonePcm(44100, 440.0, 12000)));
  const FSoundStream tone = FSOUND_Stream_Open(ogg.c_str(), kFSound2D | kFSoundLoopOff, 0, 0);
  ASSERT_NE(tone, 0u);
  EXPECT_EQ(FSOUND_Stream_GetLength(tone), 44100 * 4);
  ASSERT_NE(FSOUND_Stream_Play(kFSoundFree, tone), -1);
  const auto out = Render(4410);
  int peak = 0;
  for (int16_t v : out) peak = std::max(peak, std::abs(int{v}));
  EXPECT_NEAR(peak, 12000, 600);
}

TEST_F(FSoundTest, StreamStartsAtItsPositionAndFiresSyncPointsEveryPass) {
  const uint32_t frames = 2000;
  const FSoundStream st = FSOUND_Stream_Open(Wav("ramp.wav", fixtures::RampPcm(frames)).c_str(),
                                             kFSound2D | kFSoundLoopNormal, 0, 0);
  ASSERT_NE(st, 0u);
  EXPECT_EQ(FSOUND_Stream_GetLength(st), static_cast<int32_t>(frames * 4));
  ASSERT_EQ(FSOUND_Stream_Play(2, st) & 0xFFF, 2);
  FSOUND_Stream_SetLoopCount(st, 2);  // three passes
  ASSERT_TRUE(FSOUND_Stream_SetPosition(st, 1500 * 4));
  FSOUND_Stream_AddSyncPoint(st, 1800, "TRUE");
  FSOUND_Stream_AddSyncPoint(st, 100, "START");
  FSOUND_Stream_SetSyncCallback(st, &RecordSync, 42);
  FSOUND_Stream_SetEndCallback(st, &RecordEnd, 7);
  const auto first = Render(1);
  EXPECT_EQ(fixtures::RampIndex(first[0], first[1]), 1500u);
  // Nothing is delivered before the pump.
  Render(4498);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(FSOUND_IsPlaying(2));
  Render(1);  // 500 + 2000 + 2000: the third pass's last frame
  EXPECT_FALSE(FSOUND_IsPlaying(2));
  EXPECT_EQ(Render(1)[0], 0);
  FSOUND_PumpCallbacks();
  const std::vector<std::string> expected = {"TRUE", "START", "TRUE", "START", "TRUE", "<null>", "<end>"};
  ASSERT_EQ(g_calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_calls[i].name, expected[i]) << i;
    EXPECT_EQ(g_calls[i].stream, st);
    EXPECT_EQ(g_calls[i].user, expected[i] == "<end>" ? 7 : 42);
    EXPECT_EQ(g_calls[i].thread, std::this_thread::get_id());
  }
}

TEST_F(FSoundTest, LoopCounts) {
  // Loop count n plays n + 1 passes; a stream opened without looping plays once.
  struct Row { uint32_t mode; int count; uint32_t passes; } rows[] = {
      {kFSoundLoopNormal, 0, 1}, {kFSoundLoopNormal, 1, 2}, {kFSoundLoopNormal, 3, 4}, {kFSoundLoopOff, 3, 1}};
  for (const Row& row : rows) {
    const FSoundStream st = FSOUND_Stream_Open(Wav("l.wav", fixtures::RampPcm(100)).c_str(), kFSound2D | row.mode, 0, 0);
    FSOUND_Stream_Play(1, st);
    FSOUND_Stream_SetLoopCount(st, row.count);
    Render(100 * row.passes - 1);
    EXPECT_TRUE(FSOUND_IsPlaying(1)) << row.count;
    Render(1);
    EXPECT_FALSE(FSOUND_IsPlaying(1)) << row.count;
    FSOUND_Stream_Close(st);
  }
  // -1 is endless.
  const FSoundStream st = FSOUND_Stream_Open(Wav("e.wav", fixtures::RampPcm(100)).c_str(), kFSound2D | kFSoundLoopNormal, 0, 0);
  FSOUND_Stream_Play(1, st);
  FSOUND_Stream_SetLoopCount(st, -1);
  Render(100000);
  EXPECT_TRUE(FSOUND_IsPlaying(1));
}

TEST_F(FSoundTest, SyncPointNumbering) {
  const FSoundStream st = FSOUND_Stream_Open(Wav("n.wav", fixtures::RampPcm(100)).c_str(), kFSound2D, 0, 0);
  EXPECT_EQ(FSOUND_Stream_AddSyncPoint(st, 10, "a").number, 1);
  EXPECT_EQ(FSOUND_Stream_AddSyncPoint(st, 20, "b").number, 2);
  EXPECT_EQ(FSOUND_Stream_AddSyncPoint(st, 30, "c").number, 3);
  EXPECT_TRUE(FSOUND_Stream_DeleteSyncPoint(FSOUND_Stream_GetSyncPoint(st, 1)));
  // No renumbering: point 2 stays 2, and the next one takes 1.
  EXPECT_TRUE(static_cast<bool>(FSOUND_Stream_GetSyncPoint(st, 2)));
  EXPECT_FALSE(static_cast<bool>(FSOUND_Stream_GetSyncPoint(st, 1)));
  EXPECT_EQ(FSOUND_Stream_AddSyncPoint(st, 40, "d").number, 1);
  EXPECT_EQ(FSOUND_Stream_AddSyncPoint(st, 50, "e").number, 4);
  EXPECT_FALSE(static_cast<bool>(FSOUND_Stream_GetSyncPoint(st, 9)));
  EXPECT_FALSE(FSOUND_Stream_DeleteSyncPoint(FSOUND_Stream_GetSyncPoint(st, 9)));
  EXPECT_FALSE(static_cast<bool>(FSOUND_Stream_AddSyncPoint(0, 1, "x")));
}

TEST_F(FSoundTest, CallbacksOfAClosedStreamAreDropped) {
  const FSoundStream a = FSOUND_Stream_Open(Wav("a.wav", fixtures::RampPcm(100)).c_str(), kFSound2D | kFSoundLoopOff, 0, 0);
  const FSoundStream b = FSOUND_Stream_Open(Wav("b.wav", fixtures::RampPcm(100)).c_str(), kFSound2D | kFSoundLoopOff, 0, 0);
  FSOUND_Stream_SetSyncCallback(a, &RecordSync, 1);
  FSOUND_Stream_SetSyncCallback(b, &RecordSync, 2);
  FSOUND_Stream_AddSyncPoint(a, 10, "A");
  FSOUND_Stream_AddSyncPoint(b, 10, "B");
  FSOUND_Stream_Play(1, a);
  FSOUND_Stream_Play(2, b);
  Render(50);
  FSOUND_Stream_Close(a);
  FSOUND_PumpCallbacks();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].name, "B");
}

TEST_F(FSoundTest, InjectedInitFailure) {
  FSOUND_Close();
  platform::FailNextAudioInit();
  EXPECT_FALSE(FSOUND_Init(44100, 16, 0));
  EXPECT_EQ(FSOUND_GetError(), kFSoundErrInit);
  EXPECT_TRUE(FSOUND_Init(44100, 16, 0));
}

TEST_F(FSoundTest, PushedSoundIsMixed) {
  FSoundOutput* output = FSOUND_GetOutputHandle();
  const uint32_t id = output->OpenPush(2, 100);
  ASSERT_NE(id, 0u);
  const std::vector<int16_t> frames = {1000, -1000, 2000, -2000};
  EXPECT_EQ(output->Push(id, frames.data(), 2), 2u);
  const auto out = Render(3);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[3], -2000);
  EXPECT_EQ(out[4], 0);
  output->ClosePush(id);
}

// A stream holds two seconds ahead of the output, whatever its length: a minute of stereo sound
// (10.6 MB of PCM) costs its buffer, and plays on without a gap or a repeated frame across the
// buffer's refills and after a move.
TEST_F(FSoundTest, AStreamHoldsOnlyItsBufferAndPlaysOnWithoutAGap) {
  const uint32_t frames = 44100 * 60;
  const std::string path = Wav("long.wav", fixtures::RampPcm(frames));
  const size_t before = mallinfo2().uordblks;
  const FSoundStream st = FSOUND_Stream_Open(path.c_str(), kFSound2D | kFSoundLoopOff, 0, 0);
  ASSERT_NE(st, 0u);
  EXPECT_EQ(FSOUND_Stream_GetLength(st), static_cast<int32_t>(frames * 4));
  ASSERT_NE(FSOUND_Stream_Play(kFSoundFree, st), -1);
  platform::WaitForStreamDecoding();
  EXPECT_EQ(FSOUND_Stream_GetOpenState(st), 0);
  const size_t held = mallinfo2().uordblks - before;
  EXPECT_LT(held, size_t{44100} * 4 * 3) << held;  // under three seconds of PCM
  uint32_t expected = 0;
  for (int block = 0; block < 200; ++block) {  // 4.6 s, past two refills of the buffer
    const auto out = Render(1024);
    for (uint32_t i = 0; i < 1024; ++i, ++expected)
      ASSERT_EQ(fixtures::RampIndex(out[i * 2], out[i * 2 + 1]), expected) << block;
  }
  ASSERT_TRUE(FSOUND_Stream_SetPosition(st, 2000000 * 4));
  const auto moved = Render(2);
  EXPECT_EQ(fixtures::RampIndex(moved[0], moved[1]), 2000000u);
  EXPECT_EQ(fixtures::RampIndex(moved[2], moved[3]), 2000001u);
  EXPECT_EQ(FSOUND_Stream_GetPosition(st), 2000002u * 4);
}

// A slow disc: with the decoder held the stream is not ready and plays silence without moving;
// once decoded it starts from its first frame. A stream at another rate sounds as the same file
// loaded as a sample.
TEST_F(FSoundTest, AStreamStartsWhenItsDecoderHasFilledIt) {
  platform::HoldStreamDecoding(true);
  const std::string path = Wav("half.wav", fixtures::RampPcm(30000, 22050));
  const FSoundStream st = FSOUND_Stream_Open(path.c_str(), kFSound2D | kFSoundLoopOff, 0, 0);
  ASSERT_NE(st, 0u);
  EXPECT_EQ(FSOUND_Stream_GetLength(st), 60000 * 4);
  const int channel = FSOUND_Stream_Play(kFSoundFree, st);
  ASSERT_NE(channel, -1);
  EXPECT_EQ(FSOUND_Stream_GetOpenState(st), -2);
  EXPECT_EQ(Render(100)[0], 0);
  EXPECT_EQ(FSOUND_Stream_GetPosition(st), 0u);
  EXPECT_TRUE(FSOUND_IsPlaying(channel));
  platform::HoldStreamDecoding(false);
  const auto streamed = Render(60000);
  FSOUND_StopSound(channel);
  const FSoundSample sample = FSOUND_Sample_Load(-1, path.c_str(), kFSound2D, 0, 0);
  FSOUND_PlaySound(kFSoundFree, sample);
  EXPECT_EQ(Render(60000), streamed);
  EXPECT_EQ(FSOUND_Stream_GetOpenState(0), -1);
}

// A play refused for want of a channel leaves the stream playing where it was.
TEST_F(FSoundTest, ARefusedPlayLeavesTheStreamPlaying) {
  const FSoundStream st = FSOUND_Stream_Open(Wav("r.wav", fixtures::RampPcm(44100)).c_str(), kFSound2D, 0, 0);
  const int channel = FSOUND_Stream_Play(kFSoundFree, st);
  ASSERT_NE(channel, -1);
  Render(100);
  const FSoundSample s = Load(fixtures::ConstantPcm(44100, 0));
  while (FSOUND_PlaySound(kFSoundFree, s) != -1) {
  }
  for (const int refused : {kFSoundFree, 99}) {
    EXPECT_EQ(FSOUND_Stream_Play(refused, st), -1) << refused;
    EXPECT_TRUE(FSOUND_IsPlaying(channel)) << refused;
  }
  const auto out = Render(1);
  EXPECT_EQ(fixtures::RampIndex(out[0], out[1]), 100u);
}

// With no thread to decode on, the device output still plays streams: they are decoded on the
// caller's thread at each pump, with one warning. A second failure in a row is no worse.
TEST(FSoundThreads, WithoutADecodingThreadStreamsAreDecodedAtThePump) {
  testsupport::TempFolder folder;
  const std::string wav = folder.Path() + "/t.wav";
  ASSERT_TRUE(fixtures::WriteWav(wav, fixtures::RampPcm(44100 * 3)));
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::SetAudioOutputKind(platform::AudioOutputKind::Sdl);
  for (int round = 0; round < 2; ++round) {
    platform::FailNextDecoderStart();
    ASSERT_TRUE(FSOUND_Init(44100, 16, 0)) << round;
    EXPECT_NE(platform::AudioOutputWarning().find("decodage sur le fil du jeu"), std::string::npos)
        << platform::AudioOutputWarning();
    const FSoundStream st = FSOUND_Stream_Open(wav.c_str(), kFSound2D | kFSoundLoopOff, 0, 0);
    ASSERT_NE(FSOUND_Stream_Play(kFSoundFree, st), -1);
    // The output plays only what was decoded: its position moving on shows the pump decoding.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FSOUND_Stream_GetPosition(st) < 44100 * 4 * 2 && std::chrono::steady_clock::now() < deadline) {
      FSOUND_PumpCallbacks();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(FSOUND_Stream_GetPosition(st), 44100u * 4 * 2) << round;
    FSOUND_Close();
  }
  ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
  EXPECT_EQ(platform::AudioOutputWarning(), "");
  FSOUND_Close();
  unsetenv("SDL_AUDIODRIVER");
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
}

// A handle names the sound it started: once that sound has ended and another took its channel,
// the old handle asks and stops nothing; the channel's plain number still names what plays there.
TEST_F(FSoundTest, AStaleHandleNamesNoSound) {
  const FSoundSample effect = Load(fixtures::ConstantPcm(100, 100));
  const int old = FSOUND_PlaySound(kFSoundFree, effect);
  ASSERT_NE(old, -1);
  EXPECT_TRUE(FSOUND_IsPlaying(old));
  Render(100);
  EXPECT_FALSE(FSOUND_IsPlaying(old));
  const FSoundStream music = FSOUND_Stream_Open(Wav("m.wav", fixtures::ConstantPcm(44100, 1000)).c_str(), kFSound2D, 0, 0);
  const int handle = FSOUND_Stream_Play(kFSoundFree, music);
  ASSERT_NE(handle, -1);
  EXPECT_NE(handle, old);
  const int index = old & 0xFFF;
  EXPECT_EQ(handle & 0xFFF, index);  // the same channel
  EXPECT_FALSE(FSOUND_IsPlaying(old));
  EXPECT_FALSE(FSOUND_StopSound(old));
  EXPECT_FALSE(FSOUND_SetVolume(old, 0));
  EXPECT_TRUE(FSOUND_IsPlaying(handle));
  EXPECT_TRUE(FSOUND_IsPlaying(index));
  EXPECT_EQ(Render(1)[0], 1000);
  EXPECT_TRUE(FSOUND_StopSound(index));
  EXPECT_FALSE(FSOUND_IsPlaying(handle));
}

// The clocked output takes sound as a device does, 1,024 frames each time the clock passes a
// whole buffer, at each pump: sounds end and their callbacks come without anyone rendering.
TEST(FSoundClocked, TheHeadlessOutputPlaysOnTheProgramsClock) {
  testsupport::TempFolder folder;
  const std::string wav = folder.Path() + "/e.wav";
  ASSERT_TRUE(fixtures::WriteWav(wav, fixtures::RampPcm(1500)));
  auto backend = std::make_unique<platform::HeadlessBackend>();
  platform::HeadlessBackend* clock = backend.get();
  std::vector<uint32_t> taken;
  // However the test ends, the tests after it find the output, its sink and the backend as they
  // were: a sink left behind would write into `taken` once it is gone.
  struct Restore {
    std::unique_ptr<platform::Backend> previous;
    ~Restore() {
      FSOUND_Close();
      platform::SetHeadlessAudioSink(nullptr);
      platform::Install(std::move(previous));
    }
  } restore{platform::Install(std::move(backend))};
  platform::SetHeadlessAudioSink([&](const int16_t* frames, uint32_t count) {
    taken.push_back(count);
    taken.push_back(fixtures::RampIndex(frames[0], frames[1]));
  });
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
  ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
  g_calls.clear();
  const FSoundStream st = FSOUND_Stream_Open(wav.c_str(), kFSound2D | kFSoundLoopOff, 0, 0);
  FSOUND_Stream_SetEndCallback(st, &RecordEnd, 3);
  const int channel = FSOUND_Stream_Play(kFSoundFree, st);
  clock->AdvanceClock(1023.0 / 44100);
  FSOUND_PumpCallbacks();
  EXPECT_TRUE(taken.empty());
  clock->AdvanceClock(1.0 / 44100);
  FSOUND_PumpCallbacks();
  EXPECT_EQ(taken, (std::vector<uint32_t>{1024, 0}));
  EXPECT_TRUE(FSOUND_IsPlaying(channel));
  clock->AdvanceClock(1024.0 / 44100);
  FSOUND_PumpCallbacks();
  EXPECT_EQ(taken, (std::vector<uint32_t>{1024, 0, 1024, 1024}));
  EXPECT_FALSE(FSOUND_IsPlaying(channel));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].name, "<end>");
}

// Plays, stops, frees and closes from this thread while SDL's dummy output mixes on its own.
TEST(FSoundThreads, StressWithTheThreadedOutput) {
  testsupport::TempFolder folder;
  const std::string wav = folder.Path() + "/t.wav";
  ASSERT_TRUE(fixtures::WriteWav(wav, fixtures::RampPcm(3000)));
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::SetAudioOutputKind(platform::AudioOutputKind::Sdl);
  g_calls.clear();
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(FSOUND_Init(44100, 16, 0)) << round;
    const FSoundSample s = FSOUND_Sample_Load(-1, wav.c_str(), kFSound2D, 0, 0);
    ASSERT_NE(s, 0u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    int i = 0;
    while (std::chrono::steady_clock::now() < until) {
      const FSoundStream st = FSOUND_Stream_Open(wav.c_str(), kFSound2D | kFSoundLoopOff, 0, 0);
      FSOUND_Stream_AddSyncPoint(st, 10, "P");
      FSOUND_Stream_SetSyncCallback(st, &RecordSync, 0);
      FSOUND_Stream_SetEndCallback(st, &RecordEnd, 0);
      FSOUND_Stream_Play(kFSoundFree, st);
      FSOUND_PlaySound(i % 16, s);
      FSOUND_SetVolume(i % 16, i % 256);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      FSOUND_PumpCallbacks();
      if (i % 3 == 0) FSOUND_Stream_Close(st);
      else FSOUND_Stream_Stop(st);
      FSOUND_StopSound(i % 16);
      ++i;
    }
    FSOUND_Sample_Free(s);
    FSOUND_PumpCallbacks();
    FSOUND_Close();
  }
  for (const Call& call : g_calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
  unsetenv("SDL_AUDIODRIVER");
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
}

}  // namespace
