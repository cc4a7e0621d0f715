// The bytes the program reads from its files, counted through the platform's reads while the real
// program runs on the sample data without a window: at start-up, at a new game and at a load, what
// it reads is at most half as much again as the files it reads (libav's probe of a clip reads a
// little twice), and each font file is read once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "platform/Platform.h"
#include "tests/support/ProgramScript.h"
#include "ui/Menu.h"

namespace {

// Bytes read from each file, the file known by its identity (a name may lead to the same file by
// other spellings). Reads of a playing stream come from the mixer's thread.
class ReadCounter : public platform::ReadProbe {
 public:
  struct File {
    std::string path;
    uint64_t size = 0;
    uint64_t read = 0;
  };
  using Id = std::pair<uint64_t, uint64_t>;

  void Opened(const std::string& path, int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const Id id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    std::lock_guard<std::mutex> lock(mutex_);
    open_[fd] = id;
    File& file = files_[id];
    file.path = path;
    file.size = static_cast<uint64_t>(st.st_size);
  }
  void Read(int fd, uint64_t bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(fd);
    if (found != open_.end()) files_[found->second].read += bytes;
  }
  // What was read since the last call, the heaviest first.
  std::vector<File> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<File> files;
    for (auto& [id, file] : files_)
      if (file.read > 0) files.push_back(file);
    files_.clear();
    for (const auto& [fd, id] : open_) files_[id];
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.read > b.read; });
    return files;
  }

 private:
  std::mutex mutex_;
  std::map<int, Id> open_;
  std::map<Id, File> files_;
};

struct Phase {
  std::string name;
  std::vector<ReadCounter::File> files;
  uint64_t Read() const {
    uint64_t n = 0;
    for (const auto& f : files) n += f.read;
    return n;
  }
  uint64_t Sizes() const {
    uint64_t n = 0;
    for (const auto& f : files) n += f.size;
    return n;
  }
  std::string Table() const {
    std::ostringstream out;
    out << name << ": " << Read() << " bytes read for files of " << Sizes() << " bytes\n";
    for (size_t i = 0; i < files.size() && i < 12; ++i)
      out << "  " << files[i].path << ": " << files[i].read << " of " << files[i].size << "\n";
    return out.str();
  }
};

class BytesRead : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    Menu_Reset();
    ASSERT_TRUE(WriteSample(folder_.Path()));
    previous_ = platform::SetReadProbe(&counter_);
  }
  void TearDown() override {
    platform::SetReadProbe(previous_);
    ProgramScriptTest::TearDown();
  }
  void EndPhase(const std::string& name, std::function<bool()> ready) {
    Then(name, std::move(ready), [this, name] { phases_.push_back({name, counter_.Take()}); });
  }

  ReadCounter counter_;
  platform::ReadProbe* previous_ = nullptr;
  std::vector<Phase> phases_;
};

TEST_F(BytesRead, StartUpNewGameAndLoadReadEachFileAboutOnce) {
  Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Wait("after the logo", 20);
  EndPhase("start-up", [] { return OnPage(0) && ZorMain_GetMode() == 7; });
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  EndPhase("new game", [] { return ZorMain_GetMode() == 3; });
  Then("Escape", [] { return ZorMain_GetMode() == 3; }, [this] { Key(1); });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  Then("on the load page", [] { return InMenu(2) && Menu_State().saveCount == 1; }, [this] { counter_.Take(); });
  ClickOn("slot 1", [] { return InMenu(2); }, MenuPage::kLoad, "SAVE1");
  Then("loaded", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("a few frames", 10);
  EndPhase("load", [] { return ZorMain_GetMode() == 3; });
  Then("end", [] { return true; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  ASSERT_EQ(phases_.size(), 3u);
  for (const Phase& phase : phases_) {
    EXPECT_GT(phase.Sizes(), 0u) << phase.name;
    EXPECT_LE(phase.Read() * 2, phase.Sizes() * 3) << phase.Table();
    std::cout << phase.Table();
  }
  // The font files, all read at start-up, once each.
  int fonts = 0;
  for (const ReadCounter::File& f : phases_[0].files) {
    if (!f.path.ends_with(".ttf")) continue;
    ++fonts;
    EXPECT_EQ(f.read, f.size) << f.path;
  }
  EXPECT_EQ(fonts, 2);
}

}  // namespace
