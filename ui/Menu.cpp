#include "ui/Menu.h"

#include <cstring>
#include <map>
#include <string>

#include "app/DirectDrawSurface.h"
#include "app/StandIn.h"
#include "app/ZorDisplay.h"
#include "app/ZorMain.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "gfx/Draw2D.h"
#include "gfx/Rectangle.h"
#include "gfx/Surface.h"
#include "ui/ZorSpw.h"

bool Menu_Logos() { return false; }

void Menu_EndLogos() {
  StandIn_Record("menus", "Menu_EndLogos()");
  ZorMain_SetMode(2);
  // The start page's new game for the first profile.
  ZorSpw_ClearHideTable();
  std::memset(Interp_Vars, 0, sizeof Interp_Vars);
  std::memset(Interp_Flags, 0, sizeof Interp_Flags);
  Interp_SetVar(InterpVar::kLimiteAngleWarpY, 50);
  Interp_SetVar(InterpVar::kLimiteAngleWarpX, -1);
  Interp_SetCurrentChapter(0);
  Interp_SetChapterVar();
  ZorMain_SetMode(3);
  ZorMain_LoadScenario();
}

bool Menu_Continue() { return false; }

void Menu_EndMenus() {
  StandIn_Record("menus", "Menu_EndMenus()");
  ZorMain_SetMode(3);
  Interp_ResumeScenario(true);
}

void Menu_Escape() {
  StandIn_Record("menus", "Menu_Escape()");
  Interp_ClearWaitRecords();
  Interp_SetWaitingForRecalage(false);
  ZorMain_SetMode(7);
}

bool Menu_IsTestMode() { return false; }

void Menu_InitCredits() { StandIn_Record("menus", "Menu_InitCredits()"); }

namespace {
bool g_videoSkip = false;
int g_escapeCount = 0;
}  // namespace

void Menu_SetVideoSkip(bool request) { g_videoSkip = request; }
bool Menu_GetVideoSkip() { return g_videoSkip; }
void Menu_AddEscapeCount() { ++g_escapeCount; }
int Menu_GetEscapeCount() { return g_escapeCount; }
void Menu_ResetEscapeCount() { g_escapeCount = 0; }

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

namespace {

struct CdChangePage {
  std::map<std::string, bool> shown;
  int frame = 0;
  bool tooltips = false;
  int draws = 0;
};

CdChangePage& CdPage() {
  static CdChangePage page;
  return page;
}

}  // namespace

void Menu_CdChangeShow(const char* element, bool shown) { CdPage().shown[element] = shown; }
bool Menu_CdChangeIsShown(const char* element) {
  const auto it = CdPage().shown.find(element);
  return it != CdPage().shown.end() && it->second;
}
void Menu_CdChangeSetFrame(int frame) { CdPage().frame = frame; }
int Menu_CdChangeGetFrame() { return CdPage().frame; }
void Menu_CdChangeSetTooltips(bool on) { CdPage().tooltips = on; }
bool Menu_CdChangeGetTooltips() { return CdPage().tooltips; }
int Menu_CdChangeDrawCount() { return CdPage().draws; }
void Menu_CdChangeReset() { CdPage() = CdChangePage{}; }

void Menu_CdChangeDraw(const char* marker, bool tooltip) {
  StandIn_Record("menus", "Menu_CdChangeDraw()");
  ++CdPage().draws;
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  if (!surface) return;
  {
    CSurfaceLock lock(*surface, CSurfaceLock::kWrite);
    if (lock.Ok()) {
      FillRect(*surface, CRectangle(0, 0, static_cast<int32_t>(surface->width) - 1,
                                    static_cast<int32_t>(surface->height) - 1),
               0xFF000000u);
      const std::string text = std::string("Inserez le disque : ") + (marker ? marker : "");
      DrawDebugText(*surface, CPoint{40, static_cast<int32_t>(surface->height / 2)}, text, 0xFFFFFFFFu);
      if (tooltip)
        DrawDebugText(*surface, CPoint{40, static_cast<int32_t>(surface->height / 2) + 24},
                      "Cliquez ou appuyez sur une touche une fois le disque en place (Echap : quitter)",
                      0xFFC0C0C0u);
      const ZorNavState& nav = ZorNav_State();
      DrawDebugText(*surface, CPoint{nav.cursorX, nav.cursorY}, "o", 0xFFFFFF00u);
    }
  }
  ZorDisplay_WindowFlip();
}
