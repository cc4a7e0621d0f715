// The texts of a cut-scene in the real program: profile 1's new game plays the chapter's cut-scene
// with its caption through the main loop, headless on the stepped clock.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "platform/Gdi.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorWarp.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/CutSceneText.h"
#include "tests/writers/SaveFile.h"
#include "tests/writers/VideoSample.h"
#include "ui/Menu.h"

namespace gdi = platform::gdi;

namespace {

class CutSceneText : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }
  void TearDown() override {
    gdi::SetTextProbe(nullptr);
    ProgramScriptTest::TearDown();
  }
};

// A long caption (58 KB, under its cap) fades in and out over many frames: the text device lays it
// out once, not again at every frame (and twice a frame, measured then drawn).
TEST_F(CutSceneText, ALongCaptionIsLaidOutOnce) {
  std::string caption;
  for (int i = 0; i < 2000; ++i) caption += "The village, in the morning. ";
  ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/cd0/Datas/loc/text/gbr/intro.txt",
                                      fixtures::CaptionFileText({{5, 40, caption}})));
  gdi::TextProbe probe;
  gdi::SetTextProbe(&probe);
  auto shown = std::make_shared<int>(0);
  auto lastPass = std::make_shared<uint64_t>(0);
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 10);
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("cut-scene", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCaption().present; }, [] {});
  Then("first view",
       [this, shown, lastPass] {
         if (ZorMain_GetMode() == 5 && ZorDial_GetSousTitre().shown && script_->passes != *lastPass) {
           *lastPass = script_->passes;
           ++*shown;
         }
         return ZorMain_GetMode() == 3 && Interp_GetVar(InterpVar::kVue) == 1;
       },
       [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_GE(*shown, 20);
  // The caption once, and the few short texts of the menus.
  EXPECT_GE(probe.charsLaidOut, caption.size());
  EXPECT_LT(probe.charsLaidOut, caption.size() + caption.size() / 2);
}

// A game left for the start page while a light conversation runs over its view, and a new game
// started there: the conversation ends with the game it belonged to, so its reply is not drawn
// over the new game's cut-scene, and the cut-scene's long caption is laid out once (the two texts
// in turn at every frame laid the caption out again each time).
TEST_F(CutSceneText, ANewGameEndsTheConversationOfTheGameLeft) {
  std::string caption;
  for (int i = 0; i < 2000; ++i) caption += "The village, in the morning. ";
  ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/cd0/Datas/loc/text/gbr/intro.txt",
                                      fixtures::CaptionFileText({{5, 40, caption}})));
  // The view's timed block starts a light conversation (replies 1 and 2 voiced).
  EditChapter("/set(STARTMUSIK=couche1, village)", "/set(DIAL=12 light)");
  gdi::TextProbe probe;
  auto inCutScene = std::make_shared<bool>(true);
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 10);
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("conversation", [] { return ZorMain_GetMode() == 3 && ZorDial_IsRunning() && ZorDial_IsLight(); },
       [this] { Key(1); });
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  Then("back on the start page", [] { return OnPage(0) && ZorMain_GetMode() == 7; },
       [&probe] { gdi::SetTextProbe(&probe); });
  ClickOn("profile 1 again", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("new cut-scene", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCaption().present; }, [] {});
  Then("first view",
       [inCutScene] {
         if (ZorMain_GetMode() == 5 && ZorDial_IsRunning()) *inCutScene = false;
         return ZorMain_GetMode() == 3 && Interp_GetVar(InterpVar::kVue) == 1;
       },
       [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_TRUE(*inCutScene) << "the conversation ran on over the new game's cut-scene";
  EXPECT_GE(probe.charsLaidOut, caption.size());
  EXPECT_LT(probe.charsLaidOut, caption.size() + caption.size() / 2);
}

// A save loaded from the menus while a light conversation of the running game goes on over them:
// the conversation ends with the game the load replaces, rather than running on in the saved view.
TEST_F(CutSceneText, ALoadEndsTheConversationOfTheGameItReplaces) {
  // View 1's timed block starts the conversation; the save is of view 3, where none starts.
  EditChapter("/set(STARTMUSIK=couche1, village)", "/set(DIAL=12 light)");
  auto conversedInView3 = std::make_shared<bool>(false);
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 10);
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("conversation", [] { return ZorMain_GetMode() == 3 && ZorDial_IsRunning() && ZorDial_IsLight(); },
       [this] {
         fixtures::SaveFileState view3;
         view3.vue = 3;
         EXPECT_TRUE(fixtures::WriteTextFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))),
                                             fixtures::SaveFileText(view3)));
         Key(1);
       });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("view 3's save", [] { return OnPage(2) && Menu_State().saveCount == 1; }, MenuPage::kLoad, "SAVE1");
  Then("view 3", [] { return ZorMain_GetMode() == 3 && ZorWarp_GetVueNumber() == 3; }, [] {});
  Then("a while in view 3",
       [this, conversedInView3, start = std::make_shared<uint64_t>(0)] {
         if (*start == 0) *start = script_->passes;
         if (ZorDial_IsRunning()) *conversedInView3 = true;
         return script_->passes >= *start + 30;
       },
       [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_FALSE(*conversedInView3) << "view 1's conversation ran on in the loaded view 3";
}

// A caption file with lines that are no caption (a word in place of the file, a word after the
// comments, a word after the caption, the caption behind a byte-order mark): one warning names the
// file and the first such line, and the new game's cut-scene plays to its end, with the caption
// that the file's "#NEW" lines give, if any, and no box.
struct DamagedCaption {
  const char* name;
  std::string text;
  int line;
  bool caption;
};

void PrintTo(const DamagedCaption& c, std::ostream* out) { *out << c.name; }

class DamagedCaptionFile : public CutSceneText, public ::testing::WithParamInterface<DamagedCaption> {};

TEST_P(DamagedCaptionFile, IsToldOnceAndTheCutScenePlaysOn) {
  const DamagedCaption& c = GetParam();
  ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/cd0/Datas/loc/text/gbr/intro.txt", c.text));
  auto path = std::make_shared<std::string>();
  auto caption = std::make_shared<bool>(false);
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 10);
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("cut-scene", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [path, caption] {
    *path = ZorFile_GetTextPath(CString("intro.txt")).c_str();
    *caption = ZorBink_GetCaption().present;
  });
  Then("first view", [] { return ZorMain_GetMode() == 3 && Interp_GetVar(InterpVar::kVue) == 1; }, [this] {
    // Played to its last frame, not skipped.
    EXPECT_EQ(Interp_GetVar(InterpVar::kNumFrameVideo), fixtures::kSampleIntroFrames);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_EQ(*caption, c.caption);
  int told = 0;
  for (const std::string& line : testsupport::CapturedLines())
    told += line.find("lecture code #NEW non trouve") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(Logged("ZorBink_LoadTexteFile() : " + *path + " : ligne " + std::to_string(c.line) +
                     " : lecture code #NEW non trouve"));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DamagedCaptionFile,
    ::testing::Values(
        DamagedCaption{"AWord", "bonjour", 1, false},
        DamagedCaption{"AfterTheComments", "// titre\r\n\r\nbonjour\r\nencore\r\n", 3, false},
        DamagedCaption{"AfterTheCaption", fixtures::CaptionFileText({{5, 40, "Le village"}}) + "bonjour\r\n", 2, true},
        DamagedCaption{"BehindAByteOrderMark", "\xEF\xBB\xBF" + fixtures::CaptionFileText({{5, 40, "Le village"}}), 1,
                       false}),
    [](const ::testing::TestParamInfo<DamagedCaption>& info) { return std::string(info.param.name); });

}  // namespace
