/*
 * Gives each view its ambient 3D sounds: reads listener and character positions and sound settings
 * from text files, then picks sounds by weighted chance while the view is open. The settings are
 * written into the loaded scene's own records, which ZorBruitages_InitWarp later turns into a
 * table of active sources in g. ZorBruitages_Continue walks that table and starts a sound for a
 * source that has none playing. Load the settings before ZorBruitages_InitWarp, because
 * ZorBruitages_CloseWarp unloads sounds by the names the records hold at that moment.
 */
#include "media/ZorBruitages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "app/TextCase.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "media/ZorSound.h"
#include "panorama/Camera.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"

namespace {

// Sources are keyed by name and hold plain pointers into the scene's records, so
// ZorBruitages_CloseWarp must run before those records are freed.
struct AmbientState {
  std::map<int32_t, CVector3> views;
  std::map<CString, CVector3> persos;
  std::map<CString, ZorBruitageSource> sources;
};
AmbientState g;
void (*g_visitProbe)() = nullptr;

// Walks over a file's entries ask for a waiting quit request once per this many entries.
constexpr size_t kQuitCheckEvery = 1024;
// The callers count from 1, so a walk of fewer than 1024 entries never asks. A walk cut short here
// keeps what it has read so far.
bool QuitAt(size_t entry) { return entry % kQuitCheckEvery == 0 && ZorMain_QuitPending(); }

// The scene's sound sources by id, the first of each id, for the look-ups of one load.
std::unordered_map<int32_t, WamSon*> IndexSons(WamSon* first) {
  std::unordered_map<int32_t, WamSon*> index;
  size_t n = 0;
  for (WamSon* s = first; s && !QuitAt(++n); s = s->next) {
    if (g_visitProbe) g_visitProbe();
    // try_emplace leaves an id that is already there untouched, which is what makes the first
    // record of a repeated id win.
    index.try_emplace(s->id, s);
  }
  return index;
}

WamSon* FindSon(const std::unordered_map<int32_t, WamSon*>& index, int32_t id) {
  const auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

constexpr size_t kNameWidth = 16;  // the scene record's text fields, NUL included

// strnlen stops at 16 characters, so a field filled to the brim without a NUL is still read within
// its bounds.
CString FieldText(const char (&field)[kNameWidth]) {
  return CString(std::string(field, strnlen(field, kNameWidth)));
}

// Copies `text` into a record field; a text the field cannot hold is refused with a warning.
bool SetField(char (&field)[kNameWidth], const CString& text, const char* what, bool& changed) {
  // The longest text accepted is 15 characters, as the sixteenth byte must stay NUL. An embedded
  // NUL is refused because FieldText would read back a shorter text.
  if (text.size() >= kNameWidth || text.find('\0') != std::string::npos) {
    ZorError_Warning("ZorBruitages_LoadS3d() : %s trop long : %s", what, text.c_str());
    return false;
  }
  // The flag is only ever raised, so one call can gather the changes of many fields. The
  // comparison must come before the memset wipes the old text.
  if (FieldText(field) != text) changed = true;
  std::memset(field, 0, kNameWidth);
  std::memcpy(field, text.data(), text.size());
  return true;
}

CString SoundPath(const char (&field)[kNameWidth]) { return ZorFile_GetSfxPath(FieldText(field)); }

bool StartsWithIgnoringCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualIgnoringCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

bool ZorBruitages_ParsePositions(CString text, std::map<int32_t, CVector3>& views,
                                 std::map<CString, CVector3>& persos) {
  // Only the views start afresh; characters read earlier stay, and a key read again takes the new
  // position.
  views.clear();
  enum class List { None, Warp, Perso } list = List::None;
  for (size_t n = 1; !text.IsEnd() && !QuitAt(n); ++n) {
    CString line = text.GetEndOfLine();
    if (line.IsEmpty() || line.rfind("//", 0) == 0) continue;
    const CString first(line.GetToken());
    if (list == List::None) {
      if (first == "[WarpList]") list = List::Warp;
      else if (first == "[PersoList]") list = List::Perso;
      continue;
    }
    if (list == List::Warp) {
      if (first == "[EndWarpList]") {
        list = List::None;
        continue;
      }
      // A token such as "Warp12" is split in two: its letters must be exactly "Warp" and its
      // digits give view 12. "Warp0" passes the first test and is refused by the next.
      if (first.KeepLetters() != "Warp") continue;
      const int32_t n = first.KeepDigits().ToInt();
      if (n < 1) {
        ZorError_Warning("ZorBruitages_InitWam() : n° de warp incorrect (%d).", n);
        continue;
      }
      CVector3 p;
      line >> p.x >> p.y >> p.z;
      views[n] = p;
    } else {
      if (first == "[EndPersoList]") {
        list = List::None;
        continue;
      }
      if (first.KeepLetters() != "Perso") continue;
      const CString key(line.GetToken());
      CVector3 p;
      line >> p.x >> p.y >> p.z;
      persos[key] = p;
    }
  }
  // False means the text ended inside a list whose end mark was not met;
  // ZorBruitages_ReadPositions makes that a fatal error.
  return list == List::None;
}

void ZorBruitages_InitWam(const CString& fileName) {
  const CString path = ZorFile_GetScenarPath(fileName);
  // Cleared before the file is tried, so a scene without a position file does not keep the former
  // scene's views.
  g.views.clear();
  CString text;
  if (path.IsEmpty() || !ZorFile_LoadOptionalTextFile(path, text, kZorCoordFileMaxBytes)) return;
  ZorBruitages_ReadPositions(text, path);
}

void ZorBruitages_ReadPositions(const CString& text, const CString& path) {
  if (!ZorBruitages_ParsePositions(text, g.views, g.persos)) {
    ZorError_Warning("ZorBruitages_InitWam() : unexpected end of file. %s", path.c_str());
    ZorError_FatalBoxNumber(8);
  }
}

bool ZorBruitages_ApplyS3d(CString text, WamSon* first, std::vector<CString>& unknown) {
  bool changed = false;
  bool inBlock = false;
  WamSon* son = nullptr;
  const std::unordered_map<int32_t, WamSon*> index = IndexSons(first);
  for (size_t n = 1; !text.IsEnd() && !QuitAt(n); ++n) {
    CString line = text.GetEndOfLine();
    if (line.IsEmpty() || line[0] == '\'') continue;
    const std::string token = line.GetToken();
    if (!inBlock) {
      // The length test keeps the count below from wrapping: "[son12]" has 7 characters, so 2 are
      // taken from index 4, giving id 12.
      if (token.size() >= 5 && StartsWithIgnoringCase(token, "[son") && token.back() == ']') {
        const int32_t id = CString(token.substr(4, token.size() - 5)).ToInt();
        inBlock = true;
        // An unknown id leaves son null but the block stays open: its "nom" is collected in
        // unknown and its sound lines are passed over.
        son = FindSon(index, id);
      }
      continue;
    }
    if (EqualIgnoringCase(token, "[endson]")) {
      inBlock = false;
      continue;
    }
    if (EqualIgnoringCase(token, "nom")) {
      const CString name(line.GetToken());
      if (son) SetField(son->name, name, "nom", changed);
      else unknown.push_back(name);
      continue;
    }
    if (token.size() == 4 && StartsWithIgnoringCase(token, "son") && token[3] >= '1' && token[3] <= '4') {
      if (!son) continue;
      const int i = token[3] - '1';
      const CString file(line.GetToken());
      int32_t chance = CString(line.GetToken()).ToInt();
      const CString source = FieldText(son->name);
      // A refused file name skips the chance as well, so the slot keeps its old pair of name and
      // chance.
      if (!SetField(son->sounds[i], file, "nom de son", changed)) continue;
      // Anything else at the name was told by the open.
      if (!file.IsEmpty() && !ZorFile_CanOpen(ZorFile_GetSfxPath(file)) && ZorFile_IsMissing(errno))
        ZorError_Warning("Le fichier son%d n'existe pas : %s (source %s)", i + 1, file.c_str(), source.c_str());
      if (chance > 100) {
        ZorError_Warning("Le pourcentage du son%d \"%s\" dans la source \"%s\" est superieure a 100", i + 1,
                         file.c_str(), source.c_str());
        chance = 100;
      }
      // With the cap of 100 above, this keeps the value within int8_t, so the cast below cannot
      // change it.
      chance = std::max(chance, -128);
      if (son->chances[i] != chance) changed = true;
      son->chances[i] = static_cast<int8_t>(chance);
    }
  }
  return changed;
}

void ZorBruitages_LoadS3d(const CString& path) {
  std::vector<CString> unknown;
  bool changed = false;
  WamSon* first = ZorWam_GetFirstSon();
  CString text;
  if (!path.IsEmpty() && ZorFile_LoadOptionalTextFile(path, text, kZorS3dFileMaxBytes))
    changed = ZorBruitages_ApplyS3d(text, first, unknown);
  // Only when there is no file: one refused (told by its open), unreadable or empty says no more.
  else if (path.IsEmpty() || ZorFile_IsMissing(errno))
    ZorDebug_Log("Les paramètres de sons 3D du wam ne seront pas mis à jour : pas de fichier s3d");
  if (!unknown.empty()) {
    ZorError_Warning("Sons non trouvés dans WAM : %d", static_cast<int>(unknown.size()));
    for (const CString& name : unknown) ZorError_Warning("Son inconnu : %s", name.c_str());
  }
  size_t n = 0;
  for (const WamSon* s = first; s && !QuitAt(++n); s = s->next) {
    int total = 0;
    for (int i = 0; i < 4; ++i)
      if (s->sounds[i][0] != '\0') total += s->chances[i];
    // The draw in ZorBruitages_PlaySource runs to 99, so whatever lies past a running total of 100
    // can never be chosen. The chances are left as they are.
    if (total > 100)
      ZorError_Warning("Le total des pourcentages dans la source \"%s\" est superieur a 100",
                       FieldText(s->name).c_str());
  }
  if (changed) ZorDebug_Log("Le fichier de son 3D chargé a opéré des changements dans le wam");
}

void ZorBruitages_LoadWamS3d() {
  const std::string name = ZorWam_GetLoadedName();
  // The last three characters are swapped for the new extension and the dot stays: "abc.wam" gives
  // "abc.s3d".
  const CString s3d(name.substr(0, name.size() >= 3 ? name.size() - 3 : 0) + "s3d");
  ZorBruitages_LoadS3d(ZorFile_GetWamPath(s3d));
}

void ZorBruitages_InitWarp() {
  WamVue* vue = ZorWam_GetCurrentVue();
  if (!vue) {
    ZorError_Warning("ZorBruitages_InitWarp(): current_vue=NULL!!!");
    return;
  }
  // Unloads the former view's sounds before the table is refilled. Without a current view the
  // function has already returned, and the old sources stay active.
  ZorBruitages_CloseWarp();
  const std::unordered_map<int32_t, WamSon*> index = IndexSons(ZorWam_GetFirstSon());
  bool full = false;
  size_t n = 0;
  for (WamBruitage* b = vue->firstBruitage; b && !QuitAt(++n); b = b->next) {
    WamSon* found = FindSon(index, b->soundId);
    b->son = found;
    if (!found) continue;
    const CString name = FieldText(found->name);
    // The first entry of a name decides the volume. Testing this before the limit keeps a repeated
    // name from raising the warning about a full table.
    if (g.sources.count(name) != 0) continue;
    if (g.sources.size() == kZorAmbientSourcesMax) {
      full = true;
      // The walk goes on past the limit so that the remaining entries still get their son pointer.
      continue;
    }
    g.sources[name] = ZorBruitageSource{b, found, true};
    for (int i = 0; i < 4 && found->sounds[i][0] != '\0'; ++i)
      ZorSound_LoadSfx(SoundPath(found->sounds[i]), true, 1, true);
  }
  if (full)
    ZorError_Warning("ZorBruitages_InitWarp() : vue %d : seules ses %zu premieres sources de son sont actives.", vue->id,
                     kZorAmbientSourcesMax);
}

void ZorBruitages_CloseWarp() {
  for (auto& [name, source] : g.sources) {
    if (!source.son) continue;
    for (int i = 0; i < 4; ++i)
      if (source.son->sounds[i][0] != '\0') ZorSound_RemoveSfx(SoundPath(source.son->sounds[i]));
  }
  g.sources.clear();
}

void ZorBruitages_Continue() {
  WamVue* vue = ZorWam_GetCurrentVue();
  if (vue) ZorSound_UpdateListener(ZorBruitages_GetWarpPosition(vue->id), ZorWarp_GetCamera().frame);
  for (auto& [name, source] : g.sources)
    if (source.enabled) ZorBruitages_PlaySource(source);
}

void ZorBruitages_PlaySource(ZorBruitageSource& source) {
  WamSon* son = source.son;
  if (!son || !source.bruitage) return;
  // One sound at a time per source: while one of its four is heard, no new draw is made.
  for (int i = 0; i < 4; ++i)
    if (son->sounds[i][0] != '\0' && ZorSound_IsSfxPlaying(SoundPath(son->sounds[i]))) return;
  const int r = ZorRandom_Next() % 100;
  int total = 0;
  int chosen = 3;
  for (int i = 0; i < 4; ++i) {
    total += son->chances[i];
    // With chances 30, 50, 0, 0 the running totals are 30, 80, 80, 80: a draw of 10 takes the
    // first sound and 45 the second. A draw of 90 passes no total, so the preset fourth slot stays
    // chosen.
    if (total > r) {
      chosen = i;
      break;
    }
  }
  // The volume is a percentage: 80 becomes 0.8.
  ZorSound_PlaySfx3D(SoundPath(son->sounds[chosen]), CVector3(son->x, son->y, son->z),
                     static_cast<float>(source.bruitage->volume * 0.01));
}

CVector3 ZorBruitages_GetPersoPosition(const CString& animationName) {
  // The key joins characters 1 and 2 with 8 to 10, so "abcdefghij" gives "ABHIJ"; a name of 7
  // characters or fewer gives its first two alone. Keys are stored as the file spells them, so
  // only upper-case ones can match.
  CString key(animationName.substr(0, 2) + (animationName.size() > 7 ? animationName.substr(7, 3) : std::string()));
  key.MakeUpper();
  const auto it = g.persos.find(key);
  return it == g.persos.end() ? CVector3(-1.0f, -1.0f, -1.0f) : it->second;
}

// Looking up a view that has no position adds a default entry to the map, so this is not a
// read-only call.
CVector3 ZorBruitages_GetWarpPosition(int32_t view) { return g.views[view]; }

void ZorBruitages_LogSources() {
  for (const auto& [name, source] : g.sources) {
    if (!source.son) continue;
    for (int i = 0; i < 4; ++i)
      if (source.son->sounds[i][0] != '\0')
        ZorError_Warning("bruitages %s ", FieldText(source.son->sounds[i]).c_str());
  }
}

const std::map<CString, ZorBruitageSource>& ZorBruitages_GetSources() { return g.sources; }
void ZorBruitages_SetVisitProbe(void (*probe)()) { g_visitProbe = probe; }
const std::map<int32_t, CVector3>& ZorBruitages_GetWarpPositions() { return g.views; }
const std::map<CString, CVector3>& ZorBruitages_GetPersoPositions() { return g.persos; }
