/*
 * Keeps up to 16 topics for each of 256 characters and lets scenario text add, enable, disable or
 * remove them through one shared parser. The chooser is drawn from that table for the character in
 * CLICPERSO, and the place where it was drawn is remembered so that the click test uses the same
 * grid. Icons and grid measures depend on the screen width: until a bank has been set for a
 * supported width the cells measure 0 and no click can hit one. The table can also be written to a
 * save's text and filled again from its records.
 */
#include "scenario/ZorSujet.h"

#include <algorithm>
#include <string_view>

#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorSpr.h"

namespace {

struct SujetState {
  PersoSujets table[kSujetCharacters];
  CString baseName;
  SprBankHandle bank;
  ZorSujetLayout layout;
  // Top left corner of the chooser as last drawn: written by ZorSujet_AffChooser, read by
  // ZorSujet_GereClic.
  int32_t chooserX = 0;
  int32_t chooserY = 0;
};

SujetState& S() {
  static SujetState* state = new SujetState;  // outlives every static user
  return *state;
}

enum class Op { kCreate, kEnable, kDisable, kKill };

// The text up to its closing parenthesis (or its line's end).
std::string_view Arguments(const char* text) {
  std::string_view all(text ? text : "");
  const size_t close = all.find(')');
  const size_t line = all.find_first_of("\r\n");
  // npos is the largest size_t, so a mark that is not found loses the min, and with neither mark
  // the whole text is kept.
  return all.substr(0, std::min(close, line));
}

// The row of the width table: layout and the bank file's suffix; false for another width.
bool LayoutFor(int32_t width, ZorSujetLayout& layout, const char*& suffix) {
  switch (width) {
    case 640:
      layout = {450, 160, 64, 64, 30};
      suffix = "52";
      return true;
    case 800:
      layout = {560, 200, 80, 80, 30};
      suffix = "64";
      return true;
    case 1024:
      layout = {720, 256, 64, 64, 30};
      suffix = "";
      return true;
    default:
      return false;
  }
}

// The last four characters are cut, whatever they are, and the width's suffix goes before a new
// extension: "suj01.spr" with "52" gives "suj0152.spr".
CString BankFile(const CString& base, const char* suffix) {
  return base.Mid(0, static_cast<int>(base.size()) - 4) + suffix + ".spr";
}

// The character of CLICPERSO, null outside the table.
PersoSujets* ClickedCharacter() {
  // 0 is a valid row, so a CLICPERSO set back to 0 gives character 0, not null.
  const int32_t character = Interp_GetVar(InterpVar::kClicPerso);
  if (character < 0 || character >= kSujetCharacters) return nullptr;
  return &S().table[character];
}

// Runs one command for a list such as "character, topic, topic)". The character is looked up
// first; then each name after a comma is turned into its number, searched among the character's
// topics and handled by `op`. A bad character drops the whole command, a full table only the topic
// at hand.
void Apply(const char* text, Op op) {
  const std::string_view args = Arguments(text);
  const int character = DefName_GetIdName(kDefPersonnages, args);
  if (character < 0 || character >= kSujetCharacters) {
    ZorError_Warning("ZorSujet : personnage %d hors de la table des sujets.", character);
    return;
  }
  PersoSujets& p = S().table[character];
  size_t pos = args.find(',');
  while (pos != std::string_view::npos) {
    size_t start = pos + 1;
    while (start < args.size() && (args[start] == ' ' || args[start] == '\t')) ++start;
    const size_t next = args.find(',', start);
    const std::string_view name = args.substr(start, next == std::string_view::npos ? next : next - start);
    pos = next;
    // An empty place, as in "a, , b" or after a last comma, is passed over.
    if (DefName_IdentLength(name) == 0) continue;
    // Topics are matched by this number, not by their index in the name table.
    const int number = DefName_GetParamInt(kDefSujets, name);
    int found = -1;
    for (int i = 0; i < p.count; ++i)
      if (p.entries[i].nbSprite == number) {
        found = i;
        break;
      }
    switch (op) {
      case Op::kCreate:
        // Creating a topic the character already has changes nothing: a disabled one stays
        // disabled.
        if (found >= 0) break;
        if (p.count >= kSujetsPerCharacter) {
          ZorError_Warning("ZorSujet_Create() : le personnage %d a deja %d sujets.", character, kSujetsPerCharacter);
          break;
        }
        p.entries[p.count] = {number, DefName_GetIdName(kDefSujets, name), true};
        ++p.count;
        break;
      case Op::kEnable:
        if (found >= 0) p.entries[found].etat = true;
        break;
      case Op::kDisable:
        if (found >= 0) p.entries[found].etat = false;
        break;
      case Op::kKill:
        if (found >= 0) {
          // Closing the gap keeps the order of the rest, which is the order of the chooser's
          // cells. The slot past the new end keeps old values, so readers must stop at `count`.
          for (int i = found; i + 1 < p.count; ++i) p.entries[i] = p.entries[i + 1];
          --p.count;
        }
        break;
    }
  }
}

}  // namespace

// Hands out the live table, valid for the whole run because the state is not freed. An index must
// be checked against kSujetCharacters by the caller.
PersoSujets* ZorSujet_GetTable() { return S().table; }

void ZorSujet_MainInit() { ZorSujet_Reset(); }

void ZorSujet_MainClose() {
  SujetState& s = S();
  ZorSpr_CloseBank(s.bank);
  s.bank = SprBankHandle();
  // Until a scenario names a world's bank again, a display change reopens none, as before the first.
  s.baseName = CString();
}

void ZorSujet_Reset() {
  for (PersoSujets& p : S().table) p = PersoSujets{};
}

// Writes the number of characters with topics, then for each its index, its topic count and three
// lines a topic. Character 3 with one enabled topic gives "Perso = 3", "NBSuj = 1", "Etat = 1",
// then its ID and NBSprite lines.
void ZorSujet_Save(std::string& out) {
  const PersoSujets* table = S().table;
  int withTopics = 0;
  for (int i = 0; i < kSujetCharacters; ++i)
    if (table[i].count > 0) ++withTopics;
  out += kSujetSaveFirstLine;
  out += "\n";
  out += "NBPersoAvecDial = " + std::to_string(withTopics) + "\n";
  for (int i = 0; i < kSujetCharacters; ++i) {
    const PersoSujets& p = table[i];
    // The same test as in the count above, so that NBPersoAvecDial agrees with the number of
    // "Perso" blocks written.
    if (p.count <= 0) continue;
    out += "Perso = " + std::to_string(i) + "\n";
    // The table can be changed from outside through ZorSujet_GetTable; the bound keeps the reads
    // inside `entries`.
    const int count = std::min(p.count, kSujetsPerCharacter);
    out += "NBSuj = " + std::to_string(count) + "\n";
    for (int k = 0; k < count; ++k) {
      out += std::string("Etat = ") + (p.entries[k].etat ? "1" : "0") + "\n";
      out += "ID = " + std::to_string(p.entries[k].id) + "\n";
      out += "NBSprite = " + std::to_string(p.entries[k].nbSprite) + "\n";
    }
  }
}

void ZorSujet_Load(const std::vector<SujetSaveRecord>& records) {
  // Characters the save does not name must end up with no topics.
  ZorSujet_Reset();
  PersoSujets* table = S().table;
  for (const SujetSaveRecord& r : records) {
    // The reader only hands over records inside the table; these bounds keep it so.
    if (r.perso < 0 || r.perso >= kSujetCharacters) continue;
    PersoSujets& p = table[r.perso];
    p.count = std::clamp(r.count, 0, kSujetsPerCharacter);
    for (int k = 0; k < p.count; ++k) p.entries[k] = r.entries[k];
  }
}

void ZorSujet_SetBank(const char* name) {
  SujetState& s = S();
  ZorSujetLayout layout;
  const char* suffix = "";
  if (!LayoutFor(ZorDisplay_GetWidth(), layout, suffix)) {
    // At an unsupported width the bank is closed, while the layout and base name stay as they
    // were.
    if (!s.bank.IsEmpty()) ZorSpr_CloseBank(s.bank);
    return;
  }
  s.layout = layout;
  s.baseName = CString(name);
  s.bank = ZorSpr_ReplaceBank(s.bank, BankFile(s.baseName, suffix));
}

void ZorSujet_LoadBank() {
  // The name is copied first because ZorSujet_SetBank assigns baseName from the pointer it is
  // given, which must not point into baseName itself.
  if (!S().baseName.IsEmpty()) ZorSujet_SetBank(CString(S().baseName).c_str());
}

// After a display change: the chooser is laid out for the new width too, since the old width's
// places can lie off the screen.
void ZorSujet_ReloadBank() { ZorSujet_LoadBank(); }

const ZorSujetLayout& ZorSujet_GetLayout() { return S().layout; }
const SprBankHandle& ZorSujet_GetBank() { return S().bank; }
const CString& ZorSujet_GetBankName() { return S().baseName; }

void ZorSujet_Create(const char* text) { Apply(text, Op::kCreate); }
void ZorSujet_Enable(const char* text) { Apply(text, Op::kEnable); }
void ZorSujet_Disable(const char* text) { Apply(text, Op::kDisable); }
void ZorSujet_Kill(const char* text) { Apply(text, Op::kKill); }

void ZorSujet_AffChooser() {
  SujetState& s = S();
  const PersoSujets* c = ClickedCharacter();
  if (!c) return;
  const ZorSujetLayout& l = s.layout;
  const int32_t n = c->count;
  int32_t x = l.originX;
  // Up to four topics share one bottom edge, three cells below originY, and grow upwards. At width
  // 640 (originY 160, cells of 64) one topic starts at 288 and four at 96; five or more start at
  // 160.
  int32_t y = n <= 4 ? l.originY - l.cellHeight * (n - 3) : l.originY;
  const int32_t top = y;
  for (int32_t i = 0; i < n; ++i) {
    if (i == 4 || i == 8 || i == 12) {
      x += l.cellWidth;
      // The drawing below adds i * cellHeight, so taking it off here puts the first cell of a new
      // column at originY.
      y = l.originY - i * l.cellHeight;
    }
    const int32_t cx = x + l.cellWidth / 2;
    const int32_t cy = y + i * l.cellHeight + l.cellHeight / 2;
    const SujetEntry& e = c->entries[i];
    // A number of 0 or less draws no icon but still gets its frame; a disabled topic is drawn at
    // half strength.
    if (e.nbSprite > 0) ZorSpr_AffCentre(s.bank, e.nbSprite, cx, cy, e.etat ? 1.0f : 0.5f);
    ZorSpr_AffCentre(ZorInterfaceJeu_GetSprBank(), l.frameSprite, cx, cy, 1.0f);
  }
  s.chooserX = l.originX;
  s.chooserY = top;
}

int32_t ZorSujet_GereClic() {
  ZorNavState& nav = ZorNav_State();
  if (!nav.clickPending) return -1;
  // The click is used up here whether it hits a topic or not.
  nav.clickPending = false;
  const PersoSujets* c = ClickedCharacter();
  const int32_t n = c ? c->count : 0;
  // The same columns of four as ZorSujet_AffChooser draws, so a cell's number is the topic's
  // index. Without topics `rows` is 0 and the grid cannot be hit.
  const int32_t columns = n <= 4 ? 1 : n <= 8 ? 2 : n <= 12 ? 3 : 4;
  const int32_t rows = std::min(n, 4);
  const ZorSujetLayout& l = S().layout;
  const int32_t cell = ZorSujet_HitCell(S().chooserX, S().chooserY, l.cellWidth, l.cellHeight, columns, rows, true);
  // A cell past the last topic holds a stale slot (a topic the character may no longer have): it
  // counts as a click on no topic.
  if (cell < 0 || cell >= n) return -2;
  return c->entries[cell].nbSprite;
}

int32_t ZorSujet_HitCell(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t columns, int32_t rows,
                         bool byColumns) {
  // Also keeps the divisions below from a cell size of 0, as in a layout not yet set.
  if (w <= 0 || h <= 0) return -1;
  const ZorWarpMouse& mouse = ZorWarp_Mouse();
  const int64_t mx = mouse.cursorX, my = mouse.cursorY;
  if (mx < x0 || mx >= static_cast<int64_t>(x0) + static_cast<int64_t>(w) * columns) return -1;
  if (my < y0 || my >= static_cast<int64_t>(y0) + static_cast<int64_t>(h) * rows) return -1;
  // With cells of 64 from (450, 160), two columns and four rows, the cursor (520, 300) lies in
  // column 70 / 64 = 1 and row 140 / 64 = 2: cell 2 + 4 * 1 = 6 by columns, 2 * 2 + 1 = 5 by rows.
  const int64_t row = (my - y0) / h, column = (mx - x0) / w;
  return static_cast<int32_t>(byColumns ? row + rows * column : columns * row + column);
}

void ZorSujet_GetChooserPosition(int32_t* x, int32_t* y) {
  if (x) *x = S().chooserX;
  if (y) *y = S().chooserY;
}

void ZorSujet_RunScenario() {
  const char* from = Interp_FindFinInit();
  // A block whose set lines jump back ahead of it could run for ever: the jump limit bounds it.
  for (int runs = 0; from && runs < kInterpMaxJumps; ++runs) {
    const char* block = Interp_FindConBlock(from);
    if (!block) return;
    const char* stop = nullptr;
    Interp_RunSetLines(block, &stop);
    // A command that waits ends the run here, as does reaching the end of the text; otherwise the
    // search goes on from where the lines stopped.
    if (Interp_IsWaiting() || !stop || Interp_IsEmptyText(stop)) return;
    from = stop;
  }
}
