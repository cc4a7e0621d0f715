// The name table "defnames.con": nine sections of names (characters, objects, topics, scenario
// variables, click zones, sounds, cut-scenes, puzzles, compositions). A name's number is its
// 0-based position in its section; entries may carry comma-separated parameters. The file is kept
// whole in one buffer; names are upper-cased in place at load, and an index of each section's
// names (in file order, first match wins) is built once so that look-ups do not rescan the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum DefNameSection : int {
  kDefPersonnages = 0,
  kDefObjets = 1,
  kDefSujets = 2,
  kDefVariables = 3,
  kDefZonesClic = 4,
  kDefSons = 5,
  kDefCinematiques = 6,
  kDefPuzzles = 7,
  kDefCompositions = 8,
  kDefEndOfFile = 9,
};
inline constexpr int kDefNameSections = 10;
// Longest name, and the size of the buffers names are handed out in.
inline constexpr int kDefNameMaxLength = 31;
inline constexpr int kDefNameBufferSize = 32;
// Most variables the scenario holds.
inline constexpr int kDefNameMaxVariables = 300;

// The section's header text, such as "#OBJETS#"; "" for a number outside 0 to 9.
const char* DefName_GetMarker(int section);

// The largest name table read: a game's table is a few hundred lines of tens of bytes (at most
// 300 variables); 4 MB leaves room for a hundred times that in every section.
inline constexpr uint64_t kDefNamesMaxBytes = uint64_t{4} << 20;

// Reads "defnames.con" from the scenario folder and indexes it; every failure is fatal (a file
// over kDefNamesMaxBytes too, before anything of it is read).
void LoadDefNames();
// Indexes `length` bytes of a table held by the caller, which must outlive its use (and end with a
// NUL byte at buffer[length]). Names are upper-cased in place. True when the end marker was met.
bool DefName_Init(char* buffer, size_t length);
// Changes whenever a table is indexed or forgotten, so that callers may cache slots.
unsigned DefName_GetGeneration();
// Forgets the table (and frees it when LoadDefNames read it).
void DefName_Reset();

// The section's first entry line and its end (positions in the table, null when absent) and its
// number of entry lines; any output may be null.
void DefName_GetSection(int section, const char** first, const char** end, int* count);

// Walk a section's names in file order; each call copies the next name into `name` (32 bytes), or
// the empty text when the walk has ended. One walk at a time.
void DefName_FindFirst(int section, char* name);
void DefName_FindNext(char* name);

// Index of the name (its leading identifier characters) in the section; a missing name is fatal.
int DefName_GetIdName(int section, std::string_view name);
// The same, giving 0 for a missing name (so the section's first entry cannot be told from it).
int DefName_GetIdNameCool(int section, std::string_view name);
// Whether the name is in the section, and its index; no fatal for a missing name.
bool DefName_Find(int section, std::string_view name, int* index);
// Copies entry `id`'s name into `destination` (32 bytes) and gives it.
char* DefName_GetNameFromId(char* destination, int section, int id);
// Parameter k (from 1) of entry `id`: its position in the table, or null when the line has fewer
// than k commas.
const char* DefName_GetParamFromId(int section, int id, int k);
// The same for an entry given by name; a missing name is fatal.
const char* DefName_GetParam(int section, std::string_view name, int k);
// Parameter 1 as a decimal integer (spaces skipped, digits up to the first other character); 0
// when absent.
int DefName_GetParamInt(int section, std::string_view name);
int DefName_GetParamIntFromId(int section, int id);
// Copies one parameter up to NUL, tab, LF, CR, space, ')', ',' or '/' and terminates it. With a
// length L above 0 at most L - 1 characters are copied (a longer one is cut with a warning); 0
// means no limit.
void DefName_CopyParam(char* destination, const char* source, size_t destinationLength);
// The parameter as text, whatever its length; empty for null.
std::string DefName_ParamText(const char* source);
// True when `entryName` has exactly n identifier characters equal to the first n of `text`,
// case ignored.
bool DefName_CompareName(std::string_view text, const char* entryName, int n);

// Identifier characters: letters, digits and '_'.
inline bool DefName_IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
// Number of identifier characters at the start of `text`.
size_t DefName_IdentLength(std::string_view text);
