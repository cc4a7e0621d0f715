/*
 * Builds two text formats in memory as strings with CRLF line ends; nothing here touches the disk.
 * Both builders go through their lists in the given order without checking the entries, and flags
 * leave out closing markers so that unterminated lists can be produced.
 */
#include "tests/writers/AmbientFiles.h"

#include <cstdio>

namespace fixtures {

namespace {

std::string Number(float v) {
  // 64 bytes hold even the largest float, which takes 39 digits before the point; 1.5 becomes
  // "1.500".
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
  return text;
}

std::string Position(const CoordLine& line) {
  return Number(line.x) + " " + Number(line.y) + " " + Number(line.z);
}

}  // namespace

std::string CoordFileText(const std::vector<CoordLine>& warps, const std::vector<CoordLine>& persos,
                          bool closeWarps, bool closePersos) {
  std::string text = "// sound positions\r\n\r\n[WarpList]\r\n";
  for (const CoordLine& w : warps) text += "\t" + w.token + " " + Position(w) + "\r\n";
  // The persos are dropped here too, even with closePersos true.
  if (!closeWarps) return text;
  text += "[EndWarpList]\r\n[PersoList]\r\n";
  for (const CoordLine& p : persos) text += "\t" + p.token + " " + p.key + " " + Position(p) + "\r\n";
  if (!closePersos) return text;
  return text + "[EndPersoList]\r\n";
}

std::string S3dFileText(const std::vector<S3dBlock>& blocks) {
  std::string text = "' 3D sounds of the scene\r\n\r\n";
  for (const S3dBlock& b : blocks) {
    text += b.header + "\r\n";
    if (b.nom) text += "  nom " + *b.nom + "\r\n";
    for (const auto& [i, s] : b.sons)
      text += "  son" + std::to_string(i) + " " + s.file + " " + std::to_string(s.chance) + "\r\n";
    if (b.close) text += "[endson]\r\n";
  }
  return text;
}

}  // namespace fixtures
