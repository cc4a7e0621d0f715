// The occlusion pyramid: conservative depth summaries of a 32-bit depth buffer (larger is nearer)
// that answer whether anything of a screen rectangle at a given depth may still be visible.
//
// Level 0 holds one 16-bit cell per 4 x 4 block of depth pixels: the farthest value, the depth's
// high half limited to 0x7FFF. Level L (1 to n = log2 W0) holds one 32-bit cell per 2 x 2 cells
// below: the nearest value in the low half and the bitwise NOT of the farthest in the high half.
//
// The Mmx forms build minimum and maximum from compares and masks, the Sse forms use the word
// minimum and maximum; both are SSE2 code with the lane semantics of their instruction sets, and
// each has the scalar reference beside it, which gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct GeomPyramid {
  float scaleX = 0, scaleY = 0;  // screen pixels to level-0 cells
  float limitX = 0, limitY = 0;  // largest level-0 cell index
  const uint8_t* level[16] = {};  // first cell of each level (level 0: 16-bit cells, others 32-bit)
  uint32_t width[16] = {};        // cells per row
  uint8_t shift[16] = {};         // log2 of the width
  uint32_t levels = 0;            // n: the last level in use
};

// Level 0 from the depth buffer. `depth` holds rows of `depthPitch` bytes; each level-0 row reads
// four of them, `rowBytes` bytes each (four bytes per pixel, 16 per cell). Rows the buffer does
// not hold are left alone. The level has as many rows as cells per row.
using GeomPyramidReduceFn = void (*)(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes,
                                     std::span<uint16_t> level0, size_t level0Pitch, size_t level0RowBytes);
void GeomPyramidReduceMmx(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes,
                          std::span<uint16_t> level0, size_t level0Pitch, size_t level0RowBytes);
void GeomPyramidReduceSse(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes,
                          std::span<uint16_t> level0, size_t level0Pitch, size_t level0RowBytes);
void GeomPyramidReduceScalar(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes,
                             std::span<uint16_t> level0, size_t level0Pitch, size_t level0RowBytes);

// Levels 1 to n from level 0 (W0 x W0 cells, W0 = 2^n at least 16), laid one after another in
// `upper`. Does nothing when the sizes do not fit.
using GeomPyramidBuildFn = void (*)(std::span<const uint16_t> level0, uint32_t w0, uint32_t n,
                                    std::span<uint32_t> upper);
void GeomPyramidBuildMmx(std::span<const uint16_t> level0, uint32_t w0, uint32_t n, std::span<uint32_t> upper);
void GeomPyramidBuildSse(std::span<const uint16_t> level0, uint32_t w0, uint32_t n, std::span<uint32_t> upper);
void GeomPyramidBuildScalar(std::span<const uint16_t> level0, uint32_t w0, uint32_t n, std::span<uint32_t> upper);
// Cells of levels 1 to n for W0.
size_t GeomPyramidUpperCells(uint32_t w0);

// Zeros over the whole buffer (8 bytes a step, 16 in the Sse form, the rest byte by byte).
using GeomClearBufferFn = void (*)(std::span<uint8_t> buffer);
void GeomClearBufferMmx(std::span<uint8_t> buffer);
void GeomClearBufferSse(std::span<uint8_t> buffer);

// 0: hidden; 1: may be visible. Non-finite arguments, and rectangles empty once clamped to the
// pyramid, answer 1 and read nothing. The depth saturates to 0..0xFFFF.
using GeomPyramidTestFn = uint32_t (*)(const GeomPyramid& p, float left, float top, float right, float bottom,
                                       float depth);
uint32_t GeomPyramidTestFpu(const GeomPyramid& p, float left, float top, float right, float bottom, float depth);
uint32_t GeomPyramidTest3dn(const GeomPyramid& p, float left, float top, float right, float bottom, float depth);
uint32_t GeomPyramidTestSse(const GeomPyramid& p, float left, float top, float right, float bottom, float depth);

// Level areas and the record, for a W0 x W0 pyramid over a depth buffer of at least 4 W0 pixels a
// side (pixel (x, y) falls in cell (x / 4, y / 4)).
struct GeomPyramidStore {
  std::vector<uint16_t> level0;
  std::vector<uint32_t> upper;
  GeomPyramid record;
};
// Sizes the areas and fills the record. Refuses (false, the store untouched) W0 outside 16..2^15
// or not a power of two, and a depth buffer under 4 W0 pixels a side.
bool GeomPyramidFill(GeomPyramidStore& store, uint32_t w0, uint32_t depthWidth, uint32_t depthHeight);
// Reduce and build with the given forms, from a depth buffer of `pitch` bytes a row.
void GeomPyramidUpdate(GeomPyramidStore& store, std::span<const uint8_t> depth, size_t pitch,
                       GeomPyramidReduceFn reduce, GeomPyramidBuildFn build);
