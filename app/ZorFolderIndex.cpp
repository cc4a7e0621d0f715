#include "app/ZorFolderIndex.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <utility>

#include "app/TextCase.h"
#include "app/ZorError.h"
#include "platform/Platform.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

// What a folder's stamp was seen to do at changes.
enum class Motion {
  kUnknown,  // no change seen yet
  kMoves,    // a change moved it
  kStill,    // the program's own change, a step after the stamp was first seen, left it as it was
};

struct FolderIndex {
  platform::FolderStamp stamp;
  int64_t seenAt = 0;     // the file clock when `stamp` was first seen
  bool settled = false;   // read once no change could come under `stamp` any more
  bool tooLarge = false;  // its names go past the bound: none kept
  Motion motion = Motion::kUnknown;
  bool clockOff = false;  // its file system's clock was seen away from the program's
  uint64_t pass = 0;      // the last ZorFolderPass that used it
  std::string names;            // each name followed by a NUL
  std::vector<uint32_t> order;  // where each name starts, by folded name, then by byte order
  uint64_t lastUse = 0;
  uint64_t Bytes() const { return names.size() + order.size() * sizeof(uint32_t); }
  std::string_view At(uint32_t offset) const { return std::string_view(names.data() + offset); }
};

struct FolderIndexes {
  std::map<std::string, FolderIndex> folders;
  uint64_t bytes = 0;
  uint64_t uses = 0;
  uint64_t pass = 0;  // the pass under way, counted from 1
  int passDepth = 0;
};

FolderIndexes& Indexes() {
  static FolderIndexes indexes;
  return indexes;
}

// The step of the file system's clock that the stamp's times show: whole seconds are FAT's 2 s
// (or coarser file systems' 1 s); finer times are a kernel tick's (at most 10 ms) or exFAT's 10 ms.
int64_t StepOf(const platform::FolderStamp& stamp) {
  return stamp.modified % kSecond == 0 && stamp.changed % kSecond == 0 ? 2 * kSecond : 10'000'000;
}

// Whether the folder is read at each lookup: its stamp cannot tell a change from none. No times at
// all (the root of a FUSE mount of FAT), or a stamp that the program's own change left as it was.
bool ReadAtEachLookup(const FolderIndex& index) {
  return (index.stamp.modified == 0 && index.stamp.changed == 0) || index.motion == Motion::kStill;
}

// Whether `index` may serve a lookup of a folder whose stamp is now `stamp`.
bool Serves(const FolderIndex& index, const platform::FolderStamp& stamp, int64_t now, const FolderIndexes& all) {
  if (!(index.stamp == stamp)) return false;
  if (all.passDepth > 0 && index.pass == all.pass) return true;
  // Its names are not kept: only names spelled as asked are found there, however it changes.
  if (index.tooLarge) return true;
  if (ReadAtEachLookup(index)) return false;
  // Until a step of the clock has passed since its stamp was first seen, a change may still come
  // under that stamp: the index serves meanwhile, and the first lookup after the step reads again.
  return index.settled || now < index.seenAt + StepOf(stamp);
}

// The folded comparison of the first `most` characters.
int CompareFolded(std::string_view a, std::string_view b, size_t most = std::string_view::npos) {
  a = a.substr(0, std::min(a.size(), most));
  b = b.substr(0, std::min(b.size(), most));
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(LowerAscii(a[i])), y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

void Forget(FolderIndexes& all, std::map<std::string, FolderIndex>::iterator it) {
  all.bytes -= it->second.Bytes();
  all.folders.erase(it);
}

// Reads `folder` into a new index, which takes what was learned of the one it replaces (`old`, or
// none); null when no folder is there or a quit request stopped the read.
FolderIndex* ReadFolder(FolderIndexes& all, const std::string& folder, const platform::FolderStamp& stamp, int64_t now,
                        std::map<std::string, FolderIndex>::iterator old) {
  FolderIndex index;
  index.stamp = stamp;
  index.seenAt = now;
  if (old != all.folders.end()) {
    // What was learned of the folder holds while it is the same folder.
    const FolderIndex& before = old->second;
    if (before.stamp.device == stamp.device && before.stamp.inode == stamp.inode) {
      index.motion = before.motion;
      index.clockOff = before.clockOff;
      if (before.stamp == stamp)
        index.seenAt = before.seenAt;
      else if (before.motion == Motion::kUnknown)
        index.motion = Motion::kMoves;
    }
    Forget(all, old);
  }
  const platform::FolderList read = platform::ListFolder(folder, index.names, kZorFolderIndexBytes);
  if (read == platform::FolderList::kNoFolder || read == platform::FolderList::kQuit) return nullptr;
  size_t count = 0;
  for (const char c : index.names) count += c == '\0' ? 1 : 0;
  if (read == platform::FolderList::kTooLarge || index.names.size() + count * sizeof(uint32_t) > kZorFolderIndexBytes) {
    ZorError_Warning("ZorFile : dossier %s : plus de %llu octets de noms, seuls les noms ecrits tels quels y sont trouves",
                     folder.empty() ? "." : folder.c_str(), static_cast<unsigned long long>(kZorFolderIndexBytes));
    std::string().swap(index.names);
    std::vector<uint32_t>().swap(index.order);
    index.tooLarge = true;
    index.settled = true;
  } else {
    index.order.reserve(count);
    for (size_t at = 0; at < index.names.size(); at = index.names.find('\0', at) + 1)
      index.order.push_back(static_cast<uint32_t>(at));
    std::sort(index.order.begin(), index.order.end(), [&index](uint32_t a, uint32_t b) {
      const std::string_view x = index.At(a), y = index.At(b);
      const int folded = CompareFolded(x, y);
      return folded != 0 ? folded < 0 : x < y;
    });
    // Complete for its stamp when read a step after the stamp was first seen, or when the stamp is
    // older than that by the program's clock (where the file system's clock was not seen away from it).
    const int64_t step = StepOf(stamp);
    index.settled = now >= index.seenAt + step ||
                    (!index.clockOff && stamp.modified <= now - step && stamp.changed <= now - step);
  }
  // The least recently used indexes make room.
  while (!all.folders.empty() && all.bytes + index.Bytes() > kZorFolderIndexBytes)
    Forget(all, std::min_element(all.folders.begin(), all.folders.end(), [](const auto& a, const auto& b) {
             return a.second.lastUse < b.second.lastUse;
           }));
  all.bytes += index.Bytes();
  return &all.folders.insert_or_assign(folder, std::move(index)).first->second;
}

// The index of `folder`, read again when it may be out of date; null when no folder is there or a
// quit request stopped its reading.
const FolderIndex* IndexOf(const std::string& folder) {
  FolderIndexes& all = Indexes();
  auto it = all.folders.find(folder);
  platform::FolderStamp stamp;
  if (!platform::StampFolder(folder, stamp)) {
    if (it != all.folders.end()) Forget(all, it);
    return nullptr;
  }
  // The clock is read after the stamp: a change made before the stamp was read carries a time no
  // later than it.
  const int64_t now = platform::FileClockNow();
  FolderIndex* index = it != all.folders.end() && Serves(it->second, stamp, now, all)
                           ? &it->second
                           : ReadFolder(all, folder, stamp, now, it);
  if (!index) return nullptr;
  index->lastUse = ++all.uses;
  if (all.passDepth > 0) index->pass = all.pass;
  return index;
}

// The entry `native` of `it`'s folder now stands (`present`) or is gone. False when the index had
// to be dropped (past its bound): the next lookup reads the folder.
bool Note(FolderIndexes& all, std::map<std::string, FolderIndex>::iterator it, const std::string& native, bool present) {
  FolderIndex& index = it->second;
  if (index.tooLarge || native.size() <= it->first.size()) return true;
  const std::string name = native.substr(it->first.size());
  if (name.find('\0') != std::string::npos || name.find('/') != std::string::npos) return true;
  auto at = std::lower_bound(index.order.begin(), index.order.end(), name, [&index](uint32_t offset, const std::string& n) {
    const std::string_view x = index.At(offset);
    const int folded = CompareFolded(x, n);
    return folded != 0 ? folded < 0 : x < std::string_view(n);
  });
  const bool listed = at != index.order.end() && index.At(*at) == name;
  if (present == listed) return true;
  const uint64_t before = index.Bytes();
  if (present) {
    if (all.bytes + name.size() + 1 + sizeof(uint32_t) > kZorFolderIndexBytes ||
        index.names.size() + name.size() + 1 > std::numeric_limits<uint32_t>::max()) {
      Forget(all, it);
      return false;
    }
    const auto offset = static_cast<uint32_t>(index.names.size());
    index.names.append(name);
    index.names.push_back('\0');
    index.order.insert(at, offset);
  } else {
    // The name's bytes stay until the folder is read again; it is no longer in the order.
    index.order.erase(at);
  }
  all.bytes = all.bytes - before + index.Bytes();
  return true;
}

// The first of the index's names whose folded form begins as `name`'s first `most` characters do.
std::vector<uint32_t>::const_iterator FirstFolded(const FolderIndex& index, std::string_view name, size_t most) {
  return std::lower_bound(index.order.begin(), index.order.end(), name, [&](uint32_t at, std::string_view n) {
    return CompareFolded(index.At(at), n, most) < 0;
  });
}

}  // namespace

std::string ZorFolderIndex_FolderOf(const std::string& native) {
  const size_t slash = native.rfind('/');
  return slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
}

std::string ZorFolderIndex_FindNoCase(const std::string& folder, const std::string& name) {
  const FolderIndex* index = IndexOf(folder);
  if (!index) return {};
  const auto it = FirstFolded(*index, name, std::string_view::npos);
  return it != index->order.end() && CompareFolded(index->At(*it), name) == 0 ? std::string(index->At(*it))
                                                                                : std::string();
}

bool ZorFolderIndex_List(const std::string& folder, std::string_view prefix, std::vector<std::string>& names) {
  names.clear();
  const FolderIndex* index = IndexOf(folder);
  if (!index || index->tooLarge) return false;
  for (auto it = FirstFolded(*index, prefix, prefix.size());
       it != index->order.end() && CompareFolded(index->At(*it), prefix, prefix.size()) == 0; ++it)
    if (names.empty() || CompareFolded(names.back(), index->At(*it)) != 0) names.emplace_back(index->At(*it));
  return true;
}

bool ZorFolderIndex_ForEach(const std::string& folder, const std::function<void(std::string_view name)>& each) {
  const FolderIndex* index = IndexOf(folder);
  if (!index || index->tooLarge) return false;
  for (const uint32_t at : index->order) each(index->At(at));
  return true;
}

bool ZorFolderIndex_Change(const std::string& folder, const std::function<bool()>& change, const std::string& made,
                           const std::string& gone) {
  platform::FolderStamp before;
  const bool stamped = platform::StampFolder(folder, before);
  const int64_t startedAt = platform::FileClockNow();
  if (!change()) return false;
  const int error = errno;
  FolderIndexes& all = Indexes();
  auto it = all.folders.find(folder);
  if (it == all.folders.end()) return true;
  // The index held the folder as it was just before: it holds it as it is now once told this change.
  const bool whole = stamped && it->second.stamp == before && !it->second.tooLarge;
  if ((!gone.empty() && !Note(all, it, gone, false)) || (!made.empty() && !Note(all, it, made, true))) {
    errno = error;
    return true;
  }
  platform::FolderStamp after;
  if (whole && platform::StampFolder(folder, after)) {
    FolderIndex& index = it->second;
    const int64_t now = platform::FileClockNow();
    const int64_t step = StepOf(after);
    if (!(after == before)) {
      // The stamp after stands for the folder as the index now holds it, but for a change another
      // program made within the same step of the clock: the index is read again once it has passed.
      index.motion = Motion::kMoves;
      index.stamp = after;
      index.seenAt = now;
      index.settled = false;
      if (after.modified > now + step || after.modified < startedAt - step - kSecond) index.clockOff = true;
    } else if (startedAt >= index.seenAt + StepOf(before)) {
      // A change a whole step after the stamp was first seen would have moved a stamp that moves.
      index.motion = Motion::kStill;
    }
  }
  errno = error;
  return true;
}

ZorFolderPass::ZorFolderPass() {
  FolderIndexes& all = Indexes();
  if (all.passDepth++ == 0) ++all.pass;
}

ZorFolderPass::~ZorFolderPass() { --Indexes().passDepth; }
