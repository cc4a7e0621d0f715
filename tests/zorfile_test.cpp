#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/ZorConfig.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorDisplay.h"
#include "gfx/JpegFile.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "gfx/Surface.h"
#include "gfx/TgaFile.h"
#include "media/VxmFramer.h"
#include "media/ZorBink.h"
#include "media/ZorBruitages.h"
#include "media/ZorSound.h"
#include "panorama/Jp6File.h"
#include "panorama/ZorCube.h"
#include "platform/Gdi.h"
#include "platform/Platform.h"
#include "platform/Video.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorSave.h"
#include "scenario/wam.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/OutsideLink.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/SteppedFolderTimes.h"
#include "tests/support/StillFolderTimes.h"
#include "tests/writers/Playlist.h"
#include "ui/ZorCarte.h"
#include "ui/ZorFont.h"
#include "ui/ZorSpr.h"

namespace {

using testsupport::ShellTest;

class ZorFileTest : public ShellTest {};

TEST_F(ZorFileTest, PathBuildersFollowTheEdition) {
  struct Case {
    const char* edition;
    CString (*build)(const CString&);
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      // FLA: common folders under cd0, disc-set folders under the disc root.
      {"FLA", ZorFile_GetWarpPath, "a.jp6", "cd2\\Datas\\warp\\a.jp6"},
      {"FLA", ZorFile_GetWamPath, "b.wam", "cd0\\Datas\\wam\\b.wam"},
      {"FLA", ZorFile_GetSfxPath, "s.wav", "cd0\\Datas\\sfx\\s.wav"},
      {"FLA", ZorFile_GetVoixPath, "v.ogg", "cd0\\Datas\\loc\\voix\\fra\\v.ogg"},
      {"FLA", ZorFile_GetMenuDescPath, "p.zor", "cd0\\Datas\\menu\\desc\\p.zor"},
      {"FLA", ZorFile_GetSprPath, "x.spr", "cd0\\Datas\\spr\\x.spr"},
      {"FLA", ZorFile_GetScenarPath, "c.con", "cd0\\Datas\\scenar\\c.con"},
      {"FLA", ZorFile_GetTextPath, "t.txt", "cd0\\Datas\\loc\\text\\deu\\t.txt"},
      {"FLA", ZorFile_GetPuzzlesPath, "l.ini", "cd2\\Datas\\puzzles\\l.ini"},
      {"FLA", ZorFile_GetMusicPath, "m.mls", "cd2\\Datas\\music\\m.mls"},
      {"FLA", ZorFile_GetSpwPath, "w.spw", "cd2\\Datas\\spw\\w.spw"},
      {"FLA", ZorFile_GetBinkPath, "v.bik", "cd2\\Datas\\bink\\v.bik"},
      {"FLA", ZorFile_GetBinkLocPath, "v.bik", "cd2\\Datas\\loc\\bink\\fra\\v.bik"},
      {"FLA", ZorFile_GetBinkTrajPath, "t.bik", "cd2\\Datas\\binktraj\\t.bik"},
      {"FLA", ZorFile_GetBinkDialPath, "d.bik", "cd2\\Datas\\binkdial\\d.bik"},
      {"FLA", ZorFile_GetMapPath, "m.jpg", "cd2\\Datas\\map\\m.jpg"},
      {"FLA", ZorFile_GetSpfPath, "f.spr", "cd2\\Datas\\spf\\f.spr"},
      {"FLA", ZorFile_GetSavePath, "game1.sav", "Datas\\save\\game1.sav"},
      {"FLA", ZorFile_GetLogPath, "z.log", "Datas\\z.log"},
      // The other editions read everything from the data folder, whatever the disc root.
      {"CD", ZorFile_GetWarpPath, "a.jp6", "Datas\\warp\\a.jp6"},
      {"CD", ZorFile_GetWamPath, "b.wam", "Datas\\wam\\b.wam"},
      {"DVD", ZorFile_GetBinkLocPath, "v.bik", "Datas\\loc\\bink\\fra\\v.bik"},
      {"DVD", ZorFile_GetTextPath, "t.txt", "Datas\\loc\\text\\deu\\t.txt"},
      // The edition test is exact.
      {"fla", ZorFile_GetWamPath, "b.wam", "Datas\\wam\\b.wam"},
  };
  ZorFile_SetDiscRoot("cd2\\");
  ZorMain_SetVoiceLanguage("fra");
  ZorMain_SetSubtitleLanguage("deu");
  for (const Case& c : cases) {
    ZorMain_SetEdition(c.edition);
    EXPECT_EQ(std::string(c.build(c.name).c_str()), c.expected) << c.edition << " " << c.name;
  }
}

TEST_F(ZorFileTest, MenuSpritesAndLanguageFolders) {
  ZorMain_SetEdition("CD");
  EXPECT_STREQ(ZorFile_GetMenuSprPathWidth("x.spr", 800).c_str(),
               "Datas\\menu\\spr_800\\32bits\\x.spr");
  EXPECT_STREQ(ZorFile_GetVoixPathLang("ita\\", "v.ogg").c_str(), "Datas\\loc\\voix\\ita\\v.ogg");
  EXPECT_STREQ(ZorFile_GetTextPathLang("ita\\", "t.txt").c_str(), "Datas\\loc\\text\\ita\\t.txt");
  ZorMain_SetEdition("FLA");
  EXPECT_STREQ(ZorFile_GetMenuSprPathWidth("x.spr", 1024).c_str(),
               "cd0\\Datas\\menu\\spr_1024\\32bits\\x.spr");
  EXPECT_STREQ(ZorFile_GetDataPath().c_str(), "Datas\\");
}

TEST_F(ZorFileTest, MenuSpritesFollowTheScreenWidth) {
  testsupport::ResetDisplay();
  testsupport::OpenDefaultDisplay();
  ZorMain_SetEdition("CD");
  EXPECT_STREQ(ZorFile_GetMenuSprPath("x.spr").c_str(), "Datas\\menu\\spr_1024\\32bits\\x.spr");
  ZorDisplay_SetNewScreenSize(800, 600, CPixelFormat(PixelFormatId::R5G6B5));
  ZorMain_SetEdition("FLA");
  EXPECT_STREQ(ZorFile_GetMenuSprPath("x.spr").c_str(), "cd0\\Datas\\menu\\spr_800\\32bits\\x.spr");
  testsupport::ResetDisplay();
}

TEST_F(ZorFileTest, NamesFromDataThatLeaveTheirFolderAreRefused) {
  ZorConfig_Get().logFile = true;
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"a.wam", true},          {"sub\\a.wam", true},      {"a..b.wam", true},
      {"", true},               {"..\\a.wam", false},      {"x/../../etc/passwd", false},
      {"..", false},            {"\\abs.wam", false},      {"/etc/passwd", false},
      {"c:\\x.wam", false},     {"sub\\..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZorFile_IsSafeName(c.name), c.safe) << c.name;
    const CString path = ZorFile_GetSavePath(c.name);
    EXPECT_EQ(path.IsEmpty(), !c.safe) << c.name;
  }
  EXPECT_TRUE(Logged("<<< erreur : ZorFile_GetSavePath() : nom de fichier refuse : ..\\a.wam >>>"));
  // A language folder is checked with the name.
  EXPECT_TRUE(ZorFile_GetTextPathLang("..\\", "x").IsEmpty());
}

TEST_F(ZorFileTest, NativePathMatchesEachComponentWithoutRegardToCase) {
  Write("Datas/Wam/Scene01.WAM", "w");
  Write("Datas/save/a.sav", "s");
  EXPECT_EQ(ZorFile_NativePath("datas\\wam\\scene01.wam"), "Datas/Wam/Scene01.WAM");
  EXPECT_EQ(ZorFile_NativePath("DATAS\\SAVE\\A.SAV"), "Datas/save/a.sav");
  // A missing name keeps its spelling (so new files are created as named), and so does all
  // below it.
  EXPECT_EQ(ZorFile_NativePath("datas\\save\\New.sav"), "Datas/save/New.sav");
  EXPECT_EQ(ZorFile_NativePath("datas\\Nope\\x\\y"), "Datas/Nope/x/y");
  EXPECT_EQ(ZorFile_NativePath("datas\\"), "Datas/");
  // Absolute paths (mount roots) resolve from the root.
  EXPECT_EQ(ZorFile_NativePath(CString(folder_.Path() + "\\DATAS\\wam")),
            folder_.Path() + "/Datas/Wam");
  EXPECT_TRUE(ZorFile_Exists("datas\\wam\\SCENE01.wam"));
}

TEST_F(ZorFileTest, NativePathPrefersTheFirstOfSeveralMatches) {
  Write("dir/b.txt", "lower");
  Write("dir/B.TXT", "upper");
  EXPECT_EQ(ZorFile_NativePath("dir\\b.Txt"), "dir/B.TXT");
}

// A name not found as spelled is looked for in an index of its folder's names, read once and again
// only when the folder changes: many missing names cost one read of the folder, whatever it holds.
namespace folderreads {
std::map<std::string, int> reads;
void Count(const std::string& folder) { ++reads[folder]; }
}  // namespace folderreads
// A file clock the test sets.
namespace fileclock {
int64_t now = 0;
int64_t Now() { return now; }
}  // namespace fileclock

TEST_F(ZorFileTest, ALookupReadsItsFolderOnceUntilTheFolderChanges) {
  constexpr int kFiles = 300, kMissing = 50;
  for (int i = 0; i < kFiles; ++i) Write("Datas/save/notes_" + std::to_string(i) + ".txt", "x");
  Write("Datas/save/Game1_1.sav", "s");
  const auto changed = [](std::chrono::hours fromNow) {
    std::filesystem::last_write_time("Datas/save", std::filesystem::file_time_type::clock::now() + fromNow);
  };
  const auto missing = [] {
    for (int i = 0; i < kMissing; ++i)
      EXPECT_FALSE(ZorFile_Exists(CString("Datas\\save\\game1_" + std::to_string(i + 3) + ".sav")));
  };
  changed(std::chrono::hours(-1));
  // An hour on: the folder's changes, made by the test just now, are long past.
  fileclock::now = platform::FileClockNow() + int64_t{3600} * 1'000'000'000;
  const platform::FileClock previousClock = platform::SetFileClock(&fileclock::Now);
  folderreads::reads.clear();
  const platform::FolderProbe previous = platform::SetFolderProbe(&folderreads::Count);
  missing();
  EXPECT_EQ(ZorFile_NativePath("Datas\\save\\game1_1.sav"), "Datas/save/Game1_1.sav");
  EXPECT_EQ(folderreads::reads["Datas/save/"], 1);
  // Names found as spelled read no folder.
  EXPECT_TRUE(ZorFile_Exists("Datas\\save\\notes_7.txt"));
  EXPECT_EQ(folderreads::reads["Datas/save/"], 1);
  // A new entry moves the folder's times: the next lookup reads it again and finds it.
  Write("Datas/save/GAME1_2.SAV", "s");
  changed(std::chrono::hours(-1));
  EXPECT_TRUE(ZorFile_Exists("Datas\\save\\game1_2.sav"));
  missing();
  EXPECT_EQ(folderreads::reads["Datas/save/"], 2);
  EXPECT_EQ(folderreads::reads.size(), 1u);
  platform::SetFolderProbe(previous);
  platform::SetFileClock(previousClock);
}

// A folder's time against the file clock, the folder untouched meanwhile: one an hour ahead of the
// clock (a clock set back, a medium written in another time zone) is read when first looked up,
// once more a step of its file system's clock after that, and then kept until its stamp moves.
TEST_F(ZorFileTest, AFolderAheadOfTheClockIsReadOnceMoreAStepAfterItWasFirstSeen) {
  constexpr int kMissing = 50;
  constexpr int64_t kMs = 1'000'000, kHour = int64_t{3600} * 1000 * kMs;
  for (int i = 0; i < 300; ++i) Write("Datas/save/notes_" + std::to_string(i) + ".txt", "x");
  platform::FolderStamp stamp;
  ASSERT_TRUE(platform::StampFolder("Datas/save", stamp));
  const auto missing = [] {
    for (int i = 0; i < kMissing; ++i)
      EXPECT_FALSE(ZorFile_Exists(CString("Datas\\save\\game1_" + std::to_string(i + 3) + ".sav")));
  };
  struct Step {
    const char* name;
    int64_t clock;  // from the folder's time
    int reads;      // for the kMissing lookups
  };
  const Step steps[] = {
      {"an hour ahead of the clock", -kHour, 1},
      {"within a step of its first sight", -kHour + 5 * kMs, 0},
      {"a step after it", -kHour + 20 * kMs, 1},
      {"the clock at the folder's time", 0, 0},
      {"and later", kHour, 0},
  };
  folderreads::reads.clear();
  const platform::FolderProbe previous = platform::SetFolderProbe(&folderreads::Count);
  const platform::FileClock previousClock = platform::SetFileClock(&fileclock::Now);
  int reads = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    fileclock::now = stamp.modified + step.clock;
    missing();
    reads += step.reads;
    EXPECT_EQ(folderreads::reads["Datas/save/"], reads);
  }
  Write("Datas/save/GAME1_9.SAV", "s");
  EXPECT_TRUE(ZorFile_Exists("Datas\\save\\game1_9.sav"));
  platform::SetFileClock(previousClock);
  platform::SetFolderProbe(previous);
}

// Three file systems whose folder times move at each change, in steps: a kernel tick of 4 ms whose
// times look finer (kernels before 6.13), exFAT's 10 ms and FAT's 2 s. A folder is read once more a
// step after its stamp was first seen, and then kept between changes: many lookups of missing names
// read it no more. A file another program makes within the step of the program's own change, under
// the same stamp, is found at the first lookup once that step has passed (the program takes a step
// from the stamp's times: 2 s for whole seconds, else 10 ms).
TEST_F(ZorFileTest, AFolderIsKeptBetweenChangesAndReadOnceMoreAStepAfterEach) {
  constexpr int64_t kMs = 1'000'000;
  struct FileSystem {
    const char* name;
    int64_t step, offset;
  };
  const FileSystem systems[] = {{"a kernel tick of 4 ms", 4 * kMs, 123'457}, {"exFAT", 10 * kMs, 0}, {"FAT", 2000 * kMs, 0}};
  const auto missing = [] {
    for (int i = 0; i < 200; ++i)
      EXPECT_FALSE(ZorFile_Exists(CString("Datas\\save\\game1_" + std::to_string(i + 3) + ".sav")));
  };
  for (const FileSystem& fs : systems) {
    SCOPED_TRACE(fs.name);
    std::filesystem::remove_all(folder_.Path() + "/Datas/save");
    for (int i = 0; i < 100; ++i) Write("Datas/save/notes_" + std::to_string(i) + ".txt", "x");
    testsupport::SteppedFolderTimes times(fs.step, fs.offset, int64_t{1'700'000'000'123} * kMs, "save");
    folderreads::reads.clear();
    const platform::FolderProbe previous = platform::SetFolderProbe(&folderreads::Count);
    missing();
    EXPECT_EQ(folderreads::reads["Datas/save/"], 1);
    times.Advance(3000 * kMs);
    missing();
    times.Advance(3600 * 1000 * kMs);
    missing();
    EXPECT_EQ(folderreads::reads["Datas/save/"], 2);
    // The program's own file, and another program's within the same step of the clock.
    EXPECT_TRUE(ZorFile_ReplaceFile("Datas\\save\\own.sav", "own", 3));
    Write("Datas/save/Other.SAV", "another program's");
    EXPECT_FALSE(ZorFile_Exists("Datas\\save\\game1_1.sav"));
    // Past any file system's step.
    times.Advance(2001 * kMs);
    EXPECT_TRUE(ZorFile_Exists("Datas\\save\\other.sav"));
    missing();
    EXPECT_EQ(folderreads::reads["Datas/save/"], 3);
    platform::SetFolderProbe(previous);
  }
}

// Folders whose stamp cannot tell one change from the next: no time at all (the root of a FUSE
// mount of FAT), or a time that the program's own change, a step after it was first seen, left as
// it was. Such a folder is read at each lookup: a file another copy made there is listed at the
// next lookup, as is the program's own.
TEST_F(ZorFileTest, AFolderWhoseStampDoesNotMoveIsReadAtEachLookup) {
  constexpr int64_t kSecond = 1'000'000'000;
  for (const int64_t time : {int64_t{0}, kSecond * 1'000'000'000}) {
    SCOPED_TRACE(time);
    std::filesystem::remove_all(folder_.Path() + "/Datas");
    Write("Datas/save/game1_1.sav", "s");
    std::vector<std::string> first, second, third;
    {
      const platform::FileClock previousClock = platform::SetFileClock(&fileclock::Now);
      fileclock::now = time + 3600 * kSecond;
      const testsupport::StillFolderTimes still(time);
      EXPECT_TRUE(ZorFile_ListFolder("Datas\\save\\", "game1_", first));
      fileclock::now += 3 * kSecond;
      EXPECT_TRUE(ZorFile_ReplaceFile("Datas\\save\\game1_2.sav", "own", 3));
      EXPECT_TRUE(ZorFile_ListFolder("Datas\\save\\", "game1_", second));
      Write("Datas/save/game1_3.sav", "another copy's");
      EXPECT_TRUE(ZorFile_ListFolder("Datas\\save\\", "game1_", third));
      platform::SetFileClock(previousClock);
    }
    EXPECT_EQ(first, (std::vector<std::string>{"game1_1.sav"}));
    EXPECT_EQ(second, (std::vector<std::string>{"game1_1.sav", "game1_2.sav"}));
    EXPECT_EQ(third, (std::vector<std::string>{"game1_1.sav", "game1_2.sav", "game1_3.sav"}));
  }
}

// The rename that never takes the place of anything, where the file system has it, where it answers
// that it has not (the link-and-remove stand-in), and where it has no links either (FAT and exFAT
// through FUSE answer EPERM: the name claimed by an exclusive create, the file renamed over the
// claim): a free name gets the file, a taken one (a file, a link to outside, a broken link) refuses
// with EEXIST and leaves both names as they were, and a failed rename leaves no claim behind.
TEST_F(ZorFileTest, ARenameWithoutReplacingRefusesATakenNameWithOrWithoutTheSystemsRename) {
  struct FileSystem {
    int rename, link;
  };
  for (const FileSystem fs : {FileSystem{0, 0}, {EINVAL, 0}, {ENOSYS, 0}, {EINVAL, EPERM}, {EINVAL, ENOSYS},
                              {ENOSYS, EOPNOTSUPP}}) {
    SCOPED_TRACE(testing::Message() << "rename " << fs.rename << ", link " << fs.link);
    std::filesystem::remove_all(folder_.Path() + "/Datas");
    Write("Datas/new.tmp", "new");
    Write("Datas/taken.log", "taken");
    testsupport::OutsideLink link(folder_.Path() + "/Datas/linked.log");
    std::filesystem::create_symlink(folder_.Path() + "/Datas/nowhere", folder_.Path() + "/Datas/broken.log");
    ZorFile_SetNoReplaceRenameFault(fs.rename, fs.link);
    for (const char* taken : {"Datas/taken.log", "Datas/linked.log", "Datas/broken.log"}) {
      errno = 0;
      EXPECT_FALSE(ZorFile_RenameNoReplace("Datas/new.tmp", taken)) << taken;
      EXPECT_EQ(errno, EEXIST) << taken;
    }
    const bool renamed = ZorFile_RenameNoReplace("Datas/new.tmp", "Datas/free.log");
    errno = 0;
    const bool nothing = ZorFile_RenameNoReplace("Datas/none.tmp", "Datas/other.log");
    const int nothingError = errno;
    ZorFile_SetNoReplaceRenameFault(0);
    EXPECT_TRUE(renamed);
    EXPECT_EQ(Read("Datas/free.log"), "new");
    EXPECT_FALSE(Exists("Datas/new.tmp"));
    EXPECT_FALSE(nothing);
    EXPECT_EQ(nothingError, ENOENT);
    EXPECT_FALSE(Exists("Datas/other.log"));
    EXPECT_EQ(Read("Datas/taken.log"), "taken");
    EXPECT_TRUE(link.StillALink());
    EXPECT_TRUE(link.TargetUnchanged());
    EXPECT_TRUE(std::filesystem::is_symlink(folder_.Path() + "/Datas/broken.log"));
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/Datas/nowhere"));
  }
}

// A new file whose names are all taken is told so; one refused for another cause is told with that
// cause and the name it was refused at, not as a name taken (the first one taken, the next refused).
TEST_F(ZorFileTest, ANewFileRefusedTellsTheNameAndTheCauseOfItsRefusal) {
  ZorConfig_Get().logFile = true;
  Write("Datas/a.log", "taken");
  const auto write = [](const ZorFileNameFor& nameFor) {
    return ZorFile_WriteNewFileFrom("Datas\\a.log", [done = false](std::string_view& chunk) mutable {
      chunk = done ? std::string_view() : std::string_view("new");
      done = true;
      return true;
    }, nameFor);
  };
  testsupport::CapturedLines().clear();
  EXPECT_TRUE(write([](int) { return CString(); }).IsEmpty());
  EXPECT_TRUE(Logged("aucun nom libre pour Datas/a.log : File exists"));
  testsupport::CapturedLines().clear();
  EXPECT_TRUE(write([](int) { return CString("Datas\\absent\\a.log"); }).IsEmpty());
  EXPECT_TRUE(Logged("renommage impossible pour Datas/absent/a.log : No such file or directory"));
  EXPECT_FALSE(Logged("aucun nom libre"));
  testsupport::CapturedLines().clear();
  ZorFile_SetNoReplaceRenameFault(EIO);
  EXPECT_TRUE(write(nullptr).IsEmpty());
  ZorFile_SetNoReplaceRenameFault(0);
  EXPECT_TRUE(Logged("renommage impossible pour Datas/a.log : Input/output error"));
  EXPECT_FALSE(Logged("aucun nom libre"));
  EXPECT_EQ(Read("Datas/a.log"), "taken");
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas"))
    EXPECT_EQ(entry.path().filename(), "a.log");
}

TEST_F(ZorFileTest, OpenFilesAreRecordedUntilClosed) {
  ZorConfig_Get().logFile = true;
  Write("Datas/a.bin", "abc");
  const size_t before = ZorFile_GetOpenCount();
  ZorFileHandle first = ZorFile_Open("Datas\\a.bin");
  ZorFileHandle second = ZorFile_Open("datas\\A.BIN");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(ZorFile_GetOpenCount(), before + 2);
  EXPECT_STREQ(ZorFile_GetHandleName(second).c_str(), "datas\\A.BIN");
  ZorFile_Close(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(ZorFile_GetOpenCount(), before + 1);
  ZorFileHandle none = nullptr;
  ZorFile_Close(none);
  EXPECT_EQ(ZorFile_GetOpenCount(), before + 1);
  EXPECT_STREQ(ZorFile_GetHandleName(nullptr).c_str(), "");

  // A file left open is listed at shut-down with its path.
  ZorFile_MainClose();
  EXPECT_TRUE(Logged("Nombre de fichiers non fermes : " + std::to_string(before + 1)));
  EXPECT_TRUE(Logged(" : datas\\A.BIN"));
  ZorFile_Close(second);
  EXPECT_EQ(ZorFile_GetOpenCount(), before);

  // Failures to open are silent and record nothing; folders never open.
  EXPECT_EQ(ZorFile_Open("Datas\\missing.bin"), nullptr);
  EXPECT_EQ(ZorFile_Open("Datas"), nullptr);
  EXPECT_FALSE(ZorFile_Exists("Datas"));
  EXPECT_FALSE(ZorFile_CanOpen("Datas\\"));
  EXPECT_EQ(ZorFile_GetOpenCount(), before);
}

TEST_F(ZorFileTest, ReadSeekAndSize) {
  const char data[] = "0123456789";
  ASSERT_TRUE(ZorFile_ReplaceFile("out.bin", data, 10));
  EXPECT_EQ(ZorFile_GetFileSize("OUT.bin"), 10);
  EXPECT_EQ(ZorFile_GetFileSize("absent.bin"), 0);

  ZorFileHandle h = ZorFile_Open("out.bin");
  ASSERT_NE(h, nullptr);
  char buf[4] = {};
  ZorFile_Read(h, buf, 3);
  EXPECT_EQ(std::string(buf, 3), "012");
  // The size leaves the read position alone.
  EXPECT_EQ(ZorFile_GetSize(h), 10);
  ZorFile_Read(h, buf, 2);
  EXPECT_EQ(std::string(buf, 2), "34");
  EXPECT_EQ(ZorFile_Seek(h, -2, 2), 8);
  ZorFile_Read(h, buf, 2);
  EXPECT_EQ(std::string(buf, 2), "89");
  // From the current position, the offset counts once.
  EXPECT_EQ(ZorFile_Seek(h, 2, 0), 2);
  EXPECT_EQ(ZorFile_Seek(h, 3, 1), 5);
  ZorFile_Read(h, buf, 1);
  EXPECT_EQ(buf[0], '5');
  EXPECT_EQ(ZorFile_Seek(h, -5, 1), 1);
  ZorFile_Close(h);
  char back[10];
  ASSERT_TRUE(ZorFile_LoadFile("out.bin", back, 10));
  EXPECT_EQ(std::string(back, 10), "0123456789");
  EXPECT_FALSE(ZorFile_LoadFile("absent.bin", back, 10));
}

// A symbolic link at a written path is replaced by the file, never written through; reading
// through a link stays allowed (a player may link a disc's folder).
TEST_F(ZorFileTest, WritesNeverGoThroughASymbolicLink) {
  testsupport::OutsideLink link(folder_.Path() + "/Datas/out.bin");
  char head[4] = {};
  ASSERT_TRUE(ZorFile_LoadFile("Datas\\OUT.bin", head, 3));
  EXPECT_EQ(std::string(head, 3), "the");
  EXPECT_TRUE(ZorFile_ReplaceFile("Datas\\OUT.bin", "new", 3));
  EXPECT_TRUE(link.TargetUnchanged());
  EXPECT_EQ(link.Written(), "new");
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

TEST_F(ZorFileTest, OpenHereOrOnDiscTriesThePathThenTheDiscRoot) {
  Write("disc/Datas/bink/intro.bik", "b");
  Write("Datas/bink/local.bik", "l");
  ZorFile_SetDiscRoot(CString(folder_.Path() + "/disc/"));
  const auto found = [](const char* path) {
    CString where("stale");
    const int fd = ZorFile_OpenHereOrOnDisc(path, 64, "test", where);
    char byte = 0;
    const bool read = fd >= 0 && ::read(fd, &byte, 1) == 1;
    if (fd >= 0) ::close(fd);
    return std::string(where.c_str()) + (read ? std::string(1, byte) : std::string());
  };
  EXPECT_EQ(found("Datas\\bink\\local.bik"), "Datas\\bink\\local.bikl");
  EXPECT_EQ(found("Datas\\bink\\intro.bik"), folder_.Path() + "/disc/Datas\\bink\\intro.bikb");
  EXPECT_EQ(found("Datas\\bink\\none.bik"), "");
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

TEST_F(ZorFileTest, LoadTextFile) {
  ZorConfig_Get().logFile = true;
  CString text("kept");
  EXPECT_FALSE(ZorFile_LoadTextFile("none.txt", text, 64));
  EXPECT_STREQ(text.c_str(), "kept");
  EXPECT_TRUE(Logged("<<< erreur : ZorFile_LoadTextFile() : impossible d'ouvrir le fichier none.txt. >>>"));

  Write("empty.txt", "");
  EXPECT_FALSE(ZorFile_LoadTextFile("empty.txt", text, 64));
  EXPECT_TRUE(text.IsEmpty());

  Write("nul.txt", std::string("ab\0cd", 5));
  ASSERT_TRUE(ZorFile_LoadTextFile("NUL.TXT", text, 64));
  EXPECT_EQ(text.size(), 2u);
  EXPECT_STREQ(text.c_str(), "ab");
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

TEST_F(ZorFileTest, ReadingWithoutAFileIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Write("Datas/loc/text/Errors.txt", "#NEW 6 lecture impossible\r\n");
  ZorConfig_Get().logFile = true;
  SetDebugLineSink(nullptr);  // the lines go to the standard error stream, where the test reads them
  char buf[4];
  EXPECT_EXIT(ZorFile_Read(nullptr, buf, 4), testing::ExitedWithCode(1),
              "ZorFile_Read\\(\\(nil\\), 0x[0-9a-f]+, 4\\)(.|\n)*<<< ERREUR: lecture impossible >>>");
  ZorFileHandle h = ZorFile_Open("Datas\\loc\\text\\Errors.txt");
  EXPECT_EXIT(ZorFile_Read(h, buf, 0), testing::ExitedWithCode(1), "lecture impossible");
  ZorFile_Close(h);
}

// Whatever a reader is handed that is not a regular file (a folder, a FIFO, a device) is refused
// without being read, and a FIFO is never waited on: opened as a file, or read, it waits for a
// writer for ever. A file larger than any of the formats needs (a sparse 64 GiB one) is refused
// before its size is taken or read by every reader of a format.
TEST_F(ZorFileTest, EveryReaderRefusesWhatIsNotARegularFileOrTooLargeForItsFormat) {
  std::filesystem::create_directories(folder_.Path() + "/Datas/folder.bin");
  testsupport::FifoWatch fifo(folder_.Path() + "/Datas/fifo.bin");
  ASSERT_TRUE(fifo.Made());
  std::filesystem::create_symlink("/dev/null", folder_.Path() + "/Datas/device.bin");
  Write("Datas/huge.bin", "");
  ASSERT_EQ(::truncate((folder_.Path() + "/Datas/huge.bin").c_str(), off_t{64} << 30), 0);
  // Each reader says whether it took the file; `game` is the game's spelling, `native` the disk's.
  using Reader = std::function<bool(const CString& game, const std::string& native)>;
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"ZorFile_Open", [](const CString& game, const std::string&) {
         ZorFileHandle h = ZorFile_Open(game);
         const bool opened = h != nullptr;
         ZorFile_Close(h);
         return opened;
       }},
      {"ZorFile_CanOpen", [](const CString& game, const std::string&) { return ZorFile_CanOpen(game); }},
      {"ZorFile_Exists", [](const CString& game, const std::string&) { return ZorFile_Exists(game); }},
      {"ZorFile_OpenHereOrOnDisc", [](const CString& game, const std::string&) {
         CString found;
         const int fd = ZorFile_OpenHereOrOnDisc(game, UINT64_MAX, "reader", found);
         if (fd >= 0) ::close(fd);
         return fd >= 0;
       }},
      {"ZorFile_LoadTextFile", [](const CString& game, const std::string&) {
         CString text;
         return ZorFile_LoadTextFile(game, text, 1 << 20);
       }},
      {"ReadRegularFile", [](const CString&, const std::string& native) {
         std::string bytes, error;
         return platform::ReadRegularFile(native, bytes, error, 1 << 20);
       }},
      {"ZorSave_ReadHeader", [](const CString& game, const std::string&) {
         return !ZorSave_ReadHeader(game).empty();
       }},
      {"ZorSave_Read", [](const CString& game, const std::string&) {
         ZorSaveData data;
         return ZorSave_Read(game, data);
       }},
      {"wam_load_game", [](const CString& game, const std::string&) { return wam_load_game(std::string(game)) != 0; }},
      {"LoadTgaFile", [](const CString&, const std::string& native) {
         CMipMapSurface surface;
         return LoadTgaFile(native, surface) != TgaLoad::kCannotOpen;
       }},
      {"Spr_LoadBank", [](const CString&, const std::string& native) {
         std::vector<uint8_t> buffer(64);
         return Spr_LoadBank(native, buffer.data(), buffer.size()) != kSprErrFile;
       }},
      {"LoadJpegToSurface", [](const CString&, const std::string& native) {
         CMipMapSurface surface;
         return LoadJpegToSurface(native, surface);
       }},
      {"CJp6File::Open", [](const CString&, const std::string& native) {
         CJp6File jp6;
         return jp6.CheckVersion("v2.00.00") && jp6.Open(native.c_str());
       }},
      {"CVxmFramer::Open", [](const CString&, const std::string& native) {
         CVxmFramer framer;
         return framer.Open(native.c_str(), 32);
       }},
      {"BinkOpen", [](const CString&, const std::string& native) {
         HBINK video = BinkOpen(native.c_str(), 0);
         if (video) BinkClose(video);
         return video != nullptr;
       }},
      {"AddFontResourceA", [](const CString&, const std::string& native) {
         const bool added = platform::gdi::AddFontResourceA(native.c_str()) > 0;
         if (added) platform::gdi::RemoveFontResourceA(native.c_str());
         return added;
       }},
  };
  for (const char* name : {"folder.bin", "fifo.bin", "device.bin", "huge.bin"}) {
    const CString game(std::string("Datas\\") + name);
    for (const auto& entry : readers) {
      // Named, not a structured binding: clang 14 cannot capture a binding in a lambda.
      const auto& reader = entry.first;
      const auto& read = entry.second;
      // These only look for a file, and read none of it.
      const std::string_view what(reader);
      if (name == std::string_view("huge.bin") &&
          ((what.starts_with("ZorFile_") && what != "ZorFile_LoadTextFile") || what == "BinkOpen"))
        continue;
      bool took = true;
      EXPECT_TRUE(fifo.ReturnsWithoutWaiting([&] { took = read(game, ZorFile_NativePath(game)); }))
          << reader << " waited on " << name;
      EXPECT_FALSE(took) << reader << " took " << name;
    }
  }
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

}  // namespace

namespace {

// How many times each file was opened, told by the open probe.
std::map<std::string, int>& OpenCounts() {
  static std::map<std::string, int> counts;
  return counts;
}
void CountOpen(const std::string& path) { ++OpenCounts()[path]; }

// Each reading of the transition clock is 1/8 s after the one before.
double SteppedTransitionClock() {
  static double now = 0.0;
  return now += 0.125;
}

// Every kind of file the game reads through the file layer, when a folder, a FIFO or a device is
// at its name: refused at once (never waited on), with one warning naming it, and then taken as
// absent.
TEST_F(ZorFileTest, EachReaderKindRefusesWhatIsNotAFileWithOneWarning) {
  ZorConfig_Get().logFile = true;
  if (!CDialogue::IsInitialized()) CDialogue::Initialize();
  std::filesystem::create_directories(folder_.Path() + "/Datas/folder.bin");
  testsupport::FifoWatch fifo(folder_.Path() + "/Datas/fifo.bin");
  ASSERT_TRUE(fifo.Made());
  std::filesystem::create_symlink("/dev/zero", folder_.Path() + "/Datas/device.bin");
  // The same at the font folder's names.
  for (const char* name : {"folder.bin", "fifo.bin", "device.bin"}) {
    const std::string font = ZorFile_NativePath(ZorFile_GetTextPath(name));
    std::filesystem::create_directories(std::filesystem::path(font).parent_path());
    std::filesystem::create_symlink(folder_.Path() + "/Datas/" + name, font);
  }
  using Reader = std::function<bool(const CString&)>;
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"stream", [](const CString& p) {
         ZorFileHandle h = ZorFile_Open(p);
         const bool opened = h != nullptr;
         ZorFile_Close(h);
         return opened;
       }},
      {"optional file", [](const CString& p) { return ZorFile_Exists(p); }},
      {"travel clip", [](const CString& p) {
         const bool started = ZorBink_StartTravel(p);
         if (started) ZorBink_Stop();
         return started;
       }},
      {"cube picture", [](const CString& p) { return ZorCube_SideOfPicture(*ZorCube_OpenPicture(p)) != 0; }},
      {"text", [](const CString& p) {
         CString text;
         return ZorFile_LoadTextFile(p, text, 1 << 20);
       }},
      {"markers and playlists", [](const CString& p) {
         std::string bytes;
         return ZorFile_ReadFile(p, bytes, 1 << 20, "reader");
       }},
      {"font", [](const CString& p) {
         const std::string file(p.c_str());
         add_font("refused", file.substr(file.rfind('\\') + 1).c_str(), "Refused", 12, 0, 400, false, 0);
         return !ZorFont_GetFontPath("refused").empty();
       }},
      {"picture", [](const CString& p) {
         CMipMapSurface surface;
         return ZorFile_LoadTgaFile(p, surface, CPixelFormat(PixelFormatId::R5G6B5));
       }},
      {"size", [](const CString& p) { return ZorFile_GetFileSize(p) != 0; }},
      {"subtitles", [](const CString& p) { return ZorBink_LoadUnderTitleFile(p); }},
      {"sprite bank, opened to draw", [](const CString& p) {
         const SprBankHandle bank = ZorSpr_OpenBank(p);
         ZorSpr_CloseBank(bank);
         return !bank.empty();
       }},
      {"dialogue background", [](const CString& p) {
         CDialogue::ClearFondName();
         CDialogue::LoadFond(p);
         return CDialogue::GetFondName() == p;
       }},
      {"dialogue clip", [](const CString& p) {
         CDialogue d(64, 48, false, false);
         d.OpenVideo(p);
         return d.GetVideo() != nullptr;
       }},
  };
  for (const char* name : {"folder.bin", "fifo.bin", "device.bin"}) {
    const CString game(std::string("Datas\\") + name);
    for (const auto& entry : readers) {
      const auto& reader = entry.first;
      const auto& read = entry.second;
      testsupport::CapturedLines().clear();
      bool took = true;
      EXPECT_TRUE(fifo.ReturnsWithoutWaiting([&] { took = read(game); })) << reader << " waited on " << name;
      EXPECT_FALSE(took) << reader << " took " << name;
      size_t warnings = 0;
      for (const std::string& line : testsupport::CapturedLines())
        warnings += line.find("erreur") != std::string::npos && line.find(name) != std::string::npos;
      EXPECT_EQ(warnings, 1u) << reader << " on " << name;
    }
  }
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);

  // A file that is there is opened once, and what that open checked is what is read: never a look
  // by name first and a second open after it, between which another file could take the name.
  platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
  ZorSound_MainInit();
  ASSERT_TRUE(ZorSound_IsInitialised());
  testsupport::OpenDefaultDisplay();
  ZorBink_SetTransitionClock(&SteppedTransitionClock);
  const std::string kJunk = "not a file of its kind";
  // A cut-scene's files: its subtitles (which make it the localized clip), the clip, its music and
  // its caption.
  const std::vector<std::pair<CString, std::string>> cutScene = {
      {ZorFile_GetBinkPath("once.sub"), ""},
      {ZorFile_GetBinkLocPath("once.bik"), kJunk},
      {ZorFile_GetBinkLocPath("once.wav"), kJunk},
      {ZorFile_GetTextPath("once.sub"), kJunk},
  };
  struct Once {
    const char* reader;
    std::vector<std::pair<CString, std::string>> files;  // each read, and what it holds
    std::function<void()> read;
  };
  const std::vector<Once> once = {
      {"sprite bank, opened to draw", {{"Datas\\once.spr", kJunk}},
       [] { ZorSpr_CloseBank(ZorSpr_OpenBank("Datas\\once.spr")); }},
      {"dialogue background", {{"Datas\\once.jpg", kJunk}}, [] {
         CDialogue::ClearFondName();
         CDialogue::LoadFond("Datas\\once.jpg");
       }},
      {"dialogue background of a view", {{"Datas\\oncev.jpg", kJunk}}, [] {
         CDialogue::ClearFondName();
         CDialogue::LoadFond("Datas\\oncev.jpg", "Datas\\onced.jpg");
       }},
      {"sound effect", {{"Datas\\once.wav", kJunk}}, [] { ZorSound_LoadSfx("Datas\\once.wav", false, 0, false); }},
      {"playlist", {{"Datas\\once.txt", kJunk}}, [] { ZorSound_LoadMusic(0, "Datas\\once.txt"); }},
      {"sound positions", {{ZorFile_GetScenarPath("once.pos"), kJunk}}, [] { ZorBruitages_InitWam("once.pos"); }},
      {"font", {{ZorFile_GetTextPath("once.ttf"), kJunk}},
       [] { add_font("once", "once.ttf", "Once", 12, 0, 400, false, 0); }},
      {"travel clip", {{ZorFile_GetBinkTrajPath("once.bik"), kJunk}, {ZorFile_GetBinkTrajPath("once.wav"), kJunk}},
       [] { ZorBink_StartTravel(ZorFile_GetBinkTrajPath("once.bik")); }},
      {"cut-scene", cutScene, [] { ZorBink_start("once.bik", "once.sub", 25, 0, 0); }},
      {"cut-scene after its opening transition", cutScene, [] {
         ZorBink_Options().fadeIn = true;
         ZorBink_start("once.bik", "once.sub", 25, 0, 0);
         for (int frame = 0; frame < 100 && ZorMain_GetMode() == 5; ++frame)
           if (!ZorBink_Continue()) ZorBink_Close();
         ZorBink_Options() = ZorBinkOptions{};
       }},
      {"VXM cube", {{ZorFile_GetWarpPath("once.vxm"), kJunk}}, [] {
         std::array<CMipMapSurface*, 6> none{};
         ZorCube_Load(none, ZorFile_GetWarpPath("once.vxm"));
       }},
      {"JP6 cube", {{ZorFile_GetWarpPath("once.jp6"), kJunk}}, [] {
         std::array<CMipMapSurface*, 6> none{};
         ZorCube_Load(none, ZorFile_GetWarpPath("once.jp6"));
       }},
      {"VXM picture side", {{ZorFile_GetWarpPath("once.vxm"), kJunk}},
       [] { ZorCube_SideOfPicture(*ZorCube_OpenPicture(ZorFile_GetWarpPath("once.vxm"))); }},
      {"JP6 picture side", {{ZorFile_GetWarpPath("once.jp6"), kJunk}},
       [] { ZorCube_SideOfPicture(*ZorCube_OpenPicture(ZorFile_GetWarpPath("once.jp6"))); }},
      {"dialogue clip", {{"Datas\\once.bik", kJunk}}, [] {
         CDialogue d(64, 48, false, false);
         d.OpenVideo("Datas\\once.bik");
       }},
      {"map clip", {{ZorFile_GetBinkPath("clipcosmo.bik"), kJunk}}, [] { ZorCarte_PlayClip(1); }},
      {"game music",
       {{ZorFile_GetMusicPath("oncem.mls"), fixtures::PlaylistText({fixtures::PlaylistLine{"oncem.wav"}})},
        {ZorFile_GetMusicPath("oncem.wav"), kJunk}},
       [] { ZorSound_LoadMusic(1, ZorFile_GetMusicPath("oncem.mls")); }},
  };
  for (const Once& row : once) {
    for (const auto& [path, bytes] : row.files) Write(ZorFile_NativePath(path), bytes);
    OpenCounts().clear();
    const platform::OpenProbe previous = platform::SetOpenProbe(&CountOpen);
    row.read();
    platform::SetOpenProbe(previous);
    for (const auto& file : row.files)
      EXPECT_EQ(OpenCounts()[ZorFile_NativePath(file.first)], 1) << row.reader << ": " << file.first.c_str();
    EXPECT_NE(ZorMain_GetMode(), 5) << row.reader;
  }
  // The map's clip refused at its name: told once, naming it and why.
  const std::string clip = ZorFile_NativePath(ZorFile_GetBinkPath("clipcosmo.bik"));
  std::filesystem::remove(clip);
  ASSERT_EQ(::mkfifo(clip.c_str(), 0600), 0);
  ZorConfig_Get().logFile = true;  // after the defaults the display start-up puts back
  testsupport::CapturedLines().clear();
  ZorCarte_PlayClip(1);
  size_t told = 0;
  for (const std::string& line : testsupport::CapturedLines())
    told += line.find("erreur") != std::string::npos &&
            (line.find("clipcosmo") != std::string::npos || line.find("Bik") != std::string::npos);
  EXPECT_EQ(told, 1u);
  EXPECT_TRUE(Logged("clipcosmo.bik refuse : ce n'est pas un fichier ordinaire"));
  ZorBink_SetTransitionClock(nullptr);
  testsupport::ResetDisplay();
  ZorSound_MainClose();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

}  // namespace
