// The inventory: the objects the player carries in the order they were obtained (each once), the
// bar of icons drawn along the bottom of the screen while the inventory is open, its scrolling at
// the screen edges, the display names of "Objects.txt" shown under the mouse, the hit of a click,
// and what two combined objects give (the name table's compositions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CString.h"
#include "ui/ZorSpr.h"

struct InventaireObjet {
  int32_t id = 0;      // index in "#OBJETS#"
  int32_t sprite = 0;  // icon number in the inventory banks
  CString name;        // the object's name in the name table
};
// The save module's older name for an entry.
using InventaireEntry = InventaireObjet;

// The slot layout of a drawing width.
struct InventaireLayout {
  int32_t visible = 0;  // slots shown
  int32_t slotWidth = 80;
  int32_t slotHeight = 78;
  int32_t leftOffset = 0;
};

// One line of "Objects.txt".
struct InventaireNom {
  CString code;  // the object's name in the name table
  CString text;  // what the player reads
};
inline constexpr int kInventaireMaxNames = 200;
// The largest "Objects.txt" read: its 200 lines take a few KB; 1 MB leaves room for comments and
// long texts.
inline constexpr uint64_t kInventaireNamesMaxBytes = uint64_t{1} << 20;
// What a reading of "Objects.txt" kept, and the lines it refused.
struct InventaireNames {
  std::vector<InventaireNom> names;
  int skipped = 0;   // lines that did not start with "#NEW" or named no object
  int dropped = 0;   // object lines past the table's 200 entries
};
// Reads the text of an "Objects.txt" (one line per object: "#NEW", the code, the display text;
// "//" comment lines and empty lines skipped). Warns once for each refused line and once for
// the lines past the table's end.
InventaireNames ZorInventaire_ReadNames(const CString& text);

void ZorInventaire_MainInit();
// Closes the world's two banks and forgets their paths.
void ZorInventaire_MainClose();
// Sets the layout for the drawing width (640, 800, 1024; other widths keep the last one) and
// gives that width.
int32_t ZorInventaire_SetScreenLayout();
const InventaireLayout& ZorInventaire_GetLayout();

// The icon bank (drawn in the bar) and the hand bank (the object in hand); the scenario sets both
// to the same file per world.
void ZorInventaire_SetSprBank(const std::string& path);
void ZorInventaire_SetSprBank2(const std::string& path);
void ZorInventaire_ReloadSprBanks();
// Reopens the icon bank from its path; fatal when no path was ever set.
void ZorInventaire_CheckSprFile();
SprBankHandle ZorInventaire_GetSprBank();
// The icon bank's path as the scenario last named it (empty before).
const CString& ZorInventaire_GetSprPath();
SprBankHandle ZorInventaire_GetSprBankEnMain();
SprBankHandle ZorInventaire_GetArrowBank();

// Most objects carried at once: each has its display name among the table's entries, and a
// real game carries a few dozen. A further object is refused with a warning, so that every look-up
// in the list stays short and every inventory a save records can be loaded back.
inline constexpr int kInventaireMaxObjets = kInventaireMaxNames;
void ZorInventaire_AddObjet(int id, int sprite);
void ZorInventaire_RemoveObjet(int id);
bool ZorInventaire_HasObjet(int id);
// The object's sprite, -1 when it is not carried.
int ZorInventaire_GetSprObjet(int id);
int ZorInventaire_GetNbObjet();
// Number of results of combining a and b (either order), -1 when they do not combine.
int ZorInventaire_GetNbComposition(int a, int b);
// The k-th result (from 0) as an object id; 0 when there is none, -1 (with a warning) when the
// entry names no object of the name table.
int ZorInventaire_GetComposition(int a, int b, int k);

// Draws the bar's icons and scroll arrows with an opacity (drawing surface locked, sprite target
// set).
void ZorInventaire_Aff(float opacity);
// One frame of mouse handling: scrolling, the hovered name, the click: an object id, -1 nothing,
// -2 outside the bar (or the inventory closed for a follower's topics).
int ZorInventaire_GereSouris();
// Draws a display name beside the mouse.
void ZorInventaire_AffNom(const CString& text);
// Reads "Objects.txt" of the subtitle language again.
void ZorInventaire_LoadNames();
const std::vector<InventaireNom>& ZorInventaire_GetNames();

// The scroll position: index of the object in the leftmost slot.
int ZorInventaire_GetFirstVisible();
void ZorInventaire_SetFirstVisible(int first);

// The list in inventory order, for the save writer.
std::vector<InventaireObjet> ZorInventaire_CopyList();
void ZorInventaire_Clear();
