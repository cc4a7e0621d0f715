// The real program, started headless in a temporary folder with the shell's sample data.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ZorMain.h"
#include "tests/support/OutsideLink.h"
#include "tests/support/ProgramRun.h"
#include "tests/writers/ConfigFile.h"
#include "tests/writers/SettingsFile.h"
#include "tests/writers/ShellSample.h"

namespace {

using testsupport::ProgramFolder;

// Positions of `texts` in `log`, which must hold each of them after the one before.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& text : texts) {
    const size_t found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << log;
    at = found + text.size();
  }
}

// The settings of a configuration text, each line's blanks made one space: the writer's own
// spacing may differ from the text it read.
std::string Settings(const std::string& text) {
  std::string settings;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && (settings.empty() || settings.back() == ' ')) continue;
    settings += blank ? ' ' : c;
  }
  return settings;
}

bool WaitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(ZorvaniaRun, OrderlyRunLeavesOnlyTheQuitLog) {
  ProgramFolder program;
  ASSERT_TRUE(fixtures::WriteShellSample(program.Path()));
  EXPECT_EQ(program.Run(200), 0) << program.Read("run/output.txt");
  EXPECT_EQ(program.Files("Datas", ".log"), std::vector<std::string>{"zorvania4.log"});
  const std::string log = program.Read("Datas/zorvania4.log");
  // Start-up, the frames, then the shut-down in its order.
  ExpectInOrder(log, {"****** Zorvania4.Log - ",
                      "Repertoire courant : " + program.Path() + "\r\n",
                      // The FLA edition starts on the first disc's folder.
                      "Menu_TestChangeCD : 1\r\n",
                      "sprites interface 800x600 depth ",
                      "---- Variables ----<OnTerminate()>\r\n",
                      "---- Flags ----\r\n",
                      "----- debug_check_all (Exiting Zorvania 4.) ----\r\n",
                      "Nombre d'allocations non liberees : 0\r\n",
                      "ZorFile_MainClose(): ---",
                      "Nombre de fichiers non fermes : 0\r\n",
                      "Quit at: "});
  EXPECT_TRUE(log.ends_with("\r\n"));
  // The lock is named after the window title; the configuration is written again at the end, with
  // the settings it held.
  EXPECT_TRUE(std::filesystem::exists(program.RuntimeFolder() + "/Zorvania 4.lock"));
  const std::string config = program.Read("Datas/Zorvania4.cfg");
  EXPECT_NE(config, fixtures::SampleConfigText());
  EXPECT_EQ(Settings(config), Settings(fixtures::SampleConfigText()));
}

// At an orderly end with the run log on, the quit log and the configuration are written in place
// of symbolic links found at their names (the configuration still read through its link), never
// through them: the user's files they led to stay as they were.
TEST(ZorvaniaRun, AnOrderlyEndWritesNothingThroughALink) {
  ProgramFolder program;
  ASSERT_TRUE(fixtures::WriteShellSample(program.Path()));
  const std::string config = program.Read("Datas/Zorvania4.cfg");
  ASSERT_NE(config.find("LogFile"), std::string::npos);
  std::filesystem::remove(program.Path() + "/Datas/Zorvania4.cfg");
  testsupport::OutsideLink log(program.Path() + "/Datas/zorvania4.log");
  testsupport::OutsideLink settings(program.Path() + "/Datas/Zorvania4.cfg", config);
  EXPECT_EQ(program.Run(50), 0) << program.Read("run/output.txt");
  EXPECT_TRUE(log.TargetUnchanged());
  EXPECT_TRUE(settings.TargetUnchanged());
  EXPECT_NE(log.Written().find("Quit at: "), std::string::npos);
  EXPECT_EQ(Settings(settings.Written()), Settings(config));
}

// With an empty "datas" folder beside "Datas" the configuration is written where it was read, and
// what one run wrote is what the next one reads.
TEST(ZorvaniaRun, SettingsComeBackWithADatasFolderBesideDatas) {
  ProgramFolder program;
  ASSERT_TRUE(fixtures::WriteShellSample(program.Path()));
  std::filesystem::create_directory(program.Path() + "/datas");
  const std::string mine = fixtures::ConfigFileText({{"LogFile", "true"}, {"SFXVolume", "40"}});
  ASSERT_TRUE(fixtures::WriteTextFile(program.Path() + "/Datas/Zorvania4.cfg", mine));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(program.Run(50), 0) << program.Read("run/output.txt");
    EXPECT_TRUE(std::filesystem::is_empty(program.Path() + "/datas"));
    const std::string written = program.Read("Datas/Zorvania4.cfg");
    EXPECT_NE(written, mine);
    EXPECT_NE(written.find("SFXVolume\t\t= 40\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("LogFile\t\t= true\r\n"), std::string::npos) << written;
  }
}

// Started by its bare name (found through PATH) from another folder that holds the game's files and
// sprite libraries of the same names, the program runs from its own folder with its own libraries.
TEST(ZorvaniaRun, StartedByNameFromElsewhereItRunsFromItsOwnFolder) {
  ProgramFolder program;
  ASSERT_TRUE(fixtures::WriteShellSample(program.Path()));
  testsupport::TempFolder elsewhere;
  ASSERT_TRUE(fixtures::WriteShellSample(elsewhere.Path()));
  // Libraries that lack an entry point: taking one would end the start-up.
  for (const char* name : {"spr_p5.so", "spr_p6.so"})
    std::filesystem::copy_file(std::string(ZOR_BIN_DIR) + "/spr_missing_entry.so", elsewhere.Path() + "/" + name);
  EXPECT_EQ(ProgramFolder::Wait(program.StartByNameFrom(elsewhere.Path(), 200)), 0)
      << program.Read("run/output.txt");
  const std::string log = program.Read("Datas/zorvania4.log");
  EXPECT_NE(log.find("Repertoire courant : " + program.Path() + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("sprites interface 800x600 depth "), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(elsewhere.Path() + "/Datas/zorvania4.log"));
}

TEST(ZorvaniaRun, SettingsFileCases) {
  struct Case {
    const char* what;
    std::optional<fixtures::SettingsValues> settings;  // none: no settings file
    std::string config;                                  // empty: the sample configuration
    int exitCode;
    const char* logged;     // in the log that remains
    const char* lockTitle;  // for runs that get that far
    uint64_t settingsSize = 0;  // the settings file made this long (0: as written)
  };
  const auto values = [](std::optional<std::string> language, std::optional<std::string> install,
                         std::optional<std::string> languageST) {
    return fixtures::SettingsValues{language, install, languageST};
  };
  const std::string withLangue = fixtures::ConfigFileText({{"LogFile", "true"}, {"Langue", "usa"}});
  const std::string withVersion = fixtures::ConfigFileText({{"LogFile", "true"}, {"Version", "FLA"}});
  const Case cases[] = {
      {"no settings file", std::nullopt, "", 253,
       "<<< erreur : Cannot read HKEY_LOCAL_MACHINE/Software/Vorlenta/Zorvania Odyssey >>>", nullptr},
      {"settings file over 1 MB", fixtures::SettingsValues{}, "", 253,
       "<<< erreur : Cannot read HKEY_LOCAL_MACHINE/Software/Vorlenta/Zorvania Odyssey : fichier trop grand "
       "(1048577 octets, au plus 1048576) >>>",
       nullptr, kZorSettingsFileMaxBytes + 1},
      {"settings file of 1 MB", fixtures::SettingsValues{}, "", 0, "Quit at: ", "Zorvania 4", kZorSettingsFileMaxBytes},
      {"no Language", values(std::nullopt, "FLA", "gbr"), "", 253,
       "<<< erreur : Cannot read Language value >>>", nullptr},
      {"8-character Install", values("gbr", "FLAFLAFL", "gbr"), "", 253,
       "<<< erreur : Cannot read Install value >>>", nullptr},
      {"no LanguageST", values("gbr", "FLA", std::nullopt), "", 253,
       "<<< erreur : Cannot read Language value >>>", nullptr},
      {"lower-case dvd", values("gbr", "dvd", "gbr"), "", 1,
       "<<< ERREUR : base de registre corrompue : dvd >>>", "Zorvania 4"},
      // The configuration's Version gives way to the settings file's Install.
      {"Version overridden", values("gbr", "flA", "gbr"), withVersion, 1,
       "<<< ERREUR : base de registre corrompue : flA >>>", "Zorvania 4"},
      {"CD after a longer Language", values("gbr", "CD", "fra"), "", 0, "Quit at: ", "Zorvania 4"},
      {"seven characters", values("abcdefg", "DVD", "gbr"), "", 0, "Quit at: ", "Zorvania 4"},
      {"usa title", values("usa", "FLA", "usa"), "", 0, "Quit at: ", "Zorvania Odyssey"},
      {"USA title", values("USA", "FLA", "usa"), "", 0, "Quit at: ", "Zorvania Odyssey"},
      // Only the settings file's language names the title.
      {"Langue usa", values("usa", "FLA", "usa"), withLangue, 0, "Quit at: ", "Zorvania 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder program;
    ASSERT_TRUE(fixtures::WriteShellSample(program.Path(), c.settings.value_or(fixtures::SettingsValues{})));
    if (!c.settings) std::filesystem::remove(program.Path() + "/Zorvania.settings");
    if (c.settingsSize != 0) std::filesystem::resize_file(program.Path() + "/Zorvania.settings", c.settingsSize);
    if (!c.config.empty()) {
      ASSERT_TRUE(fixtures::WriteTextFile(program.Path() + "/Datas/Zorvania4.cfg", c.config));
    }
    const std::string config = program.Read("Datas/Zorvania4.cfg");
    EXPECT_EQ(program.Run(), c.exitCode) << program.Read("run/output.txt");
    // A run that did not end in order leaves the configuration as it found it.
    if (c.exitCode != 0) {
      EXPECT_EQ(program.Read("Datas/Zorvania4.cfg"), config);
    }
    const std::vector<std::string> logs = program.Files("Datas", ".log");
    ASSERT_FALSE(logs.empty());
    if (c.exitCode == 253) {
      // Ended without the shut-down: the crash log stays, nothing else.
      ASSERT_EQ(logs.size(), 1u);
      EXPECT_TRUE(logs[0].starts_with("ZorLog_Crash")) << logs[0];
    } else if (c.exitCode == 1) {
      // A fatal error: the quit log and an error copy, no crash log.
      ASSERT_EQ(logs.size(), 2u);
      EXPECT_TRUE(logs[0].starts_with("ZorLog_ERR")) << logs[0];
      EXPECT_EQ(logs[1], "zorvania4.log");
    } else {
      EXPECT_EQ(logs, std::vector<std::string>{"zorvania4.log"});
    }
    EXPECT_NE(program.Read("Datas/" + logs[0]).find(c.logged), std::string::npos);
    // A wrong edition names the file, the line and the value to mend.
    if (c.exitCode == 1) {
      EXPECT_NE(program.Read("Datas/" + logs[0])
                    .find("fichier des reglages : " + program.Path() + "/Zorvania.settings, ligne 2 : Install=" +
                          *c.settings->install + " (FLA, CD ou DVD attendu)"),
                std::string::npos);
    }
    if (c.lockTitle) {
      EXPECT_TRUE(std::filesystem::exists(program.RuntimeFolder() + "/" + c.lockTitle + ".lock"));
    }
  }
}

TEST(ZorvaniaRun, SecondInstanceEndsAtOnceAndLeavesTheFirstLogAlone) {
  ProgramFolder program;
  ASSERT_TRUE(fixtures::WriteShellSample(program.Path()));
  const pid_t first = program.Start(0);
  ASSERT_GT(first, 0);
  std::string crashLog;
  ASSERT_TRUE(WaitFor([&] {
    const auto logs = program.Files("Datas", ".log");
    if (logs.size() != 1) return false;
    crashLog = logs[0];
    return program.Read("Datas/" + crashLog).find("sprites interface ") != std::string::npos;
  })) << program.Read("run/output.txt");
  const std::string before = program.Read("Datas/" + crashLog);

  // The second writes no configuration over the first's.
  EXPECT_EQ(program.Run(0), 0);
  EXPECT_EQ(program.Read("Datas/Zorvania4.cfg"), fixtures::SampleConfigText());
  EXPECT_NE(program.Read("run/output.txt")
                .find("Zorvania 4 is already running (its lock file " + program.RuntimeFolder() +
                      "/Zorvania 4.lock is held)\n"),
            std::string::npos);
  EXPECT_EQ(program.Files("Datas", ".log"), std::vector<std::string>{crashLog});
  EXPECT_EQ(program.Read("Datas/" + crashLog).substr(0, before.size()), before);

  // A termination signal ends the first in order, its configuration written.
  kill(first, SIGTERM);
  EXPECT_EQ(ProgramFolder::Wait(first), 0);
  EXPECT_NE(program.Read("Datas/Zorvania4.cfg"), fixtures::SampleConfigText());
  EXPECT_EQ(Settings(program.Read("Datas/Zorvania4.cfg")), Settings(fixtures::SampleConfigText()));
  EXPECT_EQ(program.Files("Datas", ".log"), std::vector<std::string>{"zorvania4.log"});
  EXPECT_TRUE(program.Read("Datas/zorvania4.log").starts_with(before));
}

// A damaged configuration is read before the run log opens and before the texts' language is
// known: the box can only say "Unknown Error", the error stream says which line of which file.
TEST(ZorvaniaRun, DamagedConfigurationIsExplainedOnTheErrorStream) {
  ProgramFolder program;
  ASSERT_TRUE(fixtures::WriteShellSample(program.Path()));
  ASSERT_TRUE(fixtures::WriteTextFile(program.Path() + "/Datas/Zorvania4.cfg",
                                      fixtures::ConfigFileText({{"Resolution", "800 601"}})));
  EXPECT_EQ(program.Run(), 1);
  EXPECT_NE(program.Read("run/output.txt")
                .find("ERREUR 8: Unknown Error - " + std::filesystem::canonical(program.Path()).string() +
                      "/Datas/Zorvania4.cfg : ligne refusee : Resolution\t= 800 601\n"),
            std::string::npos)
      << program.Read("run/output.txt");
}

// The sample writer that every build (and the run script) calls keeps the player's own settings
// and configuration, and writes them where they are missing.
TEST(ZorvaniaRun, SampleWriterKeepsThePlayersFiles) {
  testsupport::TempFolder folder;
  const auto mksample = [&] {
    std::string program = std::string(ZOR_BIN_DIR) + "/mksample";
    std::string target = folder.Path();
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    // The writer encodes every clip of the sample: slow under the sanitizers.
    return ProgramFolder::Wait(pid, 900.0);
  };
  const std::string settings = folder.Path() + "/Zorvania.settings";
  const std::string config = folder.Path() + "/Datas/Zorvania4.cfg";
  const std::string mine = "Language=fra\nInstall=CD\nLanguageST=fra\n";
  const std::string myConfig = fixtures::ConfigFileText({{"FullScreen", "true"}});
  // Each run finds one of the two files the player's and the other missing: the one is kept, the
  // other written.
  std::filesystem::create_directories(folder.Path() + "/Datas");
  ASSERT_TRUE(fixtures::WriteTextFile(config, myConfig));
  ASSERT_EQ(mksample(), 0);
  EXPECT_EQ(testsupport::ReadWholeFile(settings), fixtures::SettingsFileText({}));
  EXPECT_EQ(testsupport::ReadWholeFile(config), myConfig);
  ASSERT_TRUE(fixtures::WriteTextFile(settings, mine));
  std::filesystem::remove(config);
  std::filesystem::remove_all(folder.Path() + "/cd0");
  ASSERT_EQ(mksample(), 0);
  EXPECT_EQ(testsupport::ReadWholeFile(settings), mine);
  EXPECT_EQ(testsupport::ReadWholeFile(config), fixtures::SampleConfigText());
  EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/cd0/Datas/loc/text/gbr/Errors.txt"));
}

TEST(ZorvaniaRun, KilledRunLeavesTheCrashLog) {
  ProgramFolder program;
  ASSERT_TRUE(fixtures::WriteShellSample(program.Path()));
  const pid_t pid = program.Start(0);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] {
    const auto logs = program.Files("Datas", ".log");
    return logs.size() == 1 &&
           program.Read("Datas/" + logs[0]).find("sprites interface ") != std::string::npos;
  }));
  kill(pid, SIGKILL);
  EXPECT_EQ(ProgramFolder::Wait(pid), 1000 + SIGKILL);
  const auto logs = program.Files("Datas", ".log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].starts_with("ZorLog_Crash"));
}

}  // namespace
