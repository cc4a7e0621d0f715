// Texts made of entry lines, each beginning with a token whose first four characters are "#NEW"
// (the error texts, the cut-scenes' subtitles and captions). Blank lines and lines beginning with
// "//" are comments.
#pragma once

#include <cstddef>
#include <functional>

#include "app/CString.h"

// What a line that is neither a comment nor an entry does to a walk.
enum class OtherLine { kEndsTheWalk, kIsSkipped };

// Hands `entry` each entry line in order, its "#NEW" token already read, until `entry` returns
// false. Gives the number (from 1) of the first line that was not an entry (with kEndsTheWalk, the
// line that ended the walk), or 0.
size_t ForEachNewEntry(CString text, OtherLine other, const std::function<bool(CString& line)>& entry);
// The same, `entry` also given the line's number, and `skipped` the number and first token (empty
// for a line of blanks) of each line skipped for not being an entry.
size_t ForEachNewEntry(CString text, OtherLine other, const std::function<bool(CString& line, size_t number)>& entry,
                       const std::function<void(size_t number, const CString& token)>& skipped);
