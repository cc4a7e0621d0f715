#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMemory.h"
#include "gfx/Surface.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/OutsideLink.h"
#include "tests/support/ShellFixture.h"

namespace {

using testsupport::CapturedLines;

// Whether `text` is `prefix`, a MMDD_HHMMSS stamp, then `suffix`.
bool IsStamped(const std::string& text, const std::string& prefix, const std::string& suffix) {
  if (text.size() != prefix.size() + 11 + suffix.size()) return false;
  if (!text.starts_with(prefix) || !text.ends_with(suffix)) return false;
  const std::string stamp = text.substr(prefix.size(), 11);
  for (size_t i = 0; i < stamp.size(); ++i)
    if (i == 4 ? stamp[i] != '_' : (stamp[i] < '0' || stamp[i] > '9')) return false;
  return true;
}
using testsupport::ShellTest;

// A fixed time for the log's names (December 2026), whatever the machine's clock says.
std::time_t FixedClock() { return 1797273005; }

class ZorDebugTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Write("Datas/keep", "");
  }
  // The log files of the data folder.
  std::vector<std::string> Logs() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas")) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".log")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ZorDebugTest, LogOffWritesNothingAnywhere) {
  ZorDebug_MainInit();
  ZorDebug_Log("ligne %d", 1);
  ZorDebug_KeepLog();
  ZorDebug_MainClose();
  EXPECT_TRUE(Logs().empty());
  EXPECT_TRUE(CapturedLines().empty());
  EXPECT_TRUE(ZorDebug_GetLogPath().IsEmpty());
}

TEST_F(ZorDebugTest, RunLogIsACrashLogUntilAnOrderlyQuit) {
  ZorConfig_Get().logFile = true;
  ZorDebug_MainInit();
  const std::vector<std::string> logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(IsStamped(logs[0], "ZorLog_Crash", ".log")) << logs[0];
  EXPECT_EQ(std::string(ZorDebug_GetLogPath().c_str()), "Datas\\" + logs[0]);

  ZorDebug_Log("deux lignes %s", "ici");
  const std::string text = Read("Datas/" + logs[0]);
  ASSERT_GT(text.size(), 60u);
  EXPECT_EQ(text.substr(0, 23), "****** Zorvania4.Log - ");
  EXPECT_EQ(text.substr(31, 3), " - ");
  EXPECT_EQ(text.substr(42, 19), " ****************\r\n");
  EXPECT_NE(text.find("****** Zorvania4 VersionNumber - 5.686 - 07/10/2004 15:39:45 "
                      "****************\r\n\r\n"),
            std::string::npos);
  // One write per line, with CR LF at its end; the stream hands it on per line feed.
  EXPECT_TRUE(text.ends_with("deux lignes ici\r\n"));
  ASSERT_GE(CapturedLines().size(), 1u);
  EXPECT_EQ(CapturedLines().back(), "deux lignes ici\n");

  ZorDebug_MainClose();
  EXPECT_EQ(Logs(), std::vector<std::string>{"zorvania4.log"});
  const std::string copy = Read("Datas/zorvania4.log");
  EXPECT_TRUE(copy.starts_with(text));
  const size_t quit = copy.rfind("Quit at: ");
  ASSERT_NE(quit, std::string::npos);
  EXPECT_TRUE(IsStamped(copy.substr(quit), "Quit at: ", "\r\n"));
  // Closed for good: later lines do not bring a crash log back.
  ZorDebug_Log("apres");
  ZorDebug_MainClose();
  EXPECT_EQ(Logs(), std::vector<std::string>{"zorvania4.log"});
}

TEST_F(ZorDebugTest, QuitAfterAFatalErrorKeepsAnErrorCopy) {
  ZorConfig_Get().logFile = true;
  ZorDebug_MainInit();
  ZorDebug_Log("erreur");
  ZorDebug_KeepLog();
  ZorDebug_MainClose();
  const std::vector<std::string> logs = Logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_TRUE(IsStamped(logs[0], "ZorLog_ERR", ".log")) << logs[0];
  EXPECT_EQ(logs[1], "zorvania4.log");
  EXPECT_EQ(Read("Datas/" + logs[0]), Read("Datas/zorvania4.log"));

  // A second orderly run replaces zorvania4.log and keeps no error copy of its own.
  std::filesystem::remove(folder_.Path() + "/Datas/" + logs[0]);
  ZorDebug_MainInit();
  ZorDebug_Log("second");
  ZorDebug_MainClose();
  EXPECT_EQ(Logs(), std::vector<std::string>{"zorvania4.log"});
  const std::string copy = Read("Datas/zorvania4.log");
  EXPECT_NE(copy.find("second"), std::string::npos);
  EXPECT_EQ(copy.find("erreur"), std::string::npos);
}

TEST_F(ZorDebugTest, AnEmptyOrAbsentLogCopiesNothing) {
  ZorConfig_Get().logFile = true;
  const ZorMemoryCounts before = ZorMemory_GetCounts();
  // No log was ever opened: nothing to copy, and no zero-byte allocation.
  CopyLog("Datas\\copy.log");
  ZorDebug_MainClose();
  EXPECT_TRUE(Logs().empty());
  EXPECT_EQ(ZorMemory_GetCounts().peakBytes, before.peakBytes);
}

// No log file the program writes at the start or as an error copy takes the place of what is at
// its name: a symbolic link there is left as it is, never written through, and the run's file takes
// the next free name. The quit log, the program's own file by design, replaces a link at its name
// rather than following it.
TEST_F(ZorDebugTest, LogsNeverWriteThroughSymbolicLinksAtTheirNames) {
  ZorConfig_Get().logFile = true;
  ZorDebug_SetClock(&FixedClock);
  const std::string datas = folder_.Path() + "/Datas/";
  const std::string stamp = ZorDebug_Stamp().c_str();
  testsupport::OutsideLink crash(datas + "ZorLog_Crash" + stamp + ".log");
  ZorDebug_MainInit();
  ZorDebug_Log("premiere");
  EXPECT_EQ(std::string(ZorDebug_GetLogPath().c_str()), "Datas\\ZorLog_Crash" + stamp + "_2.log");
  EXPECT_TRUE(crash.TargetUnchanged());
  EXPECT_TRUE(std::filesystem::is_symlink(crash.Link()));
  testsupport::OutsideLink quit(datas + "zorvania4.log");
  testsupport::OutsideLink error(datas + "ZorLog_ERR" + stamp + ".log");
  ZorDebug_KeepLog();
  ZorDebug_MainClose();
  ZorDebug_SetClock(nullptr);
  EXPECT_TRUE(quit.TargetUnchanged());
  EXPECT_TRUE(error.TargetUnchanged());
  EXPECT_TRUE(std::filesystem::is_symlink(error.Link()));
  EXPECT_NE(quit.Written().find("premiere\r\n"), std::string::npos);
  EXPECT_EQ(Read("Datas/ZorLog_ERR" + stamp + "_2.log"), quit.Written());
}

// The log folds repeats of a warning: written once, counted while no other line comes, the count
// written before the next other line. Distinct warnings are all written, in their order.
TEST_F(ZorDebugTest, RepeatedWarningsAreWrittenOnceWithTheirCount) {
  ZorConfig_Get().logFile = true;
  ZorDebug_MainInit();
  CapturedLines().clear();
  for (int i = 0; i < 100000; ++i) {
    ZorDebug_LogWarning("a");
    ZorDebug_LogWarning("b");
  }
  ZorDebug_LogWarning("c");
  ZorDebug_Log("suite");
  ZorDebug_LogWarning("a");
  ZorDebug_LogWarning("a");
  const std::vector<std::string> expected = {
      "<<< erreur : a >>>\n",
      "<<< erreur : b >>>\n",
      "<<< erreur : c >>>\n",
      "<<< erreur : a >>> (encore 99999 fois)\n",
      "<<< erreur : b >>> (encore 99999 fois)\n",
      "suite\n",
      "<<< erreur : a >>>\n",
  };
  EXPECT_EQ(CapturedLines(), expected);
  // The quit writes the count still open.
  ZorDebug_MainClose();
  const std::string log = Read("Datas/zorvania4.log");
  EXPECT_NE(log.find("suite\r\n<<< erreur : a >>>\r\n<<< erreur : a >>> (encore 1 fois)\r\nQuit at: "),
            std::string::npos)
      << log;

  // More distinct warnings than are remembered: each is written, and the counts of the first ones
  // come before the first one that is not remembered.
  ZorDebug_MainInit();
  CapturedLines().clear();
  const size_t distinct = kZorDebugWarningCauses + 10;
  for (size_t i = 0; i < distinct; ++i) {
    ZorDebug_LogWarning("w" + std::to_string(i));
    ZorDebug_LogWarning("w" + std::to_string(i));
  }
  ZorDebug_Log("fin");
  const auto line = [](size_t i, bool count) {
    return "<<< erreur : w" + std::to_string(i) + " >>>" + (count ? " (encore 1 fois)" : "") + "\n";
  };
  std::vector<std::string> lines;
  for (size_t i = 0; i < kZorDebugWarningCauses; ++i) lines.push_back(line(i, false));
  for (size_t i = 0; i < kZorDebugWarningCauses; ++i) lines.push_back(line(i, true));
  for (size_t i = kZorDebugWarningCauses; i < distinct; ++i) lines.push_back(line(i, false));
  for (size_t i = kZorDebugWarningCauses; i < distinct; ++i) lines.push_back(line(i, true));
  lines.push_back("fin\n");
  EXPECT_EQ(CapturedLines(), lines);
}

TEST_F(ZorDebugTest, MemoryReport) {
  ZorConfig_Get().logFile = true;
  void* block = ZorMemory_Alloc(100, "report");
  const ZorMemoryCounts counts = ZorMemory_GetCounts();
  debug_check_all("Exiting Zorvania 4.");
  ZorMemory_Free(block, "report");
  EXPECT_TRUE(Logged("----- debug_check_all (Exiting Zorvania 4.) ----"));
  EXPECT_TRUE(Logged("Nombre d'allocations non liberees : " + std::to_string(counts.liveBlocks)));
  EXPECT_TRUE(Logged("Taille non liberee : " + std::to_string(counts.currentBytes)));
  EXPECT_TRUE(Logged("Taille maxi des allocs : " + std::to_string(counts.peakBytes)));
  EXPECT_TRUE(Logged("Heap Ckeck = -2"));
  // Without a name table there are no variables to show.
  ZorDebug_LogVariables("OnTerminate()");
  EXPECT_TRUE(Logged("ZorDebug_LogVariables<OnTerminate()> : nb variables=0"));
}

TEST_F(ZorDebugTest, TextListKeepsShortLinesWhileThereIsRoom) {
  ZorDebug_ClearText();
  ZorDebug_AddText("%s", std::string(254, 'a').c_str());
  ZorDebug_AddText("%s", std::string(255, 'b').c_str());
  EXPECT_EQ(std::string(ZorDebug_GetText(0)), std::string(254, 'a'));
  EXPECT_STREQ(ZorDebug_GetText(1), "");
  for (int i = 1; i < kZorDebugTextLines; ++i) ZorDebug_AddText("ligne %d", i);
  ZorDebug_AddText("de trop");
  EXPECT_STREQ(ZorDebug_GetText(kZorDebugTextLines - 1), "ligne 63");
  EXPECT_STREQ(ZorDebug_GetText(kZorDebugTextLines), "");
  // The overlay's switches are off: it draws nothing and keeps the list.
  std::vector<uint32_t> pixels(64 * 64, 0);
  CMemorySurface surface(64, 64, CPixelFormat(PixelFormatId::X8R8G8B8), 64, 0, 1);
  surface.buffer = reinterpret_cast<uint8_t*>(pixels.data());
  ZorDebug_DrawOverlay(surface);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), 64 * 64);
  EXPECT_STREQ(ZorDebug_GetText(1), "ligne 1");
  ZorDebug_ClearText();
  EXPECT_STREQ(ZorDebug_GetText(0), "");
}

TEST_F(ZorDebugTest, DebugStreamHandsOnLinesAndSplitsLongOnes) {
  GetDebugStream() << "a" << 12 << '\n' << std::string(2000, 'x') << '\n' << std::flush;
  const auto& lines = CapturedLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "a12\n");
  EXPECT_EQ(lines[1], std::string(CDebugStreamBuf::kCapacity - 1, 'x'));
  EXPECT_EQ(lines[2], std::string(2000 - (CDebugStreamBuf::kCapacity - 1), 'x') + "\n");
}

// Lines written straight to the error stream (a lock file's path, a script's condition) are shown
// printable too, the line feed that ends each kept; a long line is cut between characters.
TEST_F(ZorDebugTest, DebugStreamShowsItsLinesPrintable) {
  GetDebugStream() << "verrou /run/\x1b]0;x\x07\xff tenu\n" << std::flush;
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xc3\xa9";
  GetDebugStream() << "bc" << wide << '\n' << std::flush;
  const auto& lines = CapturedLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "verrou /run/?]0;x?? tenu\n");
  // The piece is full in the middle of the 511th character, which starts the second piece.
  EXPECT_EQ(lines[1], "bc" + wide.substr(0, 1020));
  EXPECT_EQ(lines[2], wide.substr(1020) + "\n");
}

// Every line of the log is shown printable, in the file and on the error stream: what comes from
// outside (a folder's name, a file's bytes) can neither split a line nor send control sequences to
// a terminal. Bytes that are not UTF-8 are shown as '?', valid UTF-8 is kept.
TEST_F(ZorDebugTest, LinesFromOutsideAreShownPrintable) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"line ends", "jeu\nsuite\r\nfin", "jeu?suite??fin"},
      {"escape sequences", "\x1b]0;titre\x07\x1b[2J\x7f", "?]0;titre??[2J?"},
      {"a C1 control in UTF-8", "a\xc2\x9b" "31m", "a?31m"},
      {"bytes that are not UTF-8", "caf\xe9 \xff\xfe \xe2\x82", "caf? ?? ??"},
      {"overlong and surrogate forms", "\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "?? ??? ????"},
      {"valid UTF-8 and a tab", "R\xc3\xa9pertoire \xe2\x98\x83\t\xf0\x9f\x98\x80", "R\xc3\xa9pertoire \xe2\x98\x83\t\xf0\x9f\x98\x80"},
  };
  ZorConfig_Get().logFile = true;
  ZorDebug_MainInit();
  const std::string log = "Datas/" + Logs()[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLines().clear();
    ZorDebug_Log("Repertoire courant : %s", c.text.c_str());
    ZorError_Warning("fichier %s refuse", c.text.c_str());
    const std::vector<std::string> told = {"Repertoire courant : " + c.shown + "\n",
                                           "<<< erreur : fichier " + c.shown + " refuse >>>\n"};
    EXPECT_EQ(CapturedLines(), told);
    EXPECT_TRUE(Read(log).ends_with("Repertoire courant : " + c.shown + "\r\n<<< erreur : fichier " + c.shown +
                                    " refuse >>>\r\n"));
  }
  ZorDebug_MainClose();
}

// A crash log name that is taken (by another copy of the game started in the same second, a run
// that crashed a year before at the same second, a clock set back) is left byte for byte: the run
// logs under the next free numbered name and says which. The run's own log is the only one removed
// at the quit.
TEST_F(ZorDebugTest, ACrashLogNameTakenIsLeftAndTheRunLogsUnderAnother) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;  // numbers of the names taken, 1 for the plain one
    const char* made;                // the name suffix the run takes
  };
  const Case cases[] = {
      {"another run's log of this second", {""}, "_2"},
      {"a crashed run's log of the same second a year before", {""}, "_2"},
      {"the plain and the next names taken", {"", "_2"}, "_3"},
      {"a folder at the name", {"/"}, "_2"},
  };
  ZorConfig_Get().logFile = true;
  ZorDebug_SetClock(&FixedClock);
  const std::string base = "Datas/ZorLog_Crash" + std::string(ZorDebug_Stamp().c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& suffix : c.taken) {
      if (suffix == "/")
        std::filesystem::create_directory(folder_.Path() + "/" + base + ".log");
      else
        Write(base + suffix + ".log", std::string("autre partie ") + c.name + "\r\n");
    }
    CapturedLines().clear();
    ZorDebug_MainInit();
    ZorDebug_Log("ligne de la partie");
    const std::string made = base + c.made + ".log";
    std::string game = made;
    std::replace(game.begin(), game.end(), '/', '\\');
    EXPECT_EQ(std::string(ZorDebug_GetLogPath().c_str()), game);
    EXPECT_NE(Read(made).find("ligne de la partie\r\n"), std::string::npos);
    std::string first = base + ".log";
    std::replace(first.begin(), first.end(), '/', '\\');
    EXPECT_TRUE(Logged("ZorDebug_MainInit() : " + first + " existe deja, laisse en place ; journal de la partie : " + game));
    ZorDebug_MainClose();
    EXPECT_FALSE(Exists(made));
    EXPECT_NE(Read("Datas/zorvania4.log").find("ligne de la partie\r\n"), std::string::npos);
    for (const std::string& suffix : c.taken) {
      if (suffix == "/") {
        EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() + "/" + base + ".log"));
        std::filesystem::remove(folder_.Path() + "/" + base + ".log");
      } else {
        EXPECT_EQ(Read(base + suffix + ".log"), std::string("autre partie ") + c.name + "\r\n");
        std::filesystem::remove(folder_.Path() + "/" + base + suffix + ".log");
      }
    }
  }
  ZorDebug_SetClock(nullptr);
}

// A run log that the system refuses a write to (a full disk, an I/O error, a size limit) is turned
// off with one line on the error stream naming it and the cause; its lines still go to the stream,
// what it held is still copied at the quit, and the crash log, the run's own, is removed. A copy
// refused is told once too, the old copy left whole, no temporary behind, and the crash log kept.
TEST_F(ZorDebugTest, ARefusedLogWriteTurnsTheLogOffOnce) {
  struct Case {
    const char* name;
    const char* nameEnd;  // the file refused, null for the run log
    int error;
    bool logTurnedOff;
    const char* told;
  };
  const Case cases[] = {
      {"the run log, disk full", nullptr, ENOSPC, true, "arrete, ecriture impossible : No space left on device"},
      {"the run log, I/O error", nullptr, EIO, true, "arrete, ecriture impossible : Input/output error"},
      {"its copy, disk full", "zorvania4.log", ENOSPC, false,
       "ecriture impossible pour Datas/zorvania4.log : No space left on device"},
  };
  ZorConfig_Get().logFile = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("Datas/zorvania4.log", "ancienne copie\r\n");
    ZorDebug_MainInit();
    ZorDebug_Log("avant");
    const std::string crash = Logs()[0];
    ZorFile_SetReplaceFault(c.logTurnedOff ? 200 : 10, c.error, c.nameEnd ? c.nameEnd : "/" + crash);
    CapturedLines().clear();
    for (int i = 0; i < 20; ++i) ZorDebug_Log("ligne %d", i);
    ZorDebug_MainClose();
    ZorFile_SetReplaceFault(-1);
    size_t told = 0;
    for (const std::string& line : CapturedLines()) told += line.find(c.told) != std::string::npos;
    EXPECT_EQ(told, 1u);
    // Every line reached the error stream.
    EXPECT_TRUE(Logged("ligne 19"));
    EXPECT_TRUE(Logged("Quit at: "));
    EXPECT_EQ(Exists("Datas/" + crash), !c.logTurnedOff);
    const std::string copy = Read("Datas/zorvania4.log");
    if (c.logTurnedOff) {
      EXPECT_TRUE(copy.starts_with("****** Zorvania4.Log - ")) << copy;
      EXPECT_NE(copy.find("avant\r\n"), std::string::npos);
      EXPECT_EQ(copy.find("ligne 19"), std::string::npos);
    } else {
      EXPECT_EQ(copy, "ancienne copie\r\n");
    }
    for (const std::string& name : Logs()) EXPECT_EQ(name.find(".zorvania-"), std::string::npos) << name;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas"))
      if (entry.path().filename().string().find(".zorvania-") != std::string::npos) left.push_back(entry.path());
    EXPECT_TRUE(left.empty());
  }
}

}  // namespace

namespace {

// The run's crash log on disk, as a path below the test's folder.
std::string CrashLogOnDisk(const std::string& folder) {
  std::string game = ZorDebug_GetLogPath().c_str();
  std::replace(game.begin(), game.end(), '\\', '/');
  return folder + "/" + game;
}

// The log is written through the descriptor made at the start: a FIFO put at its name mid-run is
// never opened (a blocking open would wait for a reader for ever), the run's lines are all copied
// at the quit, and the FIFO, no longer the program's file, is left with one line saying so.
TEST_F(ZorDebugTest, ACrashLogReplacedByAFifoMidRunIsNeitherWaitedOnNorRemoved) {
  ZorConfig_Get().logFile = true;
  ZorDebug_MainInit();
  ZorDebug_Log("avant");
  const std::string crash = CrashLogOnDisk(folder_.Path());
  ASSERT_TRUE(std::filesystem::remove(crash));
  testsupport::FifoWatch fifo(crash);
  ASSERT_TRUE(fifo.Made());
  EXPECT_TRUE(fifo.ReturnsWithoutWaiting([] {
    ZorDebug_Log("apres");
    ZorDebug_MainClose();
  }));
  const std::string copy = Read("Datas/zorvania4.log");
  EXPECT_NE(copy.find("avant\r\n"), std::string::npos);
  EXPECT_NE(copy.find("apres\r\n"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(crash).type(), std::filesystem::file_type::fifo);
  size_t told = 0;
  for (const std::string& line : CapturedLines()) told += line.find("n'est plus le journal") != std::string::npos;
  EXPECT_EQ(told, 1u);
}

// A crash log grown far past anything a run writes (sparse, behind the program's back) is copied
// up to the cap, streamed, with one line saying how much was left out.
TEST_F(ZorDebugTest, AGrownCrashLogIsCopiedUpToItsCap) {
  ZorConfig_Get().logFile = true;
  ZorDebug_MainInit();
  ZorDebug_Log("debut");
  const std::string crash = CrashLogOnDisk(folder_.Path());
  const off_t grown = static_cast<off_t>(kZorDebugLogCopyMaxBytes) * 16;
  ASSERT_EQ(::truncate(crash.c_str(), grown), 0);
  ZorDebug_MainClose();
  const std::string copy = Read("Datas/zorvania4.log");
  EXPECT_LT(copy.size(), kZorDebugLogCopyMaxBytes + 200);
  EXPECT_NE(copy.find("debut\r\n"), std::string::npos);
  EXPECT_NE(copy.find("journal coupe : "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(crash));
}

// Empties the data folder between the cases of a test.
void EmptyDatas(const std::string& folder) {
  std::filesystem::remove_all(folder + "/Datas");
  std::filesystem::create_directories(folder + "/Datas");
}

// The program's temporary files in the data folder.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/Datas"))
    if (entry.path().filename().string().find(".zorvania-") != std::string::npos)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// On a file system without the rename that refuses a taken name (a FUSE mount answers EINVAL, an
// old kernel ENOSYS), with or without links (FAT through FUSE answers EPERM), the error copy is
// still made, and still never in the place of what is at its name: a link to outside and another
// run's copy of the same second are left as they are, and the copy takes the next free name. The
// empty claim of an error copy's name that a killed quit left beside its temporary is swept with
// it; an empty file with no temporary beside it is no claim of ours, and stays.
TEST_F(ZorDebugTest, AnErrorCopyIsMadeWhereTheFileSystemCannotRenameWithoutReplacing) {
  ZorConfig_Get().logFile = true;
  ZorDebug_SetClock(&FixedClock);
  const std::string stamp = ZorDebug_Stamp().c_str();
  const std::string error = "Datas/ZorLog_ERR" + stamp;
  struct FileSystem {
    int rename, link;
  };
  for (const FileSystem fs : {FileSystem{EINVAL, 0}, {ENOSYS, 0}, {EINVAL, EPERM}, {EINVAL, ENOSYS}}) {
    SCOPED_TRACE(testing::Message() << "rename " << fs.rename << ", link " << fs.link);
    EmptyDatas(folder_.Path());
    testsupport::OutsideLink link(folder_.Path() + "/" + error + ".log");
    Write(error + "_2.log", "autre partie\r\n");
    Write("Datas/ZorLog_ERR0101_000000.log", "");
    Write("Datas/ZorLog_ERR0101_000000.log.zorvania-new-Kill01.tmp", "copie coupee");
    Write("Datas/ZorLog_ERR0102_000000.log", "");
    ZorDebug_MainInit();
    ZorDebug_Log("table des noms abimee");
    ZorDebug_KeepLog();
    CapturedLines().clear();
    ZorFile_SetNoReplaceRenameFault(fs.rename, fs.link);
    ZorDebug_MainClose();
    ZorFile_SetNoReplaceRenameFault(0);
    EXPECT_FALSE(Logged("aucun nom libre"));
    const std::string copy = Read(error + "_3.log");
    EXPECT_NE(copy.find("table des noms abimee\r\n"), std::string::npos);
    // The quit's copy goes on with what came after the error copy: the claim's sweep, where it ran.
    const std::string quit = Read("Datas/zorvania4.log");
    EXPECT_EQ(quit.rfind(copy, 0), 0u);
    EXPECT_NE(quit.find("nom reserve abandonne libere : Datas/ZorLog_ERR0101_000000.log"), std::string::npos);
    EXPECT_TRUE(link.StillALink());
    EXPECT_TRUE(link.TargetUnchanged());
    EXPECT_EQ(Read(error + "_2.log"), "autre partie\r\n");
    // Copied: the crash log is gone, and no temporary is left.
    const std::vector<std::string> logs = {"ZorLog_ERR0102_000000.log", "ZorLog_ERR" + stamp + ".log",
                                           "ZorLog_ERR" + stamp + "_2.log", "ZorLog_ERR" + stamp + "_3.log",
                                           "zorvania4.log"};
    EXPECT_EQ(Logs(), logs);
    EXPECT_TRUE(Temporaries(folder_.Path()).empty());
  }
  ZorDebug_SetClock(nullptr);
}

// A copy of the log refused at the quit (a full disk) leaves the run's log under its own name, the
// only record of the run, and one line on the error stream says where: the error report after a
// fatal error, the run's log after an orderly quit. No temporary is left, and a previous quit log
// stays whole.
TEST_F(ZorDebugTest, ALogWhoseCopyIsRefusedIsKeptAndTheErrorStreamSaysWhere) {
  ZorConfig_Get().logFile = true;
  ZorDebug_SetClock(&FixedClock);
  const std::string errorCopy = "ZorLog_ERR" + std::string(ZorDebug_Stamp().c_str()) + ".log";
  struct Case {
    const char* name;
    bool fatal;
    std::string refused;  // the end of the files refused: every file when empty
    const char* told;
  };
  const Case cases[] = {
      {"a fatal error on a full disk", true, "", "copie du journal impossible ; le rapport d'erreur reste dans "},
      {"a fatal error, its error copy refused", true, errorCopy,
       "copie du journal impossible ; le rapport d'erreur reste dans "},
      {"an orderly quit, its copy refused", false, "zorvania4.log",
       "copie du journal impossible ; le journal de la partie reste dans "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyDatas(folder_.Path());
    Write("Datas/zorvania4.log", "ancienne copie\r\n");
    ZorDebug_MainInit();
    ZorDebug_Log("<<< ERREUR : table des noms abimee >>>");
    if (c.fatal) ZorDebug_KeepLog();
    const std::string crash = CrashLogOnDisk(folder_.Path());
    CapturedLines().clear();
    ZorFile_SetReplaceFault(0, ENOSPC, c.refused);
    ZorDebug_MainClose();
    ZorFile_SetReplaceFault(-1);
    ASSERT_TRUE(std::filesystem::exists(crash));
    EXPECT_NE(testsupport::ReadWholeFile(crash).find("table des noms abimee >>>\r\n"), std::string::npos);
    size_t told = 0;
    for (const std::string& line : CapturedLines())
      told += line == "ZorDebug : " + std::string(c.told) + std::filesystem::canonical(crash).string() + "\n";
    EXPECT_EQ(told, 1u);
    EXPECT_TRUE(Temporaries(folder_.Path()).empty());
    if (c.refused == errorCopy)
      EXPECT_NE(Read("Datas/zorvania4.log").find("table des noms abimee"), std::string::npos);
    else
      EXPECT_EQ(Read("Datas/zorvania4.log"), "ancienne copie\r\n");
    EXPECT_FALSE(Exists("Datas/" + errorCopy));
  }
  ZorDebug_SetClock(nullptr);
}

// A run killed (a power loss, SIGKILL) while its quit writes the settings or a copy of its log
// leaves that file's temporary: the next quit that writes the same kind of file removes it, under
// the lock rule of the saves' (a temporary another run is writing is left), and leaves a user's
// file that only looks like one. The kill comes from a file-size limit in a child process, in the
// middle of the write.
TEST_F(ZorDebugTest, TemporariesOfAQuitKilledMidWriteGoAtTheNextQuit) {
  ZorDebug_SetClock(&FixedClock);
  const std::string errorCopy = "ZorLog_ERR" + std::string(ZorDebug_Stamp().c_str()) + ".log";
  struct Case {
    const char* name;
    std::string file;  // in the data folder
  };
  const Case cases[] = {{"the settings", "Zorvania4.cfg"}, {"the log's copy", "zorvania4.log"},
                        {"the error copy", errorCopy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyDatas(folder_.Path());
    const bool settings = c.file == "Zorvania4.cfg";
    const pid_t child = fork();
    if (child == 0) {
      const rlimit none{0, 0}, small{8, 8};
      setrlimit(RLIMIT_CORE, &none);
      std::signal(SIGXFSZ, SIG_DFL);
      if (settings) {
        setrlimit(RLIMIT_FSIZE, &small);
        ZorConfig_MainWrite();
      } else {
        ZorConfig_Get().logFile = true;
        ZorDebug_MainInit();
        ZorDebug_Log("ligne de la partie");
        if (c.file == errorCopy) ZorDebug_KeepLog();
        // The log itself refuses what comes next without a signal, so that the kill comes in the copy.
        std::string log = ZorDebug_GetLogPath().c_str();
        ZorFile_SetReplaceFault(0, ENOSPC, "/" + log.substr(log.find('\\') + 1));
        setrlimit(RLIMIT_FSIZE, &small);
        ZorDebug_MainClose();
      }
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const std::vector<std::string> left = Temporaries(folder_.Path());
    ASSERT_EQ(left.size(), 1u);
    // The error copy is a new file, which never takes the place of another: its temporary is marked so.
    const std::string mark = c.file == errorCopy ? ".zorvania-new-" : ".zorvania-part-";
    EXPECT_TRUE(left[0].starts_with(c.file + mark)) << left[0];
    // Another run writing the same file meanwhile, and a user's file.
    const std::string live = "Datas/" + c.file + mark + "Live01.tmp";
    const std::string user = "Datas/" + c.file + mark + "AB.tmp";
    Write(live, "en cours");
    Write(user, "a moi");
    const int other = ::open((folder_.Path() + "/" + live).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    if (settings) {
      ZorConfig_MainWrite();
    } else {
      ZorConfig_Get().logFile = true;
      ZorDebug_MainInit();
      ZorDebug_MainClose();
      ZorConfig_Get().logFile = false;
    }
    ::close(other);
    EXPECT_FALSE(Exists("Datas/" + left[0]));
    EXPECT_EQ(Read(live), "en cours");
    EXPECT_EQ(Read(user), "a moi");
  }
  ZorDebug_SetClock(nullptr);
}

}  // namespace
