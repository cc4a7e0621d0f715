#include "ui/Menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "app/Callback.h"
#include "app/DirectDrawSurface.h"
#include "app/Clock.h"
#include "app/DirectInput.h"
#include "app/FloatInt.h"
#include "app/Format.h"
#include "app/KeyTables.h"
#include "app/ZorCD.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorFolderIndex.h"
#include "app/ZorMain.h"
#include "gfx/Blit.h"
#include "gfx/Surface.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "minigames/ZorPuzzle.h"
#include "platform/Platform.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWarp.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "ui/ZorFont.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"

namespace {

struct PageFiles {
  const char* desc;
  const char* texts;  // null: none
};

// By MenuPage.
constexpr PageFiles kPageFiles[kMenuPageCount] = {
    {"i_debut", "i_debut.txt"},   {"i_princ", "i_princ.txt"},   {"i_load", nullptr},
    {"i_save", "i_save.txt"},     {"i_outil", "i_outil.txt"},   {"i_option", "i_option.txt"},
    {"i_langue_full", "i_langue.txt"}, {"i_cdchange", "i_cdchange.txt"}, {"i_credit", "i_credit.txt"},
};

CInterface g_pages[kMenuPageCount];
MenuState g_state;

constexpr double kNoticeSeconds = 5.0;
// The error texts the player is told: a data file absent or wrong, a file that cannot be written.
constexpr int kNoticeLoadRefused = 8;
constexpr int kNoticeSaveFailed = 7;

// The notice's box, centred at the bottom of the screen below the pages' buttons; false when no
// notice shows now.
bool NoticeRect(CRectangle& r) {
  if (g_state.notice.IsEmpty() || GetClockTime() >= g_state.noticeUntil || g_state.noticeWidth <= 0) return false;
  const int32_t sw = ZorDisplay_GetScreenWidth(), sh = ZorDisplay_GetScreenHeight();
  const int32_t left = std::max(0, (sw - g_state.noticeWidth) / 2), bottom = std::max(0, sh - 10);
  r = CRectangle(left, std::max(0, bottom - g_state.noticeHeight), left + g_state.noticeWidth, bottom);
  return true;
}

// The arrow of the in-game interface's bank, the pointer of every menu page.
constexpr int kMenuCursorSprite = 29;
void MenuCursor() { ZorInterfaceJeu_SetCurseur(ZorInterfaceJeu_GetSprBank(), kMenuCursorSprite); }

void SleepABit() { platform::Current().Sleep(0.002); }
MenuLogosWait g_logosWait = &SleepABit;

CInterface& Page(MenuPage p) { return g_pages[static_cast<int>(p)]; }

CElementInterface* Element(MenuPage p, const char* name) { return Page(p).GetElement(name); }

bool Named(const CElementInterface* e, const char* name) { return e != nullptr && e->nomref == name; }

void SetSelectable(CElementInterface* e, bool on) {
  if (e == nullptr) return;
  e->selectable = on;
  e->clickable = on;
}

int32_t LastFrame(const CElementInterface& e) { return std::max(0, e.frameCount - 1); }

// The character set of the subtitle language, whose two-byte characters texts keep whole.
uint8_t SubtitleCharset() {
  CString language = ZorMain_GetSubtitleLanguage();
  language.MakeLower();
  if (language == "jpn") return 128;
  if (language == "kor") return 129;
  if (language == "chs") return 134;
  return static_cast<uint8_t>(ZorFont_CharsetOf("ANSI_CHARSET", language));
}

void LoadPageTexts(MenuPage p) {
  const char* texts = kPageFiles[static_cast<int>(p)].texts;
  if (texts == nullptr) return;
  CInterface& page = Page(p);
  page.charset = SubtitleCharset();
  page.LoadTexts(ZorFile_GetTextPath(texts));
}

// A new game starts from the state the start-up leaves, whatever the game before it in the run
// did (the earlier game's view is not reloaded after a display change either: none is entered).
void NewGameState() {
  ZorMain_ResetGame();
  g_state.testMode = false;
}

void GoTo(int32_t subState) {
  if (subState != g_state.subState) ZorWarp_DropEarlierPresses();
  g_state.subState = subState;
  g_state.stepState = 0;
  g_state.escapeBack = false;
}

// Whether the page goes back this step: its back button clicked, or Escape pressed since its last
// step (which goes back the same way).
bool GoesBack(const CElementInterface* clicked, const char* back) {
  const bool escape = g_state.escapeBack;
  g_state.escapeBack = false;
  return escape || Named(clicked, back);
}

// The language code of an element's sprite name: its last three letters.
CString CodeOf(const CString& nomspr) {
  const CString letters = nomspr.KeepLetters();
  return letters.size() >= 3 ? CString(letters.substr(letters.size() - 3)) : letters;
}

int32_t CountPrefixed(CInterface& page, const char* prefix) {
  int32_t n = 0;
  while (page.GetElement(CString(prefix) + CString(n + 1)) != nullptr) ++n;
  return n;
}

bool FolderExists(const CString& path) {
  std::error_code ec;
  return !path.IsEmpty() && std::filesystem::is_directory(ZorFile_NativePath(path), ec);
}

struct LanguageKind {
  const char* prefix;     // "LANGUE"
  const char* sprPrefix;  // "lan_"
  bool voice;
};
constexpr LanguageKind kVoice{"LANGUE", "lan_", true};
constexpr LanguageKind kSubtitle{"SOUSTITRE", "st_", false};

const CString& CurrentCode(const LanguageKind& kind) {
  return kind.voice ? ZorMain_GetVoiceLanguage() : ZorMain_GetSubtitleLanguage();
}

CElementInterface* CurrentLanguageElement(CInterface& page, const LanguageKind& kind) {
  return page.GetElementSpr(CString(kind.sprPrefix) + CurrentCode(kind) + "_");
}

void MarkLanguage(CInterface& page, const LanguageKind& kind) {
  if (CElementInterface* e = CurrentLanguageElement(page, kind)) e->frame = 0;
  if (CountPrefixed(page, kind.prefix) == 1) {
    SetSelectable(page.GetElement(kind.voice ? "BT_LG_UP" : "BT_ST_UP"), false);
    SetSelectable(page.GetElement(kind.voice ? "BT_LG_DN" : "BT_ST_DN"), false);
  }
}

bool LanguageAvailable(CInterface& page, const LanguageKind& kind, int32_t n) {
  const CElementInterface* e = page.GetElement(CString(kind.prefix) + CString(n));
  if (e == nullptr) return false;
  const CString folder = CodeOf(e->nomspr) + "\\";
  return FolderExists(kind.voice ? ZorFile_GetVoixPathLang(folder, "") : ZorFile_GetTextPathLang(folder, ""));
}

void SetLanguage(CInterface& page, const LanguageKind& kind, int32_t index) {
  const CString code = CodeOf(page.GetElement(CString(kind.prefix) + CString(index))->nomspr);
  if (kind.voice)
    ZorMain_SetVoiceLanguage(code);
  else
    ZorMain_SetSubtitleLanguage(code);
}

// The language element of that kind a click landed on: its number, 0 for none.
int32_t ClickedLanguage(const CElementInterface* clicked, const LanguageKind& kind) {
  if (clicked == nullptr) return 0;
  const CString prefix(kind.prefix);
  const CString& name = clicked->nomref;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return 0;
  return name.DropLetters().ToInt();
}

void StepLanguage(CInterface& page, const LanguageKind& kind, int32_t direction) {
  const int32_t count = CountPrefixed(page, kind.prefix);
  if (count <= 0) return;
  // Without an element of the current language, stepping starts from the first.
  int32_t index = 1;
  if (const CElementInterface* e = CurrentLanguageElement(page, kind)) {
    index = e->nomref.DropLetters().ToInt();
    if (index < 1 || index > count) index = 1;
  } else {
    index = direction > 0 ? count : 1;
  }
  for (int32_t steps = 0; steps < count; ++steps) {
    index += direction;
    if (index < 1) index = count;
    if (index > count) index = 1;
    if (!LanguageAvailable(page, kind, index)) continue;
    SetLanguage(page, kind, index);
    return;
  }
}

}  // namespace

CInterface& Menu_GetPage(MenuPage page) { return Page(page); }

CInterface* Menu_GetSubStatePage(int32_t subState) {
  switch (subState) {
    case 0: return &Page(MenuPage::kDebut);
    case 1: return &Page(MenuPage::kPrinc);
    case 2: return &Page(MenuPage::kLoad);
    case 4: return &Page(MenuPage::kOutil);
    case 5: return &Page(MenuPage::kOption);
    case 6: return &Page(MenuPage::kLangue);
    case 8: return &Page(MenuPage::kSave);
    case 9: return &Page(MenuPage::kCredit);
    default: return nullptr;
  }
}

MenuState& Menu_State() { return g_state; }

void Menu_Reset() {
  for (CInterface& page : g_pages) page.Clear();
  g_state = MenuState{};
  g_logosWait = &SleepABit;
}

CString Menu_GetDescPath(const CString& name) { return ZorFile_GetMenuDescPath(name + ".zor"); }
CString Menu_GetSprPath(const CString& name) { return ZorFile_GetMenuSprPath(name + ".spr"); }

void Menu_ClearClic() {
  ZorNav_State().clickPending = false;
  ZorWarp_Mouse().leftHeld = false;
}

void Menu_Notice(int number) {
  g_state.notice = GetErrorMessage(number);
  g_state.noticeUntil = GetClockTime() + kNoticeSeconds;
  g_state.noticeWidth = g_state.noticeHeight = 0;
  const int32_t sw = ZorDisplay_GetScreenWidth(), sh = ZorDisplay_GetScreenHeight();
  ZorFont_SetTextRect(ZorDisplay_GetSurface(), CRectangle(0, 0, sw, sh), kAlignLeft, kAlignBottom);
  CRectangle measured;
  if (ZorFont_GetTextInfo("ZorFont_Bulle", g_state.notice.c_str(), measured)) {
    g_state.noticeWidth = std::clamp(measured.right - measured.left, 0, sw);
    g_state.noticeHeight = std::clamp(measured.bottom - measured.top, 0, sh);
  }
}

void Menu_AffNotice() {
  CRectangle notice;
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  if (surface == nullptr || !NoticeRect(notice)) return;
  Element_DrawBulleBox(*surface, notice);
  ZorFont_SetTextRect(surface, notice, kAlignLeft, kAlignBottom);
  ZorFont_Print("ZorFont_Bulle", g_state.notice.c_str());
}

void Menu_MainInit() {
  // A start-up begins on the start page whatever page an earlier run of this process quit on.
  g_state = MenuState{};
  constexpr MenuPage kOrder[] = {MenuPage::kDebut,  MenuPage::kPrinc,  MenuPage::kLoad,
                                 MenuPage::kSave,   MenuPage::kOutil,  MenuPage::kOption,
                                 MenuPage::kLangue, MenuPage::kCdChange, MenuPage::kCredit};
  for (MenuPage p : kOrder) {
    CInterface& page = Page(p);
    // Descriptions add to a page: a start-up reads each one into an empty page.
    page.Clear();
    page.LoadDesc(Menu_GetDescPath(kPageFiles[static_cast<int>(p)].desc));
    page.FirstLoadSpr();
    page.ReloadSpr();
    LoadPageTexts(p);
  }
  for (CInterface& page : g_pages) page.ResetClic();
  Menu_ClearClic();
  const double now = GetClockTime();
  for (const char* name : {"CD_FOND", "DVD512_FOND", "DVD1024_FOND", "DVDRETURN_FOND"}) {
    if (CElementInterface* e = Element(MenuPage::kCdChange, name)) {
      e->pointerClock = now;
      e->pointed = true;
    }
  }
  g_state.subState = 0;
  MenuCursor();
  const int32_t width = ZorDisplay_GetScreenWidth(), height = ZorDisplay_GetScreenHeight();
  const CPixelFormat format = ZorDisplay_GetPixelFormat();
  Element_GetMenuSurface().Create(static_cast<uint32_t>(std::max(1, width)), static_cast<uint32_t>(std::max(1, height)),
                                  format, 0, 1);
  ZorDebug_Log("sprites interface %dx%d depth %d", width, height, static_cast<int>(format.bitsPerPixel));
}

// ---------------------------------------------------------------------------------------------
// Start-up logos and keys

std::vector<std::string> Menu_ReadLogos(const CString& text) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    CString line(text.substr(at, end - at));
    at = end + 1;
    if (line.compare(0, 2, "//") == 0) continue;
    std::string name = line.GetToken();
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

MenuLogosWait Menu_SetLogosWait(MenuLogosWait wait) {
  const MenuLogosWait previous = g_logosWait;
  g_logosWait = wait ? wait : &SleepABit;
  return previous;
}

bool Menu_Logos() {
  g_state.subState = 0;
  g_state.escapeCount = 0;
  CString text;
  const CString path = ZorFile_GetTextPath("logos.txt");
  ZorFile_LoadTextFile(path, text, kLogosMaxBytes);
  std::vector<std::string> names = Menu_ReadLogos(text);
  if (names.size() > kLogosMaxEntries) {
    ZorError_Warning("Menu_Logos() : %s : %zu logos, seuls les %zu premiers sont joues.", path.c_str(), names.size(),
                     kLogosMaxEntries);
    names.resize(kLogosMaxEntries);
  }
  // The logos play within one frame: a quit request ends the walk, and the main loop then quits.
  for (const std::string& name : names) {
    if (ZorMain_QuitPending()) break;
    if (!ZorBink_start(name, "", 25, 0, 1)) continue;
    if (ZorBink_Continue()) {
      while (!ZorMain_QuitPending() && ZorBink_Continue()) g_logosWait();
    }
    ZorBink_Close();
  }
  ZorMain_SetMode(7);
  return true;
}

void Menu_EndLogos() { ZorMain_SetMode(2); }
void Menu_EndMenus() { ZorMain_SetMode(3); }

void Menu_OnKeyUp(CKeyEvent*) {
  if (g_state.keyUnseen)
    g_state.releaseDeferred = true;
  else
    g_state.lastKey = 0;
  const int32_t boost = KeyCodeFromIndex(121);
  g_state.boostKey = boost > 0 && boost < 256 && KeyState[boost] != 0;
}

void Menu_OnKeyDown(CKeyEvent*) {
  const int32_t boost = KeyCodeFromIndex(121);
  g_state.boostKey = boost > 0 && boost < 256 && KeyState[boost] != 0;
  g_state.lastKey = KeyIndexFromCode(LastKey);
  g_state.keyUnseen = true;
  g_state.releaseDeferred = false;
  if ((LastKey == 1 || LastKey == 57) && ZorMain_GetMode() == 5) g_state.videoSkip = true;
  if (LastKey != 1) return;
  // An Escape the video player already used is not taken again.
  if (g_state.escapeCount > 0) {
    --g_state.escapeCount;
    return;
  }
  Menu_Escape();
}

void Menu_SetVideoSkip(bool request) { g_state.videoSkip = request; }
bool Menu_GetVideoSkip() { return g_state.videoSkip; }
void Menu_AddEscapeCount() { ++g_state.escapeCount; }
int Menu_GetEscapeCount() { return g_state.escapeCount; }
void Menu_ResetEscapeCount() { g_state.escapeCount = 0; }
int32_t Menu_GetLastKey() { return g_state.lastKey; }
void Menu_KeysSeen() {
  if (g_state.releaseDeferred) g_state.lastKey = 0;
  g_state.keyUnseen = false;
  g_state.releaseDeferred = false;
}
bool Menu_GetBoostKey() { return g_state.boostKey; }
bool Menu_IsTestMode() { return g_state.testMode; }

void Menu_Escape() {
  switch (ZorMain_GetMode()) {
    case 1:
      // Pressed before the first logo opened, there is no video to close.
      if (ZorBink_GetNbFrames() >= 0) ZorBink_Close();
      g_state.escapeCount = 0;
      ZorMain_SetMode(7);
      break;
    case 3:
      Interp_ClearWaitRecords();
      Interp_SetWaitingForRecalage(false);
      ZorSound_StopAllSfx();
      ZorDial_ClearSousTitre();
      ZorDial_ClearVoices();
      MenuCursor();
      ZorMain_SetMode(7);
      g_state.returnMode = 3;
      Menu_ReloadAllSpr();
      ZorWarp_SaveCameraQuat();
      ZorDisplay_SaveScreen();
      g_state.subState = 1;
      g_state.escapeCount = 0;
      ZorSound_StopAllSfx();
      break;
    case 6:
      ZorNav_State().clickPending = true;
      ZorDial_ClearVoices();
      break;
    case 7:
      if (g_state.subState == 0 && ZorSave_GetProfil() == 0) {
        ZorMain_SetMode(7);
        g_state.returnMode = 7;
        g_state.subState = 1;
        Page(MenuPage::kPrinc).ResetClic();
        Menu_ClearClic();
        for (const char* name : {"BT_LOAD", "BT_SAVE", "BT_BACK"}) SetSelectable(Element(MenuPage::kPrinc, name), false);
      } else if (g_state.subState == 9) {
        if (Interp_GetVar(InterpVar::kCredits) == 1) {
          Interp_SetVar(InterpVar::kCredits, 0);
          GoTo(0);
          Menu_ReloadAllSpr();
          MenuCursor();
          Page(MenuPage::kPrinc).ResetClic();
          Menu_ClearClic();
          Interp_ResumeScenario(true);
        } else {
          Menu_QuitGame();
        }
      } else if (g_state.subState != 0) {
        // Any other page goes back where it came from, as its back button does.
        g_state.escapeBack = true;
      }
      break;
    case 8:
      ZorDial_ClearSousTitre();
      MenuCursor();
      ZorMain_SetMode(7);
      g_state.returnMode = 3;
      Menu_ReloadAllSpr();
      g_state.subState = 1;
      ZorDisplay_SaveScreen();
      ZorInterfaceJeu_CloseInventaire();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Menu mode

void Menu_FreeAllSpr() {
  for (MenuPage p : {MenuPage::kCredit, MenuPage::kDebut, MenuPage::kPrinc, MenuPage::kLoad, MenuPage::kSave,
                     MenuPage::kOutil, MenuPage::kOption, MenuPage::kLangue, MenuPage::kCdChange})
    Page(p).FreeSpr();
}

void Menu_ReloadAllSpr() {
  for (MenuPage p : {MenuPage::kCredit, MenuPage::kDebut, MenuPage::kPrinc, MenuPage::kLoad, MenuPage::kSave,
                     MenuPage::kOutil, MenuPage::kOption, MenuPage::kLangue, MenuPage::kCdChange})
    Page(p).ReloadSpr();
}

void Menu_ResetGameState() {
  std::memset(Interp_Flags, 0, sizeof Interp_Flags);
  Interp_SetVar(InterpVar::kGameOver, 0);
}

bool Menu_Continue() {
  switch (g_state.subState) {
    case 0: Menu_PageDebut(); break;
    case 1: Menu_PagePrinc(); break;
    case 2: Menu_PageLoad(); break;
    case 4: Menu_PageOutil(); break;
    case 5: Menu_PageOption(); break;
    case 6: Menu_PageLangue(); break;
    case 8: Menu_PageSave(); break;
    case 9: Menu_PageCredit(); break;
    default: break;
  }
  const int32_t mode = ZorMain_GetMode();
  if (mode != 1 && mode != 7) return true;
  CRectangle notice;
  const bool noticeShown = NoticeRect(notice);
  if (noticeShown) Element_DrawBulleBox(Element_GetMenuSurface(), notice);
  ZorDisplay_LockSurface();
  if (CDirectDrawSurface* surface = ZorDisplay_GetSurface()) BlitSurface(*surface, Element_GetMenuSurface());
  // Texts are printed through the surface's device context, which a locked surface refuses.
  ZorDisplay_UnlockSurface();
  if (CInterface* page = Menu_GetSubStatePage(g_state.subState)) {
    if (g_state.subState == 9) page->DisplayTexts();
    if (page->tooltip != nullptr && page->tooltipsEnabled) page->tooltip->AffBulle();
    if (g_state.subState == 2 && g_state.stepState == 1) Menu_AffSaveSlots();
  }
  if (noticeShown) {
    ZorFont_SetTextRect(ZorDisplay_GetSurface(), notice, kAlignLeft, kAlignBottom);
    ZorFont_Print("ZorFont_Bulle", g_state.notice.c_str());
  }
  ZorDisplay_LockSurface();
  if (CDirectDrawSurface* surface = ZorDisplay_GetSurface()) {
    ZorSpr_SetSurface(*surface);
    ZorInterfaceJeu_AffCurseur();
  }
  ZorDisplay_UnlockSurface();
  ZorDisplay_WindowFlip();
  return true;
}

void Menu_ReturnToGame() {
  ZorDebug_Log("Return to game demande");
  g_state.notice = CString();
  Interp_ResumeScenario(true);
  // A rebuilt display has a new renderer whose faces are empty: the view is loaded again, facing
  // where it faced.
  if (g_state.depthChanged || g_state.displayRebuilt) {
    g_state.depthChanged = false;
    g_state.displayRebuilt = false;
    if (!ZorWarp_GetVueName().empty()) {
      float yaw = 0.0f, pitch = 0.0f;
      ZorWarp_GetAngles(&yaw, &pitch);
      ZorWarp_ReloadVue(yaw, pitch);
    }
  }
  // A save whose chapter starts a cut-scene as it loads has already left the menus for the video
  // mode: the cut-scene plays, then the panorama.
  if (ZorMain_GetMode() == 5)
    ZorBink_SetReturnMode(3);
  else
    ZorMain_SetMode(3);
  Menu_FreeAllSpr();
  Page(MenuPage::kDebut).ResetClic();
  Menu_ClearClic();
  ZorDebug_Log("--> Return to game effectue");
  // Time spent in the menus is no long camera step.
  ZorWarpMouse& m = ZorWarp_Mouse();
  m.cameraClockStart = GetClockTime();
  m.lastCameraTime = 0.0;
}

namespace {

// Plays the save read from `path` (as Menu_LoadGame does once it is read).
bool PlaySave(const CString& path, const ZorSaveData& data) {
  ZorDebug_Log("Chargement d'une sauvegarde");
  if (!ZorSave_Apply(data, [] {
        // The load replaces the running game: nothing of that game's script runs in the saved one.
        // The game's values are the load's to reset.
        ZorMain_LeaveGame();
        Menu_ResetGameState();
      }))
    return false;
  g_state.saveName = path;
  GoTo(1);
  Menu_ReturnToGame();
  return true;
}

}  // namespace

bool Menu_LoadGame(const CString& path) {
  // The save is read and checked whole before the running game is touched, and a save whose
  // chapter cannot enter its view puts the running game back.
  auto data = std::make_unique<ZorSaveData>();
  return ZorSave_Read(path, *data) && PlaySave(path, *data);
}

void Menu_PageDebut() {
  CInterface& page = Page(MenuPage::kDebut);
  page.GetPointed();
  CElementInterface* clicked = page.Click();
  page.Display();
  ZorSound_StopAllMusic(false);
  if (g_state.stepState != 0) return;
  if (clicked != nullptr) {
    const CString& name = clicked->nomref;
    int32_t profile = 0;
    for (int32_t k = 1; k <= 5; ++k)
      if (name == "BT_LOAD" + CString(k)) profile = k;
    if (profile != 0) {
      ZorConfig_UpdatePlayTime();
      const int32_t previousRunning = ZorConfig_Get().runningProfile;
      ZorConfig_Get().runningProfile = profile - 1;
      if (profile == 5 && ZorConfig_Get().superCine) {
        NewGameState();
        ZorSave_SetProfil(5);
        ZorDebug_Log("Chargement d'un fichier init - Mode 666 HaHaHa !!!");
        g_state.testMode = true;
        Interp_SetTestMode(true);
        RunOneCommand("(chapter=666)", true);
        ZorMain_LoadScenario();
        Menu_ReturnToGame();
      } else {
        const int previousProfil = ZorSave_GetProfil();
        ZorSave_SetProfil(profile);
        const CString last = ZorSave_ListSaves();
        if (ZorMain_QuitPending()) {
          // The saves were not all looked at: the main loop quits.
          ZorSave_SetProfil(previousProfil);
          ZorConfig_Get().runningProfile = previousRunning;
        } else if (last != "Rien" && !last.IsEmpty()) {
          // The profile goes on from its most recent save; when that one is refused, from the next
          // that loads in the load page's order (the last written first), among as many as it
          // lists; a damaged one is told.
          // Each refused save is a file read: a quit request ends the walk, and the main loop quits.
          // A save whose head does not read is passed over on its first kilobytes, and all of them
          // are told in one line once the walk ends. A save is opened and read once.
          int damaged = 0;
          CString firstDamaged, lastDamaged;
          std::string firstRefusal;
          const auto plays = [&](const CString& path) {
            auto data = std::make_unique<ZorSaveData>();
            std::string refusal;
            if (ZorSave_ReadUnlessDamaged(path, *data, refusal)) return PlaySave(path, *data);
            if (!refusal.empty()) {
              if (damaged++ == 0) {
                firstDamaged = path;
                firstRefusal = refusal;
              }
              lastDamaged = path;
            }
            return false;
          };
          bool loaded = plays(last);
          if (!loaded)
            for (const int32_t slot : ZorSave_LastWrittenSlots(kMenuSaveEntries)) {
              if (loaded || ZorMain_QuitPending()) break;
              const CString path = ZorSave_GameSavePath(slot);
              if (path != last) loaded = plays(path);
            }
          if (damaged == 1)
            ZorError_Warning("ZorSave_Load() : sauvegarde refusee %s : %s", firstDamaged.c_str(), firstRefusal.c_str());
          else if (damaged > 1)
            ZorError_Warning("ZorSave_Load() : %d sauvegardes refusees, de %s a %s (la premiere : %s)", damaged,
                             firstDamaged.c_str(), lastDamaged.c_str(), firstRefusal.c_str());
          if (!loaded) {
            // No save of the profile loads: the start page stays, and what ran before with it.
            ZorSave_SetProfil(previousProfil);
            ZorConfig_Get().runningProfile = previousRunning;
          }
          if (!loaded || g_state.saveName != last) Menu_Notice(kNoticeLoadRefused);
        } else {
          NewGameState();
          g_state.saveName = "Rien";
          static constexpr int32_t kFirstChapter[5] = {0, 999, 998, 997, 996};
          Interp_SetCurrentChapter(kFirstChapter[profile - 1]);
          Interp_SetChapterVar();
          Menu_ReturnToGame();
          ZorMain_LoadScenario();
        }
      }
    } else if (name == "BT_QUIT") {
      Menu_InitCredits();
      ZorConfig_UpdatePlayTime();
    }
  }
  page.ResetClic();
  Menu_ClearClic();
  if (ZorSave_GetProfil() != 0)
    for (const char* n : {"BT_LOAD", "BT_SAVE", "BT_BACK"}) SetSelectable(Element(MenuPage::kPrinc, n), true);
}

void Menu_PagePrinc() {
  CInterface& page = Page(MenuPage::kPrinc);
  page.tooltipsEnabled = true;
  page.GetPointed();
  CElementInterface* clicked = page.Click();
  page.Display();
  if (g_state.escapeBack) {
    g_state.escapeBack = false;
    page.ResetClic();
    Menu_ClearClic();
    if (g_state.returnMode == 3) {
      // Back to the game, as "BT_BACK" does.
      Interp_ResumeScenario(true);
      Menu_ReturnToGame();
    } else {
      // The main page without a game came from the start page.
      GoTo(0);
    }
    return;
  }
  if (clicked != nullptr) {
    Menu_WriteConfiguration();
    page.ResetClic();
    if (Named(clicked, "BT_LOAD")) {
      Menu_BuildSaveList();
      GoTo(2);
    } else if (Named(clicked, "BT_SAVE")) {
      GoTo(8);
    } else if (Named(clicked, "BT_OUTIL")) {
      GoTo(4);
    } else if (Named(clicked, "BT_OPTION")) {
      GoTo(5);
    } else if (Named(clicked, "BT_BACK")) {
      page.ResetClic();
      Menu_ClearClic();
      Interp_ResumeScenario(true);
      Menu_ReturnToGame();
    } else if (Named(clicked, "BT_QUIT")) {
      // The game is left: nothing of it goes on under the start page and the credits.
      ZorMain_LeaveGame();
      GoTo(0);
      page.ResetClic();
      Menu_ClearClic();
      g_state.returnMode = 1;
      ZorMain_SetMode(7);
    }
  }
  page.ResetClic();
  Menu_ClearClic();
}

// ---------------------------------------------------------------------------------------------
// Load and save

namespace {

// The load page's sprites loaded again. A save's thumbnail that is missing is told once a run, not
// at each showing of the page or each scroll back to it.
void ReloadLoadPage(CInterface& load) {
  load.ReloadSpr();
  for (int32_t k = 1; k <= 4; ++k) {
    CElementInterface* picture = load.GetElement(FormatText("SPR_SAVE%d", k));
    if (picture == nullptr || picture->sprite != nullptr) continue;
    if (!g_state.thumbnailsToldMissing.insert(std::string(picture->nomspr)).second) picture->missingReported = true;
  }
}

}  // namespace

void Menu_BuildSaveList() {
  for (int i = 0; i < kMenuSaveEntries; ++i) {
    g_state.labels[static_cast<size_t>(i)] = "...";
    g_state.thumbnails[static_cast<size_t>(i)] = "...";
    g_state.saveFiles[static_cast<size_t>(i)] = CString();
  }
  g_state.saveCount = 0;
  // The last written first, as many as the list holds: the one just made is always at the top.
  for (const int32_t n : ZorSave_LastWrittenSlots(kMenuSaveEntries)) {
    if (ZorMain_QuitPending()) break;
    const CString path = ZorSave_GameSavePath(n);
    if (path.IsEmpty()) continue;
    bool opened = false;
    const CString label = ZorSave_ReadHeader(path, &opened);
    if (!opened) continue;
    const size_t e = static_cast<size_t>(g_state.saveCount);
    const size_t slash = path.find_last_of("\\/");
    const CString file(slash == std::string::npos ? std::string(path) : path.substr(slash + 1));
    g_state.labels[e] = label;
    g_state.thumbnails[e] = "save\\" + file;
    g_state.saveFiles[e] = path;
    ++g_state.saveCount;
  }
  ReloadLoadPage(Page(MenuPage::kLoad));
}

namespace {

// A save's thumbnail is one picture for every screen width. A slot frame that the width's own
// sprites place (no place in the description) carries its thumbnail, centred in it, so that the
// slots follow the screen as the rest of the page does; a frame placed by the description leaves
// the thumbnail at the description's place.
void PlaceThumbnails(CInterface& load) {
  for (int32_t k = 1; k <= 4; ++k) {
    CElementInterface* picture = load.GetElement(FormatText("SPR_SAVE%d", k));
    const CElementInterface* frame = load.GetElement(FormatText("BACKSPR_SAVE%d", k));
    int64_t left = 0, top = 0;
    if (picture == nullptr || frame == nullptr || frame->x != kElementUnsetX || !frame->GetPlace(left, top)) continue;
    const bool sized = picture->w > 0 && picture->h > 0;
    const int64_t w = sized ? picture->w : kMenuThumbnailWidth, h = sized ? picture->h : kMenuThumbnailHeight;
    // Clamped above the mark of an element without a place.
    picture->x = static_cast<int32_t>(std::clamp<int64_t>(left + (frame->w - w) / 2, int64_t{kElementUnsetX} + 1,
                                                          std::numeric_limits<int32_t>::max()));
    picture->y = static_cast<int32_t>(std::clamp<int64_t>(top + (frame->h - h) / 2, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));
  }
}

}  // namespace

void Menu_PageLoad() {
  CInterface& load = Page(MenuPage::kLoad);
  PlaceThumbnails(load);
  if (g_state.stepState == 0) {
    g_state.stepState = 1;
    Page(MenuPage::kPrinc).tooltipsEnabled = true;
    load.tooltipsEnabled = true;
    g_state.scroll = 0;
    if (CElementInterface* slider = load.GetElement("SL_LOAD")) slider->frame = 0;
    Page(MenuPage::kPrinc).ResetClic();
    Menu_ClearClic();
    return;
  }
  load.GetPointed();
  CElementInterface* dragged = load.Slider();
  CElementInterface* clicked = load.Click();
  load.Display();
  if (Named(dragged, "SL_LOAD")) {
    g_state.scroll = dragged->frame;
    return;
  }
  if (dragged != nullptr) return;
  if (GoesBack(clicked, "BT_BACK")) {
    GoTo(1);
    load.tooltip = nullptr;
  } else if (clicked == nullptr) {
    load.ResetClic();
    Menu_ClearClic();
    return;
  } else if (clicked->nomref.compare(0, 4, "SAVE") == 0 && clicked->nomref.size() == 5 &&
             clicked->nomref[4] >= '1' && clicked->nomref[4] <= '4') {
    // The slot loads the save it shows.
    const int64_t entry = (clicked->nomref[4] - '1') + int64_t{4} * g_state.scroll;
    const CString path =
        entry >= 0 && entry < kMenuSaveEntries ? g_state.saveFiles[static_cast<size_t>(entry)] : CString();
    // The save is opened once, by its read; one that went since the list was made is told there.
    if (!path.IsEmpty() && !Menu_LoadGame(path)) Menu_Notice(kNoticeLoadRefused);
  }
  // A click on anything else is used up too: left pending, it would act on whatever the pointer
  // moves onto next.
  load.ResetClic();
  Menu_ClearClic();
}

void Menu_AffSaveSlots() {
  CInterface& load = Page(MenuPage::kLoad);
  bool changed = false;
  const int32_t sw = ZorDisplay_GetScreenWidth(), sh = ZorDisplay_GetScreenHeight();
  for (int32_t k = 1; k <= 4; ++k) {
    const int64_t e = (k - 1) + int64_t{4} * g_state.scroll;
    const bool inList = e >= 0 && e < kMenuSaveEntries;
    const CString label = inList ? g_state.labels[static_cast<size_t>(e)] : CString("...");
    const CString thumb = inList ? g_state.thumbnails[static_cast<size_t>(e)] : CString("...");
    CElementInterface* picture = load.GetElement(FormatText("SPR_SAVE%d", k));
    CElementInterface* frame = load.GetElement(FormatText("BACKSPR_SAVE%d", k));
    if (picture == nullptr) continue;
    picture->displayed = false;
    int64_t left = 0, top = 0;
    if (picture->GetPlace(left, top)) {
      // The labels keep the geometry of the 1024-pixel screen beside their picture. A slot whose
      // thumbnail is not there (an empty slot, or one not loaded yet) has no size of its own: its
      // label takes the place a thumbnail would, beside its slot rather than above it.
      const bool sized = picture->w > 0 && picture->h > 0;
      const int64_t x2 = left + (sized ? picture->w : kMenuThumbnailWidth);
      const int64_t y2 = top + (sized ? picture->h : kMenuThumbnailHeight);
      auto clamp = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
      };
      ZorFont_SetTextArea(ZorDisplay_GetSurface(), clamp(x2 + 20), clamp(sw - (x2 + 199)), clamp(top),
                          clamp(sh - (y2 - 24)), kAlignLeft, kAlignBottom);
      ZorFont_Print("ZorFont_Default", label.IsEmpty() ? "..." : label.c_str());
    }
    if (thumb != "...") {
      if (frame != nullptr) frame->displayed = true;
      if (picture->nomspr != thumb) {
        picture->nomspr = thumb;
        load.FreeElementSpr(*picture);
        changed = true;
      }
      picture->displayed = true;
    } else if (frame != nullptr) {
      frame->displayed = false;
    }
  }
  if (changed) ReloadLoadPage(load);
}

void Menu_SaveConfirmedBeforeQuit() {
  // A release on the save page that no frame has acted on yet: the page's own frame acts on it,
  // so a Yes writes the save as it would have a frame later.
  if (ZorMain_GetMode() == 7 && g_state.subState == 8 && g_state.stepState == 1) Menu_PageSave();
}

void Menu_PageSave() {
  CInterface& princ = Page(MenuPage::kPrinc);
  CInterface& save = Page(MenuPage::kSave);
  if (g_state.stepState == 0) {
    princ.tooltipsEnabled = false;
    save.tooltipsEnabled = true;
    g_state.stepState = 1;
    princ.ResetClic();
    Menu_ClearClic();
    if (CElementInterface* b = princ.GetElement("BT_SAVE")) b->pointed = false;
    return;
  }
  save.GetPointed();
  CElementInterface* clicked = save.Click();
  princ.Display();
  save.Display();
  if (Named(clicked, "BT_YES")) {
    // The new save's name and the save itself read the save folder once between them.
    const ZorFolderPass pass;
    if (!ZorSave_SaveGame(ZorSave_GetNewName())) Menu_Notice(kNoticeSaveFailed);
  }
  if (GoesBack(clicked, "BT_NO") || Named(clicked, "BT_YES")) {
    GoTo(1);
    princ.ResetClic();
    Menu_ClearClic();
    princ.tooltipsEnabled = true;
    save.tooltipsEnabled = true;
  }
  save.ResetClic();
  princ.ResetClic();
  Menu_ClearClic();
}

// ---------------------------------------------------------------------------------------------
// Sound and options

void Menu_PageOutil() {
  CInterface& princ = Page(MenuPage::kPrinc);
  CInterface& outil = Page(MenuPage::kOutil);
  if (g_state.stepState == 0) {
    princ.tooltipsEnabled = false;
    outil.tooltipsEnabled = false;
    // The notch nearest the volume: a volume a notch set (truncated, here or in the configuration
    // file) reads back as that notch; 99, above the last notch's 93, stays on the last.
    auto set = [&](const char* name, float volume) {
      if (CElementInterface* e = outil.GetElement(name)) {
        const int32_t notch = SaturatingRoundToInt32(volume * 0.15f);
        e->frame = e->frameCount > 0 ? std::min(notch, e->frameCount - 1) : notch;
      }
    };
    set("SL_VOICE", static_cast<float>(ZorSound_GetVoicesVolume()));
    set("SL_SFX", static_cast<float>(ZorSound_GetSfxVolume()));
    set("SL_MUSIC", ZorSound_GetMusicVolume());
    set("SL_MASTER", ZorSound_GetMasterVolume());
    g_state.stepState = 1;
    princ.tooltipsEnabled = true;
    outil.tooltipsEnabled = true;
    princ.ResetClic();
    Menu_ClearClic();
    return;
  }
  outil.GetPointed();
  CElementInterface* dragged = outil.Slider();
  CElementInterface* clicked = outil.Click();
  outil.Display();
  if (dragged != nullptr) {
    const float v = static_cast<float>(dragged->frame) * 6.6666665f;
    if (Named(dragged, "SL_VOICE"))
      ZorSound_SetVoicesVolume(SaturatingTruncToInt32(v));
    else if (Named(dragged, "SL_SFX"))
      ZorSound_SetSfxVolume(SaturatingTruncToInt32(v));
    else if (Named(dragged, "SL_MUSIC"))
      ZorSound_SetMusicVolume(v);
    else if (Named(dragged, "SL_MASTER"))
      ZorSound_SetMasterVolume(v);
    outil.ResetClic();
    return;
  }
  if (GoesBack(clicked, "BT_BACK")) {
    GoTo(1);
    outil.tooltip = nullptr;
  }
  // Every click is used up, whatever it landed on.
  outil.ResetClic();
  Menu_ClearClic();
}

namespace {

void OptionSetUp() {
  CInterface& princ = Page(MenuPage::kPrinc);
  CInterface& option = Page(MenuPage::kOption);
  g_state.stepState = 1;
  princ.tooltipsEnabled = true;
  option.tooltipsEnabled = true;
  princ.ResetClic();
  Menu_ClearClic();
  g_state.pendingResolution = -1;
  // The choice in force shows its last frame and cannot be clicked again.
  auto pair = [&](const char* inForce, const char* other) {
    if (CElementInterface* e = option.GetElement(inForce)) {
      e->frame = LastFrame(*e);
      SetSelectable(e, false);
    }
    if (CElementInterface* e = option.GetElement(other)) {
      e->frame = 0;
      SetSelectable(e, true);
    }
  };
  if (ZorDisplay_GetSmooth())
    pair("BT_SMOOTH", "BT_NOSMOOTH");
  else
    pair("BT_NOSMOOTH", "BT_SMOOTH");
  if (ZorDisplay_GetPixelFormat().bitsPerPixel == 16)
    pair("BT_16BITS", "BT_32BITS");
  else
    pair("BT_32BITS", "BT_16BITS");
  const int32_t width = ZorDisplay_GetScreenWidth();
  if (CElementInterface* e = option.GetElement("BT_RESOLUTION")) e->frame = width == 640 ? 0 : width == 800 ? 1 : 2;
  g_state.depthChanged = false;
  g_state.chosenFormat = ZorDisplay_GetPixelFormat();
  const ZorConfigSettings& c = ZorConfig_Get();
  auto toggle = [&](const char* name, bool on) {
    if (CElementInterface* e = option.GetElement(name)) e->frame = on ? 2 : 0;
  };
  toggle("BT_VISEUR", c.cursor);
  toggle("BT_SOURIS", c.invertMouseY);
  toggle("BT_TITRE", c.subTitleOn);
  toggle("BT_TEXTURE", c.warpRes != 512);
  if (ZorMain_GetEdition() == "CD") {
    SetSelectable(option.GetElement("LED_text"), false);
    ZorConfig_Get().warpRes = 512;
    if (CElementInterface* e = option.GetElement("BT_TEXTURE")) {
      e->frame = 0;
      SetSelectable(e, false);
    }
    SetSelectable(option.GetElement("BT_LANGUE"), true);
  }
}

void RebuildDisplay() {
  constexpr int32_t kWidths[3] = {640, 800, 1024};
  constexpr int32_t kHeights[3] = {480, 600, 768};
  int32_t width = ZorDisplay_GetScreenWidth(), height = ZorDisplay_GetScreenHeight();
  if (g_state.pendingResolution >= 0 && g_state.pendingResolution <= 2) {
    width = kWidths[g_state.pendingResolution];
    height = kHeights[g_state.pendingResolution];
  }
  if (g_state.depthChanged) ZorSpr_ClearLibraryFlag();
  ZorDisplay_SetNewScreenSize(width, height, g_state.chosenFormat);
  CMipMapSurface& menu = Element_GetMenuSurface();
  menu.Create(static_cast<uint32_t>(ZorDisplay_GetScreenWidth()), static_cast<uint32_t>(ZorDisplay_GetScreenHeight()),
              ZorDisplay_GetPixelFormat(), 0, 1);
  menu.Lock(0);
  ZorSpr_SetSurface(menu);
  menu.Unlock();
  Menu_FreeAllSpr();
  Menu_ReloadAllSpr();
  ZorInterfaceJeu_MainInit();
  MenuCursor();
  ZorSujet_ReloadBank();
  ZorInventaire_ReloadSprBanks();
  ZorPuzzle_ReloadInterface();
  ZorWarp_DestroyRenderer();
  ZorWarp_CreateRenderer();
  g_state.displayRebuilt = true;
  g_state.pendingResolution = -1;
  ZorFont_MainClose();
  ZorFont_MainInit();
}

}  // namespace

void Menu_PageOption() {
  CInterface& option = Page(MenuPage::kOption);
  if (g_state.stepState == 0) {
    OptionSetUp();
    return;
  }
  option.GetPointed();
  CElementInterface* clicked = option.Click();
  option.Display();
  ZorConfigSettings& c = ZorConfig_Get();
  if (GoesBack(clicked, "BT_BACK")) {
    GoTo(1);
    option.tooltip = nullptr;
    if (g_state.pendingResolution != -1 || g_state.depthChanged) RebuildDisplay();
    if (ZorMain_GetEdition() == "DVD") Menu_TestChangeCD(0);
  } else if (Named(clicked, "BT_RESOLUTION")) {
    constexpr int32_t kWidths[3] = {640, 800, 1024};
    const int32_t f = clicked->frame;
    if (f >= 0 && f <= 2) {
      if (kWidths[f] == ZorDisplay_GetScreenWidth())
        g_state.pendingResolution = -1;
      else
        g_state.pendingResolution = static_cast<int16_t>(f);
    }
  } else if (Named(clicked, "BT_LANGUE")) {
    GoTo(6);
  } else if (Named(clicked, "BT_SMOOTH") || Named(clicked, "BT_NOSMOOTH")) {
    ZorDisplay_SetSmooth(!ZorDisplay_GetSmooth());
  } else if (Named(clicked, "BT_32BITS")) {
    g_state.chosenFormat = CPixelFormat(PixelFormatId::X8R8G8B8);
    g_state.depthChanged = true;
  } else if (Named(clicked, "BT_16BITS")) {
    g_state.chosenFormat = CPixelFormat(PixelFormatId::R5G6B5);
    g_state.depthChanged = true;
  } else if (Named(clicked, "BT_VISEUR")) {
    c.cursor = clicked->frame != 0;
  } else if (Named(clicked, "BT_SOURIS")) {
    c.invertMouseY = clicked->frame != 0;
  } else if (Named(clicked, "BT_TITRE")) {
    c.subTitleOn = clicked->frame != 0;
  } else if (Named(clicked, "BT_TEXTURE")) {
    c.warpRes = clicked->frame == 0 ? 512 : 1024;
    OptionSetUp();
  }
  option.ResetClic();
  Menu_ClearClic();
}

// ---------------------------------------------------------------------------------------------
// Languages

int32_t Menu_CountLangues(CInterface& page) { return CountPrefixed(page, kVoice.prefix); }
int32_t Menu_CountSousTitres(CInterface& page) { return CountPrefixed(page, kSubtitle.prefix); }

void Menu_ResetLangueFrames(CInterface& page, const char* prefix) {
  const int32_t count = CountPrefixed(page, prefix);
  for (int32_t i = 1; i <= count; ++i) page.GetElement(CString(prefix) + CString(i))->frame = 5;
}

void Menu_MarkLangue(CInterface& page) { MarkLanguage(page, kVoice); }
void Menu_MarkSousTitre(CInterface& page) { MarkLanguage(page, kSubtitle); }
bool Menu_LangueAvailable(CInterface& page, int32_t n) { return LanguageAvailable(page, kVoice, n); }
bool Menu_SousTitreAvailable(CInterface& page, int32_t n) { return LanguageAvailable(page, kSubtitle, n); }
void Menu_StepLangue(CInterface& page, int32_t direction) { StepLanguage(page, kVoice, direction); }
void Menu_StepSousTitre(CInterface& page, int32_t direction) { StepLanguage(page, kSubtitle, direction); }

void Menu_PageLangue() {
  CInterface& langue = Page(MenuPage::kLangue);
  if (g_state.stepState == 0) {
    g_state.stepState = 1;
    Menu_ResetLangueFrames(langue, "LANGUE");
    Menu_ResetLangueFrames(langue, "SOUSTITRE");
    Menu_MarkLangue(langue);
    Menu_MarkSousTitre(langue);
    Page(MenuPage::kOption).ResetClic();
    Menu_ClearClic();
    if (ZorMain_GetEdition() == "CD") {
      SetSelectable(langue.GetElement("BT_LG_UP"), false);
      SetSelectable(langue.GetElement("BT_LG_DN"), false);
    }
    return;
  }
  langue.GetPointed();
  CElementInterface* clicked = langue.Click();
  langue.Display();
  if (Named(clicked, "BT_LG_UP") || Named(clicked, "BT_LG_DN")) {
    Menu_StepLangue(langue, Named(clicked, "BT_LG_UP") ? -1 : 1);
    Menu_ResetLangueFrames(langue, "LANGUE");
    Menu_MarkLangue(langue);
  } else if (Named(clicked, "BT_ST_UP") || Named(clicked, "BT_ST_DN")) {
    Menu_StepSousTitre(langue, Named(clicked, "BT_ST_UP") ? -1 : 1);
    Menu_ResetLangueFrames(langue, "SOUSTITRE");
    Menu_MarkSousTitre(langue);
  } else if (const int32_t voice = ClickedLanguage(clicked, kVoice); voice > 0) {
    // A click on a language chooses it, when its folder is there (the CD edition keeps its voices).
    if (ZorMain_GetEdition() != "CD" && LanguageAvailable(langue, kVoice, voice)) SetLanguage(langue, kVoice, voice);
    Menu_ResetLangueFrames(langue, "LANGUE");
    Menu_MarkLangue(langue);
  } else if (const int32_t text = ClickedLanguage(clicked, kSubtitle); text > 0) {
    if (LanguageAvailable(langue, kSubtitle, text)) SetLanguage(langue, kSubtitle, text);
    Menu_ResetLangueFrames(langue, "SOUSTITRE");
    Menu_MarkSousTitre(langue);
  } else if (GoesBack(clicked, "BT_BACK")) {
    ZorFont_MainClose();
    ZorFont_MainInit();
    ZorDial_LoadDialTexts();
    ZorInventaire_LoadNames();
    for (MenuPage p : {MenuPage::kDebut, MenuPage::kLangue, MenuPage::kOption, MenuPage::kPrinc, MenuPage::kSave,
                       MenuPage::kOutil, MenuPage::kCdChange, MenuPage::kCredit})
      LoadPageTexts(p);
    g_state.subState = 5;
    g_state.stepState = 1;
    langue.tooltip = nullptr;
  }
  langue.ResetClic();
  Menu_ClearClic();
}

// ---------------------------------------------------------------------------------------------
// Credits

void Menu_InitCredits() {
  CInterface& credit = Page(MenuPage::kCredit);
  credit.ReloadSpr();
  const int32_t right = SaturatingTruncToInt32(0.6 * ZorDisplay_GetScreenWidth());
  for (CElementInterface& e : credit.elements) {
    e.displayed = false;
    e.font = e.nomref == "PAGE1" ? "ZorFont_Titre" : "ZorFont_Credit";
    e.textTop = 0;
    e.textLeft = 0;
    e.textRight = right;
    e.textBottom = ZorDisplay_GetScreenHeight();
  }
  g_state.background = 1;
  g_state.pagesShown = 0;
  // Each run of the credits starts on the same foot.
  g_state.alternation = false;
  if (CElementInterface* first = credit.GetElement("IMGFOND1")) {
    first->displayed = true;
    first->RestartAnimation();
  }
  g_state.subState = 9;
  credit.current = credit.GetElement("PAGE0");
  if (credit.current != nullptr) credit.current->displayed = true;
  credit.ResetClic();
  Menu_ClearClic();
}

int32_t Menu_GetCreditPagesShown() { return g_state.pagesShown; }

namespace {

// The end of the scenario's credits: back to the start page.
void CreditsReturn() {
  Interp_SetVar(InterpVar::kCredits, 0);
  GoTo(0);
  Menu_ReloadAllSpr();
  MenuCursor();
  Page(MenuPage::kPrinc).ResetClic();
  Menu_ClearClic();
  Interp_ResumeScenario(true);
}

}  // namespace

void Menu_PageCredit() {
  CInterface& credit = Page(MenuPage::kCredit);
  CElementInterface* clicked = credit.Click();
  credit.Display();
  CElementInterface* background = credit.GetElement(FormatText("IMGFOND%d", g_state.background));
  if (clicked == nullptr) {
    const double now = GetClockTime();
    const double elapsed = background ? now - background->animStart - background->animOffset : 0.0;
    if (!(elapsed > 3.0)) return;
  }
  const bool scenario = Interp_GetVar(InterpVar::kCredits) == 1;
  CElementInterface* page = credit.current;
  if (page == nullptr) {
    // No "PAGE0": nothing to turn.
    if (scenario) CreditsReturn();
    return;
  }
  page->displayed = false;
  CElementInterface* next = page->link.IsEmpty() ? nullptr : credit.GetElement(page->link);
  ++g_state.pagesShown;
  // A link that leads nowhere, or a chain that never comes back, ends the round as "PAGE0" does.
  const bool round = next == nullptr || next->nomref == "PAGE0" ||
                     g_state.pagesShown >= static_cast<int32_t>(credit.elements.size());
  if (round) {
    if (scenario) {
      CreditsReturn();
      return;
    }
    g_state.pagesShown = 0;
    next = credit.GetElement("PAGE0");
    if (next == nullptr) return;
  }
  next->displayed = true;
  credit.current = next;
  if (g_state.alternation) {
    if (background) background->displayed = false;
    g_state.background = g_state.background >= 10 ? 1 : g_state.background + 1;
    background = credit.GetElement(FormatText("IMGFOND%d", g_state.background));
    if (background) background->displayed = true;
  }
  g_state.alternation = !g_state.alternation;
  if (background) background->RestartAnimation();
  credit.ResetClic();
  Menu_ClearClic();
}

// The volumes live in the sound module; the configuration file takes them when it is written.
void Menu_WriteConfiguration() {
  ZorConfigSettings& c = ZorConfig_Get();
  c.voicesVolume = ZorSound_GetVoicesVolume();
  c.sfxVolume = ZorSound_GetSfxVolume();
  c.musicVolume1 = ZorSound_GetMusicVolume();
  c.globalVolume = ZorSound_GetMasterVolume();
  ZorConfig_MainWrite();
}

void Menu_QuitGame() {
  Menu_FreeAllSpr();
  Page(MenuPage::kDebut).ResetClic();
  Menu_ClearClic();
  Menu_WriteConfiguration();
  ZorMain_Quit(0);
}

// ---------------------------------------------------------------------------------------------
// The disc-change page

void Menu_CdChangeShowNeeded(bool dvd) {
  for (const auto& [name, shown] : {std::pair{"IMG_CDNEEDED", !dvd}, std::pair{"IMG_DVDNEEDED", dvd}})
    if (CElementInterface* e = Element(MenuPage::kCdChange, name)) {
      e->displayed = shown;
      e->bulleFlag = false;
    }
}

void Menu_CdChangeShow(const char* element, bool shown) {
  if (CElementInterface* e = Element(MenuPage::kCdChange, element)) e->displayed = shown;
}

void Menu_CdChangePrepare(int needed) {
  CInterface& page = Page(MenuPage::kCdChange);
  page.ReloadSpr();
  if (CElementInterface* e = page.GetElement("IMG_CDNEEDED")) e->frame = needed - 1;
  for (const char* name : {"IMG_CDNEEDED", "IMG_DVDNEEDED"})
    if (CElementInterface* e = page.GetElement(name)) {
      e->animating = false;
      e->loop = false;
      e->pointed = true;
    }
}

void Menu_CdChangeDraw(bool tooltip) {
  CInterface& page = Page(MenuPage::kCdChange);
  CMipMapSurface& menu = Element_GetMenuSurface();
  page.tooltipsEnabled = tooltip;
  // Before the menus are loaded there is no page to draw.
  const bool drawn = menu.buffer != nullptr;
  if (drawn) page.Display();
  ZorDisplay_LockSurface();
  if (CDirectDrawSurface* surface = ZorDisplay_GetSurface(); surface != nullptr && drawn) BlitSurface(*surface, menu);
  ZorDisplay_UnlockSurface();
  if (drawn && tooltip && page.tooltip != nullptr) page.tooltip->AffBulle();
  ZorDisplay_WindowFlip();
}
