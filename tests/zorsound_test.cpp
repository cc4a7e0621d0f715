// The sound module's samples, channels, volumes and 3D rows, checked on what the headless output
// renders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Application.h"
#include "app/ZorConfig.h"
#include "app/ZorFile.h"
#include "tests/support/SoundFixture.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ErrorsFile.h"

namespace {

using testsupport::CapturedLines;
using testsupport::SoundTest;

class ZorSoundTest : public SoundTest {
 protected:
  // A constant sample in the effects folder; gives its name (ending in .wav).
  CString Constant(const char* stem, int16_t value = 25500, uint32_t frames = 44100) {
    const CString name = ZorFile_GetSfxPath(CString(stem) + ".wav");
    WriteWav(name, fixtures::ConstantPcm(frames, value));
    return name;
  }
};

TEST_F(ZorSoundTest, LoadingPrefersOggThenWavAndRefusesWhatIsMissing) {
  const CString both = ZorFile_GetSfxPath("both.wav");
  WriteWav(both, fixtures::ConstantPcm(100, 1000));
  ASSERT_TRUE(fixtures::WriteOgg(folder_.Path() + "/" + testsupport::DiskPath(ZorFile_GetSfxPath("both.ogg")),
                                 fixtures::ConstantPcm(100, 1000)));
  const CString wavOnly = Constant("wavonly");
  CapturedLines().clear();
  EXPECT_TRUE(ZorSound_LoadSfx(both, false, 0, false));
  EXPECT_EQ(Count("n'existe pas"), 0);
  // A sound of which only the wav file exists is not missing: loaded and played again at every
  // click (freed at each tick in between), it logs nothing.
  for (int click = 0; click < 3; ++click) {
    EXPECT_TRUE(ZorSound_LoadSfx(wavOnly, false, 0, false));
    ZorSound_PlaySfx(wavOnly);
    Step(44100);
    EXPECT_FALSE(ZorSound_IsSfxLoaded(wavOnly));
  }
  EXPECT_EQ(Count("n'existe pas"), 0);
  CapturedLines().clear();
  EXPECT_FALSE(ZorSound_LoadSfx(ZorFile_GetSfxPath("none.wav"), false, 0, false));
  EXPECT_EQ(Count("n'existe pas"), 2);
  EXPECT_TRUE(Logged("le fichier Datas\\sfx\\none.ogg n'existe pas."));
  EXPECT_TRUE(Logged("le fichier Datas\\sfx\\none.wav n'existe pas."));
  EXPECT_FALSE(ZorSound_IsSfxLoaded(ZorFile_GetSfxPath("none.wav")));
  EXPECT_FALSE(ZorSound_LoadSfx("", false, 0, false));
  EXPECT_TRUE(Logged("ZorSound_LoadSfx : Nom de fichier vide"));
  // A second load of a known name keeps the first one's type and keep flag.
  EXPECT_TRUE(ZorSound_LoadSfx(wavOnly, false, 0, false));
  EXPECT_TRUE(ZorSound_LoadSfx(wavOnly, true, 2, true));
  EXPECT_EQ(ZorSound_GetSfxTable().at(wavOnly).type, 0);
  EXPECT_FALSE(ZorSound_GetSfxTable().at(wavOnly).keep);
}

TEST_F(ZorSoundTest, AFileThatDoesNotDecodeCountsAsMissing) {
  const CString name = ZorFile_GetSfxPath("bad.wav");
  WriteBytes(name, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  EXPECT_FALSE(ZorSound_LoadSfx(name, true, 2, false));
  EXPECT_TRUE(Logged("FSOUND_Sample_Load() failed"));
  EXPECT_FALSE(ZorSound_IsSfxLoaded(name));
}

// An effect or a voice line of the longest length its kind may have loads; a frame more is
// refused undecoded, and a file larger than its kind's cap unread, with one warning naming the
// file and the cap.
// Each refusal is one line naming the file and the cap or the cause; a play of the refused sound
// afterwards adds nothing (the sound is not missing, and the line said why).
TEST_F(ZorSoundTest, SamplesOverTheirKindsCapAreRefused) {
  constexpr int kRate = 8000;
  // 48 kHz stereo holds more values a second than 44.1 kHz stereo: its bound is on the values, at
  // 20 s x 88,200 / 2 = 882,000 frames (18.4 s) for an effect, 5,292,000 (110.25 s) for a voice.
  constexpr uint32_t kEffectValuesFrames = uint32_t{kZorEffectMaxSeconds} * 44100;
  constexpr uint32_t kVoiceValuesFrames = uint32_t{kZorVoiceMaxSeconds} * 44100;
  const char* const kValues = " refuse : plus de valeurs (images x canaux) que ";
  const std::string effectValues = std::string(kValues) + "20 secondes de son stereo a 44100 Hz.";
  const std::string voiceValues = std::string(kValues) + "120 secondes de son stereo a 44100 Hz.";
  enum class Make { kWav, kFifo, kFolder, kStereo48k };
  struct Case {
    const char* stem;
    int32_t type;
    uint32_t frames;
    uint64_t size;  // 0: the WAV's own; else zeros up to it (sparse)
    std::string warning;  // empty: loads
    Make make = Make::kWav;
  } cases[] = {
      {"effect", 0, uint32_t{kZorEffectMaxSeconds} * kRate, 0, ""},
      {"effect_over", 0, uint32_t{kZorEffectMaxSeconds} * kRate + 1, 0,
       "fichier Datas\\sfx\\effect_over.wav refuse : plus de 20 secondes de son."},
      {"voice", 2, uint32_t{kZorVoiceMaxSeconds} * kRate, 0, ""},
      {"voice_over", 2, uint32_t{kZorVoiceMaxSeconds} * kRate + 1, 0,
       "fichier Datas\\sfx\\voice_over.wav refuse : plus de 120 secondes de son."},
      {"effect_48k_20s", 0, uint32_t{kZorEffectMaxSeconds} * 48000, 0,
       "fichier Datas\\sfx\\effect_48k_20s.wav" + effectValues, Make::kStereo48k},
      {"effect_48k_at_values", 0, kEffectValuesFrames, 0, "", Make::kStereo48k},
      {"effect_48k_over_values", 0, kEffectValuesFrames + 1, 0,
       "fichier Datas\\sfx\\effect_48k_over_values.wav" + effectValues, Make::kStereo48k},
      {"voice_48k_over_values", 2, kVoiceValuesFrames + 1, 0,
       "fichier Datas\\sfx\\voice_48k_over_values.wav" + voiceValues, Make::kStereo48k},
      {"sparse", 0, kRate, uint64_t{4} << 30, "fichier Datas\\sfx\\sparse.wav refuse : plus de 4576576 octets."},
      {"fifo", 0, 0, 0, "fichier Datas\\sfx\\fifo.wav refuse : ce n'est pas un fichier ordinaire.", Make::kFifo},
      {"folder", 0, 0, 0, "fichier Datas\\sfx\\folder.wav refuse : c'est un dossier.", Make::kFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const CString name = ZorFile_GetSfxPath(CString(c.stem) + ".wav");
    const std::string disk = folder_.Path() + "/" + testsupport::DiskPath(name);
    if (c.make == Make::kWav) WriteWav(name, fixtures::ConstantPcm(c.frames, 1000, 1, kRate));
    std::filesystem::create_directories(std::filesystem::path(disk).parent_path());
    // A head and silence (sparse): a refused file is refused from its head, unread.
    if (c.make == Make::kStereo48k) {
      ASSERT_TRUE(fixtures::WriteFile(disk, fixtures::WavHeader(1, 2, 48000, 16, c.frames * 4)));
      std::filesystem::resize_file(disk, 44 + uint64_t{c.frames} * 4);
    }
    if (c.make == Make::kFifo) {
      ASSERT_EQ(::mkfifo(disk.c_str(), 0600), 0);
    }
    if (c.make == Make::kFolder) std::filesystem::create_directories(disk);
    if (c.size != 0) std::filesystem::resize_file(disk, c.size);
    CapturedLines().clear();
    EXPECT_EQ(ZorSound_LoadSfx(name, true, c.type, false), c.warning.empty());
    EXPECT_EQ(ZorSound_IsSfxLoaded(name), c.warning.empty());
    ZorSound_PlaySfx(name);
    ZorSound_PlaySfx3D(name, CVector3(1.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(CapturedLines().size(), c.warning.empty() ? 0u : 1u);
    if (!c.warning.empty() && !CapturedLines().empty()) {
      EXPECT_TRUE(Logged(c.warning)) << CapturedLines().front();
    }
    ZorSound_RemoveSfx(name);
  }
}

TEST_F(ZorSoundTest, LevelsOfEffectsVoicesAnd3DSounds) {
  const CString sfx = Constant("sfx");
  const CString voice = Constant("voice");
  const CString s3d = Constant("s3d");
  ASSERT_TRUE(ZorSound_LoadSfx(sfx, true, 0, false));
  ASSERT_TRUE(ZorSound_LoadSfx(voice, true, 2, false));
  ASSERT_TRUE(ZorSound_LoadSfx(s3d, true, 1, true));
  struct Row {
    float master;
    int32_t sfx, voices;
    int16_t effect, voiceLevel, threeD;
  } rows[] = {
      // Full volumes: 98 x 2.55 truncated = 249 of 255 in 2D, 98 of 255 in 3D.
      {99.0f, 99, 99, 24900, 24900, 9800},
      {99.0f, 50, 20, 12400, 4800, 4900},  // 49 -> 124; 19 -> 48; 3D 49
      {0.0f, 99, 99, 0, 0, 0},
      {150.0f, 200, -5, 24900, 0, 9800},  // clamped
  };
  for (const Row& row : rows) {
    ZorSound_SetMasterVolume(row.master);
    ZorSound_SetSfxVolume(row.sfx);
    ZorSound_SetVoicesVolume(row.voices);
    ZorSound_PlaySfx(sfx);
    auto out = Render(1);
    EXPECT_EQ(out[0], row.effect) << row.master << " " << row.sfx;
    EXPECT_EQ(out[1], row.effect);
    ZorSound_StopSfx(sfx);
    ZorSound_PlaySfx(voice);
    out = Render(1);
    EXPECT_EQ(out[0], row.voiceLevel) << row.voices;
    ZorSound_StopSfx(voice);
    // At the listener: no distance, no pan.
    ZorSound_PlaySfx3D(s3d, CVector3(0, 0, 0), 1.0f);
    out = Render(1);
    EXPECT_EQ(out[0], row.threeD) << row.master;
    EXPECT_EQ(out[1], row.threeD);
    ZorSound_StopSfx(s3d);
  }
  EXPECT_EQ(Render(1)[0], 0);
  EXPECT_FLOAT_EQ(ZorSound_GetMasterVolume(), 99.0f);
  EXPECT_EQ(ZorSound_GetSfxVolume(), 99);
  EXPECT_EQ(ZorSound_GetVoicesVolume(), 0);
}

TEST_F(ZorSoundTest, EffectsShareOneChannelAndAreFreedWhenItFallsSilent) {
  const CString first = Constant("first", 1000, 100000);
  const CString second = Constant("second", 2000, 5000);
  ASSERT_TRUE(ZorSound_LoadSfx(first, false, 0, false));
  ASSERT_TRUE(ZorSound_LoadSfx(second, false, 0, false));
  ZorSound_PlaySfx(first);
  ZorSound_PlaySfx(second);  // replaces the first on the effects channel
  EXPECT_EQ(Render(1)[0], 1952);
  // Both answer for the shared channel: neither is freed while it plays.
  EXPECT_TRUE(ZorSound_IsSfxPlaying(first));
  Step(100);
  EXPECT_TRUE(ZorSound_IsSfxLoaded(first));
  Step(5000);
  EXPECT_FALSE(ZorSound_IsSfxLoaded(first));
  EXPECT_FALSE(ZorSound_IsSfxLoaded(second));
  // A kept sample stays; one loaded and not played is gone at the next tick.
  const CString kept = Constant("kept");
  const CString idle = Constant("idle");
  ZorSound_LoadSfx(kept, true, 0, false);
  ZorSound_LoadSfx(idle, false, 1, true);
  Step(1);
  EXPECT_TRUE(ZorSound_IsSfxLoaded(kept));
  EXPECT_FALSE(ZorSound_IsSfxLoaded(idle));
  ZorSound_RemoveSfx(kept);
  EXPECT_FALSE(ZorSound_IsSfxLoaded(kept));
  EXPECT_TRUE(Logged("ZorSound_RemoveSfx(Datas\\sfx\\kept.wav) OK"));
  ZorSound_PlaySfx("Datas\\sfx\\unknown.wav");
  EXPECT_TRUE(Logged("void ZorSound_PlaySfx(const CString& p_Name) : le son Datas\\sfx\\unknown.wav n'existe pas."));
}

// An ambient source whose file is empty asks for its sound at every frame: reported once per
// name, and how many more times once the name is let go (the view left) or loads.
TEST_F(ZorSoundTest, AMissingSoundAskedForEveryFrameIsReportedOncePerName) {
  const CString empty = ZorFile_GetSfxPath("ambient.wav");
  WriteBytes(empty, {});
  EXPECT_FALSE(ZorSound_LoadSfx(empty, true, 1, true));
  CapturedLines().clear();
  for (int frame = 0; frame < 6; ++frame) {
    ZorSound_PlaySfx3D(empty, CVector3(1.0f, 0.0f, 0.0f), 1.0f);
    ZorSound_PlaySfx3D("Datas\\sfx\\other.wav", CVector3(1.0f, 0.0f, 0.0f), 1.0f);
  }
  EXPECT_EQ(Count("le son Datas\\sfx\\ambient.wav n'existe pas"), 1);
  EXPECT_EQ(Count("le son Datas\\sfx\\other.wav n'existe pas"), 1);
  ZorSound_RemoveSfx(empty);
  EXPECT_TRUE(Logged("le son Datas\\sfx\\ambient.wav n'existe pas. >>> (encore 5 fois)"));
  ZorSound_PlaySfx3D(empty, CVector3(1.0f, 0.0f, 0.0f), 1.0f);
  EXPECT_EQ(Count("le son Datas\\sfx\\ambient.wav n'existe pas. >>>"), 3);
}

TEST_F(ZorSoundTest, FourThreeDimensionalRowsFreeThemselvesAtTheTick) {
  std::vector<CString> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back(Constant(("r" + std::to_string(i)).c_str(), 100, 1000 * (i + 1)));
    ASSERT_TRUE(ZorSound_LoadSfx(names.back(), true, 1, true));
  }
  for (int i = 0; i < 5; ++i) ZorSound_PlaySfx3D(names[static_cast<size_t>(i)], CVector3(0, 0, 0), 1.0f);
  EXPECT_TRUE(Logged("Pas de canal 3D dispo pour le son \"Datas\\sfx\\r4.wav\""));
  for (const ZorSfx3DSlot& row : ZorSound_Get3DRows()) EXPECT_TRUE(row.busy);
  Step(1500);  // the first has ended
  EXPECT_FALSE(ZorSound_Get3DRows()[0].busy);
  EXPECT_TRUE(ZorSound_Get3DRows()[1].busy);
  ZorSound_PlaySfx3D(names[4], CVector3(0, 0, 0), 1.0f);
  EXPECT_EQ(ZorSound_Get3DRows()[0].name, names[4]);
  ZorSound_StopAllSfx();
  for (const ZorSfx3DSlot& row : ZorSound_Get3DRows()) EXPECT_FALSE(row.busy);
  EXPECT_EQ(Render(1)[0], 0);
}

TEST_F(ZorSoundTest, ARowLeftBehindByItsSampleIsFreedOnceSilent) {
  const CString name = Constant("twice", 100, 3000);
  ASSERT_TRUE(ZorSound_LoadSfx(name, true, 1, true));
  ZorSound_PlaySfx3D(name, CVector3(0, 0, 0), 1.0f);
  ZorSound_PlaySfx3D(name, CVector3(0, 0, 0), 1.0f);  // the sample now names row 1
  EXPECT_TRUE(ZorSound_Get3DRows()[0].busy);
  Step(100);
  EXPECT_TRUE(ZorSound_Get3DRows()[0].busy);  // still playing
  Step(3000);
  EXPECT_FALSE(ZorSound_Get3DRows()[0].busy);
  EXPECT_FALSE(ZorSound_Get3DRows()[1].busy);
}

TEST_F(ZorSoundTest, ThreeDimensionalSampleFreedByTheTickWhilePlayingInTwoDimensions) {
  const CString name = Constant("flat", 100, 100000);
  ASSERT_TRUE(ZorSound_LoadSfx(name, false, 1, true));
  ZorSound_PlaySfx(name);
  EXPECT_NE(Render(1)[0], 0);
  Step(1);
  EXPECT_FALSE(ZorSound_IsSfxLoaded(name));
  // Freeing the sample stopped its channel rather than leaving it on freed memory.
  EXPECT_EQ(Render(1)[0], 0);
}

TEST_F(ZorSoundTest, NothingWorksBeforeStartUpButTheVolumeSetters) {
  ZorSound_MainClose();
  const CString name = Constant("early");
  EXPECT_FALSE(ZorSound_LoadSfx(name, true, 0, false));
  EXPECT_FALSE(ZorSound_IsSfxLoaded(name));
  ZorSound_SetSfxVolume(12);
  EXPECT_EQ(ZorSound_GetSfxVolume(), 12);
  EXPECT_FALSE(ZorSound_LoadMusic(0, "Datas\\music\\x.mls"));
  ZorSound_MainInit();
}

TEST_F(ZorSoundTest, StartUpTakesTheConfiguredVolumes) {
  ZorSound_MainClose();
  ZorConfig_Get().globalVolume = 50.0f;
  ZorConfig_Get().sfxVolume = 40;
  ZorConfig_Get().voicesVolume = 30;
  ZorConfig_Get().musicVolume1 = 20.0f;
  ZorSound_MainInit();
  EXPECT_FLOAT_EQ(ZorSound_GetMasterVolume(), 50.0f);
  EXPECT_EQ(ZorSound_GetSfxVolume(), 40);
  EXPECT_EQ(ZorSound_GetVoicesVolume(), 30);
  EXPECT_FLOAT_EQ(ZorSound_GetMusicVolume(), 20.0f);
  // The channel plan's channels are reserved: a free-channel play never lands on them.
  const CString name = Constant("free");
  ASSERT_TRUE(ZorSound_LoadSfx(name, true, 1, true));
  ZorSound_PlaySfx3D(name, CVector3(0, 0, 0), 1.0f);
  const int channel = ZorSound_Get3DRows()[0].channel & 0xFFF;  // the handle's channel
  EXPECT_TRUE(channel == 0 || channel > 7) << channel;
}

TEST_F(ZorSoundTest, AFailedStartIsFatalWithErrorTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZorSound_MainClose();
  ZorMain_SetEdition("FLA");
  ZorMain_SetSubtitleLanguage("gbr");
  Write("cd0/Datas/loc/text/gbr/Errors.txt", fixtures::ErrorsFileText({{2, "Pas de son"}}, "erreurs"));
  EXPECT_EXIT(
      {
        CApplication::SetExitFunction([](int code) {
          auto& backend = static_cast<platform::HeadlessBackend&>(platform::Current());
          const auto& boxes = backend.MessageBoxes();
          const bool ok = code == 1 && boxes.size() == 1 && boxes[0].second == "Pas de son";
          std::_Exit(ok ? 42 : 43);
        });
        platform::FailNextAudioInit();
        ZorSound_MainInit();
      },
      testing::ExitedWithCode(42), "");
  ZorMain_SetEdition("");
  ZorSound_MainInit();
}

}  // namespace
