#include "ui/ZorInventaire.h"

#include "app/StandIn.h"
#include "app/ZorDebug.h"

namespace {

std::vector<InventaireEntry> g_list;
constexpr const char* kModule = "inventaire";

}  // namespace

void ZorInventaire_AddObjet(int id, int sprite) {
  StandIn_Record(kModule, "ZorInventaire_AddObjet(" + std::to_string(id) + ", " + std::to_string(sprite) + ")");
  for (const InventaireEntry& e : g_list)
    if (e.id == id) {
      ZorDebug_Log("ZorInventaire_AddObjet(%d) : deja present", id);
      return;
    }
  g_list.push_back({id, sprite});
}

void ZorInventaire_RemoveObjet(int id) {
  StandIn_Record(kModule, "ZorInventaire_RemoveObjet(" + std::to_string(id) + ")");
  for (auto it = g_list.begin(); it != g_list.end(); ++it)
    if (it->id == id) {
      g_list.erase(it);
      return;
    }
  ZorDebug_Log("ZorInventaire_RemoveObjet(%d) : absent", id);
}

bool ZorInventaire_HasObjet(int id) {
  for (const InventaireEntry& e : g_list)
    if (e.id == id) return true;
  return false;
}

void ZorInventaire_Clear() { g_list.clear(); }

const std::vector<InventaireEntry>& ZorInventaire_CopyList() { return g_list; }

void ZorInventaire_SetSprBank(const std::string& path) {
  StandIn_Record(kModule, "ZorInventaire_SetSprBank(" + path + ")");
}

void ZorInventaire_SetSprBank2(const std::string& path) {
  StandIn_Record(kModule, "ZorInventaire_SetSprBank2(" + path + ")");
}
