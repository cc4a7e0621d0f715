#include "app/EntryLines.h"

size_t ForEachNewEntry(CString text, OtherLine other, const std::function<bool(CString& line)>& entry) {
  return ForEachNewEntry(std::move(text), other, [&](CString& line, size_t) { return entry(line); }, {});
}

size_t ForEachNewEntry(CString text, OtherLine other, const std::function<bool(CString& line, size_t number)>& entry,
                       const std::function<void(size_t number, const CString& token)>& skipped) {
  size_t number = 0;
  while (!text.IsEnd()) {
    CString line;
    text.GetEndOfLine(line);
    ++number;
    if (line.IsEmpty() || line.compare(0, 2, "//") == 0) continue;
    CString token;
    line >> token;
    if (token.compare(0, 4, "#NEW") != 0) {
      if (other == OtherLine::kEndsTheWalk) return number;
      if (skipped) skipped(number, token);
      continue;
    }
    if (!entry(line, number)) return 0;
  }
  return 0;
}
