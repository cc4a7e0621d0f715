// The real program on the sample data, without a window, driven by a script. The start-up logo is
// skipped by Escape, profile 1 starts a new game, the in-game menu saves it, a sound slider sets a
// volume that the next click on the main page writes, the option page takes the 800 x 600 screen
// to 1024 x 768, the second text language changes the tooltips, the load page lists the save and
// loads it back, and the credits end the program with Escape. Without its chapter file, a profile's
// new game ends the program with error 8.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "platform/Platform.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorWarp.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ChapterFile.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "ui/Menu.h"

namespace {

class MenuWalk : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }
  std::string Cfg() const { return testsupport::ReadWholeFile(folder_.Path() + "/Datas/Zorvania4.cfg"); }
  // From the main page, the sound page's music slider dragged to its left end (volume 0), and back.
  void MusicToZero() {
    ClickOn("sound page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OUTIL");
    Then("slider", [] { return InMenu(4); }, [this] {
      CElementInterface* s = E(MenuPage::kOutil, "SL_MUSIC");
      int64_t left = 0, top = 0;
      ASSERT_TRUE(s != nullptr && s->GetPlace(left, top));
      MoveTo(static_cast<int>(left + s->w / 2), static_cast<int>(top + s->h / 2));
    });
    Then("slider pressed", [] { return true; }, [this] { Button(true); });
    Then("slider dragged", [] { return true; }, [this] {
      int64_t left = 0, top = 0;
      E(MenuPage::kOutil, "SL_MUSIC")->GetPlace(left, top);
      MoveTo(static_cast<int>(left + 1), ZorWarp_Mouse().cursorY);
    });
    Then("slider released", [] { return ZorSound_GetMusicVolume() == 0.0f; }, [this] { Button(false); });
    ClickOn("back from sound", [] { return InMenu(4); }, MenuPage::kOutil, "BT_BACK");
  }
};

TEST_F(MenuWalk, FromTheLogoThroughAGameSavedAndLoadedToTheCredits) {
  // The logo plays; Escape skips it, and the start page does not take that Escape again.
  Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Wait("after the logo", 20);
  Then("start page", [] { return ZorMain_GetMode() == 7; }, [] {
    EXPECT_EQ(Menu_State().subState, 0);
  });
  // Profile 1: a new game at chapter 0.
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {
    EXPECT_EQ(ZorSave_GetProfil(), 1);
    EXPECT_EQ(Interp_GetCurrentChapter(), 0);
    // A mark of this game, to find again once the save is loaded back.
    Interp_Flags[77] = 1;
  });
  Wait("playing", 25);
  Then("Escape in the game", [] { return true; }, [this] { Key(1); });
  // Save, Yes: a save and its thumbnail.
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Then("saved", [] { return OnPage(1); }, [] {
    const CString save = ZorSave_ListSaves();
    ASSERT_NE(save, "Rien");
    EXPECT_TRUE(std::filesystem::exists(ZorFile_NativePath(ZorSave_ThumbnailPath(save))));
    Interp_Flags[77] = 0;
  });
  // The music slider dragged to its left end: volume 0, written at the next main-page click.
  MusicToZero();
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  Then("volume written", [] { return InMenu(5); }, [this] {
    EXPECT_NE(Cfg().find("MusicVolume1\t\t= 0\r\n"), std::string::npos);
  });
  // 800 -> 1024: the display is opened again and the pages take the 1024 folder's sprites.
  ClickOn("resolution", [] { return InMenu(5); }, MenuPage::kOption, "BT_RESOLUTION");
  ClickOn("back from options", [] { return InMenu(5) && E(MenuPage::kOption, "BT_RESOLUTION")->frame == 2; },
          MenuPage::kOption, "BT_BACK");
  Then("1024 x 768", [] { return OnPage(1); }, [] {
    EXPECT_EQ(ZorDisplay_GetScreenWidth(), 1024);
    EXPECT_EQ(ZorDisplay_GetScreenHeight(), 768);
    SprSize size{0, 0};
    Spr_Gett(E(MenuPage::kPrinc, "FOND")->sprite, 0, &size);
    EXPECT_EQ(size.width, 1024);
  });
  // The second text language: the main page's tooltips in French.
  ClickOn("options again", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  ClickOn("languages", [] { return InMenu(5); }, MenuPage::kOption, "BT_LANGUE");
  ClickOn("next text language", [] { return InMenu(6); }, MenuPage::kLangue, "BT_ST_DN");
  ClickOn("back from languages", [] { return InMenu(6) && ZorMain_GetSubtitleLanguage() == "fra"; },
          MenuPage::kLangue, "BT_BACK");
  ClickOn("back to the main page", [] { return InMenu(5); }, MenuPage::kOption, "BT_BACK");
  Then("French tooltips", [] { return OnPage(1); }, [this] {
    EXPECT_EQ(E(MenuPage::kPrinc, "BT_LOAD")->Bulle(), "Charger une partie");
    int x = 0, y = 0;
    ASSERT_TRUE(Middle(MenuPage::kPrinc, "BT_LOAD", x, y));
    MoveTo(x, y);
  });
  Then("tooltip shown",
       [] { return Element_GetBulleShown() && Menu_GetPage(MenuPage::kPrinc).tooltip == E(MenuPage::kPrinc, "BT_LOAD"); },
       [] {});
  // The load page lists the save first; its slot loads it back.
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  Then("listed", [] { return InMenu(2) && E(MenuPage::kLoad, "SPR_SAVE1")->sprite != nullptr; }, [] {
    EXPECT_EQ(Menu_State().saveCount, 1);
    EXPECT_EQ(Menu_State().labels[0], ZorSave_ReadHeader(ZorSave_ListSaves()));
  });
  ClickOn("slot 1", [] { return InMenu(2); }, MenuPage::kLoad, "SAVE1");
  // The chapter's opening cut-scene, which the load starts again, plays before the panorama.
  Then("loaded", [] { return ZorMain_GetMode() == 3; }, [] {
    EXPECT_EQ(Interp_Flags[77], 1);
    EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
  });
  Wait("playing again", 25);
  // Escape, Quit, Quit: the credits; Escape there ends the program.
  Then("Escape again", [] { return true; }, [this] { Key(1); });
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  ClickOn("quit", [] { return OnPage(0); }, MenuPage::kDebut, "BT_QUIT");
  Then("credits", [] { return OnPage(9); }, [this] { Key(1); });

  EXPECT_EQ(Run(), 0);
  ASSERT_NE(script_, nullptr);
  EXPECT_EQ(StoppedBefore(), "");
  // The configuration written on the way out, with the choices made.
  const std::string cfg = Cfg();
  EXPECT_NE(cfg.find("SousTitre\t\t= fra\r\n"), std::string::npos);
  EXPECT_EQ(cfg.find("Resolution"), std::string::npos);  // 1024 x 768, the default
  EXPECT_NE(cfg.find("MusicVolume1\t\t= 0\r\n"), std::string::npos);
}

// A start-up in a process where an earlier run quit on the language page, over the start page,
// begins at the logo and the start page again, and profile 1 starts the game.
TEST_F(MenuWalk, AStartAfterARunThatQuitInTheMenusBeginsAtTheStartPage) {
  auto toStartPage = [this] {
    Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    Wait("after the logo", 20);
    Then("start page", [] { return ZorMain_GetMode() == 7 && OnPage(0); }, [] {});
  };
  toStartPage();
  Then("main page", [] { return true; }, [this] { Key(1); });
  ClickOn("option page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OPTION");
  ClickOn("languages", [] { return InMenu(5); }, MenuPage::kOption, "BT_LANGUE");
  Then("quit on the language page", [] { return InMenu(6); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");

  // What a later test in this process starts from: the display closed, and a lock of its own
  // (the first run's is held until the process ends).
  testsupport::ResetDisplay();
  const std::string runtime = folder_.Path() + "/second";
  std::filesystem::create_directory(runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  toStartPage();
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// The start page's profile 1 begins chapter 0; without its file the program ends with the data
// error box (error 8) and exit code 1.
TEST_F(MenuWalk, AProfilesMissingChapterEndsWithError8) {
  for (const char* folder : {"/cd0/Datas/scenar/", "/Datas/scenar/"})
    std::filesystem::remove(folder_.Path() + folder + fixtures::ChapterFileName(0));
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(StoppedBefore(), "");
  ASSERT_EQ(script_->MessageBoxes().size(), 1u);
  EXPECT_EQ(script_->MessageBoxes()[0].second, "Data file missing or damaged.");
  EXPECT_TRUE(Logged("Fichier scenar non trouve"));
}


// The window closed while the logo plays on a surface of the video's own size: the configuration
// written keeps the screen's size.
TEST_F(MenuWalk, AWindowClosedDuringAVideoKeepsTheScreensSize) {
  Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] {
    ASSERT_NE(ZorDisplay_GetStretchSurface(), nullptr);
    EXPECT_NE(ZorDisplay_GetWidth(), 800);
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_NE(Cfg().find("Resolution\t\t= 800 600\r\n"), std::string::npos) << Cfg();
}

// Every notch of every sound slider, set on the sound page, shows again when the page reopens in
// the same run and after a restart that reads the configuration file back, and the file keeps the
// volume the notch set. Run r puts slider i on notch (r + 4 i) mod 15, so fifteen runs pass every
// slider over every notch; each run first checks what the run before it left.
TEST_F(MenuWalk, EverySoundSliderNotchReopensWhereItWasLeftAfterARestart) {
  constexpr int kNotches = 15;
  static constexpr const char* kSliders[4] = {"SL_VOICE", "SL_SFX", "SL_MUSIC", "SL_MASTER"};
  static constexpr const char* kKeys[4] = {"VoicesVolume", "SFXVolume", "MusicVolume1", "GlobalVolume"};
  auto notchOf = [](int run, int slider) { return (run + 4 * slider) % kNotches; };
  // What a notch sets, and what the configuration file keeps of it: the whole part of notch x 6.6666665.
  auto volumeOf = [](int notch) { return static_cast<int>(static_cast<float>(notch) * 6.6666665f); };
  auto showsNotches = [notchOf](int run, const char* when) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(E(MenuPage::kOutil, kSliders[i])->frame, notchOf(run, i)) << kSliders[i] << " " << when << " " << run;
  };
  auto stored = [this](const char* key) {
    const std::string cfg = Cfg();
    const size_t at = cfg.find(std::string(key) + "\t");
    if (at == std::string::npos) return -1;
    return std::atoi(cfg.c_str() + cfg.find('=', at) + 1);
  };
  for (int run = 0; run <= kNotches; ++run) {
    if (run > 0) {
      // A new process: the display closed, a lock of its own, and volumes in memory that are none
      // of the notches left, so that only the file can give them back.
      testsupport::ResetDisplay();
      const std::string runtime = folder_.Path() + "/run" + std::to_string(run);
      std::filesystem::create_directory(runtime);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ZorSound_SetVoicesVolume(volumeOf((notchOf(run - 1, 0) + 7) % kNotches));
      ZorSound_SetSfxVolume(volumeOf((notchOf(run - 1, 1) + 7) % kNotches));
      ZorSound_SetMusicVolume(static_cast<float>(volumeOf((notchOf(run - 1, 2) + 7) % kNotches)));
      ZorSound_SetMasterVolume(static_cast<float>(volumeOf((notchOf(run - 1, 3) + 7) % kNotches)));
    }
    Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    Wait("after the logo", 20);
    Then("start page", [] { return ZorMain_GetMode() == 7 && OnPage(0); }, [this] { Key(1); });
    ClickOn("sound page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OUTIL");
    Then("reopened after the restart", [] { return InMenu(4); }, [=] {
      if (run > 0) showsNotches(run - 1, "after the restart");
    });
    if (run < kNotches) {
      for (int i = 0; i < 4; ++i) {
        const int notch = notchOf(run, i);
        // The pointer where the slider reads that notch, its travel scaled to the screen's width.
        Then(std::string("to the notch of ") + kSliders[i], [] { return true; }, [this, i, notch] {
          CElementInterface* s = E(MenuPage::kOutil, kSliders[i]);
          int x = 0, y = 0;
          ASSERT_TRUE(Middle(MenuPage::kOutil, kSliders[i], x, y));
          const int width = ZorDisplay_GetScreenWidth();
          const double scale = width == 640 ? 0.625 : width == 800 ? 0.78125 : 1.0;
          const int lower = static_cast<int>(s->xmin * scale), upper = static_cast<int>(s->xmax * scale);
          MoveTo(lower + (notch * (upper - lower) + s->frameCount - 1) / s->frameCount, y);
        });
        Then(std::string("press on ") + kSliders[i], [] { return true; }, [this] { Button(true); });
        Then(std::string("release on ") + kSliders[i], [] { return true; }, [this, i, notch] {
          EXPECT_EQ(E(MenuPage::kOutil, kSliders[i])->frame, notch) << kSliders[i];
          Button(false);
        });
      }
      ClickOn("back", [] { return InMenu(4); }, MenuPage::kOutil, "BT_BACK");
      ClickOn("sound page again", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_OUTIL");
      Then("reopened in the run", [] { return InMenu(4); }, [=] { showsNotches(run, "in the run"); });
    }
    ClickOn("back again", [] { return InMenu(4); }, MenuPage::kOutil, "BT_BACK");
    Then("window closed", [] { return OnPage(1); }, [this] { Quit(); });
    ASSERT_EQ(Run(), 0) << run;
    ASSERT_EQ(StoppedBefore(), "") << run;
    if (run < kNotches) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(stored(kKeys[i]), volumeOf(notchOf(run, i))) << kKeys[i] << " " << run;
    }
  }
}

// How a run that changed a volume in the menus ends.
enum class RunEnd { kWindowClosed, kSigterm, kInterrupt, kFatalError };

class MenuWalkEnd : public MenuWalk, public ::testing::WithParamInterface<RunEnd> {
 protected:
  void TearDown() override {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    MenuWalk::TearDown();
  }
};

// The music volume set to 0 on the sound page in a game, the menus left with Escape: every orderly
// end (the window closed, SIGTERM, Ctrl-C) keeps it in the configuration file; a fatal error (a
// profile's chapter missing, the volume changed on the way there) writes nothing.
TEST_P(MenuWalkEnd, AVolumeSetInTheMenusIsKeptAtEveryOrderlyEnd) {
  const RunEnd end = GetParam();
  const std::string kept = "MusicVolume1\t\t= 0\r\n";
  // The signals as the program takes them.
  platform::PostQuitOnSignals();
  Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Wait("after the logo", 20);
  Then("start page", [] { return OnPage(0) && ZorMain_GetMode() == 7; }, [] {});
  if (end == RunEnd::kFatalError) {
    for (const char* folder : {"/cd0/Datas/scenar/", "/Datas/scenar/"})
      std::filesystem::remove(folder_.Path() + folder + fixtures::ChapterFileName(0));
    Then("main page", [] { return true; }, [this] { Key(1); });
    MusicToZero();
    Then("Escape to the start page", [] { return OnPage(1); }, [this] { Key(1); });
    ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(StoppedBefore(), "");
    EXPECT_TRUE(Logged("Fichier scenar non trouve"));
    EXPECT_EQ(Cfg().find("MusicVolume1"), std::string::npos);
    return;
  }
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  Then("Escape in the game", [] { return ZorMain_GetMode() == 3; }, [this] { Key(1); });
  MusicToZero();
  Then("Escape back to the game", [] { return OnPage(1); }, [this] { Key(1); });
  Then("in the game again", [] { return ZorMain_GetMode() == 3; }, [this, end, kept] {
    // Not written yet: no click on the main page since the change.
    EXPECT_EQ(Cfg().find(kept), std::string::npos);
    if (end == RunEnd::kWindowClosed) Quit();
    if (end == RunEnd::kSigterm) std::raise(SIGTERM);
    if (end == RunEnd::kInterrupt) std::raise(SIGINT);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  EXPECT_NE(Cfg().find(kept), std::string::npos);
}

std::string RunEndName(const ::testing::TestParamInfo<RunEnd>& info) {
  switch (info.param) {
    case RunEnd::kWindowClosed: return "WindowClosed";
    case RunEnd::kSigterm: return "Sigterm";
    case RunEnd::kInterrupt: return "Interrupt";
    case RunEnd::kFatalError: return "FatalError";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Ends, MenuWalkEnd,
                         ::testing::Values(RunEnd::kWindowClosed, RunEnd::kSigterm, RunEnd::kInterrupt,
                                           RunEnd::kFatalError),
                         RunEndName);

}  // namespace
