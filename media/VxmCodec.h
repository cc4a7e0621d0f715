// The VXM picture codec: 8x8 blocks described by prefix-coded trees that copy pixels from the
// previous picture or from the decoded part of the current one (with eight turns and mirrorings),
// or decode them from JPEG-style quantised coefficients. The arithmetic is exact: every build gives
// the same pixels. Chunks are not trusted: a corrupt one makes VxmDecodeFrame return false without
// reading or writing outside the chunk and the two pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Pixel modes of a context.
enum VxmPixelMode : int32_t { kVxmPixel15 = 0, kVxmPixel16 = 1, kVxmPixel32 = 2 };

// Block shapes, in the order of the transform tables: width x height.
enum VxmShape : int32_t { kVxm8x8, kVxm4x8, kVxm8x4, kVxm4x4, kVxm2x4, kVxm4x2, kVxm2x2, kVxmShapeCount };
inline constexpr int32_t kVxmShapeWidth[kVxmShapeCount] = {8, 4, 8, 4, 2, 4, 2};
inline constexpr int32_t kVxmShapeHeight[kVxmShapeCount] = {8, 8, 4, 4, 4, 2, 2};

// Copies a block from `source` to `destination` (both top-left pixels of rows `stride` bytes apart)
// through one of the eight transforms. Reads the whole source before writing, so the two may overlap.
using VxmBlockTransform = void (*)(const uint8_t* source, uint8_t* destination, ptrdiff_t stride);

// Tables shared by every context (identical whatever the mode).
struct VxmTables {
  uint8_t zigzag[64];        // natural index of each zigzag position
  uint16_t positionMask[64];  // by natural index n = 8r + c: bit c | bit 8 + r
  int32_t scale[64];          // AAN scale factors, 14 fractional bits, natural order
  int32_t t1[768];            // red from v = -256..511 (index v + 256)
  int32_t t2[768];            // green from u = -256..511
};
const VxmTables& VxmGetTables();
// The example quantisation tables of baseline JPEG (natural order).
extern const uint8_t kVxmBaseLuma[64];
extern const uint8_t kVxmBaseChroma[64];

struct VxmCodecContext {
  const VxmTables* tables = nullptr;
  int32_t pixelMode = 0;
  int32_t pixelSize = 0;
  int32_t width = 0, height = 0;
  ptrdiff_t rowBytes = 0;
  size_t frameBytes = 0;

  // One frame's chunk and streams (byte positions in the chunk).
  const uint8_t* chunk = nullptr;
  size_t chunkSize = 0;
  size_t controlPos = 0;
  uint32_t controlWord = 0;
  int32_t controlBits = 0;
  size_t vectorPos = 0;
  size_t motionPos = 0;
  uint32_t motionParity = 0;
  uint32_t keptMotion = 0;
  size_t coefNibble = 0;  // next nibble, counted from the chunk's start (2 per byte)
  size_t coefEnd = 0;     // byte end of the coefficient stream

  const uint8_t* reference = nullptr;
  uint8_t* current = nullptr;
  int32_t blockX = 0, blockY = 0;  // pixel column and row of the 8x8 block being decoded

  // Dequantisation multipliers, zigzag order (index 0 luma, 1 chroma).
  int32_t multipliers[2][64] = {};
  int32_t coefficients[3][64] = {};
  uint16_t masks[3] = {};

  // Displacement tables, as byte offsets.
  ptrdiff_t spiral[4096] = {};
  ptrdiff_t nearVector[4096] = {};
  ptrdiff_t windowVector[4096] = {};
  ptrdiff_t columnWrap[2048] = {};  // index k + 1024, k = -1024..1023
  // Piece offsets inside an 8x8 block: halves (top, bottom, left, right), quadrants, 2x2 pieces.
  ptrdiff_t halfOffset[4] = {};
  ptrdiff_t quadrantOffset[4] = {};
  ptrdiff_t pieceOffset[16] = {};
  VxmBlockTransform transforms[kVxmShapeCount][8] = {};
};

struct VxmCodecDeleter {
  void operator()(VxmCodecContext* context) const { delete context; }
};
using VxmCodecPtr = std::unique_ptr<VxmCodecContext, VxmCodecDeleter>;

// A context for pictures of width x height; null when the sizes are not multiples of 8, the width
// lies outside 128..1024 or the height is 0 (or past 65535).
VxmCodecPtr VxmCodecInit15(int32_t height, int32_t width);
VxmCodecPtr VxmCodecInit16(int32_t height, int32_t width);
VxmCodecPtr VxmCodecInit32(int32_t height, int32_t width);

// The most bytes an "IX" chunk for a picture of width x height can need: its header, then every
// 8x8 block at its costliest in all four streams at once (75 control bits, halves split down to
// 2x2 pieces; sixteen vector words; sixteen motion codes; three coefficient sets of three symbols
// for every position and an end code).
size_t VxmMostChunkBytes(int32_t width, int32_t height);
// Decodes one "IX" chunk into `current` against `reference` (both width x height pixels of the
// context's mode). False for a corrupt chunk: `current` may then hold a partial picture.
bool VxmDecodeFrame(const uint8_t* chunk, size_t size, const uint8_t* reference, uint8_t* current,
                    VxmCodecContext& context);

// The parts of a frame, for tests and the encoder.
// Quality 1..100 as the frame gives it: magnitude 0 counts as 1, above 100 as 100.
int32_t VxmQualityOf(int32_t qualityWord);
// The scale s of a quality and the limited table entry (before the AAN factor).
int32_t VxmQualityScale(int32_t quality);
int32_t VxmQuantiser(uint8_t base, int32_t scale);
void VxmSetQuality(VxmCodecContext& context, int32_t quality);
// Transforms a set in place by its mask.
void VxmInverseTransform(int32_t* set, uint16_t mask);
// The same, four columns at a time, for sets whose mask marks every row and column holding a
// value other than 0 (the decoder's own): the same values bit for bit.
void VxmInverseTransformWide(int32_t* set, uint16_t mask);
// One pixel from the three transformed values, in a mode.
uint32_t VxmOutputPixel(int32_t c0, int32_t c1, int32_t c2, int32_t pixelMode);
// The eight transforms of a shape for a pixel size (2 or 4).
VxmBlockTransform VxmGetTransform(int32_t pixelSize, VxmShape shape, int32_t transform);
// Spiral entry m as (dx, dy).
void VxmSpiralEntry(int32_t m, int32_t& dx, int32_t& dy);
