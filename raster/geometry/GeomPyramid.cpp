/*
 * Turns a depth buffer into a stack of ever smaller minimum and maximum grids and answers
 * rectangle queries from the coarsest useful one downward. GeomPyramidFill sizes a store and
 * points its record into the store's vectors; GeomPyramidUpdate then reduces depth to level 0 and
 * builds the levels above; the tests read through the record alone. An update has to come before
 * the first test, because a zeroed upper cell decodes as nearest 0 and farthest 0xFFFF. The MMX
 * and SSE forms share templates that take their minimum and maximum as a parameter, and the scalar
 * forms use the same size checks.
 */
#include "raster/geometry/GeomPyramid.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "app/FloatInt.h"

namespace {

// Word minimum and maximum: the SSE forms have them as instructions, the MMX forms build them from
// a signed compare and masks.
struct SseOps {
  static __m128i Min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
  static __m128i Max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
};
struct MmxOps {
  static __m128i Min(__m128i a, __m128i b) {
    // The mask is all ones in the words where a is greater, so the AND takes b there and the
    // ANDNOT keeps a elsewhere. The compare is signed, as _mm_min_epi16 is, so both Ops agree on
    // every word.
    const __m128i gt = _mm_cmpgt_epi16(a, b);
    return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
  }
  static __m128i Max(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi16(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
  }
};

struct ReducePlan {
  size_t cells = 0;  // per row, a multiple of four
  size_t rows = 0;   // rows the buffers hold
};

ReducePlan PlanReduce(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes,
                      std::span<uint16_t> level0, size_t level0Pitch, size_t level0RowBytes) {
  ReducePlan p;
  // A cell reads 16 bytes of a depth row and writes 2 bytes. The count is rounded down to four
  // because the vector loop stores four cells a step: 112 row bytes give 7 cells, of which 4 are
  // processed.
  p.cells = std::min(rowBytes / 16, level0RowBytes / 2) & ~size_t{3};
  // A pitch shorter than its row would make rows overlap, and an odd level pitch cannot be turned
  // into a step of 16-bit cells. Both give the empty plan, for which the callers write nothing.
  if (p.cells == 0 || depthPitch < p.cells * 16 || level0Pitch < p.cells * 2 || level0Pitch % 2 != 0) return {};
  for (size_t r = 0; r < p.cells; ++r) {
    // The last of the four depth rows needs its cells but not a full pitch, so a buffer that ends
    // without row padding still counts. With 16 cells and a pitch of 300, row 0 needs 3 * 300 +
    // 256 = 1156 bytes.
    const bool depthHeld = (4 * r + 3) * depthPitch + p.cells * 16 <= depth.size();
    const bool levelHeld = r * (level0Pitch / 2) + p.cells <= level0.size();
    if (!depthHeld || !levelHeld) break;
    p.rows = r + 1;
  }
  return p;
}

// Scalar counterpart of the shift and saturating pack: 0x12345678 gives 0x1234, and 0x9ABC0000 is
// limited to 0x7FFF.
uint16_t Clamp7FFF(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v >> 16, 0x7FFF)); }

// Each word of a 4-word group becomes the group's minimum.
template <typename Ops>
__m128i GroupMin(__m128i v) {
  // Minimum with the neighbour first, then with the other pair: 5, 3, 9, 7 becomes 3, 3, 7, 7 and
  // then 3, 3, 3, 3. The low and high groups stay separate, so one register serves two cells.
  v = Ops::Min(v, _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
  return Ops::Min(v, _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(1, 0, 3, 2)), _MM_SHUFFLE(1, 0, 3, 2)));
}

template <typename Ops>
void Reduce(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes, std::span<uint16_t> level0,
            size_t level0Pitch, size_t level0RowBytes) {
  const ReducePlan plan = PlanReduce(depth, depthPitch, rowBytes, level0, level0Pitch, level0RowBytes);
  for (size_t r = 0; r < plan.rows; ++r) {
    const uint8_t* rows = depth.data() + 4 * r * depthPitch;
    uint16_t* out = level0.data() + r * (level0Pitch / 2);
    for (size_t c = 0; c < plan.cells; c += 4) {
      // 0x7FFF is the largest value a cell can take, so it leaves the first minimum unchanged.
      __m128i lo = _mm_set1_epi16(0x7FFF), hi = lo;  // cells c, c+1 and c+2, c+3
      for (size_t k = 0; k < 4; ++k) {
        const uint8_t* p = rows + k * depthPitch + c * 16;
        __m128i v[4];
        for (int q = 0; q < 4; ++q) {
          // The shift is logical, so the high half arrives as 0..0xFFFF in a positive 32-bit lane.
          // An arithmetic shift would make values from 0x8000 negative, and the pack would then
          // keep them as the smallest instead of limiting them.
          v[q] = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q)), 16);
        }
        // Signed saturation limits 0x8000..0xFFFF to 0x7FFF.
        lo = Ops::Min(lo, _mm_packs_epi32(v[0], v[1]));
        hi = Ops::Min(hi, _mm_packs_epi32(v[2], v[3]));
      }
      // Until here each word is the minimum down one pixel column over four depth rows; folding
      // the four columns of a cell completes its 4 x 4 block.
      lo = GroupMin<Ops>(lo);
      hi = GroupMin<Ops>(hi);
      // Words 0 and 4 stand for the two groups, whose four words are equal by now.
      out[c] = static_cast<uint16_t>(_mm_extract_epi16(lo, 0));
      out[c + 1] = static_cast<uint16_t>(_mm_extract_epi16(lo, 4));
      out[c + 2] = static_cast<uint16_t>(_mm_extract_epi16(hi, 0));
      out[c + 3] = static_cast<uint16_t>(_mm_extract_epi16(hi, 4));
    }
  }
}

// Each level is square, so its area is its width squared. For w0 = 16, level 3 starts after 8 * 8
// + 4 * 4 = 80 cells, and level 1 starts at 0.
size_t LevelOffset(uint32_t w0, uint32_t level) {  // cells of levels 1 .. level-1
  size_t off = 0;
  for (uint32_t l = 1; l < level; ++l) off += size_t{w0 >> l} * (w0 >> l);
  return off;
}

bool BuildFits(std::span<const uint16_t> level0, uint32_t w0, uint32_t n, std::span<uint32_t> upper) {
  // With n at least 4, level 1 is at least 8 cells wide, so the four-cell steps of BuildLevel1 end
  // exactly at the row's end. The upper bound of 15 matches the last index of the record's level
  // arrays.
  return n >= 4 && n <= 15 && w0 == (1u << n) && level0.size() >= size_t{w0} * w0 &&
         upper.size() >= GeomPyramidUpperCells(w0);
}

// Storing the farthest value inverted turns its minimum into a maximum, so one word maximum merges
// both halves on the levels above. Values up to 0x7FFF keep every high half at 0x8000 or more,
// where signed order still holds: farthest 0x1000 and 0x2000 are stored as 0xEFFF and 0xDFFF, and
// the signed maximum picks 0xEFFF, the farther one.
uint32_t Cell(uint16_t nearest, uint16_t farthest) {
  return uint32_t{nearest} | uint32_t{static_cast<uint16_t>(~farthest)} << 16;
}

int16_t AsSigned(uint32_t word) { return static_cast<int16_t>(static_cast<uint16_t>(word)); }
// Merges two cells as one lane of the word maximum does. The halves are compared independently, so
// the nearest may come from one cell and the farthest from the other.
uint32_t MaxWords(uint32_t a, uint32_t b) {
  const uint32_t lo = static_cast<uint16_t>(std::max(AsSigned(a), AsSigned(b)));
  const uint32_t hi = static_cast<uint16_t>(std::max(AsSigned(a >> 16), AsSigned(b >> 16)));
  return lo | hi << 16;
}

void BuildLevel1Scalar(const uint16_t* src, uint32_t w0, uint32_t* dst) {
  const uint32_t w = w0 / 2;
  for (uint32_t y = 0; y < w; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint16_t v[4] = {src[2 * y * w0 + 2 * x], src[2 * y * w0 + 2 * x + 1], src[(2 * y + 1) * w0 + 2 * x],
                             src[(2 * y + 1) * w0 + 2 * x + 1]};
      const int16_t mx = std::max({AsSigned(v[0]), AsSigned(v[1]), AsSigned(v[2]), AsSigned(v[3])});
      const int16_t mn = std::min({AsSigned(v[0]), AsSigned(v[1]), AsSigned(v[2]), AsSigned(v[3])});
      dst[y * w + x] = Cell(static_cast<uint16_t>(mx), static_cast<uint16_t>(mn));
    }
  }
}

void BuildUpperScalar(const uint32_t* src, uint32_t wSrc, uint32_t* dst) {
  const uint32_t w = wSrc / 2;
  for (uint32_t y = 0; y < w; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t* a = src + 2 * y * wSrc + 2 * x;
      dst[y * w + x] = MaxWords(MaxWords(a[0], a[1]), MaxWords(a[wSrc], a[wSrc + 1]));
    }
  }
}

template <typename Ops>
void BuildLevel1(const uint16_t* src, uint32_t w0, uint32_t* dst) {
  const uint32_t w = w0 / 2;
  const __m128i lowWords = _mm_set1_epi32(0xFFFF);
  for (uint32_t y = 0; y < w; ++y) {
    const uint16_t* a = src + 2 * y * w0;
    const uint16_t* b = a + w0;
    // A step reads eight level-0 cells from each of two rows and writes four level-1 cells.
    for (uint32_t x = 0; x < w; x += 4) {
      const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x));
      const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
      const __m128i mx = Ops::Max(ra, rb), mn = Ops::Min(ra, rb);
      // Each 32-bit lane holds a horizontal pair; fold it into its low word.
      const __m128i pairMax = Ops::Max(_mm_and_si128(mx, lowWords), _mm_srli_epi32(mx, 16));
      const __m128i pairMin = Ops::Min(_mm_and_si128(mn, lowWords), _mm_srli_epi32(mn, 16));
      // The XOR inverts the minimum within its low word before it moves to the high half. The
      // upper words of pairMax are zero, so the OR yields the same layout as Cell.
      const __m128i cells = _mm_or_si128(pairMax, _mm_slli_epi32(_mm_xor_si128(pairMin, lowWords), 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * w + x), cells);
    }
  }
}

template <typename Ops>
void BuildUpper(const uint32_t* src, uint32_t wSrc, uint32_t* dst) {
  const uint32_t w = wSrc / 2;
  // The levels two cells and one cell wide are narrower than a four-cell store, which would run
  // past them into the following level or the end of the buffer.
  if (w < 4) {
    BuildUpperScalar(src, wSrc, dst);
    return;
  }
  for (uint32_t y = 0; y < w; ++y) {
    const uint32_t* a = src + 2 * y * wSrc;
    const uint32_t* b = a + wSrc;
    for (uint32_t x = 0; x < w; x += 4) {
      // The vertical maximum comes first: m0 covers child columns 2x to 2x + 3 and m1 the next
      // four.
      const __m128i m0 = Ops::Max(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x)));
      const __m128i m1 = Ops::Max(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x + 4)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x + 4)));
      // Even and odd children side by side (a bit shuffle; no arithmetic on the float view).
      const __m128i even =
          _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(m0), _mm_castsi128_ps(m1), _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128i odd =
          _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(m0), _mm_castsi128_ps(m1), _MM_SHUFFLE(3, 1, 3, 1)));
      // Lane i now combines children 2i and 2i + 1 of both rows, which is the same 2 x 2 block
      // that BuildUpperScalar merges.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * w + x), Ops::Max(even, odd));
    }
  }
}

template <typename Ops>
void Build(std::span<const uint16_t> level0, uint32_t w0, uint32_t n, std::span<uint32_t> upper) {
  if (!BuildFits(level0, w0, n, upper)) return;
  BuildLevel1<Ops>(level0.data(), w0, upper.data());
  // Each level is made from the one just below, so the order has to be upward. For w0 = 16, level
  // 2 reads the 8-wide level at offset 0 and writes at offset 64.
  for (uint32_t l = 2; l <= n; ++l) {
    BuildUpper<Ops>(upper.data() + LevelOffset(w0, l - 1), w0 >> (l - 1), upper.data() + LevelOffset(w0, l));
  }
}

template <size_t kStep>
void Clear(std::span<uint8_t> buffer) {
  // The index carries over from the wide steps to the byte loop. A buffer of 37 bytes takes two
  // 16-byte or four 8-byte stores and then five single bytes; the stores need no alignment.
  size_t i = 0;
  if constexpr (kStep == 16) {
    for (; i + 16 <= buffer.size(); i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer.data() + i), _mm_setzero_si128());
    }
  } else {
    for (; i + 8 <= buffer.size(); i += 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(buffer.data() + i), _mm_setzero_si128());
  }
  for (; i < buffer.size(); ++i) buffer[i] = 0;
}

uint16_t Level0Cell(const GeomPyramid& p, uint32_t x, uint32_t y) {
  uint16_t v;
  // The record holds byte pointers, so the cell is copied out rather than read through a cast
  // pointer.
  std::memcpy(&v, p.level[0] + (size_t{y} * p.width[0] + x) * 2, 2);
  return v;
}
uint32_t UpperCell(const GeomPyramid& p, uint32_t level, uint32_t x, uint32_t y) {
  uint32_t v;
  // The shift is the log2 of the level's width, so y << shift is the first cell of row y.
  std::memcpy(&v, p.level[level] + ((size_t{y} << p.shift[level]) + x) * 4, 4);
  return v;
}

// Undecided means that d lies between the cell's farthest and nearest values, and sends Scan to a
// finer level.
enum class Verdict { Hidden, Visible, Undecided };

// The rectangle (in level-0 cells) against the pyramid at depth d (0..0xFFFF).
uint32_t Scan(const GeomPyramid& p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t d) {
  const uint32_t nd = ~d & 0xFFFFu;
  // The highest bit in which the corners differ gives the lowest level where one cell holds the
  // whole rectangle. Columns 5 to 6 within one row give 5 ^ 6 = 3, so top is 2, and both columns
  // shift down to 1.
  const uint32_t k = std::max(x0 ^ x1, y0 ^ y1);
  // Both corners share one level-0 cell, which stores only the farthest value. A tie with it
  // counts as visible.
  if (k == 0) return d < Level0Cell(p, x0, y0) ? 0 : 1;
  const uint32_t top = static_cast<uint32_t>(std::bit_width(k));
  // Corners within the pyramid never need more than its last level; this keeps the index in range
  // when a record's limits reach further.
  if (top > p.levels) return 1;
  auto judge = [&](uint32_t cell) {
    // Both sides are inverted, so this asks whether d is below the farthest value. For d = 0x1000
    // and farthest 0x2000 it compares 0xEFFF with 0xDFFF. A coarse cell may reach beyond the
    // rectangle, yet what holds for all of it holds for the part inside.
    if (nd > (cell >> 16)) return Verdict::Hidden;  // everything there is nearer
    if (d >= (cell & 0xFFFFu)) return Verdict::Visible;
    return Verdict::Undecided;
  };
  const Verdict first = judge(UpperCell(p, top, x0 >> top, y0 >> top));
  if (first != Verdict::Undecided) return first == Verdict::Visible ? 1 : 0;
  // Starts one level below the shared cell, which was undecided. With top at 1 the loop does not
  // run and the level-0 pass decides.
  for (uint32_t level = top - 1; level >= 1; --level) {
    bool undecided = false;
    for (uint32_t y = y0 >> level; y <= (y1 >> level) && !undecided; ++y) {
      // The comparison comes before the decrement, so the unsigned column can run down to 0
      // without wrapping.
      for (uint32_t x = (x1 >> level) + 1; x-- > (x0 >> level);) {
        const Verdict v = judge(UpperCell(p, level, x, y));
        // Each visited cell overlaps the rectangle, so one that is visible throughout settles the
        // answer.
        if (v == Verdict::Visible) return 1;
        if (v == Verdict::Undecided) {
          // One undecided cell is enough to leave this level. The next finer one scans the whole
          // rectangle again, so cells skipped here are still covered.
          undecided = true;
          break;
        }
      }
    }
    // Every cell that covers the rectangle was hidden, so nothing finer can change the answer.
    if (!undecided) return 0;
  }
  // Level 0 leaves nothing undecided: the depth either reaches a cell's farthest value, and
  // something there may show, or stays below it.
  for (uint32_t y = y0; y <= y1; ++y) {
    for (uint32_t x = x1 + 1; x-- > x0;) {
      if (d >= Level0Cell(p, x, y)) return 1;
    }
  }
  return 0;
}

// The clamped rectangle once truncated to cells: an edge inside the last column or row still
// names that cell, so the rectangle is compared in cells, not in the fractions before them.
uint32_t ScanCells(const GeomPyramid& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t d) {
  // Nothing of the pyramid's area; a near end past the integers saturates to the lowest one.
  if (x0 < 0 || y0 < 0 || x0 > x1 || y0 > y1) return 1;
  return Scan(p, static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1),
              static_cast<uint32_t>(y1), d);
}

// T sets the precision of the products and clamps: double for the Fpu form, float for the 3dn
// form.
template <typename T>
uint32_t PyramidTest(const GeomPyramid& p, float left, float top, float right, float bottom, float depth) {
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom) ||
      !std::isfinite(depth) || p.levels == 0 || p.level[0] == nullptr) {
    return 1;
  }
  // The near edges are clamped only from below and the far edges only from above. A rectangle
  // beyond the pyramid therefore ends up with its edges crossed: with limit 15, left = 80 at scale
  // 0.25 gives x0 = 20 and x1 = 15, which ScanCells answers with 1.
  const T x0 = std::max(T(left) * T(p.scaleX), T(0));
  const T y0 = std::max(T(top) * T(p.scaleY), T(0));
  const T x1 = std::min(T(right) * T(p.scaleX), T(p.limitX));
  const T y1 = std::min(T(bottom) * T(p.scaleY), T(p.limitY));
  // Saturated rather than wrapped: a depth above 2 would otherwise come back small and far.
  const T d = std::clamp(T(32768) * T(depth), T(0), T(65535));
  // Depth 0.5 becomes 0x4000, on the scale of the stored high halves. Depth 1.0 becomes 0x8000,
  // above the 0x7FFF ceiling of a cell, so no cell can hide it.
  return ScanCells(p, SaturatingTruncToInt32(x0), SaturatingTruncToInt32(y0), SaturatingTruncToInt32(x1),
                   SaturatingTruncToInt32(y1), static_cast<uint32_t>(SaturatingTruncToInt32(d)));
}

}  // namespace

void GeomPyramidReduceMmx(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes,
                          std::span<uint16_t> level0, size_t level0Pitch, size_t level0RowBytes) {
  Reduce<MmxOps>(depth, depthPitch, rowBytes, level0, level0Pitch, level0RowBytes);
}
void GeomPyramidReduceSse(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes,
                          std::span<uint16_t> level0, size_t level0Pitch, size_t level0RowBytes) {
  Reduce<SseOps>(depth, depthPitch, rowBytes, level0, level0Pitch, level0RowBytes);
}
void GeomPyramidReduceScalar(std::span<const uint8_t> depth, size_t depthPitch, size_t rowBytes,
                             std::span<uint16_t> level0, size_t level0Pitch, size_t level0RowBytes) {
  const ReducePlan plan = PlanReduce(depth, depthPitch, rowBytes, level0, level0Pitch, level0RowBytes);
  for (size_t r = 0; r < plan.rows; ++r) {
    for (size_t c = 0; c < plan.cells; ++c) {
      uint16_t m = 0x7FFF;
      for (size_t k = 0; k < 4; ++k) {
        for (size_t q = 0; q < 4; ++q) {
          uint32_t v;
          std::memcpy(&v, depth.data() + (4 * r + k) * depthPitch + (4 * c + q) * 4, 4);
          m = std::min(m, Clamp7FFF(v));
        }
      }
      // The level pitch is in bytes and is halved to step in 16-bit cells.
      level0[r * (level0Pitch / 2) + c] = m;
    }
  }
}

// bit_width(w0) is n + 1, so the sum takes in level n itself: w0 = 16 gives 64 + 16 + 4 + 1 = 85
// cells.
size_t GeomPyramidUpperCells(uint32_t w0) { return LevelOffset(w0, static_cast<uint32_t>(std::bit_width(w0))); }

void GeomPyramidBuildMmx(std::span<const uint16_t> level0, uint32_t w0, uint32_t n, std::span<uint32_t> upper) {
  Build<MmxOps>(level0, w0, n, upper);
}
void GeomPyramidBuildSse(std::span<const uint16_t> level0, uint32_t w0, uint32_t n, std::span<uint32_t> upper) {
  Build<SseOps>(level0, w0, n, upper);
}
void GeomPyramidBuildScalar(std::span<const uint16_t> level0, uint32_t w0, uint32_t n, std::span<uint32_t> upper) {
  if (!BuildFits(level0, w0, n, upper)) return;
  BuildLevel1Scalar(level0.data(), w0, upper.data());
  for (uint32_t l = 2; l <= n; ++l) {
    BuildUpperScalar(upper.data() + LevelOffset(w0, l - 1), w0 >> (l - 1), upper.data() + LevelOffset(w0, l));
  }
}

void GeomClearBufferMmx(std::span<uint8_t> buffer) { Clear<8>(buffer); }
void GeomClearBufferSse(std::span<uint8_t> buffer) { Clear<16>(buffer); }

uint32_t GeomPyramidTestFpu(const GeomPyramid& p, float left, float top, float right, float bottom, float depth) {
  return PyramidTest<double>(p, left, top, right, bottom, depth);
}
uint32_t GeomPyramidTest3dn(const GeomPyramid& p, float left, float top, float right, float bottom, float depth) {
  return PyramidTest<float>(p, left, top, right, bottom, depth);
}
uint32_t GeomPyramidTestSse(const GeomPyramid& p, float left, float top, float right, float bottom, float depth) {
  // Four values at once: the products, then the clamps against (0, 0) and the limits.
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom) ||
      !std::isfinite(depth) || p.levels == 0 || p.level[0] == nullptr) {
    return 1;
  }
  const __m128 v = _mm_mul_ps(_mm_setr_ps(left, top, right, bottom), _mm_setr_ps(p.scaleX, p.scaleY, p.scaleX, p.scaleY));
  // The largest finite values of either sign fill the lanes that a clamp should leave alone, so
  // one maximum and one minimum handle near and far edges together.
  const __m128 lower = _mm_setr_ps(0.0f, 0.0f, -3.4028235e38f, -3.4028235e38f);
  const __m128 upper = _mm_setr_ps(3.4028235e38f, 3.4028235e38f, p.limitX, p.limitY);
  alignas(16) float c[4];
  _mm_store_ps(c, _mm_min_ps(_mm_max_ps(v, lower), upper));
  const float d = std::clamp(32768.0f * depth, 0.0f, 65535.0f);
  // The conversion gives 0x80000000 for a lane past the integers, which reads as nothing.
  const __m128i q = _mm_cvttps_epi32(_mm_load_ps(c));
  alignas(16) int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), q);
  return ScanCells(p, i[0], i[1], i[2], i[3], static_cast<uint32_t>(SaturatingTruncToInt32(d)));
}

bool GeomPyramidFill(GeomPyramidStore& store, uint32_t w0, uint32_t depthWidth, uint32_t depthHeight) {
  if (w0 < 16 || w0 > 32768 || !std::has_single_bit(w0)) return false;
  if (depthWidth < 4 * w0 || depthHeight < 4 * w0) return false;
  const uint32_t n = static_cast<uint32_t>(std::countr_zero(w0));
  // Both vectors get their final size before the record takes addresses in them. Resizing them
  // later would leave the record's pointers dangling, and a copied store still points into the
  // vectors of its source.
  store.level0.assign(size_t{w0} * w0, 0);
  store.upper.assign(GeomPyramidUpperCells(w0), 0);
  GeomPyramid& p = store.record;
  p = GeomPyramid{};
  // Four pixels to a cell: pixel 63 scales to 15.75 and truncates to cell 15, the last one for w0
  // = 16.
  p.scaleX = p.scaleY = 0.25f;
  p.limitX = p.limitY = static_cast<float>(w0 - 1);
  p.levels = n;
  p.level[0] = reinterpret_cast<const uint8_t*>(store.level0.data());
  p.width[0] = w0;
  p.shift[0] = static_cast<uint8_t>(n);
  for (uint32_t l = 1; l <= n; ++l) {
    p.level[l] = reinterpret_cast<const uint8_t*>(store.upper.data() + LevelOffset(w0, l));
    p.width[l] = w0 >> l;
    // Halving the width lowers its log2 by one per level, down to shift 0 for the single cell of
    // level n.
    p.shift[l] = static_cast<uint8_t>(n - l);
  }
  return true;
}

void GeomPyramidUpdate(GeomPyramidStore& store, std::span<const uint8_t> depth, size_t pitch,
                       GeomPyramidReduceFn reduce, GeomPyramidBuildFn build) {
  const uint32_t w0 = store.record.width[0];
  // A width of zero marks a store that GeomPyramidFill has not set up.
  if (w0 == 0) return;
  // Level 0 is packed without row padding, as the build takes no pitch. Only the first 4 * w0
  // pixels of a row are read, and level rows that the depth buffer does not reach keep their
  // earlier values.
  reduce(depth, pitch, size_t{w0} * 16, store.level0, size_t{w0} * 2, size_t{w0} * 2);
  build(store.level0, w0, store.record.levels, store.upper);
}
