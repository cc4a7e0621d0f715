/*
 * Holds the scenario's variables and flags and decides whether a script condition line holds.
 * Interp_TestCondition walks the parenthesised groups from left to right, turns each name into a
 * slot, has Interp_EvalValue work out the right-hand side and then compares. Interp_EvalValue may
 * first write live game state, such as an animation frame, into the compared variable, so testing
 * a condition can change Interp_Vars. Slots of the system variables are cached and rebuilt when
 * the generation of the name table changes.
 */
#include "scenario/InterpVars.h"

#include <array>
#include <string>

#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "scenario/DefName.h"
#include "scenario/ZorNav.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpw.h"

int32_t Interp_Vars[kInterpVarCount];
int32_t Interp_Flags[kInterpFlagCount];

// Indexed by InterpVar, so both lists must change together. The bound comes from the enum, so a
// name left out still compiles, shifts the names after it and leaves a null pointer at the end.
const char* const kInterpSystemVariables[static_cast<int>(InterpVar::kCount)] = {
    "CHAPTER", "VUE", "LASTVUE", "ARRIVEEVUE", "DEPARTVUE", "ABORTDEPART", "CLICZONE", "CLICPERSO",
    "CLICOBJET", "SUJET", "OBJETENMAIN", "SACADOS", "FLAG", "NEXTVUE", "NextWarpInvalide",
    "PSYCHOMOVE", "ANGLEWARPX", "ANGLEWARPY", "LIMITEANGLEWARPX", "LIMITEANGLEWARPXMIN",
    "LIMITEANGLEWARPXMAX", "LIMITEANGLEWARPY", "TESTTIME1", "TESTTIME2", "TIME1", "TIME2", "RND",
    "RANDOM", "GAMEOVER", "EXIT", "CREDITS", "TestSpecialEvent", "SpecialEventDone", "PLAYERNAME",
    "LOADING", "MONDE", "TANGAGEWARP", "SPRPLEINECRAN", "NUMFRAMEVIDEO", "TESTTIMERVIDEO",
    "FLAGRECALAGE", "NUMFRAMEOBJET", "NUMFRAMEPERSO", "DEPOSEOBJ", "VUEANGLES", "CINEMA", "CHANGEWAM",
};

const char* const kInterpPuzzleVariables[29] = {
    "BULLE_DEBUT", "BULLE_ETOILE", "BULLE_GAGNE", "BULLE_NB_MORTS", "BULLE_PERDU",
    "CAISSES_GAGNE", "CAISSES_QUIT", "CATA_CLIC_EXIT", "DEFENDER_GAGNE", "DEFENDER_PERDU",
    "FROG_DEBUT", "FROG_DEUXIEME_SYMB", "FROG_GAGNE", "FROG_PREMIER_SYMB", "FROG_QUATRIEME_SYMB",
    "FROG_QUIT", "FROG_TRAVERSE_UNE_RUE", "FROG_TROISIEME_SYMB", "HANOI_GAGNE", "HANOI_QUIT",
    "PONG_COSMO_DESACTIVE", "PONG_ENNA_DESACTIVE", "PONG_FRAPPE_SARCOPHAGE", "PONG_GAGNE",
    "PONG_KAMA_DESACTIVE", "PONG_PERDU", "PONG_SAMA_DESACTIVE", "TRON_GAGNE", "TRON_QUIT",
};

namespace {

constexpr int kVarCount = static_cast<int>(InterpVar::kCount);
// Slot of each InterpVar, or -1 when the table lacks the name or places it at 300 or beyond. Valid
// only while g_slotsGeneration matches DefName_GetGeneration().
std::array<int, kVarCount> g_slots{};
unsigned g_slotsGeneration = 0;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// All of these end a name, but only '=', '<', '>' and '!' compare; Interp_TestCondition passes
// over a group whose name ends at one of the others.
bool IsNameEnd(char c) {
  return c == '!' || c == '#' || c == '+' || c == ',' || c == '-' || c == '<' || c == '=' || c == '>';
}

// Only the text is folded to upper case, so the prefix must be given in capitals.
bool StartsWithUpper(const char* p, const char* end, std::string_view prefix) {
  if (end - p < static_cast<std::ptrdiff_t>(prefix.size())) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(p[i]) != prefix[i]) return false;
  return true;
}

// The current frame of the first active slot of an owner of that kind (characters 1 or 3, objects
// 2 or 4), or `none`.
int32_t FirstActiveFrame(int id, bool character, int32_t none) {
  const SpwSlot* slots = ZorSpw_GetSlots();
  for (int i = 0; i < ZorSpw_GetNbSpw(); ++i) {
    const bool kind = character ? (slots[i].ownerType == 1 || slots[i].ownerType == 3)
                                : (slots[i].ownerType == 2 || slots[i].ownerType == 4);
    if (slots[i].shown && slots[i].ownerId == id && kind) return slots[i].currentFrame;
  }
  return none;
}

std::string_view Rest(const char* p, const char* end) {
  return p < end ? std::string_view(p, static_cast<size_t>(end - p)) : std::string_view();
}

// Reads the number after the first comma of the value (the frame of NUMFRAMEOBJET and
// NUMFRAMEPERSO), within the line.
int32_t NumberAfterComma(const char* p, const char* end) {
  while (p < end && *p != ',' && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  if (p >= end || *p != ',') return 0;
  return Interp_ReadInt(p + 1, end, false);
}

}  // namespace

bool EqualNames(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

int32_t Interp_ReadInt(const char* p, const char* end, bool signAllowed, const char** next) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (signAllowed && p < end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  int64_t value = 0;
  while (p < end && IsDigit(*p)) {
    // Once past INT32_MAX the value stops growing, which keeps it far inside 64 bits, while the
    // remaining digits are still consumed so that `next` lands after the whole number. 99999999999
    // stops at 9999999999 and is returned as 2147483647.
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
    ++p;
  }
  if (next) *next = p;
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int Interp_GetIdVariable(std::string_view name) { return DefName_GetIdName(kDefVariables, name); }

int Interp_Slot(InterpVar var) {
  const unsigned generation = DefName_GetGeneration();
  if (g_slotsGeneration != generation) {
    for (int i = 0; i < kVarCount; ++i) {
      int slot = -1;
      g_slots[static_cast<size_t>(i)] =
          DefName_Find(kDefVariables, kInterpSystemVariables[i], &slot) && slot < kInterpVarCount ? slot : -1;
    }
    g_slotsGeneration = generation;
  }
  const int slot = g_slots[static_cast<size_t>(var)];
  if (slot >= 0) return slot;
  // Missing from the table: the look-up reports it.
  const int found = Interp_GetIdVariable(kInterpSystemVariables[static_cast<int>(var)]);
  // Falling back to slot 0 keeps the result within Interp_Vars, which Interp_GetVar and
  // Interp_SetVar index without a check.
  return found >= 0 && found < kInterpVarCount ? found : 0;
}

int32_t Interp_GetVar(InterpVar var) { return Interp_Vars[Interp_Slot(var)]; }
void Interp_SetVar(InterpVar var, int32_t value) { Interp_Vars[Interp_Slot(var)] = value; }

// Callers must read Interp_Vars[slot] after this call, not before, because several branches
// refresh it.
int32_t Interp_EvalValue(const char* value, const char* end, int slot, const char* group) {
  if (slot < 0 || slot >= kInterpVarCount) return 0;
  if (slot == Interp_Slot(InterpVar::kFlag)) {
    // The flag number stands after "FLAG" in the group's name; (FLAG=1) has none there: flag 0.
    int32_t n = 0;
    if (group && end - group > 4) n = Interp_ReadInt(group + 4, end, false);
    // Interp_ReadInt skips blanks, so "FLAG 7" would read as 7; the number counts only when it
    // directly follows the word, as Interp_TestCondition also assumes.
    if (group && end - group > 4 && !IsDigit(group[4])) n = 0;
    const int32_t compared = Interp_ReadInt(value, end, true);
    if (n < 0 || n >= kInterpFlagCount) {
      ZorError_Warning("Interp_TestCondition() : FLAG%d hors limites", n);
      return compared;
    }
    // All flags share the one FLAG variable: for "(FLAG12=3)" it receives Interp_Flags[12] and 3
    // is returned for the comparison.
    Interp_Vars[slot] = Interp_Flags[n];
    return compared;
  }
  const char* p = value;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  // A plain number is compared with the variable as it stands; the refreshes below happen only
  // when the value starts with something other than a digit.
  if (p < end && IsDigit(*p)) return Interp_ReadInt(p, end, false);

  if (slot == Interp_Slot(InterpVar::kFlagRecalage)) {
    Interp_Vars[slot] = ZorNav_IsAutoTurnRunning() ? 1 : 0;
    return 0;
  }
  if (slot == Interp_Slot(InterpVar::kNumFrameObjet)) {
    const int id = DefName_GetIdName(kDefObjets, Rest(p, end));
    Interp_Vars[slot] = FirstActiveFrame(id, false, 0);
    return NumberAfterComma(p, end);
  }
  if (slot == Interp_Slot(InterpVar::kNumFramePerso)) {
    const int id = DefName_GetIdName(kDefPersonnages, Rest(p, end));
    // With no active slot the frame is -1 here but 0 for an object, so an absent character never
    // matches frame 0.
    Interp_Vars[slot] = FirstActiveFrame(id, true, -1);
    return NumberAfterComma(p, end);
  }
  if (slot == Interp_Slot(InterpVar::kObjetEnMain)) {
    const char* name = p;
    bool negated = false;
    if (p < end && *p == '!') {
      negated = true;
      name = p + 1;
    } else if (StartsWithUpper(p, end, "NOT_")) {
      negated = true;
      name = p + 4;
    }
    const int id = DefName_GetIdName(kDefObjets, Rest(name, end));
    if (!negated) return id;
    // The negation is expressed through the returned value, for use with '='. With object 7 in
    // hand and 5 named, 7 is returned and equals the variable; with 5 in hand, -1 is returned and
    // the test fails.
    return Interp_Vars[slot] != id ? Interp_Vars[slot] : -1;
  }
  if (slot == Interp_Slot(InterpVar::kSacados)) {
    const bool negated = StartsWithUpper(p, end, "NOT_");
    const char* name = negated ? p + 4 : p;
    const int id = DefName_GetIdName(kDefObjets, Rest(name, end));
    const int32_t sprite = DefName_GetParamIntFromId(kDefObjets, id);
    const bool held = ZorInventaire_HasObjet(id);
    // True when the object is carried and wanted, or not carried and negated. Variable and result
    // then both get the sprite number, so '=' holds.
    if (held != negated) {
      Interp_Vars[slot] = sprite;
      return sprite;
    }
    if (negated) Interp_Vars[slot] = sprite;
    return -1;
  }
  if (slot == Interp_Slot(InterpVar::kClicObjet) || slot == Interp_Slot(InterpVar::kDeposeObj))
    return DefName_GetIdName(kDefObjets, Rest(p, end));
  if (slot == Interp_Slot(InterpVar::kClicPerso))
    return DefName_GetIdName(kDefPersonnages, Rest(p, end));
  if (slot == Interp_Slot(InterpVar::kSujet)) {
    const int id = DefName_GetIdName(kDefSujets, Rest(p, end));
    // A subject is compared by its table parameter, unlike objects and characters, which are
    // compared by their id.
    return DefName_GetParamIntFromId(kDefSujets, id);
  }
  return DefName_GetIdName(kDefZonesClic, Rest(p, end));
}

// Alternatives joined by '|' bind tighter than '&': "(A=1)|(B=2)&(C=3)" means (A or B) and C. Only
// reaching a CR or LF counts as success, so text that ends without one gives null even if its
// groups held.
const char* Interp_TestCondition(const char* text, const char* end) {
  enum Joiner { kAnd, kOr };
  Joiner joiner = kAnd;
  const char* p = text;
  for (;;) {
    if (!p || p >= end || *p == '\0') return nullptr;
    const char c = *p;
    if (c == '\r' || c == '\n') return p;
    if (c != '(') {
      ++p;
      continue;
    }
    const char* name = p + 1;
    // Looks ahead for the joiner that follows this group, since it decides what a failure means.
    // If another "(" comes first, the joiner of the previous group stays in force.
    for (const char* q = name; q < end; ++q) {
      if (*q == '&' || *q == '\r' || *q == '\n') {
        joiner = kAnd;
        break;
      }
      if (*q == '|') {
        joiner = kOr;
        break;
      }
      if (*q == '(') break;
    }
    // The name runs to the first operator character of its line; past 63 characters it is too long
    // whatever follows, so the scan stops there.
    const char* op = name;
    while (op < end && op - name < 64 && *op != '\0' && *op != '\r' && *op != '\n' && !IsNameEnd(*op)) ++op;
    if (op >= end || *op == '\0' || *op == '\r' || *op == '\n') return nullptr;
    const size_t length = static_cast<size_t>(op - name);
    if (length >= 64) {
      ZorDebug_Log("      Nom de Variable Trop long!! %.*s", static_cast<int>(length), name);
      return nullptr;
    }
    if (*op == '#' || *op == '+' || *op == ',' || *op == '-') {
      // Neither true nor false: passed over.
      p = op;
      continue;
    }
    int slot;
    // Numbered flags are not looked up under their full name; they all map to the FLAG slot.
    if (StartsWithUpper(name, end, "FLAG") && name + 4 < end && IsDigit(name[4]))
      slot = Interp_Slot(InterpVar::kFlag);
    else
      slot = Interp_GetIdVariable(std::string_view(name, length));
    if (slot < 0 || slot >= kInterpVarCount) return nullptr;
    bool holds = false;
    if (slot == Interp_Slot(InterpVar::kFlag)) {
      const int32_t n = name + 4 < end && IsDigit(name[4]) ? Interp_ReadInt(name + 4, end, false) : 0;
      // Checked before evaluating, because Interp_EvalValue leaves the variable unrefreshed for
      // such a number and the comparison would use the value of an earlier flag.
      if (n >= kInterpFlagCount) {
        // A flag outside the table: its group is false.
        ZorError_Warning("Interp_TestCondition() : FLAG%d hors limites", n);
        holds = false;
      } else {
        const int32_t value = Interp_EvalValue(op + 1, end, slot, name);
        const int32_t var = Interp_Vars[slot];
        // The last case can only be '!', as the other name-ending characters were passed over
        // above.
        holds = *op == '=' ? var == value : *op == '<' ? var < value : *op == '>' ? var > value : var != value;
      }
    } else {
      const int32_t value = Interp_EvalValue(op + 1, end, slot, name);
      const int32_t var = Interp_Vars[slot];
      holds = *op == '=' ? var == value : *op == '<' ? var < value : *op == '>' ? var > value : var != value;
    }
    p = op + 1;
    if (!holds) {
      // The last alternative of a '|' chain is followed by '&' or the line end, so its joiner is
      // kAnd and its failure fails the whole line.
      if (joiner == kAnd) return nullptr;
      continue;
    }
    // One true alternative settles the chain, so the rest is skipped unevaluated up to the next
    // '&' or the line end.
    if (joiner == kOr) {
      while (p < end && *p != '&' && *p != '\r' && *p != '\n' && *p != '\0') ++p;
      if (p >= end || *p == '\0') return nullptr;
      if (*p == '&') ++p;
    }
  }
}
