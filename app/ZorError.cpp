#include "app/ZorError.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/DebugStream.h"
#include "app/EntryLines.h"
#include "app/Format.h"
#include "app/ZorDebug.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "platform/Platform.h"

namespace {

bool g_fatalGuard = false;

const std::string& Stars() {
  static const std::string stars(57, '*');
  return stars;
}

}  // namespace

void ZorError_Warning(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  ZorDebug_LogWarning(text);
}

namespace {

void WriteRepeats(const ZorWarningRepeats::Cause& cause) {
  if (cause.repeats > 0)
    ZorDebug_Log("<<< erreur : %s >>> (encore %llu fois)", cause.text.c_str(),
                 static_cast<unsigned long long>(cause.repeats));
}

}  // namespace

void ZorError_WarningPer(ZorWarningRepeats& repeats, std::string_view cause, const char* format, ...) {
  // A warning that comes every frame is only counted: it is formatted on the stack, so that a frame
  // repeating it allocates nothing (a text too long for the buffer is formatted on the heap).
  char buffer[512];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = format ? std::vsnprintf(buffer, sizeof buffer, format, args) : 0;
  va_end(args);
  const bool fits = length >= 0 && static_cast<size_t>(length) < sizeof buffer;
  const std::string longText = fits ? std::string() : FormatTextV(format, again);
  va_end(again);
  const std::string_view text = fits ? std::string_view(buffer, static_cast<size_t>(length)) : longText;
  const auto found = repeats.causes.find(cause);
  if (found != repeats.causes.end()) {
    if (found->second.text == text) {
      ++found->second.repeats;
      return;
    }
    WriteRepeats(found->second);
    found->second = ZorWarningRepeats::Cause{std::string(text), 0};
    ZorDebug_LogWarning(found->second.text);
    return;
  }
  const auto added = repeats.causes.emplace(std::string(cause), ZorWarningRepeats::Cause{std::string(text), 0});
  ZorDebug_LogWarning(added.first->second.text);
}

void ZorError_WarningEnded(ZorWarningRepeats& repeats, std::string_view cause) {
  if (repeats.causes.empty()) return;
  const auto found = repeats.causes.find(cause);
  if (found == repeats.causes.end()) return;
  WriteRepeats(found->second);
  repeats.causes.erase(found);
}

void ZorError_WarningEnded(ZorWarningRepeats& repeats) {
  for (const auto& [cause, warning] : repeats.causes) WriteRepeats(warning);
  repeats.causes.clear();
}

void ZorError_ClearFatal() { g_fatalGuard = false; }

bool ZorError_FatalRaised() { return g_fatalGuard; }

namespace {

// Every fatal error ends here once reported: the player is told in a box (a quit request ends it),
// then the program ends.
void ShowBoxAndEnd(const std::string& text) {
  ZorDebug_KeepLog();
  platform::Backend& backend = platform::Current();
  backend.SetCursorVisible(true);
  backend.MessageBox("Zorvania3 - Error", text);
  backend.SetCursorVisible(false);
  ZorMain_Quit(1);
}

// How a fatal error's banner is set in the run log: the plain fatal error's between empty lines
// and with a spaced colon, the boxed one's without.
enum class Banner { kSpaced, kBoxed };

// The report of every fatal error and its end; `report` goes to the standard error stream too, so
// that the reason is there whatever the box shows and whether or not the run log is on (after the
// plain error's banner, before the boxed one's, as each has always been).
void FatalBoxWith(Banner banner, const std::string& text, const std::string& logged, const std::string& report) {
  const bool spaced = banner == Banner::kSpaced;
  if (!spaced) GetDebugStream() << report << '\n' << std::flush;
  if (spaced) ZorDebug_Log("%s", "");
  ZorDebug_Log("%s", Stars().c_str());
  ZorDebug_Log("%s", Stars().c_str());
  ZorDebug_Log(spaced ? "<<< ERREUR : %s >>>" : "<<< ERREUR: %s >>>", logged.c_str());
  ZorDebug_Log("%s", Stars().c_str());
  ZorDebug_Log("%s", Stars().c_str());
  if (spaced) {
    ZorDebug_Log("%s", "");
    GetDebugStream() << report << '\n' << std::flush;
  }
  ShowBoxAndEnd(text);
}

// A fatal error with a formatted text, shown as it is logged. The guard and a pending quit come
// first: a second fatal error, or one that lands while a quit is pending, reports nothing.
void FatalFormatted(Banner banner, const char* format, std::va_list args) {
  if (g_fatalGuard) return;
  // A load that sees a quit request stops and fails, and whoever called it cannot tell that from a
  // damaged file: while a quit is pending, a failure ends the program as the quit it answers (in
  // order, the settings and a confirmed save written, exit 0), with no banner, box or kept log.
  ZorMain_QuitIfPending();
  g_fatalGuard = true;
  const std::string text = FormatTextV(format, args);
  FatalBoxWith(banner, text, text, "ERREUR: " + PrintableText(text));
}

}  // namespace

void ZorError_Fatal(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  FatalFormatted(Banner::kSpaced, format, args);
  va_end(args);
}

void ZorError_FatalBox(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  FatalFormatted(Banner::kBoxed, format, args);
  va_end(args);
}

void ZorError_FatalBoxNumber(int number, const std::string& detail) {
  if (g_fatalGuard) return;
  ZorMain_QuitIfPending();
  // Looked up first: a malformed Errors.txt throws, as it does for any lookup.
  const CString text = GetErrorMessage(number);
  g_fatalGuard = true;
  // The box may only say "Unknown Error": the run log and the error stream say what was refused.
  const std::string logged = detail.empty() ? std::string(text) : text + " - " + detail;
  FatalBoxWith(Banner::kBoxed, text, logged, FormatText("ERREUR %d: %s", number, PrintableText(logged).c_str()));
}

CString ZorError_FindMessage(CString text, int number) {
  CString message("Unknown Error");
  const size_t refused = ForEachNewEntry(text, OtherLine::kEndsTheWalk, [&](CString& line) {
    int entry = 0;
    line >> entry;
    if (entry != number) return true;
    message = line.GetEndOfLine();
    return false;
  });
  if (refused != 0) throw std::runtime_error("GetErrorMessage() : lecture code #NEW non trouve");
  return message;
}

CString GetErrorMessage(int number) {
  CString text;
  ZorFile_LoadTextFile(ZorFile_GetTextPath(CString("Errors.txt")), text, kZorErrorsTextMaxBytes);
  return ZorError_FindMessage(text, number);
}
