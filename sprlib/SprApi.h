// The sprite library's interface: the records handed across, and the type of each entry point the
// game binds by name. Shared by the library and the game's binding; plain C layout throughout.
#pragma once

#include <cstdint>

extern "C" {

// How the display packs a pixel: mode 0 = 16-bit, 1 = 15-bit, 2 = 24- or 32-bit; for each channel
// the index of its lowest bit and how many of 8 bits it drops.
struct SprPixelMode {
  uint8_t mode;
  uint8_t redShift;
  uint8_t redLoss;
  uint8_t greenShift;
  uint8_t greenLoss;
  uint8_t blueShift;
  uint8_t blueLoss;
};

// The drawing target. The clip window is rows top..bottom-1 and columns left..right-1 (GET_SPWZ
// takes bottom and right as the last row and column). bytesPerPixel is 2 (or 0) in modes 0 and 1,
// and 3 (packed 24-bit) or 4 in mode 2, where 0 is refused: the size cannot be guessed there.
struct SpriteScreen {
  uint8_t* buffer;  // top-left pixel
  int32_t pitch;    // in pixels; negative for a bottom-up buffer
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
  int32_t bytesPerPixel;
};

struct SprPoint {
  int32_t x;
  int32_t y;
};

struct SprSize {
  int32_t width;
  int32_t height;
};

// An area in pixels: left, top, width, height.
struct SprZone {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

typedef void* (*SprAllocFn)(uint32_t bytes);

}  // extern "C"

static_assert(sizeof(SprPixelMode) == 7);

// Two records that pack pixels alike: sprites converted for one draw right with the other.
inline bool operator==(const SprPixelMode& a, const SprPixelMode& b) {
  return a.mode == b.mode && a.redShift == b.redShift && a.redLoss == b.redLoss && a.greenShift == b.greenShift &&
         a.greenLoss == b.greenLoss && a.blueShift == b.blueShift && a.blueLoss == b.blueLoss;
}

// x = this value asks the library to place the sprite itself.
inline constexpr int32_t kSprPlaceMarker = INT32_MIN;

// Entry point types, in the order the game binds them.
using SprDllInitFn = int8_t (*)(const char* processor, const SprPixelMode* mode, SprAllocFn alloc);
using SprDllFreeFn = void (*)();
using AffSprFn = int32_t (*)(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                             int32_t n);
using AffSprZoomFn = int32_t (*)(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                                 int32_t width, int32_t height, int32_t n);
using AffSpwFn = int32_t (*)(const void* bank, const SpriteScreen* screen, int32_t frame,
                             int32_t face);
using AffSprTrsFn = int32_t (*)(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                                int32_t n, int32_t level);
using SprConvFn = int32_t (*)(void* body);
using GetSprzFn = int32_t (*)(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                              int32_t n, SprZone* zone);
using GetSpwzFn = int32_t (*)(const void* bank, const SpriteScreen* screen, int32_t frame,
                              int32_t face, SprZone* zone);
using GetSprtFn = int32_t (*)(const void* bank, int32_t n, SprSize* size);
using GetNbSprFn = int32_t (*)(const void* bank);
using SprPalFn = int32_t (*)(void* bank);
using SprCollisionFn = int8_t (*)(const void* bank, const SprPoint* point, int32_t x, int32_t y,
                                  int32_t n);
using SpwCollisionFn = int8_t (*)(const void* bank, const SprPoint* point, int32_t frame,
                                  int32_t face);
// The entries that only return failure take no arguments that they read.
using SprFailFn = int32_t (*)();
