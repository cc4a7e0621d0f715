// The menus (game mode 7): nine interface pages, one shown at a time, with the start page
// (profiles), the main page, load and save, sound and display options, languages and credits; the
// start-up logos (game mode 1), the key listeners and what the Escape key does in each mode.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/CString.h"
#include "gfx/PixelFormat.h"

class CInterface;
struct CKeyEvent;

// The pages by menu sub-state; the disc-change page has none.
enum class MenuPage { kDebut, kPrinc, kLoad, kSave, kOutil, kOption, kLangue, kCdChange, kCredit };
inline constexpr int kMenuPageCount = 9;
CInterface& Menu_GetPage(MenuPage page);
// The page of a sub-state (0, 1, 2, 4, 5, 6, 8, 9), null for 3, 7 and others.
CInterface* Menu_GetSubStatePage(int32_t subState);

inline constexpr int kMenuSaveEntries = 256;
// The size of a save's thumbnail on the load page.
inline constexpr int32_t kMenuThumbnailWidth = 85;
inline constexpr int32_t kMenuThumbnailHeight = 65;

struct MenuState {
  int32_t subState = 0;
  int32_t stepState = 0;
  int32_t returnMode = 1;
  CString saveName{"Rien"};
  bool testMode = false;
  // Keys.
  int32_t escapeCount = 0;
  bool videoSkip = false;
  int32_t lastKey = 0;
  bool boostKey = false;
  bool keyUnseen = false;     // no game frame has run since the last key went down
  bool releaseDeferred = false;  // that key went up before any frame saw it
  bool escapeBack = false;       // Escape asked the page shown to go back, at its next step
  // Load page.
  std::array<CString, kMenuSaveEntries> labels;
  std::array<CString, kMenuSaveEntries> thumbnails;
  std::array<CString, kMenuSaveEntries> saveFiles;  // full paths, "" for none
  int32_t saveCount = 0;
  int32_t scroll = 0;
  // The thumbnails found missing and told in the run log: each is told once a run.
  std::set<std::string> thumbnailsToldMissing;
  // Option page.
  int16_t pendingResolution = -1;
  CPixelFormat chosenFormat;
  bool depthChanged = false;
  // The display was rebuilt: the return to the game loads the view's faces again.
  bool displayRebuilt = false;
  // What the player is told of a load or save that failed (an error text), the clock time until
  // which it shows, and the size it measured.
  CString notice;
  double noticeUntil = 0.0;
  int32_t noticeWidth = 0;
  int32_t noticeHeight = 0;
  // Credits.
  int32_t background = 1;
  int32_t pagesShown = 0;
  bool alternation = false;
};
MenuState& Menu_State();
// Everything back to the start of a run (tests).
void Menu_Reset();

void Menu_MainInit();
bool Menu_Logos();
void Menu_EndLogos();
bool Menu_Continue();
void Menu_EndMenus();
void Menu_ReturnToGame();
// Loads a game save from the menus and goes back to the game; false, with the running game kept,
// when the save is refused or cannot be entered.
bool Menu_LoadGame(const CString& path);
// Clears the scenario's flags and its GAMEOVER.
void Menu_ResetGameState();
void Menu_FreeAllSpr();
void Menu_ReloadAllSpr();
void Menu_ClearClic();
// Shows the text of error `number` (Errors.txt) to the player for a few seconds, in a box at the
// bottom of whichever page is shown.
void Menu_Notice(int number);
// Draws the notice, while it shows, over the game's frame (a notice given as the menus closed).
void Menu_AffNotice();
CString Menu_GetDescPath(const CString& name);
CString Menu_GetSprPath(const CString& name);

void Menu_PageDebut();
void Menu_PagePrinc();
void Menu_PageLoad();
void Menu_PageSave();
void Menu_PageOutil();
void Menu_PageOption();
void Menu_PageLangue();
void Menu_PageCredit();
void Menu_BuildSaveList();
void Menu_AffSaveSlots();

// Languages of the language page.
int32_t Menu_CountLangues(CInterface& page);
int32_t Menu_CountSousTitres(CInterface& page);
void Menu_ResetLangueFrames(CInterface& page, const char* prefix);
void Menu_MarkLangue(CInterface& page);
void Menu_MarkSousTitre(CInterface& page);
bool Menu_LangueAvailable(CInterface& page, int32_t n);
bool Menu_SousTitreAvailable(CInterface& page, int32_t n);
void Menu_StepLangue(CInterface& page, int32_t direction);
void Menu_StepSousTitre(CInterface& page, int32_t direction);

void Menu_OnKeyDown(CKeyEvent* event);
void Menu_OnKeyUp(CKeyEvent* event);
void Menu_Escape();
void Menu_InitCredits();
void Menu_QuitGame();
// Writes the configuration file with the settings as the player left them, the volumes included.
void Menu_WriteConfiguration();
// At an orderly end: a save the player confirmed (Yes released on the save page) that no frame
// has written yet is written now.
void Menu_SaveConfirmedBeforeQuit();
// Page turns of the credits since they started or last wrapped.
int32_t Menu_GetCreditPagesShown();

// The video-skip request (set by the key listener when Escape or Space goes down in the video
// mode, consumed by the video player) and the count of Escapes the video player already used,
// which the key listener passes over.
void Menu_SetVideoSkip(bool request);
bool Menu_GetVideoSkip();
void Menu_AddEscapeCount();
int Menu_GetEscapeCount();
void Menu_ResetEscapeCount();
// The last key pressed (its key index, 0 after a release) and the boost key (index 121) held.
// A key released before a game frame ran keeps its index through that frame, so that a short tap
// is seen at least once.
int32_t Menu_GetLastKey();
bool Menu_GetBoostKey();
// After each game frame: the keys seen; a release held back for the frame takes effect.
void Menu_KeysSeen();
// The start page's test mode.
bool Menu_IsTestMode();

// A real game opens on a few logos: this many leaves a wide margin; the rest are left out.
constexpr size_t kLogosMaxEntries = 100;
// A clip's name a line, with comments: room for the entries above many times over.
constexpr uint64_t kLogosMaxBytes = 64 * 1024;
// The videos logos.txt names, in order: the first token of each line that is not empty and does
// not begin with "//".
std::vector<std::string> Menu_ReadLogos(const CString& text);
// Called between two steps of a start-up video while it is not due yet (the real program
// sleeps a little; tests move their clock).
using MenuLogosWait = void (*)();
MenuLogosWait Menu_SetLogosWait(MenuLogosWait wait);

// The disc-change page (i_cdchange), drawn by the disc check while it waits for a disc; elements
// the page lacks are skipped.
// Which disc's picture shows, IMG_CDNEEDED's or IMG_DVDNEEDED's, neither with a tooltip.
void Menu_CdChangeShowNeeded(bool dvd);
// Shows or hides one of the page's backgrounds: CD_FOND, DVD512_FOND, DVD1024_FOND, DVDRETURN_FOND.
void Menu_CdChangeShow(const char* element, bool shown);
// Before the wait: the page's sprites loaded, IMG_CDNEEDED on the frame of the needed disc (1 to
// 3), both pictures still and pointed.
void Menu_CdChangePrepare(int needed);
// Draws the page onto the display's drawing surface, with the tooltip of its pointed element at
// the game cursor or without, and flips.
void Menu_CdChangeDraw(bool tooltip);
