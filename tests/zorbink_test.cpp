// The cut-scene player headless: writer clips played frame by frame on the stepped clock with
// scripted clicks and keys, its own music through the mixer, the music level, subtitles over the
// caption, the transitions, the refusals, and the two text files' readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ZorError.h"
#include "app/ZorTimer.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "platform/FSound.h"
#include "platform/Messages.h"
#include "platform/Video.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/InterpFixture.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/CutSceneText.h"
#include "tests/writers/SoundFile.h"
#include "tests/writers/VideoSample.h"
#include "ui/Menu.h"

namespace {

using fixtures::CaptionLine;
using fixtures::SubtitleLine;

struct Exited {
  int code;
};

double g_fakeTime = 0.0;
// Each reading of the transition clock is 1/8 s after the one before.
double SteppedTransitionClock() { return g_fakeTime += 0.125; }

class ZorBinkTest : public testsupport::InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ZorConfig_Get().logFile = true;
    previousExit_ = CApplication::SetExitFunction([](int code) { throw Exited{code}; });
    platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
    ZorSound_MainInit();
    ASSERT_TRUE(ZorSound_IsInitialised());
    ZorBink_MainInit();
    ZorTimer_ClearSoundTick();
    testsupport::OpenDefaultDisplay();
    ZorConfig_Get().logFile = true;  // the display's defaults turned it off
    ZorMain_SetMode(3);
    ZorBink_Options() = ZorBinkOptions{};
    ZorDial_ClearSousTitre();
    Menu_SetVideoSkip(false);
    Menu_ResetEscapeCount();
    backend_->SetClock(50.0);
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : testsupport::CapturedLines()) std::printf("LOG %s\n", line.c_str());
    if (ZorMain_GetMode() == 5) ZorBink_Stop();
    ZorBink_MainClose();
    ZorBink_SetTransitionClock(nullptr);
    ZorBink_Options() = ZorBinkOptions{};
    ZorSound_MainClose();
    ZorSound_SetMusicLevelFade(1.0f, 0);
    ZorTimer_ClearSoundTick();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    testsupport::ResetDisplay();
    CApplication::SetExitFunction(previousExit_);
    ZorError_ClearFatal();
    InterpTest::TearDown();
  }

  // A clip of `frames` frames in the video folder (or the given game path).
  void Clip(const CString& gamePath, int frames = 6, int width = 64, int height = 48) {
    fixtures::ClipOptions o;
    o.frames = frames;
    o.width = width;
    o.height = height;
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(gamePath), {}));
    ASSERT_TRUE(fixtures::WriteClip(ZorFile_NativePath(gamePath), o));
  }
  void Music(const CString& gamePath, uint32_t frames) {
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(gamePath), {}));
    ASSERT_TRUE(fixtures::WriteWav(ZorFile_NativePath(gamePath), fixtures::ConstantPcm(frames, 25500)));
  }
  void Text(const CString& gamePath, const std::string& text) {
    ASSERT_TRUE(fixtures::WriteTextFile(ZorFile_NativePath(gamePath), text));
  }
  // One game frame of the video mode.
  static void Frame() {
    if (!ZorBink_Continue()) ZorBink_Close();
  }
  // One sound tick: rendered sound, then the update on a raised tick.
  static void Tick() {
    std::vector<int16_t> out(size_t(44100 / 15) * 2);
    EXPECT_TRUE(platform::RenderAudio(out.data(), 44100 / 15));
    ZorTimer_RaiseSoundTick();
    ZorSound_Update();
  }
  // Frames at 25 frames a second until the mode is left (at most `limit`); gives how many ran.
  int PlayOut(int limit = 100) {
    int n = 0;
    while (ZorMain_GetMode() == 5 && n < limit) {
      Frame();
      backend_->AdvanceClock(0.05);
      ++n;
    }
    return n;
  }
  // The frame a pixel of the drawing surface shows, from its red channel (5-6-5 screen).
  static int ShownFrame(int x, int y) {
    ZorDisplay_LockSurface();
    CDirectDrawSurface* s = ZorDisplay_GetSurface();
    uint16_t pixel = 0;
    std::memcpy(&pixel, s->Row(y) + 2 * x, 2);
    ZorDisplay_UnlockSurface();
    return fixtures::ClipFrameOfRed(uint32_t(pixel >> 11) << 3);
  }
  static int FrameReached() { return Var("NUMFRAMEVIDEO"); }

  CApplication::ExitFunction previousExit_ = nullptr;
};

TEST_F(ZorBinkTest, PlaysToTheLastFrameAndGivesItToTheScenario) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 6);
  Var("NUMFRAMEVIDEO") = 77;
  ASSERT_TRUE(ZorBink_start("intro.mkv", "intro.txt", 25, 0, 0));
  EXPECT_EQ(ZorMain_GetMode(), 5);
  EXPECT_EQ(FrameReached(), 0);
  EXPECT_EQ(ZorBink_GetNbFrames(), 6);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 1);
  EXPECT_EQ(ZorBink_GetView().copyFormat, uint32_t(kBinkSurface565));
  EXPECT_EQ(ZorDisplay_GetWidth(), 64);
  EXPECT_EQ(ZorDisplay_GetHeight(), 48);
  EXPECT_TRUE(ZorSpw_GetSoundMap().empty());  // the animation sounds were stopped
  // Not due yet: nothing is drawn and the frame stays.
  Frame();
  EXPECT_EQ(ShownFrame(10, 10), 0);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 2);
  Frame();
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 2);
  backend_->AdvanceClock(0.05);
  Frame();
  EXPECT_EQ(ShownFrame(10, 10), 1);
  EXPECT_EQ(PlayOut(), 5);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(FrameReached(), 6);
  EXPECT_EQ(ZorBink_GetCurrentFrame(), -1);
  EXPECT_EQ(ZorBink_GetNbFrames(), -1);
  EXPECT_FALSE(ZorBink_GetView().skipped);
  EXPECT_EQ(ZorDisplay_GetWidth(), 1024);  // the stretch surface is closed
}

// A clip whose index declares 100,000 frames where the file holds 15: the frames after the 15th do
// not decode, and the video ends there as at a last frame, instead of holding the 15th for an hour.
TEST_F(ZorBinkTest, AClipWhoseFramesStopDecodingEndsThere) {
  fixtures::ClipOptions o;
  o.frames = 15;
  o.declaredFrames = 100'000;
  const CString path = ZorFile_GetBinkPath("intro.mov");
  ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(path), {}));
  ASSERT_TRUE(fixtures::WriteClip(ZorFile_NativePath(path), o));
  ASSERT_TRUE(ZorBink_start("intro.mov", "", 25, 0, 0));
  EXPECT_EQ(ZorBink_GetNbFrames(), 100'000);
  EXPECT_EQ(PlayOut(), 16);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(FrameReached(), 15);
  EXPECT_FALSE(ZorBink_GetView().skipped);
  // The run log says where and why the clip was cut short.
  EXPECT_TRUE(Logged("intro.mov cut short: frame 16 of 100000 does not decode; it ends at frame 15"));
}

TEST_F(ZorBinkTest, ATallVideoIsCentredAndClipped) {
  // 64 wide gives a 64 x 48 surface; an 80-row video starts 16 rows above it.
  Clip(ZorFile_GetBinkPath("tall.mkv"), 2, 64, 80);
  Clip(ZorFile_GetBinkPath("flat.mkv"), 2, 128, 32);
  ASSERT_TRUE(ZorBink_start("tall.mkv", "", 25, 0, 0));
  Frame();
  EXPECT_EQ(ShownFrame(5, 0), 0);
  ZorBink_Stop();
  ZorMain_SetMode(3);
  ASSERT_TRUE(ZorBink_start("flat.mkv", "", 25, 0, 0));
  EXPECT_EQ(ZorDisplay_GetHeight(), 96);
  Frame();
  ZorDisplay_LockSurface();
  CDirectDrawSurface* s = ZorDisplay_GetSurface();
  uint16_t above = 1, inside = 0;
  std::memcpy(&above, s->Row(31) + 20, 2);
  std::memcpy(&inside, s->Row(32) + 20, 2);
  ZorDisplay_UnlockSurface();
  EXPECT_EQ(above, 0);  // rows 0 to 31 stay clear, the video fills 32 to 63
  EXPECT_NE(inside, 0);
}

// Ways out of a video, each from the first drawn frame or later.
TEST_F(ZorBinkTest, ClicksKeysAndTheLogosPumpSkip) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 8);
  Clip(ZorFile_GetBinkLocPath("intro.mkv"), 8);  // the logos are localized
  struct Row {
    const char* what;
    int drawnFirst;  // frames drawn before the skip
    void (*skip)(platform::HeadlessBackend*);
    int previousMode;
    int frameReached;  // -1: left as it was
    int escapes;
  } rows[] = {
      {"click", 0, [](platform::HeadlessBackend*) { ZorNav_State().clickPending = true; }, 3, 1, 0},
      {"quick click", 3, [](platform::HeadlessBackend*) { ZorNav_State().quickClick = true; }, 3, 4, 0},
      {"skip request", 2, [](platform::HeadlessBackend*) { Menu_SetVideoSkip(true); }, 3, 3, 0},
      {"escape in the logos", 2,
       [](platform::HeadlessBackend* b) {
         platform::Event e;
         e.type = platform::Event::Type::KeyDown;
         e.key = 1;
         b->PushEvent(e);
       },
       1, -1, 1},
      {"space in the logos", 1,
       [](platform::HeadlessBackend* b) {
         platform::Event e;
         e.type = platform::Event::Type::KeyDown;
         e.key = 57;
         b->PushEvent(e);
       },
       1, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ZorMain_SetMode(r.previousMode);
    Var("NUMFRAMEVIDEO") = -1;
    Menu_ResetEscapeCount();
    platform::Message m;
    while (platform::PeekMessage(m)) {
    }
    ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, r.previousMode == 1 ? 1 : 0));
    for (int i = 0; i < r.drawnFirst; ++i) {
      Frame();
      backend_->AdvanceClock(0.05);
    }
    r.skip(backend_);
    Frame();
    EXPECT_EQ(ZorMain_GetMode(), r.previousMode);
    EXPECT_EQ(FrameReached(), r.frameReached == -1 ? 0 : r.frameReached);
    EXPECT_FALSE(ZorNav_State().clickPending);
    EXPECT_FALSE(ZorNav_State().quickClick);
    EXPECT_FALSE(Menu_GetVideoSkip());
    EXPECT_EQ(Menu_GetEscapeCount(), r.escapes);
  }
  // A key other than Escape or Space does not skip the logos.
  ZorMain_SetMode(1);
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 1));
  platform::Event e;
  e.type = platform::Event::Type::KeyDown;
  e.key = 0x1C;
  backend_->PushEvent(e);
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 5);
}

TEST_F(ZorBinkTest, OwnMusicStopsOnASkipAndPlaysOnAfterTheLastFrame) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 4);
  Music(ZorFile_GetBinkPath("intro.wav"), 44100 / 2);  // half a second, longer than the video
  ZorSound_SetMasterVolume(50);
  ZorSound_SetMusicVolume(50);
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  ZorBinkView v = ZorBink_GetView();
  ASSERT_NE(v.music, 0u);
  EXPECT_TRUE(v.musicPlaying);
  // 0.5 x 0.5 x 204 = 51 of 255, without the music level (lowered to 0 meanwhile).
  std::vector<int16_t> out(2);
  ASSERT_TRUE(platform::RenderAudio(out.data(), 1));
  EXPECT_EQ(out[0], 5100);
  ZorNav_State().clickPending = true;
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(ZorBink_GetView().music, 0u);
  EXPECT_FALSE(FSOUND_IsPlaying(v.channel));

  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  v = ZorBink_GetView();
  PlayOut();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(FrameReached(), 4);
  EXPECT_EQ(ZorBink_GetView().music, v.music);  // still playing
  EXPECT_TRUE(FSOUND_IsPlaying(v.channel));
  int ticks = 0;
  while (ZorBink_GetView().music && ticks < 30) {
    Tick();
    ++ticks;
  }
  // Half a second is 7.5 ticks: the end is heard on the 8th, closed by that update.
  EXPECT_EQ(ticks, 8);
  EXPECT_FALSE(ZorBink_GetView().musicPlaying);
}

TEST_F(ZorBinkTest, AMusicThatFailsIsLoggedAndTheVideoPlays) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 3);
  ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetBinkPath("intro.ogg")), {1, 2, 3, 4, 5}));
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  EXPECT_TRUE(Logged("ZorBink_PlayMusic(Datas\\bink\\intro.ogg) : Stream_Open() Not OK"));
  EXPECT_EQ(ZorBink_GetView().music, 0u);
  EXPECT_EQ(ZorBink_GetView().copyFormat, uint32_t(kBinkSurface565));
  EXPECT_EQ(ZorMain_GetMode(), 5);
  EXPECT_EQ(PlayOut(), 3);
  EXPECT_EQ(FrameReached(), 3);
}

TEST_F(ZorBinkTest, DuckingLowersTheMusicForTheVideoOnly) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 3);
  for (float ducking : {100.0f, 40.0f, 0.0f}) {
    SCOPED_TRACE(ducking);
    ZorBink_Options().musicLevel = ducking;
    ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
    for (int i = 0; i < 16; ++i) Tick();  // over a second
    EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), ducking > 0 ? (100.0f - ducking) * 0.01f : 1.0f);
    PlayOut();
    for (int i = 0; i < 15; ++i) Tick();  // one second of the two the rise takes
    if (ducking == 100.0f) {
      EXPECT_NEAR(ZorSound_GetMusicLevel(), 0.5f, 0.04f);
    }
    for (int i = 0; i < 16; ++i) Tick();
    EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), 1.0f);
  }
}

TEST_F(ZorBinkTest, SubtitlesOverTheFadingCaption) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 15);
  Text(ZorFile_GetBinkPath("intro.txt"),
       fixtures::SubtitleFileText({{3, 1, 4, 6, 10, 20, 30}}, "sous-titres"));
  Text(ZorFile_GetTextPath("intro.txt"), fixtures::CaptionFileText({{2, 8, "Le village, au matin"}}));
  // The subtitle file makes the video localized: voice folder "fra\".
  ZorMain_SetVoiceLanguage("fra");
  Clip(ZorFile_GetBinkLocPath("intro.mkv"), 15);
  // The subtitle's text is reply 1 of dialogue 3.
  CDialogue::AddPersoData("Guide", {"guide"}, {"guide"}, {}, {}, false);
  CDialogue::AddDialogEntry(3, 1, "Guide", {}, true);
  CDialogue::AddDialogText(3, 1, "Bonjour");
  ASSERT_TRUE(ZorBink_start("intro.mkv", "intro.txt", 25, 0, 0));
  ASSERT_EQ(ZorBink_GetSubtitles().size(), 2u);
  EXPECT_EQ(*ZorBink_GetSubtitles()[0].text, "DUMMY");
  EXPECT_EQ(*ZorBink_GetSubtitles()[1].text, "Bonjour");
  EXPECT_TRUE(ZorBink_GetCaption().present);
  struct Expect {
    int font;
    int red;
    bool shown;
  };
  // Frame by frame: the caption fades in after frame 2, the subtitle holds frames 4 and 5.
  const Expect expected[] = {
      {0, 255, false},  // 1
      {0, 255, false},  // 2
      {1, 12, true},    // 3: alpha 0.05
      {0, 10, true},    // 4: subtitle set after the caption
      {1, 38, true},    // 5: caption again (0.15)
      {0, 255, false},  // 6: subtitle ends and clears
      {1, 63, true},    // 7: 0.25
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i + 1);
    Frame();
    backend_->AdvanceClock(0.05);
    const ZorDialSousTitre& s = ZorDial_GetSousTitre();
    EXPECT_EQ(s.shown, expected[i].shown);
    if (!expected[i].shown) continue;
    EXPECT_EQ(s.font, expected[i].font);
    EXPECT_EQ(s.red, expected[i].red);
    if (s.font == 1) {
      EXPECT_EQ(s.green, int(230 * ZorBink_GetCaption().alpha));
    }
  }
  // Past its last frame the caption fades out again, then is cleared.
  int frames = 7;
  float top = 0.0f;
  while (ZorMain_GetMode() == 5 && frames < 15) {
    Frame();
    backend_->AdvanceClock(0.05);
    top = std::max(top, ZorBink_GetCaption().alpha);
    ++frames;
  }
  EXPECT_NEAR(top, 0.3f, 1e-5f);  // up by 0.05 a frame to frame 8, then down
  EXPECT_FALSE(ZorDial_GetSousTitre().shown);
}

// Thousands of subtitle lines that all show one long reply (a 10 KB reply, as a hostile dial.txt
// gave) hold that text once: the start costs what the subtitle file does, not lines x text.
TEST_F(ZorBinkTest, SubtitlesOfOneReplyShareItsText) {
  constexpr int kLines = 5000;
  std::vector<SubtitleLine> lines(kLines, SubtitleLine{12, 1, 1, 3, 10, 20, 30});
  Text(ZorFile_GetBinkPath("intro.txt"), fixtures::SubtitleFileText(lines));
  ZorMain_SetVoiceLanguage("fra");
  Clip(ZorFile_GetBinkLocPath("intro.mkv"), 6);
  std::string reply;
  while (reply.size() < 10'000) reply += "Hello, traveller. ";
  CDialogue::AddPersoData("Villageois", {"v"}, {"v"}, {}, {}, false);
  CDialogue::AddDialogEntry(12, 1, "Villageois", {}, true);
  CDialogue::AddDialogText(12, 1, reply);
  bool started = false;
  const testsupport::AllocatedBytes bytes =
      testsupport::CountAllocatedBytes([&] { started = ZorBink_start("intro.mkv", "intro.txt", 25, 0, 0); });
  ASSERT_TRUE(started);
  ASSERT_EQ(ZorBink_GetSubtitles().size(), size_t{kLines} + 1);
  EXPECT_EQ(ZorBink_GetSubtitles()[1].text, ZorBink_GetSubtitles()[kLines].text);
  // The file (about 110 KB) read and parsed, 5,000 nodes and one copy of the reply; one copy per
  // line would be 50 MB.
  EXPECT_LT(bytes.total, size_t{4} << 20);
  // Every line shows from frame 1: the reply shows, then all end together.
  Frame();
  EXPECT_EQ(ZorDial_GetSousTitre().text, reply);
  EXPECT_EQ(ZorDial_GetSousTitre().red, 10);
  PlayOut();
  EXPECT_FALSE(ZorDial_GetSousTitre().shown);
}

// The two text files of a cut-scene are read up to their caps: the largest file a cut-scene may
// have plays, one byte more is refused with one warning naming the file and the cap, and the
// cut-scene plays without that text.
TEST_F(ZorBinkTest, SubtitleAndCaptionFilesAreReadUpToTheirCaps) {
  ZorMain_SetVoiceLanguage("fra");
  Clip(ZorFile_GetBinkLocPath("intro.mkv"), 3);
  CDialogue::AddPersoData("Guide", {"guide"}, {"guide"}, {}, {}, false);
  CDialogue::AddDialogEntry(3, 1, "Guide", {}, true);
  CDialogue::AddDialogText(3, 1, "Bonjour");
  // A file of `bytes` bytes: lines of its kind, the rest a comment.
  const auto subtitles = [](uint64_t bytes) {
    const std::string line = fixtures::SubtitleFileText({{3, 1, 1, 2, 255, 255, 255}});
    std::string text;
    while (text.size() + line.size() + 8 < bytes) text += line;
    return text + "//" + std::string(bytes - text.size() - 4, '-') + "\r\n";
  };
  const auto caption = [](uint64_t bytes) {
    const std::string head = "#NEW 0 2\t";
    return head + std::string(bytes - head.size() - 2, 'a') + "\r\n";
  };
  struct Row {
    const char* what;
    uint64_t subtitleBytes, captionBytes;
    bool refused;
  } rows[] = {
      {"at the caps", kZorSubtitleFileMaxBytes, kZorCaptionFileMaxBytes, false},
      {"one byte over", kZorSubtitleFileMaxBytes + 1, kZorCaptionFileMaxBytes + 1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    testsupport::CapturedLines().clear();
    const std::string subtitleFile = subtitles(r.subtitleBytes), captionFile = caption(r.captionBytes);
    ASSERT_EQ(subtitleFile.size(), r.subtitleBytes);
    ASSERT_EQ(captionFile.size(), r.captionBytes);
    Text(ZorFile_GetBinkPath("intro.txt"), subtitleFile);
    Text(ZorFile_GetTextPath("intro.txt"), captionFile);
    ASSERT_TRUE(ZorBink_start("intro.mkv", "intro.txt", 25, 0, 0));
    EXPECT_TRUE(ZorBink_GetView().open);
    std::vector<std::string> warnings;
    for (const std::string& l : testsupport::CapturedLines())
      if (l.find("refuse") != std::string::npos) warnings.push_back(l);
    if (r.refused) {
      EXPECT_EQ(ZorBink_GetSubtitles().size(), 1u);
      EXPECT_FALSE(ZorBink_GetCaption().present);
      ASSERT_EQ(warnings.size(), 2u);
      EXPECT_NE(warnings[0].find(std::string(ZorFile_GetBinkPath("intro.txt"))), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find(std::to_string(kZorSubtitleFileMaxBytes)), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[1].find(std::string(ZorFile_GetTextPath("intro.txt"))), std::string::npos) << warnings[1];
      EXPECT_NE(warnings[1].find(std::to_string(kZorCaptionFileMaxBytes)), std::string::npos) << warnings[1];
    } else {
      EXPECT_TRUE(warnings.empty());
      EXPECT_GT(ZorBink_GetSubtitles().size(), 50'000u);
      EXPECT_TRUE(ZorBink_GetCaption().present);
      EXPECT_EQ(ZorBink_GetCaption().text.size(), kZorCaptionFileMaxBytes - 11);
    }
    PlayOut();
    EXPECT_EQ(FrameReached(), 3);
  }
}

TEST_F(ZorBinkTest, ACaptionReachesFullColourAndFadesOut) {
  Clip(ZorFile_GetBinkPath("c.mkv"), 3);
  Text(ZorFile_GetTextPath("c.txt"), fixtures::CaptionFileText({{0, 1, "T"}}));
  ASSERT_TRUE(ZorBink_start("c.mkv", "c.txt", 25, 0, 0));
  // Paused, every draw shows frame 1 again and steps the caption once.
  ZorBink_Pause();
  std::vector<std::array<int, 3>> colours;
  for (int i = 0; i < 25; ++i) {
    ZorDial_ClearSousTitre();
    ASSERT_TRUE(ZorBink_DrawFrame(0));
    const ZorDialSousTitre& t = ZorDial_GetSousTitre();
    if (t.shown) colours.push_back({t.red, t.green, t.blue});
    if (t.shown) {
      EXPECT_EQ(t.font, 1);
    }
  }
  // Twenty steps of 0.05 in float, give or take the last: then full colour, set once.
  ASSERT_GE(colours.size(), 20u);
  ASSERT_LE(colours.size(), 21u);
  EXPECT_EQ(colours.front(), (std::array<int, 3>{12, 11, 10}));
  EXPECT_EQ(colours.back(), (std::array<int, 3>{255, 230, 200}));
  EXPECT_EQ(ZorBink_GetCaption().alpha, 1.0f);
  // Past its last frame it fades out over as many draws, then is cleared.
  ASSERT_TRUE(ZorBink_NextFrame());
  ZorDial_SetSousTitre("autre", 1, 1, 1, 0);
  int draws = 0;
  while (ZorDial_GetSousTitre().shown && draws < 30) {
    ASSERT_TRUE(ZorBink_DrawFrame(0));
    const ZorDialSousTitre& t = ZorDial_GetSousTitre();
    if (draws == 0) {
      EXPECT_EQ(t.red, 242);
      EXPECT_EQ(t.blue, int(200.0f * ZorBink_GetCaption().alpha));
    }
    ++draws;
  }
  EXPECT_GE(draws, 20);
  EXPECT_LE(draws, 21);
  EXPECT_EQ(ZorBink_GetCaption().alpha, 0.0f);
}

// A travel video after a cut-scene whose caption was still showing shows no caption.
TEST_F(ZorBinkTest, ATravelVideoShowsNoCaption) {
  Clip(ZorFile_GetBinkPath("c.mkv"), 3);
  Text(ZorFile_GetTextPath("c.txt"), fixtures::CaptionFileText({{0, 50, "T"}}));
  ASSERT_TRUE(ZorBink_start("c.mkv", "c.txt", 25, 0, 0));
  PlayOut();
  ASSERT_EQ(ZorMain_GetMode(), 3);
  ASSERT_GT(ZorBink_GetCaption().alpha, 0.0f);
  Clip(ZorFile_GetBinkPath("t.mkv"), 6);
  ASSERT_TRUE(ZorBink_start(ZorFile_GetBinkPath("t.mkv").c_str(), "", 25, 1, 0));
  EXPECT_FALSE(ZorBink_GetCaption().present);
  for (int i = 0; i < 4; ++i) {
    Frame();
    backend_->AdvanceClock(0.05);
    EXPECT_FALSE(ZorDial_GetSousTitre().shown) << i;
  }
}

TEST_F(ZorBinkTest, OpeningAndClosingTransitions) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 2);
  ZorBink_SetTransitionClock(&SteppedTransitionClock);
  ZorBink_Options().fadeIn = true;
  ZorBink_Options().fadeOut = true;
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  EXPECT_TRUE(ZorBink_GetView().pending);
  EXPECT_FALSE(ZorBink_GetView().open);
  EXPECT_EQ(ZorMain_GetMode(), 5);
  // The view is drawn with a band of level x 76 rows: 0, 19, 38 and 57 rows while opening.
  std::vector<float> levels;
  for (int i = 0; i < 4; ++i) {
    levels.push_back(ZorBink_GetView().level);
    Frame();
  }
  EXPECT_EQ(ZorBink_GetView().level, 1.0f);
  EXPECT_EQ(levels, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
  Frame();  // the video starts
  EXPECT_TRUE(ZorBink_GetView().open);
  // Closing: 76, 57, 38 and 19 rows.
  levels.clear();
  const auto recordedFrame = [&] {
    if (ZorBink_GetView().fadingOut) levels.push_back(ZorBink_GetView().level);
    Frame();
    backend_->AdvanceClock(0.05);
  };
  for (int n = 0; n < 3 && ZorMain_GetMode() == 5; ++n) recordedFrame();
  EXPECT_TRUE(ZorBink_GetView().fadingOut);
  EXPECT_EQ(ZorMain_GetMode(), 5);
  EXPECT_EQ(ZorDisplay_GetWidth(), 1024);  // the video's surface is closed for the view
  for (int n = 0; ZorMain_GetMode() == 5 && n < 100; ++n) recordedFrame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_FALSE(ZorBink_Options().fadeIn);
  EXPECT_FALSE(ZorBink_Options().fadeOut);
  // The frames at 1 to 0.25 draw the view; the one at 0 ends the video.
  EXPECT_EQ(levels, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f, 0.0f}));
  // A pending start that fails at the end of the opening transition stops the player at once.
  ZorBink_Options().fadeIn = true;
  ZorBink_Options().fadeOut = true;
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 30, 0, 0));
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_FALSE(ZorBink_GetView().fadingOut);
  EXPECT_FALSE(ZorBink_GetView().pending);
  EXPECT_TRUE(Logged("frame rate incorrect (p_Fps=30)."));
  // A travel video has no transitions.
  ZorBink_Options().fadeIn = true;
  ASSERT_TRUE(ZorBink_start(std::string(ZorFile_GetBinkPath("intro.mkv").c_str()), "", 15, 1, 0));
  EXPECT_TRUE(ZorBink_GetView().open);
  EXPECT_TRUE(ZorBink_GetView().travel);
}

TEST_F(ZorBinkTest, Refusals) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 3);
  ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetBinkPath("bad.mkv")), {1, 2, 3}));
  struct Row {
    const char* name;
    int fps;
    int travel;
    const char* warning;
  } rows[] = {
      {"missing.mkv", 25, 0, "ZorBink_start(Datas\\bink\\missing.mkv): cinematique introuvable"},
      {"intro.mkv", 30, 0, "ZorBink_start(Datas\\bink\\intro.mkv): frame rate incorrect (p_Fps=30)."},
      {"bad.mkv", 25, 0, "ZorBink_start - Cinematique non ouverte : Datas\\bink\\bad.mkv"},
      {"Datas\\bink\\bad.mkv", 15, 1, "ZorBink_start - Trajectoire non ouverte : Datas\\bink\\bad.mkv"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ZorMain_SetMode(3);
    EXPECT_FALSE(ZorBink_start(r.name, "", r.fps, r.travel, 0));
    EXPECT_TRUE(Logged(r.warning));
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_FALSE(ZorBink_GetView().open);
  }
  // With the opening transition asked for, a missing video clears the option.
  ZorBink_Options().fadeIn = true;
  EXPECT_FALSE(ZorBink_start("missing.mkv", "", 25, 0, 0));
  EXPECT_FALSE(ZorBink_Options().fadeIn);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  // A second start during a video changes nothing.
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  Frame();
  backend_->AdvanceClock(0.05);
  testsupport::CapturedLines().clear();
  EXPECT_FALSE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  EXPECT_TRUE(Logged("ZorBink_start(intro.mkv): deja en ZorMain_loop_BINK!!"));
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 2);
  EXPECT_EQ(ZorBink_GetView().previousMode, 3);
  // The driving game starts videos from its own mode, which a refusal leaves alone.
  ZorBink_Stop();
  ZorMain_SetMode(13);
  EXPECT_FALSE(ZorBink_Start("missing.mkv", "", 15, 1, 0));
  EXPECT_EQ(ZorMain_GetMode(), 13);
}

TEST_F(ZorBinkTest, PauseHoldsTheFrameAndTheMusic) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 5);
  Music(ZorFile_GetBinkPath("intro.wav"), 44100);
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  Frame();
  backend_->AdvanceClock(0.05);
  const ZorBinkView v = ZorBink_GetView();
  ZorBink_Pause();
  EXPECT_EQ(ZorBink_GetView().pause, 1);
  EXPECT_FALSE(FSOUND_IsPlaying(v.channel));
  // Paused: each frame copies the same picture again and stays.
  for (int i = 0; i < 3; ++i) {
    backend_->AdvanceClock(0.05);
    EXPECT_TRUE(ZorBink_DrawFrame(0));
  }
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 2);
  ZorBink_Resume();
  EXPECT_EQ(ZorBink_GetView().pause, 0);
  EXPECT_TRUE(FSOUND_IsPlaying(ZorBink_GetView().channel));  // the resumed music's handle
  EXPECT_TRUE(ZorBink_DrawFrame(0));  // frame 2 is due again after the pause
  ASSERT_TRUE(ZorBink_NextFrame());
  EXPECT_FALSE(ZorBink_DrawFrame(0));  // frame 3 is not
  // Without a video nothing happens.
  ZorBink_Stop();
  ZorBink_Pause();
  ZorBink_Resume();
  EXPECT_EQ(ZorBink_GetView().pause, 0);
}

TEST_F(ZorBinkTest, TheWindowLosingTheFocusPausesTheVideo) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 5);
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  Frame();
  const auto send = [&](platform::Event::Type type) {
    platform::Event e;
    e.type = type;
    backend_->PushEvent(e);
    DXDispatch(DispatchTask());
  };
  send(platform::Event::Type::Deactivate);
  EXPECT_EQ(ZorBink_GetView().pause, 1);
  send(platform::Event::Type::Activate);
  EXPECT_EQ(ZorBink_GetView().pause, 0);
}

TEST_F(ZorBinkTest, CopyFormatOfEachScreen) {
  struct Row {
    PixelFormatId format;
    uint32_t type;
  } rows[] = {{PixelFormatId::R5G6B5, kBinkSurface565},
              {PixelFormatId::R5G5B5, kBinkSurface555},
              {PixelFormatId::R8G8B8, kBinkSurface24},
              {PixelFormatId::X8R8G8B8, kBinkSurface32}};
  for (const Row& r : rows) {
    testsupport::ResetDisplay();
    testsupport::OpenDefaultDisplay();
    ZorDisplay_MainClose();
    ZorConfig_Get().pixelFormat = CPixelFormat(r.format);
    ZorDisplay_MainInit();
    EXPECT_EQ(ZorBink_GetCopyFormat(), r.type) << int(r.format);
  }
}

TEST_F(ZorBinkTest, ASubtitleLineWithoutNewIsFatal) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 3);
  // Blank lines (CR LF, LF, CR) and a comment before it count in its number.
  Text(ZorFile_GetBinkPath("intro.txt"), "#NEW 1 1 1 2 3 4 5\r\n\r\n\n\r// c\r\n#NOUVEAU 1 1 1 2 3 4 5\r\n");
  try {
    ZorBink_start("intro.mkv", "intro.txt", 25, 0, 0);
    ADD_FAILURE() << "no exit";
  } catch (const Exited& e) {
    EXPECT_EQ(e.code, 1);
  }
  // The file and the line refused are named.
  EXPECT_TRUE(Logged("ZorBink_LoadUnderTitleFile() : " + std::string(ZorFile_GetBinkPath("intro.txt").c_str()) +
                     " : ligne 6 : lecture code #NEW non trouve"));
  ZorError_ClearFatal();
}

TEST_F(ZorBinkTest, TheSampleCutScenePlaysWithItsMusic) {
  ASSERT_TRUE(fixtures::WriteVideoSample(folder_.Path()));
  ZorBinkOptions& options = ZorBink_Options();
  options.fadeIn = false;  // as the sample chapter's "nocinein"
  ASSERT_TRUE(ZorBink_start("intro.bik", "intro.txt", 25, 0, 0));
  EXPECT_EQ(ZorBink_GetNbFrames(), fixtures::kSampleIntroFrames);
  EXPECT_EQ(ZorDisplay_GetWidth(), 320);
  EXPECT_EQ(ZorDisplay_GetHeight(), 240);
  EXPECT_TRUE(ZorBink_GetView().musicPlaying);
  EXPECT_EQ(PlayOut(), fixtures::kSampleIntroFrames);
  EXPECT_EQ(FrameReached(), fixtures::kSampleIntroFrames);
  EXPECT_NE(ZorBink_GetView().music, 0u);
  ZorCaption caption;
  ZorBink_ParseTexte(testsupport::ReadWholeFile(folder_.Path() + "/cd0/Datas/loc/text/gbr/intro.txt"), caption);
  EXPECT_TRUE(caption.present);
}

// The cut-scene player on the clocked output, the sound a device would take 1,024 frames at a
// time on the exact stepped clock, run by a 60 Hz loop as the program runs it.
class ZorBinkClockTest : public ZorBinkTest {
 protected:
  void SetUp() override {
    ZorBinkTest::SetUp();
    ZorSound_MainClose();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Clocked);
    ZorSound_MainInit();
  }
  void TearDown() override {
    platform::HoldStreamDecoding(false);
    platform::SetHeadlessAudioSink(nullptr);
    ZorBinkTest::TearDown();
  }
  // One frame of the loop: the mode's step, then the sound update, then the clock moves on.
  void LoopFrame() {
    Frame();
    ZorSound_Update();
    backend_->AdvanceClock(1.0 / 60);
  }
};

// The music's decoder is held back for a third of a second (a slow disc): the video waits for
// it, then each frame k shows while the music plays the k-th frame's time, within one frame.
TEST_F(ZorBinkClockTest, TheVideoStartsWithItsMusicAndKeepsInStep) {
  Clip(ZorFile_GetBinkPath("intro.mkv"), 15);
  Music(ZorFile_GetBinkPath("intro.wav"), 44100 * 60);
  platform::HoldStreamDecoding(true);
  ASSERT_TRUE(ZorBink_start("intro.mkv", "", 25, 0, 0));
  const FSoundStream music = ZorBink_GetView().music;
  ASSERT_NE(music, 0u);
  for (int i = 0; i < 20; ++i) LoopFrame();
  EXPECT_EQ(ZorBink_GetCurrentFrame(), 1);
  EXPECT_EQ(FSOUND_Stream_GetPosition(music), 0u);
  platform::HoldStreamDecoding(false);
  int checked = 0, last = 0;
  while (ZorMain_GetMode() == 5 && checked < 200) {
    Frame();
    ZorSound_Update();
    const int shown = ZorBink_GetCurrentFrame();
    if (shown != last && shown > 0) {
      const double video = (shown - 1) / 25.0;
      const double heard = FSOUND_Stream_GetPosition(music) / 4 / 44100.0;
      EXPECT_NEAR(heard, video, 1.0 / 25) << "frame " << shown;
      last = shown;
    }
    backend_->AdvanceClock(1.0 / 60);
    ++checked;
  }
  EXPECT_EQ(FrameReached(), 15);
}

// A clip's own sound never runs dry under the output: 8 seconds at 15 and at 25 frames a second,
// from a steady 60 Hz loop and from one whose every sixth pass comes two passes late (a busy host).
TEST_F(ZorBinkClockTest, AClipsSoundKeepsAheadOfTheOutput) {
  struct Case { int fps; int latePass; } cases[] = {{15, 0}, {25, 0}, {15, 6}, {25, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, late pass " << c.latePass);
    fixtures::ClipOptions o;
    o.frames = 8 * c.fps;
    o.fps = c.fps;
    o.toneHz = 440;
    const CString path = ZorFile_GetBinkPath("tone.mkv");
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(path), {}));
    ASSERT_TRUE(fixtures::WriteClip(ZorFile_NativePath(path), o));
    // What the output plays, one side (a mono tone sounds the same on both).
    std::vector<int16_t> heard;
    platform::SetHeadlessAudioSink([&heard](const int16_t* frames, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) heard.push_back(frames[2 * i]);
    });
    ASSERT_TRUE(ZorBink_start("tone.mkv", "", c.fps, 0, 0));
    int passes = 0;
    size_t played = 0;  // heard until the last frame shows: the clip's sound ends with it
    while (ZorMain_GetMode() == 5 && passes < 60 * 10) {
      Frame();
      ZorSound_Update();
      ++passes;
      backend_->AdvanceClock((c.latePass != 0 && passes % c.latePass == 0 ? 3.0 : 1.0) / 60);
      if (ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() < o.frames) played = heard.size();
    }
    platform::SetHeadlessAudioSink(nullptr);
    EXPECT_EQ(FrameReached(), o.frames);
    // From its first sound the tone goes on unbroken: a dry output would leave silence, which
    // shows as two silent frames in a row or as a step larger than the tone's own.
    const size_t first = size_t(std::find_if(heard.begin(), heard.end(), [](int16_t v) { return v != 0; }) -
                                heard.begin());
    ASSERT_GT(played, first + 7 * 44100);  // most of the 8 seconds
    int peak = 0;
    for (size_t i = first; i < played; ++i) peak = std::max(peak, std::abs(int(heard[i])));
    size_t breaks = 0;
    for (size_t i = first + 1; i < played; ++i)
      breaks += (heard[i] == 0 && heard[i - 1] == 0) || std::abs(heard[i] - heard[i - 1]) > peak / 8;
    EXPECT_EQ(breaks, 0u) << "of " << played - first << " frames heard";
  }
}

TEST(ZorBinkFiles, SubtitleLines) {
  struct Row {
    std::string text;
    bool ok;
    std::vector<std::array<int, 5>> nodes;  // start, end, red, green, blue
  } rows[] = {
      {fixtures::SubtitleFileText({{1, 2, 10, 20, 1, 2, 3}, {1, 3, 30, 40, 4, 5, 6}}, "c"), true,
       {{10, 20, 1, 2, 3}, {30, 40, 4, 5, 6}}},
      {"  \t// note\n\n#NEWLINE 0 0 5 6 7 8 9\n", true, {{5, 6, 7, 8, 9}}},
      {"#NEW 1 1 5\n", true, {{5, 0, 0, 0, 0}}},  // missing numbers read as 0
      {"#NEW 1 1 1 2 3 4 5\r\n#NE 1\r\n", false, {{1, 2, 3, 4, 5}}},
      {"texte\n", false, {}},
      {"", true, {}},
  };
  // Subtitle texts come from the dialogue tables, which must be ready (empty here).
  if (!CDialogue::IsInitialized()) CDialogue::Initialize();
  for (const Row& r : rows) {
    std::vector<ZorSubtitle> nodes;
    EXPECT_EQ(ZorBink_ParseUnderTitles(r.text, nodes), r.ok) << r.text;
    ASSERT_EQ(nodes.size(), r.nodes.size()) << r.text;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const std::array<int, 5> got = {nodes[i].start, nodes[i].end, nodes[i].red, nodes[i].green, nodes[i].blue};
      EXPECT_EQ(got, r.nodes[i]) << r.text;
      EXPECT_FALSE(nodes[i].shown);
      EXPECT_FALSE(nodes[i].done);
    }
  }
}

TEST(ZorBinkFiles, CaptionLines) {
  struct Row {
    std::string text;
    bool present;
    int first, last;
    std::string caption;
  } rows[] = {
      {fixtures::CaptionFileText({{5, 60, "Le village"}}, "titre"), true, 5, 60, "Le village"},
      {fixtures::CaptionFileText({{1, 2, "un"}, {3, 4, "deux, trois"}}), true, 3, 4, "deux, trois"},
      {"autre chose\r\n// #NEW 1 2 x\r\n", false, 0, 0, ""},
      {"#NEW 7\n", true, 7, 0, ""},
  };
  for (const Row& r : rows) {
    ZorCaption c;
    ZorBink_ParseTexte(r.text, c);
    EXPECT_EQ(c.present, r.present) << r.text;
    EXPECT_EQ(c.first, r.first) << r.text;
    EXPECT_EQ(c.last, r.last) << r.text;
    EXPECT_EQ(std::string(c.text), r.caption) << r.text;
  }
}

}  // namespace
