#include "scenario/ZorWam.h"

#include <deque>

#include "app/Format.h"
#include "app/StandIn.h"

namespace {

constexpr const char* kModule = "scenes";
std::string g_name;
std::deque<WamVue> g_vues;  // stable addresses
WamVue* g_current = nullptr;
WamSon* g_firstSon = nullptr;

}  // namespace

bool ZorWam_Load(const std::string& name) {
  StandIn_Record(kModule, "ZorWam_Load(" + name + ")");
  g_name = name;
  g_vues.clear();
  g_current = nullptr;
  g_firstSon = nullptr;
  return true;
}

bool ZorWam_IsLoaded() { return !g_name.empty(); }

std::string ZorWam_GetName() { return g_name.empty() ? std::string("Rien") : g_name; }

WamVue* wam_cherche_vue_id(int id) {
  if (g_name.empty()) return nullptr;
  for (WamVue& v : g_vues)
    if (v.id == id) return &v;
  g_vues.push_back({id});
  return &g_vues.back();
}

void ZorWam_SetCurrentVue(WamVue* vue) { g_current = vue; }
WamVue* ZorWam_GetCurrentVue() { return g_current; }

void ZorWam_EnableWarp(bool enable) {
  StandIn_Record(kModule, FormatText("ZorWam_EnableWarp(%d)", enable ? 1 : 0));
}

void ZorWam_EnableZoneName(const std::string& name, bool enable) {
  StandIn_Record(kModule, FormatText("ZorWam_EnableZoneName(%s, %d)", name.c_str(), enable ? 1 : 0));
}

void wam_free() {
  g_name.clear();
  g_vues.clear();
  g_current = nullptr;
  g_firstSon = nullptr;
}

WamSon* ZorWam_GetFirstSon() { return g_firstSon; }

void ZorWam_SetStandInScene(const std::string& name, WamSon* firstSon) {
  g_name = name;
  g_vues.clear();
  g_current = nullptr;
  g_firstSon = firstSon;
}
