// TrueType font files made from a real one: the same font with other OS/2 Windows metrics, and a
// collection whose every face is that font (its tables stored once).
#pragma once

#include <cstdint>
#include <string>

namespace fixtures {

// `ttf` with its OS/2 usWinAscent and usWinDescent replaced (checksums left as they were); ""
// when it has no OS/2 table.
std::string FontWithWinMetrics(const std::string& ttf, uint16_t winAscent, uint16_t winDescent);

// A TrueType collection of `faces` faces, each one the font `ttf`.
std::string FontCollection(const std::string& ttf, uint32_t faces);

}  // namespace fixtures
