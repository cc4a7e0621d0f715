// Chapter scripts "chapi%03d.con": the chapter buffer, the initial block, the condition, timer,
// animation-end and puzzle-end blocks, labels and jumps, and the runners of set lines.
//
// Positions are pointers into the chapter buffer. A runner gives null, a position, or the empty
// text (a position that reads as an empty string) when nothing more is to run.
#pragma once

#include <cstddef>

// The chapter buffer: a chapter file of more than its size less one byte is refused before it is
// read.
inline constexpr size_t kInterpChapterBufferSize = 64000;
// Most jumps ("/go") one run follows before it gives up on a loop of labels.
inline constexpr int kInterpMaxJumps = 10000;
// Most chapters one initial block may start in turn (each from the initial block of the one
// before) before the chapters are taken to start each other for ever.
inline constexpr int kInterpMaxInitChapters = 100;

// The empty text.
extern const char kInterpEmptyText[];
inline bool Interp_IsEmptyText(const char* p) { return p && *p == '\0'; }

// Reads "chapi%03d.con" into the chapter buffer; false when the file does not open.
bool LoadCurrentChap(int chapter);
// Puts a chapter's text in the buffer as a load does (at most 63999 bytes; false for more).
bool Interp_SetChapterText(const char* text, size_t size);
// The current chapter's text and its end (the NUL after its last byte).
const char* Interp_GetChapterText();
const char* Interp_GetChapterEnd();
// Whether a position lies within the chapter text (its end included).
bool Interp_InChapter(const char* p);

int Interp_GetCurrentChapter();
void Interp_SetCurrentChapter(int chapter);
// The chapter-changed flag, set by CHAPTER and by a load.
void Interp_SetChapterChanged(bool changed);
// CHAPTER = the current chapter.
void Interp_SetChapterVar();
// Clears the initial block's guard (a new chapter's initial block may then run).
void Interp_ClearInitGuard();

bool Interp_RunInitBlock();
// Whether an initial block runs now, and what to run once it (with those of the chapters it
// starts) has ended.
bool Interp_InInitBlock();
void Interp_AfterInitBlock(void (*then)());
// How many more chapters the running initial block may start in turn before it is taken to run
// for ever (kInterpMaxInitChapters when none runs).
int Interp_InitChaptersLeft();
const char* Interp_FindFinInit();
const char* Interp_FindConBlock(const char* p);
void Interp_RunConBlocks();
void Interp_RunTimers();
void Interp_RunAniBlocks();
void Interp_RunPuzBlocks();
// `stop`, when given, receives where the run ended (the next "/con", a label, or the empty text).
const char* Interp_RunSetLines(const char* p, const char** stop = nullptr);
const char* Interp_RunSetLine(const char* p);
const char* Interp_GotoLabel(const char* p);
const char* SearchSetCool(const char* p);
// Copies a line (up to CR, LF or NUL, at most size - 1 characters) for logging.
void Interp_CopyScriptLine(char* destination, const char* line, int size);

// The end of the line at p: the LF of a CR LF pair, else the CR or LF itself (or the text's end).
const char* Interp_LineTail(const char* p, const char* end);

// Frees the chapter buffer (shut-down).
void Interp_FreeChapter();
