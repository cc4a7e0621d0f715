// The record a profile keeps of the game saves it wrote from the menus, the last written first: the
// start page goes on from the save it names first without looking at every save's time, and the
// load page lists its saves at the top, whatever times the disc gives the others (FAT keeps local
// time, so a stick written where the clock was ahead carries saves stamped ahead).
//
// A plain text file "profile<profile>.txt" in the save folder's folder "recent" (made at the first
// record: a file made in a FAT folder costs a look at every file there, and the save folder may hold
// thousands): one line a save, its file name as the game writes it ("game<profile>_<slot>.sav", the
// slot from 1 without leading zeros, the profile's own number), each line ending with a line feed,
// the last written first, no name twice, at most kSaveRecordEntries lines. Anything else refuses the
// whole record: the saves' times take its place.
// The record may miss a save (another copy of the program sharing the folder wrote its own record
// over it, a kill came between the save and its record) or name one that is gone: its readers look
// for each save it names and fall back on the folder's names and times for the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/CString.h"

inline constexpr size_t kSaveRecordEntries = 64;
// The longest record: every line at its longest ("game" + 11 + "_" + 10 + ".sav" and its end).
inline constexpr uint64_t kSaveRecordMaxBytes = kSaveRecordEntries * 31;

// The record's path for `profile`: "recent\profile<profile>.txt" in the save folder.
CString ZorSaveRecord_Path(int profile);
// The record's text for `slots`, the last written first, as the game writes it.
std::string ZorSaveRecord_Text(int profile, const std::vector<int32_t>& slots);
// Reads a record's text: the slots it names, the last written first. False with the line and the
// reason in `refusal` (and no slots) for any text that ZorSaveRecord_Text does not write.
bool ZorSaveRecord_Parse(std::string_view text, int profile, std::vector<int32_t>& slots, std::string& refusal);
// The slots the profile's record names; none when it is not there or is refused (told once while
// the same refusal lasts).
std::vector<int32_t> ZorSaveRecord_Read(int profile);
// Puts `slot` first in the profile's record (written through ZorFile_ReplaceFile): a read of the
// record and a write of it in its own folder, whatever the number of saves. A record that cannot be
// written is told once; it is then removed, so that it names no older save as the last one, and not
// written again in this run (the saves' times stand in for it). Nothing of this fails the save.
void ZorSaveRecord_Add(int profile, int32_t slot);
