// The real program run in the test's process on the sample data, without a window, on a clock
// stepped by the test's backend: a script waits for what the program shows, then presses keys and
// moves and clicks the mouse at places read from the menu pages, one step a frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/Task.h"
#include "app/ZorFile.h"
#include "app/ZorRandom.h"
#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "platform/FSound.h"
#include "platform/Gdi.h"
#include "platform/Platform.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorSaveRecord.h"
#include "scenario/ZorWarp.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/WrittenOnce.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/MenuSample.h"
#include "tests/writers/SaveRecord.h"
#include "tests/writers/ShellSample.h"
#include "tests/writers/SoundSample.h"
#include "tests/writers/VideoSample.h"
#include "tests/writers/WamWriter.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "ui/Menu.h"
#include "ui/ZorInventaire.h"

namespace testsupport {

// The current profile's record of its saves naming `slots`, the last written first, as the menus'
// saves write it: a save a test writes stands for one the game made.
inline void RecordSaves(const std::vector<int32_t>& slots) {
  ASSERT_TRUE(fixtures::WriteTextFile(std::string(ZorFile_NativePath(ZorSaveRecord_Path(ZorSave_GetProfil()))),
                                      fixtures::SaveRecordText(ZorSave_GetProfil(), slots)));
}

// One step of the script: once `ready` holds, `act` runs (at most one step a pass).
struct ScriptStep {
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

  std::vector<ScriptStep> steps;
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
  // Counts the program's questions for a quit request (long work asks between its steps).
  bool QuitPending() override {
    ++quitQuestions;
    return HeadlessBackend::QuitPending();
  }
  uint64_t quitQuestions = 0;

 private:
  bool inStep_ = false;
  uint64_t stepFrame_ = 0;
};

class ProgramScriptTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ResetDisplay();
    // The text device as a fresh process has it: the font files it read are known by identity,
    // and the sample copied here may take the inode numbers of an earlier test's deleted copy.
    platform::gdi::ResetForTests();
    // The scenario's values a fresh process starts from, whatever an earlier run in this one left.
    std::memset(Interp_Vars, 0, sizeof Interp_Vars);
    std::memset(Interp_Flags, 0, sizeof Interp_Flags);
    // No world's banks named, as the shut-down leaves them: an earlier test's, from its own folder,
    // would be opened again at a scene's load or a display change before the scenario names them.
    ZorInventaire_MainClose();
    ZorSujet_MainClose();
    // The sound the program's own choice under the headless backend gives: taken a device buffer
    // at a time as the stepped clock passes, so sounds end as they would on a device.
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    // The program's draws from a fixed seed rather than the time of the run; a test installs its
    // own source before Run() to choose them.
    previousRandom_ = ZorRandom_SetSource(ZorRandom_Seeded(2024));
    // The one-instance lock of a run is held until the process ends: each run has its own folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = runtime != nullptr;
    if (runtime) previousRuntime_ = runtime;
    setenv("XDG_RUNTIME_DIR", folder_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", previousRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    ZorRandom_SetSource(std::move(previousRandom_));
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    ResetDisplay();
    ShellTest::TearDown();
  }

  // The sample data the menus play on: the shell's, sounds, videos, dialogues, the in-game
  // interface and the menus.
  static bool WriteSample(const std::string& root) {
    return CopyOfWrittenFolder("program-sample", root, [](const std::string& dir) {
      return fixtures::WriteShellSample(dir) && fixtures::WriteSoundSample(dir) && fixtures::WriteVideoSample(dir) &&
             fixtures::WriteDialogueSample(dir) && fixtures::WriteInterfaceSample(dir) &&
             fixtures::WriteMenuSample(dir);
    });
  }

  // The sample's settings made to open the screen at width x (3/4 of the width).
  void SetScreenWidth(int width) {
    std::string cfg = Read("Datas/Zorvania4.cfg");
    const size_t at = cfg.find("800 600", cfg.find("Resolution"));
    ASSERT_NE(at, std::string::npos);
    cfg.replace(at, 7, std::to_string(width) + " " + std::to_string(width * 3 / 4));
    Write("Datas/Zorvania4.cfg", cfg);
  }

  // Runs the program in the test's folder until it ends; gives its exit code.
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
  // The name of the step the script stopped before, "" once it ran to its end.
  std::string StoppedBefore() const {
    if (script_ == nullptr) return "(not run)";
    return script_->next < script_->steps.size() ? script_->steps[script_->next].name : "";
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
  // The right button pressed and released on the same pass.
  void RightClick() {
    platform::Event e;
    e.type = platform::Event::Type::MouseButtonDown;
    e.button = 1;
    Push(e);
    e.type = platform::Event::Type::MouseButtonUp;
    Push(e);
  }
  void Quit() {
    platform::Event e;
    e.type = platform::Event::Type::Quit;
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

  static bool InView(int id) { return ZorMain_GetMode() == 3 && Interp_GetVar(InterpVar::kVue) == id; }
  // The sample's first chapter, in both its copies, with `from` replaced by `to`.
  void EditChapter(const std::string& from, const std::string& to) {
    for (const char* folder : {"cd0/Datas/scenar/", "Datas/scenar/"}) {
      const std::string chapter = folder + fixtures::ChapterFileName(0);
      std::string text = Read(chapter);
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << chapter;
      text.replace(at, from.size(), to);
      Write(chapter, text);
    }
  }
  // The villager of view 2's conversation gets a background, "vilvil201.jpg" (a copy of the clip
  // folder's "vil01.jpg"), and the conversation plays in person rather than in voice-over.
  void GiveTheVillagerABackground() {
    std::vector<fixtures::DialPersoSpec> persos = fixtures::SampleDialPersos();
    for (fixtures::DialPersoSpec& perso : persos)
      if (perso.name == "Villageois") perso.fonds = {"vil"};
    Write("cd1/Datas/binkdial/vilvil201.jpg", Read("cd1/Datas/binkdial/vil01.jpg"));
    for (const char* folder : {"cd0/Datas/scenar/", "Datas/scenar/"})
      Write(std::string(folder) + "info.txt", fixtures::DialInfoText(persos));
    EditChapter("%40 off", "%40");
  }
  // The sample's new game: the logo skipped, profile 1, its first view shown.
  void NewGame() {
    Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
    Then("first view", [] { return InView(1) && ZorNav_State().zoneUnderCentre != nullptr; }, [] {});
    Wait("first view shown", 5);
  }
  // A click on the door at the left of the sample's first view (its sound plays, and the
  // conversation waits in view 2), then back to the doorway.
  void KnockOnTheDoor() {
    Then("turn to the door", [] { return InView(1); }, [this] { TurnBy(-785); });
    Then("door", [] { return InView(1) && std::abs(Interp_GetVar(InterpVar::kAngleWarpX) - 90) <= 2; },
         [this] { Button(true); });
    Then("door (release)", [] { return true; }, [this] { Button(false); });
    Then("turn back", [] { return InView(1) && Interp_Flags[1] == 1; }, [this] { TurnBy(785); });
    Then("facing the doorway", [] { return InView(1) && std::abs(Interp_GetVar(InterpVar::kAngleWarpX)) <= 2; },
         [] {});
  }
  // Game save 2: the sample's game save 1 moved to view 5 of "autre.wam" (written here with that one
  // view), the profile's last save. It reads well, but chapter 0's initial block goes on to the
  // village, which has no view 5: its load is refused once that block has run.
  static void WriteASaveThatCannotBeEntered() {
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorFile_GetWamPath(CString("autre.wam")))),
                                    fixtures::WamBytes(fixtures::WamViewsScene({5}))));
    std::string text = ReadWholeFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))));
    const size_t wam = text.find("Wam = village.wam"), view = text.find("\nVue = ");
    ASSERT_NE(wam, std::string::npos);
    ASSERT_NE(view, std::string::npos);
    text.replace(view, text.find('\n', view + 1) - view, "\nVue = 5");
    text.replace(wam, 17, "Wam = autre.wam");
    ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(2))),
                                    std::vector<uint8_t>(text.begin(), text.end())));
    RecordSaves({2, 1});
  }
  // The mouse moved sideways by `dx` (the view turns).
  void TurnBy(int dx) {
    platform::Event e;
    e.type = platform::Event::Type::MouseMotion;
    e.dx = dx;
    Push(e);
  }

  static CElementInterface* E(MenuPage page, const char* name) { return Menu_GetPage(page).GetElement(name); }
  // The middle of a page's element on the screen.
  static bool Middle(MenuPage page, const char* name, int& x, int& y) {
    CElementInterface* e = E(page, name);
    int64_t left = 0, top = 0;
    if (e == nullptr || !e->GetPlace(left, top)) return false;
    x = static_cast<int>(left + e->w / 2);
    y = static_cast<int>(top + e->h / 2);
    return true;
  }
  static bool InMenu(int subState) {
    return ZorMain_GetMode() == 7 && Menu_State().subState == subState && Menu_State().stepState == 1;
  }
  static bool OnPage(int subState) { return ZorMain_GetMode() == 7 && Menu_State().subState == subState; }

  ScriptedBackend* script_ = nullptr;
  std::vector<ScriptStep> steps_;
  std::unique_ptr<platform::Backend> held_;

 private:
  std::string previousRuntime_;
  bool hadRuntime_ = false;
  std::function<int()> previousRandom_;
};

}  // namespace testsupport
