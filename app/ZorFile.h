// File layer: one path builder per data folder, the editions' folder layouts, and files opened for
// reading as binary streams that are recorded with their path until closed.
//
// Every file is read the same way: opened once without waiting (a FIFO with no writer would hold
// a plain open), its kind and size checked on that descriptor, and that descriptor read. Only a
// regular file is read; a folder, a FIFO, a device or a file over its cap at the name is refused
// with one warning naming it, and a file that is not there is left to the caller to tell.
//
// Paths use the game's own spelling ("Datas\wam\x.wam"); on disk `\` becomes `/` and each
// component is matched without regard to case (ZorFile_NativePath).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "app/CString.h"

class CMipMapSurface;
class CPixelFormat;

using ZorFileHandle = std::istream*;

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
// The names in the folder at the game path `folder` that begin with `prefix` without regard to
// case, one for each name without regard to case (the entry a lookup of it finds when none is
// spelled as asked), in the order of their folded forms. Read through the folder's index, as the
// lookups are. False, with none, when the folder is not there, holds more names than an index may,
// or a quit request came while it was read.
bool ZorFile_ListFolder(const CString& folder, std::string_view prefix, std::vector<std::string>& names);

// Opens the regular file at `path` for reading, as said above, and gives its descriptor (closed on
// exec), its size in `size`. -1 when it does not open, with errno ENOENT or ENOTDIR when nothing is
// at the name (no message) and else one warning from `caller` naming the file and why (over
// `maxBytes`: the size and the cap). With `refusal`, the why is put there instead of warned, for a
// caller that tells it in its own message (a fatal error).
int ZorFile_OpenDescriptor(const CString& path, uint64_t maxBytes, const char* caller, uint64_t* size = nullptr,
                           std::string* refusal = nullptr);
// The same as a stream, recorded until closed; null when it does not open.
ZorFileHandle ZorFile_Open(const CString& path);
// The same for a file already open as `fd` (from ZorFile_OpenDescriptor), which it takes, recorded
// under `path`; null for -1.
ZorFileHandle ZorFile_OpenOn(int fd, const CString& path);
// Closes, deletes and forgets the stream, and sets the variable to null; null does nothing.
void ZorFile_Close(ZorFileHandle& handle);
// Null handle or buffer (or a read of 0 bytes) is a fatal error (6).
ZorFileHandle ZorFile_Read(ZorFileHandle handle, void* buffer, size_t count);
// Size of the stream; the read position stays where it was.
int64_t ZorFile_GetSize(ZorFileHandle handle);
// Size of the file; 0 when it does not open.
int64_t ZorFile_GetFileSize(const CString& path);
// Moves the read position (origin 0 start, 1 current, 2 end) and gives it.
int64_t ZorFile_Seek(ZorFileHandle handle, int64_t offset, int origin);
// Whether a regular file opens at `path` (opened and closed again).
bool ZorFile_Exists(const CString& path);
bool ZorFile_CanOpen(const CString& path);
// Whether `error`, errno after an open here failed, says that nothing is at the name (ENOENT or
// ENOTDIR), rather than that something there was refused (and told).
bool ZorFile_IsMissing(int error);
// Whether the game path names a folder.
bool ZorFile_IsFolder(const CString& path);
// Opens `path` as ZorFile_OpenDescriptor does or else, when nothing is at `path`, the disc root +
// `path`; `found` gets the one that opened (empty when none did).
int ZorFile_OpenHereOrOnDisc(const CString& path, uint64_t maxBytes, const char* caller, CString& found);
// The path a handle was opened under; empty for null.
CString ZorFile_GetHandleName(ZorFileHandle handle);
bool ZorFile_LoadFile(const CString& path, void* buffer, size_t count);
// Every file the program writes goes through here (but the run log, written as it goes through
// ZorFile_WriteAll). Writes the chunks `next` gives, until it gives an empty one, as the whole file
// at `path` without ever leaving it half written: they go to a temporary file in the same folder
// ("<name>.zorvania-part-" six characters ".tmp"), locked while it is written, written, flushed
// and closed with every step checked, which is then renamed over `path`, and the folder is
// flushed. A symbolic link at `path` is replaced by the file, never written through, so a write
// cannot reach outside the game's folders. False (with one warning naming the file, the step and
// the system's cause, the old file untouched and no temporary file left) on any failure, `next`
// answering false among them.
using ZorFileChunks = std::function<bool(std::string_view& chunk)>;
bool ZorFile_ReplaceFileFrom(const CString& path, const ZorFileChunks& next);
// The same for `count` bytes held in memory.
bool ZorFile_ReplaceFile(const CString& path, const void* buffer, size_t count);
// The same for a file that must not take the place of anything: written under `path`, or, when
// something is at that name (another run's file), under the first free name of
// ZorFile_NumberedName(path, 2), (path, 3) ... up to kZorFileNewNameTries, or of `nameFor`(2),
// (3) ... when given (names in the folder of `path`; an empty one ends the tries). Each name is
// taken by a rename that refuses a taken name (ZorFile_RenameNoReplace); its temporary file is
// "<name>.zorvania-new-" six characters ".tmp", named after the name it takes where names are
// claimed. Gives the name written; empty after a warning: "aucun nom libre" when every name tried
// was taken, else the name tried last and the system's cause.
using ZorFileNameFor = std::function<CString(int number)>;
CString ZorFile_WriteNewFileFrom(const CString& path, const ZorFileChunks& next, const ZorFileNameFor& nameFor = nullptr);
inline constexpr int kZorFileNewNameTries = 100;
// Renames the file `from` to `to` (paths on disk) without ever taking the place of anything at
// `to`: false with errno EEXIST when something is there (a symbolic link, even a broken one,
// included), false with the system's cause on any other failure. Where the file system has no such
// rename (it answers EINVAL or ENOSYS: FUSE mounts, old kernels), the file is linked at `to`, which
// is refused at a taken name just the same, and its old name removed; where it has no links either
// (EPERM, ENOSYS or EOPNOTSUPP: FAT and exFAT through FUSE), `to` is claimed by an exclusive create,
// locked, and the file renamed over that claim. A claim a kill left empty is removed with the
// temporary the kill left beside it (ZorFile_RemoveStaleTemporaries).
bool ZorFile_RenameNoReplace(const std::string& from, const std::string& to);
// Tests: the file system's no-replace rename and link answer these errors instead of being called
// (0: called).
void ZorFile_SetNoReplaceRenameFault(int renameError, int linkError = 0);
// Tests: called once a name is claimed and locked, before the file is renamed over the claim (a kill
// there leaves the claim empty beside the temporary); none by default.
using ZorFileClaimProbe = void (*)(const std::string& claimed);
void ZorFile_SetClaimProbe(ZorFileClaimProbe probe);
// `path` with "_number" put before its extension ("a\b.log", 2: "a\b_2.log"); `path` itself for
// 1 and below.
CString ZorFile_NumberedName(const CString& path, int number);
// Writes all of `bytes` to `fd`, the file named `native` on disk of which `written` bytes were
// written so far (counted on). False with errno set when the system refuses part of it (a size
// limit, a full disk, an I/O error).
bool ZorFile_WriteAll(int fd, std::string_view bytes, const std::string& native, uint64_t& written);
// Tests: the next writes to a file whose name on disk ends with `nameEnd` (any file when empty)
// fail with `error` once this many bytes were written to it (negative: never).
void ZorFile_SetReplaceFault(int64_t failAfterBytes, int error = EIO, std::string nameEnd = {});
// Writes out a folder's entries, so that a file renamed into it is still there after a power
// loss: true, or false with errno set. Tests put theirs in place of the system's to see which
// folders are written out and when; an empty one puts the system's back.
using ZorFileFolderSync = std::function<bool(const std::string& folder)>;
void ZorFile_SetFolderSync(ZorFileFolderSync sync);
// Removes what writes cut short (a killed program) left in the folder of `path`: the program's own
// temporary files for names ending in `suffix`, regular files of this user only, and none that a
// copy of the program running meanwhile still writes (its lock is held); and beside the temporary
// of a new file, the claim of its name that the kill left empty. Nothing is removed in a folder
// that, links resolved, lies outside the program's folder. It looks at the folder's names, never at
// each file: its cost does not grow with the files the folder holds beyond their listing.
void ZorFile_RemoveStaleTemporaries(const CString& path, const std::string& suffix);
// The program's changes to a folder that no writer above makes, each entering the lookups' index
// as it is made (paths on disk as ZorFile_NativePath gives): a new file made by an exclusive create
// (`flags` with the access mode, O_APPEND say), its descriptor or -1 with errno set; a file removed.
int ZorFile_CreateNewFile(const std::string& native, int flags);
bool ZorFile_RemoveFile(const std::string& native);
// Makes the game folder `folder` (a game path such as ZorFile_GetSavePath gives) and the folders
// above it that are missing, with one line in the run log; true when it stands. Nothing is made
// where a file or a broken link stands at a name (false, with a warning).
bool ZorFile_MakeMissingFolder(const CString& folder);
// The whole file into `bytes`, at most `maxBytes` (the cap of its kind, checked before anything is
// read and again while reading, should the file grow). False when it does not open (as
// ZorFile_OpenDescriptor says, errno ENOENT or ENOTDIR when it is not there) or cannot be read
// whole (with a warning from `caller`).
bool ZorFile_ReadFile(const CString& path, std::string& bytes, uint64_t maxBytes, const char* caller);
// The whole file as text (up to a NUL byte in it), read as above. False with a warning when it
// does not open or holds more than `maxBytes`, false with an empty text when it is empty.
bool ZorFile_LoadTextFile(const CString& path, CString& text, uint64_t maxBytes);
// The same for a file the game may do without: nothing at the name is not worth a word (errno
// ENOENT or ENOTDIR then).
bool ZorFile_LoadOptionalTextFile(const CString& path, CString& text, uint64_t maxBytes);
// Reads a true-colour TGA file into `surface`, re-created at the picture's size in `format`. False
// when the file does not open or is no picture the reader takes (a palette picture also logs a
// warning); the surface is then left as it was.
bool ZorFile_LoadTgaFile(const CString& path, CMipMapSurface& surface, const CPixelFormat& format);
// The same in two steps, for a caller that opens several before reading any: the open (as
// ZorFile_OpenDescriptor, within the picture's cap), then the read of that descriptor, which it
// takes (-1 reads nothing), `path` naming it in warnings.
int ZorFile_OpenTga(const CString& path);
bool ZorFile_LoadTgaDescriptor(int fd, const CString& path, CMipMapSurface& surface, const CPixelFormat& format);
// Number of streams recorded as open.
size_t ZorFile_GetOpenCount();
// Logs every file still open.
void ZorFile_MainClose();
