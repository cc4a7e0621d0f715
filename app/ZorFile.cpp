#include "app/ZorFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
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

// The entry of `folder` that matches `name` without regard to case; the first in byte order when
// several do. Empty when none does.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? "." : folder, ec);
  std::string best;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (EqualIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

// Only regular files are opened: a folder would make the first read throw, and opening a FIFO
// or a device could wait for ever. A file opened for writing may also not exist yet.
// Nothing is written through a symbolic link: it could lead out of the game's folders.
bool MayOpen(const std::string& native, std::ios_base::openmode mode) {
  if (native.empty()) return false;
  struct stat st {};
  if (mode & std::ios::out) {
    if (::lstat(native.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    return errno == ENOENT;
  }
  return platform::IsRegularFile(native);
}

// A stream that is not recorded: for the open tests.
bool OpensWith(const CString& path, std::ios_base::openmode mode) {
  const std::string native = ZorFile_NativePath(path);
  if (!MayOpen(native, mode)) return false;
  std::fstream stream(native, mode | std::ios::binary);
  return stream.is_open();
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

ZorFileHandle ZorFile_Open(const CString& path, std::ios_base::openmode mode) {
  const std::string native = ZorFile_NativePath(path);
  if (!MayOpen(native, mode)) return nullptr;
  auto* stream = new std::fstream(native, mode | std::ios::binary);
  if (!stream->is_open()) {
    delete stream;
    return nullptr;
  }
  OpenFiles().emplace_back(stream, CString(path.c_str()));
  return stream;
}

void ZorFile_Close(ZorFileHandle& handle) {
  if (!handle) return;
  auto& files = OpenFiles();
  std::erase_if(files, [&](const auto& entry) { return entry.first == handle; });
  handle->close();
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

ZorFileHandle ZorFile_Write(ZorFileHandle handle, const void* buffer, size_t count) {
  if (!handle || !buffer) {
    ZorError_Warning("ZorFile_Write(%p, %p, %zu)", static_cast<void*>(handle), buffer, count);
    ZorError_FatalBoxNumber(7);
    return handle;
  }
  const auto most = static_cast<size_t>(std::numeric_limits<std::streamsize>::max());
  handle->write(static_cast<const char*>(buffer),
                static_cast<std::streamsize>(std::min(count, most)));
  return handle;
}

namespace {
int32_t ClampSize(std::streamoff size) {
  return static_cast<int32_t>(
      std::clamp<std::streamoff>(size, -1, std::numeric_limits<int32_t>::max()));
}
}  // namespace

int64_t ZorFile_GetSize64(ZorFileHandle handle) {
  if (!handle) return 0;
  const std::streampos position = handle->tellg();
  handle->seekg(0, std::ios::end);
  const std::streamoff size = handle->tellg();
  handle->seekg(position);
  return size < 0 ? -1 : static_cast<int64_t>(size);
}

int32_t ZorFile_GetSize(ZorFileHandle handle) { return ClampSize(ZorFile_GetSize64(handle)); }

int64_t ZorFile_GetFileSize64(const CString& path) {
  ZorFileHandle handle = ZorFile_Open(path, std::ios::in);
  if (!handle) return 0;
  const int64_t size = ZorFile_GetSize64(handle);
  ZorFile_Close(handle);
  return size;
}

int32_t ZorFile_GetFileSize(const CString& path) { return ClampSize(ZorFile_GetFileSize64(path)); }

int32_t ZorFile_Seek(ZorFileHandle handle, int32_t offset, int origin) {
  if (!handle) return -1;
  const std::ios_base::seekdir dir =
      origin == 1 ? std::ios::cur : origin == 2 ? std::ios::end : std::ios::beg;
  // The file stream has one position for reading and writing: moved once, from the origin, and
  // the write position set to where the read position landed (a second relative move would
  // count the offset twice).
  handle->seekg(offset, dir);
  const std::streampos position = handle->tellg();
  if (position != std::streampos(-1)) handle->seekp(position);
  return ClampSize(position);
}

bool ZorFile_Exists(const CString& path) {
  ZorFileHandle handle = ZorFile_Open(path, std::ios::in);
  if (!handle) return false;
  ZorFile_Close(handle);
  return true;
}

bool ZorFile_CanOpen(const CString& path) { return OpensWith(path, std::ios::in); }

bool ZorFile_IsFolder(const CString& path) {
  std::error_code ec;
  return !path.IsEmpty() && fs::is_directory(ZorFile_NativePath(path), ec);
}

CString ZorFile_FindFile(const CString& path, std::ios_base::openmode mode) {
  if (OpensWith(path, mode)) return CString(path.c_str());
  const CString onDisc = DiscRoot() + path;
  if (OpensWith(onDisc, mode)) return onDisc;
  return CString();
}

CString ZorFile_GetHandleName(ZorFileHandle handle) {
  if (!handle) return CString();
  for (const auto& [stream, path] : OpenFiles())
    if (stream == handle) return CString(path.c_str());
  return CString();
}

CString ZorFile_CheckPath(const CString& path) {
  ZorFileHandle handle = ZorFile_Open(path, std::ios::in);
  if (!handle) return CString();
  CString name = ZorFile_GetHandleName(handle);
  ZorFile_Close(handle);
  return name;
}

bool ZorFile_LoadFile(const CString& path, void* buffer, size_t count) {
  ZorFileHandle handle = ZorFile_Open(path, std::ios::in);
  if (!handle) return false;
  ZorFile_Read(handle, buffer, count);
  ZorFile_Close(handle);
  return true;
}

bool ZorFile_SaveFile(const CString& path, const void* buffer, size_t count) {
  return ZorFile_ReplaceFile(path, buffer, count);
}

namespace {
int64_t g_replaceFault = -1;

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

void ZorFile_SetReplaceFault(int64_t failAfterBytes) { g_replaceFault = failAfterBytes; }
void ZorFile_SetFolderSync(ZorFileFolderSync sync) { FolderSync() = std::move(sync); }

bool ZorFile_ReplaceFile(const CString& path, const void* buffer, size_t count) {
  const std::string native = ZorFile_NativePath(path);
  if (native.empty() || (count > 0 && !buffer)) {
    ZorError_Warning("ZorFile_ReplaceFile() : chemin refuse : %s", path.c_str());
    return false;
  }
  std::string temporary = native + ".tmpXXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    ZorError_Warning("ZorFile_ReplaceFile() : creation impossible dans le dossier de %s : %s", native.c_str(),
                     std::strerror(errno));
    return false;
  }
  // mkstemp makes the file private; a saved file is readable as the others are.
  fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  bool ok = true;
  while (ok && done < count) {
    size_t chunk = count - done;
    if (g_replaceFault >= 0) {
      const size_t room = static_cast<size_t>(g_replaceFault) > done ? static_cast<size_t>(g_replaceFault) - done : 0;
      if (room == 0) {
        errno = EIO;
        ok = false;
        break;
      }
      chunk = std::min(chunk, room);
    }
    const ssize_t n = ::write(fd, bytes + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  const char* step = ok ? nullptr : "ecriture";
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    step = "vidage";
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    step = "fermeture";
  }
  if (ok && std::rename(temporary.c_str(), native.c_str()) != 0) {
    ok = false;
    step = "renommage";
  }
  if (!ok) {
    ZorError_Warning("ZorFile_ReplaceFile() : %s impossible pour %s : %s", step, native.c_str(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename is only lasting once the folder is written out too: without this a power loss
  // after the file was reported written could bring the old one back.
  std::string folder = fs::path(native).parent_path().string();
  if (folder.empty()) folder = ".";
  const ZorFileFolderSync& sync = FolderSync();
  if (!(sync ? sync(folder) : SyncFolderEntries(folder)))
    ZorError_Warning("ZorFile_ReplaceFile() : vidage du dossier impossible pour %s : %s", native.c_str(),
                     std::strerror(errno));
  return true;
}

void ZorFile_RemoveStaleTemporaries(const CString& path, const std::string& suffix) {
  const std::string native = ZorFile_NativePath(path);
  const fs::path folder = fs::path(native).parent_path();
  const std::string tail = suffix + ".tmp";
  constexpr size_t kRandomPart = 6;  // what mkstemp puts in place of "XXXXXX"
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < tail.size() + kRandomPart + 1) continue;
    if (name.compare(name.size() - kRandomPart - tail.size(), tail.size(), tail) != 0) continue;
    std::error_code kind;
    if (it->symlink_status(kind).type() == fs::file_type::regular) stale.push_back(it->path());
  }
  for (const fs::path& file : stale) {
    std::error_code removed;
    if (fs::remove(file, removed))
      ZorDebug_Log("ZorFile : fichier temporaire abandonne supprime : %s", file.string().c_str());
  }
}

bool ZorFile_LoadTgaFile(const CString& path, CMipMapSurface& surface, const CPixelFormat& format) {
  if (!ZorFile_FitsCap(path, kTgaMaxFileBytes, "ZorFile_LoadTgaFile()")) return false;
  ZorFileHandle handle = ZorFile_Open(path, std::ios::in);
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
  ZorFile_Close(handle);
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

bool ZorFile_LoadTextFile(const CString& path, CString& text, uint64_t maxBytes) {
  if (!ZorFile_FitsCap(path, maxBytes, "ZorFile_LoadTextFile()")) return false;
  std::string bytes, error;
  if (!platform::ReadRegularFile(ZorFile_NativePath(path), bytes, error, maxBytes)) {
    ZorError_Warning("ZorFile_LoadTextFile() : impossible d'ouvrir le fichier %s.", path.c_str());
    return false;
  }
  if (bytes.empty()) {
    text = CString();
    return false;
  }
  // A NUL byte in the file ends the text there.
  text = CString(bytes.c_str());
  return true;
}

bool ZorFile_FitsCap(const CString& path, uint64_t maxBytes, const char* caller) {
  struct stat st {};
  const std::string native = ZorFile_NativePath(path);
  if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const auto bytes = static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0);
  if (bytes <= maxBytes) return true;
  ZorError_Warning("%s : fichier %s refuse : %llu octets, au plus %llu.", caller, path.c_str(),
                   static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(maxBytes));
  return false;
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
