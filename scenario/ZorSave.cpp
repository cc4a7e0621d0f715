#include "scenario/ZorSave.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Format.h"
#include "app/TextCase.h"
#include "app/ZorCD.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorFolderIndex.h"
#include "app/ZorMain.h"
#include "media/ZorSound.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorSaveRecord.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "scenario/wam.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSuiveur.h"

struct ZorSaveFiles {
  std::unique_ptr<WamScene> scene;
  std::string chapter;
  bool chapterRead = false;
};

namespace {

int g_profil = 0;
// Most bytes of a save's start the load page reads for its header.
constexpr size_t kSaveHeaderBytes = 4096;

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

ZorSaveClock g_clock = &LocalNow;

// The last component of a path in the game's spelling or the disk's.
std::string FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A value read from a save as a message shows it: a byte outside printable ASCII (a NUL would end
// the message there) as "\xNN".
std::string Shown(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

void Line(std::string& out, const char* key, int64_t value) {
  out += key;
  out += " = ";
  out += std::to_string(value);
  out += '\n';
}

// Six decimals, with a point whatever the locale.
std::string FixedSix(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.000000");
}

std::string SaveText(const CQuaternion& quat) {
  std::string out;
  out.reserve(8192);
  Line(out, "CurrentCD", ZorCD_GetRequestedDiscs());
  const std::tm t = g_clock();
  char date[64];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d %02d:%02d:%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                (t.tm_year + 1900) % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
  out += "DateAndTime = ";
  out += date;
  out += '\n';
  out += "Wam = " + ZorWam_GetName() + "\n";
  // The game has one world.
  Line(out, "Monde", 1);
  Line(out, "Vue", Interp_GetCurrentVue());
  Line(out, "Chapitre", Interp_GetCurrentChapter());
  // A doorway's move on its way used NEXTVUE up at the click: the save holds it as the click's
  // blocks left it, so that a load makes the same move (and a build that does not take the move up
  // again still walks where it was redirected at the next click).
  const ZorNavWalk* walk = ZorNav_WalkUnderWay();
  const int nextVueSlot = walk && walk->kind == 1 ? Interp_Slot(InterpVar::kNextVue) : -1;
  for (int i = 0; i < kInterpVarCount; ++i) {
    out += std::to_string(i == nextVueSlot ? walk->nextVue : Interp_Vars[i]);
    out += '\n';
  }
  int flags = 0;
  for (int32_t f : Interp_Flags)
    if (f != 0) ++flags;
  Line(out, "NBFlag", flags);
  for (int i = 0; i < kInterpFlagCount; ++i)
    if (Interp_Flags[i] != 0) Line(out, std::to_string(i).c_str(), Interp_Flags[i]);
  const std::vector<InventaireEntry>& objects = ZorInventaire_CopyList();
  Line(out, "NBObjet", static_cast<int64_t>(objects.size()));
  for (const InventaireEntry& e : objects) {
    char name[32] = {};
    DefName_GetNameFromId(name, kDefObjets, e.id);
    out += name;
    out += '\n';
  }
  ZorSujet_Save(out);
  ZorSpw_WriteHideTable(out);
  const std::vector<ZoneStateRow>& zones = ZorNav_GetZoneTable();
  Line(out, "NBZoneTable", static_cast<int64_t>(zones.size()));
  for (const ZoneStateRow& row : zones) {
    Line(out, "Id", row.zone);
    Line(out, "Type", row.kind);
    Line(out, "Vue", row.vue);
    Line(out, "Etat", row.state);
  }
  out += "SprPleinEcran = " + std::string(ZorSpr_PleinEcran()) + "\n";
  const float parts[4] = {quat.x, quat.y, quat.z, quat.w};
  for (int i = 0; i < 4; ++i) out += "Quaternion" + std::to_string(i) + " = " + FixedSix(parts[i]) + "\n";
  // In the free trailing part, which builds that do not know them pass over.
  if (walk) {
    Line(out, "MarcheZone", walk->zone);
    Line(out, "MarcheType", walk->kind);
  }
  return out;
}

bool CheckSave(const ZorSaveData& d, std::string& refusal, ZorSaveFiles* kept, bool running);
CString NewGameSave(const CString& path, const std::string& text);
void RecordGameSave(const CString& written);

// How a save is written: over whatever is at its name (ZorSave_Save, the quick saves), or as the
// menus' new game save, which is only a game the loader takes back and never takes the place of
// another file.
enum class SaveKind { kReplace, kNewGame };

bool Save(const CString& path, const CQuaternion& quat, SaveKind kind) {
  ZorDebug_Log("-- Debut de la sauvegarde --");
  // Each folder a save writes in is listed once for the whole save, whatever its file system.
  const ZorFolderPass pass;
  const bool thumbnailed = !ZorSave_IsQuickSaveName(path);
  // A folder a copy of the game left out (one that skipped empty folders) is made again.
  ZorFile_MakeMissingFolder(ZorFile_GetSavePath(CString()));
  if (thumbnailed) ZorFile_MakeMissingFolder(ZorFile_GetMenuSprPathWidth(CString("save\\"), 1024));
  ZorFile_RemoveStaleTemporaries(path, ".sav");
  if (thumbnailed) ZorFile_RemoveStaleTemporaries(ZorSave_ThumbnailPath(path), ".sav.spr");
  const std::string text = SaveText(quat);
  CString written = path;
  if (kind == SaveKind::kNewGame) {
    // A save the loader would refuse (no scene yet, say) would only stand where a good one could.
    auto check = std::make_unique<ZorSaveData>();
    std::string refusal;
    if (!ZorSave_Parse(text, *check, refusal) || !CheckSave(*check, refusal, nullptr, true)) {
      ZorError_Warning("ZorSave_Save() : partie non sauvegardable %s : %s", path.c_str(), refusal.c_str());
      return false;
    }
    written = NewGameSave(path, text);
  } else if (!ZorFile_ReplaceFile(path, text.data(), text.size())) {
    written = CString();
  }
  if (written.IsEmpty()) {
    ZorError_Warning("ZorSave_Save() : sauvegarde impossible : %s", path.c_str());
    return false;
  }
  if (kind == SaveKind::kNewGame) RecordGameSave(written);
  if (!ZorSave_IsQuickSaveName(written)) {
    // The thumbnail is made of the screen a menu kept; without one the save goes on alone.
    try {
      ZorDisplay_MakeSaveThumbnail();
    } catch (const std::exception& e) {
      ZorError_Warning("ZorSave_Save() : vignette impossible : %s", e.what());
      ZorDisplay_FreeThumbnail();
    }
    const uint8_t* body = ZorDisplay_GetThumbnail();
    const int32_t size = ZorDisplay_GetThumbnailSize();
    const CString thumbnail = ZorSave_ThumbnailPath(written);
    if (!body || size <= 0) {
      ZorError_Warning("ZorSave_Save() : pas de vignette pour %s", written.c_str());
    } else {
      std::string bytes = "SPRVRAX1";
      bytes.append(reinterpret_cast<const char*>(body), static_cast<size_t>(size));
      if (!ZorFile_ReplaceFile(thumbnail, bytes.data(), bytes.size()))
        ZorError_Warning("ZorSave_Save() : vignette non ecrite : %s", thumbnail.c_str());
    }
  }
  ZorDebug_Log("-- Fin de la sauvegarde --");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

// The file's lines, each up to its line feed, a carriage return before it left out.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  int Number() const { return number_; }
  bool Next(std::string_view& line) {
    if (AtEnd()) return false;
    const size_t lf = text_.find('\n', pos_);
    const size_t end = lf == std::string_view::npos ? text_.size() : lf;
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = lf == std::string_view::npos ? text_.size() : lf + 1;
    ++number_;
    return true;
  }
  std::string_view Rest() const { return AtEnd() ? std::string_view() : text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int number_ = 0;
};

int32_t ToInt(std::string_view text) { return Interp_ReadInt(text.data(), text.data() + text.size(), true); }

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

class SaveParser {
 public:
  SaveParser(std::string_view text, std::string& refusal) : in_(text), refusal_(refusal) {}

  bool Refuse(const std::string& why) {
    refusal_ = "ligne " + std::to_string(in_.Number()) + " : " + why;
    return false;
  }
  bool Take(std::string_view& line, const char* what) {
    if (!in_.Next(line)) {
      refusal_ = "fin du fichier avant " + std::string(what);
      return false;
    }
    return true;
  }
  // "key = value": the value is the text two characters after the "=".
  bool Keyed(const char* key, std::string_view& value) {
    std::string_view line;
    if (!Take(line, key)) return false;
    const size_t equal = line.find('=');
    if (equal == std::string_view::npos || TrimRight(line.substr(0, equal)) != key)
      return Refuse(std::string("\"") + key + " = \" attendu");
    value = equal + 2 <= line.size() ? line.substr(equal + 2) : std::string_view();
    return true;
  }
  bool KeyedInt(const char* key, int32_t& value) {
    std::string_view text;
    if (!Keyed(key, text)) return false;
    value = ToInt(text);
    return true;
  }
  bool Count(const char* key, int32_t& count, int32_t most) {
    if (!KeyedInt(key, count)) return false;
    if (count < 0 || count > most) return Refuse(std::string(key) + " hors limites : " + std::to_string(count));
    return true;
  }
  bool InRange(const char* what, int32_t value, int32_t low, int32_t high) {
    if (value < low || value > high) return Refuse(std::string(what) + " hors limites : " + std::to_string(value));
    return true;
  }

  // The first two lines, which the load page shows.
  bool ParseHead(ZorSaveData& d) {
    if (!KeyedInt("CurrentCD", d.disc) || !InRange("CurrentCD", d.disc, 0, 7)) return false;
    std::string_view text;
    if (!Keyed("DateAndTime", text)) return false;
    d.dateAndTime = std::string(text);
    return true;
  }
  bool Parse(ZorSaveData& d) {
    if (!ParseHead(d)) return false;
    std::string_view text;
    if (!Keyed("Wam", text)) return false;
    d.wam = std::string(text);
    if (!KeyedInt("Monde", d.monde) || !KeyedInt("Vue", d.vue)) return false;
    if (!KeyedInt("Chapitre", d.chapitre) || !InRange("Chapitre", d.chapitre, 0, 999)) return false;
    for (int32_t& v : d.vars) {
      std::string_view line;
      if (!Take(line, "les variables")) return false;
      v = ToInt(line);
    }
    int32_t count = 0;
    if (!Count("NBFlag", count, kInterpFlagCount)) return false;
    for (int32_t i = 0; i < count; ++i) {
      std::string_view line;
      if (!Take(line, "un drapeau")) return false;
      const size_t equal = line.find('=');
      if (equal == std::string_view::npos) return Refuse("\"indice = valeur\" attendu");
      const int32_t index = ToInt(line.substr(0, equal));
      if (!InRange("indice de drapeau", index, 0, kInterpFlagCount - 1)) return false;
      d.flags.emplace_back(index, ToInt(line.substr(equal + 1)));
    }
    int32_t objects = 0;
    DefName_GetSection(kDefObjets, nullptr, nullptr, &objects);
    if (!Count("NBObjet", count, std::clamp(objects, 0, kInventaireMaxObjets))) return false;
    for (int32_t i = 0; i < count; ++i) {
      std::string_view line;
      if (!Take(line, "un objet")) return false;
      d.objects.emplace_back(line);
    }
    if (!Topics(d)) return false;
    if (!Count("NBSpwHideTable", count, kSaveMaxHideEntries)) return false;
    for (int32_t i = 0; i < count; ++i) {
      SpwHideEntry e;
      if (!KeyedInt("Id", e.id) || !KeyedInt("Type", e.type) || !KeyedInt("Etat", e.state)) return false;
      d.hide.push_back(e);
    }
    if (!Count("NBZoneTable", count, static_cast<int32_t>(kZoneTableRows))) return false;
    for (int32_t i = 0; i < count; ++i) {
      ZoneStateRow row;
      if (!KeyedInt("Id", row.zone) || !KeyedInt("Type", row.kind) || !KeyedInt("Vue", row.vue) ||
          !KeyedInt("Etat", row.state))
        return false;
      d.zones.push_back(row);
    }
    if (!Keyed("SprPleinEcran", text)) return false;
    d.sprPleinEcran = std::string(text);
    Quaternion(d);
    return true;
  }

  bool Topics(ZorSaveData& d) {
    std::string_view line;
    if (!Take(line, "le bloc des sujets")) return false;
    if (line != kSujetSaveFirstLine) return Refuse(std::string("\"") + kSujetSaveFirstLine + "\" attendu");
    int32_t persos = 0;
    if (!Count("NBPersoAvecDial", persos, kSujetCharacters)) return false;
    for (int32_t i = 0; i < persos; ++i) {
      SujetSaveRecord r;
      if (!KeyedInt("Perso", r.perso) || !InRange("Perso", r.perso, 0, kSujetCharacters - 1)) return false;
      if (!Count("NBSuj", r.count, kSujetsPerCharacter)) return false;
      for (int32_t k = 0; k < r.count; ++k) {
        int32_t etat = 0;
        if (!KeyedInt("Etat", etat) || !KeyedInt("ID", r.entries[k].id) ||
            !KeyedInt("NBSprite", r.entries[k].nbSprite))
          return false;
        r.entries[k].etat = etat == 1;
      }
      d.topics.push_back(r);
    }
    return true;
  }

  // The rest of the file: any line "QuaternionN = value" gives component N; "MarcheZone = n" and
  // "MarcheType = 1 or 2" together the move under way. Any other line is passed over.
  void Quaternion(ZorSaveData& d) {
    LineReader rest(in_.Rest());
    float parts[4] = {};
    bool found[4] = {};
    bool walkZone = false;
    std::string_view line;
    while (rest.Next(line)) {
      if (line.empty() || line.substr(0, 2) == "//") continue;
      CString tokens{std::string(line)};
      const std::string first = tokens.GetToken();
      tokens.GetToken();
      const CString third(tokens.GetToken());
      if (first == "MarcheZone") {
        d.walk.zone = ToInt(third);
        walkZone = true;
      } else if (first == "MarcheType") {
        d.walk.kind = ToInt(third);
      }
      for (int i = 0; i < 4; ++i)
        if (first == "Quaternion" + std::to_string(i)) {
          const double value = third.ToFloat();
          // A finite value beyond the float range has no float to become.
          if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
            d.quatOutOfRange = true;
            continue;
          }
          parts[i] = static_cast<float>(value);
          found[i] = true;
        }
    }
    if (!walkZone || (d.walk.kind != 1 && d.walk.kind != 2))
      d.walk = ZorNavWalk{};
    else
      d.walk.nextVue = d.vars[Interp_Slot(InterpVar::kNextVue)];
    d.hasQuat = !d.quatOutOfRange && found[0] && found[1] && found[2] && found[3];
    if (d.hasQuat) d.quat = CQuaternion(parts[0], parts[1], parts[2], parts[3]);
  }

 private:
  LineReader in_;
  std::string& refusal_;
};

// The scene file `name` reads and holds view `vue` in its first place; the scene read goes to
// `kept` when given, for the load to take rather than read the file again. A file that does not
// read leaves the cause in `error`.
bool SceneHoldsVue(const std::string& name, int32_t vue, std::unique_ptr<WamScene>* kept, std::string& error) {
  const CString path = ZorFile_GetWamPath(CString(name));
  if (path.empty()) return false;
  std::string bytes;
  if (!platform::ReadRegularFile(ZorFile_NativePath(path), bytes, error, kWamMaxFileBytes)) return false;
  std::unique_ptr<WamScene> scene = wam_read_scene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
  if (!scene || !scene->firstLieu || !wam_cherche_vue_id(scene->firstLieu, vue)) return false;
  if (kept) *kept = std::move(scene);
  return true;
}

bool QuatUsable(const CQuaternion& q) {
  const float parts[4] = {q.x, q.y, q.z, q.w};
  double length = 0.0;
  for (float p : parts) {
    if (!std::isfinite(p)) return false;
    length += static_cast<double>(p) * p;
  }
  return length > 1e-12;
}

// Whether chapter `chapter` opens and fits the chapter buffer (`refusal` says why not); its text goes
// to `kept` when given.
bool ReadChapter(int32_t chapter, std::string& refusal, ZorSaveFiles* kept) {
  char name[32];
  std::snprintf(name, sizeof name, "chapi%03d.con", static_cast<int>(chapter));
  const CString path = ZorFile_GetScenarPath(CString(name));
  uint64_t size = 0;
  const int fd = ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "ZorSave_Load()", &size);
  if (fd < 0) {
    refusal = "chapitre introuvable " + std::string(path);
    return false;
  }
  constexpr uint64_t most = kInterpChapterBufferSize - 1;
  std::string text, error;
  const bool read = size <= most && (!kept || platform::ReadDescriptor(fd, size, text, error, most));
  ::close(fd);
  if (!read) {
    refusal = "chapitre " + std::string(path) + " refuse : " +
              (error.empty() ? std::to_string(size) + " octets, au plus " + std::to_string(most) : error);
    return false;
  }
  if (kept) {
    kept->chapter = std::move(text);
    kept->chapterRead = true;
  }
  return true;
}

// Checks a parsed save against the game's data: objects in the name table, a scene file that reads
// and holds the saved view in its first place, a chapter file that opens, a safe full-screen bank.
// The scene and the chapter read go to `kept` when given. With `running`, `d` is the game that
// runs now: its scene and chapter are the ones loaded, looked at where they are rather than read
// again.
bool CheckSave(const ZorSaveData& d, std::string& refusal, ZorSaveFiles* kept, bool running) {
  // The full installation keeps each disc's files in a folder "cdN": a save naming one that is not
  // there would start a game whose views cannot be found.
  if (ZorMain_GetEdition() == "FLA" && !ZorFile_IsFolder(CString("cd" + std::to_string(d.disc)))) {
    refusal = "dossier du disque absent : cd" + std::to_string(d.disc);
    return false;
  }
  for (const std::string& name : d.objects) {
    int index = 0;
    if (name.empty() || DefName_IdentLength(name) != name.size() || !DefName_Find(kDefObjets, name, &index)) {
      refusal = "objet inconnu : " + Shown(name);
      return false;
    }
  }
  const WamScene* loaded = running && ZorWam_GetLoadedName() == d.wam ? wam_scene() : nullptr;
  std::string unread;
  const bool holds = loaded ? loaded->firstLieu && wam_cherche_vue_id(loaded->firstLieu, d.vue)
                            : SceneHoldsVue(d.wam, d.vue, kept ? &kept->scene : nullptr, unread);
  if (d.wam.empty() || !ZorFile_IsSafeName(CString(d.wam)) || !holds) {
    refusal = "scene " + Shown(d.wam) +
              (unread.empty() ? " illisible ou sans la vue " + std::to_string(d.vue) : " illisible : " + unread);
    return false;
  }
  if (!(running && Interp_GetCurrentChapter() == d.chapitre && Interp_GetChapterText() != nullptr) &&
      !ReadChapter(d.chapitre, refusal, kept))
    return false;
  if (!d.sprPleinEcran.empty() && !ZorFile_IsSafeName(CString(d.sprPleinEcran))) {
    refusal = "SprPleinEcran refuse : " + Shown(d.sprPleinEcran);
    return false;
  }
  return true;
}

// The first half of a load: the scene, the saved chapter and its initial block.
void ApplyStart(const ZorSaveData& d) {
  ZorWarp_DropEarlierPresses();
  Interp_SetVar(InterpVar::kLoading, 1);
  ZorSuiveur_Clear();
  ZorSound_StopAllMusic(false);
  Menu_TestChangeCD(d.disc);
  Interp_LoadMondeBanks(d.disc);
  // The scene and chapter the check read are taken as they are: each file is read once a load.
  std::unique_ptr<WamScene> scene;
  if (d.files) scene = std::move(d.files->scene);
  if (scene)
    ZorWam_LoadScene(d.wam, std::move(scene));
  else
    ZorWam_Load(d.wam);
  RunOneCommand(FormatText("(monde=%d)", static_cast<int>(d.monde)).c_str(), true);
  Interp_SetChapterChanged(true);
  Interp_SetCurrentChapter(d.chapitre);
  // The suspended rest of the old chapter points into the buffer the new one replaces.
  Interp_DropRest();
  Interp_SetChapterVar();
  const bool chapter = d.files && d.files->chapterRead ? Interp_SetChapterText(d.files->chapter.data(), d.files->chapter.size())
                                                       : LoadCurrentChap(d.chapitre);
  if (!chapter) {
    char name[32];
    std::snprintf(name, sizeof name, "chapi%03d.con", static_cast<int>(d.chapitre));
    ZorError_Fatal("SetVariables(): chapitre introuvable %s", ZorFile_GetScenarPath(CString(name)).c_str());
    return;
  }
  Interp_ClearInitGuard();
  if (!Interp_RunInitBlock()) ZorError_Warning("SetVariables(): PB avec la zone INIT du Fichier scenar");
}

// The second half, once the chapter's initial block has run: the saved view and values. False, with
// nothing of it done, when the place the initial block left holds no saved view (unless `force`).
bool ApplyEnd(const ZorSaveData& d, bool force) {
  if (!force && ZorWam_FindVue(d.vue) == nullptr) return false;
  ZorSpw_ClearHideTable();
  // The view command waits while the scenario does (a load from the menus): the view it enters
  // then faces the saved direction, not its arrival one.
  if (d.hasQuat && QuatUsable(d.quat)) ZorWarp_FaceOnArrival(d.vue, d.quat);
  RunOneCommand(FormatText("(Vue=%d)", static_cast<int>(d.vue)).c_str(), false);
  std::copy(std::begin(d.vars), std::end(d.vars), Interp_Vars);
  // EXIT asks the frame step to end the program: an order the saved game had given, not a state to
  // resume, so a load never carries it over.
  if (Interp_GetVar(InterpVar::kExit) != 0) {
    ZorError_Warning("ZorSave_Load() : demande de fin du jeu de la sauvegarde ignoree (EXIT = %d)",
                     static_cast<int>(Interp_GetVar(InterpVar::kExit)));
    Interp_SetVar(InterpVar::kExit, 0);
  }
  // A walk the saved game had asked for (NEXTVUE, from a click's block) goes on at the next click
  // on a doorway: the scene's load forgot its view. One the scene does not hold is dropped, or the
  // next click would be spent on it.
  if (const int32_t next = Interp_GetVar(InterpVar::kNextVue); next != 0) {
    ZorNav_State().nextVue = ZorWam_FindVue(next);
    if (ZorNav_State().nextVue == nullptr) {
      ZorError_Warning("ZorSave_Load() : NEXTVUE %d sans vue dans la scene %s, remis a 0", static_cast<int>(next),
                       ZorWam_GetName().c_str());
      Interp_SetVar(InterpVar::kNextVue, 0);
    }
  }
  // A move the saved game was making goes on from the saved camera once the saved view is entered
  // (from the menus, only when the scenario resumes).
  ZorNav_ResumeWalkInVue(d.vue, d.walk);
  std::fill(std::begin(Interp_Flags), std::end(Interp_Flags), 0);
  for (const auto& [index, value] : d.flags) Interp_Flags[index] = value;
  ZorInventaire_Clear();
  for (const std::string& name : d.objects) {
    int index = 0;
    DefName_Find(kDefObjets, name, &index);
    ZorInventaire_AddObjet(index, DefName_GetParamIntFromId(kDefObjets, index));
  }
  ZorSujet_Load(d.topics);
  ZorSpw_SetHideTable(d.hide);
  // Every zone of the place enabled, then the saved states disable again what they say.
  ZorWam_EnableAllZones();
  ZorNav_ClearZoneTable();
  for (const ZoneStateRow& row : d.zones) ZorNav_SetZoneState(row.zone, row.kind, row.vue, row.state);
  ZorWam_ApplyZoneTable();
  const int32_t player = Interp_GetVar(InterpVar::kPlayerName);
  const std::string hero = player >= 0 && player < 100 ? ZorDial_GetPersoJoueur(player) : std::string();
  if (hero.empty())
    ZorError_Warning("ZorSave_Load() : PLAYERNAME %d hors de la table des heros, le nom reste %s", player,
                     ZorDial_GetPlayerName().c_str());
  else
    ZorDial_SetPlayerName(hero);
  if (!d.sprPleinEcran.empty()) ZorSpr_PleinEcran() = ZorSpr_OpenBank(CString(d.sprPleinEcran));
  if (Interp_GetVar(InterpVar::kTangageWarp) != 1) ZorWarp_StopTangage();
  ZorDebug_Log("Chargement de la suite du fichier");
  ZorDebug_Log("Chargement du quaternion");
  Interp_SetVar(InterpVar::kLoading, 0);
  if (d.quatOutOfRange) ZorError_Warning("ZorSave_Load() : quaternion hors limites, la camera reste");
  if (d.hasQuat) {
    if (QuatUsable(d.quat)) {
      ZorDebug_Log("Les 4 Param du Quaternion ont ete trouves - Initialisation de la position de la camera du Warp");
      ZorWarp_SetCameraQuat(d.quat);
    } else {
      ZorError_Warning("ZorSave_Load() : quaternion inutilisable, la camera reste");
    }
  }
  ZorDebug_Log("-- Fin de Load --");
  return true;
}

// The game as it runs now, as a save would hold it; none when it cannot be (its disc's folder gone,
// say): a load would then have no game to put back.
std::unique_ptr<ZorSaveData> RunningGame() {
  auto data = std::make_unique<ZorSaveData>();
  std::string refusal;
  if (!ZorSave_Parse(SaveText(ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root)), *data, refusal) ||
      !CheckSave(*data, refusal, nullptr, true)) {
    ZorError_Warning("ZorSave_Load() : la partie en cours ne peut etre gardee : %s", refusal.c_str());
    return nullptr;
  }
  return data;
}

// While a load puts the game it replaced back, the initial block that runs again loads nothing: it
// would not be that game.
bool g_restoring = false;

// Puts back the game a refused load replaced (`before`, with what its save does not hold), from the
// state a load starts from; with none, leaves the game as the initial block left it.
void PutBack(const ZorSaveData* before, const ZorUnsavedValues& unsaved) {
  if (before != nullptr) {
    ZorMain_ResetGameValues();
    g_restoring = true;
    ApplyStart(*before);
    g_restoring = false;
    // Before the saved values: they name the hero by its place in the table of heroes.
    ZorMain_PutUnsavedValues(unsaved);
    ApplyEnd(*before, true);
    // The hero's name may no longer be the one at its index (a name before it left the table).
    const int32_t player = Interp_GetVar(InterpVar::kPlayerName);
    ZorDial_SetPlayerName(unsaved.hero);
    Interp_SetVar(InterpVar::kPlayerName, player);
  } else {
    Interp_SetVar(InterpVar::kLoading, 0);
  }
}

// Ends a load whose initial block has run. A save that cannot be entered puts the game it replaced
// back.
bool FinishApply(const ZorSaveData& d, const ZorSaveData* before, const ZorUnsavedValues& unsaved) {
  if (ApplyEnd(d, false)) return true;
  ZorError_Warning("ZorSave_Load() : sauvegarde refusee : pas de vue %d dans la scene %s apres la zone INIT du chapitre %d",
                   static_cast<int>(d.vue), ZorWam_GetName().c_str(), static_cast<int>(d.chapitre));
  PutBack(before, unsaved);
  return false;
}

// The load whose chapter's initial blocks run now. A load those blocks set takes its place: its
// values are the ones put back once the blocks end, and a refusal puts back the game from before
// the first load, as it was before anything of either changed.
struct LoadUnderWay {
  std::unique_ptr<ZorSaveData> data;
  std::unique_ptr<ZorSaveData> before;  // none when no game ran
  ZorUnsavedValues unsaved;             // what `before` does not hold
  std::vector<std::string> applied;     // the files this chain of loads applied, each once, the first first
  int loads = 0;                        // the loads of the chain so far
  bool endless = false;                 // the chain went on past the bound of chained initial blocks
};
std::unique_ptr<LoadUnderWay> g_underWay;

bool FinishLoadUnderWay() {
  const std::unique_ptr<LoadUnderWay> load = std::move(g_underWay);
  if (!load) return false;
  if (load->endless) {
    PutBack(load->before.get(), load->unsaved);
    return false;
  }
  return FinishApply(*load->data, load->before.get(), load->unsaved);
}

// Counts one more load of a chain. The state carries over from one initial block to the next, so
// a chain may name a save again and still end; one whose next load would take its initial blocks
// past their bound never ends, and the whole chain is refused.
bool GoesOnForEver(LoadUnderWay& load, const ZorSaveData& data) {
  if (load.endless) return true;
  if (Interp_InitChaptersLeft() > 0) {
    ++load.loads;
    if (!data.source.empty() && std::find(load.applied.begin(), load.applied.end(), data.source) == load.applied.end())
      load.applied.push_back(data.source);
    return false;
  }
  std::string chain;
  for (const std::string& file : load.applied) chain += FileNamePart(file) + " -> ";
  ZorError_Warning("ZorSave_Load() : chargements en boucle refuses : %s... (%d chargements sans fin) ; retour a la partie d'avant",
                   chain.c_str(), load.loads);
  load.endless = true;
  return true;
}

void FinishPendingApply() { FinishLoadUnderWay(); }

}  // namespace

void ZorSave_SetClock(ZorSaveClock clock) { g_clock = clock ? clock : &LocalNow; }

bool ZorSave_Parse(std::string_view text, ZorSaveData& data, std::string& refusal) {
  data = ZorSaveData{};
  SaveParser parser(text, refusal);
  return parser.Parse(data);
}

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

namespace {

// A save's name in the save folder and the slot it holds.
struct SaveSlot {
  int32_t slot = 0;
  std::string name;
};

// The slot a name of the save folder holds as the current profile's game save ("game<profile>_<slot>.sav"
// in any case, the slot as ZorSave_GameSavePath writes it); 0 for any other name.
int32_t SlotOf(const std::string& name, size_t prefix) {
  constexpr std::string_view kEnd = ".sav";
  if (name.size() < prefix + 1 + kEnd.size() || !EqualIgnoringCase(std::string_view(name).substr(name.size() - 4), kEnd))
    return 0;
  const size_t end = name.size() - kEnd.size();
  if (!AllDigits(name, prefix, end) || name[prefix] == '0') return 0;
  int64_t slot = 0;
  for (size_t i = prefix; i < end; ++i) {
    slot = slot * 10 + (name[i] - '0');
    if (slot >= INT32_MAX) return 0;
  }
  return static_cast<int32_t>(slot);
}

// The current profile's game saves, by slot, from the save folder's names: what is at a save's name
// in any case takes its slot, whatever it holds. A folder that holds more names than can be listed
// is looked at slot by slot from 1 up to the first one with nothing there; a quit request ends the
// look with none (unless `evenAtQuit`: a new save's name is still wanted then).
std::vector<SaveSlot> SaveSlots(bool evenAtQuit) {
  const std::string prefix = FormatText("game%d_", g_profil);
  std::vector<std::string> names;
  std::vector<SaveSlot> slots;
  if (ZorFile_ListFolder(ZorFile_GetSavePath(CString()), prefix, names)) {
    for (std::string& name : names)
      if (const int32_t slot = SlotOf(name, prefix.size()); slot > 0) slots.push_back({slot, std::move(name)});
    std::sort(slots.begin(), slots.end(), [](const SaveSlot& a, const SaveSlot& b) { return a.slot < b.slot; });
    return slots;
  }
  for (int32_t slot = 1; slot < INT32_MAX && (evenAtQuit || !ZorMain_QuitPending()); ++slot) {
    const std::string native = ZorFile_NativePath(ZorSave_GameSavePath(slot));
    struct stat st {};
    if (native.empty() || ::lstat(native.c_str(), &st) != 0) break;
    slots.push_back({slot, FileNamePart(native)});
  }
  if (!evenAtQuit && ZorMain_QuitPending()) slots.clear();
  return slots;
}

// The first game save slot of the current profile above `above` with nothing at its name, as the
// save folder's names tell; 0 when none is left.
int32_t FreeSlotAbove(int32_t above) {
  if (above >= INT32_MAX - 1) return 0;
  int32_t slot = above + 1;
  for (const SaveSlot& taken : SaveSlots(true)) {
    if (taken.slot < slot) continue;
    if (taken.slot > slot) break;
    if (slot == INT32_MAX - 1) return 0;
    ++slot;
  }
  return slot;
}

// Writes the menus' new save `text` at `path` (a game save's name ZorSave_GetNewName gave) without
// taking the place of anything: another copy of the program sharing the save folder may have
// saved under that name since it was chosen. That save stays, and this one takes the next free
// slot, which it says. Gives the name written; empty after a warning.
CString NewGameSave(const CString& path, const std::string& text) {
  const std::string prefix = FormatText("game%d_", g_profil);
  const std::string name = FileNamePart(path);
  int32_t slot = name.starts_with(prefix) ? SlotOf(name, prefix.size()) : 0;
  if (slot > 0 && ZorSave_GameSavePath(slot) != path) slot = 0;
  std::string_view rest = text;
  const CString written = ZorFile_WriteNewFileFrom(
      path,
      [&](std::string_view& chunk) {
        chunk = rest;
        rest = {};
        return true;
      },
      [&](int) {
        // Each next name lies above the one just found taken, so the tries always move on.
        slot = slot > 0 ? FreeSlotAbove(slot) : 0;
        return slot > 0 ? ZorSave_GameSavePath(slot) : CString();
      });
  if (!written.IsEmpty() && written != path)
    ZorDebug_Log("ZorSave_Save() : %s pris entre-temps, sauvegarde ecrite sous %s", path.c_str(), written.c_str());
  return written;
}

// The menus' save just written at `written` goes first in the profile's record, right after its
// file is in place: the start page goes on from it whatever the times of the others.
void RecordGameSave(const CString& written) {
  const std::string prefix = FormatText("game%d_", g_profil);
  const std::string name = FileNamePart(written);
  const int32_t slot = name.starts_with(prefix) ? SlotOf(name, prefix.size()) : 0;
  if (slot > 0 && ZorSave_GameSavePath(slot) == written) ZorSaveRecord_Add(g_profil, slot);
}

// A save of the profile with the time its file was last written.
struct AgedSave {
  int64_t time;
  int32_t slot;
};

// The saves of `saves` (in slot order) that hold a save, with the time each was last written (its
// file's modification time, the name as written looked up first), in slot order: one no longer
// there is left out, and so is an empty file (the claim of a name that a save killed before its
// rename left). False when a quit request comes while they are looked at.
bool AgedSaves(const std::vector<SaveSlot>& saves, std::vector<AgedSave>& aged) {
  aged.clear();
  const std::string native = ZorFile_NativePath(ZorFile_GetSavePath(CString()));
  const int folder = ::open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return true;
  aged.reserve(saves.size());
  for (size_t i = 0; i < saves.size(); ++i) {
    if (i % 1024 == 1023 && ZorMain_QuitPending()) {
      ::close(folder);
      aged.clear();
      return false;
    }
    struct stat st {};
    const std::string written = FormatText("game%d_%d.sav", g_profil, saves[i].slot);
    if (::fstatat(folder, written.c_str(), &st, 0) != 0 && ::fstatat(folder, saves[i].name.c_str(), &st, 0) != 0)
      continue;
    if (S_ISREG(st.st_mode) && st.st_size == 0) continue;
    aged.push_back({static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, saves[i].slot});
  }
  ::close(folder);
  return true;
}

// At most `most` slots of `aged` (in slot order), the last written first: those `recorded` names,
// in its order, then the others by their files' times, the most recent first and the higher slot
// first among equal times.
std::vector<int32_t> LastWrittenFirst(const std::vector<int32_t>& recorded, std::vector<AgedSave> aged, size_t most) {
  std::vector<int32_t> slots;
  std::vector<bool> taken(aged.size());
  const auto bySlot = [](const AgedSave& a, int32_t slot) { return a.slot < slot; };
  for (const int32_t slot : recorded) {
    if (slots.size() == most) return slots;
    const auto at = std::lower_bound(aged.begin(), aged.end(), slot, bySlot);
    if (at == aged.end() || at->slot != slot) continue;
    slots.push_back(slot);
    taken[static_cast<size_t>(at - aged.begin())] = true;
  }
  size_t left = 0;
  for (size_t i = 0; i < aged.size(); ++i)
    if (!taken[i]) aged[left++] = aged[i];
  aged.resize(left);
  const auto newer = [](const AgedSave& a, const AgedSave& b) { return a.time != b.time ? a.time > b.time : a.slot > b.slot; };
  const size_t kept = std::min(most - slots.size(), aged.size());
  std::partial_sort(aged.begin(), aged.begin() + static_cast<std::ptrdiff_t>(kept), aged.end(), newer);
  for (size_t i = 0; i < kept; ++i) slots.push_back(aged[i].slot);
  return slots;
}

// Whether a save is at slot `slot` of the profile: a file with bytes (not the empty claim of a
// name).
bool SaveIsAt(int32_t slot) {
  const std::string native = ZorFile_NativePath(ZorSave_GameSavePath(slot));
  struct stat st {};
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

CString ZorSave_GetNewName() { return ZorSave_GameSavePath(FreeSlotAbove(0)); }

CString ZorSave_ListSaves() {
  // The record's first save that is there: the record and that save looked at, nothing else.
  for (const int32_t slot : ZorSaveRecord_Read(g_profil))
    if (SaveIsAt(slot)) return ZorSave_GameSavePath(slot);
  std::vector<AgedSave> aged;
  if (!AgedSaves(SaveSlots(false), aged)) return CString("Rien");
  const std::vector<int32_t> newest = LastWrittenFirst({}, std::move(aged), 1);
  return newest.empty() ? CString("Rien") : ZorSave_GameSavePath(newest.front());
}

std::vector<int32_t> ZorSave_LastWrittenSlots(size_t most) {
  const std::vector<int32_t> recorded = ZorSaveRecord_Read(g_profil);
  std::vector<AgedSave> aged;
  if (!AgedSaves(SaveSlots(false), aged)) return {};
  return LastWrittenFirst(recorded, std::move(aged), most);
}

CString ZorSave_ReadHeader(const CString& path, bool* opened) {
  if (opened) *opened = false;
  // The header is the first two lines, a few dozen bytes: only the file's start is read, so a
  // huge file listed on the load page costs no more than a small one, whatever its size.
  const int fd = ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "ZorSave_ReadHeader()");
  if (fd < 0) return CString();
  const std::unique_ptr<std::istream> in = platform::InputOnDescriptor(fd);
  if (!in) return CString();
  if (opened) *opened = true;
  char head[kSaveHeaderBytes];
  in->read(head, sizeof head);
  LineReader lines(std::string_view(head, static_cast<size_t>(std::max<std::streamsize>(in->gcount(), 0))));
  std::string_view line;
  if (!lines.Next(line) || lines.AtEnd() || !lines.Next(line)) return CString();
  const size_t equal = line.find('=');
  if (equal == std::string_view::npos || equal + 2 > line.size()) return CString();
  return CString(std::string(line.substr(equal + 2)));
}


bool ZorSave_Save(const CString& path) { return Save(path, ZorWarp_GetSavedQuat(), SaveKind::kReplace); }

bool ZorSave_SaveGame(const CString& path) { return Save(path, ZorWarp_GetSavedQuat(), SaveKind::kNewGame); }

namespace {

// The start of a load in the run log, with the file it reads: after a refused one, the log says
// which was loaded instead.
void LogLoadStart(const CString& path) {
  ZorDebug_Log("-- Debut Load --");
  ZorDebug_Log("Chargement de la sauvegarde %s", path.c_str());
}

// ZorSave_Read, and with `damaged` ZorSave_ReadUnlessDamaged.
bool ReadSave(const CString& path, ZorSaveData& data, std::string* damaged) {
  if (!damaged) LogLoadStart(path);
  std::string text;
  std::string error;
  const std::string native = ZorFile_NativePath(path);
  uint64_t size = 0;
  errno = 0;
  const int fd = path.empty() ? -1 : platform::OpenRegularFile(native, kSaveMaxFileBytes, error, &size);
  bool read = fd >= 0;
  if (read && damaged) {
    // The head first: a damaged save is told on its first kilobytes, without reading the rest.
    text.resize(std::min<uint64_t>(size, kSaveHeaderBytes));
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
    ZorSaveData head;
    SaveParser parser(text, *damaged);
    if (!parser.ParseHead(head)) {
      ::close(fd);
      return false;
    }
    damaged->clear();
    LogLoadStart(path);
  }
  if (read) {
    std::string rest;
    read = platform::ReadDescriptor(fd, size, rest, error, kSaveMaxFileBytes - text.size());
    text += rest;
  }
  const int cause = errno;
  if (fd >= 0) ::close(fd);
  if (!read) {
    // A read that a quit request stopped ends as the quit, not as a refused save.
    if (fd >= 0) ZorMain_QuitIfPending();
    if (damaged && fd < 0) {
      *damaged = path.empty() ? std::string("nom refuse") : error;
      return false;
    }
    // What the open found at the name, not a second look at it.
    if (!path.empty() && !ZorFile_IsMissing(cause))
      ZorError_Warning("ZorSave_Load() : sauvegarde refusee %s : %s", path.c_str(), error.c_str());
    else
      ZorError_Warning("ZorSave_Load() : sauvegarde introuvable : %s (%s)", path.c_str(), error.c_str());
    return false;
  }
  std::string refusal;
  auto files = std::make_shared<ZorSaveFiles>();
  const bool parsed = ZorSave_Parse(text, data, refusal);
  if (!parsed || !CheckSave(data, refusal, files.get(), false)) {
    // The check reads the scene and the chapter: one of them that a quit request stopped is no
    // fault of the save's.
    if (parsed) ZorMain_QuitIfPending();
    ZorError_Warning("ZorSave_Load() : sauvegarde refusee %s : %s", path.c_str(), refusal.c_str());
    return false;
  }
  data.files = std::move(files);
  // One file under any spelling of its path.
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(native, ec);
  data.source = ec ? native : canonical.string();
  return true;
}

}  // namespace

bool ZorSave_Read(const CString& path, ZorSaveData& data) { return ReadSave(path, data, nullptr); }

bool ZorSave_ReadUnlessDamaged(const CString& path, ZorSaveData& data, std::string& damaged) {
  damaged.clear();
  return ReadSave(path, data, &damaged);
}

bool ZorSave_Apply(const ZorSaveData& data, void (*prepare)()) {
  if (g_restoring) {
    ZorError_Warning("ZorSave_Load() : chargement ignore pendant le retour a la partie d'avant");
    return false;
  }
  if (g_underWay) {
    // The whole chain is refused once it never ends: the game from before its first load comes
    // back when the initial blocks end.
    if (GoesOnForEver(*g_underWay, data)) return false;
    if (prepare != nullptr) prepare();
    g_underWay->data = std::make_unique<ZorSaveData>(data);
    ApplyStart(data);
    return true;
  }
  auto load = std::make_unique<LoadUnderWay>();
  // Nothing changes before the running game is known to be one a refusal can put back.
  if (ZorNav_State().currentVue != nullptr) {
    load->before = RunningGame();
    if (!load->before) return false;
    load->unsaved = ZorMain_GetUnsavedValues();
  }
  load->data = std::make_unique<ZorSaveData>(data);
  load->loads = 1;
  if (!data.source.empty()) load->applied.push_back(data.source);
  if (prepare != nullptr) prepare();
  // A save plays the same whatever game ran before it: its chapter starts from a new game's values.
  ZorMain_ResetGameValues();
  g_underWay = std::move(load);
  ApplyStart(data);
  // Set by an initial block: the values wait for the end of the loaded chapter's.
  if (Interp_InInitBlock()) {
    Interp_AfterInitBlock(&FinishPendingApply);
    return true;
  }
  return FinishLoadUnderWay();
}

bool ZorSave_Load(const CString& path) {
  // Everything is read and checked before the game is touched.
  auto data = std::make_unique<ZorSaveData>();
  return ZorSave_Read(path, *data) && ZorSave_Apply(*data);
}

// A quick save is made while playing: it keeps the camera as it is now, not as a menu last saw it.
void Interp_QuickSave(int n) {
  Save(ZorSave_QuickSavePath(n), ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root), SaveKind::kReplace);
}

void Interp_QuickLoad(int n) { ZorSave_Load(ZorSave_QuickSavePath(n)); }
