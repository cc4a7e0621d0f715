#include "app/ZorDebug.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "app/DebugStream.h"
#include "app/Format.h"
#include "app/ZorConfig.h"
#include "app/ZorFile.h"
#include "app/ZorMemory.h"
#include "gfx/Draw2D.h"
#include "gfx/Surface.h"
#include "scenario/DefName.h"
#include "scenario/InterpVars.h"

namespace {

struct RunLog {
  CString path;        // game path, empty when no log is open
  std::string native;  // the same on disk
  bool keep = false;
};
RunLog g_log;

std::array<std::array<char, 256>, kZorDebugTextLines> g_textList{};
// The overlay's switches: off at start, and nothing in the game turns them on.
bool g_overlayDetail = false;
bool g_overlaySound3D = false;

bool LogSwitch() { return ZorConfig_Get().logFile; }

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void AppendLine(const std::string& text) {
  if (!g_log.native.empty()) {
    if (std::FILE* file = std::fopen(g_log.native.c_str(), "ab")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fwrite("\r\n", 1, 2, file);
      std::fclose(file);
    }
  }
  GetDebugStream() << text << '\n' << std::flush;
}

}  // namespace

CString ZorDebug_Stamp() {
  const std::tm t = LocalNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d_%02d%02d%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return CString(stamp);
}

void ZorDebug_MainInit() {
  if (!LogSwitch()) return;
  g_overlayDetail = false;
  g_log.keep = false;
  g_log.path = ZorFile_GetLogPath(CString("ZorLog_Crash") + ZorDebug_Stamp() + CString(".log"));
  g_log.native = ZorFile_NativePath(g_log.path);
  { std::ofstream create(g_log.native, std::ios::binary | std::ios::trunc); }
  const std::tm t = LocalNow();
  char date[48];
  char time[48];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  ZorDebug_Log("****** Zorvania4.Log - %s - %s ****************", date, time);
  ZorDebug_Log("****** Zorvania4 VersionNumber - %d.%d - %s ****************", 5, 686,
               "07/10/2004 15:39:45");
  ZorDebug_Log("%s", "");
}

void ZorDebug_Log(const char* format, ...) {
  if (!LogSwitch()) return;
  std::va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  AppendLine(text);
}

void ZorDebug_KeepLog() {
  if (LogSwitch()) g_log.keep = true;
}

void ZorDebug_MainClose() {
  if (!LogSwitch() || g_log.path.IsEmpty()) return;
  ZorDebug_Log("Quit at: %s", ZorDebug_Stamp().c_str());
  if (g_log.keep)
    CopyLog(ZorFile_GetLogPath(CString("ZorLog_ERR") + ZorDebug_Stamp() + CString(".log")));
  CopyLog(ZorFile_GetLogPath(CString("zorvania4.log")));
  std::remove(g_log.native.c_str());
  // Closed for good: a later line must not bring the crash log back.
  g_log = RunLog{};
}

void CopyLog(const CString& destination) {
  const int32_t size = ZorFile_GetFileSize(g_log.path);
  if (size <= 0) return;
  const auto bytes = static_cast<size_t>(size);
  void* buffer = ZorMemory_Alloc(bytes, "CopyLog");
  if (!buffer) return;
  ZorFile_LoadFile(g_log.path, buffer, bytes);
  ZorFile_SaveFile(destination, buffer, bytes);
  ZorMemory_Free(buffer, "CopyLog");
}

void ZorDebug_LogVariables(const char* tag) {
  if (!LogSwitch()) return;
  int count = 0;
  DefName_GetSection(kDefVariables, nullptr, nullptr, &count);
  if (count > kInterpVarCount) count = kInterpVarCount;
  if (count <= 0) {
    ZorDebug_Log("ZorDebug_LogVariables<%s> : nb variables=0", tag);
    return;
  }
  ZorDebug_Log("---- Variables ----<%s>", tag);
  for (int i = 0; i < count; ++i) {
    if (Interp_Vars[i] == 0) continue;
    char name[kDefNameBufferSize];
    DefName_GetNameFromId(name, kDefVariables, i);
    ZorDebug_Log("%s=%d", name, static_cast<int>(Interp_Vars[i]));
  }
  ZorDebug_Log("---- Flags ----");
  for (int i = 0; i < kInterpFlagCount; ++i)
    if (Interp_Flags[i] != 0) ZorDebug_Log("flag%d=%d", i, static_cast<int>(Interp_Flags[i]));
}

void debug_check_all(const char* tag) {
  if (!LogSwitch()) return;
  const ZorMemoryCounts counts = ZorMemory_GetCounts();
  ZorDebug_Log("\n----- debug_check_all (%s) ----", tag);
  ZorDebug_Log("Nombre d'allocations non liberees : %lld", static_cast<long long>(counts.liveBlocks));
  ZorDebug_Log("Taille non liberee : %lld", static_cast<long long>(counts.currentBytes));
  ZorDebug_Log("Taille maxi des allocs : %lld", static_cast<long long>(counts.peakBytes));
  ZorMemory_HeapCheck();
  ZorMemory_LogStatus();
}

void ZorDebug_AddText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  if (text.size() >= 255) return;
  for (auto& line : g_textList) {
    if (line[0] == '\0') {
      text.copy(line.data(), text.size());
      line[text.size()] = '\0';
      return;
    }
  }
}

void ZorDebug_ClearText() {
  for (auto& line : g_textList) line[0] = '\0';
}

const char* ZorDebug_GetText(int index) {
  if (index < 0 || index >= kZorDebugTextLines) return "";
  return g_textList[static_cast<size_t>(index)].data();
}

void ZorDebug_DrawOverlay(CSurface& surface) {
  if (!g_overlayDetail && !g_overlaySound3D) return;
  {
    CSurfaceLock lock(surface, CSurfaceLock::kWrite);
    if (lock.Ok()) {
      for (int i = 0; i < kZorDebugTextLines && g_textList[static_cast<size_t>(i)][0] != '\0'; ++i)
        DrawDebugText(surface, CPoint{5, 5 + 20 * i}, ZorDebug_GetText(i), 0xFFFFFFFFu);
    }
  }
  ZorDebug_ClearText();
}

const CString& ZorDebug_GetLogPath() { return g_log.path; }
