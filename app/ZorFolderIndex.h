// The lookups' index of folders: a folder's names read once, sorted by their folded form (ASCII
// letters without regard to case), and read again only when the folder may have changed. A lookup
// of a name not spelled as on disk then costs the same whatever the folder holds.
//
// Whether a folder may have changed is told by its stamp (identity, entries' and status's change
// times). A file system gives every change within one step of its clock the same time (a kernel
// tick of 1 to 10 ms on most, 10 ms on exFAT, 2 s on FAT), so a listing is complete for its stamp
// only once that step has passed since the stamp was first seen: until then the index serves
// lookups, and the first lookup after it reads the folder again, once. A folder whose stamp is seen
// to move at changes keeps its index between changes; one whose stamp did not move under the
// program's own change, or that has no times at all (the root of a FUSE mount of FAT), is read
// again at each lookup, outside a ZorFolderPass.
//
// Every change the program makes to a folder's entries goes through ZorFolderIndex_Change, so the
// index holds the program's own files at once, whatever the folder's stamp does.
//
// Folders are paths on disk as ZorFile_NativePath builds them: up to and with the last slash, empty
// for the working folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Most bytes every folder's index together holds (each name with its NUL, and four bytes to sort
// it): the least recently used go past it, and a folder whose names alone go past it is not indexed
// (told once): only names spelled as asked are found there. At the bound (some 370,000 names of 17
// characters) a folder's read and sort take about 0.4 s; the read looks at quit requests as it goes.
inline constexpr uint64_t kZorFolderIndexBytes = uint64_t{8} << 20;

// The folder part of a path on disk, the key of its index: up to and with the last slash, empty for
// a name in the working folder.
std::string ZorFolderIndex_FolderOf(const std::string& native);

// The entry of `folder` that matches `name` without regard to case, the first in byte order when
// several do; empty when none does or the folder is not there.
std::string ZorFolderIndex_FindNoCase(const std::string& folder, const std::string& name);

// The names of `folder` that begin with `prefix` without regard to case, one for each name without
// regard to case (the entry a lookup of it finds), in the order of their folded forms. False, with
// none, when the folder is not there, holds more names than an index may, or a quit request came
// while it was read.
bool ZorFolderIndex_List(const std::string& folder, std::string_view prefix, std::vector<std::string>& names);

// Every name of `folder`, to `each`, which must not change the folder; false when the folder has no
// index (not there, too many names, a quit request).
bool ZorFolderIndex_ForEach(const std::string& folder, const std::function<void(std::string_view name)>& each);

// The one way the program changes a folder's entries (a file or folder made, renamed or removed):
// `change` makes it and answers whether it was made; once it was, the index of `folder` takes it:
// the entry `made` stands and the entry `gone` is gone (paths on disk in `folder`, either may be
// empty; read after `change` ran, so that `change` may fill in `made`). Gives what `change` gave,
// with errno as `change` left it.
bool ZorFolderIndex_Change(const std::string& folder, const std::function<bool()>& change, const std::string& made,
                           const std::string& gone = {});

// While one lives, each folder is read at most once, whatever its stamp says: one save's lookups,
// its file, its thumbnail and its record cost one listing of each folder. The program's own changes
// enter the indexes as they are made; another program's change meanwhile is met by the writes'
// exclusive steps, and seen at the first lookup after the pass.
class ZorFolderPass {
 public:
  ZorFolderPass();
  ~ZorFolderPass();
  ZorFolderPass(const ZorFolderPass&) = delete;
  ZorFolderPass& operator=(const ZorFolderPass&) = delete;
};
