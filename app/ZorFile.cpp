#include "app/ZorFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/TextCase.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "gfx/Blit.h"
#include "gfx/Surface.h"
#include "gfx/TgaFile.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

// Function statics, so that paths are right even during static initialisation.
const CString& DataPath() {
  static const CString path("Datas\\");
  return path;
}
CString& DiscRoot() {
  static CString root;
  return root;
}

// Streams still open, in the order they were opened, with the path each was opened under.
std::vector<std::pair<ZorFileHandle, CString>>& OpenFiles() {
  static std::vector<std::pair<ZorFileHandle, CString>> files;
  return files;
}

bool IsFla() { return ZorMain_GetEdition() == "FLA"; }

// The common folders: "cd0\" in front in the FLA edition.
CString CommonPrefix() { return IsFla() ? CString("cd0\\") : CString(); }
// The disc-set folders: the disc root in front in the FLA edition.
CString DiscPrefix() { return IsFla() ? DiscRoot() : CString(); }

CString Build(const char* builder, const CString& prefix, const char* folder, const CString& name) {
  if (!ZorFile_IsSafeName(name)) {
    ZorError_Warning("%s() : nom de fichier refuse : %s", builder, name.c_str());
    return CString();
  }
  return prefix + DataPath() + CString(folder) + name;
}

// Names not found as spelled are looked for without regard to case in an index of their folder:
// the folder's names read once, sorted by their folded form, and read again when the folder's
// stamp (identity, entries' and status's change times) moves. A lookup then costs the same
// whatever the folder holds.
//
// Most bytes every folder's index together holds (each name with its NUL, and four bytes to sort
// it): the least recently used go past it, and a folder whose names alone go past it is not
// indexed (told once): only names spelled as asked are found there. At the bound (some 370,000
// names of 17 characters) a folder's read and sort take about 0.4 s; the read looks at quit
// requests as it goes.
constexpr uint64_t kFolderIndexBytes = uint64_t{8} << 20;
// File times are kept at their file system's granularity (a clock tick on most, a second or two on
// older ones and FAT): a folder read within that time of its last change may change again under the
// same stamp. Its index then serves the lookup at hand, and the next one reads the folder again,
// until a read finds the last change older than this. A folder whose time is ahead of the clock by
// more than that (a clock set back, a medium written in another time zone) cannot take that time
// again from a change until the clock reaches it: its index serves every lookup until its stamp
// moves or the clock gets there. One a little ahead (a time rounded up, a server's clock) is as
// near as one just changed.
//
// Times in whole milliseconds or coarser (FAT's 2-second steps, exFAT's, many FUSE mounts': the
// root of a FUSE mount of FAT has no time at all, and exFAT through FUSE does not move a folder's
// time for a rename) cannot tell a change from the next one in the same step, nor do they always
// move: such a folder is read again at every lookup. Those file systems hold few names a folder.
// The program's own changes enter its folder's index at once besides.
constexpr int64_t kStampGranularityNs = 2'000'000'000;

struct FolderIndex {
  platform::FolderStamp stamp;
  int64_t listedAt = 0;  // the file clock when the folder was read
  bool settled = false;
  bool tooLarge = false;
  std::string names;            // each name followed by a NUL
  std::vector<uint32_t> order;  // where each name starts, by folded name, then by byte order
  uint64_t lastUse = 0;
  uint64_t Bytes() const { return names.size() + order.size() * sizeof(uint32_t); }
  std::string_view At(uint32_t offset) const { return std::string_view(names.data() + offset); }
};

struct FolderIndexes {
  std::map<std::string, FolderIndex> folders;  // by the folder's path on disk as lookups spell it
  uint64_t bytes = 0;
  uint64_t uses = 0;
};

FolderIndexes& Indexes() {
  static FolderIndexes indexes;
  return indexes;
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

// Whether a stamp's times carry more than whole milliseconds: a file system that keeps fine times,
// where a change after the stamp was read gives a later time.
bool FineTimes(const platform::FolderStamp& stamp) {
  return stamp.modified % 1'000'000 != 0 || stamp.changed % 1'000'000 != 0;
}

// The index of `folder` (a path on disk, empty for the working folder), read again when it is
// out of date; null when no folder is there or a quit request stopped its reading.
const FolderIndex* IndexOf(const std::string& folder) {
  FolderIndexes& all = Indexes();
  auto it = all.folders.find(folder);
  platform::FolderStamp stamp;
  if (!platform::StampFolder(folder, stamp)) {
    if (it != all.folders.end()) Forget(all, it);
    return nullptr;
  }
  // The clock is read after the stamp: a change made since the index was read and before the stamp
  // was taken carries a time no later than it.
  if (it != all.folders.end() && it->second.stamp == stamp && FineTimes(stamp) &&
      (it->second.settled || (stamp.modified > it->second.listedAt + kStampGranularityNs &&
                              stamp.modified > platform::FileClockNow()))) {
    it->second.lastUse = ++all.uses;
    return &it->second;
  }
  if (it != all.folders.end()) Forget(all, it);
  FolderIndex index;
  index.stamp = stamp;
  const int64_t started = platform::FileClockNow();
  index.listedAt = started;
  const platform::FolderList read = platform::ListFolder(folder, index.names, kFolderIndexBytes);
  if (read == platform::FolderList::kNoFolder || read == platform::FolderList::kQuit) return nullptr;
  size_t count = 0;
  for (const char c : index.names) count += c == '\0' ? 1 : 0;
  if (read == platform::FolderList::kTooLarge || index.names.size() + count * sizeof(uint32_t) > kFolderIndexBytes) {
    ZorError_Warning("ZorFile : dossier %s : plus de %llu octets de noms, seuls les noms ecrits tels quels y sont trouves",
                     folder.empty() ? "." : folder.c_str(), static_cast<unsigned long long>(kFolderIndexBytes));
    std::string().swap(index.names);
    std::vector<uint32_t>().swap(index.order);
    // Read again only once the folder changes: reading it costs as much each time.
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
    index.settled = stamp.modified < started - kStampGranularityNs;
  }
  // The least recently used indexes make room.
  while (!all.folders.empty() && all.bytes + index.Bytes() > kFolderIndexBytes)
    Forget(all, std::min_element(all.folders.begin(), all.folders.end(), [](const auto& a, const auto& b) {
             return a.second.lastUse < b.second.lastUse;
           }));
  index.lastUse = ++all.uses;
  all.bytes += index.Bytes();
  return &all.folders.insert_or_assign(folder, std::move(index)).first->second;
}

// The folder part of a path on disk as NativePath builds it, the key of its index: up to and with
// the last slash, empty for a name in the working folder.
std::string FolderKey(const std::string& native) {
  const size_t slash = native.rfind('/');
  return slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
}

// The file `native` now stands (`present`) or is gone, by the program's own doing: the index of its
// folder, when it has one, takes the change, so a lookup finds what the program just made even
// where the folder's stamp does not move.
void NoteOwnEntry(const std::string& native, bool present) {
  FolderIndexes& all = Indexes();
  const auto it = all.folders.find(FolderKey(native));
  if (it == all.folders.end() || it->second.tooLarge) return;
  FolderIndex& index = it->second;
  const std::string name = native.substr(FolderKey(native).size());
  if (name.empty() || name.find('\0') != std::string::npos) return;
  auto at = std::lower_bound(index.order.begin(), index.order.end(), name, [&index](uint32_t offset, const std::string& n) {
    const std::string_view x = index.At(offset);
    const int folded = CompareFolded(x, n);
    return folded != 0 ? folded < 0 : x < std::string_view(n);
  });
  const bool listed = at != index.order.end() && index.At(*at) == name;
  if (present == listed) return;
  const uint64_t before = index.Bytes();
  if (present) {
    // Past the bound the index is dropped: the next lookup reads the folder.
    if (all.bytes + name.size() + 1 + sizeof(uint32_t) > kFolderIndexBytes ||
        index.names.size() + name.size() + 1 > std::numeric_limits<uint32_t>::max()) {
      Forget(all, it);
      return;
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
}

// One change of the program's own to the entries of the folder of a path on disk (a file made,
// renamed or removed), told to the index once made. An index that was the folder's whole before it
// is so after it, with the folder's stamp read on either side: where no other change came between,
// the stamp read after stands for the folder as the index now holds it, and the file system's fine
// times make any later change move it. The program's own writes then cost no new reading of a
// large folder. (A change another program made in the instant between the two reads would go
// unseen until the folder changes again; nothing is ever written over on that account.)
class OwnChange {
 public:
  explicit OwnChange(const std::string& native) : folder_(FolderKey(native)) {
    stamped_ = platform::StampFolder(folder_, before_);
  }
  // `made` now stands and `gone` is gone (either may be empty).
  void Done(const std::string& made, const std::string& gone = {}) {
    FolderIndexes& all = Indexes();
    const auto it = all.folders.find(folder_);
    const bool whole = it != all.folders.end() && it->second.settled && !it->second.tooLarge &&
                       it->second.stamp == before_ && FineTimes(before_);
    if (!gone.empty()) NoteOwnEntry(gone, false);
    if (!made.empty()) NoteOwnEntry(made, true);
    platform::FolderStamp after;
    const auto kept = all.folders.find(folder_);
    if (!whole || !stamped_ || kept == all.folders.end() || !platform::StampFolder(folder_, after)) return;
    if (after != before_ && FineTimes(after)) kept->second.stamp = after;
  }

 private:
  std::string folder_;
  platform::FolderStamp before_;
  bool stamped_ = false;
};

// The first of the index's names whose folded form begins as `name`'s first `most` characters do.
std::vector<uint32_t>::const_iterator FirstFolded(const FolderIndex& index, std::string_view name, size_t most) {
  return std::lower_bound(index.order.begin(), index.order.end(), name, [&](uint32_t at, std::string_view n) {
    return CompareFolded(index.At(at), n, most) < 0;
  });
}

// The entry of `folder` that matches `name` without regard to case; the first in byte order when
// several do. Empty when none does.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  const FolderIndex* index = IndexOf(folder);
  if (!index) return {};
  const auto it = FirstFolded(*index, name, std::string_view::npos);
  return it != index->order.end() && CompareFolded(index->At(*it), name) == 0 ? std::string(index->At(*it))
                                                                                : std::string();
}

// Whether a regular file opens at `path`, without keeping it: for the open tests.
bool Opens(const CString& path) {
  const int fd = ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "ZorFile_Exists()");
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

const CString& ZorFile_GetDataPath() { return DataPath(); }

void ZorFile_NoteOwnEntry(const std::string& native, bool present) { NoteOwnEntry(native, present); }

void ZorFile_SetDiscRoot(const CString& root) { DiscRoot() = CString(root.c_str()); }
const CString& ZorFile_GetDiscRoot() { return DiscRoot(); }

CString ZorFile_GetWamPath(const CString& name) {
  return Build("ZorFile_GetWamPath", CommonPrefix(), "wam\\", name);
}
CString ZorFile_GetSfxPath(const CString& name) {
  return Build("ZorFile_GetSfxPath", CommonPrefix(), "sfx\\", name);
}
CString ZorFile_GetVoixPath(const CString& name) {
  return Build("ZorFile_GetVoixPath", CommonPrefix(), "loc\\voix\\",
               ZorMain_GetVoiceLanguageFolder() + name);
}
CString ZorFile_GetVoixPathLang(const CString& language, const CString& name) {
  return Build("ZorFile_GetVoixPathLang", CommonPrefix(), "loc\\voix\\", language + name);
}
CString ZorFile_GetMenuDescPath(const CString& name) {
  return Build("ZorFile_GetMenuDescPath", CommonPrefix(), "menu\\desc\\", name);
}
CString ZorFile_GetSprPath(const CString& name) {
  return Build("ZorFile_GetSprPath", CommonPrefix(), "spr\\", name);
}
CString ZorFile_GetScenarPath(const CString& name) {
  return Build("ZorFile_GetScenarPath", CommonPrefix(), "scenar\\", name);
}
CString ZorFile_GetMenuSprPath(const CString& name) {
  return ZorFile_GetMenuSprPathWidth(name, ZorDisplay_GetScreenWidth());
}
CString ZorFile_GetMenuSprPathWidth(const CString& name, int width) {
  const std::string folder = "menu\\spr_" + std::to_string(width) + "\\32bits\\";
  return Build("ZorFile_GetMenuSprPath", CommonPrefix(), folder.c_str(), name);
}
CString ZorFile_GetTextPath(const CString& name) {
  return Build("ZorFile_GetTextPath", CommonPrefix(), "loc\\text\\",
               ZorMain_GetSubtitleLanguageFolder() + name);
}
CString ZorFile_GetTextPathLang(const CString& language, const CString& name) {
  return Build("ZorFile_GetTextPathLang", CommonPrefix(), "loc\\text\\", language + name);
}
CString ZorFile_GetPuzzlesPath(const CString& name) {
  return Build("ZorFile_GetPuzzlesPath", DiscPrefix(), "puzzles\\", name);
}
CString ZorFile_GetWarpPath(const CString& name) {
  return Build("ZorFile_GetWarpPath", DiscPrefix(), "warp\\", name);
}
CString ZorFile_GetMusicPath(const CString& name) {
  return Build("ZorFile_GetMusicPath", DiscPrefix(), "music\\", name);
}
CString ZorFile_GetSpwPath(const CString& name) {
  return Build("ZorFile_GetSpwPath", DiscPrefix(), "spw\\", name);
}
CString ZorFile_GetBinkPath(const CString& name) {
  return Build("ZorFile_GetBinkPath", DiscPrefix(), "bink\\", name);
}
CString ZorFile_GetBinkLocPath(const CString& name) {
  return Build("ZorFile_GetBinkLocPath", DiscPrefix(), "loc\\bink\\",
               ZorMain_GetVoiceLanguageFolder() + name);
}
CString ZorFile_GetBinkTrajPath(const CString& name) {
  return Build("ZorFile_GetBinkTrajPath", DiscPrefix(), "binktraj\\", name);
}
CString ZorFile_GetBinkDialPath(const CString& name) {
  return Build("ZorFile_GetBinkDialPath", DiscPrefix(), "binkdial\\", name);
}
CString ZorFile_GetMapPath(const CString& name) {
  return Build("ZorFile_GetMapPath", DiscPrefix(), "map\\", name);
}
CString ZorFile_GetSpfPath(const CString& name) {
  return Build("ZorFile_GetSpfPath", DiscPrefix(), "spf\\", name);
}
CString ZorFile_GetSavePath(const CString& name) {
  return Build("ZorFile_GetSavePath", CString(), "save\\", name);
}
CString ZorFile_GetLogPath(const CString& name) {
  return Build("ZorFile_GetLogPath", CString(), "", name);
}

bool ZorFile_IsSafeName(const CString& name) {
  const std::string_view text(name.c_str());
  if (!text.empty() && (text[0] == '\\' || text[0] == '/')) return false;
  if (text.size() >= 2 && text[1] == ':') return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string ZorFile_AbsoluteNativePath(const CString& path) {
  const std::string native = ZorFile_NativePath(path);
  std::error_code ec;
  const fs::path absolute = fs::absolute(native, ec);
  return ec ? native : absolute.lexically_normal().string();
}

std::string ZorFile_NativePath(const CString& path) {
  std::string text(path.c_str());
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string out;
  size_t start = 0;
  if (!text.empty() && text[0] == '/') {
    out = "/";
    start = 1;
  }
  // Once a component is missing, nothing below it can be found either.
  bool found = true;
  while (start < text.size()) {
    size_t end = text.find('/', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string component = text.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (found && component != "." && component != "..") {
      std::error_code ec;
      if (!fs::exists(out + component, ec)) {
        const std::string match = FindNoCase(out, component);
        if (match.empty())
          found = false;
        else
          component = match;
      }
    }
    out += component;
    if (!last) out += '/';
  }
  return out;
}

bool ZorFile_ListFolder(const CString& folder, std::string_view prefix, std::vector<std::string>& names) {
  names.clear();
  const FolderIndex* index = IndexOf(ZorFile_NativePath(folder));
  if (!index || index->tooLarge) return false;
  for (auto it = FirstFolded(*index, prefix, prefix.size());
       it != index->order.end() && CompareFolded(index->At(*it), prefix, prefix.size()) == 0; ++it)
    if (names.empty() || CompareFolded(names.back(), index->At(*it)) != 0) names.emplace_back(index->At(*it));
  return true;
}

int ZorFile_OpenDescriptor(const CString& path, uint64_t maxBytes, const char* caller, uint64_t* size,
                           std::string* refusal) {
  if (size) *size = 0;
  const std::string native = ZorFile_NativePath(path);
  if (native.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::string error;
  uint64_t bytes = 0;
  const int fd = platform::OpenRegularFile(native, maxBytes, error, &bytes);
  if (fd >= 0) {
    if (size) *size = bytes;
    return fd;
  }
  // The warning may change errno, which tells the callers a missing file from a refused one.
  const int cause = errno;
  if (!ZorFile_IsMissing(cause)) {
    const std::string why = cause == EFBIG ? std::to_string(bytes) + " octets, au plus " + std::to_string(maxBytes)
                                           : error;
    if (refusal)
      *refusal = why;
    else
      ZorError_Warning("%s : fichier %s refuse : %s.", caller, path.c_str(), why.c_str());
  }
  errno = cause;
  return -1;
}

ZorFileHandle ZorFile_Open(const CString& path) {
  return ZorFile_OpenOn(ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "ZorFile_Open()"), path);
}

ZorFileHandle ZorFile_OpenOn(int fd, const CString& path) {
  if (fd < 0) return nullptr;
  std::unique_ptr<std::istream> stream = platform::InputOnDescriptor(fd);
  if (!stream) return nullptr;
  OpenFiles().emplace_back(stream.get(), CString(path.c_str()));
  return stream.release();
}

void ZorFile_Close(ZorFileHandle& handle) {
  if (!handle) return;
  auto& files = OpenFiles();
  std::erase_if(files, [&](const auto& entry) { return entry.first == handle; });
  delete handle;
  handle = nullptr;
}

ZorFileHandle ZorFile_Read(ZorFileHandle handle, void* buffer, size_t count) {
  if (!handle || !buffer || count == 0) {
    ZorError_Warning("ZorFile_Read(%p, %p, %zu)", static_cast<void*>(handle), buffer, count);
    ZorError_FatalBoxNumber(6);
    return handle;
  }
  const auto most = static_cast<size_t>(std::numeric_limits<std::streamsize>::max());
  handle->read(static_cast<char*>(buffer), static_cast<std::streamsize>(std::min(count, most)));
  return handle;
}

int64_t ZorFile_GetSize(ZorFileHandle handle) {
  if (!handle) return 0;
  const std::streampos position = handle->tellg();
  handle->seekg(0, std::ios::end);
  const std::streamoff size = handle->tellg();
  handle->seekg(position);
  return std::max<std::streamoff>(size, -1);
}

int64_t ZorFile_GetFileSize(const CString& path) {
  uint64_t size = 0;
  const int fd = ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "ZorFile_GetFileSize()", &size);
  if (fd < 0) return 0;
  ::close(fd);
  return static_cast<int64_t>(std::min<uint64_t>(size, std::numeric_limits<int64_t>::max()));
}

int64_t ZorFile_Seek(ZorFileHandle handle, int64_t offset, int origin) {
  if (!handle) return -1;
  const std::ios_base::seekdir dir =
      origin == 1 ? std::ios::cur : origin == 2 ? std::ios::end : std::ios::beg;
  handle->seekg(offset, dir);
  return std::max<std::streamoff>(handle->tellg(), -1);
}

bool ZorFile_Exists(const CString& path) { return Opens(path); }

bool ZorFile_CanOpen(const CString& path) { return Opens(path); }

bool ZorFile_IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

bool ZorFile_IsFolder(const CString& path) {
  std::error_code ec;
  return !path.IsEmpty() && fs::is_directory(ZorFile_NativePath(path), ec);
}

int ZorFile_OpenHereOrOnDisc(const CString& path, uint64_t maxBytes, const char* caller, CString& found) {
  found = CString();
  int fd = ZorFile_OpenDescriptor(path, maxBytes, caller);
  if (fd >= 0) {
    found = CString(path.c_str());
    return fd;
  }
  // Something refused at the name was told once; only a name with nothing there is looked for
  // on the disc.
  if (!ZorFile_IsMissing(errno)) return -1;
  const CString onDisc = DiscRoot() + path;
  fd = ZorFile_OpenDescriptor(onDisc, maxBytes, caller);
  if (fd >= 0) found = onDisc;
  return fd;
}

CString ZorFile_GetHandleName(ZorFileHandle handle) {
  if (!handle) return CString();
  for (const auto& [stream, path] : OpenFiles())
    if (stream == handle) return CString(path.c_str());
  return CString();
}

bool ZorFile_LoadFile(const CString& path, void* buffer, size_t count) {
  ZorFileHandle handle = ZorFile_Open(path);
  if (!handle) return false;
  ZorFile_Read(handle, buffer, count);
  ZorFile_Close(handle);
  return true;
}

namespace {
// The tests' write fault: writes to a file whose name on disk ends with `nameEnd` fail with
// `error` once `afterBytes` bytes were written to it.
struct WriteFault {
  int64_t afterBytes = -1;
  int error = EIO;
  std::string nameEnd;
};
WriteFault g_writeFault;
// The tests' stand-in for a file system without the no-replace rename and without links: the
// error each gives (0: the system's call is made).
int g_noReplaceRenameFault = 0;
int g_linkFault = 0;

bool SyncFolderEntries(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  const int error = errno;
  ::close(dir);
  errno = error;
  return ok;
}

ZorFileFolderSync& FolderSync() {
  static ZorFileFolderSync sync;
  return sync;
}
}  // namespace

void ZorFile_SetReplaceFault(int64_t failAfterBytes, int error, std::string nameEnd) {
  g_writeFault = WriteFault{failAfterBytes, error, std::move(nameEnd)};
}
void ZorFile_SetFolderSync(ZorFileFolderSync sync) { FolderSync() = std::move(sync); }
void ZorFile_SetNoReplaceRenameFault(int renameError, int linkError) {
  g_noReplaceRenameFault = renameError;
  g_linkFault = linkError;
}

namespace {
// The name claimed by an exclusive create, which a taken name refuses as the other ways do, and the
// file renamed over that claim, the program's own. The claim is locked from its create to the
// rename, so that another run's sweep of claims a kill left (ZorFile_RemoveStaleTemporaries) leaves
// it alone; one that sweep took in the instant before the lock is claimed again.
bool RenameOverClaim(const std::string& from, const std::string& to) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (claim < 0) return false;
    int locked;
    do locked = ::flock(claim, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    // Without locks on the file system a sweep cannot take the claim either.
    struct stat held {}, named {};
    if (::fstat(claim, &held) != 0 || held.st_nlink == 0 || ::lstat(to.c_str(), &named) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
      ::close(claim);
      continue;
    }
    const bool renamed = std::rename(from.c_str(), to.c_str()) == 0;
    const int cause = errno;
    // Still the locked claim: no other run removes or replaces it.
    if (!renamed) ::unlink(to.c_str());
    ::close(claim);
    errno = cause;
    return renamed;
  }
  errno = EAGAIN;
  return false;
}
}  // namespace

namespace {
// ZorFile_RenameNoReplace; `claimed` tells whether the name was taken by a claim.
bool RenameNoReplace(const std::string& from, const std::string& to, bool& claimed) {
  claimed = false;
  int renamed = -1;
  if (g_noReplaceRenameFault != 0)
    errno = g_noReplaceRenameFault;
  else
    renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (renamed == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename (a FUSE mount, an old kernel): a new link is refused at a
  // taken name just as it, and once it stands the old name goes. Should that removal fail, the
  // file stands at both names, written whole at the one asked for.
  int linked = -1;
  if (g_linkFault != 0)
    errno = g_linkFault;
  else
    linked = ::link(from.c_str(), to.c_str());
  if (linked == 0) {
    ::unlink(from.c_str());
    return true;
  }
  // Nor links (FAT and exFAT through FUSE answer EPERM): the name is claimed.
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  claimed = true;
  return RenameOverClaim(from, to);
}
}  // namespace

bool ZorFile_RenameNoReplace(const std::string& from, const std::string& to) {
  bool claimed = false;
  return RenameNoReplace(from, to, claimed);
}

bool ZorFile_WriteAll(int fd, std::string_view bytes, const std::string& native, uint64_t& written) {
  const bool faulty = g_writeFault.afterBytes >= 0 && native.ends_with(g_writeFault.nameEnd);
  while (!bytes.empty()) {
    size_t part = bytes.size();
    if (faulty) {
      const auto most = static_cast<uint64_t>(g_writeFault.afterBytes);
      if (written >= most) {
        errno = g_writeFault.error;
        return false;
      }
      part = static_cast<size_t>(std::min<uint64_t>(part, most - written));
    }
    const ssize_t n = ::write(fd, bytes.data(), part);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<uint64_t>(n);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

CString ZorFile_NumberedName(const CString& path, int number) {
  if (number <= 1) return CString(path.c_str());
  const std::string text(path.c_str());
  const size_t slash = text.find_last_of("\\/");
  const size_t dot = text.rfind('.');
  const size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? text.size() : dot;
  return CString(text.substr(0, at) + "_" + std::to_string(number) + text.substr(at));
}

namespace {
// What the program's own temporary files carry after the name they stand in for, before the six
// characters mkstemps picks: a user's file does not end that way by chance.
constexpr std::string_view kTemporaryMark = ".zorvania-part-";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kRandomPart = 6;

// A temporary file beside `native`, made and locked (flock) by this run: another copy of the
// program running at the same time (two may, with different runtime folders) sees the lock and
// leaves it alone while it is written. -1 with errno set when none can be made.
int MakeLockedTemporary(const std::string& native, std::string& temporary) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = native + std::string(kTemporaryMark) + "XXXXXX" + std::string(kTemporaryEnd);
    OwnChange created(native);
    const int fd = mkstemps(temporary.data(), static_cast<int>(kTemporaryEnd.size()));
    if (fd < 0) return -1;
    created.Done(temporary);
    struct stat st {};
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    // Removed as abandoned by another run in the instant before the lock: made again.
    if (locked == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    NoteOwnEntry(temporary, false);
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Removes this run's temporary file, which a write that failed leaves.
void RemoveTemporary(const std::string& temporary) {
  OwnChange removed(temporary);
  if (::unlink(temporary.c_str()) == 0) removed.Done({}, temporary);
}

// Writes the chunks `next` gives into a new locked temporary file beside `native`, flushed and
// closed with every step checked. Gives the descriptor that still holds the lock (the caller
// closes it once the file is renamed), or -1 after a warning, with no temporary left.
int WriteTemporary(const std::string& native, const ZorFileChunks& next, std::string& temporary) {
  const int fd = MakeLockedTemporary(native, temporary);
  if (fd < 0) {
    ZorError_Warning("ZorFile_ReplaceFile() : creation impossible dans le dossier de %s : %s", native.c_str(),
                     std::strerror(errno));
    return -1;
  }
  // mkstemps makes the file private; a saved file is readable as the others are.
  fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  // The lock lives as long as a descriptor of the open file does: this one, past the close below.
  const int lock = ::dup(fd);
  uint64_t done = 0;
  const char* step = lock < 0 ? "verrou" : nullptr;
  while (!step) {
    std::string_view chunk;
    if (!next(chunk))
      step = "lecture";
    else if (chunk.empty())
      break;
    else if (!ZorFile_WriteAll(fd, chunk, native, done))
      step = "ecriture";
  }
  if (!step && ::fsync(fd) != 0) step = "vidage";
  int cause = errno;
  if (::close(fd) != 0 && !step) {
    step = "fermeture";
    cause = errno;
  }
  if (!step) return lock;
  ZorError_Warning("ZorFile_ReplaceFile() : %s impossible pour %s : %s", step, native.c_str(), std::strerror(cause));
  RemoveTemporary(temporary);
  if (lock >= 0) ::close(lock);
  return -1;
}

// The rename is only lasting once the folder is written out too: without this a power loss after
// the file was reported written could bring the old one back.
void SyncFolderOf(const std::string& native) {
  std::string folder = fs::path(native).parent_path().string();
  if (folder.empty()) folder = ".";
  const ZorFileFolderSync& sync = FolderSync();
  if (!(sync ? sync(folder) : SyncFolderEntries(folder)))
    ZorError_Warning("ZorFile_ReplaceFile() : vidage du dossier impossible pour %s : %s", native.c_str(),
                     std::strerror(errno));
}
}  // namespace

bool ZorFile_ReplaceFileFrom(const CString& path, const ZorFileChunks& next) {
  const std::string native = ZorFile_NativePath(path);
  if (native.empty()) {
    ZorError_Warning("ZorFile_ReplaceFile() : chemin refuse : %s", path.c_str());
    return false;
  }
  std::string temporary;
  const int lock = WriteTemporary(native, next, temporary);
  if (lock < 0) return false;
  OwnChange change(native);
  const bool renamed = std::rename(temporary.c_str(), native.c_str()) == 0;
  if (!renamed) {
    ZorError_Warning("ZorFile_ReplaceFile() : renommage impossible pour %s : %s", native.c_str(), std::strerror(errno));
    RemoveTemporary(temporary);
  }
  ::close(lock);
  if (!renamed) return false;
  change.Done(native, temporary);
  SyncFolderOf(native);
  return true;
}

namespace {
void Sweep(const std::string& native, const ZorFileClaimName& stale, const ZorFileClaimName& claims);
}  // namespace

CString ZorFile_WriteNewFileFrom(const CString& path, const ZorFileChunks& next, const ZorFileNameFor& nameFor,
                                 const ZorFileClaimName& claims) {
  const std::string native = ZorFile_NativePath(path);
  if (native.empty()) {
    ZorError_Warning("ZorFile_ReplaceFile() : chemin refuse : %s", path.c_str());
    return CString();
  }
  std::string temporary;
  const int lock = WriteTemporary(native, next, temporary);
  if (lock < 0) return CString();
  // Renamed without replacing: a name taken is left as it is and the next one tried. The first
  // name was found before the temporary file moved its folder's stamp, so that the file's own
  // temporary costs no new reading of the folder.
  CString made;
  std::string madeNative, tried = native;
  int error = EEXIST;
  bool claimed = false;
  for (int number = 1; number <= kZorFileNewNameTries && error == EEXIST; ++number) {
    const CString candidate =
        number == 1 ? CString(path.c_str()) : nameFor ? nameFor(number) : ZorFile_NumberedName(path, number);
    if (candidate.IsEmpty()) break;
    tried = number == 1 ? native : ZorFile_NativePath(candidate);
    OwnChange change(tried);
    if (RenameNoReplace(temporary, tried, claimed)) {
      change.Done(tried, temporary);
      made = candidate;
      madeNative = tried;
      break;
    }
    error = errno;
  }
  if (made.IsEmpty()) {
    // Every name taken, or the one tried refused for another cause, which is told with it.
    if (error == EEXIST)
      ZorError_Warning("ZorFile_ReplaceFile() : aucun nom libre pour %s : %s", native.c_str(), std::strerror(error));
    else
      ZorError_Warning("ZorFile_ReplaceFile() : renommage impossible pour %s : %s", tried.c_str(),
                       std::strerror(error));
    RemoveTemporary(temporary);
  }
  ::close(lock);
  if (made.IsEmpty()) return made;
  SyncFolderOf(madeNative);
  // Where names are claimed, a kill may have left a claim empty: those of the kind are swept.
  if (claimed && claims) Sweep(madeNative, {}, claims);
  return made;
}

bool ZorFile_ReplaceFile(const CString& path, const void* buffer, size_t count) {
  if (count > 0 && !buffer) {
    ZorError_Warning("ZorFile_ReplaceFile() : chemin refuse : %s", path.c_str());
    return false;
  }
  std::string_view rest(static_cast<const char*>(buffer), count);
  return ZorFile_ReplaceFileFrom(path, [&](std::string_view& chunk) {
    chunk = rest;
    rest = {};
    return true;
  });
}

namespace {
// Whether the folder open at `dir` lies inside the program's folder (the working folder), once
// every link on the way is resolved.
bool InsideGameFolder(int dir) {
  std::error_code ec;
  const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(dir), ec);
  if (ec) return false;
  const fs::path game = fs::canonical(fs::current_path(ec), ec);
  if (ec) return false;
  const auto [gameEnd, realAt] = std::mismatch(game.begin(), game.end(), real.begin(), real.end());
  return gameEnd == game.end();
}
}  // namespace

namespace {
// Removes the temporary `name` of the folder open at `dir` when it is a regular file of this user
// that no run is writing: one still being written is locked by the copy of the program writing it.
// A claim (`emptyOnly`) is removed only while it is still empty: once a file is renamed over it, the
// name holds a save.
bool RemoveIfAbandoned(int dir, const std::string& name, bool emptyOnly) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held {}, named {};
  bool removed = false;
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
      (!emptyOnly || held.st_size == 0) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
      (!emptyOnly || held.st_size == 0) && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    removed = ::unlinkat(dir, name.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}
}  // namespace

namespace {
// Removes from the folder of `native` the abandoned temporaries whose names `stale` accepts and the
// empty claims left at the names `claims` accepts (either may be null).
void Sweep(const std::string& native, const ZorFileClaimName& stale, const ZorFileClaimName& claims) {
  std::string folder = fs::path(native).parent_path().string();
  if (folder.empty()) folder = ".";
  // The folder is opened once and every look and removal goes through that descriptor, so a link
  // swapped in on the way cannot lead the removals elsewhere.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  if (!InsideGameFolder(dir)) {
    ::close(dir);
    return;
  }
  std::vector<std::string> temporaries, empty;
  const auto look = [&](std::string_view name) {
    if (stale && stale(name)) {
      temporaries.emplace_back(name);
    } else if (claims && claims(name)) {
      // Only an empty file is looked at closer: a save or a copy has its bytes.
      struct stat st {};
      if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_size == 0)
        empty.emplace_back(name);
    }
  };
  // The names from the folder's index, which lookups keep whole (read again when it may not be),
  // else from the folder itself.
  if (const FolderIndex* index = IndexOf(FolderKey(native)); index && !index->tooLarge) {
    for (const uint32_t at : index->order) look(index->At(at));
  } else {
    const int listed = ::dup(dir);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
      if (listed >= 0) ::close(listed);
      ::close(dir);
      return;
    }
    while (const dirent* entry = ::readdir(entries))
      if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) look(entry->d_name);
    ::closedir(entries);
  }
  const std::string key = FolderKey(native);
  for (const std::string& name : temporaries)
    if (RemoveIfAbandoned(dir, name, false)) {
      NoteOwnEntry(key + name, false);
      ZorDebug_Log("ZorFile : fichier temporaire abandonne supprime : %s/%s", folder.c_str(), name.c_str());
    }
  for (const std::string& name : empty)
    if (RemoveIfAbandoned(dir, name, true)) {
      NoteOwnEntry(key + name, false);
      ZorDebug_Log("ZorFile : nom reserve abandonne libere : %s/%s", folder.c_str(), name.c_str());
    }
  ::close(dir);
}
}  // namespace

void ZorFile_RemoveStaleTemporaries(const CString& path, const std::string& suffix) {
  const std::string tail = suffix + std::string(kTemporaryMark);
  const size_t after = kRandomPart + kTemporaryEnd.size();
  Sweep(ZorFile_NativePath(path), [&](std::string_view name) {
    return name.size() >= tail.size() + after + 1 && name.ends_with(kTemporaryEnd) &&
           name.substr(name.size() - after - tail.size(), tail.size()) == tail;
  }, nullptr);
}

bool ZorFile_LoadTgaFile(const CString& path, CMipMapSurface& surface, const CPixelFormat& format) {
  return ZorFile_LoadTgaDescriptor(ZorFile_OpenTga(path), path, surface, format);
}

int ZorFile_OpenTga(const CString& path) {
  return ZorFile_OpenDescriptor(path, kTgaMaxFileBytes, "ZorFile_LoadTgaFile()");
}

bool ZorFile_LoadTgaDescriptor(int fd, const CString& path, CMipMapSurface& surface, const CPixelFormat& format) {
  if (fd < 0) return false;
  const std::unique_ptr<std::istream> handle = platform::InputOnDescriptor(fd);
  if (!handle) return false;
  // The picture is checked before the caller's surface is touched. One already in the caller's
  // format is read straight into its surface; any other is read in its own format and converted,
  // that copy freed on return.
  TgaHeader header;
  TgaLoad result = TgaLoad::kCannotOpen;
  CMipMapSurface picture;
  bool direct = false;
  if (ReadTgaHeader(*handle, header)) {
    direct = header.GetPixelFormat() == format;
    result = LoadTgaPixels(*handle, header, direct ? surface : picture);
  }
  if (result == TgaLoad::kPalette) {
    ZorError_Warning("ZorFile_LoadTgaFile() : la TGA %s est au format palette.", path.c_str());
  } else if (result == TgaLoad::kTooLarge) {
    ZorError_Warning("ZorFile_LoadTgaFile() : TGA %s refusee : %ux%u, au plus %u de cote.", path.c_str(),
                     unsigned{header.width}, unsigned{header.height}, kTgaMaxSide);
  }
  if (result != TgaLoad::kOk) return false;
  if (direct) return true;
  surface.Create(picture.width, picture.height, format, 0, 1);
  BlitSurface(surface, picture);
  return true;
}

bool ZorFile_ReadFile(const CString& path, std::string& bytes, uint64_t maxBytes, const char* caller) {
  bytes.clear();
  uint64_t size = 0;
  const int fd = ZorFile_OpenDescriptor(path, maxBytes, caller, &size);
  if (fd < 0) return false;
  std::string error;
  const bool read = platform::ReadDescriptor(fd, size, bytes, error, maxBytes);
  ::close(fd);
  if (!read) {
    // A read that a quit request stopped ends as the quit.
    ZorMain_QuitIfPending();
    ZorError_Warning("%s : lecture de %s impossible : %s.", caller, path.c_str(), error.c_str());
    errno = EIO;
  }
  return read;
}

namespace {

bool LoadText(const CString& path, CString& text, uint64_t maxBytes, bool tellMissing) {
  std::string bytes;
  if (!ZorFile_ReadFile(path, bytes, maxBytes, "ZorFile_LoadTextFile()")) {
    // A refusal was told by the open; a file that is not there is told here.
    if (tellMissing && ZorFile_IsMissing(errno))
      ZorError_Warning("ZorFile_LoadTextFile() : impossible d'ouvrir le fichier %s.", path.c_str());
    return false;
  }
  if (bytes.empty()) {
    text = CString();
    errno = 0;
    return false;
  }
  // A NUL byte in the file ends the text there.
  text = CString(bytes.c_str());
  return true;
}

}  // namespace

bool ZorFile_LoadTextFile(const CString& path, CString& text, uint64_t maxBytes) {
  return LoadText(path, text, maxBytes, true);
}

bool ZorFile_LoadOptionalTextFile(const CString& path, CString& text, uint64_t maxBytes) {
  return LoadText(path, text, maxBytes, false);
}

size_t ZorFile_GetOpenCount() { return OpenFiles().size(); }

void ZorFile_MainClose() {
  const auto& files = OpenFiles();
  ZorDebug_Log("ZorFile_MainClose(): -----------------------------------------------");
  ZorDebug_Log("Nombre de fichiers non fermes : %zu", files.size());
  for (const auto& [stream, path] : files)
    ZorDebug_Log("%p : %s", static_cast<void*>(stream), path.c_str());
  ZorDebug_Log("%s", std::string(68, '-').c_str());
}
