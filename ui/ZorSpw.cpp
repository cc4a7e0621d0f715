#include "ui/ZorSpw.h"

#include <string>

#include "app/Clock.h"
#include "app/StandIn.h"
#include "app/ZorError.h"
#include "scenario/InterpVars.h"

namespace {

SpwSlot g_slots[kSpwMaxSlots];
int g_count = 0;

struct HideEntry {
  int32_t id;
  int32_t state;
  int32_t type;
};
HideEntry g_hide[kSpwHideTableSize];
int g_hideCount = 0;

constexpr const char* kModule = "animations";

std::string Args(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) {
    if (!text.empty()) text += ", ";
    text += std::to_string(v);
  }
  return text;
}

void RecordHide(int id, int state, int type) {
  for (int i = 0; i < g_hideCount; ++i)
    if (g_hide[i].id == id && g_hide[i].type == type) {
      g_hide[i].state = state;
      return;
    }
  if (g_hideCount >= kSpwHideTableSize) {
    ZorError_Warning("Hide Table Pleine : le sprite %d du type %d n'a pas pu etre ajoute", id, type);
    return;
  }
  g_hide[g_hideCount++] = {id, state, type};
}

}  // namespace

SpwSlot* ZorSpw_GetSlots() { return g_slots; }
int ZorSpw_GetNbSpw() { return g_count; }
void ZorSpw_SetNbSpw(int count) {
  g_count = count < 0 ? 0 : count > kSpwMaxSlots ? kSpwMaxSlots : count;
}

double ZorSpw_SlotElapsed(const SpwSlot& slot) {
  return GetClockTime() - slot.clockStart + slot.clockOffset;
}

int ZorSpw_find_index(int id) {
  for (int i = 0; i < g_count; ++i)
    if (g_slots[i].ownerId == id) return i;
  ZorError_Warning("ZorSpw_find_index(): vue %d ! ZorSpw_find_index(%d) introuvable",
                   Interp_GetVar(InterpVar::kVue), id);
  ZorError_FatalBoxNumber(8);
  return -1;
}

int ZorSpw_find_index_anum(int id, int animation) {
  for (int i = 0; i < g_count; ++i)
    if (g_slots[i].ownerId == id && g_slots[i].animNumber == animation) return i;
  ZorError_Warning("ZorSpw_find_index_anum(%d, %d) introuvable", id, animation);
  ZorError_FatalBoxNumber(8);
  return -1;
}

void ZorSpw_ChangeType(int id, int type, int value) {
  StandIn_Record(kModule, "ZorSpw_ChangeType(" + Args({id, type, value}) + ")");
}

void ZorSpw_HideAnim(int id, int type, int keep) {
  StandIn_Record(kModule, "ZorSpw_HideAnim(" + Args({id, type, keep}) + ")");
  RecordHide(id, 0, type);
}

void ZorSpw_ShowAnim(int id, int type, int animation, int extra) {
  StandIn_Record(kModule, "ZorSpw_ShowAnim(" + Args({id, type, animation, extra}) + ")");
  RecordHide(id, 1, type);
}

void ZorSpw_ShowAnimEx(int id, int type, int animation, int extra) {
  StandIn_Record(kModule, "ZorSpw_ShowAnimEx(" + Args({id, type, animation, extra}) + ")");
  RecordHide(id, 1, type);
}

void ZorSpw_PlayAnim(int id, int animation, int type, int mode, int extra) {
  StandIn_Record(kModule, "ZorSpw_PlayAnim(" + Args({id, animation, type, mode, extra}) + ")");
  if (mode == 1) RecordHide(id, 1, type);
}

int ZorSpw_GetHideState(int id, int type) {
  for (int i = 0; i < g_hideCount; ++i)
    if (g_hide[i].id == id && g_hide[i].type == type) return g_hide[i].state;
  return 2;
}

void ZorSpw_ClearHideTable() { g_hideCount = 0; }

void AddSpwToFrameTab(int id, int frame) {
  StandIn_Record(kModule, "AddSpwToFrameTab(" + Args({id, frame}) + ")");
}

void SubSpwToFrameTab(int id, int frame) {
  StandIn_Record(kModule, "SubSpwToFrameTab(" + Args({id, frame}) + ")");
}

void ZorSpw_StopSons() { StandIn_Record("animations", "ZorSpw_StopSons()"); }
