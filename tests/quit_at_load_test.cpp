// A quit request (the flag SIGTERM sets) that lands as a file of each kind is opened, the real
// program running on the sample data without a window: the load it stops ends as the quit, in
// order (exit 0), with no failure line and no kept error log, nothing else tried after it, and the
// settings written once the start-up has finished.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "platform/Platform.h"
#include "tests/support/ProgramScript.h"
#include "ui/Menu.h"

namespace {

namespace quitat {
std::string target;
bool fired = false;
void Probe(const std::string& path) {
  if (fired || target.empty() || !path.ends_with(target)) return;
  fired = true;
  raise(SIGTERM);
}
}  // namespace quitat

struct QuitCase {
  const char* name;
  const char* file;      // the end of the path whose open posts the quit
  bool inGame;           // opened once a game starts (after the start-up: the settings are written)
};

class QuitAtLoad : public testsupport::ProgramScriptTest, public ::testing::WithParamInterface<QuitCase> {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    Menu_Reset();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }
  void TearDown() override {
    platform::SetOpenProbe(previousProbe_);
    quitat::target.clear();
    // A quit that ended the run before any pass of the loop took it is not the next run's.
    platform::TakeQuitSignal();
    std::signal(SIGTERM, SIG_DFL);
    ProgramScriptTest::TearDown();
  }
  platform::OpenProbe previousProbe_ = nullptr;
};

TEST_P(QuitAtLoad, TheLoadEndsAsTheQuit) {
  const QuitCase& c = GetParam();
  const std::string cfg = folder_.Path() + "/Datas/Zorvania4.cfg";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(cfg, old);
  platform::PostQuitOnSignals();
  quitat::fired = false;
  quitat::target = c.inGame ? std::string() : c.file;
  previousProbe_ = platform::SetOpenProbe(&quitat::Probe);
  if (c.inGame) {
    Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    Wait("after the logo", 20);
    Then("start page", [] { return OnPage(0) && ZorMain_GetMode() == 7; }, [&c] { quitat::target = c.file; });
    ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  }
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(quitat::fired);
  EXPECT_TRUE(script_->MessageBoxes().empty());
  // (The dialogue tables' flag stays set for the life of the process: a second run in one process
  // says so at its start, which is no failure of the load's.)
  for (const std::string& line : testsupport::CapturedLines())
    if (line.find("deja initialise") == std::string::npos) {
      EXPECT_EQ(line.find("<<< erreur"), std::string::npos) << line;
    }
  EXPECT_FALSE(Logged("ERREUR"));
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ZorLog_ERR")) << entry.path();
  if (c.inGame) {
    EXPECT_GT(std::filesystem::last_write_time(cfg), old);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuitAtLoad,
                         ::testing::Values(QuitCase{"Font", "/DejaVuSans-Bold.ttf", false},
                                           QuitCase{"CutScene", "/intro.bik", true},
                                           QuitCase{"ViewPicture", "/vil1.jp6", true},
                                           QuitCase{"ClipSound", "/intro.wav", true}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
