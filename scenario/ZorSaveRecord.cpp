#include "scenario/ZorSaveRecord.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/Format.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorFolderIndex.h"
#include "platform/Platform.h"

namespace {

// Refusals told once while they last, by record (Key).
ZorWarningRepeats g_refusals;
// Records this run gave up writing, and those whose folder it swept of a killed write's temporary.
std::vector<std::string> g_givenUp;
std::vector<std::string> g_swept;

// A record's path with the game folder it lies in, which tells it from the same path of another
// game folder without a look at the disc (each look at a name below a FAT folder of hundreds of
// saves through FUSE reads that folder).
std::string Key(const CString& path) {
  std::error_code ec;
  return std::filesystem::current_path(ec).string() + "|" + std::string(path);
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The record's slots; `missing` tells that nothing is at its name.
std::vector<int32_t> Read(int profile, bool& missing) {
  const CString path = ZorSaveRecord_Path(profile);
  std::string refusal;
  uint64_t size = 0;
  const int fd = ZorFile_OpenDescriptor(path, kSaveRecordMaxBytes, "ZorSave", &size, &refusal);
  missing = fd < 0 && ZorFile_IsMissing(errno);
  std::vector<int32_t> slots;
  if (fd >= 0) {
    std::string text, error;
    const bool read = platform::ReadDescriptor(fd, size, text, error, kSaveRecordMaxBytes);
    ::close(fd);
    if (!read)
      refusal = error;
    else
      ZorSaveRecord_Parse(text, profile, slots, refusal);
  } else if (missing) {
    refusal.clear();
  }
  if (refusal.empty()) {
    ZorError_WarningEnded(g_refusals, Key(path));
  } else {
    ZorError_WarningPer(g_refusals, Key(path),
                        "ZorSave : liste des dernieres sauvegardes %s refusee (%s) ; l'heure des fichiers la remplace",
                        path.c_str(), refusal.c_str());
  }
  return slots;
}

// The slot a line names: "game<profile>_<slot>.sav", the slot 1 to INT32_MAX - 1 without leading
// zeros; 0 for any other line.
int32_t SlotOfLine(std::string_view line, std::string_view prefix) {
  constexpr std::string_view kEnd = ".sav";
  if (!line.starts_with(prefix) || !line.ends_with(kEnd)) return 0;
  const std::string_view digits = line.substr(prefix.size(), line.size() - prefix.size() - kEnd.size());
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return 0;
  int64_t slot = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    slot = slot * 10 + (c - '0');
  }
  return slot < INT32_MAX ? static_cast<int32_t>(slot) : 0;
}

}  // namespace

CString ZorSaveRecord_Path(int profile) {
  return ZorFile_GetSavePath(CString(FormatText("recent\\profile%d.txt", profile)));
}

std::string ZorSaveRecord_Text(int profile, const std::vector<int32_t>& slots) {
  std::string text;
  for (const int32_t slot : slots) text += FormatText("game%d_%d.sav\n", profile, slot);
  return text;
}

bool ZorSaveRecord_Parse(std::string_view text, int profile, std::vector<int32_t>& slots, std::string& refusal) {
  slots.clear();
  refusal.clear();
  const std::string prefix = FormatText("game%d_", profile);
  const auto refuse = [&](size_t line, const char* why) {
    slots.clear();
    refusal = FormatText("ligne %zu : %s", line, why);
    return false;
  };
  if (text.empty()) return refuse(1, "liste vide");
  if (text.size() > kSaveRecordMaxBytes) return refuse(1, "trop longue");
  size_t at = 0;
  while (at < text.size()) {
    const size_t number = slots.size() + 1;
    if (number > kSaveRecordEntries) return refuse(number, "trop de lignes");
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return refuse(number, "sans fin de ligne");
    const int32_t slot = SlotOfLine(text.substr(at, end - at), prefix);
    if (slot == 0) return refuse(number, "pas une sauvegarde du profil");
    if (std::find(slots.begin(), slots.end(), slot) != slots.end()) return refuse(number, "sauvegarde deja nommee");
    slots.push_back(slot);
    at = end + 1;
  }
  return true;
}

std::vector<int32_t> ZorSaveRecord_Read(int profile) {
  bool missing = false;
  return Read(profile, missing);
}

void ZorSaveRecord_Add(int profile, int32_t slot) {
  const CString path = ZorSaveRecord_Path(profile);
  const std::string key = Key(path);
  if (Holds(g_givenUp, key)) return;
  bool missing = false;
  std::vector<int32_t> slots = Read(profile, missing);
  slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
  slots.insert(slots.begin(), slot);
  if (slots.size() > kSaveRecordEntries) slots.resize(kSaveRecordEntries);
  const std::string native = ZorFile_NativePath(path);
  const size_t slash = native.rfind('/');
  // The records' own folder, made with the first: a file made in a FAT folder of hundreds of saves
  // costs a look at every one of them (0.4 s beside 300 through FUSE), in this one next to nothing.
  if (missing && slash != std::string::npos) {
    const std::string folder = native.substr(0, slash);
    ZorFolderIndex_Change(ZorFolderIndex_FolderOf(folder), [&] { return ::mkdir(folder.c_str(), 0755) == 0; }, folder);
  }
  if (!Holds(g_swept, key)) {
    // What a write of a record killed before its rename left there, once a run.
    ZorFile_RemoveStaleTemporaries(path, ".txt");
    g_swept.push_back(key);
  }
  const std::string text = ZorSaveRecord_Text(profile, slots);
  if (ZorFile_ReplaceFile(path, text.data(), text.size())) return;
  // Left as it was, the record would name an older save as the last one: it goes, and the saves'
  // times take its place for the rest of the run.
  g_givenUp.push_back(key);
  const bool removed = !native.empty() && ZorFile_RemoveFile(native);
  ZorError_Warning("ZorSave : liste des dernieres sauvegardes %s non ecrite%s ; la sauvegarde reste, l'heure des fichiers "
                   "remplace la liste jusqu'a la fin de la partie",
                   path.c_str(), removed ? " et retiree" : "");
}
