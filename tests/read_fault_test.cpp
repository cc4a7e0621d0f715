// A failing disc: while the real program plays the sample without a window, the reads of one of its
// files fail with an I/O error from a chosen byte on, injected through the platform's reads. Each
// file refused so is told in one line that names the cause, the system's own message, and nothing
// else is said of it; the game goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "platform/Gdi.h"
#include "platform/Platform.h"
#include "scenario/Dialogue.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/ShellSample.h"
#include "tests/writers/FontTxt.h"
#include "tests/writers/MenuSample.h"
#include "ui/Menu.h"
#include "ui/ZorFont.h"

namespace {

// The disc's bad spot: every read of the file named `name` fails with EIO from byte `at` up to
// `end` (a read that starts before it stops there). The reads of a playing sound come from the
// mixer's thread.
namespace baddisc {
std::mutex mutex;
std::string name;
uint64_t at = 0;
uint64_t end = UINT64_MAX;
bool armed = false;
std::set<int> open;  // the descriptors open on the file
int opens = 0;        // its opens since it went bad

int Fault(int fd, uint64_t from, size_t& count) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!armed || open.count(fd) == 0) return 0;
  if (from >= end) return 0;
  if (from >= at) return EIO;
  if (count > at - from) count = static_cast<size_t>(at - from);
  return 0;
}

class Opens : public platform::ReadProbe {
 public:
  void Opened(const std::string& path, int fd) override {
    std::lock_guard<std::mutex> lock(mutex);
    const bool bad = path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
    if (bad) {
      open.insert(fd);
      ++opens;
    } else {
      open.erase(fd);
    }
  }
  void Read(int, uint64_t) override {}
};
}  // namespace baddisc

class ReadFault : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    Menu_Reset();
    ASSERT_TRUE(WriteSample(folder_.Path()));
    previousProbe_ = platform::SetReadProbe(&opens_);
    previousFault_ = platform::SetReadFault(&baddisc::Fault);
  }
  void TearDown() override {
    platform::SetReadFault(previousFault_);
    platform::SetReadProbe(previousProbe_);
    {
      std::lock_guard<std::mutex> lock(baddisc::mutex);
      baddisc::armed = false;
      baddisc::open.clear();
    }
    ProgramScriptTest::TearDown();
  }
  // From now on, the reads of the file named `name` fail from byte `at` on (over `bytes` of it).
  static void BadSpot(const std::string& name, uint64_t at, uint64_t bytes = UINT64_MAX) {
    std::lock_guard<std::mutex> lock(baddisc::mutex);
    baddisc::name = name;
    baddisc::at = at;
    baddisc::end = bytes > UINT64_MAX - at ? UINT64_MAX : at + bytes;
    baddisc::armed = true;
    baddisc::opens = 0;
  }
  static bool Opened() {
    std::lock_guard<std::mutex> lock(baddisc::mutex);
    return baddisc::opens > 0;
  }
  // The file was told once, in a warning or error line that names the system's cause, and in no
  // other.
  static void ToldOnceWithTheCause(const std::string& name) {
    std::vector<std::string> lines;
    for (const std::string& line : testsupport::CapturedLines())
      if (line.find("<<<") != std::string::npos && line.find(name) != std::string::npos) lines.push_back(line);
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    ASSERT_EQ(lines.size(), 1u) << all;
    EXPECT_NE(lines[0].find(std::strerror(EIO)), std::string::npos) << lines[0];
  }
  // After the knock, through the doorway into view 2, whose conversation starts; once the bad file
  // was opened the conversation ends by itself (a quit inside it would leave it to the next run of
  // this process), and the game quits.
  void ConverseThenQuit() {
    KnockOnTheDoor();
    Then("doorway", [] { return true; }, [this] { Button(true); });
    Then("doorway (release)", [] { return true; }, [this] { Button(false); });
    Then("the file read", [] { return Opened(); }, [] {});
    Then("the conversation over", [] { return ZorMain_GetMode() == 3; }, [this] { Quit(); });
  }
  // Through the doorway ahead of the first view, into view 2.
  void IntoViewTwo() {
    Then("doorway", [] { return InView(1); }, [this] { Button(true); });
    Then("doorway (release)", [] { return true; }, [this] { Button(false); });
    Then("in view 2", [] { return InView(2); }, [] {});
    Wait("view 2 shown", 10);
  }

  baddisc::Opens opens_;
  platform::ReadProbe* previousProbe_ = nullptr;
  platform::ReadFault previousFault_ = nullptr;
};

// A case's name: its picture read whole, or in windows (grown past the size read whole).
std::string WholeOrInWindows(const ::testing::TestParamInfo<bool>& info) { return info.param ? "InWindows" : "Whole"; }

// View 2's picture fails 64 KB in: as the sample has it (a JP6 file of about 150 KB, read whole at
// its first read) and grown past the size read whole (read in windows, its faces after the first
// ones beyond the bad spot). The view shows, and the player turns about in it.
class ViewPictureFault : public ReadFault, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewPictureFault, IsToldOnceWithItsCause) {
  if (GetParam()) {
    for (const char* folder : {"Datas/warp/", "cd1/Datas/warp/"}) {
      const std::string path = folder_.Path() + "/" + folder + "vil2.jp6";
      ASSERT_TRUE(std::filesystem::exists(path)) << path;
      std::filesystem::resize_file(path, platform::kWholeStreamMaxBytes + 1);
    }
  }
  NewGame();
  Then("the disc fails", [] { return true; }, [] { BadSpot("vil2.jp6", 64 * 1024); });
  IntoViewTwo();
  // What shows is view 2's: its faces read before the bad spot, the plain colours of the others,
  // never the picture of the view the player came from.
  auto notViewOne = [this](const char* where) {
    const platform::HeadlessBackend::Frame& f = script_->LastFrame();
    ASSERT_EQ(f.layout.bitsPerPixel, 32);
    uint32_t seen = 0;
    const size_t at = (static_cast<size_t>(f.height / 2 + 8) * static_cast<size_t>(f.width) + f.width / 2 + 8) * 4;
    std::memcpy(&seen, f.pixels.data() + at, 4);
    for (int face = 0; face < 6; ++face) {
      const uint32_t before = fixtures::SampleViewColour(0, face, 0.5f, 0.5f);
      int apart = 0;
      for (int shift : {0, 8, 16})
        apart = std::max(apart, std::abs(static_cast<int>((seen >> shift) & 0xFF) - static_cast<int>((before >> shift) & 0xFF)));
      EXPECT_GT(apart, 24) << where << ": view 1's face " << face;
    }
  };
  Then("view 2 looked at", [] { return InView(2); }, [notViewOne] { notViewOne("ahead"); });
  Then("turn", [] { return InView(2); }, [this] { TurnBy(1570); });
  Wait("turned", 10);
  Then("view 2 looked at behind", [] { return InView(2); }, [notViewOne] { notViewOne("behind"); });
  Then("end", [] { return InView(2); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  ToldOnceWithTheCause("vil2.jp6");
}

INSTANTIATE_TEST_SUITE_P(ReadWholeOrInWindows, ViewPictureFault, ::testing::Bool(), WholeOrInWindows);

// The background of the door's dialogue (a JPEG file of about 60 KB) fails 16 KB in: as it is
// (read whole at its first read, so the decoder gets nothing) and grown past the size read whole
// (the decoder gets its first 16 KB, then the read fails). The conversation goes on.
class BackgroundFault : public ReadFault, public ::testing::WithParamInterface<bool> {};

TEST_P(BackgroundFault, IsToldOnceWithItsCause) {
  GiveTheVillagerABackground();
  if (GetParam())
    std::filesystem::resize_file(folder_.Path() + "/cd1/Datas/binkdial/vilvil201.jpg", platform::kWholeStreamMaxBytes + 1);
  BadSpot("vilvil201.jpg", 16 * 1024);
  NewGame();
  ConverseThenQuit();
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  ToldOnceWithTheCause("vilvil201.jpg");
}

INSTANTIATE_TEST_SUITE_P(ReadWholeOrInWindows, BackgroundFault, ::testing::Bool(), WholeOrInWindows);

// The scene of a save fails 1 KB in as the save is loaded from the load page: the load is refused,
// and the game that runs goes on.
TEST_F(ReadFault, ASavesSceneIsToldOnceWithItsCause) {
  NewGame();
  Then("Escape", [] { return InView(1); }, [this] { Key(1); });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  ClickOn("load page", [] { return OnPage(1) && ZorFile_Exists(ZorSave_GameSavePath(1)); }, MenuPage::kPrinc,
          "BT_LOAD");
  Then("the disc fails", [] { return InMenu(2) && Menu_State().saveCount == 1; },
       [] { BadSpot("village.wam", 1024); });
  ClickOn("slot 1", [] { return InMenu(2); }, MenuPage::kLoad, "SAVE1");
  Wait("refused", 10);
  ClickOn("back from load", [] { return InMenu(2); }, MenuPage::kLoad, "BT_BACK");
  ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
  Then("the game goes on", [] { return InView(1); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  EXPECT_TRUE(Opened());
  ToldOnceWithTheCause("village.wam");
}

// The start page's background, a sprite bank read at start-up, fails 100 bytes in: the page goes on
// without it, as for a bank over its cap, where the run ended on an error that named no cause.
TEST_F(ReadFault, AMenuBankIsToldOnceWithItsCauseAndTheMenusGoOn) {
  BadSpot("i_debut_fond.spr", 100);
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0) && ZorMain_GetMode() == 7; }, [] {});
  Wait("start page shown", 3);
  Then("end", [] { return OnPage(0); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  EXPECT_TRUE(script_->MessageBoxes().empty());
  ToldOnceWithTheCause("i_debut_fond.spr");
}

// The scenario's names (read at start-up) or the first chapter (read as a new game starts) fail
// 100 bytes in: the run ends on its error, which names the file and the cause. A chapter so cut
// short was run as far as it went, and the run ended on a scene that was never asked for.
class ScenarioFault : public ReadFault, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScenarioFault, EndsTheRunWithItsCause) {
  BadSpot(GetParam(), 100);
  NewGame();
  EXPECT_NE(Run(), 0);
  EXPECT_EQ(script_->MessageBoxes().size(), 1u);
  ToldOnceWithTheCause(GetParam());
}

INSTANTIATE_TEST_SUITE_P(NamesOrChapter, ScenarioFault, ::testing::Values("defnames.con", "chapi000.con"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 8);
                         });

// The regular face of the text device's fonts fails 1 KB in as the fonts are made at start-up. The
// sample's font.txt names it in three blocks: the file is told once, and the ids of those blocks
// take the default font as for a missing file, the bold face's ids keep theirs.
TEST_F(ReadFault, AFontIsToldOnceWithItsCauseAndItsIdsFallBack) {
  // The text device reads its files afresh (an earlier run's copy of the font may have had the
  // same inode, size and time, which it takes for the same file), its default font the one beside
  // the program.
  platform::gdi::ResetForTests();
  platform::gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
  BadSpot("gbr/" + std::string(fixtures::kSampleFontRegular), 1024);
  Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  Then("start page", [] { return OnPage(0) && ZorMain_GetMode() == 7; }, [] {
    int fallen = 0;
    for (const fixtures::FontTxtBlock& block : fixtures::SampleFontTxt().blocks) {
      const bool regular = block.name == fixtures::kSampleFontRegular;
      fallen += regular;
      EXPECT_NE(ZorFont_GetFont(block.nameId.c_str()), 0u) << block.nameId;
      EXPECT_EQ(ZorFont_GetFontPath(block.nameId.c_str()).empty(), regular) << block.nameId;
    }
    EXPECT_EQ(fallen, 3);
  });
  Then("end", [] { return OnPage(0); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  EXPECT_TRUE(Opened());
  ToldOnceWithTheCause(fixtures::kSampleFontRegular);
}

// "Interface.spr" (the inventory bar and the cursors) fails 100 bytes in: the interface is set up
// at start-up and again as the new game's scene loads, and each set-up reads it again (a disc's
// fault may pass), but the same failure is told once; the game goes on without the bank.
TEST_F(ReadFault, TheInterfaceBankIsToldOnceThoughReadAtEachSetUp) {
  BadSpot("Interface.spr", 100);
  NewGame();
  IntoViewTwo();
  Then("end", [] { return InView(2); }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  {
    std::lock_guard<std::mutex> lock(baddisc::mutex);
    EXPECT_GE(baddisc::opens, 2);
  }
  ToldOnceWithTheCause("Interface.spr");
}

// The villager's clip in the conversation of view 2 (a QuickTime file of 1.2 MB) fails as it
// opens: the conversation goes on without it. It was told in two lines, the second blaming the
// clip ('no frame in').
TEST_F(ReadFault, ADialogueClipIsToldOnceWithItsCause) {
  // The conversation shows its speakers rather than playing in voice-over.
  EditChapter("%40 off", "%40");
  BadSpot("vil0001.bik", 1000);
  NewGame();
  ConverseThenQuit();
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  ToldOnceWithTheCause("vil0001.bik");
}

// A clip or a sound whose file fails as the game plays it: the reads fail over `bytes` from byte
// `at`. Each is told once with its cause, and the game goes on.
struct MediaCase {
  const char* label;
  const char* name;
  uint64_t at;
  uint64_t bytes;
  // What plays it: the start-up logo, the opening cut-scene, a click on the first view's door, or
  // the first chapter's music (from the game's first second rather than its thirtieth).
  enum Play { kLogo, kCutScene, kDoor, kMusic } play;
};
void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.label; }

class MediaFault : public ReadFault, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaFault, IsToldOnceWithItsCause) {
  const MediaCase& c = GetParam();
  if (c.play == MediaCase::kMusic) EditChapter("(TIME1>30)", "(TIME1>0)");
  BadSpot(c.name, c.at, c.bytes);
  if (c.play == MediaCase::kLogo) {
    Then("start page", [] { return OnPage(0) && ZorMain_GetMode() == 7; }, [] {});
  } else {
    NewGame();
    if (c.play == MediaCase::kDoor) KnockOnTheDoor();
    if (c.play == MediaCase::kMusic) Then("the music read", [] { return Opened(); }, [] {});
  }
  Wait("played", 300);
  Then("end", [] { return true; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  EXPECT_TRUE(Opened());
  ToldOnceWithTheCause(c.name);
}

std::string MediaLabel(const ::testing::TestParamInfo<MediaCase>& info) { return info.param.label; }

// The opening cut-scene (a QuickTime file of 11 MB, its index at its end) as it opens, or over
// 100 KB 3 MB in, which it reaches as it plays (it is cut short there); and the start-up logo (a
// Matroska file of 850 KB without a whole index, read through as it opens) 200 KB in, where it
// opened on what came before and played as a shorter clip, saying nothing.
INSTANTIATE_TEST_SUITE_P(
    Clips, MediaFault,
    ::testing::Values(MediaCase{"CutSceneAtItsOpen", "intro.bik", 1000, UINT64_MAX, MediaCase::kCutScene},
                      MediaCase{"CutSceneWhilePlaying", "intro.bik", 3 << 20, 100 << 10, MediaCase::kCutScene},
                      MediaCase{"LogoReadThroughAtItsOpen", fixtures::kSampleLogo, 200 << 10, UINT64_MAX,
                                MediaCase::kLogo}),
    MediaLabel);

// The door's knock (a WAV effect of 60 KB, read whole as the door is clicked), the opening
// cut-scene's music (a WAV stream of 430 KB, read as it plays) and the village's music (an Ogg
// stream of 13 KB, its playlist coming back to it), failing in their header or past it. A read
// failing past the header cut the sound short there and said nothing; in the header, the sound was
// refused without the cause (the cut-scene's music only in the run log).
INSTANTIATE_TEST_SUITE_P(
    Sounds, MediaFault,
    ::testing::Values(MediaCase{"EffectHeader", "porte.wav", 20, UINT64_MAX, MediaCase::kDoor},
                      MediaCase{"EffectSamples", "porte.wav", 30 << 10, UINT64_MAX, MediaCase::kDoor},
                      MediaCase{"CutSceneMusicHeader", "intro.wav", 20, UINT64_MAX, MediaCase::kCutScene},
                      MediaCase{"CutSceneMusicWhilePlaying", "intro.wav", 100 << 10, UINT64_MAX,
                                MediaCase::kCutScene},
                      MediaCase{"GameMusicHeader", "village.ogg", 20, UINT64_MAX, MediaCase::kMusic},
                      MediaCase{"GameMusicWhilePlaying", "village.ogg", 6 << 10, UINT64_MAX, MediaCase::kMusic}),
    MediaLabel);

}  // namespace
