// Saved games: a text file of "key = value" lines (where the player is, the scenario's variables
// and flags, the inventory, the topics, the hidden animations, the click-zone states, the
// full-screen picture and the camera), with a thumbnail picture beside it for the load page.
//
// Saves belong to a player profile: game saves "game<profile>_<slot>.sav" from the menus (slots
// counted from 1), quick saves "quick<profile>_<n>.sav" from the scenario's SAVE and LOAD. All lie
// in the save folder (ZorFile_GetSavePath).
//
// A load reads and checks the whole file first; only a file that passes is applied, so a refused
// file leaves the game as it was.
#pragma once

#include "app/CString.h"

// Writes the save file at `path` (a full path such as ZorSave_GetNewName gives) and, unless it is a
// quick save, its thumbnail. Both are written to a temporary file in their folder and renamed over
// the old one, so a failed write leaves the old save whole. False on any failure of the save file;
// a thumbnail that cannot be written only warns.
bool ZorSave_Save(const CString& path);
// Reads the save file at `path` back into the game. False, with a warning and nothing changed,
// when the file does not exist or is refused.
bool ZorSave_Load(const CString& path);

// The scenario's SAVE and LOAD: quick save `n` of the current profile.
void Interp_QuickSave(int n);
void Interp_QuickLoad(int n);

// The first game save of the current profile, slot 1, 2, ..., that does not exist (its full path).
CString ZorSave_GetNewName();
// The last of the consecutive existing game saves of the current profile from slot 1; "Rien" when
// slot 1 does not exist.
CString ZorSave_ListSaves();
// The date and time a save holds (its second line after "= "); empty when there is none.
CString ZorSave_ReadHeader(const CString& path);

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
