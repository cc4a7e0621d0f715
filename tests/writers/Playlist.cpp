/*
 * Builds playlist text and marker bytes in memory from plain structs. Both follow the order of
 * their input, and an empty list leaves just the optional header lines or the count.
 */
#include "tests/writers/Playlist.h"

#include "tests/writers/ByteWriter.h"

namespace fixtures {

namespace {

std::string List(const std::vector<int>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + std::to_string(ids[i]);
  return text;
}

}  // namespace

std::string PlaylistText(const std::vector<PlaylistLine>& lines, bool random, bool comments) {
  std::string text;
  if (random) text += "RND\r\n";
  if (comments) text += "// music of the place\r\n\r\n";
  for (const PlaylistLine& line : lines) {
    // A count of 3 gives "3x" before the name; 1 gives no prefix unless writeRepeats forces "1x".
    if (line.repeats != 1 || line.writeRepeats) text += std::to_string(line.repeats) + "x";
    text += line.file;
    if (!line.mi.empty()) text += " mi=" + List(line.mi);
    if (!line.mo.empty()) text += " mo=" + List(line.mo);
    if (line.vol) text += " vol=" + std::to_string(*line.vol);
    if (line.tpsfi) text += " tpsfi=" + std::to_string(*line.tpsfi);
    if (line.tpsfo) text += " tpsfo=" + std::to_string(*line.tpsfo);
    text += "\r\n";
  }
  return text;
}

std::vector<uint8_t> MarkerBytes(const std::vector<std::pair<int32_t, int32_t>>& markers,
                                 std::optional<int32_t> count) {
  ByteWriter w;
  // Every marker is still written when `count` overrides the size, so a test can make the count
  // disagree with the data.
  w.I32(count.value_or(static_cast<int32_t>(markers.size())));
  for (const auto& [id, position] : markers) {
    w.I32(id);
    w.I32(position);
  }
  return w.Take();
}

}  // namespace fixtures
