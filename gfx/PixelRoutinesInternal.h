// Pieces shared by the portable and the SSE2 pixel routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pixelroutines {

// Buffers may sit at any byte address: pixels are read and written through memcpy.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// The fade level a caller hands in is only meaningful from 0 to 256; outside that the 16-bit
// weights would wrap and the picture turn to noise.
inline uint32_t ClampFadeAlpha(int32_t alpha) {
  return alpha < 0 ? 0u : alpha > 256 ? 256u : static_cast<uint32_t>(alpha);
}

// Byte offset of row `row` of a buffer whose rows are `pitch` pixels of `bytes` bytes apart.
inline ptrdiff_t RowOffset(ptrdiff_t row, int32_t pitch, int bytes) { return row * pitch * bytes; }

// Every up-scaler reads 640-pixel rows.
inline constexpr int kUpscaleSourceWidth = 640;
// Rows of the plain up-scalers.
inline constexpr int32_t kUpscaleSourceRows = 480;

// Added to blue, green and red of pixels 0 to 3 of a group, by dither row.
inline constexpr uint8_t kDitherTable[4][4][3] = {
    {{2, 2, 5}, {4, 6, 3}, {7, 4, 7}, {1, 2, 1}},
    {{7, 6, 3}, {2, 2, 5}, {1, 2, 1}, {4, 6, 4}},
    {{7, 3, 7}, {0, 5, 0}, {5, 1, 2}, {3, 4, 6}},
    {{0, 5, 0}, {6, 3, 6}, {3, 7, 4}, {5, 1, 2}},
};
// Subtracted (with saturation at 0) after the table value was added.
inline constexpr uint32_t kDitherBias = 3;

inline int DitherRow(int32_t height, int32_t y) { return static_cast<int>((height - y) & 3); }

}  // namespace pixelroutines
