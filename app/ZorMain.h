// The game's start-up and shut-down (OnInit, OnTerminate, OnException in app/Application.h), the
// program-wide values they read (program folder, edition, languages, window title), and the game
// modes with the frame that dispatches on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CString.h"

class CTask;

// Game modes: 1 start-up logos, 2 scenario start, 3 panorama view, 5 video, 6 dialogue, 7 menus,
// 8 inventory, 9 topic chooser, 10 map screen, 13 and 15 to 21 mini-games.
int32_t ZorMain_GetMode();
// Stores the mode and gives the one it replaces; takes effect on the next frame.
int32_t ZorMain_SetMode(int32_t mode);
// Seconds from the start of the previous game frame to the start of the current one (0 on the
// first frame): the frame's work and the main loop's wait after it.
float ZorMain_GetFrameTime();
// Sets it as a frame would (tests of motions that scale with it, which call the frame by hand).
void ZorMain_SetFrameTime(float seconds);
// The game frame task's tick: the frame time (when the main loop runs the task), then the
// current mode's per-frame call and the sound update.
void ZorMain_Frame(CTask& task);
// The scenario's start (game mode 2): loads the current chapter and runs its initial block; a
// missing chapter or no scene loaded afterwards ends the program with error 8.
void ZorMain_LoadScenario();
// Puts back what a game leaves in the modules as the start-up leaves it, so that a new game starts
// as the run's first did: the scenario's variables (the camera limits set) and flags, the
// interpreter's wait, queue and kept angles, no conversation, the hero's names, the navigation,
// the camera and its motions, no view entered, and empty inventory, topics, followers, hide table
// and hand.
void ZorMain_ResetGame();
// Ends what of the running game outlives its view once the game is left (for a new game, a load,
// the start page): the interpreter's wait, then a light conversation, which waits over the menus.
// The wait goes first, so that nothing of that game's script runs at the conversation's close.
void ZorMain_LeaveGame();
// The part of that a load starts from too: the values of a game its save does not hold or puts
// back whole (the scenario's variables and flags, the hero's names, the navigation and the kept
// angles, inventory, topics, followers and hide table), not the waits, the camera or the interface.
void ZorMain_ResetGameValues();
// The values of a game that its save does not hold, each with a new game's value: the moves'
// options (TRANSITIONVUE), the arrival angles, the angles the auto-turn takes (ANGLEWARPX/Y) and the
// player characters (PERSOJOUEUR). A load starts from these (ZorMain_ResetGameValues puts them);
// a refused load puts the running game's back. A value added here is taken and put by the two
// functions below, which list them all.
struct ZorUnsavedValues {
  int32_t zoom = 0;
  int32_t crossFade = 0;
  float arrivalYaw = 0.0f;
  float arrivalPitch = 0.0f;
  float storedYaw = 0.0f;
  float storedPitch = 0.0f;
  std::vector<std::string> heroes = {"Dravel",          "DravelVillage",    "Dravel2",        "DravelZorvane",
                                     "DravelNuit",      "DravelZorvane2",   "DravelZorvane3", "DravelZorvane4",
                                     "DravelCosmo",     "DravelCosmo2",     "DravelCosmo3",   "DravelCosmo4",
                                     "DravelServiteur", "DravelServiteur2", "DravelTane",     "DravelSuspendu"};
  std::string hero = "Dravel";
};
// Those values as the running game has them.
ZorUnsavedValues ZorMain_GetUnsavedValues();
// Puts `values` into the game (the hero by its name, which sets PLAYERNAME).
void ZorMain_PutUnsavedValues(const ZorUnsavedValues& values);
// Ends the program in order: the shut-down callback, then the process exits with `exitCode`
// (0 for a quit request, 1 after a fatal error).
[[noreturn]] void ZorMain_Quit(int exitCode = 0);
// Set when the scenario asks to quit; the view driver ends the program when it sees it.
extern bool ZorMain_FlagQuit;
// Whether a quit request (SIGTERM, Ctrl-C, the window closed) waits for the main loop: every walk
// over a file's entries and every load that can take more than a frame asks it and ends early.
bool ZorMain_QuitPending();
// A load that a quit request stopped cannot be told from a damaged file by whoever called it: with
// a quit pending, ends the program as that quit (in order, exit 0), before any failure is said or
// anything else is tried. The caller closes what it holds open first.
void ZorMain_QuitIfPending();

// True when another instance holds the lock named after `title` (said on the standard error
// stream). The lock is kept until the process ends. A lock file that cannot be opened or locked
// is a fatal error naming the file, never taken for another instance.
bool ZorMain_IsAlreadyRunning(const CString& title);

// The program's folder (the running executable's, with a final separator), where it runs from.
const CString& ZorMain_GetProgramFolder();
// The file start-up takes the program's folder from: the running executable (empty, the default),
// or the file given, for tests that run the start-up inside their own process.
void ZorMain_SetProgramFile(const std::string& path);
// "FLA", "CD" or "DVD" after start-up.
const CString& ZorMain_GetEdition();
void ZorMain_SetEdition(const CString& edition);
// The voice language ("gbr") and its folder ("gbr\"); the folder is set only for a plain name
// (letters, digits, '_', '-'), and is empty otherwise.
const CString& ZorMain_GetVoiceLanguage();
const CString& ZorMain_GetVoiceLanguageFolder();
void ZorMain_SetVoiceLanguage(const CString& language);
// The same for the language of texts and subtitles.
const CString& ZorMain_GetSubtitleLanguage();
const CString& ZorMain_GetSubtitleLanguageFolder();
void ZorMain_SetSubtitleLanguage(const CString& language);
// The settings file's languages when start-up took them from there, else empty; the
// configuration writer leaves out a language equal to them.
const CString& ZorMain_GetRegistryVoiceLanguage();
const CString& ZorMain_GetRegistrySubtitleLanguage();
// "Zorvania 4", or "Zorvania Odyssey" for the usa voice language of the settings file.
const CString& ZorMain_GetWindowTitle();
// The values above back to none (the default title): each start-up begins from there, whatever an
// earlier run in the same process left.
void ZorMain_ResetStartupValues();

// The settings file beside the program that holds the installation's three values.
inline constexpr const char* kZorSettingsFileName = "Zorvania.settings";
// The largest settings file read: a few short lines.
inline constexpr uint64_t kZorSettingsFileMaxBytes = uint64_t{1} << 20;
