#include "app/ZorDebug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  int fd = -1;         // held for the whole run: appended to and copied from, never opened again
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

// Writes all of `bytes` to `fd`; false when the file takes no more.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A log that takes no more (a full disk, a failing device) is turned off for the rest of the run,
// said once on the error stream; the game goes on.
void TurnOffLog(int error) {
  ::close(g_log.fd);
  g_log.fd = -1;
  GetDebugStream() << "ZorDebug : journal " << g_log.path.c_str() << " arrete, ecriture impossible : "
                   << std::strerror(error) << '\n' << std::flush;
}

void AppendLine(const std::string& text) {
  if (g_log.fd >= 0 && !WriteAll(g_log.fd, text + "\r\n")) TurnOffLog(errno);
  GetDebugStream() << text << '\n' << std::flush;
}

// The warnings written since the last other line, each with the order it was written in and how
// many more times it came since. A warning already among them is only counted: an input that
// repeats one cause a million times costs one line and a count, while distinct warnings are all
// written.
struct WarningSeen {
  size_t order = 0;
  uint64_t repeats = 0;
};
std::map<std::string, WarningSeen, std::less<>> g_warnings;

void WriteWarningCounts() {
  if (g_warnings.empty()) return;
  std::vector<std::pair<size_t, const std::pair<const std::string, WarningSeen>*>> counted;
  for (const auto& entry : g_warnings)
    if (entry.second.repeats > 0) counted.emplace_back(entry.second.order, &entry);
  std::sort(counted.begin(), counted.end());
  for (const auto& [order, entry] : counted)
    AppendLine(FormatText("<<< erreur : %s >>> (encore %llu fois)", entry->first.c_str(),
                          static_cast<unsigned long long>(entry->second.repeats)));
  g_warnings.clear();
}

// A fresh crash log: whatever is at its name (a symbolic link among others) is removed, and the
// file is made new, so that nothing outside the game's folders is written.
int CreateLog(const std::string& native) {
  if (::unlink(native.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(native.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Whether the log's name still names the file this run writes: something put in its place
// meanwhile is not the program's to remove.
bool NameHoldsLog() {
  struct stat held {}, named {};
  return ::fstat(g_log.fd, &held) == 0 && ::lstat(g_log.native.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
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
  g_warnings.clear();
  if (g_log.fd >= 0) ::close(g_log.fd);
  g_log.fd = CreateLog(g_log.native);
  if (g_log.fd < 0) {
    // The lines still go to the error stream, which says why the file is missing.
    const int error = errno;
    g_log.native.clear();
    GetDebugStream() << "ZorDebug_MainInit() : journal " << g_log.path.c_str()
                     << " impossible a creer : " << std::strerror(error) << '\n' << std::flush;
  }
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
  WriteWarningCounts();
  AppendLine(text);
}

void ZorDebug_LogWarning(std::string_view text) {
  if (!LogSwitch()) return;
  // Folded only into an open run log, which the quit ends with the counts still open.
  if (g_log.path.IsEmpty()) {
    AppendLine("<<< erreur : " + std::string(text) + " >>>");
    return;
  }
  if (const auto found = g_warnings.find(text); found != g_warnings.end()) {
    ++found->second.repeats;
    return;
  }
  if (g_warnings.size() >= kZorDebugWarningCauses) WriteWarningCounts();
  const size_t order = g_warnings.size();
  g_warnings.emplace(std::string(text), WarningSeen{order, 0});
  AppendLine("<<< erreur : " + std::string(text) + " >>>");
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
  if (g_log.fd >= 0) {
    if (NameHoldsLog())
      ::unlink(g_log.native.c_str());
    else
      GetDebugStream() << "ZorDebug : " << g_log.path.c_str() << " n'est plus le journal de la partie, laisse en place\n"
                       << std::flush;
    ::close(g_log.fd);
  }
  // Closed for good: a later line must not bring the crash log back.
  g_log = RunLog{};
  g_warnings.clear();
}

void CopyLog(const CString& destination) {
  if (g_log.fd < 0) return;
  struct stat st {};
  if (::fstat(g_log.fd, &st) != 0 || st.st_size <= 0) return;
  const auto size = static_cast<uint64_t>(st.st_size);
  const uint64_t copied = std::min(size, kZorDebugLogCopyMaxBytes);
  // Read from the descriptor the run wrote, in pieces, and never past the cap: a log grown huge
  // behind the program's back costs one cap's worth of copying, not its size in memory and time.
  std::string chunk(std::min<uint64_t>(copied, 64 * 1024), '\0');
  uint64_t at = 0;
  std::string cut;
  if (copied < size)
    cut = FormatText("\r\n<<< journal coupe : %llu octets de plus non copies (au plus %llu) >>>\r\n",
                     static_cast<unsigned long long>(size - copied),
                     static_cast<unsigned long long>(kZorDebugLogCopyMaxBytes));
  bool cutWritten = cut.empty();
  ZorFile_ReplaceFileFrom(destination, [&](std::string_view& out) {
    out = {};
    if (at < copied) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), copied - at));
      ssize_t n;
      do n = ::pread(g_log.fd, chunk.data(), want, static_cast<off_t>(at));
      while (n < 0 && errno == EINTR);
      if (n < 0) return false;
      if (n > 0) {
        at += static_cast<uint64_t>(n);
        out = std::string_view(chunk.data(), static_cast<size_t>(n));
        return true;
      }
      // A log cut short meanwhile ends the copy where it ends now.
      at = copied;
    }
    if (!cutWritten) {
      cutWritten = true;
      out = cut;
    }
    return true;
  });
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
