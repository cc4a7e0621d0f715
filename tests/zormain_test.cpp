#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "app/Application.h"
#include "app/Task.h"
#include "app/ZorConfig.h"
#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/ConfigFile.h"
#include "tests/writers/ShellSample.h"

namespace {

using testsupport::CapturedLines;
using testsupport::ShellTest;

class ZorMainTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime) previousRuntime_ = runtime;
    hadRuntime_ = runtime != nullptr;
    setenv("XDG_RUNTIME_DIR", folder_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", previousRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    ShellTest::TearDown();
  }

 private:
  std::string previousRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(ZorMainTest, SetModeGivesThePreviousMode) {
  ZorMain_SetMode(3);
  EXPECT_EQ(ZorMain_SetMode(7), 3);
  EXPECT_EQ(ZorMain_GetMode(), 7);
  EXPECT_EQ(ZorMain_SetMode(3), 7);
}

TEST_F(ZorMainTest, FrameWarnsOnceForAModeWhoseOwnerIsMissing) {
  ZorConfig_Get().logFile = true;
  CTask task;
  // Modes without a per-frame call, and modes outside 1 to 21, run nothing.
  for (int mode : {0, 4, 11, 12, 22, -1}) {
    ZorMain_SetMode(mode);
    ZorMain_Frame(task);
  }
  EXPECT_TRUE(CapturedLines().empty());
  for (int mode : {1, 1, 1, 14, 14, 0, 1}) {
    ZorMain_SetMode(mode);
    ZorMain_Frame(task);
  }
  ASSERT_EQ(CapturedLines().size(), 3u);
  EXPECT_EQ(CapturedLines()[0], "<<< erreur : ZorMain_Frame() : mode 1 sans module >>>\n");
  EXPECT_EQ(CapturedLines()[1], "<<< erreur : ZorMain_Frame() : mode 14 sans module >>>\n");
  EXPECT_EQ(CapturedLines()[2], "<<< erreur : ZorMain_Frame() : mode 1 sans module >>>\n");
}

TEST_F(ZorMainTest, FatalErrorDuringShutDownDoesNotRunTheClosesAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct Exited {};
        ZorConfig_Get().logFile = true;
        CApplication::SetExitFunction([](int) { throw Exited{}; });
        try {
          ZorMain_Quit(0);
        } catch (const Exited&) {
        }
        // A close reporting a fatal error once the shut-down has begun: the process ends with
        // code 1 and the report of the closes is not written again.
        CApplication::SetExitFunction([](int code) {
          int reports = 0;
          for (const std::string& line : CapturedLines())
            if (line.find("debug_check_all") != std::string::npos) ++reports;
          std::_Exit(code == 1 && reports == 1 ? 42 : 43);
        });
        ZorError_Fatal("pendant la fermeture");
      },
      testing::ExitedWithCode(42), "");
}

TEST_F(ZorMainTest, OneInstancePerTitle) {
  EXPECT_FALSE(ZorMain_IsAlreadyRunning("Zorvania test A"));
  EXPECT_TRUE(ZorMain_IsAlreadyRunning("Zorvania test A"));
  EXPECT_FALSE(ZorMain_IsAlreadyRunning("Zorvania test B"));
}

TEST_F(ZorMainTest, StartUpTakesTheSettingsFileAndRunsFrames) {
  fixtures::SettingsValues settings{"usa", "CD", "fra"};
  ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path(), settings));
  // The configuration's Version gives way to the settings file's; its Langue stays.
  Write("Datas/Zorvania4.cfg",
        fixtures::ConfigFileText({{"Version", "DVD"}, {"SousTitre", "deu"}, {"LogFile", "true"}}));
  // The scheduler needs a clock that moves.
  auto backend = std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real);
  backend->QuitAfterIdlePolls(20);
  platform::HeadlessBackend* running = backend.get();
  auto outer = platform::Install(std::move(backend));
  struct Exited {
    int code;
  };
  const auto previous = CApplication::SetExitFunction([](int code) { throw Exited{code}; });
  MainLoopReset();
  try {
    CApplication application;
    application.Run({folder_.Path() + "/zorvania"});
  } catch (const Exited& e) {
    EXPECT_EQ(e.code, 0);
  }
  CApplication::SetExitFunction(previous);
  MainLoopReset();
  EXPECT_FALSE(running->CursorVisible());
  platform::Install(std::move(outer));

  EXPECT_STREQ(ZorMain_GetProgramFolder().c_str(), (folder_.Path() + "/").c_str());
  EXPECT_STREQ(ZorMain_GetEdition().c_str(), "CD");
  EXPECT_STREQ(ZorMain_GetVoiceLanguage().c_str(), "usa");
  EXPECT_STREQ(ZorMain_GetVoiceLanguageFolder().c_str(), "usa\\");
  EXPECT_STREQ(ZorMain_GetRegistryVoiceLanguage().c_str(), "usa");
  EXPECT_STREQ(ZorMain_GetSubtitleLanguage().c_str(), "deu");
  EXPECT_STREQ(ZorMain_GetRegistrySubtitleLanguage().c_str(), "");
  EXPECT_STREQ(ZorMain_GetWindowTitle().c_str(), "Zorvania Odyssey");
  EXPECT_EQ(ZorMain_GetMode(), 1);
  EXPECT_EQ(ZorConfig_Get().warpRes, 768);
  EXPECT_EQ(ZorConfig_Get().runningProfile, -1);
  EXPECT_TRUE(Exists("Datas/zorvania4.log"));
}

}  // namespace
