/*
 * Derives test fonts from the bytes of a real TrueType file by patching a copy in memory. Both
 * public functions walk the table directory, 16-byte records from byte 12, through the big-endian
 * helpers, and return "" for input shorter than the 12-byte header.
 */
#include "tests/writers/FontFile.h"

namespace fixtures {
namespace {

uint32_t Get16(const std::string& b, size_t at) {
  // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended into the upper
  // bits.
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1]));
}
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) << 16 | Get16(b, at + 2); }
void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

}  // namespace

std::string FontWithWinMetrics(const std::string& ttf, uint16_t winAscent, uint16_t winDescent) {
  if (ttf.size() < 12) return "";
  std::string out = ttf;
  const uint32_t tables = Get16(ttf, 4);
  for (uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= ttf.size(); ++i) {
    const size_t record = 12 + 16 * size_t{i};
    if (ttf.compare(record, 4, "OS/2") != 0) continue;
    // The record holds the table's file offset at byte 8; in the OS/2 table usWinAscent is at byte
    // 74 and usWinDescent at 76.
    const size_t at = Get32(ttf, record + 8) + size_t{74};
    if (at + 4 > out.size()) return "";
    Put16(out, at, winAscent);
    Put16(out, at + 2, winDescent);
    return out;
  }
  return "";
}

std::string FontCollection(const std::string& ttf, uint32_t faces) {
  if (ttf.size() < 12) return "";
  // The header, one offset per face (all to the one font), then the font with its table
  // offsets moved past the header.
  const size_t base = (12 + 4 * size_t{faces} + 3) & ~size_t{3};
  std::string font = ttf;
  const uint32_t tables = Get16(ttf, 4);
  for (uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
    const size_t record = 12 + 16 * size_t{i};
    // Table offsets count from the start of the whole file, so each grows by the header's length:
    // 20 bytes for two faces.
    Put32(font, record + 8, Get32(font, record + 8) + static_cast<uint32_t>(base));
  }
  std::string out(base, '\0');
  out.replace(0, 4, "ttcf");
  Put16(out, 4, 1);
  Put16(out, 6, 0);
  Put32(out, 8, faces);
  for (uint32_t i = 0; i < faces; ++i) Put32(out, 12 + 4 * size_t{i}, static_cast<uint32_t>(base));
  return out + font;
}

}  // namespace fixtures
