/*
 * Formats subtitles and captions as tab- and space-separated text, one line per entry in the order
 * given, with numbers written as they are and no check of their ranges.
 */
#include "tests/writers/CutSceneText.h"

#include <sstream>

namespace fixtures {

namespace {

// An empty comment writes nothing, not even the blank line.
void Head(std::ostringstream& out, const std::string& comment) {
  if (!comment.empty()) out << "// " << comment << "\r\n\r\n";
}

}  // namespace

std::string SubtitleFileText(const std::vector<SubtitleLine>& lines, const std::string& comment) {
  std::ostringstream out;
  Head(out, comment);
  for (const SubtitleLine& l : lines)
    out << "#NEW\t" << l.dialogue << ' ' << l.reply << '\t' << l.start << ' ' << l.end << '\t' << l.red << ' '
        << l.green << ' ' << l.blue << "\r\n";
  return out.str();
}

std::string CaptionFileText(const std::vector<CaptionLine>& lines, const std::string& comment) {
  std::ostringstream out;
  Head(out, comment);
  for (const CaptionLine& l : lines) out << "#NEW " << l.first << ' ' << l.last << "\t" << l.text << "\r\n";
  return out.str();
}

}  // namespace fixtures
