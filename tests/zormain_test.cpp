#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Cpu.h"
#include "app/DirectDraw.h"
#include "app/Task.h"
#include "app/ZorConfig.h"
#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "gfx/PixelRoutines.h"
#include "platform/DirectDraw.h"
#include "tests/support/DisplayReset.h"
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
    testsupport::ResetDisplay();
  }
  void TearDown() override {
    testsupport::ResetDisplay();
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

TEST_F(ZorMainTest, FrameRunsNothingForModesWithoutACall) {
  testsupport::OpenDefaultDisplay();
  CapturedLines().clear();  // the display's own start-up lines
  ZorConfig_Get().logFile = true;
  CTask task;
  // Modes without a per-frame call, and modes outside 1 to 21, run nothing (4 and 11 go to the
  // mini-games' dispatcher, tested with it).
  for (int mode : {0, 12, 22, -1}) {
    ZorMain_SetMode(mode);
    ZorMain_Frame(task);
  }
  EXPECT_TRUE(CapturedLines().empty());
}

TEST_F(ZorMainTest, FrameWithTheDisplayInactiveRunsNoMode) {
  ZorConfig_Get().logFile = true;
  CTask task;
  // No display open: nothing is active, so the panorama's frame (which would need the scenario's
  // names) never runs.
  ASSERT_FALSE(ZorDisplay_IsActive());
  ZorMain_SetMode(3);
  ZorMain_Frame(task);
  EXPECT_TRUE(CapturedLines().empty());
  EXPECT_GE(ZorMain_GetFrameTime(), 0.0f);
  EXPECT_LT(ZorMain_GetFrameTime(), 0.1f);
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
  EXPECT_TRUE(CapturedLines().empty());
  EXPECT_TRUE(ZorMain_IsAlreadyRunning("Zorvania test A"));
  // The second instance says why it ends.
  EXPECT_EQ(CapturedLines(), std::vector<std::string>{"Zorvania test A is already running (its lock file " +
                                                      folder_.Path() + "/Zorvania test A.lock is held)\n"});
  EXPECT_FALSE(ZorMain_IsAlreadyRunning("Zorvania test B"));
}

// Without a runtime folder the lock goes to a folder of the user's own in the temporary folder.
TEST_F(ZorMainTest, WithoutARuntimeFolderTheLockIsInAFolderOfTheUsersOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static std::string temporary;
  temporary = folder_.Path();
  // In a process of its own: the temporary folder is the whole process's setting.
  EXPECT_EXIT(
      {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", temporary.c_str(), 1);
        const bool running = ZorMain_IsAlreadyRunning("Zorvania test D");
        const std::string folder = temporary + "/zorvania-" + std::to_string(geteuid());
        struct stat info {};
        const bool own = lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                         (info.st_mode & 0777) == 0700 && info.st_uid == geteuid();
        const bool locked = std::filesystem::exists(folder + "/Zorvania test D.lock");
        std::_Exit(!running && own && locked ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

// A lock that cannot be taken is a fatal error naming the file or folder, never another instance.
TEST_F(ZorMainTest, ALockThatCannotBeTakenIsAnErrorNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string user = "zorvania-" + std::to_string(geteuid());
  struct Case {
    const char* what;
    bool runtimeFolder;  // else the temporary folder
    std::string line;    // the error stream's line
  };
  const std::string root = folder_.Path();
  const Case cases[] = {
      {"a folder where the lock file goes", true,
       "ERREUR: ZorMain_IsAlreadyRunning() : verrou impossible : " + root +
           "/Zorvania test C.lock : " + std::strerror(EISDIR) + "\n"},
      {"a folder that others may write to", false,
       "ERREUR: ZorMain_IsAlreadyRunning() : verrou impossible : " + root + "/open/" + user +
           " : not a folder of this user alone\n"},
      {"a link in place of the folder", false,
       "ERREUR: ZorMain_IsAlreadyRunning() : verrou impossible : " + root + "/link/" + user +
           " : not a folder of this user alone\n"},
  };
  std::filesystem::create_directories(root + "/Zorvania test C.lock");
  std::filesystem::create_directories(root + "/open/" + user);
  chmod((root + "/open/" + user).c_str(), 0777);
  std::filesystem::create_directories(root + "/link/target");
  chmod((root + "/link/target").c_str(), 0700);
  std::filesystem::create_directory_symlink(root + "/link/target", root + "/link/" + user);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static const Case* current;
    static std::string temporary;
    current = &c;
    temporary = c.line.find("/open/") != std::string::npos ? root + "/open" : root + "/link";
    EXPECT_EXIT(
        {
          if (!current->runtimeFolder) {
            unsetenv("XDG_RUNTIME_DIR");
            setenv("TMPDIR", temporary.c_str(), 1);
          }
          CApplication::SetExitFunction([](int code) {
            bool named = false;
            for (const std::string& line : CapturedLines()) named = named || line == current->line;
            std::_Exit(code == 1 && named ? 42 : 43);
          });
          ZorMain_IsAlreadyRunning("Zorvania test C");
          std::_Exit(44);
        },
        testing::ExitedWithCode(42), "");
  }
}

TEST_F(ZorMainTest, StartUpTakesTheSettingsFileAndRunsFrames) {
  fixtures::SettingsValues settings{"usa", "CD", "fra"};
  ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path(), settings));
  // The configuration's Version gives way to the settings file's; its Langue stays.
  Write("Datas/Zorvania4.cfg",
        fixtures::ConfigFileText({{"Version", "DVD"}, {"SousTitre", "deu"}, {"LogFile", "true"}}));
  // The scheduler needs a clock that moves.
  platform::HeadlessBackend* running = nullptr;
  std::unique_ptr<platform::Backend> outer;
  const auto run = [&] {
    auto backend = std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real);
    backend->QuitAfterIdlePolls(20);
    running = backend.get();
    outer = platform::Install(std::move(backend));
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
  };
  // The settings file is read once, its drive lines with its values.
  static int settingsOpens;
  settingsOpens = 0;
  const platform::OpenProbe previousProbe =
      platform::SetOpenProbe([](const std::string& path) { settingsOpens += path.ends_with("Zorvania.settings"); });
  run();
  platform::SetOpenProbe(previousProbe);
  EXPECT_EQ(settingsOpens, 1);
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
  // The logos ended into the menus' start page.
  EXPECT_EQ(ZorMain_GetMode(), 7);
  EXPECT_EQ(ZorConfig_Get().warpRes, 768);
  EXPECT_EQ(ZorConfig_Get().runningProfile, -1);
  EXPECT_TRUE(Exists("Datas/zorvania4.log"));
  // A second start-up in the process (with its own lock) whose configuration names both languages
  // keeps none of the first one's settings-file languages.
  Write("Datas/Zorvania4.cfg", fixtures::ConfigFileText({{"Langue", "gbr"}, {"SousTitre", "deu"}, {"LogFile", "true"}}));
  const std::string second = folder_.Path() + "/second";
  std::filesystem::create_directories(second);
  setenv("XDG_RUNTIME_DIR", second.c_str(), 1);
  testsupport::ResetDisplay();
  run();
  EXPECT_GT(running->FramesPresented(), 0u);
  platform::Install(std::move(outer));
  EXPECT_STREQ(ZorMain_GetVoiceLanguage().c_str(), "gbr");
  EXPECT_STREQ(ZorMain_GetRegistryVoiceLanguage().c_str(), "");
  EXPECT_STREQ(ZorMain_GetRegistrySubtitleLanguage().c_str(), "");
  EXPECT_STREQ(ZorMain_GetWindowTitle().c_str(), "Zorvania 4");
}

// Runs the start-up and the main loop on the sample data until the run ends by itself; gives the
// exit code.
int RunSample(const std::string& folder, platform::HeadlessBackend*& backend) {
  auto running = std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real);
  running->QuitAfterIdlePolls(5);
  backend = running.get();
  auto outer = platform::Install(std::move(running));
  struct Exited {
    int code;
  };
  const auto previous = CApplication::SetExitFunction([](int code) { throw Exited{code}; });
  MainLoopReset();
  int code = -1000;
  try {
    CApplication application;
    application.Run({folder + "/zorvania"});
  } catch (const Exited& e) {
    code = e.code;
  }
  CApplication::SetExitFunction(previous);
  MainLoopReset();
  backend = nullptr;
  auto used = platform::Install(std::move(outer));
  backend = static_cast<platform::HeadlessBackend*>(used.release());
  return code;
}

TEST_F(ZorMainTest, StartUpChecksDirectXThenTheSettingsFile) {
  struct Case {
    uint32_t directX;
    bool settings;
    bool log;                           // the run log is on
    bool box;                           // the DirectX message box was shown
    std::vector<std::string> warnings;  // the last lines written, in order
  };
  const std::string registry = "Cannot read HKEY_LOCAL_MACHINE/Software/Vorlenta/Zorvania Odyssey";
  // The player is told which file to write.
  const std::string settingsFile = "fichier des reglages : " +
                                   std::filesystem::canonical(folder_.Path()).string() +
                                   "/Zorvania.settings";
  const Case cases[] = {
      {0x601, true, true, true, {"<<< erreur : You need DirectX 7 or later >>>"}},
      // DirectX is checked before the settings file is reported.
      {0x601, false, true, true, {"<<< erreur : You need DirectX 7 or later >>>"}},
      {0x700, false, true, false,
       {"<<< erreur : " + registry + " >>>", "<<< erreur : " + settingsFile + " >>>"}},
      // With the run log off the same words go to the error stream alone.
      {0x601, true, false, true, {"ERREUR: You need DirectX 7 or later"}},
      {0x700, false, false, false, {"ERREUR: " + registry, "ERREUR: " + settingsFile}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warnings.back());
    // A run of its own: the instance lock of the run before is held until the process ends.
    const std::string runtime = folder_.Path() + "/run" + std::to_string(run++);
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path()));
    if (!c.settings) std::filesystem::remove(folder_.Path() + "/" + kZorSettingsFileName);
    if (!c.log) Write("Datas/Zorvania4.cfg", fixtures::ConfigFileText({{"FullScreen", "false"}}));
    testsupport::ResetDisplay();
    CapturedLines().clear();
    platform::dd::CurrentMachine().directXVersion = c.directX;
    ProbeDirectXVersionAgain();
    platform::HeadlessBackend* backend = nullptr;
    const int code = RunSample(folder_.Path(), backend);
    const std::unique_ptr<platform::HeadlessBackend> owned(backend);
    platform::dd::CurrentMachine().directXVersion = 0x700;
    ProbeDirectXVersionAgain();

    EXPECT_EQ(code, -3);
    using Boxes = std::vector<std::pair<std::string, std::string>>;
    const Boxes expected = c.box ? Boxes{{"Fatal Error", "You need DirectX 7 or later"}} : Boxes{};
    EXPECT_EQ(backend->MessageBoxes(), expected);
    EXPECT_FALSE(backend->IsWindowOpen());
    // Ended without the shut-down: the crash log stays, with the folder and the warning.
    EXPECT_FALSE(Exists("Datas/zorvania4.log"));
    EXPECT_EQ(Logged("Repertoire courant : "), c.log);
    ASSERT_GE(CapturedLines().size(), c.warnings.size());
    const size_t first = CapturedLines().size() - c.warnings.size();
    for (size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_EQ(CapturedLines()[first + i], c.warnings[i] + "\n");
  }
}

// The game's folder is named in the run log as it starts: a name holding a line end, an escape
// sequence or bytes that are not UTF-8 is shown on one line, those characters as '?', in the log
// file and on the error stream.
TEST_F(ZorMainTest, AGameFolderNameIsLoggedOnOnePrintableLine) {
  const std::string game = folder_.Path() + "/jeu\n\x1b[31m\xff\xc3\xa9";
  const std::string shown = std::filesystem::canonical(folder_.Path()).string() + "/jeu??[31m?\xc3\xa9";
  ASSERT_TRUE(std::filesystem::create_directories(game));
  ASSERT_TRUE(fixtures::WriteShellSample(game));
  ZorMain_SetProgramFile(game + "/zorvania");
  platform::HeadlessBackend* backend = nullptr;
  const int code = RunSample(game, backend);
  const std::unique_ptr<platform::HeadlessBackend> owned(backend);
  EXPECT_EQ(code, 0);
  EXPECT_NE(testsupport::ReadWholeFile(game + "/Datas/zorvania4.log").find("\r\nRepertoire courant : " + shown + "\r\n"),
            std::string::npos);
  size_t told = 0;
  for (const std::string& line : CapturedLines()) told += line == "Repertoire courant : " + shown + "\n";
  EXPECT_EQ(told, 1u);
}

// A program's folder that cannot be made the current one ends the start-up at once, naming the
// folder: a run elsewhere would read whatever files lie there.
TEST_F(ZorMainTest, AProgramFolderThatCannotBeEnteredIsFatal) {
  ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path()));
  const std::string absent = folder_.Path() + "/absent";
  ZorMain_SetProgramFile(absent + "/zorvania");
  platform::HeadlessBackend* backend = nullptr;
  const int code = RunSample(folder_.Path(), backend);
  const std::unique_ptr<platform::HeadlessBackend> owned(backend);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(backend->MessageBoxes().size(), 1u);
  EXPECT_EQ(backend->MessageBoxes()[0].first, "Fatal Error");
  EXPECT_NE(backend->MessageBoxes()[0].second.find("Dossier du programme inaccessible : " + absent + " ("),
            std::string::npos)
      << backend->MessageBoxes()[0].second;
  EXPECT_TRUE(Logged("Dossier du programme inaccessible : " + absent));
  EXPECT_FALSE(Logged("Repertoire courant : "));
}

// A processor that answers CPUID with only a vendor and a feature word.
class FeatureCpu final : public CCpuProbe {
 public:
  explicit FeatureCpu(uint32_t features) : features_(features) {}
  bool HasCpuid() override { return true; }
  CCpuidResult Cpuid(uint32_t leaf) override {
    CCpuidResult r;
    if (leaf == 0) {
      std::memcpy(&r.ebx, "Genu", 4);
      std::memcpy(&r.edx, "ineI", 4);
      std::memcpy(&r.ecx, "ntel", 4);
    } else if (leaf == 1) {
      r.eax = 0x0633;  // family 6
      r.edx = features_;
    }
    return r;
  }
  bool SseUsable() override { return true; }
  uint64_t ReadTimeStampCounter() override { return 0; }
  uint32_t TimerMilliseconds() override { return 0; }

 private:
  uint32_t features_;
};

TEST_F(ZorMainTest, StartUpOpensTheStartPage) {
  ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path()));
  testsupport::ResetDisplay();
  platform::HeadlessBackend* backend = nullptr;
  EXPECT_EQ(RunSample(folder_.Path(), backend), 0);
  delete backend;
  // The menus were loaded and the start page waits for a profile: no chapter ran.
  EXPECT_TRUE(Logged("sprites interface "));
  EXPECT_FALSE(Logged("interp: SET/set(CHANGEWAM=village.wam)"));
  EXPECT_TRUE(Logged("---- Variables ----<OnTerminate()>"));
}

TEST_F(ZorMainTest, StartUpPicksThePixelLoopsOfTheProcessor) {
  const std::pair<uint32_t, const PixelRoutineSet*> cases[] = {
      {kCpuFpu | kCpuTsc, &kPortablePixelRoutines},
      {kCpuFpu | kCpuTsc | kCpuMmx, &kSse2PixelRoutines},
  };
  for (const auto& [features, expected] : cases) {
    SCOPED_TRACE(features);
    ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path()));
    // A run of its own: the instance lock of the run before is held until the process ends.
    const std::string runtime = folder_.Path() + "/run" + std::to_string(features);
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    testsupport::ResetDisplay();
    FeatureCpu cpu(features);
    CCpuProbe* const previousProbe = SetCpuProbe(&cpu);
    ResetCpuDetection();
    SelectPixelRoutines(features ^ kCpuMmx);  // the other set, until the start-up chooses
    platform::HeadlessBackend* backend = nullptr;
    const int code = RunSample(folder_.Path(), backend);
    delete backend;
    const PixelRoutineSet* chosen = &GetPixelRoutines();
    SetCpuProbe(previousProbe);
    ResetCpuDetection();
    DetectCpu();
    SelectPixelRoutines(CpuFeatures);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(chosen, expected);
  }
}

}  // namespace
