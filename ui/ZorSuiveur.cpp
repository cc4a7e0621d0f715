/*
 * Keeps one ordered list of followers and one sprite bank in a shared function-local state that
 * all the commands work on. Script commands reduce their text to a name, then append, remove or
 * switch entries. Drawing and click testing walk that list separately with the same starting point
 * and step, so a follower's place on screen comes only from its index. The bank has to be set
 * before the row is drawn or hit-tested with it.
 */
#include "ui/ZorSuiveur.h"

#include <cstdlib>

#include "app/ZorError.h"
#include "scenario/DefName.h"
#include "scenario/ZorWarp.h"

namespace {

struct SuiveurState {
  std::vector<Suiveur> list;
  SprBankHandle bank;
};

SuiveurState& S() {
  static SuiveurState s;
  return s;
}

// Tokens of a follower command stop at these.
bool IsNameSeparator(char c) {
  return c == '\t' || c == ' ' || c == '(' || c == ')' || c == ',' || c == ';';
}

// A missing parameter gives 0, and so does text that does not start with a number, because atoi
// returns 0 for it.
int ParamSprite(int id, int k) {
  const char* p = DefName_GetParamFromId(kDefPersonnages, id, k);
  return p ? std::atoi(DefName_ParamText(p).c_str()) : 0;
}

void SetEnabled(const std::string& text, bool enabled) {
  const CString name = ZorSuiveur_ReadName(text);
  // Duplicates all change together, and a name that is not in the list changes nothing. The size
  // test makes equal length part of a match.
  for (Suiveur& f : S().list)
    if (f.name == name && f.name.size() == name.size()) f.enabled = enabled;
}

constexpr int32_t kRowX = 30;
constexpr int32_t kRowStep = 70;
constexpr int32_t kRowY = 30;
// The row shows 14 followers on the widest screen (1024 pixels) and a game has a handful; every
// frame draws and hit-tests the whole list, so it holds at most 64.
constexpr size_t kSuiveurMost = 64;
// A script that goes on adding to a full row is told once.
ZorWarningRepeats g_fullWarnings;

}  // namespace

CString ZorSuiveur_ReadName(const std::string& text) {
  const size_t lineEnd = text.find_first_of("\r\n");
  // Without a line break lineEnd is npos, so substr keeps the whole text.
  const std::string_view line = std::string_view(text).substr(0, lineEnd);
  size_t first = 0;
  while (first < line.size() && IsNameSeparator(line[first])) ++first;
  size_t last = first;
  while (last < line.size() && !IsNameSeparator(line[last])) ++last;
  // For " (Bob, 3)" first stops at 2 and last at 5, giving "Bob". With only separators both reach
  // the end and the name is empty.
  return CString(std::string(line.substr(first, last - first)));
}

void ZorSuiveur_MainInit() { S().list.clear(); }

void ZorSuiveur_MainClose() {
  SuiveurState& s = S();
  s.list.clear();
  if (!s.bank.IsEmpty()) ZorSpr_CloseBank(s.bank);
  // Resetting the handle keeps a second call from closing the same bank again.
  s.bank = SprBankHandle();
}

void ZorSuiveur_SetSprBank(const std::string& path) {
  SuiveurState& s = S();
  // Listed followers keep their sprite numbers, which now index the new bank.
  s.bank = ZorSpr_ReplaceBank(s.bank, CString(path));
}

SprBankHandle ZorSuiveur_GetSprBank() { return S().bank; }

void ZorSuiveur_Add(const std::string& text) {
  const CString name = ZorSuiveur_ReadName(text);
  if (name.IsEmpty()) {
    ZorError_Warning("ZorSuiveur_Add() : nom de suiveur vide");
    return;
  }
  if (S().list.size() >= kSuiveurMost) {
    ZorError_WarningPer(g_fullWarnings, "full", "ZorSuiveur_Add() : liste pleine, au plus %zu suiveurs", kSuiveurMost);
    return;
  }
  Suiveur f;
  f.name = name;
  int id = 0;
  if (DefName_Find(kDefPersonnages, name, &id)) {
    f.firstSprite = ParamSprite(id, 1);
    f.secondSprite = ParamSprite(id, 2);
  } else {
    // Drawn all the same; a click on it finds no topics.
    ZorError_Warning("ZorSuiveur_Add() : personnage %s inconnu", name.c_str());
  }
  S().list.push_back(std::move(f));
}

void ZorSuiveur_Kill(const std::string& text) {
  const CString name = ZorSuiveur_ReadName(text);
  std::vector<Suiveur>& list = S().list;
  std::erase_if(list, [&](const Suiveur& f) { return f.name == name && f.name.size() == name.size(); });
}

void ZorSuiveur_Enable(const std::string& text) { SetEnabled(text, true); }
void ZorSuiveur_Disable(const std::string& text) { SetEnabled(text, false); }
void ZorSuiveur_Clear() { S().list.clear(); }

void ZorSuiveur_Aff() {
  const SuiveurState& s = S();
  int32_t x = kRowX;
  for (const Suiveur& f : s.list) {
    ZorSpr_Aff(s.bank, f.enabled ? f.secondSprite : f.firstSprite, x, kRowY, 1.0f);
    // Disabled followers take up a slot too, so enabling one never shifts the row.
    x += kRowStep;
  }
}

CString ZorSuiveur_GetClicked() {
  const SuiveurState& s = S();
  const ZorWarpMouse& m = ZorWarp_Mouse();
  const int point[2] = {m.cursorX, m.cursorY};
  int32_t x = kRowX;
  for (const Suiveur& f : s.list) {
    // The hit test uses firstSprite even though secondSprite is the one drawn while enabled.
    if (f.enabled && ZorSpr_Collision(s.bank, f.firstSprite, x, kRowY, point)) return f.name;
    x += kRowStep;
  }
  return CString();
}

// This is the live list, not a copy: adding or removing followers can invalidate iterators and
// references into it.
const std::vector<Suiveur>& ZorSuiveur_GetList() { return S().list; }
