// In-process tests of the sound modules: the shell fixture with the sound module started on the
// mixer's headless output. Step() renders one tick's worth of sound (1/15 s), then runs the sound
// update on a raised tick mark, as the game frame after a timer tick does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ZorRandom.h"
#include "app/ZorTimer.h"
#include "media/ZorSound.h"
#include "platform/FSound.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/SoundFile.h"

namespace testsupport {

// Frames of sound between two ticks of the 1/15-second timer.
inline constexpr uint32_t kTickFrames = 44100 / 15;

// The path on disk, below the current folder, of a game path ("Datas\sfx\a.wav").
inline std::string DiskPath(const CString& gamePath) {
  std::string path(gamePath.c_str());
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

class SoundTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ZorConfig_Get().logFile = true;
    platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
    previousRandom_ = ZorRandom_SetSource(ZorRandom_Seeded(1234));
    ZorSound_MainInit();
    ASSERT_TRUE(ZorSound_IsInitialised());
    ZorTimer_ClearSoundTick();
  }
  void TearDown() override {
    ZorSound_MainClose();
    platform::SetHeadlessAudioSink(nullptr);  // a test's sink may capture its locals
    ZorSound_SetMusicLevelFade(1.0f, 0);
    ZorTimer_ClearSoundTick();
    ZorRandom_SetSource(previousRandom_);
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    ShellTest::TearDown();
  }
  static std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(platform::RenderAudio(out.data(), frames));
    return out;
  }
  // One tick: sound rendered, then the update.
  static void Step(uint32_t frames = kTickFrames) {
    if (frames) Render(frames);
    ZorTimer_RaiseSoundTick();
    ZorSound_Update();
  }
  void WriteWav(const CString& gamePath, const fixtures::PcmData& pcm) {
    ASSERT_TRUE(fixtures::WriteWav(folder_.Path() + "/" + DiskPath(gamePath), pcm));
  }
  void WriteBytes(const CString& gamePath, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/" + DiskPath(gamePath), bytes));
  }
  void WriteText(const CString& gamePath, const std::string& text) {
    Write(DiskPath(gamePath), text);
  }
  static int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : CapturedLines())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  std::function<int()> previousRandom_;
};

}  // namespace testsupport
