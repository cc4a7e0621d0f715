// Display pixels inside the sprite library: the pixel layout of the mode record, and the routines
// that put a run of ready-made display pixels onto a target row (opaque, blended at a level of
// 0..31, or half and half). The SSE2 build has its own forms of the blends; both give the same
// pixels.
#pragma once

#include <cstdint>

#include "sprlib/SprApi.h"

namespace sprlib {

struct Channel {
  uint32_t shift = 0;
  uint32_t bits = 0;  // 8 - loss
  uint32_t Mask() const { return ((1u << bits) - 1u) << shift; }
};

struct Format {
  uint32_t mode = 0;
  Channel red, green, blue;
  uint32_t colourMask = 0;  // the three channels' bits
  uint32_t lowBits = 0;     // the lowest bit of each channel
  bool bytes32 = false;     // mode 2 with whole-byte channels (the SSE2 blends apply)
  bool is565 = false;       // r5g6b5 (the SSE2 blends apply)
  bool is555 = false;       // x1r5g5b5 (the SSE2 blends apply)
};

// Builds the layout from a mode record; false when the record cannot describe a display.
bool MakeFormat(const SprPixelMode& record, Format& out);

// The display pixel of an 8-bit-per-channel colour (each channel keeps its top bits).
inline uint32_t Compose(const Format& f, uint32_t r8, uint32_t g8, uint32_t b8) {
  return ((r8 >> (8 - f.red.bits)) << f.red.shift) | ((g8 >> (8 - f.green.bits)) << f.green.shift) |
         ((b8 >> (8 - f.blue.bits)) << f.blue.shift);
}

// The display pixel of an x1r5g5b5 colour (5-bit channels widen by three zero bits).
inline uint32_t Compose555(const Format& f, uint32_t c) {
  return Compose(f, ((c >> 10) & 31) << 3, ((c >> 5) & 31) << 3, (c & 31) << 3);
}

enum class Op { kOpaque, kBlend, kHalf };

// Puts n display pixels onto the target at dst (bytesPerPixel 2, 3 or 4). For kBlend each channel
// becomes (source x level + target x (31 - level)) / 31; for kHalf (source + target) / 2.
void PutRun(const Format& f, uint32_t bytesPerPixel, Op op, uint32_t level, const uint32_t* src,
            uint8_t* dst, uint32_t n);

}  // namespace sprlib
