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
  bool writable = false;  // false once the system refused a write: the log is off, kept for its copy
  uint64_t written = 0;
  bool keep = false;
};
RunLog g_log;

std::array<std::array<char, 256>, kZorDebugTextLines> g_textList{};
// The overlay's switches: off at start, and nothing in the game turns them on.
bool g_overlayDetail = false;
bool g_overlaySound3D = false;
ZorDebugClock g_clock = nullptr;

bool LogSwitch() { return ZorConfig_Get().logFile; }

std::tm LocalNow() {
  const std::time_t now = g_clock ? g_clock() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// A log that takes no more (a size limit, a full disk, a failing device) is turned off for the rest
// of the run, said once on the error stream; the game goes on, and what the log holds is still
// copied at the quit.
void TurnOffLog(int error) {
  g_log.writable = false;
  GetDebugStream() << "ZorDebug : journal " << g_log.path.c_str() << " arrete, ecriture impossible : "
                   << std::strerror(error) << '\n' << std::flush;
}

// Every line of the log passes here. What it holds may come from outside (a folder's name, a
// file's bytes): shown printable, so that it can neither split the line nor reach a terminal as
// control sequences; the line end is the log's own.
void AppendLine(const std::string& text) {
  std::string line = PrintableText(text);
  line += "\r\n";
  if (g_log.writable && !ZorFile_WriteAll(g_log.fd, line, g_log.native, g_log.written)) TurnOffLog(errno);
  line.resize(line.size() - 2);
  line += '\n';
  GetDebugStream() << line << std::flush;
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

// A new crash log at `path`, or, when something is at that name (another run's log, whatever it
// is), at the first free numbered name after it: nothing there is removed, replaced or opened.
// -1 with errno set when none can be made; `path` then names the first one tried.
int CreateLog(CString& path) {
  const CString first(path.c_str());
  for (int number = 1; number <= kZorFileNewNameTries; ++number) {
    path = ZorFile_NumberedName(first, number);
    const std::string native = ZorFile_NativePath(path);
    const int fd = ZorFile_CreateNewFile(native, O_RDWR | O_APPEND);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) path = first;
      return fd;
    }
  }
  path = first;
  errno = EEXIST;
  return -1;
}

// What a copy of the run log writes: the log read from the descriptor the run wrote, in pieces,
// and never past the cap, so that a log grown huge behind the program's back costs one cap's worth
// of copying, not its size in memory and time; then a line saying how much was left out. Empty
// when there is nothing to copy.
ZorFileChunks LogCopy() {
  if (g_log.fd < 0) return {};
  struct stat st {};
  if (::fstat(g_log.fd, &st) != 0 || st.st_size <= 0) return {};
  const auto size = static_cast<uint64_t>(st.st_size);
  const uint64_t copied = std::min(size, kZorDebugLogCopyMaxBytes);
  std::string cut;
  if (copied < size)
    cut = FormatText("\r\n<<< journal coupe : %llu octets de plus non copies (au plus %llu) >>>\r\n",
                     static_cast<unsigned long long>(size - copied),
                     static_cast<unsigned long long>(kZorDebugLogCopyMaxBytes));
  return [fd = g_log.fd, copied, cut = std::move(cut), chunk = std::string(std::min<uint64_t>(copied, 64 * 1024), '\0'),
          at = uint64_t{0}, cutWritten = false](std::string_view& out) mutable {
    out = {};
    if (at < copied) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), copied - at));
      ssize_t n;
      do n = ::pread(fd, chunk.data(), want, static_cast<off_t>(at));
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
  };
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
  const CString wanted = ZorFile_GetLogPath(CString("ZorLog_Crash") + ZorDebug_Stamp() + CString(".log"));
  g_log.path = wanted;
  g_warnings.clear();
  if (g_log.fd >= 0) ::close(g_log.fd);
  g_log.fd = CreateLog(g_log.path);
  const int error = errno;
  g_log.native = g_log.fd >= 0 ? ZorFile_NativePath(g_log.path) : std::string();
  g_log.writable = g_log.fd >= 0;
  g_log.written = 0;
  if (g_log.fd < 0) {
    // The lines still go to the error stream, which says why the file is missing.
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
  if (g_log.fd >= 0 && g_log.path != wanted)
    ZorDebug_Log("ZorDebug_MainInit() : %s existe deja, laisse en place ; journal de la partie : %s", wanted.c_str(),
                 g_log.path.c_str());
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
  const CString quitLog = ZorFile_GetLogPath(CString("zorvania4.log"));
  // What a run killed while it copied its log left beside the copies.
  ZorFile_RemoveStaleTemporaries(quitLog, ".log");
  // The error copy is named by the second of the quit, which another run may have used too: its
  // copy is kept, and this one takes the next free name.
  bool copied = true;
  if (g_log.keep) {
    if (const ZorFileChunks copy = LogCopy())
      copied = !ZorFile_WriteNewFileFrom(
                    ZorFile_GetLogPath(CString("ZorLog_ERR") + ZorDebug_Stamp() + CString(".log")), copy)
                    .IsEmpty();
  }
  copied = CopyLog(quitLog) && copied;
  if (g_log.fd >= 0) {
    if (!NameHoldsLog())
      GetDebugStream() << "ZorDebug : " << g_log.path.c_str() << " n'est plus le journal de la partie, laisse en place\n"
                       << std::flush;
    else if (copied) {
      ZorFile_RemoveFile(g_log.native);
    } else
      // A copy refused (a full disk) leaves the run's only record under its own name.
      GetDebugStream() << "ZorDebug : copie du journal impossible ; "
                       << (g_log.keep ? "le rapport d'erreur" : "le journal de la partie") << " reste dans "
                       << ZorFile_AbsoluteNativePath(g_log.path) << '\n'
                       << std::flush;
    ::close(g_log.fd);
  }
  // Closed for good: a later line must not bring the crash log back.
  g_log = RunLog{};
  g_warnings.clear();
}

bool CopyLog(const CString& destination) {
  const ZorFileChunks copy = LogCopy();
  return !copy || ZorFile_ReplaceFileFrom(destination, copy);
}

void ZorDebug_SetClock(ZorDebugClock clock) { g_clock = clock; }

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
  ZorDebug_Log("%s", "");
  ZorDebug_Log("----- debug_check_all (%s) ----", tag);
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
