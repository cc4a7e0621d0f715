// Stand-in for the inventory until it is built: the ordered list of objects is kept, so that the
// scenario's tests of SACADOS and the saves read back what the commands put in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InventaireEntry {
  int32_t id;      // index in "#OBJETS#"
  int32_t sprite;  // sprite number in the inventory bank
};

void ZorInventaire_AddObjet(int id, int sprite);
void ZorInventaire_RemoveObjet(int id);
bool ZorInventaire_HasObjet(int id);
void ZorInventaire_Clear();
const std::vector<InventaireEntry>& ZorInventaire_CopyList();
void ZorInventaire_SetSprBank(const std::string& path);
void ZorInventaire_SetSprBank2(const std::string& path);
