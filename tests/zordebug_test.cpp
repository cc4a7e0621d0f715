#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorMemory.h"
#include "gfx/Surface.h"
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

  ZorDebug_Log("deux\nlignes %s", "ici");
  const std::string text = Read("Datas/" + logs[0]);
  ASSERT_GT(text.size(), 60u);
  EXPECT_EQ(text.substr(0, 23), "****** Zorvania4.Log - ");
  EXPECT_EQ(text.substr(31, 3), " - ");
  EXPECT_EQ(text.substr(42, 19), " ****************\r\n");
  EXPECT_NE(text.find("****** Zorvania4 VersionNumber - 5.686 - 07/10/2004 15:39:45 "
                      "****************\r\n\r\n"),
            std::string::npos);
  // One write per line, with CR LF at its end; the stream hands it on per line feed.
  EXPECT_TRUE(text.ends_with("deux\nlignes ici\r\n"));
  ASSERT_GE(CapturedLines().size(), 2u);
  EXPECT_EQ(CapturedLines()[CapturedLines().size() - 2], "deux\n");
  EXPECT_EQ(CapturedLines().back(), "lignes ici\n");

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

}  // namespace
