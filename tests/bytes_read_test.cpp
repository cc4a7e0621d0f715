// The reads the program makes of its files, counted through the platform's reads while the real
// program runs on the sample data without a window: at start-up, at a new game, a view change, the
// inventory's close-up picture, a load and a dialogue with its background picture, what it reads is
// at most half as much again as the files it reads (libav's probe of a clip reads a little twice),
// each font file is read once, and every open of a file is read in whole steps: at most one call
// for each 4 KB it gives, and 16 more (a reader's look at a head, a last short step).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/Dialogue.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/DialogueFiles.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"

namespace {

// Bytes read from each file, the file known by its identity (a name may lead to the same file by
// other spellings), and the reads of each open. Reads of a playing stream come from the mixer's
// thread.
class ReadCounter : public platform::ReadProbe {
 public:
  struct File {
    std::string path;
    uint64_t size = 0;
    uint64_t read = 0;
  };
  // One open of a file: the bytes its reads gave and how many reads gave them.
  struct Open {
    std::string path;
    size_t phase = 0;
    uint64_t bytes = 0;
    uint64_t calls = 0;
    // Whole steps: a call for each 4 KB, and 16 more.
    bool InSteps() const { return calls <= bytes / 4096 + 16; }
  };
  using Id = std::pair<uint64_t, uint64_t>;

  void Opened(const std::string& path, int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const Id id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    std::lock_guard<std::mutex> lock(mutex_);
    open_[fd] = id;
    openAt_[fd] = opens_.size();
    opens_.push_back({path, phase_, 0, 0});
    File& file = files_[id];
    file.path = path;
    file.size = static_cast<uint64_t>(st.st_size);
  }
  void Read(int fd, uint64_t bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(fd);
    if (found != open_.end()) files_[found->second].read += bytes;
    const auto at = openAt_.find(fd);
    if (at != openAt_.end()) {
      Open& open = opens_[at->second];
      open.bytes += bytes;
      ++open.calls;
    }
  }
  // Every open so far; each knows the phase it was opened in.
  std::vector<Open> Opens() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
  }
  void StartPhase(size_t phase) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = phase;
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
  std::map<int, size_t> openAt_;  // a descriptor's last open in opens_
  std::vector<Open> opens_;
  size_t phase_ = 0;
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
    Then(name, std::move(ready), [this, name] {
      phases_.push_back({name, counter_.Take()});
      counter_.StartPhase(phases_.size());
    });
  }
  // Each phase read its files about once, and every open of a file read in whole steps.
  void ExpectReadsOnceInWholeSteps(size_t phaseCount) {
    ASSERT_EQ(phases_.size(), phaseCount);
    for (const Phase& phase : phases_) {
      EXPECT_GT(phase.Sizes(), 0u) << phase.name;
      EXPECT_LE(phase.Read() * 2, phase.Sizes() * 3) << phase.Table();
      std::cout << phase.Table();
    }
    size_t opens = 0;
    for (const ReadCounter::Open& open : counter_.Opens()) {
      const std::string phase = open.phase < phases_.size() ? phases_[open.phase].name : "after the last phase";
      EXPECT_TRUE(open.InSteps()) << phase << ": " << open.path << " read in " << open.calls << " calls for "
                                  << open.bytes << " bytes";
      opens += open.calls > 0;
    }
    EXPECT_GT(opens, 0u);
  }
  // The middle of inventory slot `slot` on the screen.
  void MoveToSlot(int slot) {
    const InventaireLayout& l = ZorInventaire_GetLayout();
    MoveTo(slot * l.slotWidth + l.slotWidth / 2 + l.leftOffset, script_->LastFrame().height - 5 - l.slotWidth / 2);
  }

  ReadCounter counter_;
  platform::ReadProbe* previous_ = nullptr;
  std::vector<Phase> phases_;
};

TEST_F(BytesRead, EachFileIsReadAboutOnceInWholeSteps) {
  Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Wait("after the logo", 20);
  EndPhase("start-up", [] { return OnPage(0) && ZorMain_GetMode() == 7; });
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  EndPhase("new game", [] { return InView(1) && ZorNav_State().zoneUnderCentre != nullptr; });
  // Through the doorway ahead: view 2's picture.
  Then("doorway (press)", [] { return true; }, [this] { Button(true); });
  Then("doorway (release)", [] { return true; }, [this] { Button(false); });
  Then("in view 2", [] { return InView(2); }, [] {});
  Wait("view 2 shown", 5);
  EndPhase("view change", [] { return InView(2); });
  // The key's close-up over the inventory's big picture.
  Then("inventory", [] { return InView(2); }, [this] { RightClick(); });
  Then("on the key", [] { return ZorMain_GetMode() == 8 && ZorInterfaceJeu_GetView().barOpacity == 1.0f; },
       [this] { MoveToSlot(1); });
  Then("close-up", [] { return true; }, [this] { RightClick(); });
  Wait("close-up shown", 5);
  EndPhase("close-up", [] {
    return ZorInterfaceJeu_GetView().closeUpObject == DefName_GetIdName(kDefObjets, "CLE") &&
           CDialogue::GetFondName() == ZorFile_GetMapPath("inventbig.jpg");
  });
  Then("close-up closed", [] { return true; }, [this] { MoveTo(400, 100); });
  Then("click (press)", [] { return true; }, [this] { Button(true); });
  Then("click (release)", [] { return true; }, [this] { Button(false); });
  Then("inventory closed", [] { return ZorInterfaceJeu_GetView().closeUpObject == -1; }, [this] { RightClick(); });
  Then("Escape", [] { return InView(2); }, [this] { Key(1); });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  Then("on the load page", [] { return InMenu(2) && Menu_State().saveCount == 1; }, [this] {
    counter_.Take();
  });
  ClickOn("slot 1", [] { return InMenu(2); }, MenuPage::kLoad, "SAVE1");
  Then("loaded", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("a few frames", 10);
  EndPhase("load", [] { return InView(2); });
  Then("end", [] { return true; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  ExpectReadsOnceInWholeSteps(5);
  // The font files, all read at start-up, once each.
  int fonts = 0;
  for (const ReadCounter::File& f : phases_[0].files) {
    if (!f.path.ends_with(".ttf")) continue;
    ++fonts;
    EXPECT_EQ(f.read, f.size) << f.path;
  }
  EXPECT_EQ(fonts, 2);
}

// The door's dialogue played with its villager over a background picture (the sample plays it in
// voice-over, and its villager names no background).
TEST_F(BytesRead, ADialogueReadsItsBackgroundOnceInWholeSteps) {
  GiveTheVillagerABackground();
  NewGame();
  KnockOnTheDoor();
  EndPhase("before the dialogue", [] { return true; });
  Then("doorway", [] { return true; }, [this] { Button(true); });
  Then("doorway (release)", [] { return true; }, [this] { Button(false); });
  Then("the conversation", [] { return ZorMain_GetMode() == 6 && !CDialogue::GetFondName().empty(); }, [] {});
  Wait("a reply shown", 10);
  EndPhase("dialogue", [] { return ZorMain_GetMode() == 6; });
  Then("end", [] { return true; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  ExpectReadsOnceInWholeSteps(2);
  bool background = false;
  for (const ReadCounter::File& f : phases_[1].files) background = background || f.path.ends_with(".jpg");
  EXPECT_TRUE(background) << phases_[1].Table();
}

}  // namespace
