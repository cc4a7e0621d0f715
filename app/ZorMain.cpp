#include "app/ZorMain.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "app/Application.h"
#include "app/ZorCD.h"
#include "app/Clock.h"
#include "app/Cpu.h"
#include "app/DebugStream.h"
#include "app/DirectDraw.h"
#include "app/DirectInput.h"
#include "app/Task.h"
#include "app/TextCase.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorRandom.h"
#include "app/ZorTimer.h"
#include "gfx/PixelRoutines.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "minigames/ZorPuzzle.h"
#include "platform/Platform.h"
#include "raster/geometry/GeomState.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "ui/Menu.h"
#include "ui/ZorCarte.h"
#include "ui/ZorFont.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSuiveur.h"

bool ZorMain_FlagQuit = false;

namespace {

struct StartupValues {
  CString programFolder;
  CString edition;
  CString voiceLanguage;
  CString voiceFolder;
  CString registryVoiceLanguage;
  CString subtitleLanguage;
  CString subtitleFolder;
  CString registrySubtitleLanguage;
  CString windowTitle{"Zorvania 4"};
};
StartupValues g_values;
std::string g_programFile;

int32_t g_mode = 0;
float g_frameTime = 0.0f;
bool g_terminating = false;
// The start-up ran to its end: the settings in memory are the player's to keep.
bool g_startedUp = false;
// The start-up holds the one-instance lock and the player's settings: a quit from here on writes
// them, also one that lands before the start-up has finished.
bool g_settingsHeld = false;

CTask g_frameTask;

bool IsPlainName(const CString& name) {
  const std::string_view text(name.c_str());
  if (text.empty() || text.size() != name.size()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A language becomes a folder name only when it is a plain name.
void SetLanguage(CString& language, CString& folder, const CString& value, const char* what) {
  language = CString(value.c_str());
  folder = CString();
  if (IsPlainName(language))
    folder = language + '\\';
  else if (!language.IsEmpty())
    ZorError_Warning("%s : langue refusee : %s", what, language.c_str());
}

// Ends the process at once, without the shut-down callback.
[[noreturn]] void EndWithoutShutdown(int code) {
  const CApplication::ExitFunction exitFunction = CApplication::SetExitFunction(nullptr);
  CApplication::SetExitFunction(exitFunction);
  exitFunction(code);
  std::exit(code);
}

// A start-up failure that ends the program before the shut-down: logged, and on the error stream
// also when the run log (whose lines go there) is off, so that it never ends without a word.
void ReportStartFailure(const std::string& text) {
  ZorError_Warning("%s", text.c_str());
  if (!ZorConfig_Get().logFile) GetDebugStream() << "ERREUR: " << text << '\n' << std::flush;
}

// The three values the installation leaves in the settings file beside the program.
struct InstallValues {
  CString language;
  CString install;
  CString languageST;
  int installLine = 0;  // the settings file's line that gave Install, from 1
};

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Reads the settings file. Each value holds at most 7 characters. Gives the failure text, or
// the empty text when all three were read.
std::string ReadInstallValues(InstallValues& values) {
  const std::string native = ZorFile_NativePath(CString(kZorSettingsFileName));
  std::string bytes, error;
  if (!platform::ReadRegularFile(native, bytes, error, kZorSettingsFileMaxBytes)) {
    // A file that is there but cannot be taken (too large, say) says why.
    std::error_code ec;
    const bool there = std::filesystem::exists(native, ec);
    return "Cannot read HKEY_LOCAL_MACHINE/Software/Vorlenta/Zorvania Odyssey" + (there ? " : " + error : std::string());
  }
  // The disc drives it names, from the same read.
  ZorCD_SetSettings(bytes);
  std::istringstream file(std::move(bytes));
  bool found[3] = {false, false, false};
  CString* targets[3] = {&values.language, &values.install, &values.languageST};
  static const char* const kNames[3] = {"Language", "Install", "LanguageST"};
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = Trim(std::string_view(line).substr(0, equals));
    const std::string value = Trim(std::string_view(line).substr(equals + 1));
    for (int i = 0; i < 3; ++i) {
      if (!EqualIgnoringCase(name, kNames[i])) continue;
      // A value must fit the 8-byte buffer with its terminator; a longer one cannot be read.
      found[i] = value.size() <= 7 && value.find('\0') == std::string::npos;
      if (found[i]) *targets[i] = CString(value);
      if (found[i] && i == 1) values.installLine = number;
    }
  }
  if (!found[0]) return "Cannot read Language value";
  if (!found[1]) return "Cannot read Install value";
  if (!found[2]) return "Cannot read Language value";
  return {};
}

void StartTask(CTask& task, void (*tick)(CTask&)) {
  const CTaskFunction callback(tick);
  task.onTick = callback.Clone();
  task.Start(0.0);
}

}  // namespace

int32_t ZorMain_GetMode() { return g_mode; }

int32_t ZorMain_SetMode(int32_t mode) {
  const int32_t previous = g_mode;
  g_mode = mode;
  // A video's start is left out: a double click on a doorway skips the travel it starts.
  if (mode != previous && mode != 5) ZorWarp_DropEarlierPresses();
  return previous;
}

float ZorMain_GetFrameTime() { return g_frameTime; }
void ZorMain_SetFrameTime(float seconds) { g_frameTime = seconds; }

void ZorMain_Frame(CTask& task) {
  // The frame time is the time since the previous frame began, the main loop's wait included:
  // timing only a frame's own work would run every timed motion at the work's share of the frame
  // wherever the loop waits between frames. The scheduler keeps both starts in the task (as the
  // scenario timer reads them). A frame called outside the main loop keeps the time it was given.
  if (task.scheduled) g_frameTime = static_cast<float>(std::max(0.0, task.nextTime - task.lastTime));
  // While the window is inactive or the display is held elsewhere the frame does nothing.
  if (!ZorDisplay_IsActive()) return;
  switch (g_mode) {
    case 1:  // start-up logos
      if (!Menu_Logos()) Menu_EndLogos();
      break;
    case 2:  // scenario start
      ZorMain_LoadScenario();
      break;
    case 3:  // panorama view
      ZorWarp_continue();
      break;
    case 5:  // video
      if (!ZorBink_Continue()) ZorBink_Close();
      break;
    case 6:  // dialogue
      if (!ZorDial_Continue()) ZorDial_Close();
      break;
    case 7:  // menus
      if (!Menu_Continue()) Menu_EndMenus();
      break;
    case 8:  // inventory
    case 9:  // topic chooser
      ZorInterfaceJeu_Continue();
      break;
    case 10:  // map screen
      if (!ZorCarte_Continue()) ZorCarte_Close();
      break;
    default:
      // The modes without a handler of their own go to the mini-games' dispatcher: 13 and 15 to
      // 21 are games; 4, 11 and 14 belong to none and only get its per-frame hooks.
      if (g_mode == 4 || g_mode == 11 || (g_mode >= 13 && g_mode <= 21)) ZorPuzzle_Continue(g_mode);
      break;
  }
  Menu_KeysSeen();
  ZorSound_Update();
}

void ZorMain_LoadScenario() {
  if (!LoadCurrentChap(Interp_GetCurrentChapter())) {
    ZorError_Warning("Fichier scenar non trouve");
    ZorError_FatalBoxNumber(8);
    return;
  }
  if (!Interp_RunInitBlock()) ZorError_Warning("PB avec la zone INIT du Fichier scenar");
  if (!ZorWam_IsLoaded()) {
    ZorError_Warning("Wam file load failed");
    ZorError_FatalBoxNumber(8);
  }
}

void ZorMain_LeaveGame() {
  Interp_ResetWait();
  if (ZorDial_IsRunning()) ZorDial_Close();
}

void ZorMain_ResetGame() {
  ZorMain_LeaveGame();
  Interp_ResetCommands();
  Interp_SetTestMode(false);
  ZorMain_ResetGameValues();
  ZorWarp_ResetGame();
  ZorInterfaceJeu_ClearObjetEnMain();
  ZorInterfaceJeu_ResetGame();
  ZorTimer_Restart();
}

void ZorMain_ResetGameValues() {
  std::memset(Interp_Vars, 0, sizeof Interp_Vars);
  std::memset(Interp_Flags, 0, sizeof Interp_Flags);
  Interp_SetVar(InterpVar::kLimiteAngleWarpY, 50);
  Interp_SetVar(InterpVar::kLimiteAngleWarpX, -1);
  // No move under way, no view, and what a save does not hold as a new game has it.
  ZorNav_MainInit();
  ZorMain_PutUnsavedValues(ZorUnsavedValues{});
  ZorSpw_ClearHideTable();
  ZorInventaire_Clear();
  ZorSujet_Reset();
  ZorSuiveur_Clear();
}

ZorUnsavedValues ZorMain_GetUnsavedValues() {
  const ZorNavState& nav = ZorNav_State();
  ZorUnsavedValues values;
  values.zoom = nav.zoom;
  values.crossFade = nav.crossFade;
  values.arrivalYaw = nav.arrivalYaw;
  values.arrivalPitch = nav.arrivalPitch;
  values.storedYaw = Interp_GetStoredYaw();
  values.storedPitch = Interp_GetStoredPitch();
  values.heroes = ZorDial_GetPersoJoueurs();
  values.hero = ZorDial_GetPlayerName();
  return values;
}

void ZorMain_PutUnsavedValues(const ZorUnsavedValues& values) {
  ZorNavState& nav = ZorNav_State();
  nav.zoom = values.zoom;
  nav.crossFade = values.crossFade;
  ZorWarp_SetArrivalAngles(values.arrivalYaw, values.arrivalPitch);
  Interp_SetStoredAngles(values.storedYaw, values.storedPitch);
  ZorDial_ClearPersoJoueurs();
  for (const std::string& name : values.heroes) ZorDial_AddPersoJoueur(name);
  ZorDial_SetPlayerName(values.hero);
}

bool ZorMain_QuitPending() { return platform::Current().QuitPending(); }

void ZorMain_Quit(int exitCode) { CApplication::Exit(exitCode); }

void ZorMain_QuitIfPending() {
  if (!ZorMain_QuitPending()) return;
  // The request is answered here, not by the main loop: a signal's is taken with it.
  platform::TakeQuitSignal();
  ZorMain_Quit(0);
}

bool ZorMain_IsAlreadyRunning(const CString& title) {
  const platform::InstanceLock lock = platform::HoldInstanceLock(title.c_str());
  switch (lock.result) {
    case platform::InstanceLock::Result::Held:
      return false;
    case platform::InstanceLock::Result::Taken:
      // The run log belongs to the other instance: the player hears of it here.
      GetDebugStream() << title.c_str() << " is already running (its lock file " << lock.path
                       << " is held)\n"
                       << std::flush;
      return true;
    case platform::InstanceLock::Result::Failed:
      break;
  }
  // A lock that cannot be taken says nothing about another instance.
  ZorError_Fatal("ZorMain_IsAlreadyRunning() : verrou impossible : %s : %s", lock.path.c_str(),
                 lock.error.c_str());
  return false;
}

const CString& ZorMain_GetProgramFolder() { return g_values.programFolder; }
void ZorMain_SetProgramFile(const std::string& path) { g_programFile = path; }
const CString& ZorMain_GetEdition() { return g_values.edition; }
void ZorMain_SetEdition(const CString& edition) { g_values.edition = CString(edition.c_str()); }
const CString& ZorMain_GetVoiceLanguage() { return g_values.voiceLanguage; }
const CString& ZorMain_GetVoiceLanguageFolder() { return g_values.voiceFolder; }
void ZorMain_SetVoiceLanguage(const CString& language) {
  SetLanguage(g_values.voiceLanguage, g_values.voiceFolder, language, "ZorMain_SetVoiceLanguage()");
}
const CString& ZorMain_GetSubtitleLanguage() { return g_values.subtitleLanguage; }
const CString& ZorMain_GetSubtitleLanguageFolder() { return g_values.subtitleFolder; }
void ZorMain_SetSubtitleLanguage(const CString& language) {
  SetLanguage(g_values.subtitleLanguage, g_values.subtitleFolder, language,
              "ZorMain_SetSubtitleLanguage()");
}
const CString& ZorMain_GetRegistryVoiceLanguage() { return g_values.registryVoiceLanguage; }
const CString& ZorMain_GetRegistrySubtitleLanguage() { return g_values.registrySubtitleLanguage; }
const CString& ZorMain_GetWindowTitle() { return g_values.windowTitle; }
void ZorMain_ResetStartupValues() { g_values = StartupValues{}; }

void OnInit(CApplication&) {
  platform::RefuseWritesInsteadOfSignals();
  g_terminating = false;
  g_startedUp = false;
  g_settingsHeld = false;
  g_frameTime = 0.0f;
  ZorMain_ResetStartupValues();

  // The program runs from its own folder, the running executable's whatever name it was started by
  // (a bare name found through PATH, a launcher): every relative path of the game starts there,
  // and nothing in the folder it was started from is taken for one of its files.
  const std::string program = g_programFile.empty() ? platform::ExecutablePath() : g_programFile;
  const std::string folder = std::filesystem::path(program).parent_path().string();
  std::error_code changed = std::make_error_code(std::errc::no_such_file_or_directory);
  if (!folder.empty()) std::filesystem::current_path(folder, changed);
  if (changed) {
    const std::string text = "Dossier du programme inaccessible : " + (folder.empty() ? program : folder) +
                             " (" + changed.message() + ")";
    platform::Current().MessageBox("Fatal Error", text);
    ReportStartFailure(text);
    EndWithoutShutdown(1);
  }
  g_values.programFolder = CString(folder.ends_with('/') ? folder : folder + "/");

  ZorConfig_MainRead();

  // The installation's values, the window title and the one-instance check come before the run
  // log opens, so that a second instance never empties or deletes the first one's log. A failed
  // read is reported once the log is open, after the DirectX check, as it always was.
  InstallValues install;
  const std::string failure = ReadInstallValues(install);
  if (failure.empty()) {
    // Only a language the settings file gave counts for the title.
    const CString registryVoice = ZorMain_GetVoiceLanguage().IsEmpty() ? install.language : CString();
    g_values.windowTitle =
        CString(registryVoice == "usa" || registryVoice == "USA" ? "Zorvania Odyssey" : "Zorvania 4");
    if (ZorMain_IsAlreadyRunning(g_values.windowTitle)) ZorMain_Quit(0);
  }

  ZorDebug_MainInit();
  std::error_code ec;
  ZorDebug_Log("Repertoire courant : %s", std::filesystem::current_path(ec).c_str());
  ZorRandom_SeedWithTime();
  if (DirectXVersion() < 0x700) {
    platform::Current().MessageBox("Fatal Error", "You need DirectX 7 or later");
    ReportStartFailure("You need DirectX 7 or later");
    EndWithoutShutdown(-3);
  }
  if (!failure.empty()) {
    ReportStartFailure(failure);
    // The player's file to write or mend.
    ReportStartFailure("fichier des reglages : " +
                       ZorFile_AbsoluteNativePath(CString(kZorSettingsFileName)));
    EndWithoutShutdown(-3);
  }
  // The pixel loops follow the processor found before the start.
  DetectCpu();
  SelectPixelRoutines(CpuFeatures);
  // The geometry buffer's start-up: the bit-expand table, on processors with SSE.
  GeomStartup(CpuFeatures);

  ZorMain_SetEdition(install.install);
  const CString& edition = ZorMain_GetEdition();
  if (edition != "FLA" && edition != "CD" && edition != "DVD") {
    // The player's file, line and value to mend.
    ReportStartFailure("fichier des reglages : " + ZorFile_AbsoluteNativePath(CString(kZorSettingsFileName)) +
                       ", ligne " + std::to_string(install.installLine) + " : Install=" + edition.c_str() +
                       " (FLA, CD ou DVD attendu)");
    ZorError_Fatal("base de registre corrompue : %s", edition.c_str());
  }
  // The installation's disc folders: the first disc's.
  if (edition == "FLA") Menu_TestChangeCD(1);
  ZorConfig_Get().runningProfile = -1;
  if (ZorMain_GetVoiceLanguage().IsEmpty()) {
    ZorMain_SetVoiceLanguage(install.language);
    g_values.registryVoiceLanguage = install.language;
  }
  if (ZorMain_GetSubtitleLanguage().IsEmpty()) {
    ZorMain_SetSubtitleLanguage(install.languageST);
    g_values.registrySubtitleLanguage = install.languageST;
  }

  g_settingsHeld = true;
  // The first opening of the window also starts the input dispatch, which pumps the events.
  ZorDisplay_MainInit();
  StartTask(g_frameTask, &ZorMain_Frame);
  // The menus' keys (Escape, video skips, the last key) and the panorama mouse listen in every mode.
  KeyUpListener = CKeyFunction(&Menu_OnKeyUp).Clone();
  KeyDownListener = CKeyFunction(&Menu_OnKeyDown).Clone();
  MouseMoveListener = CMouseFunction(&ZorWarp_OnMouseMove).Clone();
  MouseButtonDownListener = CMouseFunction(&ZorWarp_OnMouseDown).Clone();
  MouseButtonUpListener = CMouseFunction(&ZorWarp_OnMouseUp).Clone();
  ZorCD_ListDrives();
  ZorNav_MainInit();
  ZorWarp_ResetMotions();
  ZorWarp_CreateRenderer();
  ZorFont_MainInit();
  ZorSpr_MainInit();
  ZorSpw_MainInit();
  ZorSound_MainInit();
  ZorBink_MainInit();
  ZorDial_MainInit();
  ZorSujet_MainInit();
  ZorInterfaceJeu_InitModule();
  ZorInventaire_MainInit();
  ZorSuiveur_MainInit();
  Menu_MainInit();
  ZorWarp_HideOSCursor();
  ZorWarp_CentreCurseurOS();
  ZorWarp_ResetMouse();
  // The scenario: its name table, then the state every game starts from, the chapter.
  Interp_MainInit();
  ZorMain_ResetGame();
  Interp_SetChapterVar();
  ZorTimer_MainInit();
  ZorMain_SetMode(1);
  ZorSave_SetProfil(0);
  platform::Current().SetCursorVisible(false);
  g_startedUp = true;
}

void OnTerminate(CApplication&) {
  if (g_terminating) {
    // A fatal error raised by a close: the closes that ran do not run again; the log is finished.
    ZorDebug_MainClose();
    return;
  }
  g_terminating = true;
  ZorDebug_LogVariables("OnTerminate()");
  // Every orderly end keeps what the player changed in the menus and the profile's play time,
  // and a save the player confirmed that no frame has written yet, from whatever page or mode
  // the run ended in, before the modules that hold them close; a quit that stopped the start-up
  // writes the settings as they were read. Not on a fatal error, nor from a start-up that stopped
  // before it held them (a second instance would write over the running one's settings).
  if (g_startedUp && !ZorError_FatalRaised()) {
    Menu_SaveConfirmedBeforeQuit();
    Menu_WriteConfiguration();
  } else if (g_settingsHeld && !ZorError_FatalRaised()) {
    ZorConfig_MainWrite();
  }
  g_startedUp = false;
  g_settingsHeld = false;
  ZorTimer_MainClose();
  Interp_MainClose();
  ZorSuiveur_MainClose();
  ZorInventaire_MainClose();
  ZorInterfaceJeu_MainClose();
  ZorSujet_MainClose();
  ZorDial_MainClose();
  ZorBink_MainClose();
  ZorSound_MainClose();
  ZorFont_MainClose();
  ZorSpr_SpfMainClose();
  ZorSpw_MainClose();
  ZorSpr_MainClose();
  ZorWarp_DestroyRenderer();
  ZorNav_MainClose();
  ZorDisplay_MainClose();
  wam_free();
  debug_check_all("Exiting Zorvania 4.");
  ZorFile_MainClose();
  ZorDebug_MainClose();
  ZorDisplay_FreeThumbnail();
}

void OnException(const std::exception& exception) {
  const std::string stars(118, '*');
  ZorDebug_Log("%s", "");
  ZorDebug_Log("%s", stars.c_str());
  ZorDebug_Log("%s", stars.c_str());
  ZorDebug_Log("*** EXCEPTION : %s", exception.what());
  ZorDebug_Log("%s", stars.c_str());
  ZorDebug_Log("%s", stars.c_str());
  ZorDebug_Log("%s", "");
}
