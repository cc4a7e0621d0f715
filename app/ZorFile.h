// File layer: one path builder per data folder, the editions' folder layouts, and files opened as
// binary streams that are recorded with their path until closed.
//
// Paths use the game's own spelling ("Datas\wam\x.wam"); on disk `\` becomes `/` and each
// component is matched without regard to case (ZorFile_NativePath).
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ios>
#include <string>

#include "app/CString.h"

class CMipMapSurface;
class CPixelFormat;

using ZorFileHandle = std::fstream*;

// "Datas\", the data folder beside the program.
const CString& ZorFile_GetDataPath();

// Where the disc-set folders are found: "cdN\" in the FLA edition, a mount root otherwise.
void ZorFile_SetDiscRoot(const CString& root);
const CString& ZorFile_GetDiscRoot();

// Path builders. In the FLA edition the common folders lie under "cd0\" and the disc-set folders
// under the disc root. A name that is absolute or has a ".." component is refused with a warning
// and gives the empty text, which opens nothing.
CString ZorFile_GetWamPath(const CString& name);
CString ZorFile_GetSfxPath(const CString& name);
CString ZorFile_GetVoixPath(const CString& name);
CString ZorFile_GetVoixPathLang(const CString& language, const CString& name);
CString ZorFile_GetMenuDescPath(const CString& name);
CString ZorFile_GetSprPath(const CString& name);
CString ZorFile_GetScenarPath(const CString& name);
// The menu sprites for the screen's width; the second form for a given width.
CString ZorFile_GetMenuSprPath(const CString& name);
CString ZorFile_GetMenuSprPathWidth(const CString& name, int width);
CString ZorFile_GetTextPath(const CString& name);
CString ZorFile_GetTextPathLang(const CString& language, const CString& name);
CString ZorFile_GetPuzzlesPath(const CString& name);
CString ZorFile_GetWarpPath(const CString& name);
CString ZorFile_GetMusicPath(const CString& name);
CString ZorFile_GetSpwPath(const CString& name);
CString ZorFile_GetBinkPath(const CString& name);
CString ZorFile_GetBinkLocPath(const CString& name);
CString ZorFile_GetBinkTrajPath(const CString& name);
CString ZorFile_GetBinkDialPath(const CString& name);
CString ZorFile_GetMapPath(const CString& name);
CString ZorFile_GetSpfPath(const CString& name);
CString ZorFile_GetSavePath(const CString& name);
CString ZorFile_GetLogPath(const CString& name);

// True when a name read from data may be used below a data folder: not absolute (no leading
// slash or backslash, no drive letter) and no ".." component.
bool ZorFile_IsSafeName(const CString& name);

// The path on disk for a game path: `\` turned into `/`, and each component that does not exist
// as spelled replaced by the first entry of its folder that matches it without regard to case.
// For code that opens files with the runtime's own functions.
std::string ZorFile_NativePath(const CString& path);
// The same from the root of the file system, for messages that tell the player which file to
// look at.
std::string ZorFile_AbsoluteNativePath(const CString& path);

// Opens `path` in binary with the standard open mode; the stream is recorded until closed.
// Null when it does not open (no message). Only regular files open (for writing, also a file
// that does not exist yet): never a folder, a FIFO or a device.
ZorFileHandle ZorFile_Open(const CString& path, std::ios_base::openmode mode);
// Closes, deletes and forgets the stream, and sets the variable to null; null does nothing.
void ZorFile_Close(ZorFileHandle& handle);
// Null handle or buffer (or a read of 0 bytes) is a fatal error (6, 7 for writes).
ZorFileHandle ZorFile_Read(ZorFileHandle handle, void* buffer, size_t count);
ZorFileHandle ZorFile_Write(ZorFileHandle handle, const void* buffer, size_t count);
// Size of the stream; the read position stays where it was. Over 2 GB it is given as the largest
// int32_t: a size shown to the player comes from ZorFile_GetSize64, whole (-1 when unmeasurable).
int32_t ZorFile_GetSize(ZorFileHandle handle);
int64_t ZorFile_GetSize64(ZorFileHandle handle);
// Size of the file; 0 when it does not open.
int32_t ZorFile_GetFileSize(const CString& path);
int64_t ZorFile_GetFileSize64(const CString& path);
// Moves the read and write positions (origin 0 start, 1 current, 2 end); gives the read position.
int32_t ZorFile_Seek(ZorFileHandle handle, int32_t offset, int origin);
bool ZorFile_Exists(const CString& path);
// The same test, without recording the stream.
bool ZorFile_CanOpen(const CString& path);
// Whether the game path names a folder.
bool ZorFile_IsFolder(const CString& path);
// `path` when it opens with `mode`, else the disc root + `path` when that opens, else empty.
CString ZorFile_FindFile(const CString& path, std::ios_base::openmode mode);
// The path a handle was opened under; empty for null.
CString ZorFile_GetHandleName(ZorFileHandle handle);
// Opens and closes `path`; its recorded path, or empty when it does not open.
CString ZorFile_CheckPath(const CString& path);
bool ZorFile_LoadFile(const CString& path, void* buffer, size_t count);
// Writes the whole file through ZorFile_ReplaceFile: every file the program writes goes that way.
bool ZorFile_SaveFile(const CString& path, const void* buffer, size_t count);
// Writes `count` bytes as the whole file at `path` without ever leaving it half written: they go to
// a temporary file in the same folder, written, flushed and closed with every step checked, which
// is then renamed over `path`, and the folder is flushed. A symbolic link at `path` is replaced by
// the file, never written through, so a write cannot reach outside the game's folders. False (with
// a warning, the old file untouched and no temporary file left) on any failure.
bool ZorFile_ReplaceFile(const CString& path, const void* buffer, size_t count);
// Tests: the next replacements fail once this many bytes were written (negative: never).
void ZorFile_SetReplaceFault(int64_t failAfterBytes);
// Writes out a folder's entries, so that a file renamed into it is still there after a power
// loss: true, or false with errno set. Tests put theirs in place of the system's to see which
// folders are written out and when; an empty one puts the system's back.
using ZorFileFolderSync = std::function<bool(const std::string& folder)>;
void ZorFile_SetFolderSync(ZorFileFolderSync sync);
// Removes what replacements cut short (a killed program) left in the folder of `path`: the files
// named "<name><suffix>.tmp" and six characters. The program runs once at a time, so none of them
// is still being written.
void ZorFile_RemoveStaleTemporaries(const CString& path, const std::string& suffix);
inline constexpr uint64_t kZorTextFileMaxBytes = uint64_t{16} << 20;
// The whole file as text (up to a NUL byte in it). False with a warning when it does not open or
// holds more than `maxBytes` (the cap of its kind, checked before anything is read; the warning
// names the file and the cap), false with an empty text when it is empty.
bool ZorFile_LoadTextFile(const CString& path, CString& text, uint64_t maxBytes = kZorTextFileMaxBytes);
// Whether the file at `path` is at most `maxBytes` long, asked before its body is read: false with
// one warning from `caller` naming the file and the cap when it is longer. A file that is missing
// or cannot be measured passes: its open reports it.
bool ZorFile_FitsCap(const CString& path, uint64_t maxBytes, const char* caller);
// Reads a true-colour TGA file into `surface`, re-created at the picture's size in `format`. False
// when the file does not open or is no picture the reader takes (a palette picture also logs a
// warning); the surface is then left as it was.
bool ZorFile_LoadTgaFile(const CString& path, CMipMapSurface& surface, const CPixelFormat& format);
// Number of streams recorded as open.
size_t ZorFile_GetOpenCount();
// Logs every file still open.
void ZorFile_MainClose();
