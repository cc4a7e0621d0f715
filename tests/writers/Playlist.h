// Music playlists (".mls") and the binary marker file beside each music file (".mrk").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

struct PlaylistLine {
  PlaylistLine() = default;
  explicit PlaylistLine(std::string name) : file(std::move(name)) {}
  std::string file;
  int repeats = 1;        // written as "<n>x<file>" unless 1
  bool writeRepeats = false;  // force the "<n>x" prefix even for 1
  std::vector<int> mi, mo;
  std::optional<int> vol, tpsfi, tpsfo;
};

// One line per entry after an optional "RND" line; `comments` adds a comment and a blank line
// before the entries.
std::string PlaylistText(const std::vector<PlaylistLine>& lines, bool random = false, bool comments = false);

// Count (signed), then id and position per marker; `count` overrides the written count.
std::vector<uint8_t> MarkerBytes(const std::vector<std::pair<int32_t, int32_t>>& markers,
                                 std::optional<int32_t> count = std::nullopt);

}  // namespace fixtures
