#include "scenario/InterpScript.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/DebugStream.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMemory.h"
#include "platform/Platform.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpVars.h"

const char kInterpEmptyText[] = "";

namespace {

constexpr const char* kBufferTag = "CHAPTER POINTER";

char* g_buffer = nullptr;
size_t g_length = 0;
int g_chapter = 0;
bool g_chapterChanged = false;
bool g_initGuard = false;
// Set while an initial block runs: a chapter started meanwhile is run by that same loop.
bool g_initRunning = false;
// Run once the running initial block ends (a load it started).
void (*g_afterInit)() = nullptr;
// Chapters the running initial block has started in turn.
int g_initChapters = 0;

// Label lines of the chapter, read once when it is loaded: their offsets in file order, and their
// numbers sorted (number, index) so that a jump finds the first label of a number at once.
std::vector<uint32_t> g_labelOffsets;
std::vector<std::pair<int32_t, uint32_t>> g_labelsByNumber;
// The run that last reached each label (a run reaching one twice loops for ever).
std::vector<uint32_t> g_labelVisits;
uint32_t g_runStamp = 0;
// Loaded chapters so far: a run notices that a command replaced the text under it.
uint32_t g_chapterGeneration = 0;
// Starts of runs that looped: they are not run again until another chapter is loaded.
std::bitset<kInterpChapterBufferSize + 1> g_stoppedRuns;

const char* Begin() { return g_buffer ? g_buffer : kInterpEmptyText; }
const char* End() { return g_buffer ? g_buffer + g_length : kInterpEmptyText; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool At(const char* p, std::string_view word) {
  const char* end = End();
  return p >= Begin() && p <= end && static_cast<size_t>(end - p) >= word.size() &&
         std::memcmp(p, word.data(), word.size()) == 0;
}

bool AtIgnoringCase(const char* p, std::string_view word) {
  const char* end = End();
  if (p < Begin() || p > end || static_cast<size_t>(end - p) < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = p[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

bool AtLineStart(const char* p) { return p == Begin() || IsLineEnd(p[-1]); }

// A label line: "/" and a digit at a line's start.
bool AtLabel(const char* p) {
  return p < End() && *p == '/' && p + 1 < End() && IsDigit(p[1]) && AtLineStart(p);
}

const char* NextLine(const char* p);

// Reads the chapter's label lines and forgets what the previous chapter's runs did.
void ChapterLoaded() {
  ++g_chapterGeneration;
  g_stoppedRuns.reset();
  g_labelOffsets.clear();
  g_labelsByNumber.clear();
  for (const char* p = Begin(); p < End(); p = NextLine(p)) {
    if (!AtLabel(p)) continue;
    g_labelsByNumber.emplace_back(Interp_ReadInt(p + 1, End(), false), static_cast<uint32_t>(g_labelOffsets.size()));
    g_labelOffsets.push_back(static_cast<uint32_t>(p - Begin()));
  }
  std::sort(g_labelsByNumber.begin(), g_labelsByNumber.end());
  g_labelVisits.assign(g_labelOffsets.size(), 0);
  g_runStamp = 0;
}

// The index of the label line at p (a position AtLabel accepts).
size_t LabelIndex(const char* p) {
  const uint32_t offset = static_cast<uint32_t>(p - Begin());
  return static_cast<size_t>(std::lower_bound(g_labelOffsets.begin(), g_labelOffsets.end(), offset) -
                             g_labelOffsets.begin());
}

// A stamp no label carries yet, for a new run.
uint32_t NewRunStamp() {
  if (++g_runStamp == 0) {
    std::fill(g_labelVisits.begin(), g_labelVisits.end(), 0);
    g_runStamp = 1;
  }
  return g_runStamp;
}

// The first command of the line at p: the position of its first "/set" or "/go", or null when a
// line end, a NUL or a "#" comes first; `stop` then receives where the scan ended.
const char* FindLineCommand(const char* p, const char*& stop) {
  const char* end = End();
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '/') {
      if (At(p, "/set") || At(p, "/go")) return p;
    } else if (c == '\0' || IsLineEnd(c) || c == '#') {
      break;
    }
  }
  stop = p;
  return nullptr;
}

// The first character of the next line.
const char* NextLine(const char* p) {
  const char* tail = Interp_LineTail(p, End());
  return tail < End() ? tail + 1 : End();
}

// The line at p without its end, at most 253 characters, for the log.
std::string LineText(const char* p) {
  std::string text;
  const char* end = End();
  while (p < end && *p != '\0' && !IsLineEnd(*p) && text.size() < 253) text.push_back(*p++);
  return text;
}

const char* FindText(const char* from, std::string_view word, bool ignoreCase, bool lineStart) {
  for (const char* p = from; p < End(); ++p) {
    if (lineStart && !AtLineStart(p)) continue;
    if (ignoreCase ? AtIgnoringCase(p, word) : At(p, word)) return p;
  }
  return nullptr;
}

// Runs the set lines of a true condition block of the initial block, up to the next "/con" or
// "/FININIT". False when the script now waits; true at once when a set line started a chapter.
bool RunInitSetLines(const char*& p) {
  while (p < End() && *p != '\0') {
    if (At(p, "/con") || AtIgnoringCase(p, "/FININIT")) return true;
    if (*p == '#') {
      p = Interp_LineTail(p, End());
      ++p;
      continue;
    }
    if (At(p, "/set")) {
      const char* next = SearchSetCool(p);
      if (!next) {
        ZorError_Fatal("SearchSetCool(): /set impossible : %s", LineText(p).c_str());
        return false;
      }
      if (Interp_IsWaiting()) return false;
      if (g_chapterChanged) return true;
      p = next;
      continue;
    }
    ++p;
  }
  return true;
}

// The first block of a kind ("/tim1", "/ani"...) whose condition holds, searched from the buffer
// start past "#" comments; the position of the line after its header, or null.
const char* FindHeaderBlock(std::string_view a, std::string_view b) {
  const char* end = End();
  const char* p = Begin();
  // The search ends at a NUL byte, as at the chapter's end.
  if (const void* nul = std::memchr(p, '\0', static_cast<size_t>(end - p))) end = static_cast<const char*>(nul);
  while (p < end) {
    // Headers are looked for up to the next comment, which runs to its line's end.
    const void* found = std::memchr(p, '#', static_cast<size_t>(end - p));
    const char* hash = found ? static_cast<const char*>(found) : end;
    for (const char* q = p; q < hash; ++q) {
      q = static_cast<const char*>(std::memchr(q, '/', static_cast<size_t>(hash - q)));
      if (!q) break;
      const bool isA = At(q, a);
      if (isA || (!b.empty() && At(q, b))) {
        const size_t skip = isA ? a.size() : b.size();
        if (Interp_TestCondition(q + skip, End())) return NextLine(q);
      }
    }
    if (hash >= end) break;
    p = Interp_LineTail(hash, end) + 1;
  }
  return nullptr;
}

}  // namespace

const char* Interp_LineTail(const char* p, const char* end) {
  while (p < end && *p != '\0' && !IsLineEnd(*p)) ++p;
  if (p < end && *p == '\r' && p + 1 < end && p[1] == '\n') ++p;
  return p;
}

bool LoadCurrentChap(int chapter) {
  char name[32];
  std::snprintf(name, sizeof name, "chapi%03d.con", chapter);
  const CString path = ZorFile_GetScenarPath(CString(name));
  ZorFileHandle file = ZorFile_Open(path);
  if (!file) return false;
  const int64_t size = ZorFile_GetSize(file);
  if (size < 0 || size > static_cast<int64_t>(kInterpChapterBufferSize) - 1) {
    ZorFile_Close(file);
    ZorError_Fatal("LoadCurrentChap(): Buffer scenario insuffisant!!!!! pour : %s (%lld octets, au plus %zu)",
                   path.c_str(), static_cast<long long>(size), kInterpChapterBufferSize - 1);
    return false;
  }
  if (!g_buffer) {
    g_buffer = static_cast<char*>(ZorMemory_Alloc(kInterpChapterBufferSize, kBufferTag));
    if (!g_buffer) {
      ZorFile_Close(file);
      return false;
    }
  }
  if (size > 0) file->read(g_buffer, size);
  const std::streamsize got = size > 0 ? file->gcount() : 0;
  const int failure = got != size ? platform::InputFailure(*file) : 0;
  ZorFile_Close(file);
  // A chapter whose read failed is not run cut short: it is refused, told with the system's cause
  // (a read that a quit request stopped is the quit's to tell), and the buffer it was read into
  // holds no chapter.
  g_length = failure == 0 && got > 0 ? static_cast<size_t>(got) : 0;
  if (failure != 0) {
    g_buffer[0] = '\0';
    ChapterLoaded();
    if (failure != ECANCELED)
      ZorError_Warning("LoadCurrentChap() : lecture de %s impossible : %s.", path.c_str(), std::strerror(failure));
    return false;
  }
  g_buffer[g_length] = '\0';
  ChapterLoaded();
  return true;
}

bool Interp_SetChapterText(const char* text, size_t size) {
  if (size > kInterpChapterBufferSize - 1) return false;
  if (!g_buffer) g_buffer = static_cast<char*>(ZorMemory_Alloc(kInterpChapterBufferSize, kBufferTag));
  if (!g_buffer) return false;
  if (size > 0) std::memcpy(g_buffer, text, size);
  g_length = size;
  g_buffer[g_length] = '\0';
  ChapterLoaded();
  return true;
}

const char* Interp_GetChapterText() { return Begin(); }
const char* Interp_GetChapterEnd() { return End(); }
bool Interp_InChapter(const char* p) { return g_buffer && p >= g_buffer && p <= g_buffer + g_length; }

int Interp_GetCurrentChapter() { return g_chapter; }
void Interp_SetCurrentChapter(int chapter) { g_chapter = chapter; }
void Interp_SetChapterChanged(bool changed) { g_chapterChanged = changed; }
void Interp_SetChapterVar() { Interp_SetVar(InterpVar::kChapter, g_chapter); }
void Interp_ClearInitGuard() { g_initGuard = false; }

void Interp_FreeChapter() {
  if (g_buffer) ZorMemory_Free(g_buffer, kBufferTag);
  g_buffer = nullptr;
  g_length = 0;
  g_initGuard = false;
  // A fatal error can end the program inside an initial block: none runs once the chapter is gone.
  g_initRunning = false;
  ChapterLoaded();
  g_labelOffsets.shrink_to_fit();
  g_labelsByNumber.shrink_to_fit();
  g_labelVisits.shrink_to_fit();
}

bool Interp_RunInitBlock() {
  if (g_initRunning) {
    // A set line of the running initial block started a chapter: that block's loop goes on with
    // the new chapter's initial block, so that chapters whose initial blocks start each other
    // never nest.
    g_initGuard = true;
    return true;
  }
  if (g_initGuard) return true;
  g_initGuard = true;
  g_initRunning = true;
  g_initChapters = 0;
  // A chapter without "/INIT" or "/FININIT" has no initial block.
  const char* init = FindText(Begin(), "/INIT", false, false);
  const char* p = init ? NextLine(init) : nullptr;
  if (p && !FindText(p, "/FININIT", true, false)) p = nullptr;
  for (;;) {
    // A chapter change comes first: the old position means nothing in the new text.
    if (g_chapterChanged) {
      // A CHAPTER command replaced the chapter: start again at its initial block.
      g_chapterChanged = false;
      if (++g_initChapters > kInterpMaxInitChapters) {
        ZorError_Warning("Interp_RunInitBlock() : les blocs INIT changent de chapitre sans fin (chapitre %d)", g_chapter);
        ZorError_FatalBoxNumber(8, "chapitre " + std::to_string(g_chapter) + " : les blocs INIT changent de chapitre sans fin");
        break;
      }
      init = FindText(Begin(), "/INIT", false, false);
      p = init ? NextLine(init) : nullptr;
      if (p && !FindText(p, "/FININIT", true, false)) p = nullptr;
      continue;
    }
    if (!p || p >= End() || *p == '\0') break;
    if (AtIgnoringCase(p, "/FININIT") || (p > Begin() && AtIgnoringCase(p - 1, "/FININIT"))) break;
    if (At(p, "/set")) {
      const char* next = SearchSetCool(p);
      if (!next) {
        ZorError_Fatal("SearchSetCool(): /set impossible : %s", LineText(p).c_str());
        break;
      }
      if (Interp_IsWaiting()) break;
      // A CHAPTER command: the loop goes on with the new chapter's initial block.
      if (!g_chapterChanged) p = next;
      continue;
    }
    const char* con = At(p, "/con") ? p : At(p + 1, "/con") ? p + 1 : nullptr;
    if (con) {
      const char* next = NextLine(con);
      bool run = false;
      if (Interp_TestCondition(con + 4, End())) {
        ZorDebug_Log("Condition verifiee INIT : %s", LineText(con + 4).c_str());
        run = At(next, "/set");
      }
      p = next;
      if (run) {
        if (!RunInitSetLines(p)) break;
        continue;
      }
      // Skip to the next "/con" or "/FININIT".
      while (p < End() && *p != '\0' && !At(p, "/con") && !AtIgnoringCase(p, "/FININIT")) ++p;
      continue;
    }
    if (*p == '#') p = Interp_LineTail(p, End());
    ++p;
  }
  g_initRunning = false;
  g_initChapters = 0;
  g_chapterChanged = false;
  g_initGuard = false;
  if (void (*then)() = std::exchange(g_afterInit, nullptr)) then();
  return true;
}

bool Interp_InInitBlock() { return g_initRunning; }
void Interp_AfterInitBlock(void (*then)()) { g_afterInit = then; }
int Interp_InitChaptersLeft() { return kInterpMaxInitChapters - g_initChapters; }

const char* Interp_FindFinInit() {
  const char* fin = FindText(Begin(), "/FININIT", true, true);
  if (!fin) return Begin();
  const char* tail = Interp_LineTail(fin, End());
  return tail < End() ? tail + 1 : End();
}

const char* Interp_FindConBlock(const char* p) {
  const char* end = End();
  if (!p) return nullptr;
  bool firstOfBlock = true;
  // The search ends at a NUL byte, as at the chapter's end.
  if (p < end)
    if (const void* nul = std::memchr(p, '\0', static_cast<size_t>(end - p))) end = static_cast<const char*>(nul);
  while (p < end) {
    // Labels and conditions both begin with "/".
    const void* slash = std::memchr(p, '/', static_cast<size_t>(end - p));
    if (!slash) return nullptr;
    p = static_cast<const char*>(slash);
    if (AtLabel(p)) {
      firstOfBlock = true;
      ++p;
      continue;
    }
    if (!At(p, "/con")) {
      ++p;
      continue;
    }
    if (Interp_TestCondition(p + 4, end)) {
      const std::string text = LineText(p + 4);
      ZorDebug_Log("Condition verifiee:%s", text.c_str());
      GetDebugStream() << "interp: CON verifiee " << text << '\n' << std::flush;
      const char* next = NextLine(p);
      if (!firstOfBlock || At(next, "/set")) return next;
      firstOfBlock = false;
      p = next;
      continue;
    }
    if (!firstOfBlock) {
      p += 4;
      continue;
    }
    // The block's guard is false: the rest of the labelled block is skipped.
    const char* q = NextLine(p);
    while (q < end && *q != '\0' && !AtLabel(q)) q = NextLine(q);
    if (q >= end || *q == '\0') return nullptr;
    p = q;
  }
  return nullptr;
}

void Interp_RunConBlocks() {
  if (Interp_IsWaiting()) return;
  const char* block = Interp_FindConBlock(Interp_FindFinInit());
  if (block) Interp_RunSetLines(block);
}

void Interp_RunTimers() {
  if (Interp_GetVar(InterpVar::kTestTime1) != 0) {
    if (const char* block = FindHeaderBlock("/tim1", "/Tim1")) {
      ZorDebug_Log("Timer 1 se declenche");
      Interp_RunSetLines(block);
    }
  }
  if (Interp_GetVar(InterpVar::kTestTime2) != 0) {
    if (const char* block = FindHeaderBlock("/tim2", "/Tim2")) {
      ZorDebug_Log("Timer 2 se declenche");
      Interp_RunSetLines(block);
    }
  }
}

void Interp_RunAniBlocks() {
  if (const char* block = FindHeaderBlock("/ani", "")) Interp_RunSetLines(block);
}

void Interp_RunPuzBlocks() {
  if (const char* block = FindHeaderBlock("/puz", "")) Interp_RunSetLines(block);
}

namespace {
const char* RunSetLinesFrom(const char* p, const char*& stopped);
}  // namespace

const char* Interp_RunSetLines(const char* p, const char** stop) {
  const char* stopped = kInterpEmptyText;
  const char* result = RunSetLinesFrom(p, stopped);
  if (stop) *stop = stopped;
  return result;
}

namespace {

// Runs the command a line scan found (a "/set" or a "/go").
const char* RunCommand(const char* command) {
  if (At(command, "/go")) return Interp_GotoLabel(command);
  const char* next = SetVariables(command, End());
  return Interp_IsWaiting() ? nullptr : next;
}

const char* RunSetLinesFrom(const char* p, const char*& stopped) {
  if (!p || Interp_IsEmptyText(p) || !Interp_InChapter(p) || p >= End()) return kInterpEmptyText;
  // A run that looped before is not run again in this chapter.
  const size_t start = static_cast<size_t>(p - Begin());
  if (g_stoppedRuns.test(start)) return kInterpEmptyText;
  const uint32_t startGeneration = g_chapterGeneration;
  uint32_t generation = startGeneration;
  uint32_t stamp = NewRunStamp();
  int jumps = 0;
  // The scan from an earlier position of this line found no command: none starts before here.
  const char* bare = nullptr;
  for (;;) {
    const char* next = nullptr;
    if (!bare || p >= bare) {
      bare = nullptr;
      const char* stop = nullptr;
      if (const char* command = FindLineCommand(p, stop))
        next = RunCommand(command);
      else
        bare = stop;
    }
    // A command may have loaded another chapter into the buffer.
    const char* end = End();
    if (g_chapterGeneration != generation) {
      generation = g_chapterGeneration;
      stamp = NewRunStamp();
    }
    if (next) {
      if (Interp_IsEmptyText(next) || !Interp_InChapter(next)) return kInterpEmptyText;
      if (AtLabel(next)) {
        // Set lines never branch: a run that comes back to a label it has reached loops for ever.
        const size_t label = LabelIndex(next);
        const bool again = label < g_labelVisits.size() && g_labelVisits[label] == stamp;
        if (label < g_labelVisits.size()) g_labelVisits[label] = stamp;
        if (again || ++jumps > kInterpMaxJumps) {
          if (again)
            ZorError_Warning("Interp_RunSetLines() : boucle de sauts au label %d, arret",
                             static_cast<int>(Interp_ReadInt(next + 1, end, false)));
          else
            ZorError_Warning("Interp_RunSetLines() : plus de %d sauts, arret", kInterpMaxJumps);
          if (generation == startGeneration) g_stoppedRuns.set(start);
          return kInterpEmptyText;
        }
      }
      p = next;
    }
    if (Interp_IsWaiting()) return p;
    ++p;
    if (bare && p < bare) {
      // Up to `bare` the line holds no command, line end or comment: only a "/con" can stop the run.
      const void* slash = std::memchr(p, '/', static_cast<size_t>(bare - p));
      p = slash ? static_cast<const char*>(slash) : bare;
    }
    if (p < end && *p == '#') p = Interp_LineTail(p, end);
    if (p >= end || *p == '\0') return kInterpEmptyText;
    if (At(p, "/con")) {
      stopped = p;
      return nullptr;
    }
    if (AtLabel(p)) {
      stopped = p;
      return p;
    }
  }
}

}  // namespace

const char* Interp_RunSetLine(const char* p) {
  if (!p || !Interp_InChapter(p)) return nullptr;
  const char* stop = nullptr;
  const char* command = FindLineCommand(p, stop);
  return command ? RunCommand(command) : nullptr;
}

const char* Interp_GotoLabel(const char* p) {
  if (!p || !Interp_InChapter(p)) return nullptr;
  const int32_t target = Interp_ReadInt(p + 3, End(), false);
  // The first label line of that number in the file, from the index read with the chapter.
  const auto found = std::lower_bound(g_labelsByNumber.begin(), g_labelsByNumber.end(), std::make_pair(target, 0u));
  if (found == g_labelsByNumber.end() || found->first != target) return nullptr;
  return Begin() + g_labelOffsets[found->second];
}

const char* SearchSetCool(const char* p) { return SetVariables(p, End()); }

void Interp_CopyScriptLine(char* destination, const char* line, int size) {
  if (!destination || size <= 0) return;
  int i = 0;
  const char* end = Interp_InChapter(line) ? End() : nullptr;
  while (line && (!end || line + i < end) && line[i] != '\0' && !IsLineEnd(line[i])) {
    if (i >= size - 1) {
      destination[i] = '\0';
      ZorDebug_Log("Interp_CopyScriptLine(%d) Overflow [%s]", size, destination);
      return;
    }
    destination[i] = line[i];
    ++i;
  }
  destination[i] = '\0';
}
