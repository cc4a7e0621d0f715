#include "ui/Menu.h"

#include <cstring>

#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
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
