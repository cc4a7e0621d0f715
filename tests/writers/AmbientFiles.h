// The ambient sound's per-scene text files: the position file ("Coord" + scene + ".txt") and the
// 3D-sound file (scene + ".s3d").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fixtures {

struct CoordLine {
  std::string token;  // "Warp12" or "Perso"
  std::string key;    // Perso lines only
  float x = 0, y = 0, z = 0;
};

// [WarpList] ... [EndWarpList] then [PersoList] ... [EndPersoList]; an unclosed list stops the
// text there.
std::string CoordFileText(const std::vector<CoordLine>& warps, const std::vector<CoordLine>& persos,
                          bool closeWarps = true, bool closePersos = true);

struct S3dSound {
  std::string file;
  int chance = 0;
};
struct S3dBlock {
  std::string header;  // "[son3]"
  std::optional<std::string> nom;
  std::vector<std::pair<int, S3dSound>> sons;  // (1..4, sound)
  bool close = true;
};

std::string S3dFileText(const std::vector<S3dBlock>& blocks);

}  // namespace fixtures
