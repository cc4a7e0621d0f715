// The real program on the sample data, without a window, on a clock stepped by the test's backend:
// a script waits for what the program shows, then presses keys and moves and clicks the mouse at
// places read from the menu pages, one step a frame. The start-up logo is
// skipped by Escape, profile 1 starts a new game, the in-game menu saves it, a sound slider sets a
// volume that the next click on the main page writes, the option page takes the 800 x 600 screen
// to 1024 x 768, the second text language changes the tooltips, the load page lists the save and
// loads it back, and the credits end the program with Escape. Without its chapter file, a profile's
// new game ends the program with error 8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Task.h"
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
#include "tests/support/DisplayReset.h"
#include "tests/support/ShellFixture.h"
#include "app/ZorError.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/MenuSample.h"
#include "tests/writers/ShellSample.h"
#include "tests/writers/SoundSample.h"
#include "tests/writers/VideoSample.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "ui/Menu.h"

namespace {

// One step of the script: once `ready` holds, `act` runs (at most one step a pass).
struct Step {
  std::string name;
  std::function<bool()> ready;
  std::function<void()> act;
};

// A headless backend whose clock moves by itself: a hundredth of a second at every look that finds
// no event (the main loop's input pumps, the video player's), and by whatever the program sleeps.
// At such a look, once a frame has been shown since the last step, the script's next step runs
// when it is ready.
class ScriptedBackend final : public platform::HeadlessBackend {
 public:
  ScriptedBackend() : HeadlessBackend(ClockMode::Manual) {}

  std::vector<Step> steps;
  size_t next = 0;
  uint64_t passes = 0;
  uint64_t passLimit = 60000;

  bool PollEvent(platform::Event& event) override {
    if (HeadlessBackend::PollEvent(event)) return true;
    if (inStep_) return false;
    AdvanceClock(0.01);
    if (++passes == passLimit) {
      platform::Event quit;
      quit.type = platform::Event::Type::Quit;
      PushEvent(quit);
    } else if (FramesPresented() > stepFrame_ && next < steps.size() && steps[next].ready()) {
      // One step a frame: what a step sent has reached the game before the next one looks.
      stepFrame_ = FramesPresented();
      inStep_ = true;
      steps[next].act();
      inStep_ = false;
      ++next;
    }
    return HeadlessBackend::PollEvent(event);
  }
  // A wait for a task due at this very reading still moves the clock, or nothing would come due.
  void Sleep(double seconds) override { AdvanceClock(seconds > 0.001 ? seconds : 0.001); }

 private:
  bool inStep_ = false;
  uint64_t stepFrame_ = 0;
};

CElementInterface* E(MenuPage page, const char* name) { return Menu_GetPage(page).GetElement(name); }

// The middle of a page's element on the screen.
bool Middle(MenuPage page, const char* name, int& x, int& y) {
  CElementInterface* e = E(page, name);
  int64_t left = 0, top = 0;
  if (e == nullptr || !e->GetPlace(left, top)) return false;
  x = static_cast<int>(left + e->w / 2);
  y = static_cast<int>(top + e->h / 2);
  return true;
}

class MenuWalk : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    const std::string root = folder_.Path();
    ASSERT_TRUE(fixtures::WriteShellSample(root));
    ASSERT_TRUE(fixtures::WriteSoundSample(root));
    ASSERT_TRUE(fixtures::WriteVideoSample(root));
    ASSERT_TRUE(fixtures::WriteDialogueSample(root));
    ASSERT_TRUE(fixtures::WriteInterfaceSample(root));
    ASSERT_TRUE(fixtures::WriteMenuSample(root));
    testsupport::ResetDisplay();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
    // The one-instance lock of a run is held until the process ends: each run has its own folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = runtime != nullptr;
    if (runtime) previousRuntime_ = runtime;
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", previousRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    testsupport::ResetDisplay();
    ShellTest::TearDown();
  }

  // Runs the program until it ends; gives its exit code.
  int Run() {
    auto running = std::make_unique<ScriptedBackend>();
    script_ = running.get();
    script_->steps = std::move(steps_);
    auto outer = platform::Install(std::move(running));
    struct Exited {
      int code;
    };
    const auto previous = CApplication::SetExitFunction([](int code) { throw Exited{code}; });
    MainLoopReset();
    int code = -1000;
    try {
      CApplication application;
      application.Run({folder_.Path() + "/zorvania"});
    } catch (const Exited& e) {
      code = e.code;
    }
    CApplication::SetExitFunction(previous);
    MainLoopReset();
    ZorError_ClearFatal();
    held_ = platform::Install(std::move(outer));
    return code;
  }

  void Then(std::string name, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(name), std::move(ready), std::move(act)});
  }
  void Push(const platform::Event& e) { script_->PushEvent(e); }
  void Key(int code) {
    platform::Event down;
    down.type = platform::Event::Type::KeyDown;
    down.key = code;
    Push(down);
    platform::Event up = down;
    up.type = platform::Event::Type::KeyUp;
    Push(up);
  }
  void MoveTo(int x, int y) {
    platform::Event e;
    e.type = platform::Event::Type::MouseMotion;
    e.dx = x - ZorWarp_Mouse().cursorX;
    e.dy = y - ZorWarp_Mouse().cursorY;
    e.x = x;
    e.y = y;
    Push(e);
  }
  void Button(bool down) {
    platform::Event e;
    e.type = down ? platform::Event::Type::MouseButtonDown : platform::Event::Type::MouseButtonUp;
    e.button = 0;
    Push(e);
  }
  // A click on a page's element once `ready` holds: the pointer moves there, the button goes
  // down on the next pass and up on the one after.
  void ClickOn(const std::string& name, std::function<bool()> ready, MenuPage page, const char* element) {
    Then(name, std::move(ready), [this, page, element] {
      int x = 0, y = 0;
      EXPECT_TRUE(Middle(page, element, x, y)) << element;
      MoveTo(x, y);
    });
    Then(name + " (press)", [] { return true; }, [this] { Button(true); });
    Then(name + " (release)", [] { return true; }, [this] { Button(false); });
  }
  // Holds until `passes` more passes have gone.
  void Wait(const std::string& name, uint64_t passes) {
    auto until = std::make_shared<uint64_t>(0);
    Then(name, [] { return true; }, [this, until, passes] { *until = script_->passes + passes; });
    Then(name + " (done)", [this, until] { return script_->passes >= *until; }, [] {});
  }
  static bool InMenu(int subState) {
    return ZorMain_GetMode() == 7 && Menu_State().subState == subState && Menu_State().stepState == 1;
  }
  static bool OnPage(int subState) { return ZorMain_GetMode() == 7 && Menu_State().subState == subState; }
  std::string Cfg() const { return testsupport::ReadWholeFile(folder_.Path() + "/Datas/Zorvania4.cfg"); }

  ScriptedBackend* script_ = nullptr;
  std::vector<Step> steps_;
  std::unique_ptr<platform::Backend> held_;
  std::string previousRuntime_;
  bool hadRuntime_ = false;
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
  Then("saved", [] { return OnPage(1); }, [this] {
    const CString save = ZorSave_ListSaves();
    ASSERT_NE(save, "Rien");
    EXPECT_TRUE(std::filesystem::exists(ZorFile_NativePath(ZorSave_ThumbnailPath(save))));
    Interp_Flags[77] = 0;
  });
  // The music slider dragged to its left end: volume 0, written at the next main-page click.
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
  EXPECT_EQ(script_->next, script_->steps.size())
      << "stopped before: " << (script_->next < script_->steps.size() ? script_->steps[script_->next].name : "");
  // The configuration written on the way out, with the choices made.
  const std::string cfg = Cfg();
  EXPECT_NE(cfg.find("SousTitre\t\t= fra\r\n"), std::string::npos);
  EXPECT_EQ(cfg.find("Resolution"), std::string::npos);  // 1024 x 768, the default
  EXPECT_NE(cfg.find("MusicVolume1\t\t= 0\r\n"), std::string::npos);
}

// The start page's profile 1 begins chapter 0; without its file the program ends with the data
// error box (error 8) and exit code 1.
TEST_F(MenuWalk, AProfilesMissingChapterEndsWithError8) {
  for (const char* folder : {"/cd0/Datas/scenar/", "/Datas/scenar/"})
    std::filesystem::remove(folder_.Path() + folder + fixtures::ChapterFileName(0));
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(script_->next, script_->steps.size());
  ASSERT_EQ(script_->MessageBoxes().size(), 1u);
  EXPECT_EQ(script_->MessageBoxes()[0].second, "Fichier de donnees absent ou incorrect.");
  EXPECT_TRUE(Logged("Fichier scenar non trouve"));
}

}  // namespace
