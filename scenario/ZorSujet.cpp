#include "scenario/ZorSujet.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/Format.h"
#include "app/StandIn.h"
#include "scenario/DefName.h"

namespace {

PersoSujets g_table[kSujetCharacters];

enum class Op { kCreate, kEnable, kDisable, kKill };

// The text up to its closing parenthesis (or its end).
std::string_view Arguments(const char* text) {
  std::string_view all(text ? text : "");
  const size_t close = all.find(')');
  const size_t line = all.find_first_of("\r\n");
  return all.substr(0, std::min(close, line));
}

void Apply(const char* text, Op op) {
  const std::string_view args = Arguments(text);
  const int character = DefName_GetIdName(kDefPersonnages, args);
  if (character < 0 || character >= kSujetCharacters) return;
  PersoSujets& p = g_table[character];
  size_t pos = args.find(',');
  while (pos != std::string_view::npos) {
    size_t start = pos + 1;
    while (start < args.size() && (args[start] == ' ' || args[start] == '\t')) ++start;
    const size_t next = args.find(',', start);
    const std::string_view name = args.substr(start, next == std::string_view::npos ? next : next - start);
    pos = next;
    if (DefName_IdentLength(name) == 0) continue;
    const int number = DefName_GetParamInt(kDefSujets, name);
    int found = -1;
    for (int i = 0; i < p.count; ++i)
      if (p.entries[i].nbSprite == number) {
        found = i;
        break;
      }
    switch (op) {
      case Op::kCreate:
        if (found < 0 && p.count < 16) {
          p.entries[p.count] = {number, DefName_GetIdName(kDefSujets, name), true};
          ++p.count;
        }
        break;
      case Op::kEnable:
        if (found >= 0) p.entries[found].etat = true;
        break;
      case Op::kDisable:
        if (found >= 0) p.entries[found].etat = false;
        break;
      case Op::kKill:
        if (found >= 0) {
          for (int i = found; i + 1 < p.count; ++i) p.entries[i] = p.entries[i + 1];
          --p.count;
        }
        break;
    }
  }
}

}  // namespace

PersoSujets* ZorSujet_GetTable() { return g_table; }

void ZorSujet_Reset() {
  for (PersoSujets& p : g_table) p = PersoSujets{};
}

void ZorSujet_Create(const char* text) { Apply(text, Op::kCreate); }
void ZorSujet_Enable(const char* text) { Apply(text, Op::kEnable); }
void ZorSujet_Disable(const char* text) { Apply(text, Op::kDisable); }
void ZorSujet_Kill(const char* text) { Apply(text, Op::kKill); }

void ZorSujet_SetBank(const char* name) {
  StandIn_Record("sujets", FormatText("ZorSujet_SetBank(%s)", name));
}
