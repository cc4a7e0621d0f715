#include "scenario/DefName.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMemory.h"
#include "platform/Platform.h"

namespace {

constexpr const char* kMarkers[kDefNameSections] = {
    "#PERSONNAGES#", "#OBJETS#", "#SUJETS#", "#VARIABLES#", "#ZONES_CLIC#",
    "#SONS#",        "#CINEMATIQUES#", "#PUZZLES#", "#COMPOSITIONS#", "#END_OF_FILE#",
};
constexpr size_t kNone = static_cast<size_t>(-1);
constexpr const char* kBufferTag = "DEFNAMES POINTER";

// How a walk of a section ends when it has handed out its last name.
enum class WalkEnd {
  kEnd,       // the section's end or a "#" line: an empty name
  kBadChar,   // an unreadable character where a name is expected
  kOverflow,  // a name that runs into the buffer end
};

struct Entry {
  size_t name = 0;  // position of the name in the buffer
  size_t length = 0;
};

struct Section {
  size_t first = kNone;  // first entry line
  size_t end = kNone;    // the header line that follows the section
  int count = 0;         // entry lines counted at load
  // The names a walk hands out, in file order, and how that walk ends.
  std::vector<Entry> entries;
  WalkEnd walkEnd = WalkEnd::kEnd;
  char badChar = 0;
  std::unordered_map<std::string_view, int> index;  // first entry of each name
};

struct Table {
  char* buffer = nullptr;
  size_t length = 0;
  bool owned = false;
  std::array<Section, kDefNameSections> sections;
  // The walk cursor: one walk at a time.
  int walkSection = -1;
  size_t walkNext = 0;
  bool walkEnded = true;
};
Table g_table;
unsigned g_generation = 1;

bool ValidSection(int section) { return section >= 0 && section < kDefNameSections - 1; }

char At(size_t pos) { return pos < g_table.length ? g_table.buffer[pos] : '\0'; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Position of the next line: past the rest of this one and its CR and/or LF.
size_t NextLine(size_t pos) {
  while (pos < g_table.length && !IsLineEnd(g_table.buffer[pos]) && g_table.buffer[pos] != '\0')
    ++pos;
  if (At(pos) == '\r') ++pos;
  if (At(pos) == '\n') ++pos;
  return pos;
}

size_t SkipBlanks(size_t pos) {
  while (At(pos) == ' ' || At(pos) == '\t') ++pos;
  return pos;
}

bool StartsWith(size_t pos, std::string_view text) {
  return pos <= g_table.length && g_table.length - pos >= text.size() &&
         std::memcmp(g_table.buffer + pos, text.data(), text.size()) == 0;
}

// The searched text as the messages show it: at most 63 characters, cut at the line's end.
std::string Shown(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\0' || IsLineEnd(c) || shown.size() >= 63) break;
    shown.push_back(c);
  }
  return shown;
}

void FatalLookup(int error, const std::string& detail) {
  ZorError_Warning("%s", detail.c_str());
  ZorError_FatalBoxNumber(error, detail);
}

// Runs the walk of a section once at load and keeps its names and the way it ends.
void IndexSection(Section& section) {
  section.entries.clear();
  section.index.clear();
  section.walkEnd = WalkEnd::kEnd;
  if (section.first == kNone) return;
  const size_t end = section.end == kNone ? g_table.length : section.end;
  size_t pos = section.first;
  for (;;) {
    pos = SkipBlanks(pos);
    if (pos >= end || pos >= g_table.length) return;
    const char c = g_table.buffer[pos];
    if (IsLineEnd(c) || StartsWith(pos, "//")) {
      pos = NextLine(pos);
      continue;
    }
    if (c == '#') return;
    if (!DefName_IsIdentChar(c)) {
      section.walkEnd = WalkEnd::kBadChar;
      section.badChar = c;
      return;
    }
    size_t n = 0;
    while (DefName_IsIdentChar(At(pos + n))) ++n;
    if (pos + n >= g_table.length) {
      section.walkEnd = WalkEnd::kOverflow;
      return;
    }
    const int id = static_cast<int>(section.entries.size());
    section.entries.push_back({pos, n});
    section.index.try_emplace(std::string_view(g_table.buffer + pos, n), id);
    pos = NextLine(pos + n);
  }
}

// Hands out walk entry `i` of a section, or reports how the walk ends there. Gives false at the
// end (the name is then empty).
bool WalkStep(const Section& section, size_t i, char* name) {
  name[0] = '\0';
  if (i < section.entries.size()) {
    const Entry& e = section.entries[i];
    std::memcpy(name, g_table.buffer + e.name, e.length);
    name[e.length] = '\0';
    return true;
  }
  if (section.walkEnd == WalkEnd::kBadChar)
    FatalLookup(8, std::string("DefName_FindNext() : caractere non reconnu : ") + section.badChar);
  else if (section.walkEnd == WalkEnd::kOverflow)
    FatalLookup(11, "DefName_FindNext 2: DefName overflow");
  return false;
}

// The look-up shared by the name searches: the index of the first entry of that name, kMissing when
// the walk ends without it, or kFailed after a failure was reported. `who` names the caller.
constexpr int kMissing = -1;
constexpr int kFailed = -2;
int Lookup(int section, std::string_view name, const char* who, bool testEmpty) {
  if (!ValidSection(section)) return kFailed;
  const Section& s = g_table.sections[static_cast<size_t>(section)];
  const char* marker = kMarkers[section];
  const size_t n = DefName_IdentLength(name);
  if (n == 0 && testEmpty) {
    FatalLookup(8, std::string(who) + ": nom " + marker + " name_rech_size=0 : " + Shown(name));
    return kFailed;
  }
  if (n > static_cast<size_t>(kDefNameMaxLength)) {
    FatalLookup(8, std::string(who) + ": nom " + marker + " trop long : " + Shown(name));
    return kFailed;
  }
  if (s.first == kNone) {
    FatalLookup(8, "DefName_FindFirst : p=NULL");
    return kFailed;
  }
  std::array<char, kDefNameBufferSize> upper{};
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const auto found = s.index.find(std::string_view(upper.data(), n));
  if (found != s.index.end()) {
    if (found->second > s.count) {
      FatalLookup(11, std::string(who) + " : Depassement " + marker + " =" + Shown(name) + ": " +
                          std::to_string(found->second) + " ");
      return kFailed;
    }
    return found->second;
  }
  // A walk that fails before its end reports that failure instead.
  char scratch[kDefNameBufferSize];
  return s.walkEnd == WalkEnd::kEnd || WalkStep(s, s.entries.size(), scratch) ? kMissing : kFailed;
}

const Entry* EntryById(int section, int id, const char* who) {
  if (!ValidSection(section)) return nullptr;
  const Section& s = g_table.sections[static_cast<size_t>(section)];
  if (id < 0 || id > s.count || static_cast<size_t>(id) >= s.entries.size()) {
    if (s.first == kNone) {
      FatalLookup(8, "DefName_FindFirst : p=NULL");
      return nullptr;
    }
    if (id >= 0 && id <= s.count) {
      // Within the count but past the walk's end: the walk itself fails or ends there.
      char scratch[kDefNameBufferSize];
      if (!WalkStep(s, s.entries.size(), scratch))
        FatalLookup(11, std::string(who) + " : Depassement " + kMarkers[section] + " =: " +
                            std::to_string(id) + " ");
      return nullptr;
    }
    FatalLookup(11, std::string(who) + " : Depassement " + kMarkers[section] + " =: " +
                        std::to_string(id) + " ");
    return nullptr;
  }
  return &s.entries[static_cast<size_t>(id)];
}

// Parameter k counted from the end of an entry's name.
const char* ParamAfter(const Entry& e, int k) {
  if (k < 1) return nullptr;
  size_t pos = e.name + e.length;
  int commas = 0;
  while (pos < g_table.length) {
    const char c = g_table.buffer[pos];
    if (c == '\0' || IsLineEnd(c)) return nullptr;
    ++pos;
    if (c == ',' && ++commas == k) return g_table.buffer + SkipBlanks(pos);
  }
  return nullptr;
}

int ReadInt(const char* p) {
  if (!p) return 0;
  while (*p == ' ' || *p == '\t') ++p;
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // saturates
    ++p;
  }
  return static_cast<int>(value);
}

bool IsParamEnd(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ')' || c == ',' ||
         c == '/';
}

}  // namespace

const char* DefName_GetMarker(int section) {
  return section >= 0 && section < kDefNameSections ? kMarkers[section] : "";
}

size_t DefName_IdentLength(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && DefName_IsIdentChar(text[n])) ++n;
  return n;
}

namespace {

// Reads the sections of the table in `buffer`. False when it is no table: why goes to `failure`,
// or, for a name too long, to the data error's box (`source` names the file in it, if any).
bool InitTable(char* buffer, size_t length, bool owned, const std::string& source, std::string& failure) {
  DefName_Reset();
  g_table.buffer = buffer;
  g_table.owned = owned && buffer;
  g_table.length = buffer ? length : 0;
  int current = -1;
  size_t pos = 0;
  for (;;) {
    if (pos >= g_table.length) {
      // Appended in place: g++ 12 takes the same text built by operator+ for an out-of-bounds copy.
      failure.assign("pas de ligne ").append(kMarkers[kDefEndOfFile]).append(" avant la fin du fichier");
      return false;
    }
    if (g_table.buffer[pos] == '\0') {
      failure = "octet nul a l'octet " + std::to_string(pos) + ", avant la ligne " + kMarkers[kDefEndOfFile];
      return false;
    }
    const size_t lineStart = pos;
    pos = SkipBlanks(pos);
    const char c = At(pos);
    // A blank line, ended by CR or by LF alone, is never an entry.
    if (IsLineEnd(c)) {
      pos = NextLine(pos);
      continue;
    }
    int marker = -1;
    for (int m = 0; m < kDefNameSections; ++m)
      if (StartsWith(pos, kMarkers[m])) {
        marker = m;
        break;
      }
    if (marker >= 0) {
      if (current >= 0) g_table.sections[static_cast<size_t>(current)].end = lineStart;
      if (marker == kDefEndOfFile) {
        // The table is complete, whether or not anything follows the end marker's line.
        for (Section& s : g_table.sections) IndexSection(s);
        ++g_generation;
        return true;
      }
      current = marker;
      g_table.sections[static_cast<size_t>(current)].count = 0;
      pos = NextLine(pos);
      continue;
    }
    if (StartsWith(pos, "//") || current < 0) {
      pos = NextLine(pos);
      continue;
    }
    Section& s = g_table.sections[static_cast<size_t>(current)];
    if (s.first == kNone) s.first = lineStart;
    size_t n = 0;
    while (DefName_IsIdentChar(At(pos + n))) {
      char& ch = g_table.buffer[pos + n];
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      ++n;
    }
    if (n > static_cast<size_t>(kDefNameMaxLength)) {
      FatalLookup(8, std::string("DefName_Init: nom ") + kMarkers[current] + " trop long : " +
                         std::string(g_table.buffer + pos, n) + (source.empty() ? "" : " (" + source + ")"));
      return false;
    }
    ++s.count;
    pos = NextLine(pos + n);
  }
}

}  // namespace

bool DefName_Init(char* buffer, size_t length) {
  std::string failure;
  return InitTable(buffer, length, false, {}, failure);
}

void LoadDefNames() {
  const CString path = ZorFile_GetScenarPath(CString("defnames.con"));
  // The game cannot run without the table: a refusal is told in the fatal error itself, once.
  uint64_t bytes = 0;
  std::string refusal;
  const int fd = ZorFile_OpenDescriptor(path, kDefNamesMaxBytes, "LoadDefNames()", &bytes, &refusal);
  if (fd < 0) {
    if (ZorFile_IsMissing(errno))
      ZorError_Fatal("LoadDefNames(): fichier DEFNAMES introuvable: %s", path.c_str());
    else
      ZorError_Fatal("LoadDefNames(): fichier %s refuse : %s.", path.c_str(), refusal.c_str());
    return;
  }
  ZorFileHandle file = ZorFile_OpenOn(fd, path);
  const auto size = static_cast<size_t>(bytes);
  // One byte more than the file, always NUL, so that no scan of a parameter can pass the end.
  char* buffer = file ? static_cast<char*>(ZorMemory_Alloc(size + 1, kBufferTag)) : nullptr;
  if (!buffer) {
    ZorFile_Close(file);
    ZorError_Fatal("LoadDefNames(): ERREUR dans <%s> : memoire insuffisante pour %zu octets", path.c_str(), size);
    return;
  }
  if (size > 0) file->read(buffer, static_cast<std::streamsize>(size));
  const size_t got = size > 0 ? static_cast<size_t>(std::max<std::streamsize>(file->gcount(), 0)) : 0;
  const int readFailure = got != size ? platform::InputFailure(*file) : 0;
  ZorFile_Close(file);
  buffer[size] = '\0';
  if (got != size) {
    ZorMemory_Free(buffer, kBufferTag);
    // A read that failed says why; otherwise the file was cut short while it was read.
    if (readFailure != 0)
      ZorError_Fatal("LoadDefNames(): ERREUR dans <%s> : lecture de %zu octets sur %zu : %s", path.c_str(), got, size,
                     std::strerror(readFailure));
    else
      ZorError_Fatal("LoadDefNames(): ERREUR dans <%s> : lecture de %zu octets sur %zu", path.c_str(), got, size);
    return;
  }
  std::string failure;
  if (!InitTable(buffer, static_cast<size_t>(size), true, path.c_str(), failure)) {
    ZorError_Fatal("LoadDefNames(): ERREUR dans <%s> : %s", path.c_str(), failure.c_str());
    return;
  }
  int count = 0;
  DefName_GetSection(kDefVariables, nullptr, nullptr, &count);
  if (count > kDefNameMaxVariables)
    ZorError_Fatal("LoadDefNames(): Trop de Variables dans <%s> : %d, au plus %d", path.c_str(), count,
                   kDefNameMaxVariables);
}

void DefName_Reset() {
  if (g_table.owned) ZorMemory_Free(g_table.buffer, kBufferTag);
  g_table = Table{};
  ++g_generation;
}

unsigned DefName_GetGeneration() { return g_generation; }

void DefName_GetSection(int section, const char** first, const char** end, int* count) {
  const bool valid = section >= 0 && section < kDefNameSections;
  const Section* s = valid ? &g_table.sections[static_cast<size_t>(section)] : nullptr;
  if (first) *first = s && s->first != kNone ? g_table.buffer + s->first : nullptr;
  if (end) *end = s && s->end != kNone ? g_table.buffer + s->end : nullptr;
  if (count) *count = s ? s->count : 0;
}

void DefName_FindFirst(int section, char* name) {
  name[0] = '\0';
  g_table.walkEnded = true;
  if (!ValidSection(section)) return;
  const Section& s = g_table.sections[static_cast<size_t>(section)];
  if (s.first == kNone) {
    FatalLookup(8, "DefName_FindFirst : p=NULL");
    return;
  }
  g_table.walkSection = section;
  g_table.walkNext = 1;
  g_table.walkEnded = !WalkStep(s, 0, name);
}

void DefName_FindNext(char* name) {
  name[0] = '\0';
  if (g_table.walkEnded || g_table.walkSection < 0) {
    ZorError_Warning("DefName_FindNext : p=NULL");
    return;
  }
  const Section& s = g_table.sections[static_cast<size_t>(g_table.walkSection)];
  g_table.walkEnded = !WalkStep(s, g_table.walkNext++, name);
}

int DefName_GetIdName(int section, std::string_view name) {
  const int id = Lookup(section, name, "DefName_GetIdName", true);
  if (id >= 0) return id;
  if (id == kMissing)
    FatalLookup(8, std::string("DefName_GetIdName: Nom de ") + kMarkers[section] + " inconnu:" +
                       Shown(name));
  return 0;
}

int DefName_GetIdNameCool(int section, std::string_view name) {
  const int id = Lookup(section, name, "DefName_GetIdNameCool", true);
  return id >= 0 ? id : 0;
}

bool DefName_Find(int section, std::string_view name, int* index) {
  if (!ValidSection(section)) return false;
  const Section& s = g_table.sections[static_cast<size_t>(section)];
  const size_t n = DefName_IdentLength(name);
  if (n == 0 || n > static_cast<size_t>(kDefNameMaxLength)) return false;
  std::array<char, kDefNameBufferSize> upper{};
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const auto found = s.index.find(std::string_view(upper.data(), n));
  if (found == s.index.end()) return false;
  if (index) *index = found->second;
  return true;
}

char* DefName_GetNameFromId(char* destination, int section, int id) {
  destination[0] = '\0';
  const Entry* e = EntryById(section, id, "DefName_GetNameFromId");
  if (e) {
    std::memcpy(destination, g_table.buffer + e->name, e->length);
    destination[e->length] = '\0';
  }
  return destination;
}

const char* DefName_GetParamFromId(int section, int id, int k) {
  const Entry* e = EntryById(section, id, "DefName_GetParamFromId");
  return e ? ParamAfter(*e, k) : nullptr;
}

const char* DefName_GetParam(int section, std::string_view name, int k) {
  // An empty name is refused like a missing one rather than matching nothing in particular.
  const int id = Lookup(section, name, "DefName_GetParam", true);
  if (id < 0) {
    if (id == kMissing)
      FatalLookup(8, std::string("DefName_GetParam: Nom de ") + kMarkers[section] + " inconnu:" +
                         Shown(name));
    return nullptr;
  }
  return ParamAfter(g_table.sections[static_cast<size_t>(section)].entries[static_cast<size_t>(id)], k);
}

int DefName_GetParamInt(int section, std::string_view name) {
  return ReadInt(DefName_GetParam(section, name, 1));
}

int DefName_GetParamIntFromId(int section, int id) {
  return ReadInt(DefName_GetParamFromId(section, id, 1));
}

void DefName_CopyParam(char* destination, const char* source, size_t destinationLength) {
  if (!destination || !source) {
    ZorError_Warning("DefName_CopyParam(NULL)");
    return;
  }
  size_t i = 0;
  while (!IsParamEnd(source[i])) {
    if (destinationLength > 0 && i + 1 >= destinationLength) {
      destination[i] = '\0';
      ZorError_Warning("DefName_CopyParam() : dest_lenght overflow");
      return;
    }
    destination[i] = source[i];
    ++i;
  }
  destination[i] = '\0';
}

std::string DefName_ParamText(const char* source) {
  std::string text;
  if (!source) return text;
  for (size_t i = 0; !IsParamEnd(source[i]); ++i) text.push_back(source[i]);
  return text;
}

bool DefName_CompareName(std::string_view text, const char* entryName, int n) {
  if (n < 0 || !entryName) return false;
  const size_t count = static_cast<size_t>(n);
  if (std::strlen(entryName) < count) return false;
  if (DefName_IdentLength(std::string_view(entryName, std::strlen(entryName))) != count) return false;
  if (text.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    char a = text[i], b = entryName[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}
