// Error reporting. Warnings log and let the caller go on with a neutral result; fatal errors log
// a banner, keep the run log, show the player a box and end the program (exit code 1). Texts shown to the player come
// from Errors.txt through GetErrorMessage: pass them as an argument ("%s"), never as the format.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/CString.h"

// Logs "<<< erreur : text >>>"; the run log folds repeats of one text (ZorDebug_LogWarning).
void ZorError_Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A warning whose cause can last many frames (a bank that is missing, a sound that did not load),
// with other lines between its repeats, is written once per cause: while the cause lasts with the same text it is only counted, and when
// it ends, or comes back with another text, the count is written.
struct ZorWarningRepeats {
  struct Cause {
    std::string text;
    uint64_t repeats = 0;
  };
  std::map<std::string, Cause, std::less<>> causes;
};
void ZorError_WarningPer(ZorWarningRepeats& repeats, std::string_view cause, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The cause ended: how many more times its warning came is written (if it came again). Without a
// cause, every cause ended.
void ZorError_WarningEnded(ZorWarningRepeats& repeats, std::string_view cause);
void ZorError_WarningEnded(ZorWarningRepeats& repeats);

// Logs the text in a banner, writes it to the standard error stream ("ERREUR: text"), shows it in
// a message box until the player confirms it (or a quit is asked for) and ends the program. For a
// failure the game has a numbered text for, use ZorError_FatalBoxNumber. Returns at once while a
// fatal error is already being handled (so a shut-down started by one goes on).
// A quit request pending (a load stopped on it fails) makes every fatal report below an
// orderly end instead: no banner, no box, exit code 0.
void ZorError_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the handling of a fatal error whose end was caught (a test or fuzz input that replaced the
// exit), so that the next fatal error reports again.
void ZorError_ClearFatal();
// Whether a fatal error is being handled: the program is ending on it.
bool ZorError_FatalRaised();
// The same, with the banner of a boxed error.
void ZorError_FatalBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
// ZorError_FatalBox with the text of error `number` (GetErrorMessage) in the box; the run log and
// the standard error stream ("ERREUR number: text") follow it with " - detail" when a detail is
// given (the file refused and why), since the box may only say "Unknown Error".
void ZorError_FatalBoxNumber(int number, const std::string& detail = {});

// The game reports a few dozen numbered errors of a line each; a thousand lines of 256 bytes fit.
inline constexpr uint64_t kZorErrorsTextMaxBytes = uint64_t{256} << 10;
// The text of error `number` from Errors.txt in the subtitle language's text folder;
// "Unknown Error" when the number is absent or the file cannot be read (or is over
// kZorErrorsTextMaxBytes, with one warning). A malformed entry line
// before the number throws std::runtime_error.
CString GetErrorMessage(int number);
// The same lookup in a text already loaded.
CString ZorError_FindMessage(CString text, int number);
