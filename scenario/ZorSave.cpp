#include "scenario/ZorSave.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/Format.h"
#include "app/StandIn.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"

namespace {

int g_profil = 0;

// The last component of a path in the game's spelling or the disk's.
std::string FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

void ZorSave_SetProfil(int profil) { g_profil = profil; }
int ZorSave_GetProfil() { return g_profil; }

CString ZorSave_GameSavePath(int slot) {
  return ZorFile_GetSavePath(CString(FormatText("game%d_%d.sav", g_profil, slot)));
}

CString ZorSave_QuickSavePath(int n) {
  return ZorFile_GetSavePath(CString(FormatText("quick%d_%d.sav", g_profil, n)));
}

bool ZorSave_IsQuickSaveName(const CString& path) {
  const std::string name = FileNamePart(path);
  if (name.size() < 5 + 1 + 1 + 1 + 4 || name.compare(0, 5, "quick") != 0) return false;
  if (name.compare(name.size() - 4, 4, ".sav") != 0) return false;
  const size_t end = name.size() - 4;
  const size_t underscore = name.find('_', 5);
  if (underscore == std::string::npos || underscore >= end) return false;
  return AllDigits(name, 5, underscore) && AllDigits(name, underscore + 1, end);
}

CString ZorSave_ThumbnailPath(const CString& path) {
  return ZorFile_GetMenuSprPathWidth(CString("save\\" + FileNamePart(path) + ".spr"), 1024);
}

CString ZorSave_GetNewName() {
  for (int slot = 1;; ++slot) {
    const CString path = ZorSave_GameSavePath(slot);
    if (path.empty() || !ZorFile_Exists(path) || slot == INT32_MAX) return path;
  }
}

CString ZorSave_ListSaves() {
  CString last("Rien");
  for (int slot = 1; slot < INT32_MAX; ++slot) {
    const CString path = ZorSave_GameSavePath(slot);
    if (path.empty() || !ZorFile_Exists(path)) break;
    last = path;
  }
  return last;
}

CString ZorSave_ReadHeader(const CString& path) {
  std::ifstream in(ZorFile_NativePath(path), std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || !std::getline(in, line)) return CString();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const size_t equal = line.find('=');
  if (equal == std::string::npos || equal + 2 > line.size()) return CString();
  return CString(line.substr(equal + 2));
}

bool ZorSave_Save(const CString& path) {
  StandIn_Record("sauvegardes", FormatText("ZorSave_Save(%s)", path.c_str()));
  return false;
}

bool ZorSave_Load(const CString& path) {
  StandIn_Record("sauvegardes", FormatText("ZorSave_Load(%s)", path.c_str()));
  return false;
}

void Interp_QuickSave(int n) {
  StandIn_Record("sauvegardes", FormatText("Interp_QuickSave(%d)", n));
  ZorSave_Save(ZorSave_QuickSavePath(n));
}

void Interp_QuickLoad(int n) {
  StandIn_Record("sauvegardes", FormatText("Interp_QuickLoad(%d)", n));
  ZorSave_Load(ZorSave_QuickSavePath(n));
}
