/*
 * Decodes video frames made of 8x8 blocks. VxmDecodeFrame splits a chunk into four streams
 * (control bits, vector words, motion codes and coefficient symbols) and keeps a cursor for each
 * in the context, which one of the Init functions must have prepared. Walker visits the blocks in
 * raster order; control bits steer it down a tree that ends in copies from the reference or
 * current frame, or in a coefficient-coded block. That block passes through DecodeSet, the inverse
 * transform and OutputPixel. Stream readers and copies throw Corrupt on bad input, and
 * VxmDecodeFrame turns that into false.
 */
#include "media/VxmCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>
#include <utility>

// Both base tables are laid out by row * 8 + column, not in scan order, so VxmSetQuality looks
// them up through kZigzag.
const uint8_t kVxmBaseLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kVxmBaseChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

namespace {

// Maps a scan position to row * 8 + column: position 2 gives 8, which is row 1, column 0.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

VxmTables BuildTables() {
  VxmTables t{};
  for (int z = 0; z < 64; ++z) t.zigzag[z] = kZigzag[z];
  const double pi = std::acos(-1.0);
  // The fast transform leaves out a factor per row and per column; scale carries their product in
  // units of 1/16384 so that the multipliers can take it in. Entry 0 is 16384, entry 1 is 22725.
  auto f = [pi](int k) { return k == 0 ? 1.0 : std::cos(k * pi / 16.0) * std::sqrt(2.0); };
  for (int n = 0; n < 64; ++n) {
    const int r = n / 8, c = n % 8;
    // Low byte marks the column, high byte the row: n = 10 is row 1, column 2 and gives 0x0204.
    t.positionMask[n] = static_cast<uint16_t>((1u << c) | (1u << (8 + r)));
    t.scale[n] = static_cast<int32_t>(std::lround(16384.0 * f(r) * f(c)));
  }
  // The tables cover v from -256 to 511 and are indexed with v + 256. Division truncates towards
  // zero, so t1 gives 160 for v = 100 but -159 for v = -100. OutputPixel clamps to this range
  // before it looks up.
  for (int v = -256; v < 512; ++v) {
    t.t1[v + 256] = (16 * v + 8) / 10;
    t.t2[v + 256] = v / 3;
  }
  return t;
}

// A corrupt chunk: caught by VxmDecodeFrame, which then reports failure.
struct Corrupt {};

uint32_t Load32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// --- Block transforms -------------------------------------------------------------------------

template <typename P, int W, int H, int T>
void Transform(const uint8_t* source, uint8_t* destination, ptrdiff_t stride) {
  // From 4 upwards the transforms exchange rows and columns, so a W x H destination reads a source
  // H wide and W high. Walker::Copy swaps the sides in its bounds check by the same rule.
  constexpr bool kTurned = T >= 4;
  constexpr int kSw = kTurned ? H : W, kSh = kTurned ? W : H;
  P s[kSh][kSw];
  // The whole source is taken into a local array before anything is written, because source and
  // destination may overlap when both lie in the current frame.
  for (int b = 0; b < kSh; ++b) std::memcpy(s[b], source + b * stride, sizeof(P) * kSw);
  for (int y = 0; y < H; ++y) {
    P row[W];
    for (int x = 0; x < W; ++x) {
      int a = 0, b = 0;
      // (a, b) is the source column and row for destination (x, y). 0 copies, 1 mirrors left to
      // right, 2 top to bottom, 3 turns by 180 degrees, 4 flips about the anti-diagonal, 5 turns
      // clockwise, 6 counter-clockwise, 7 transposes.
      if constexpr (T == 0) a = x, b = y;
      if constexpr (T == 1) a = W - 1 - x, b = y;
      if constexpr (T == 2) a = x, b = H - 1 - y;
      if constexpr (T == 3) a = W - 1 - x, b = H - 1 - y;
      if constexpr (T == 4) a = H - 1 - y, b = W - 1 - x;
      if constexpr (T == 5) a = y, b = W - 1 - x;
      if constexpr (T == 6) a = H - 1 - y, b = x;
      if constexpr (T == 7) a = y, b = x;
      row[x] = s[b][a];
    }
    std::memcpy(destination + y * stride, row, sizeof(P) * W);
  }
}

template <typename P, int W, int H>
constexpr std::array<VxmBlockTransform, 8> ShapeSet() {
  // The position in this list is the transform number read from the stream, so the order is part
  // of the format.
  return {&Transform<P, W, H, 0>, &Transform<P, W, H, 1>, &Transform<P, W, H, 2>, &Transform<P, W, H, 3>,
          &Transform<P, W, H, 4>, &Transform<P, W, H, 5>, &Transform<P, W, H, 6>, &Transform<P, W, H, 7>};
}

template <typename P>
constexpr std::array<std::array<VxmBlockTransform, 8>, kVxmShapeCount> PixelSet() {
  // Indexed by VxmShape: the order of sizes here must stay that of the enumerators.
  return {ShapeSet<P, 8, 8>(), ShapeSet<P, 4, 8>(), ShapeSet<P, 8, 4>(), ShapeSet<P, 4, 4>(),
          ShapeSet<P, 2, 4>(), ShapeSet<P, 4, 2>(), ShapeSet<P, 2, 2>()};
}

// Transforms only move pixels, so the 15-bit and 16-bit modes share the two-byte set.
constexpr auto kTransforms16 = PixelSet<uint16_t>();
constexpr auto kTransforms32 = PixelSet<uint32_t>();

// --- Set-up -------------------------------------------------------------------------------------

void SpiralWalk(int32_t (&dx)[4096], int32_t (&dy)[4096]) {
  // Fills the table from its end inwards: entry 4095 is the outer corner (32, 32), and the last
  // four stored are 3 = (1, 1), 2 = (0, 1), 1 = (0, 0) and 0 = (1, 0). Small codes therefore mean
  // short vectors, and components run from -31 to 32.
  int x = 32, y = 32, entry = 4095;
  auto store = [&] {
    dx[entry] = x;
    dy[entry] = y;
    --entry;
  };
  // Each ring stores 4 * side entries; over the sides 63, 61, ... 1 that is 4 * 32 * 32 = 4096,
  // which fills the table exactly.
  for (int side = 63; side >= 1; side -= 2) {
    const int steps[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    for (const auto& step : steps) {
      for (int i = 0; i < side; ++i) {
        store();
        x += step[0];
        y += step[1];
      }
    }
    // The four legs end on the corner they started from, so one step diagonally inwards reaches
    // the corner of the next ring.
    x -= 1;
    y -= 1;
  }
}

struct Spiral {
  int32_t dx[4096];
  int32_t dy[4096];
  Spiral() { SpiralWalk(dx, dy); }
};
const Spiral& GetSpiral() {
  // Built on the first call and shared by all contexts; the language makes this initialisation
  // happen once even with several threads.
  static const Spiral spiral;
  return spiral;
}

VxmCodecPtr Init(int32_t height, int32_t width, int32_t mode) {
  // Sides must be whole blocks. The minimum width of 128 also matters to columnWrap below, where a
  // single wrap has to bring a column back into the row.
  if (width < 128 || width > 1024 || width % 8 != 0 || height <= 0 || height > 65535 || height % 8 != 0) {
    return nullptr;
  }
  VxmCodecPtr c(new (std::nothrow) VxmCodecContext);
  if (!c) return nullptr;
  c->tables = &VxmGetTables();
  c->pixelMode = mode;
  c->pixelSize = mode == kVxmPixel32 ? 4 : 2;
  c->width = width;
  c->height = height;
  const ptrdiff_t ps = c->pixelSize;
  const ptrdiff_t stride = width * ps;
  c->rowBytes = stride;
  c->frameBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // Turns a column and row distance into a byte distance. The offset tables below depend on the
  // row length, so a context serves one picture size and pixel size only.
  auto offset = [&](int32_t col, int32_t row) { return row * stride + col * ps; };
  // Pairs are column, row. Halves 0 and 1 are the top and bottom 8x4, halves 2 and 3 the left and
  // right 4x8; quadrants run top left, top right, bottom left, bottom right.
  const int32_t halves[4][2] = {{0, 0}, {0, 4}, {0, 0}, {4, 0}};
  const int32_t quadrants[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
  for (int i = 0; i < 4; ++i) {
    c->halfOffset[i] = offset(halves[i][0], halves[i][1]);
    c->quadrantOffset[i] = offset(quadrants[i][0], quadrants[i][1]);
    const int32_t pieces[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    for (int j = 0; j < 4; ++j) {
      c->pieceOffset[4 * i + j] = offset(quadrants[i][0] + pieces[j][0], quadrants[i][1] + pieces[j][1]);
    }
  }
  const auto& set = c->pixelSize == 4 ? kTransforms32 : kTransforms16;
  for (int s = 0; s < kVxmShapeCount; ++s)
    for (int t = 0; t < 8; ++t) c->transforms[s][t] = set[static_cast<size_t>(s)][static_cast<size_t>(t)];
  const Spiral& spiral = GetSpiral();
  for (int v = 0; v < 4096; ++v) {
    c->spiral[v] = offset(spiral.dx[v], spiral.dy[v]);
    // The low six bits of v choose a column from 31 down to -32, the high six a row over the same
    // range: v = 0 is (31, 31), v = 4095 is (-32, -32).
    c->nearVector[v] = offset(31 - v % 64, 31 - v / 64);
    // Here the low seven bits are the column, 63 down to -64, and the upper five the row, 6 down
    // to -25.
    c->windowVector[v] = offset(63 - v % 128, 6 - v / 128);
  }
  for (int k = -1024; k < 1024; ++k) {
    // Long looks this up with k = blockX - x8, which lies between -255 and width - 8. The column k
    // + 128 is then at least -127 and below twice the width, so one wrap is enough. With width
    // 320, k = -200 gives -72, stored as column 248.
    ptrdiff_t column = (k + 128) * ps;
    if (column < 0) {
      column += stride;
    } else if (column >= stride) {
      column -= stride;
    }
    c->columnWrap[k + 1024] = column;
  }
  return c;
}

// --- Stream readers -----------------------------------------------------------------------------

uint32_t Bit(VxmCodecContext& c) {
  // Control bits come in little-endian 32-bit words, highest bit first; a new word is fetched only
  // when a bit is wanted and none is left.
  if (c.controlBits == 0) {
    // The position is compared first because the subtraction is unsigned and would wrap if the
    // position were past the end.
    if (c.controlPos > c.chunkSize || c.chunkSize - c.controlPos < 4) throw Corrupt{};
    c.controlWord = Load32(c.chunk + c.controlPos);
    c.controlPos += 4;
    c.controlBits = 32;
  }
  const uint32_t bit = c.controlWord >> 31;
  c.controlWord <<= 1;
  --c.controlBits;
  return bit;
}

uint32_t Bits(VxmCodecContext& c, int count) {
  uint32_t v = 0;
  // The first bit read ends up highest: 1, 1, 0 gives 6.
  for (int i = 0; i < count; ++i) v = v << 1 | Bit(c);
  return v;
}

uint32_t VectorWord(VxmCodecContext& c) {
  if (c.vectorPos > c.chunkSize || c.chunkSize - c.vectorPos < 2) throw Corrupt{};
  const uint32_t v = uint32_t{c.chunk[c.vectorPos]} | uint32_t{c.chunk[c.vectorPos + 1]} << 8;
  c.vectorPos += 2;
  return v;
}

uint32_t MotionCode(VxmCodecContext& c) {
  uint32_t code;
  // Two 12-bit codes share three bytes. An even call reads the group and returns the low half, the
  // next call returns the kept high half: bytes 21 43 65 (hex) give 0x321, then 0x654.
  if ((c.motionParity & 1) == 0) {
    if (c.motionPos > c.chunkSize || c.chunkSize - c.motionPos < 3) throw Corrupt{};
    const uint8_t* p = c.chunk + c.motionPos;
    const uint32_t group = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    c.motionPos += 3;
    code = group & 0xFFF;
    c.keptMotion = group >> 12;
  } else {
    code = c.keptMotion;
  }
  ++c.motionParity;
  return code;
}

uint32_t Symbol(VxmCodecContext& c) {
  const size_t byte = c.coefNibble / 2;
  // Unlike the other readers, this one stops at the end of its own stream; VxmDecodeFrame has
  // checked that coefEnd is within the chunk.
  if (byte >= c.coefEnd) throw Corrupt{};
  const uint8_t b = c.chunk[byte];
  // The low half of a byte comes first: 0xA3 gives 3, then 10.
  const uint32_t s = (c.coefNibble & 1) ? b >> 4 : b & 0xF;
  ++c.coefNibble;
  return s;
}

int32_t Signed4(uint32_t n) { return n >= 8 ? static_cast<int32_t>(n) - 16 : static_cast<int32_t>(n); }

// --- Coefficient-coded block -------------------------------------------------------------------

constexpr int32_t kPair[4] = {1, 2, -2, -1};
// A symbol packs two small values, the upper two bits for P1 and the lower two for P2: 9 (binary
// 1001) gives -2, then 2.
int32_t P1(uint32_t n) { return kPair[(n >> 2) & 3]; }
int32_t P2(uint32_t n) { return kPair[n & 3]; }
// Covers 1 to 8 for symbols 0 to 7 and -8 to -1 for 8 to 15. Zero has no code here, since zeros
// are expressed as skips.
int32_t Single(uint32_t n) { return n < 8 ? static_cast<int32_t>(n) + 1 : static_cast<int32_t>(n) - 16; }

// Places the values of one set. p is the scan position: mul is indexed by it directly, while set
// is indexed by row and column through kZigzag.
struct SetReader {
  VxmCodecContext& c;
  int32_t* set;
  uint16_t& mask;
  const int32_t* mul;
  int32_t p = 0;
  void Store(int32_t v) {
    if (p >= 64) throw Corrupt{};
    const int n = kZigzag[p];
    // Multiplied as unsigned so that an extreme value wraps instead of overflowing a signed
    // integer.
    set[n] = static_cast<int32_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(mul[p]));
    // Marks the column in the low byte and the row in the high byte. The inverse transform relies
    // on unmarked lines being all zero.
    mask = static_cast<uint16_t>(mask | (1u << (n & 7)) | (1u << (8 + (n >> 3))));
    ++p;
  }
  // Skips never end a set; a later store past the end is corrupt.
  void Skip(int32_t k) { p = std::min(p + k, 65); }
};

void DecodeSet(VxmCodecContext& c, int set) {
  // Set 0 is the luma set and uses the first multipliers; the two chroma sets share the second.
  SetReader r{c, c.coefficients[set], c.masks[set], c.multipliers[set == 0 ? 0 : 1]};
  r.mask = 0;
  const uint32_t h = Symbol(c), l = Symbol(c);
  // The first value is a signed byte sent high half first: symbols 15 and 14 give -16 + 14 = -2.
  // It is stored even when zero, so the mask is at least 0x0101.
  r.Store(Signed4(h) * 16 + static_cast<int32_t>(l));
  for (;;) {
    const uint32_t code = Symbol(c);
    switch (code) {
      case 0:
        return;
      // Pure skips bypass the end test below. A set whose skips reach position 64 still needs a 0
      // symbol to finish.
      case 1:
        r.Skip(5);
        continue;
      case 2: case 3: case 4: case 5: case 6: case 7:
        // Half the code is the run of zeros and its lowest bit the sign: 5 skips two positions and
        // stores -1.
        r.Skip(static_cast<int32_t>(code / 2));
        r.Store((code & 1) ? -1 : 1);
        break;
      // One to four zeros, then two to five values of magnitude 1 or 2. The low bits of a count
      // the values beyond the first two; with three extra, the last uses only the upper half of
      // its symbol.
      case 8: {
        const uint32_t a = Symbol(c), n = Symbol(c);
        r.Skip(static_cast<int32_t>((a >> 2) & 3) + 1);
        r.Store(P1(n));
        r.Store(P2(n));
        const uint32_t more = a & 3;
        if (more >= 1) {
          const uint32_t m = Symbol(c);
          r.Store(P1(m));
          if (more >= 2) r.Store(P2(m));
          if (more == 3) r.Store(P1(Symbol(c)));
        }
        break;
      }
      // One to four zeros, then one to four values of magnitude 1 to 8, one symbol each.
      case 9: {
        const uint32_t a = Symbol(c), n = Symbol(c);
        r.Skip(static_cast<int32_t>((a >> 2) & 3) + 1);
        r.Store(Single(n));
        for (uint32_t i = 0; i < (a & 3); ++i) r.Store(Single(Symbol(c)));
        break;
      }
      case 10: {
        const uint32_t n = Symbol(c);
        r.Store(P1(n));
        r.Store(P2(n));
        break;
      }
      // The code itself gives the count, one to three values with no zeros before them.
      case 11: case 12: case 13:
        for (uint32_t i = 0; i < code - 10; ++i) r.Store(Single(Symbol(c)));
        break;
      case 14:
        r.Skip(1);
        continue;
      // Code 15 sends a full signed byte, in the same form as the first value.
      default: {
        const uint32_t hh = Symbol(c), ll = Symbol(c);
        r.Store(Signed4(hh) * 16 + static_cast<int32_t>(ll));
        break;
      }
    }
    // A store into position 63 ends the set without an end symbol. The test comes after a whole
    // group, so a group with values left over throws in Store.
    if (r.p == 64) return;
  }
}

// Shifts of a wrapped 32-bit value, arithmetic as the transform wants them.
inline uint32_t Sar(uint32_t v, int s) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> s); }

inline void Idct1(uint32_t* io, ptrdiff_t step) {
  // All eight inputs are read before any output is written, which lets the transform work in
  // place. step is 1 for a row and 8 for a column.
  const uint32_t i0 = io[0], i1 = io[step], i2 = io[2 * step], i3 = io[3 * step], i4 = io[4 * step],
                 i5 = io[5 * step], i6 = io[6 * step], i7 = io[7 * step];
  const uint32_t a = i0 + i4, b = i0 - i4, e = i2 + i6;
  // Multiplying by 3 and halving stands in for the square root of 2. Below, 30/16, 17/16 and 40/16
  // likewise stand in for 1.848, 1.082 and 2.613. More exact constants would change the decoded
  // pixels, and later copies would carry the difference on.
  const uint32_t f = Sar((i2 - i6) * 3u, 1) - e;
  const uint32_t t0 = a + e, t3 = a - e, t1 = b + f, t2 = b - f;
  const uint32_t z13 = i5 + i3, z10 = i5 - i3, z11 = i1 + i7, z12 = i1 - i7;
  const uint32_t t7 = z11 + z13;
  const uint32_t g = Sar((z11 - z13) * 3u, 1);
  const uint32_t z5 = (z10 + z12) * 30u;
  const uint32_t h = Sar(z12 * 17u - z5, 4);
  const uint32_t k = Sar(z5 - z10 * 40u, 4);
  const uint32_t t6 = k - t7, t5 = g - t6, t4 = h + t5;
  io[0] = t0 + t7;
  io[7 * step] = t0 - t7;
  io[step] = t1 + t6;
  io[6 * step] = t1 - t6;
  io[2 * step] = t2 + t5;
  io[5 * step] = t2 - t5;
  io[4 * step] = t3 + t4;
  io[3 * step] = t3 - t4;
}

// The same transform four columns at a time: the wrapping arithmetic of Idct1 lane by lane, its
// multiplications by small constants as shifts and adds, which wrap the same way.
inline __m128i Times3(__m128i x) { return _mm_add_epi32(_mm_slli_epi32(x, 1), x); }
// SSE2 has no instruction that multiplies four 32-bit lanes and keeps the low halves, hence the
// shifts: 17x is 16x + x, 30x is 32x - 2x, 40x is 32x + 8x.
inline __m128i Times17(__m128i x) { return _mm_add_epi32(_mm_slli_epi32(x, 4), x); }
inline __m128i Times30(__m128i x) { return _mm_sub_epi32(_mm_slli_epi32(x, 5), _mm_slli_epi32(x, 1)); }
inline __m128i Times40(__m128i x) { return _mm_add_epi32(_mm_slli_epi32(x, 5), _mm_slli_epi32(x, 3)); }

// io[k]: input k of four columns.
inline void Idct4(__m128i* io) {
  // Must stay step for step the same as Idct1, including where the shifts truncate, or the two
  // inverse transforms will give different pixels.
  const __m128i i0 = io[0], i1 = io[1], i2 = io[2], i3 = io[3], i4 = io[4], i5 = io[5], i6 = io[6], i7 = io[7];
  const __m128i a = _mm_add_epi32(i0, i4), b = _mm_sub_epi32(i0, i4), e = _mm_add_epi32(i2, i6);
  const __m128i f = _mm_sub_epi32(_mm_srai_epi32(Times3(_mm_sub_epi32(i2, i6)), 1), e);
  const __m128i t0 = _mm_add_epi32(a, e), t3 = _mm_sub_epi32(a, e), t1 = _mm_add_epi32(b, f), t2 = _mm_sub_epi32(b, f);
  const __m128i z13 = _mm_add_epi32(i5, i3), z10 = _mm_sub_epi32(i5, i3), z11 = _mm_add_epi32(i1, i7),
                z12 = _mm_sub_epi32(i1, i7);
  const __m128i t7 = _mm_add_epi32(z11, z13);
  const __m128i g = _mm_srai_epi32(Times3(_mm_sub_epi32(z11, z13)), 1);
  const __m128i z5 = Times30(_mm_add_epi32(z10, z12));
  const __m128i h = _mm_srai_epi32(_mm_sub_epi32(Times17(z12), z5), 4);
  const __m128i k = _mm_srai_epi32(_mm_sub_epi32(z5, Times40(z10)), 4);
  const __m128i t6 = _mm_sub_epi32(k, t7), t5 = _mm_sub_epi32(g, t6), t4 = _mm_add_epi32(h, t5);
  io[0] = _mm_add_epi32(t0, t7);
  io[7] = _mm_sub_epi32(t0, t7);
  io[1] = _mm_add_epi32(t1, t6);
  io[6] = _mm_sub_epi32(t1, t6);
  io[2] = _mm_add_epi32(t2, t5);
  io[5] = _mm_sub_epi32(t2, t5);
  io[4] = _mm_add_epi32(t3, t4);
  io[3] = _mm_sub_epi32(t3, t4);
}

inline void Transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(t0, t1);
  r1 = _mm_unpackhi_epi64(t0, t1);
  r2 = _mm_unpacklo_epi64(t2, t3);
  r3 = _mm_unpackhi_epi64(t2, t3);
}

// lo[r] holds columns 0-3 of row r, hi[r] columns 4-7.
inline void Transpose8(__m128i* lo, __m128i* hi) {
  // Each 4x4 quarter is transposed on its own, then the top right and bottom left quarters change
  // places. Applying it twice restores the input.
  Transpose4(lo[0], lo[1], lo[2], lo[3]);
  Transpose4(hi[0], hi[1], hi[2], hi[3]);
  Transpose4(lo[4], lo[5], lo[6], lo[7]);
  Transpose4(hi[4], hi[5], hi[6], hi[7]);
  for (int k = 0; k < 4; ++k) std::swap(hi[k], lo[4 + k]);
}

// Gives -1 for zero, so a loop up to the result does nothing; 0x05 gives 2.
int HighestBit(uint32_t byte) {
  int h = -1;
  for (int i = 0; i < 8; ++i)
    if (byte & (1u << i)) h = i;
  return h;
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The colour output of one pixel, inlined on the coefficient path.
template <int32_t Mode>
inline uint32_t OutputPixel(const VxmTables& t, int32_t c0, int32_t c1, int32_t c2) {
  // Values arrive 16 times too large, centred on zero. A first luma value of 10 with quantiser 16
  // has multiplier 32: 320 >> 4 is 20, and y becomes 148.
  const int32_t y = (c0 >> 4) + 128;
  const int32_t rv = t.t1[std::clamp(c2 >> 4, -256, 511) + 256];
  const int32_t gu = t.t2[std::clamp(c1 >> 4, -256, 511) + 256];
  // Every sum stays far from the int limits: c >> 4 and c >> 3 are at most 2^28 in magnitude.
  const uint32_t red = Clamp255(y + rv);
  const uint32_t green = Clamp255(y - (rv >> 1) - gu);
  const uint32_t blue = Clamp255(y + (c1 >> 3));
  if constexpr (Mode == kVxmPixel32) return red << 16 | green << 8 | blue;
  // Green stops at 62 of 63, so full white comes out as 0xFFDF.
  if constexpr (Mode == kVxmPixel16) return (red >> 3) << 11 | std::min(green >> 2, 62u) << 5 | blue >> 3;
  // The 15-bit layout caps green at 30 of 31 in the same way; full white is 0x7FDF.
  return (red >> 3) << 10 | std::min(green >> 3, 30u) << 5 | blue >> 3;
}

template <int32_t Mode>
inline void StorePixel(uint8_t* at, uint32_t p) {
  if constexpr (Mode == kVxmPixel32) {
    std::memcpy(at, &p, 4);
  } else {
    const uint16_t p16 = static_cast<uint16_t>(p);
    std::memcpy(at, &p16, 2);
  }
}

// The mask of a set in which only position 0 was stored: column 0 and row 0.
constexpr uint16_t kFirstOnly = 0x0101;

template <int32_t Mode>
void DecodeCoefBlock(VxmCodecContext& c, uint8_t* block) {
  constexpr ptrdiff_t kPixel = Mode == kVxmPixel32 ? 4 : 2;
  // DecodeSet writes only the positions present in the stream, so values of the previous block
  // must be cleared first.
  std::memset(c.coefficients, 0, sizeof c.coefficients);
  // All three sets are read before a pixel is written, so a corrupt set leaves this block of the
  // frame as it was.
  for (int s = 0; s < 3; ++s) DecodeSet(c, s);
  const VxmTables& t = *c.tables;
  if (c.masks[0] == kFirstOnly && c.masks[1] == kFirstOnly && c.masks[2] == kFirstOnly) {
    // Three first values only: every value of each set is its first, one colour fills the block.
    const uint32_t p = OutputPixel<Mode>(t, c.coefficients[0][0], c.coefficients[1][0], c.coefficients[2][0]);
    for (int y = 0; y < 8; ++y) {
      uint8_t* row = block + y * c.rowBytes;
      for (int x = 0; x < 8; ++x) StorePixel<Mode>(row + kPixel * x, p);
    }
    return;
  }
  for (int s = 0; s < 3; ++s) VxmInverseTransformWide(c.coefficients[s], c.masks[s]);
  const int32_t* c0 = c.coefficients[0];
  const int32_t* c1 = c.coefficients[1];
  const int32_t* c2 = c.coefficients[2];
  for (int y = 0; y < 8; ++y) {
    uint8_t* row = block + y * c.rowBytes;
    for (int x = 0; x < 8; ++x) {
      const int n = 8 * y + x;
      StorePixel<Mode>(row + kPixel * x, OutputPixel<Mode>(t, c0[n], c1[n], c2[n]));
    }
  }
}

void DecodeCoefBlock(VxmCodecContext& c, uint8_t* block) {
  // Choosing the mode once per block keeps the test out of the pixel loops.
  switch (c.pixelMode) {
    case kVxmPixel32: return DecodeCoefBlock<kVxmPixel32>(c, block);
    case kVxmPixel16: return DecodeCoefBlock<kVxmPixel16>(c, block);
    default: return DecodeCoefBlock<kVxmPixel15>(c, block);
  }
}

// --- Block trees ---------------------------------------------------------------------------------

struct Walker {
  VxmCodecContext& c;
  ptrdiff_t block = 0;  // byte offset of the 8x8 block

  // A source block at byte offset `at` of rows x columns pixels must lie inside its picture.
  void CheckSource(ptrdiff_t at, int columns, int rows) const {
    if (at < 0) throw Corrupt{};
    // One past the last byte the block touches. Only the ends of the frame are checked: a block
    // that crosses the right edge carries on in the following row and is accepted.
    const ptrdiff_t last = at + (rows - 1) * c.rowBytes + columns * c.pixelSize;
    if (last > static_cast<ptrdiff_t>(c.frameBytes)) throw Corrupt{};
  }
  void Copy(VxmShape shape, int transform, const uint8_t* frame, ptrdiff_t source, ptrdiff_t destination) {
    const bool turned = transform >= 4;
    const int w = kVxmShapeWidth[shape], h = kVxmShapeHeight[shape];
    CheckSource(source, turned ? h : w, turned ? w : h);
    c.transforms[shape][transform](frame + source, c.current + destination, c.rowBytes);
  }
  void Motion(VxmShape shape, ptrdiff_t piece) {
    // The vector is measured from the piece itself, whereas Small measures from the corner of the
    // 8x8 block.
    Copy(shape, 0, c.reference, piece + c.spiral[MotionCode(c)], piece);
  }
  void CoLocated(VxmShape shape, ptrdiff_t piece) { Copy(shape, 0, c.reference, piece, piece); }
  // Long copies are measured from the block's corner; B is 4 for halves and quadrants.
  void Long(VxmShape shape, ptrdiff_t piece, bool inter, uint32_t transformBits) {
    const uint32_t word = VectorWord(c);
    // The word holds seven bits of row distance, eight of column distance and a top bit whose
    // meaning depends on the kind of frame.
    const int32_t dy7 = static_cast<int32_t>(word & 127), x8 = static_cast<int32_t>((word >> 7) & 255);
    const uint32_t s = word >> 15;
    // The column runs from 128 to the right of the block to 127 to the left, wrapping round within
    // the same row.
    const ptrdiff_t column = c.columnWrap[c.blockX - x8 + 1024];
    const int32_t b = shape == kVxm8x8 ? 0 : 4;
    int transform;
    const uint8_t* frame;
    int32_t row;
    if (inter) {
      transform = static_cast<int>(transformBits);
      frame = s == 0 ? c.reference : c.current;
      // Rows in the reference reach from 64 below the block's top to 63 above it; in the current
      // frame they start at b and go up by as much as 127.
      row = s == 0 ? c.blockY + 64 - dy7 : c.blockY + b - dy7;
    } else {
      // An intra frame copies only from the current frame, so the top bit is free to be the lowest
      // bit of the transform number, and the control stream supplies just two bits.
      transform = static_cast<int>(transformBits << 1 | s);
      frame = c.current;
      row = c.blockY + b - dy7;
    }
    Copy(shape, transform, frame, row * c.rowBytes + column, piece);
  }
  void Small(VxmShape shape, ptrdiff_t piece, bool inter) {
    const uint32_t word = VectorWord(c);
    const uint32_t v = word & 0xFFF;
    const int transform = static_cast<int>((word >> 12) & 7);
    // Twelve bits of vector, three of transform, and a top bit that selects the frame. Intra
    // frames ignore the top bit and use the current frame.
    if (inter && (word >> 15) == 0) {
      Copy(shape, transform, c.reference, block + c.nearVector[v], piece);
    } else {
      Copy(shape, transform, c.current, block + c.windowVector[v], piece);
    }
  }

  // Inter nodes.
  void Inter2x2(ptrdiff_t piece) {
    // Codes: 0 motion, 10 small vector, 11 unchanged from the reference.
    if (!Bit(c)) return Motion(kVxm2x2, piece);
    if (!Bit(c)) return Small(kVxm2x2, piece, true);
    CoLocated(kVxm2x2, piece);
  }
  void InterQuadHalf(VxmShape shape, ptrdiff_t piece, ptrdiff_t second) {
    // Codes: 0 motion, 10 small vector, 110 unchanged, 111 split into two 2x2 pieces, the other
    // one lying `second` bytes on.
    if (!Bit(c)) return Motion(shape, piece);
    if (!Bit(c)) return Small(shape, piece, true);
    if (!Bit(c)) return CoLocated(shape, piece);
    Inter2x2(piece);
    Inter2x2(piece + second);
  }
  void InterQuadrant(int q) {
    const ptrdiff_t piece = block + c.quadrantOffset[q];
    // Codes: 00 motion, 01 long copy, 100 unchanged, 101 two 4x2 halves, 110 two 2x4 halves, 111
    // four 2x2 pieces.
    const uint32_t a = Bit(c);
    const uint32_t b2 = Bit(c);
    if (a == 0) {
      if (b2 == 0) return Motion(kVxm4x4, piece);
      return Long(kVxm4x4, piece, true, Bits(c, 3));
    }
    const uint32_t code = b2 << 1 | Bit(c);
    const ptrdiff_t twoRows = 2 * c.rowBytes, twoColumns = 2 * c.pixelSize;
    switch (code) {
      case 0: return CoLocated(kVxm4x4, piece);
      case 1: InterQuadHalf(kVxm4x2, piece, twoColumns); return InterQuadHalf(kVxm4x2, piece + twoRows, twoColumns);
      case 2: InterQuadHalf(kVxm2x4, piece, twoRows); return InterQuadHalf(kVxm2x4, piece + twoColumns, twoRows);
      default:
        for (int j = 0; j < 4; ++j) Inter2x2(block + c.pieceOffset[4 * q + j]);
    }
  }
  void InterHalf(VxmShape shape, int half) {
    const ptrdiff_t piece = block + c.halfOffset[half];
    const uint32_t code = Bits(c, 2);
    switch (code) {
      case 0: return Motion(shape, piece);
      case 1: return Long(shape, piece, true, Bits(c, 3));
      case 2:
        // A split half visits its own two quadrants: 0 and 1 for the top, 2 and 3 for the bottom,
        // 0 and 2 for the left, 1 and 3 for the right.
        if (shape == kVxm8x4) {
          InterQuadrant(half == 0 ? 0 : 2);
          return InterQuadrant(half == 0 ? 1 : 3);
        }
        InterQuadrant(half == 2 ? 0 : 1);
        return InterQuadrant(half == 2 ? 2 : 3);
      default: return CoLocated(shape, piece);
    }
  }
  void Inter8x8() {
    // Codes: 00 motion, 010 long copy, 011 coefficients, 100 two 8x4 halves, 101 two 4x8 halves,
    // 110 unchanged, 1110 four quadrants. 1111 has no meaning and is treated as corrupt.
    if (!Bit(c)) {
      if (!Bit(c)) return Motion(kVxm8x8, block);
      if (!Bit(c)) return Long(kVxm8x8, block, true, Bits(c, 3));
      return DecodeCoefBlock(c, c.current + block);
    }
    const uint32_t code = Bits(c, 2);
    switch (code) {
      case 0: InterHalf(kVxm8x4, 0); return InterHalf(kVxm8x4, 1);
      case 1: InterHalf(kVxm4x8, 2); return InterHalf(kVxm4x8, 3);
      case 2: return CoLocated(kVxm8x8, block);
      default:
        if (Bit(c)) throw Corrupt{};
        for (int q = 0; q < 4; ++q) InterQuadrant(q);
    }
  }

  // Intra nodes.
  void IntraQuadHalf(VxmShape shape, ptrdiff_t piece, ptrdiff_t second) {
    if (!Bit(c)) return Small(shape, piece, false);
    Small(kVxm2x2, piece, false);
    Small(kVxm2x2, piece + second, false);
  }
  void IntraQuadrant(int q) {
    const ptrdiff_t piece = block + c.quadrantOffset[q];
    const ptrdiff_t twoRows = 2 * c.rowBytes, twoColumns = 2 * c.pixelSize;
    // Codes: 00 long copy, 01 two 4x2 halves, 10 two 2x4 halves, 11 four 2x2 pieces. Each leaf of
    // the intra tree reads the vector stream, never the motion codes.
    switch (Bits(c, 2)) {
      case 0: return Long(kVxm4x4, piece, false, Bits(c, 2));
      case 1: IntraQuadHalf(kVxm4x2, piece, twoColumns); return IntraQuadHalf(kVxm4x2, piece + twoRows, twoColumns);
      case 2: IntraQuadHalf(kVxm2x4, piece, twoRows); return IntraQuadHalf(kVxm2x4, piece + twoColumns, twoRows);
      default:
        for (int j = 0; j < 4; ++j) Small(kVxm2x2, block + c.pieceOffset[4 * q + j], false);
    }
  }
  void IntraHalf(VxmShape shape, int half) {
    if (Bit(c)) return Long(shape, block + c.halfOffset[half], false, Bits(c, 2));
    if (shape == kVxm8x4) {
      IntraQuadrant(half == 0 ? 0 : 2);
      return IntraQuadrant(half == 0 ? 1 : 3);
    }
    IntraQuadrant(half == 2 ? 0 : 1);
    IntraQuadrant(half == 2 ? 2 : 3);
  }
  void Intra8x8() {
    // Codes: 00 two 8x4 halves, 01 two 4x8 halves, 10 four quadrants, 110 coefficients, 111 long
    // copy.
    switch (Bits(c, 2)) {
      case 0: IntraHalf(kVxm8x4, 0); return IntraHalf(kVxm8x4, 1);
      case 1: IntraHalf(kVxm4x8, 2); return IntraHalf(kVxm4x8, 3);
      case 2:
        for (int q = 0; q < 4; ++q) IntraQuadrant(q);
        return;
      default:
        if (!Bit(c)) return DecodeCoefBlock(c, c.current + block);
        return Long(kVxm8x8, block, false, Bits(c, 2));
    }
  }

  void Walk(bool inter) {
    // Raster order is part of the format: copies from the current frame read blocks decoded
    // earlier, and the streams hold no positions.
    for (int32_t y = 0; y < c.height; y += 8) {
      for (int32_t x = 0; x < c.width; x += 8) {
        c.blockX = x;
        c.blockY = y;
        block = y * c.rowBytes + x * c.pixelSize;
        if (inter) {
          Inter8x8();
        } else {
          Intra8x8();
        }
      }
    }
  }
};

}  // namespace

const VxmTables& VxmGetTables() {
  static const VxmTables tables = BuildTables();
  return tables;
}

VxmCodecPtr VxmCodecInit15(int32_t height, int32_t width) { return Init(height, width, kVxmPixel15); }
VxmCodecPtr VxmCodecInit16(int32_t height, int32_t width) { return Init(height, width, kVxmPixel16); }
VxmCodecPtr VxmCodecInit32(int32_t height, int32_t width) { return Init(height, width, kVxmPixel32); }

int32_t VxmQualityOf(int32_t word) {
  // The lowest integer cannot be negated, so it goes straight to the upper limit. The sign is
  // dropped here because VxmDecodeFrame uses it for the kind of frame: -75 means quality 75, and 0
  // becomes 1.
  if (word == INT32_MIN) return 100;
  const int32_t q = word < 0 ? -word : word;
  return std::clamp(q, 1, 100);
}

// Quality must be at least 1 because of the division. 25 gives 200 percent, 50 gives 100, 75 gives
// 50 and 100 gives 0.
int32_t VxmQualityScale(int32_t quality) { return quality < 50 ? 5000 / quality : 200 - 2 * quality; }

// Rounds to the nearest whole number and never goes below 8: base 61 at 50 percent gives 31, base
// 16 gives 8, and at 0 percent each entry is 8.
int32_t VxmQuantiser(uint8_t base, int32_t scale) { return std::clamp((base * scale + 50) / 100, 8, 255); }

void VxmSetQuality(VxmCodecContext& c, int32_t quality) {
  const VxmTables& t = VxmGetTables();
  const int32_t s = VxmQualityScale(std::clamp(quality, 1, 100));
  for (int z = 0; z < 64; ++z) {
    const int n = kZigzag[z];
    const int64_t lq = VxmQuantiser(kVxmBaseLuma[n], s), cq = VxmQuantiser(kVxmBaseChroma[n], s);
    // Stored by scan position, as SetReader::Store expects. Shifting by 13 instead of 14 leaves a
    // factor of 2, which with the later >> 4 makes the division by 8 that the two passes need:
    // quantiser 16 gives 32 at position 0.
    c.multipliers[0][z] = static_cast<int32_t>((lq * t.scale[n]) >> 13);
    c.multipliers[1][z] = static_cast<int32_t>((cq * t.scale[n]) >> 13);
  }
}

void VxmInverseTransform(int32_t* set, uint16_t mask) {
  // With only the first value present, both passes would copy it unchanged to all 64 places, so
  // filling gives the same result.
  if (mask == 0x0101) {
    std::fill(set, set + 64, set[0]);
    return;
  }
  // The arithmetic wraps: the values are worked on as unsigned, in place.
  uint32_t* v = reinterpret_cast<uint32_t*>(set);
  const uint32_t rows = mask >> 8, columns = mask & 0xFF;
  // The order of the passes affects rounding, so this test must match the one in
  // VxmInverseTransformWide. The bytes are compared as signed: a mark in row 7 makes the row byte
  // negative, so rows 0x81 count as -127.
  const bool columnsFirst = static_cast<int8_t>(rows) >= static_cast<int8_t>(columns);
  if (columnsFirst) {
    // Columns past the highest marked one are zero and stay zero.
    const int last = HighestBit(columns);
    for (int col = 0; col <= last; ++col) Idct1(v + col, 8);
    for (int row = 0; row < 8; ++row) Idct1(v + 8 * row, 1);
  } else {
    const int last = HighestBit(rows);
    for (int row = 0; row <= last; ++row) Idct1(v + 8 * row, 1);
    for (int col = 0; col < 8; ++col) Idct1(v + col, 8);
  }
}

void VxmInverseTransformWide(int32_t* set, uint16_t mask) {
  if (mask == kFirstOnly) {
    std::fill(set, set + 64, set[0]);
    return;
  }
  __m128i lo[8], hi[8];
  for (int r = 0; r < 8; ++r) {
    // Unaligned loads, so the caller's array needs no 16-byte alignment.
    lo[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set + 8 * r));
    hi[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set + 8 * r + 4));
  }
  const uint32_t rows = mask >> 8, columns = mask & 0xFF;
  // Lines past the highest marked one are zero and stay zero, so a half that holds none of the
  // marked lines is left out, as the line-by-line transform leaves them out.
  // Idct4 on lo and hi transforms the columns; between two transpositions, the rows.
  if (static_cast<int8_t>(rows) >= static_cast<int8_t>(columns)) {
    Idct4(lo);
    if (HighestBit(columns) >= 4) Idct4(hi);
    Transpose8(lo, hi);
    Idct4(lo);
    Idct4(hi);
    Transpose8(lo, hi);
  } else {
    // After the transposition lo holds rows 0 to 3 and hi rows 4 to 7, each lane being one row, so
    // hi can be left out when no row from 4 up is marked.
    Transpose8(lo, hi);
    Idct4(lo);
    if (HighestBit(rows) >= 4) Idct4(hi);
    Transpose8(lo, hi);
    Idct4(lo);
    Idct4(hi);
  }
  for (int r = 0; r < 8; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(set + 8 * r), lo[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(set + 8 * r + 4), hi[r]);
  }
}

// Gives one pixel by the same code as the block decoder; a mode other than the 32-bit and 16-bit
// ones is taken as 15-bit.
uint32_t VxmOutputPixel(int32_t c0, int32_t c1, int32_t c2, int32_t mode) {
  const VxmTables& t = VxmGetTables();
  if (mode == kVxmPixel32) return OutputPixel<kVxmPixel32>(t, c0, c1, c2);
  if (mode == kVxmPixel16) return OutputPixel<kVxmPixel16>(t, c0, c1, c2);
  return OutputPixel<kVxmPixel15>(t, c0, c1, c2);
}

VxmBlockTransform VxmGetTransform(int32_t pixelSize, VxmShape shape, int32_t transform) {
  const auto& set = pixelSize == 4 ? kTransforms32 : kTransforms16;
  // The transform number is reduced to 0 to 7, but the shape is used as it comes and must be a
  // valid one.
  return set[static_cast<size_t>(shape)][static_cast<size_t>(transform & 7)];
}

void VxmSpiralEntry(int32_t m, int32_t& dx, int32_t& dy) {
  const Spiral& s = GetSpiral();
  dx = s.dx[m & 4095];
  dy = s.dy[m & 4095];
}

size_t VxmMostChunkBytes(int32_t width, int32_t height) {
  constexpr size_t kHeaderBytes = 24;
  // The longest control path is 3 bits for two halves, 2 for each half and 17 for each quadrant: 3
  // + 2 * (2 + 34) = 75. Sixteen 2x2 pieces need sixteen vectors or motion codes. A set counts two
  // symbols for its first value, three for each of 63 others and one to end.
  constexpr size_t kControlBits = 75, kVectorWords = 16, kMotionCodes = 16, kSymbols = 3 * (2 + 3 * 63 + 1);
  // Sides are rounded up to whole blocks and negative ones count as 0. One block gives 24 + 12 +
  // 32 + 24 + 288 = 380 bytes.
  const size_t blocks = size_t(std::max(width, 0) + 7) / 8 * (size_t(std::max(height, 0) + 7) / 8);
  const size_t control = (blocks * kControlBits + 31) / 32 * 4;  // whole 32-bit words
  const size_t motion = (blocks * kMotionCodes + 1) / 2 * 3;      // two codes in three bytes
  return kHeaderBytes + control + blocks * kVectorWords * 2 + motion + (blocks * kSymbols + 1) / 2;
}

// Both frames must have the size the context was made for, since copies are checked against
// c.frameBytes. A false return from the walk leaves the blocks decoded so far in `current`; a
// refused header leaves it untouched.
bool VxmDecodeFrame(const uint8_t* chunk, size_t size, const uint8_t* reference, uint8_t* current,
                    VxmCodecContext& c) {
  // The header is a 32-bit word with quality and frame kind, then five offsets: control, vectors,
  // motion codes, start of coefficients and their end.
  if (size < 24) return false;
  uint32_t offsets[5];
  for (int i = 0; i < 5; ++i) offsets[i] = Load32(chunk + 4 + 4 * i);
  for (uint32_t o : offsets)
    if (o > size) return false;
  if (offsets[3] > offsets[4]) return false;
  const int32_t word = static_cast<int32_t>(Load32(chunk));
  c.chunk = chunk;
  c.chunkSize = size;
  c.controlPos = offsets[0];
  c.controlBits = 0;
  c.controlWord = 0;
  c.vectorPos = offsets[1];
  c.motionPos = offsets[2];
  // Counted in half bytes, as Symbol reads them.
  c.coefNibble = size_t{offsets[3]} * 2;
  c.coefEnd = offsets[4];
  // The parity must start even for each frame, or the first motion code would be taken from the
  // previous frame's last group.
  c.motionParity = 0;
  c.keptMotion = 0;
  c.reference = reference;
  c.current = current;
  VxmSetQuality(c, VxmQualityOf(word));
  bool ok = true;
  try {
    // A word of zero or more means an inter frame. A negative one means intra, whose walk never
    // reads `reference`.
    Walker{c}.Walk(word >= 0);
  } catch (const Corrupt&) {
    ok = false;
  }
  // The buffers belong to the caller, so no pointer to them is kept once the call ends, whether it
  // succeeded or not.
  c.chunk = nullptr;
  c.reference = nullptr;
  c.current = nullptr;
  return ok;
}
