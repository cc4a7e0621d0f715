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
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFolderIndex.h"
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

// Whether a regular file opens at `path`, without keeping it: for the open tests.
bool Opens(const CString& path) {
  const int fd = ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "ZorFile_Exists()");
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

const CString& ZorFile_GetDataPath() { return DataPath(); }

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
        const std::string match = ZorFolderIndex_FindNoCase(out, component);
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
  return ZorFolderIndex_List(ZorFile_NativePath(folder), prefix, names);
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

// What the program's own temporary files carry after the name they stand in for, before the six
// characters mkstemps picks: a user's file does not end that way by chance. The temporary of a file
// that must not take the place of anything is marked apart: a kill can leave, at the name it stands
// in for, the empty claim of that name (see RenameOverClaim), which the sweep of its temporary frees.
constexpr std::string_view kTemporaryMark = ".zorvania-part-";
constexpr std::string_view kNewFileMark = ".zorvania-new-";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kRandomPart = 6;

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
ZorFileClaimProbe g_claimProbe = nullptr;

ZorFileFolderSync& FolderSync() {
  static ZorFileFolderSync sync;
  return sync;
}

bool SyncFolderEntries(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  const int error = errno;
  ::close(dir);
  errno = error;
  return ok;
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

// Locks the open file `fd`, waiting for the lock (`wait`) or not, then checks that `name`, in the
// folder open as `dir` (AT_FDCWD: `name` is a path), still names that file: another run may have
// removed or replaced it in the instant before the lock. A file system that refuses locks lets no
// run hold one: a waiting caller then goes on unlocked, and one that must not wait gets false.
bool LockStillNamed(int fd, int dir, const std::string& name, bool wait) {
  int locked;
  do locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (locked != 0 && errno == EINTR);
  if (locked != 0 && !(wait && (errno == EOPNOTSUPP || errno == ENOLCK))) return false;
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// A temporary file beside `native` (named after it, with `mark`), made and locked by this run:
// another copy of the program running at the same time (two may, with different runtime folders)
// sees the lock and leaves it alone while it is written. -1 with errno set when none can be made.
int MakeLockedTemporary(const std::string& native, std::string_view mark, std::string& temporary) {
  const std::string folder = ZorFolderIndex_FolderOf(native);
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = native + std::string(mark) + "XXXXXX" + std::string(kTemporaryEnd);
    int fd = -1;
    if (!ZorFolderIndex_Change(folder, [&] {
          fd = mkstemps(temporary.data(), static_cast<int>(kTemporaryEnd.size()));
          return fd >= 0;
        }, temporary))
      return -1;
    // Removed as abandoned by another run in the instant before the lock: made again.
    if (LockStillNamed(fd, AT_FDCWD, temporary, true)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Removes this run's temporary file, which a write that failed leaves.
void RemoveTemporary(const std::string& temporary) {
  ZorFolderIndex_Change(ZorFolderIndex_FolderOf(temporary), [&] { return ::unlink(temporary.c_str()) == 0; }, {},
                        temporary);
}

// Writes the chunks `next` gives into a new locked temporary file beside `native`, flushed and
// closed with every step checked. Gives the descriptor that still holds the lock (the caller
// closes it once the file is renamed), or -1 after a warning, with no temporary left.
int WriteTemporary(const std::string& native, std::string_view mark, const ZorFileChunks& next, std::string& temporary) {
  const int fd = MakeLockedTemporary(native, mark, temporary);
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

// The temporary `temporary` (locked by this run) renamed to a temporary named after `native`, so
// that what a kill leaves names the claim it may leave at `native`. False with errno set.
bool NameTemporaryAfter(std::string& temporary, const std::string& native) {
  std::string renamed;
  const int fd = MakeLockedTemporary(native, kNewFileMark, renamed);
  if (fd < 0) return false;
  // Over the empty file just made, ours; the lock of the written file goes with it.
  const std::string folder = ZorFolderIndex_FolderOf(native);
  const bool moved = ZorFolderIndex_Change(folder, [&] { return std::rename(temporary.c_str(), renamed.c_str()) == 0; },
                                           renamed, temporary);
  const int cause = errno;
  ::close(fd);
  if (!moved) {
    RemoveTemporary(renamed);
    errno = cause;
    return false;
  }
  temporary = renamed;
  return true;
}

// The name claimed by an exclusive create, which a taken name refuses as the other ways do, and the
// file renamed over that claim, the program's own. The claim is locked from its create to the
// rename, so that another run's sweep of claims a kill left leaves it alone; one that sweep took in
// the instant before the lock is claimed again.
bool RenameOverClaim(const std::string& from, const std::string& to) {
  const std::string folder = ZorFolderIndex_FolderOf(to);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int claim = -1;
    if (!ZorFolderIndex_Change(folder, [&] {
          claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
          return claim >= 0;
        }, to))
      return false;
    if (!LockStillNamed(claim, AT_FDCWD, to, true)) {
      ::close(claim);
      continue;
    }
    if (g_claimProbe) g_claimProbe(to);
    const bool renamed =
        ZorFolderIndex_Change(folder, [&] { return std::rename(from.c_str(), to.c_str()) == 0; }, to, from);
    const int cause = errno;
    // Still the locked claim: no other run removes or replaces it.
    if (!renamed) ZorFolderIndex_Change(folder, [&] { return ::unlink(to.c_str()) == 0; }, {}, to);
    ::close(claim);
    errno = cause;
    return renamed;
  }
  errno = EAGAIN;
  return false;
}

// ZorFile_RenameNoReplace; `claimed` tells whether the name was taken by a claim.
bool RenameNoReplace(const std::string& from, const std::string& to, bool& claimed) {
  claimed = false;
  const std::string folder = ZorFolderIndex_FolderOf(to);
  const bool renamed = ZorFolderIndex_Change(folder, [&] {
    if (g_noReplaceRenameFault == 0) return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    errno = g_noReplaceRenameFault;
    return false;
  }, to, from);
  if (renamed) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename (a FUSE mount, an old kernel): a new link is refused at a
  // taken name just as it, and once it stands the old name goes. Should that removal fail, the
  // file stands at both names, written whole at the one asked for.
  const bool linked = ZorFolderIndex_Change(folder, [&] {
    if (g_linkFault == 0) return ::link(from.c_str(), to.c_str()) == 0;
    errno = g_linkFault;
    return false;
  }, to);
  if (linked) {
    RemoveTemporary(from);
    return true;
  }
  // Nor links (FAT and exFAT through FUSE answer EPERM): the name is claimed.
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  claimed = true;
  return RenameOverClaim(from, to);
}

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

// Removes `name` of the folder open at `dir` (`key` its index's key) when it is a regular file of
// this user that no run holds: a temporary still being written, or a claim still waiting for its
// file, is locked by the copy of the program making it. A claim (`emptyOnly`) is removed only while
// it is still empty: once a file is renamed over it, the name holds that file.
bool RemoveIfAbandoned(int dir, const std::string& key, const std::string& name, bool emptyOnly) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held {};
  const auto fits = [&] {
    return ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
           (!emptyOnly || held.st_size == 0);
  };
  const bool removed = fits() && LockStillNamed(fd, dir, name, false) && fits() &&
                       ZorFolderIndex_Change(key, [&] { return ::unlinkat(dir, name.c_str(), 0) == 0; }, {}, key + name);
  ::close(fd);
  return removed;
}

// Removes from the folder of `native` the abandoned temporaries whose names `stale` accepts, and
// the empty claim a kill may have left beside each of those that stood in for a new file.
void Sweep(const std::string& native, const std::function<bool(std::string_view)>& stale) {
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
  std::vector<std::string> temporaries;
  const auto look = [&](std::string_view name) {
    if (stale(name)) temporaries.emplace_back(name);
  };
  // The names from the folder's index, which lookups keep whole, else from the folder itself.
  const std::string key = ZorFolderIndex_FolderOf(native);
  if (!ZorFolderIndex_ForEach(key, look)) {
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
  for (const std::string& name : temporaries) {
    if (!RemoveIfAbandoned(dir, key, name, false)) continue;
    ZorDebug_Log("ZorFile : fichier temporaire abandonne supprime : %s/%s", folder.c_str(), name.c_str());
    // A new file's temporary: the name it stood in for may hold the claim the kill left.
    const size_t mark = name.size() - kTemporaryEnd.size() - kRandomPart - kNewFileMark.size();
    if (name.compare(mark, kNewFileMark.size(), kNewFileMark) != 0) continue;
    const std::string claim = name.substr(0, mark);
    if (RemoveIfAbandoned(dir, key, claim, true))
      ZorDebug_Log("ZorFile : nom reserve abandonne libere : %s/%s", folder.c_str(), claim.c_str());
  }
  ::close(dir);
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
void ZorFile_SetClaimProbe(ZorFileClaimProbe probe) { g_claimProbe = probe; }

bool ZorFile_RenameNoReplace(const std::string& from, const std::string& to) {
  bool claimed = false;
  return RenameNoReplace(from, to, claimed);
}

bool ZorFile_ReplaceFileFrom(const CString& path, const ZorFileChunks& next) {
  const std::string native = ZorFile_NativePath(path);
  if (native.empty()) {
    ZorError_Warning("ZorFile_ReplaceFile() : chemin refuse : %s", path.c_str());
    return false;
  }
  std::string temporary;
  const int lock = WriteTemporary(native, kTemporaryMark, next, temporary);
  if (lock < 0) return false;
  const bool renamed = ZorFolderIndex_Change(
      ZorFolderIndex_FolderOf(native), [&] { return std::rename(temporary.c_str(), native.c_str()) == 0; }, native,
      temporary);
  if (!renamed) {
    ZorError_Warning("ZorFile_ReplaceFile() : renommage impossible pour %s : %s", native.c_str(), std::strerror(errno));
    RemoveTemporary(temporary);
  }
  ::close(lock);
  if (!renamed) return false;
  SyncFolderOf(native);
  return true;
}

CString ZorFile_WriteNewFileFrom(const CString& path, const ZorFileChunks& next, const ZorFileNameFor& nameFor) {
  const std::string native = ZorFile_NativePath(path);
  if (native.empty()) {
    ZorError_Warning("ZorFile_ReplaceFile() : chemin refuse : %s", path.c_str());
    return CString();
  }
  std::string temporary;
  const int lock = WriteTemporary(native, kNewFileMark, next, temporary);
  if (lock < 0) return CString();
  // Renamed without replacing: a name taken is left as it is and the next one tried.
  CString made;
  std::string madeNative, tried = native;
  int error = EEXIST;
  bool claimed = false;
  for (int number = 1; number <= kZorFileNewNameTries && error == EEXIST; ++number) {
    const CString candidate =
        number == 1 ? CString(path.c_str()) : nameFor ? nameFor(number) : ZorFile_NumberedName(path, number);
    if (candidate.IsEmpty()) break;
    tried = number == 1 ? native : ZorFile_NativePath(candidate);
    // Where names are claimed, the temporary is named after the claim it makes.
    if (claimed && !NameTemporaryAfter(temporary, tried)) {
      error = errno;
      break;
    }
    if (RenameNoReplace(temporary, tried, claimed)) {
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

int ZorFile_CreateNewFile(const std::string& native, int flags) {
  int fd = -1;
  ZorFolderIndex_Change(ZorFolderIndex_FolderOf(native), [&] {
    fd = ::open(native.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return fd >= 0;
  }, native);
  return fd;
}

bool ZorFile_RemoveFile(const std::string& native) {
  return ZorFolderIndex_Change(ZorFolderIndex_FolderOf(native), [&] { return ::unlink(native.c_str()) == 0; }, {},
                               native);
}

bool ZorFile_MakeMissingFolder(const CString& folder) {
  if (!ZorFile_IsSafeName(folder)) return false;
  const std::string native = ZorFile_NativePath(folder);
  std::string made;
  size_t at = 0;
  while (at < native.size()) {
    size_t end = native.find('/', at);
    if (end == std::string::npos) end = native.size();
    const std::string parent = native.substr(0, at), path = native.substr(0, end);
    at = end + 1;
    if (path.empty() || path.ends_with("/.")) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // Only where nothing stands: a file or a broken link at the name is left as it is.
    if (!ZorFolderIndex_Change(parent, [&] { return ::mkdir(path.c_str(), 0755) == 0; }, path)) {
      ZorError_Warning("ZorFile : dossier %s impossible a refaire : %s", path.c_str(), std::strerror(errno));
      return false;
    }
    made = path;
  }
  if (!made.empty()) ZorDebug_Log("ZorFile : dossier manquant refait : %s", native.c_str());
  return true;
}

void ZorFile_RemoveStaleTemporaries(const CString& path, const std::string& suffix) {
  const size_t after = kRandomPart + kTemporaryEnd.size();
  Sweep(ZorFile_NativePath(path), [&](std::string_view name) {
    if (!name.ends_with(kTemporaryEnd)) return false;
    for (const std::string_view mark : {kTemporaryMark, kNewFileMark}) {
      const std::string tail = suffix + std::string(mark);
      if (name.size() >= tail.size() + after + 1 && name.substr(name.size() - after - tail.size(), tail.size()) == tail)
        return true;
    }
    return false;
  });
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
