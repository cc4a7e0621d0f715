// Run log and debug output. When the configuration's LogFile is true, every module's lines go to
// a run log in the data folder, created at start-up under a crash name ("ZorLog_Crash" + stamp,
// or that name numbered when another run's file holds it: the run never removes or replaces a
// file it did not make); an orderly quit copies it to "zorvania4.log" through the atomic writer,
// which replaces a symbolic link rather than following it (and after a fatal error also to
// "ZorLog_ERR" + stamp, numbered when taken), and deletes it, so a crash log left behind means the
// program did not end in order, or that a copy was refused (a full disk): the run's log is then
// kept under its own name, which a line on the error stream gives. Each line also goes to the debug
// stream, control characters and bytes that are not UTF-8 shown as '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "app/CString.h"

// Creates the run log (when LogFile is true) and writes its header.
void ZorDebug_MainInit();
// One line, printf-style, appended with CR LF to the run log (made new at start-up, never through a
// symbolic link, and held open for the run). A log that the system refuses a write to is turned
// off, said once on the error stream, and the lines still go to the debug stream.
void ZorDebug_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A warning line, "<<< erreur : text >>>". The run log, while open, folds repeats: a warning whose
// text was already written since the last other line is only counted, and the counts are written
// ("... >>> (encore N fois)") before the next other line, when more distinct warnings than
// kZorDebugWarningCauses came, and at the quit.
void ZorDebug_LogWarning(std::string_view text);
// Distinct warnings remembered between two other lines: far more than a load of real data gives.
inline constexpr size_t kZorDebugWarningCauses = 1024;
// Makes the quit keep an error copy of the log.
void ZorDebug_KeepLog();
// Logs the quit time, copies the log and deletes it (kept when a copy was refused), first removing
// the temporaries of copies that a killed run left. Later calls do nothing.
void ZorDebug_MainClose();
// Copies the run log to `destination` (a game path), read from the run's own descriptor, at most
// kZorDebugLogCopyMaxBytes of it and a line saying how much was left out; an empty or absent log
// copies nothing. False when a copy was refused (and told).
bool CopyLog(const CString& destination);
// Far more than a long run writes; a log grown past it behind the program's back is cut.
inline constexpr uint64_t kZorDebugLogCopyMaxBytes = uint64_t{4} << 20;
// Logs the scenario's non-zero variables and flags.
void ZorDebug_LogVariables(const char* tag);
// Logs the memory report.
void debug_check_all(const char* tag);

// The debug text list drawn by the overlay: 64 lines of at most 255 characters.
void ZorDebug_AddText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ZorDebug_ClearText();
inline constexpr int kZorDebugTextLines = 64;
// Line `index` of the list; empty when unused or out of range.
const char* ZorDebug_GetText(int index);

class CSurface;
// Draws the debug text list on the surface about to be shown, then empties it; only while one of
// the overlay's two switches (details, 3D sounds) is on, and both are off.
void ZorDebug_DrawOverlay(CSurface& surface);

// The run log's game path; empty when no log is open.
const CString& ZorDebug_GetLogPath();
// Month, day, an underscore, hours, minutes, seconds of the local time (MMDD_HHMMSS).
CString ZorDebug_Stamp();
// Tests: the clock the stamps and the header read in place of the system's (null puts it back).
using ZorDebugClock = std::time_t (*)();
void ZorDebug_SetClock(ZorDebugClock clock);
