// Saved games: a text file of "key = value" lines (where the player is, the scenario's variables
// and flags, the inventory, the topics, the hidden animations, the click-zone states, the
// full-screen picture and the camera, and a click's move on its way), with a thumbnail picture
// beside it for the load page.
//
// Saves belong to a player profile: game saves "game<profile>_<slot>.sav" from the menus (slots
// counted from 1), quick saves "quick<profile>_<n>.sav" from the scenario's SAVE and LOAD. All lie
// in the save folder (ZorFile_GetSavePath).
//
// A load reads and checks the whole file first; only a file that passes is applied, so a refused
// file leaves the game as it was.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CString.h"
#include "app/MathTypes.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSujet.h"
#include "ui/ZorSpw.h"

// Writes the save file at `path` (a full path such as ZorSave_GetNewName gives) and, unless it is a
// quick save, its thumbnail. Both are written to a temporary file in their folder and renamed over
// the old one, so a failed write leaves the old save whole. False on any failure of the save file;
// a thumbnail that cannot be written only warns.
bool ZorSave_Save(const CString& path);
// The menus' save: as ZorSave_Save, but a game the loader would refuse (no scene yet, say) is not
// written (false, with a warning), and the save never takes the place of a file at `path`, which
// another copy of the program sharing the save folder may have saved there since the name was
// chosen: when `path` is a game save's (ZorSave_GetNewName), the save then takes the next free
// slot above it and says so in the run log, its thumbnail named after that slot. Once written, the
// save goes first in the profile's record of its saves (ZorSaveRecord_Add), which cannot fail it.
bool ZorSave_SaveGame(const CString& path);
// Reads the save file at `path` back into the game. False, with a warning and nothing changed,
// when the file does not exist or is refused.
bool ZorSave_Load(const CString& path);
struct ZorSaveData;
// The two halves of ZorSave_Load, for callers that change the game between them only once the
// file is known good: reads and checks the file (false, with a warning, when it does not exist or
// is refused; nothing of the game changes; a quit request that stops a read of the save, its
// scene or its chapter ends the program as that quit, ZorMain_QuitIfPending), then puts what was read into the game, after
// `prepare` when given. The saved chapter's initial block runs from the values a new game starts
// from (ZorMain_ResetGameValues), before the saved values are put back (a load set by an initial
// block waits for the end of the loaded chapter's; one set while a load's initial blocks run takes
// that load's place, with the values they left, unless it names a file that chain applied already:
// that loop is refused whole, as below). A walk the saved game had asked for (NEXTVUE) goes on at
// the next click on a doorway; one it was making (a save made between a click on a doorway or a
// link and the arrival) goes on by itself once the saved view is entered (ZorNav_ResumeWalk).
// When that block leaves a place without the saved view, the apply is refused (false, with a
// warning) and the game that ran before is put back as it was, what its save does not hold
// included. A running game that could not be put back so (its disc's folder gone, say) refuses the
// apply before anything changes.
bool ZorSave_Read(const CString& path, ZorSaveData& data);
// ZorSave_Read for a save that may be damaged: a file that does not open as a save, or whose first
// lines (from its first few kilobytes) do not read as a save's, is passed over without reading the
// rest: false with the reason in `damaged` and no warning. Otherwise as ZorSave_Read (`damaged`
// left empty); the file is opened and read once.
bool ZorSave_ReadUnlessDamaged(const CString& path, ZorSaveData& data, std::string& damaged);
bool ZorSave_Apply(const ZorSaveData& data, void (*prepare)() = nullptr);

// The scenario's SAVE and LOAD: quick save `n` of the current profile.
void Interp_QuickSave(int n);
void Interp_QuickLoad(int n);

// The first game save of the current profile, slot 1, 2, ..., that does not exist (its full path).
// Read from the save folder's names (ZorFile_ListFolder): nothing at all is at that name, in any
// case.
CString ZorSave_GetNewName();
// The current profile's most recent game save, the one the start page goes on from: the first save
// of the profile's record (ZorSaveRecord) that is there, found by reading the record and looking at
// that save only; when the record is not there, is refused or names no save that is there, the most
// recently written by its file's modification time (the higher slot first among equal times). "Rien"
// when the profile has none (or a quit request came while they were looked at). An empty file at a
// save's name (a name claimed by a save that a kill cut short) is no save.
CString ZorSave_ListSaves();
// The slots of the current profile's game saves, at most `most`, the last written first, as the
// load page lists them: those the profile's record names, in its order, then the others by their
// files' modification times (every save's looked at), so that the save just made is first whatever
// the times of the others and whatever number it took. None when a quit request comes while they
// are looked at.
std::vector<int32_t> ZorSave_LastWrittenSlots(size_t most);
// The date and time a save holds (its second line after "= "); empty when there is none.
// `opened`, when given, tells whether the file opened at all (anything but a regular file at the
// name is refused with a warning).
CString ZorSave_ReadHeader(const CString& path, bool* opened = nullptr);

void ZorSave_SetProfil(int profil);
int ZorSave_GetProfil();

// Full paths of a game save and a quick save of the current profile.
CString ZorSave_GameSavePath(int slot);
CString ZorSave_QuickSavePath(int n);
// Whether a save file's name (its last path component) is a quick save's: "quick", digits, "_",
// digits, ".sav".
bool ZorSave_IsQuickSaveName(const CString& path);
// The thumbnail's path for a save file: "save\" + its file name + ".spr" among the menu sprites of
// width 1024.
CString ZorSave_ThumbnailPath(const CString& path);

// The local date and time a save records; tests fix it.
using ZorSaveClock = std::tm (*)();
void ZorSave_SetClock(ZorSaveClock clock);

// The scene and chapter files a save's check read, kept for its load (defined by the save module).
struct ZorSaveFiles;

// A save file as read, before anything of it is applied.
struct ZorSaveData {
  // The file it was read from, as ZorSave_Read found it (empty when not read from a file): a chain
  // of loads that comes back to a file it applied already is a loop.
  std::string source;
  int32_t disc = 0;
  std::string dateAndTime;
  std::string wam;
  int32_t monde = 0;
  int32_t vue = 0;
  int32_t chapitre = 0;
  int32_t vars[kInterpVarCount] = {};
  std::vector<std::pair<int32_t, int32_t>> flags;  // index, value
  std::vector<std::string> objects;
  std::vector<SujetSaveRecord> topics;
  std::vector<SpwHideEntry> hide;
  std::vector<ZoneStateRow> zones;
  std::string sprPleinEcran;
  // A click's move the saved game was making, from the trailing lines "MarcheZone" and
  // "MarcheType" (kind 0: none); its NEXTVUE is the one in `vars`.
  ZorNavWalk walk;
  bool hasQuat = false;  // all four components were found
  bool quatOutOfRange = false;  // a component lies beyond the float range: the camera is not set
  CQuaternion quat;
  // What ZorSave_Read's check read of the game's data, for the load to take rather than read again
  // (none when not read; shared by the copies of the data, and the scene taken by the first load).
  std::shared_ptr<ZorSaveFiles> files;
};
// Most objects, flags and hide-table entries a save may list.
inline constexpr int32_t kSaveMaxHideEntries = 1024;
// The largest save file read: every table full takes far less.
inline constexpr uint64_t kSaveMaxFileBytes = uint64_t{4} << 20;
// Reads a save file's text into `data`: every line the writer writes must be there with its key,
// and counts and indices must lie in their tables. False with the reason (line number and what is
// wrong) in `refusal`. Checks nothing outside the text.
bool ZorSave_Parse(std::string_view text, ZorSaveData& data, std::string& refusal);
