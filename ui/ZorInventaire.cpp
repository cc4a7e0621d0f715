/*
 * Keeps the list of carried objects, draws it as a scrolling row of icons, turns the mouse over
 * that row into object ids and looks up which objects combine. The list, the scroll position, the
 * slot layout, the sprite banks and the display names share one static state behind S(). An
 * object's id is its place in the kDefObjets section, while its name links it to the compositions
 * and to the names read from Objects.txt. Drawing and mouse handling compute slots from the same
 * layout and scroll position, so a change to one has to be made in the other.
 */
#include "ui/ZorInventaire.h"

#include <algorithm>
#include <cstring>

#include "app/Clock.h"
#include "app/EntryLines.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "scenario/DefName.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorFont.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorSuiveur.h"

namespace {

struct InventaireState {
  std::vector<InventaireObjet> list;
  InventaireLayout layout;
  // Index in the list of the object shown in the leftmost slot.
  int32_t firstVisible = 0;
  double scrollStart = 0.0;
  SprBankHandle iconBank;
  // The paths outlive the handles, so that the banks can be closed and opened again from them.
  CString iconPath;
  SprBankHandle handBank;
  CString handPath;
  SprBankHandle arrowBank;
  std::vector<InventaireNom> names;
};

InventaireState& S() {
  static InventaireState s;
  return s;
}

// Valid object ids run from 0 to this count less one.
int32_t ObjectCount() {
  int count = 0;
  DefName_GetSection(kDefObjets, nullptr, nullptr, &count);
  return count;
}

// The largest scroll position that still fills the row. With 11 slots, 14 objects give 3; 5
// objects give -6, so the right arrow and scrolling to the right stay off.
int32_t VisibleLimit() {
  const InventaireState& s = S();
  return static_cast<int32_t>(s.list.size()) - s.layout.visible;
}

// Whether an entry name (its leading identifier) is the same name as `text`, as the name table
// compares names.
bool SameName(std::string_view text, const char* entry) {
  if (!entry) return false;
  // The whole of `text` must be an identifier: an empty name, or one with something after the
  // identifier, matches nothing.
  const size_t n = DefName_IdentLength(text);
  return n > 0 && n == text.size() && DefName_CompareName(text, entry, static_cast<int>(n));
}

// The composition entry that combines a and b (either order), or -1.
int FindComposition(int a, int b) {
  // In a composition the entry's name is the first object, parameter 1 the second, and the results
  // start at parameter 2.
  const int count = ObjectCount();
  if (a < 0 || b < 0 || a >= count || b >= count) return -1;
  char nameA[kDefNameBufferSize], nameB[kDefNameBufferSize];
  DefName_GetNameFromId(nameA, kDefObjets, a);
  DefName_GetNameFromId(nameB, kDefObjets, b);
  int entries = 0;
  DefName_GetSection(kDefCompositions, nullptr, nullptr, &entries);
  for (int i = 0; i < entries; ++i) {
    char entry[kDefNameBufferSize];
    DefName_GetNameFromId(entry, kDefCompositions, i);
    const char* other = DefName_GetParamFromId(kDefCompositions, i, 1);
    if (!other) continue;
    char second[kDefNameBufferSize];
    const std::string param = DefName_ParamText(other);
    // A name that would not fit with its terminator is passed over, which keeps the copy below
    // inside the buffer.
    if (param.size() >= sizeof second) continue;
    std::memcpy(second, param.c_str(), param.size() + 1);
    // Both orders are tried, so it does not matter which object is in hand. The first matching
    // entry wins over later ones.
    if ((SameName(nameA, entry) && SameName(nameB, second)) || (SameName(nameB, entry) && SameName(nameA, second)))
      return i;
  }
  return -1;
}

// Counts parameters from number 2 up to the first missing one: with results at 2 and 3 and nothing
// at 4, the count is 2.
int ResultCount(int entry) {
  int n = 0;
  while (DefName_GetParamFromId(kDefCompositions, entry, n + 2)) ++n;
  return n;
}

bool Collides(const SprBankHandle& bank, int n, int x, int y, int mx, int my) {
  const int point[2] = {mx, my};
  return ZorSpr_Collision(bank, n, x, y, point);
}

}  // namespace

// Turns the text into pairs of code and display name, and counts the lines it could not use. It
// leaves the module's state alone; ZorInventaire_LoadNames stores the result.
InventaireNames ZorInventaire_ReadNames(const CString& text) {
  InventaireNames out;
  const auto skipped = [&](size_t number, const CString& token) {
    if (token.empty()) return;  // a line of blanks
    ZorError_Warning("ZorInventaire_LoadNames() : lecture code #NEW non trouve (ligne %zu)", number);
    ++out.skipped;
  };
  ForEachNewEntry(text, OtherLine::kIsSkipped, [&](CString& line, size_t number) {
    const std::string code = line.GetToken();
    if (code.empty()) {
      ZorError_Warning("ZorInventaire_LoadNames() : code manquant (ligne %zu)", number);
      ++out.skipped;
      return true;
    }
    if (static_cast<int>(out.names.size()) >= kInventaireMaxNames) {
      // Every entry past the limit is counted, but the warning is given for the first one alone.
      if (out.dropped++ == 0)
        ZorError_Warning("ZorInventaire_LoadNames() : plus de %d objets, les suivants sont ignores (ligne %zu)",
                         kInventaireMaxNames, number);
      return true;
    }
    // The display text: the rest of the line after the separators that follow the code.
    size_t at = line.Position();
    while (at < line.size() && CString::IsSeparator(line[static_cast<std::ptrdiff_t>(at)])) ++at;
    // The start is held to the line's length because substr throws beyond it; a code with nothing
    // after it gets an empty name.
    out.names.push_back({CString(code), CString(line.substr(std::min(at, line.size())))});
    return true;
  }, skipped);
  return out;
}

// The layout and the names depend on no bank. The scroll timer starts now, so the first edge
// scroll comes at least a quarter second later.
void ZorInventaire_MainInit() {
  InventaireState& s = S();
  ZorInventaire_SetScreenLayout();
  ZorInventaire_LoadNames();
  s.arrowBank = ZorSpr_OpenBank(ZorFile_GetSprPath("fleche.SPR"));
  s.scrollStart = GetClockTime();
}

void ZorInventaire_MainClose() {
  InventaireState& s = S();
  if (!s.iconBank.IsEmpty()) ZorSpr_CloseBank(s.iconBank);
  s.iconBank = SprBankHandle();
  // The world's banks are forgotten with it: until a scenario names them again, a scene's load or
  // a display change reopens none, as before the first.
  if (!s.handBank.IsEmpty()) ZorSpr_CloseBank(s.handBank);
  s.handBank = SprBankHandle();
  s.iconPath = CString();
  s.handPath = CString();
}

// The first number is the count of visible slots and the last the left offset: 8 slots at 640, 10
// at 800, and 11 starting 48 pixels in at 1024. Another width keeps the layout set before.
int32_t ZorInventaire_SetScreenLayout() {
  const int32_t width = ZorDisplay_GetWidth();
  InventaireLayout& l = S().layout;
  switch (width) {
    case 640: l = {8, 80, 78, 0}; break;
    case 800: l = {10, 80, 78, 0}; break;
    case 1024: l = {11, 84, 78, 48}; break;
    default: break;
  }
  return width;
}

const InventaireLayout& ZorInventaire_GetLayout() { return S().layout; }

// The path is stored before the bank is opened and stays even if the opening fails, so a reload
// tries it again.
void ZorInventaire_SetSprBank(const std::string& path) {
  InventaireState& s = S();
  s.iconPath = CString(path);
  s.iconBank = ZorSpr_ReplaceBank(s.iconBank, s.iconPath);
}

void ZorInventaire_SetSprBank2(const std::string& path) {
  InventaireState& s = S();
  s.handPath = CString(path);
  s.handBank = ZorSpr_ReplaceBank(s.handBank, s.handPath);
}

// All the banks are closed before the first is reopened. A path never set, or forgotten by
// MainClose, gives an empty handle instead of an attempt to open it.
void ZorInventaire_ReloadSprBanks() {
  InventaireState& s = S();
  if (!s.iconBank.IsEmpty()) ZorSpr_CloseBank(s.iconBank);
  if (!s.handBank.IsEmpty()) ZorSpr_CloseBank(s.handBank);
  if (!s.arrowBank.IsEmpty()) ZorSpr_CloseBank(s.arrowBank);
  s.iconBank = s.iconPath.IsEmpty() ? SprBankHandle() : ZorSpr_OpenBank(s.iconPath);
  s.handBank = s.handPath.IsEmpty() ? SprBankHandle() : ZorSpr_OpenBank(s.handPath);
  s.arrowBank = ZorSpr_OpenBank(ZorFile_GetSprPath("fleche.SPR"));
}

// Without a path there is nothing to open, which is fatal here; otherwise the icon bank is opened
// anew from it.
void ZorInventaire_CheckSprFile() {
  InventaireState& s = S();
  if (s.iconPath.IsEmpty()) {
    ZorError_Fatal("Impossible de trouver le fichier des sprites d'inventaires !(faire un /set(changecd))");
    return;
  }
  s.iconBank = ZorSpr_ReplaceBank(s.iconBank, s.iconPath);
}

SprBankHandle ZorInventaire_GetSprBank() { return S().iconBank; }
const CString& ZorInventaire_GetSprPath() { return S().iconPath; }
SprBankHandle ZorInventaire_GetSprBankEnMain() { return S().handBank; }
SprBankHandle ZorInventaire_GetArrowBank() { return S().arrowBank; }

// Keeps the list free of duplicates and within its limit: a refused object changes nothing but
// gives a warning. New objects go to the end, so the row shows them in the order they were added.
void ZorInventaire_AddObjet(int id, int sprite) {
  InventaireState& s = S();
  if (id < 0 || id >= ObjectCount()) {
    ZorError_Warning("ZorInventaire_AddObjet() : id d'objet invalide (%d)", id);
    return;
  }
  char name[kDefNameBufferSize];
  DefName_GetNameFromId(name, kDefObjets, id);
  for (const InventaireObjet& o : s.list)
    if (o.id == id) {
      ZorError_Warning("ZorInventaire_AddObjet() : l'objet %s est deja dans l'inventaire", name);
      return;
    }
  if (s.list.size() >= static_cast<size_t>(kInventaireMaxObjets)) {
    ZorError_Warning("ZorInventaire_AddObjet() : inventaire plein (%d objets), l'objet %s est refuse",
                     kInventaireMaxObjets, name);
    return;
  }
  // The name is stored with the object because GereSouris compares it with the codes from
  // Objects.txt.
  s.list.push_back({id, sprite, CString(name)});
}

void ZorInventaire_RemoveObjet(int id) {
  InventaireState& s = S();
  for (auto it = s.list.begin(); it != s.list.end(); ++it)
    if (it->id == id) {
      s.list.erase(it);
      // Leaving at once matters, as erase has made the iterator invalid; ids are unique, so there
      // is no second one to find.
      return;
    }
  // Starts empty so that the warning can fall back on the number when the id is out of range and
  // has no name.
  char name[kDefNameBufferSize] = "";
  if (id >= 0 && id < ObjectCount()) DefName_GetNameFromId(name, kDefObjets, id);
  ZorError_Warning("ZorInventaire_RemoveObjet() : l'objet %s n'est pas dans l'inventaire",
                   name[0] ? name : std::to_string(id).c_str());
}

bool ZorInventaire_HasObjet(int id) {
  for (const InventaireObjet& o : S().list)
    if (o.id == id) return true;
  return false;
}

// Gives -1 for an object not carried.
int ZorInventaire_GetSprObjet(int id) {
  for (const InventaireObjet& o : S().list)
    if (o.id == id) return o.sprite;
  return -1;
}

int ZorInventaire_GetNbObjet() { return static_cast<int>(S().list.size()); }

// Keeps -1, no such composition, apart from 0, a composition without results; the caller uses up
// both objects in the second case.
int ZorInventaire_GetNbComposition(int a, int b) {
  const int entry = FindComposition(a, b);
  return entry < 0 ? -1 : ResultCount(entry);
}

// Gives 0 when there is no such result and -1 when its name is no known object; the caller gives
// up the whole combination on -1. Result k is parameter k + 2, after the second object.
int ZorInventaire_GetComposition(int a, int b, int k) {
  const int entry = FindComposition(a, b);
  if (entry < 0 || k < 0 || k >= ResultCount(entry)) return 0;
  const std::string name = DefName_ParamText(DefName_GetParamFromId(kDefCompositions, entry, k + 2));
  int id = 0;
  if (!DefName_Find(kDefObjets, name, &id)) {
    ZorError_Warning("ZorInventaire_GetComposition() : objet %s inconnu", name.c_str());
    return -1;
  }
  return id;
}

// Draws from firstVisible until the slots or the objects run out. An arrow appears on a side where
// objects are hidden.
void ZorInventaire_Aff(float opacity) {
  const InventaireState& s = S();
  const InventaireLayout& l = s.layout;
  const int32_t height = ZorDisplay_GetHeight(), width = ZorDisplay_GetWidth();
  const int32_t inHand = Interp_GetVar(InterpVar::kObjetEnMain);
  int32_t j = 0;
  for (size_t i = static_cast<size_t>(std::max(0, s.firstVisible)); i < s.list.size() && j < l.visible; ++i, ++j) {
    const InventaireObjet& o = s.list[i];
    // The loop still advances j, so the objects after the held one keep their places.
    if (o.id == inHand) continue;  // its slot stays empty
    // The slot's centre: with slots 80 wide and no offset, the third one (j = 2) lies at 2 * 80 +
    // 40 = 200.
    ZorSpr_AffCentre(s.iconBank, o.sprite, j * l.slotWidth + l.slotWidth / 2 + l.leftOffset,
                     height - 5 - l.slotWidth / 2, opacity);
  }
  if (s.firstVisible > 0) ZorSpr_Aff(s.arrowBank, 0, 0, height - 110, opacity);
  if (s.firstVisible < VisibleLimit()) ZorSpr_Aff(s.arrowBank, 1, width - 16, height - 110, opacity);
}

// Scrolls, prints the hovered object's name and tells what was clicked: an object id, -2 for a
// right click above the bar or when the chooser was opened, and -1 for the rest. Object clicks
// stay pending, for the caller to tell left from right and to clear them.
int ZorInventaire_GereSouris() {
  InventaireState& s = S();
  const InventaireLayout& l = s.layout;
  ZorNavState& nav = ZorNav_State();
  const ZorWarpMouse& m = ZorWarp_Mouse();
  const int32_t mx = m.cursorX, my = m.cursorY;
  const int32_t width = ZorDisplay_GetWidth(), height = ZorDisplay_GetHeight();

  // Edge scrolling, one object a quarter second.
  if (mx == 0 || mx == width - 1) {
    const double now = GetClockTime();
    if (now - s.scrollStart > 0.25) {
      s.scrollStart = now;
      if (mx == 0 && s.firstVisible > 0) --s.firstVisible;
      if (mx == width - 1 && s.firstVisible < VisibleLimit()) ++s.firstVisible;
    }
  }

  const int32_t inHand = Interp_GetVar(InterpVar::kObjetEnMain);
  // Widened to 64 bits so that neither the subtraction nor the product of slot width and count can
  // overflow.
  const int64_t x = int64_t{mx} - l.leftOffset;
  const bool inBar = my > height - l.slotHeight && x > 0 && x < int64_t{l.slotWidth} * l.visible;
  if (inBar && l.slotWidth > 0) {
    // With slots 80 wide, x = 170 falls in slot 2; with firstVisible at 3 that is object 5 of the
    // list. The index is checked next, since slots past the last object are empty.
    const int64_t index = x / l.slotWidth + s.firstVisible;
    if (index >= 0 && index < static_cast<int64_t>(s.list.size())) {
      const InventaireObjet& o = s.list[static_cast<size_t>(index)];
      // The held object's slot is drawn empty, so it answers no click; this also keeps an object
      // from being combined with itself.
      if (o.id != inHand) {
        for (const InventaireNom& n : s.names)
          if (n.code == o.name) ZorInventaire_AffNom(n.text);
        if (nav.clickPending || nav.rightClickPending) return o.id;
      }
    }
  }

  if (my <= height - l.slotHeight && nav.rightClickPending) {
    // A right click on a scroll arrow scrolls nothing and keeps the inventory open.
    if ((s.firstVisible > 0 && Collides(s.arrowBank, 0, 0, height - 110, mx, my)) ||
        (s.firstVisible < VisibleLimit() && Collides(s.arrowBank, 1, width - 16, height - 110, mx, my)))
      nav.rightClickPending = false;
    return -2;
  }

  // A follower opens the chooser when the hand is empty and the character has at least one topic.
  // The id is compared with kSujetCharacters first because it indexes the topic table.
  if (nav.clickPending) {
    const CString follower = ZorSuiveur_GetClicked();
    if (!follower.IsEmpty()) {
      int id = 0;
      if (!DefName_Find(kDefPersonnages, follower, &id)) {
        ZorError_Warning("ZorInventaire_GereSouris() : suiveur %s absent des personnages", follower.c_str());
      } else if (id < kSujetCharacters && ZorSujet_GetTable()[id].count >= 1 && inHand == 0) {
        Interp_SetVar(InterpVar::kClicPerso, id);
        // The inventory is closed first so that the mode before it is restored, and the chooser
        // then saves that one to return to.
        ZorInterfaceJeu_CloseInventaire();
        ZorInterfaceJeu_OpenChooseSujet();
        return -2;
      }
    }
  }
  return -1;
}

// Prints the name beside the cursor in three steps: set a rough area, measure the text in it, then
// print in the measured rectangle moved onto the screen.
void ZorInventaire_AffNom(const CString& text) {
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  const ZorWarpMouse& m = ZorWarp_Mouse();
  const int32_t width = ZorDisplay_GetWidth(), height = ZorDisplay_GetHeight();
  // The name lies above the row of icons, so that it covers none of the hovered one's neighbours.
  const InventaireLayout& l = S().layout;
  // At a height of 480 with 80 and 78 as slot sizes, the row starts at 480 - 5 - 40 - 39 = 396.
  // The estimated box then begins at 376 at the lowest and, being 18 high, ends at 394.
  const int32_t rowTop = height - 5 - l.slotWidth / 2 - l.slotHeight / 2;
  int32_t left = m.cursorX + 50, top = std::min(m.cursorY - 20, rowTop - 20);
  // A first guess of 20 pixels a character, replaced by the measured box when measuring succeeds.
  // The length is capped so that a huge text cannot overflow the product.
  int32_t right = left + 20 * static_cast<int32_t>(std::min<size_t>(text.size(), 10000)), bottom = top + 18;
  ZorFont_SetTextArea(surface, left, width - right, top, height - bottom, 4, 1);
  CRectangle box;
  if (ZorFont_GetTextInfo("ZorFont_Default", text.c_str(), box)) {
    left = box.left;
    top = box.top;
    right = box.right;
    bottom = box.bottom;
  }
  // A box from 600 to 700 on a screen 640 wide moves left by 60 and becomes 540 to 640, keeping
  // its width.
  if (right > width) {
    left -= right - width;
    right = width;
  }
  ZorFont_SetTextRect(surface, CRectangle(left, top, right, bottom), 4, 1);
  ZorFont_Print("ZorFont_Default", text.c_str());
}

void ZorInventaire_LoadNames() {
  CString text;
  InventaireState& s = S();
  // Cleared before loading, so a file that cannot be read leaves no names instead of the old ones;
  // hovering then prints nothing.
  s.names.clear();
  if (!ZorFile_LoadTextFile(ZorFile_GetTextPath("Objects.txt"), text, kInventaireNamesMaxBytes)) return;
  s.names = ZorInventaire_ReadNames(text).names;
}

const std::vector<InventaireNom>& ZorInventaire_GetNames() { return S().names; }

int ZorInventaire_GetFirstVisible() { return S().firstVisible; }
// The value is not limited here: drawing starts from 0 for a negative one, and the mouse handling
// checks the index it computes from it.
void ZorInventaire_SetFirstVisible(int first) { S().firstVisible = first; }

// Returns a copy, so the caller can go through it while objects are added or removed.
std::vector<InventaireObjet> ZorInventaire_CopyList() { return S().list; }

// Empties the list alone; scroll position, banks and names stay.
void ZorInventaire_Clear() { S().list.clear(); }
