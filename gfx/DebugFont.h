// The built-in bitmap font of the debug text: 256 glyphs of 16 rows in code page 437 order. In a
// row, bit 7 is the glyph's leftmost column and bit 0 its rightmost.
#pragma once

#include <cstdint>

extern const uint8_t kDebugFont[256][16];
