#include "app/EntryLines.h"

#include <algorithm>

size_t ForEachNewEntry(CString text, OtherLine other, const std::function<bool(CString& line)>& entry) {
  return ForEachNewEntry(std::move(text), other, [&](CString& line, size_t) { return entry(line); }, {});
}

size_t ForEachNewEntry(CString text, OtherLine other, const std::function<bool(CString& line, size_t number)>& entry,
                       const std::function<void(size_t number, const CString& token)>& skipped) {
  // A line read skips the blank lines before it: its number in the file counts the line ends
  // before where it begins (CR LF, LF or CR alone each end one line).
  size_t number = 1, counted = 0, firstOther = 0;
  while (!text.IsEnd()) {
    CString line;
    text.GetEndOfLine(line);
    // A line read is never empty before the text's end, and holds no CR or LF: one just after it
    // is the end it consumed.
    const size_t end = std::min(text.Position(), text.size());
    const bool ended = !line.empty() && end > line.size() && (text[end - 1] == '\r' || text[end - 1] == '\n');
    const size_t begin = (ended ? end - 1 : end) - std::min(end, line.size());
    for (; counted < begin; ++counted) {
      const char c = text[counted];
      if (c == '\n' || (c == '\r' && (counted + 1 >= text.size() || text[counted + 1] != '\n'))) ++number;
    }
    if (line.IsEmpty() || line.compare(0, 2, "//") == 0) continue;
    CString token;
    line >> token;
    if (token.compare(0, 4, "#NEW") != 0) {
      if (other == OtherLine::kEndsTheWalk) return number;
      if (firstOther == 0) firstOther = number;
      if (skipped) skipped(number, token);
      continue;
    }
    if (!entry(line, number)) break;
  }
  return firstOther;
}
