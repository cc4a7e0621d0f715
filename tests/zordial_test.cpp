// The dialogue mode: starting and closing conversations (game mode, music level, the script's
// wait), the reply numbers it reports, player-character names, voice-over lines and subtitles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/ZorDisplay.h"
#include "minigames/ZorPuzzle.h"
#include "app/DirectDrawSurface.h"
#include "app/Task.h"
#include "tests/support/DialogueFixture.h"
#include "ui/ZorFont.h"
#include "tests/support/SoundFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/CubeWriter.h"
#include "tests/writers/SoundFile.h"

namespace {

using testsupport::DialogueTest;

class ZorDialTest : public DialogueTest {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    ZorDial_AddPersoJoueur("Dravel");
    ZorDial_SetPlayerName("Dravel");
    CDialogue::AddPersoData("Dravel", {"dravel"}, {"dravel"}, {}, {}, false);
    ZorDial_ReadDialTexts("12 1 Dravel un\r\n12 2 Dravel deux\r\n12 3 Dravel trois\r\n");
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) SoundTick();
  }
};

TEST_F(ZorDialTest, PlayerCharacterNames) {
  EXPECT_FALSE(ZorDial_AddPersoJoueur("dravel"));  // duplicates ignore case
  EXPECT_FALSE(ZorDial_HasPersoJoueur("dravel"));  // look-ups do not
  ASSERT_TRUE(ZorDial_AddPersoJoueur("Tane"));
  ASSERT_TRUE(ZorDial_AddPersoJoueur("Cosmo"));
  EXPECT_TRUE(ZorDial_RemovePersoJoueur("Dravel"));
  EXPECT_EQ(ZorDial_GetPersoJoueurIndex("Tane"), 0);
  EXPECT_EQ(ZorDial_GetPersoJoueur(1), "Cosmo");
  EXPECT_FALSE(ZorDial_RemovePersoJoueur("Dravel"));
  EXPECT_EQ(ZorDial_GetPersoJoueur(2), "");
  EXPECT_EQ(ZorDial_GetPersoJoueur(100), "");
  EXPECT_TRUE(Logged("ZorDial_GetPersoJoueur() : index 100 hors de la table."));
  for (int i = 2; i < 100; ++i) ASSERT_TRUE(ZorDial_AddPersoJoueur("P" + std::to_string(i)));
  EXPECT_FALSE(ZorDial_AddPersoJoueur("Encore"));
  ZorDial_SetPlayerName("Cosmo");
  EXPECT_EQ(Var("PLAYERNAME"), 1);
}

TEST_F(ZorDialTest, StartEntersTheModeDucksTheMusicAndCloseRestoresBoth) {
  for (int attenuation : {100, 0, 25}) {
    SCOPED_TRACE(attenuation);
    ZorDial_Start(12, false, false, attenuation);
    EXPECT_EQ(ZorMain_GetMode(), 6);
    EXPECT_NE(ZorDisplay_GetStretchSurface(), nullptr);
    EXPECT_EQ(ZorDisplay_GetWidth(), 800);
    Ticks(16);
    EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), (100 - attenuation) * 0.01f);
    EXPECT_EQ(ZorDial_GetNoDial(), 12);
    // A click goes on to reply 2; the copy keeps the start's number.
    ZorNav_State().clickPending = true;
    EXPECT_TRUE(ZorDial_Continue());
    EXPECT_EQ(ZorDial_GetDialogue()->GetNoRep(), 2);
    EXPECT_EQ(ZorDial_GetNoReplique(), 1);
    ZorDial_Close();
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
    EXPECT_EQ(ZorDial_GetNoDial(), -1);
    Ticks(16);
    EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), 1.0f);
  }
}

TEST_F(ZorDialTest, OneConversationAtATimeAndCallsWithoutOne) {
  ZorDial_Close();
  EXPECT_TRUE(Logged("ZorDial_Close() : mode dialogue non initialise."));
  EXPECT_FALSE(ZorDial_Continue());
  EXPECT_TRUE(Logged("ZorDial_Continue() : mode dialogue non initialise."));
  ZorDial_Start(12, true, false, 25);
  CDialogue* first = ZorDial_GetDialogue();
  ZorDial_Start(15, true, false, 25);
  EXPECT_TRUE(Logged("ZorDial_Start(long p_NoDial) : mode dialogue deja initialise."));
  EXPECT_EQ(ZorDial_GetDialogue(), first);
  EXPECT_EQ(ZorDial_GetNoDial(), 12);
}

TEST_F(ZorDialTest, ALightConversationKeepsTheModeAndEndsWithoutAVoice) {
  ZorMain_SetMode(3);
  ZorDial_Start(12, true, true, 40);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_TRUE(ZorDial_IsLight());
  // The panorama's frame steps it through the mini-game dispatcher (no game has this mode); the
  // first reply has no voice file, so it ends at once.
  ZorPuzzle_Continue(3);
  EXPECT_EQ(ZorDial_GetDialogue(), nullptr);
  EXPECT_FALSE(ZorDial_IsLight());
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

TEST_F(ZorDialTest, VoiceOverLinesAndSubtitles) {
  for (int i = 0; i < 4; ++i) ZorDial_PlayVoice(12, 1 + i % 3, 10 * i, 20, 30, 0);
  EXPECT_TRUE(ZorDial_GetVoice(2).active);
  EXPECT_EQ(ZorDial_GetVoice(2).red, 20);  // the fourth line found no free slot
  EXPECT_EQ(ZorDial_GetVoice(0).text, "un");
  EXPECT_EQ(ZorDial_GetVoice(0).sound, ZorFile_GetVoixPath("ZV001201.ogg"));

  // With subtitles off nothing is drawn and ended lines stay.
  CDirectDrawSurface& screen = *ZorDisplay_GetScreenSurface();
  ZorFont_SetTextArea(&screen, 1, 1, 1, 1, 0, 0);
  ZorConfig_Get().subTitleOn = false;
  ZorDial_AffSousTitres(screen);
  EXPECT_EQ(ZorFont_GetTextArea().left, 1);
  EXPECT_TRUE(ZorDial_GetVoice(0).active);
  // On: a line whose sound does not play is freed, not drawn.
  ZorConfig_Get().subTitleOn = true;
  ZorDial_AffSousTitres(screen);
  EXPECT_EQ(ZorFont_GetTextArea().left, 1);
  EXPECT_FALSE(ZorDial_GetVoice(0).active);

  // The video subtitle: a shadow, then the text in the area 10, 10, 35, 5, left, bottom.
  ZorDial_SetSousTitre("Bonjour", 200, 100, 50, 0);
  ZorDial_AffSousTitres(screen);
  EXPECT_EQ(ZorFont_GetWorkingSurface(), &screen);
  EXPECT_EQ(ZorFont_GetTextArea().left, 10);
  EXPECT_EQ(ZorFont_GetTextArea().right, static_cast<int>(screen.width) - 11);
  EXPECT_EQ(ZorFont_GetTextArea().bottom, static_cast<int>(screen.height) - 6);
  EXPECT_EQ(ZorFont_GetTextArea().horizontal, 4);
  ZorDial_SetSousTitre("Special", 1, 2, 3, 1);
  ZorDial_AffSousTitres(screen);
  EXPECT_EQ(ZorFont_GetTextArea().horizontal, 2);
  EXPECT_EQ(ZorFont_GetTextArea().bottom, static_cast<int>(screen.height) - 26);
}

TEST_F(ZorDialTest, TheReplySubtitlePrintsInTheFontFilesPartitionModeAndPutsTheOldOneBack) {
  ZorFontDescription description;
  description.mode = kZorFontPartitionAlways;
  ZorFont_ApplyDescription(description);
  ZorDial_Start(12, true, false, 25);
  CDirectDrawSurface& screen = *ZorDisplay_GetScreenSurface();
  ZorDial_DisplayText(screen);
  EXPECT_EQ(ZorFont_GetTextArea().left, 10);
  EXPECT_EQ(ZorFont_GetTextArea().right, static_cast<int>(screen.width) - 11);
  EXPECT_EQ(ZorFont_GetTextArea().bottom, static_cast<int>(screen.height) - 21);
  EXPECT_EQ(ZorFont_GetPartitionMode(), kZorFontPartitionSystem);
  ZorFont_ApplyDescription(ZorFontDescription{});
}

}  // namespace

namespace {

// The sample's conversation from a script's DIAL to its end, frame by frame as the game runs it.
class DialogueRunTest : public DialogueTest {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    ZorDial_AddPersoJoueur("Dravel");
    ZorDial_SetPlayerName("Dravel");
    WriteDialFiles(fixtures::SampleDialPersos(), fixtures::SampleDialLines(), fixtures::SampleComLines());
    ReadFiles();
    // Voices for replies 1 and 2, a fifth of a second each; reply 3 has none.
    for (const char* name : {"ZV001201.wav", "ZV001202.wav"})
      ASSERT_TRUE(fixtures::WriteWav(folder_.Path() + "/" + testsupport::DiskPath(ZorFile_GetVoixPath(name)),
                                     fixtures::TonePcm(44100 / 5, 440.0, 8000)));
    fixtures::ClipOptions clip;
    clip.width = 40;
    clip.height = 48;
    clip.frames = 4;
    clip.alpha = true;
    for (const char* name : {"vil0001", "vil0002", "dravel0000"})
      ASSERT_TRUE(fixtures::WriteDialClip(folder_.Path() + "/Datas/binkdial/" + name, clip));
  }
  // One frame of the game: a tick of sound, the frame's mode step and the sound update.
  void Frame() {
    backend_->AdvanceClock(1.0 / 15);
    std::vector<int16_t> out(static_cast<size_t>(44100 / 15) * 2);
    platform::RenderAudio(out.data(), 44100 / 15);
    ZorTimer_RaiseSoundTick();
    CTask task;
    ZorMain_Frame(task);
  }
  static int Reply() { return ZorDial_GetDialogue() ? ZorDial_GetDialogue()->GetNoRep() : -1; }
};

TEST_F(DialogueRunTest, AScriptsDialogueRunsToItsEndAndTheScriptGoesOn) {
  RunInit({"/set(DIAL=12)"});
  ASSERT_TRUE(Interp_IsWaiting());
  ASSERT_EQ(ZorMain_GetMode(), 6);
  EXPECT_EQ(Reply(), 1);
  EXPECT_TRUE(ZorSound_IsSfxPlaying(ZorFile_GetVoixPath("ZV001201.ogg")));
  ASSERT_NE(ZorDial_GetDialogue()->GetVideo(), nullptr);  // the villager's clip 1

  // The voice's end moves to the next reply without a click.
  int frames = 0;
  while (Reply() == 1 && frames < 60) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(Reply(), 2);
  EXPECT_GT(frames, 2);
  EXPECT_FALSE(ZorSound_IsSfxLoaded(ZorFile_GetVoixPath("ZV001201.ogg")));  // removed at its end
  EXPECT_TRUE(Logged("SpeakerName : Villageois"));

  // Reply 3 has no voice: it waits for the click.
  for (frames = 0; Reply() == 2 && frames < 60; ++frames) Frame();
  ASSERT_EQ(Reply(), 3);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(Reply(), 3);
  EXPECT_EQ(ZorMain_GetMode(), 6);
  EXPECT_EQ(Var("Y"), 0);
  EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), 0.75f);  // after the second's fade

  ZorNav_State().clickPending = true;
  Frame();
  EXPECT_EQ(ZorDial_GetDialogue(), nullptr);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_FALSE(Interp_IsWaiting());
  EXPECT_EQ(Var("Y"), 1);
  for (int i = 0; i < 16; ++i) Frame();
  EXPECT_FLOAT_EQ(ZorSound_GetMusicLevel(), 1.0f);
}

TEST_F(DialogueRunTest, ALightConversationPlaysOverThePanorama) {
  // A view of plain coloured faces, drawn by a small renderer: any drawing of it shows.
  ZorConfig_Get().warpRes = 32;
  std::string warp = ZorFile_NativePath(ZorFile_GetWarpPath("x"));
  warp.pop_back();
  ASSERT_TRUE(fixtures::WriteTgaCube(warp, "vue1", fixtures::MarkedCube(32), 32));
  ZorWarp_CreateRenderer();
  ASSERT_TRUE(ZorWam_Load("village.wam"));
  RunInit({"/set(VUE=1)", "/set(DIAL=12 light)"});
  ASSERT_TRUE(ZorDial_IsLight());
  EXPECT_EQ(ZorMain_GetMode(), 3);
  int frames = 0;
  for (; ZorDial_IsLight() && frames < 120; ++frames) {
    const uint64_t presented = backend_->FramesPresented();
    Frame();
    // The panorama's frame is the one shown: the conversation neither shows a picture of its own
    // nor draws the view into it, as a voice-over does.
    EXPECT_EQ(backend_->FramesPresented(), presented + 1);
    const std::vector<uint8_t>& shown = backend_->LastFrame().pixels;
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](uint8_t b) { return b != 0; }), 1000);
    if (!ZorDial_GetDialogue()) continue;
    CMipMapSurface& picture = ZorDial_GetDialogue()->GetPicture();
    CSurfaceLock lock(picture, CSurfaceLock::kRead);
    bool blank = true;
    for (uint32_t y = 0; y < picture.height && blank; ++y) {
      const uint8_t* row = picture.Row(y);
      blank = std::all_of(row, row + picture.width * picture.BytesPerPixel(), [](uint8_t b) { return b == 0; });
    }
    EXPECT_TRUE(blank);
  }
  EXPECT_GT(frames, 2);
  // Replies 1 and 2 played; reply 3 has no voice, which ends a light conversation.
  EXPECT_FALSE(ZorDial_IsLight());
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Var("Y"), 1);
}

TEST_F(DialogueRunTest, AGameLeavesAScriptWaitingWhileALightConversationRunsOverIt) {
  RunInit({"/set(INITPUZZLE=PUZ_TRON)", "/set(STARTPUZZLE=PUZ_TRON)"});
  ASSERT_TRUE(Interp_IsWaiting());
  ASSERT_EQ(ZorMain_GetMode(), 18);
  ZorDial_Start(12, true, true, 40);
  ASSERT_TRUE(ZorDial_IsLight());
  int frames = 0;
  for (; frames < 120; ++frames) {
    Frame();
    if (!ZorDial_IsLight()) break;
    EXPECT_EQ(Var("Y"), 0) << frames;  // the game's frames leave the script waiting
    EXPECT_EQ(ZorMain_GetMode(), 18);
  }
  EXPECT_GT(frames, 2);  // the two voiced replies played over the game
  // The conversation's end lets the script go on, in the game's mode.
  EXPECT_FALSE(Interp_IsWaiting());
  EXPECT_EQ(Var("Y"), 1);
  EXPECT_EQ(ZorMain_GetMode(), 18);
  ZorPuzzle_Close("PUZ_TRON");
}

TEST_F(DialogueRunTest, ClosingCrossingRoadsEndsALightConversationAndDropsItsVoice) {
  RunInit({"/set(INITPUZZLE=PUZ_FROGGER)"});
  ASSERT_EQ(ZorMain_GetMode(), 17);
  ZorDial_Start(12, true, true, 40);
  Frame();
  ASSERT_TRUE(ZorDial_IsLight());
  const CString voice = CDialogue::GetApcNameFromDial(ZorDial_GetNoDial(), ZorDial_GetNoReplique());
  ASSERT_TRUE(ZorSound_IsSfxLoaded(voice)) << voice.c_str();
  ZorPuzzle_Close("PUZ_FROGGER");
  EXPECT_FALSE(ZorDial_IsLight());
  EXPECT_EQ(ZorDial_GetDialogue(), nullptr);
  EXPECT_FALSE(ZorSound_IsSfxLoaded(voice));
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

}  // namespace

namespace {

// The sample's own voices: every reply of the door's two dialogues plays its voice and the
// conversation ends by itself, so no reply waits for a click the player does not know to give.
TEST_F(DialogueRunTest, TheSamplesDialoguesEndWithoutAClick) {
  testsupport::TempFolder sample;
  ASSERT_TRUE(fixtures::WriteDialogueSample(sample.Path()));
  for (const char* name : {"ZV001201.wav", "ZV001202.wav"})
    std::filesystem::remove(folder_.Path() + "/" + testsupport::DiskPath(ZorFile_GetVoixPath(name)));
  for (const std::filesystem::directory_entry& voice :
       std::filesystem::directory_iterator(sample.Path() + "/cd0/Datas/loc/voix/gbr"))
    std::filesystem::copy_file(voice.path(), folder_.Path() + "/" +
                                                 testsupport::DiskPath(ZorFile_GetVoixPath(voice.path().filename().string().c_str())));
  for (int dialogue : {12, 15}) {
    SCOPED_TRACE(dialogue);
    RunInit({"/set(DIAL=" + std::to_string(dialogue) + " off)"});
    ASSERT_EQ(ZorMain_GetMode(), 6);
    int frames = 0;
    while (ZorDial_GetDialogue() != nullptr && frames < 200) {
      Frame();
      ++frames;
    }
    EXPECT_EQ(ZorDial_GetDialogue(), nullptr) << "reply " << Reply() << " still waits";
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_LT(frames, 80);  // a second and a half a reply, three replies at most
  }
  EXPECT_FALSE(Logged("n'existe pas"));
}

// Every reply of the sample's dialogues has its voice, in each voice language the sample offers.
TEST(SampleData, EveryReplyHasItsVoice) {
  testsupport::TempFolder folder;
  ASSERT_TRUE(fixtures::WriteDialogueSample(folder.Path()) && fixtures::WriteInterfaceSample(folder.Path()));
  for (const auto& lines : {fixtures::SampleDialLines(), fixtures::SampleDialLinesFrench()})
    for (const fixtures::DialLineSpec& line : lines)
      for (const char* language : {"gbr", "fra"})
        EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/cd0/Datas/loc/voix/" + language + "/" +
                                            fixtures::SampleVoiceName(line.dialogue, line.reply)))
            << line.dialogue << " " << line.reply << " " << language;
}

// Each text language says every reply in its own words: a line copied from the other language
// shows as a subtitle in the wrong one.
TEST(SampleData, EveryReplyIsTranslated) {
  const std::vector<fixtures::DialLineSpec> english = fixtures::SampleDialLines(),
                                            french = fixtures::SampleDialLinesFrench();
  ASSERT_EQ(english.size(), french.size());
  for (size_t i = 0; i < english.size(); ++i) {
    ASSERT_EQ(english[i].dialogue, french[i].dialogue);
    ASSERT_EQ(english[i].reply, french[i].reply);
    EXPECT_NE(english[i].text, french[i].text) << english[i].dialogue << " " << english[i].reply;
  }
}

}  // namespace
