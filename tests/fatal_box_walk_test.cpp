// The real program on the sample data, without a window, driven by a script, with one data file the
// game cannot go on without damaged: whether the start-up reads it or profile 1's new game does,
// the player is shown one error box, the run log and the error stream name the file and what is
// wrong with it, and the program ends with code 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ByteWriter.h"
#include "ui/Menu.h"

namespace {

class FatalBoxWalk : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }
  // The sample's files may be links of one another: the damaged one is made anew.
  void Replace(const std::string& relative, const std::string& bytes) {
    std::filesystem::remove(folder_.Path() + "/" + relative);
    Write(relative, bytes);
  }
  // Every run log the program left (it ends before its shut-down renames the log).
  std::string RunLogs() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas"))
      if (entry.path().filename().string().starts_with("ZorLog_")) text += testsupport::ReadWholeFile(entry.path());
    return text;
  }
};

std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 0x2545F491u;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST_F(FatalBoxWalk, EveryFatalDataErrorShowsItsBoxAndNamesTheFile) {
  const std::string scene = "cd0/Datas/wam/village.wam";
  const std::string names = "cd0/Datas/scenar/defnames.con";
  const std::string error8 = "Data file missing or damaged.";
  struct Case {
    const char* name;
    std::function<void()> damage;
    bool newGame;       // the damage is met by profile 1's new game, not by the start-up
    std::string box;    // the box's text, or "" when it is the logged reason itself
    std::string file;   // as the run log and the error stream name it
    std::string cause;  // what is wrong with it, as they say it
  };
  const Case cases[] = {
      {"scene of random bytes", [&] { Replace(scene, RandomBytes(64 << 10)); }, true, error8, "village.wam",
       "un bloc depasse la fin du fichier"},
      {"scene of zeros",
       [&] {
         Replace(scene, "");
         std::filesystem::resize_file(folder_.Path() + "/" + scene, 2 << 20);
       },
       true, error8, "village.wam", "aucun enregistrement"},
      {"name table of random bytes", [&] { Replace(names, RandomBytes(64 << 10)); }, false, "", "defnames.con",
       "octet nul"},
      {"name table of zeros",
       [&] {
         Replace(names, "");
         std::filesystem::resize_file(folder_.Path() + "/" + names, 64 << 10);
       },
       false, "", "defnames.con", "octet nul a l'octet 0"},
      {"name table without its end", [&] { Replace(names, "#OBJETS#\r\nCLE\r\n"); }, false, "", "defnames.con",
       "pas de ligne #END_OF_FILE#"},
      {"name table missing", [&] { std::filesystem::remove(folder_.Path() + "/" + names); }, false, "",
       "defnames.con", "introuvable"},
      // Refused, not missing: the box says why, and it is the only report of it.
      {"name table a FIFO",
       [&] {
         std::filesystem::remove(folder_.Path() + "/" + names);
         ASSERT_EQ(::mkfifo((folder_.Path() + "/" + names).c_str(), 0600), 0);
       },
       false, "", "defnames.con", "refuse : ce n'est pas un fichier ordinaire"},
      {"name table a folder",
       [&] {
         std::filesystem::remove(folder_.Path() + "/" + names);
         std::filesystem::create_directory(folder_.Path() + "/" + names);
       },
       false, "", "defnames.con", "refuse : c'est un dossier"},
      {"chapter over its cap",
       [&] {
         const std::string chapter = testsupport::ReadWholeFile(folder_.Path() + "/cd0/Datas/scenar/chapi000.con");
         Replace("cd0/Datas/scenar/chapi000.con", chapter + std::string(64000 - chapter.size(), '\n'));
       },
       true, "", "chapi000.con", "64000 octets, au plus 63999"},
      {"cut-scene subtitles without #NEW", [&] { Replace("cd1/Datas/bink/intro.txt", "bonjour\r\n"); }, true, error8,
       "intro.txt", "#NEW"},
  };
  std::vector<std::pair<std::string, std::string>> kept;
  for (const std::string& relative : {scene, names, std::string("cd0/Datas/scenar/chapi000.con")})
    kept.emplace_back(relative, Read(relative));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::CapturedLines().clear();
    c.damage();
    if (c.newGame) {
      Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; },
           [this] { Key(1); });
      ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
    }
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(StoppedBefore(), "");
    EXPECT_EQ(script_->MessageBoxes().size(), 1u);
    const std::string shown = script_->MessageBoxes().empty() ? "" : script_->MessageBoxes()[0].second;
    if (!c.box.empty()) {
      EXPECT_EQ(shown, c.box);
    } else {
      EXPECT_NE(shown.find(c.file), std::string::npos) << shown;
      EXPECT_NE(shown.find(c.cause), std::string::npos) << shown;
    }
    // The error stream's report of the fatal error, and the run log, each say both.
    std::string report;
    for (const std::string& line : testsupport::CapturedLines())
      if (line.starts_with("ERREUR")) report += line;
    EXPECT_NE(report.find(c.file), std::string::npos) << report;
    EXPECT_NE(report.find(c.cause), std::string::npos) << report;
    const std::string log = RunLogs();
    const size_t banner = log.find("<<< ERREUR");
    const std::string logged = banner == std::string::npos ? "" : log.substr(banner, log.find('\n', banner) - banner);
    EXPECT_NE(logged.find(c.file), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.cause), std::string::npos) << logged;
    // Told once, by the fatal error: no warning names the file, and nothing calls a refused file missing.
    for (const std::string& line : testsupport::CapturedLines()) {
      EXPECT_FALSE(line.find("erreur :") != std::string::npos && line.find(c.file) != std::string::npos) << line;
      if (c.cause != "introuvable") {
        EXPECT_EQ(line.find("introuvable"), std::string::npos) << line;
      }
    }

    // The next case starts from the sample again, as a new process would: the display closed, a
    // lock of its own (this run's is held until the process ends), no run log left.
    for (const auto& [relative, bytes] : kept) Replace(relative, bytes);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas"))
      if (entry.path().filename().string().starts_with("ZorLog_")) std::filesystem::remove(entry.path());
    std::filesystem::remove(folder_.Path() + "/cd1/Datas/bink/intro.txt");
    testsupport::ResetDisplay();
    const std::string runtime = folder_.Path() + "/run" + std::to_string(&c - cases);
    std::filesystem::create_directory(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
}

}  // namespace
