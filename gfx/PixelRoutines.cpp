// The portable pixel routines (the reference the SSE2 set is held to) and the selection between
// the two sets.
#include "gfx/PixelRoutines.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

#include "gfx/PixelRoutinesInternal.h"

using namespace pixelroutines;

namespace {

// A pixel split into its fields: bytes for 32-bit pixels, the 5- and 6-bit fields for 16-bit.
using Fields = std::array<uint32_t, 4>;

// A format type tells the templates below how many bytes a pixel takes, how many fields to
// process, and how to split and rejoin them. Split lists fields from the lowest bits up, so index
// 0 is blue. Merge does not mask, so a field must already fit its width. Bit 15 is dropped by
// Split and comes out as 0.
struct Format555 {
  static constexpr int kBytes = 2;
  static constexpr int kFields = 3;
  static Fields Split(uint32_t p) { return {p & 0x1F, (p >> 5) & 0x1F, (p >> 10) & 0x1F, 0}; }
  static uint32_t Merge(const Fields& f) { return f[0] | f[1] << 5 | f[2] << 10; }
};

// Green keeps all six bits through Split and Merge, so up-scaling preserves its full precision,
// unlike Mix565.
struct Format565 {
  static constexpr int kBytes = 2;
  static constexpr int kFields = 3;
  static Fields Split(uint32_t p) { return {p & 0x1F, (p >> 5) & 0x3F, (p >> 11) & 0x1F, 0}; }
  static uint32_t Merge(const Fields& f) { return f[0] | f[1] << 5 | f[2] << 11; }
};

// Alpha counts as a fourth field, so the up-scaler filters it with the same weights as the
// colours.
struct Format32 {
  static constexpr int kBytes = 4;
  static constexpr int kFields = 4;
  static Fields Split(uint32_t p) { return {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24}; }
  static uint32_t Merge(const Fields& f) { return f[0] | f[1] << 8 | f[2] << 16 | f[3] << 24; }
};

template <class Format>
uint32_t LoadPixel(const uint8_t* p) {
  if constexpr (Format::kBytes == 4) {
    return Load32(p);
  } else {
    return Load16(p);
  }
}

template <class Format>
void StorePixel(uint8_t* p, uint32_t v) {
  if constexpr (Format::kBytes == 4) {
    Store32(p, v);
  } else {
    Store16(p, static_cast<uint16_t>(v));
  }
}

// One channel mixed with 8-bit weights: (s * a + d * (256 - a)) >> 8.
uint32_t Mix(uint32_t s, uint32_t d, uint32_t a) { return (s * a + d * (256 - a)) >> 8; }

// 5-6-5 and 5-5-5 channels widened to 8 bits, mixed as 8-bit channels, then cut to five bits.
// Green of 5-6-5 loses its lowest bit on the way.
uint32_t Mix565(uint32_t s, uint32_t d, uint32_t a) {
  // At weight 128, a full source channel over 0 gives 31 << 3 = 248, then 248 * 128 >> 8 = 124,
  // then 124 >> 3 = 15.
  const uint32_t b = Mix((s & 0x1F) << 3, (d & 0x1F) << 3, a) >> 3;
  // Six bits are widened by 2 but cut by 3, so five remain and are placed from bit 6, leaving bit
  // 5 clear. At weight 256 a source of 0xFFFF therefore gives 0xFFDF.
  const uint32_t g = Mix(((s >> 5) & 0x3F) << 2, ((d >> 5) & 0x3F) << 2, a) >> 3;
  const uint32_t r = Mix(((s >> 11) & 0x1F) << 3, ((d >> 11) & 0x1F) << 3, a) >> 3;
  return b | g << 6 | r << 11;
}

// All three fields are five bits wide, so weight 256 returns the source's low 15 bits exactly and
// weight 0 the destination's.
uint32_t Mix555(uint32_t s, uint32_t d, uint32_t a) {
  const uint32_t b = Mix((s & 0x1F) << 3, (d & 0x1F) << 3, a) >> 3;
  const uint32_t g = Mix(((s >> 5) & 0x1F) << 3, ((d >> 5) & 0x1F) << 3, a) >> 3;
  const uint32_t r = Mix(((s >> 10) & 0x1F) << 3, ((d >> 10) & 0x1F) << 3, a) >> 3;
  return b | g << 5 | r << 10;
}

// Runs `pixel(source, destination)` over the pairs of each row; an odd last pixel stays.
template <int kSourceBytes, int kDestinationBytes, class PixelFn>
void ForEachPair(const void* source, void* destination, int32_t width, int32_t height,
                 int32_t destinationPitch, PixelFn pixel) {
  if (width <= 0 || height <= 0) return;
  const int32_t paired = width & ~1;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  for (int32_t y = 0; y < height; ++y) {
    // The source step uses the full width, not the paired one, so the skipped odd pixel is still
    // stepped over. At width 5 with 4-byte pixels, row 1 starts at byte 20, not 16. The cast comes
    // first so that the product is formed in ptrdiff_t.
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * width * kSourceBytes;
    uint8_t* d = dst + RowOffset(y, destinationPitch, kDestinationBytes);
    for (ptrdiff_t x = 0; x < paired; ++x) {
      pixel(s + static_cast<ptrdiff_t>(x) * kSourceBytes,
            d + static_cast<ptrdiff_t>(x) * kDestinationBytes);
    }
  }
}

// With source alpha 128, blue 200 over 100 gives (200 * 128 + 100 * 128) >> 8 = 150. The largest
// alpha byte, 255, still leaves a weight of 1 for the destination, so 255 over 0 gives 254.
void AlphaBlend32Portable(const void* source, void* destination, int32_t width, int32_t height,
                          int32_t destinationPitch) {
  ForEachPair<4, 4>(source, destination, width, height, destinationPitch,
                    [](const uint8_t* s, uint8_t* d) {
                      const Fields sf = Format32::Split(Load32(s));
                      // The old alpha is cleared before the mix because the loop below treats all
                      // four bytes alike. If it stayed, an old alpha of 255 under a source alpha
                      // of 128 would give 191 instead of 64.
                      const Fields df = Format32::Split(Load32(d) & 0x00FFFFFF);
                      const uint32_t a = sf[3];
                      Fields out;
                      for (int i = 0; i < 4; ++i) out[i] = Mix(sf[i], df[i], a);
                      Store32(d, Format32::Merge(out));
                    });
}

void AlphaBlend32To565Portable(const void* source, void* destination, int32_t width, int32_t height,
                               int32_t destinationPitch) {
  ForEachPair<4, 2>(source, destination, width, height, destinationPitch,
                    [](const uint8_t* s, uint8_t* d) {
                      const Fields sf = Format32::Split(Load32(s));
                      const uint32_t dp = Load16(d);
                      const uint32_t a = sf[3];
                      // Source channels already have 8 bits, so only the destination's fields are
                      // widened before mixing. Green is again cut to five bits, which is why it is
                      // shifted by 6 below.
                      const uint32_t b = Mix(sf[0], (dp & 0x1F) << 3, a) >> 3;
                      const uint32_t g = Mix(sf[1], ((dp >> 5) & 0x3F) << 2, a) >> 3;
                      const uint32_t r = Mix(sf[2], ((dp >> 11) & 0x1F) << 3, a) >> 3;
                      Store16(d, static_cast<uint16_t>(b | g << 6 | r << 11));
                    });
}

void CrossFade32Portable(const void* source, void* destination, int32_t alpha, int32_t width,
                         int32_t height, int32_t destinationPitch) {
  const uint32_t a = ClampFadeAlpha(alpha);
  ForEachPair<4, 4>(source, destination, width, height, destinationPitch,
                    [a](const uint8_t* s, uint8_t* d) {
                      const Fields sf = Format32::Split(Load32(s));
                      // The destination's alpha is kept here and fades like the colours, so level
                      // 0 leaves the whole pixel unchanged and level 256 copies the source pixel.
                      const Fields df = Format32::Split(Load32(d));
                      Fields out;
                      for (int i = 0; i < 4; ++i) out[i] = Mix(sf[i], df[i], a);
                      Store32(d, Format32::Merge(out));
                    });
}

// Pixels are repacked even at level 0, so a destination of 0x0020, which holds only green's lowest
// bit, becomes 0.
void CrossFade565Portable(const void* source, void* destination, int32_t alpha, int32_t width,
                          int32_t height, int32_t destinationPitch) {
  const uint32_t a = ClampFadeAlpha(alpha);
  ForEachPair<2, 2>(source, destination, width, height, destinationPitch,
                    [a](const uint8_t* s, uint8_t* d) {
                      Store16(d, static_cast<uint16_t>(Mix565(Load16(s), Load16(d), a)));
                    });
}

// Level 0 also rewrites each paired pixel: 0x8001 becomes 0x0001 because bit 15 is not carried
// over.
void CrossFade555Portable(const void* source, void* destination, int32_t alpha, int32_t width,
                          int32_t height, int32_t destinationPitch) {
  const uint32_t a = ClampFadeAlpha(alpha);
  ForEachPair<2, 2>(source, destination, width, height, destinationPitch,
                    [a](const uint8_t* s, uint8_t* d) {
                      Store16(d, static_cast<uint16_t>(Mix555(Load16(s), Load16(d), a)));
                    });
}

// The two weight patterns, on one field of consecutive pixels (or rows).
void Scale4To5(const uint32_t* p, uint32_t* out) {
  // The weights of each output add up to 4, so a flat area keeps its value and no result can
  // outgrow its field. Inputs 0, 10, 20, 30 give 0, 7, 15, 22, 30. Both end pixels are copied, so
  // a group needs nothing from its neighbours.
  out[0] = p[0];
  out[1] = (p[0] + 3 * p[1]) >> 2;
  out[2] = (2 * p[1] + 2 * p[2]) >> 2;
  out[3] = (3 * p[2] + p[3]) >> 2;
  out[4] = p[3];
}

void Scale5To8(const uint32_t* p, uint32_t* out) {
  // Here the weights add up to 8, with the same effect. Inputs 0, 8, 16, 24, 32 give 0, 3, 8, 15,
  // 17, 24, 29, 32.
  out[0] = p[0];
  out[1] = (5 * p[0] + 3 * p[1]) >> 3;
  out[2] = p[1];
  out[3] = (p[1] + 7 * p[2]) >> 3;
  out[4] = (7 * p[2] + p[3]) >> 3;
  out[5] = p[3];
  out[6] = (3 * p[3] + 5 * p[4]) >> 3;
  out[7] = p[4];
}

// Any kIn other than 4 takes the 5-to-8 pattern, so callers must instantiate this with 4 or 5 only
// and provide room for 5 or 8 outputs.
template <int kIn>
void ScaleGroup(const uint32_t* p, uint32_t* out) {
  if constexpr (kIn == 4) {
    Scale4To5(p, out);
  } else {
    Scale5To8(p, out);
  }
}

// Scales each block of kIn source rows horizontally into kIn scratch rows, then forms the kOut
// output rows from the scratch rows, field by field.
template <class Format, int kIn, int kOut>
void UpscaleRowsPortable(const void* source, void* destination, int32_t rows,
                         int32_t destinationPitch) {
  constexpr int kSourceWidth = kUpscaleSourceWidth;
  // Both ratios divide 640 exactly: 160 groups of 4 become 800 pixels, and 128 groups of 5 become
  // 1024.
  constexpr int kGroups = kSourceWidth / kIn;
  constexpr int kWidth = kGroups * kOut;
  if (rows <= 0) return;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  // One block's rows at output width, allocated once and overwritten by each block. For 4 to 5
  // that is 4 * 800 entries.
  std::vector<Fields> scratch(static_cast<size_t>(kIn) * kWidth);
  uint32_t in[kIn];
  uint32_t out[kOut];
  // The division drops an incomplete last block: 10 rows at 4 to 5 make 2 blocks and 10 output
  // rows, and the last 2 source rows are not read.
  for (int32_t block = 0; block < rows / kIn; ++block) {
    for (int r = 0; r < kIn; ++r) {
      const uint8_t* s =
          src + (static_cast<ptrdiff_t>(block) * kIn + r) * kSourceWidth * Format::kBytes;
      Fields* row = &scratch[static_cast<size_t>(r) * kWidth];
      for (int g = 0; g < kGroups; ++g) {
        Fields px[kIn];
        for (int i = 0; i < kIn; ++i) {
          px[i] = Format::Split(LoadPixel<Format>(s + (g * kIn + i) * Format::kBytes));
        }
        for (int f = 0; f < Format::kFields; ++f) {
          for (int i = 0; i < kIn; ++i) in[i] = px[i][f];
          ScaleGroup<kIn>(in, out);
          for (int o = 0; o < kOut; ++o) row[g * kOut + o][f] = out[o];
        }
      }
    }
    // The vertical pass works on values the horizontal pass has already truncated. Since both
    // passes round down, their order is part of the result and must stay the same in both sets.
    for (int x = 0; x < kWidth; ++x) {
      // Zeroed because the 16-bit formats fill only three of the four fields.
      Fields column[kOut] = {};
      for (int f = 0; f < Format::kFields; ++f) {
        for (int r = 0; r < kIn; ++r) in[r] = scratch[static_cast<size_t>(r) * kWidth + x][f];
        ScaleGroup<kIn>(in, out);
        for (int o = 0; o < kOut; ++o) column[o][f] = out[o];
      }
      for (int o = 0; o < kOut; ++o) {
        uint8_t* d = dst + RowOffset(static_cast<ptrdiff_t>(block) * kOut + o, destinationPitch,
                                     Format::kBytes);
        StorePixel<Format>(d + x * Format::kBytes, Format::Merge(column[o]));
      }
    }
  }
}

// Format only selects how the result is packed; the source is 32-bit in either case and its alpha
// is ignored. Table values run from 0 to 7 and the bias is 3, so a channel moves by -3 to +4
// before its low bits are cut.
template <class Format>
void DitherPortable(const void* source, void* destination, int32_t width, int32_t height,
                    int32_t destinationPitch) {
  if (width <= 0 || height <= 0) return;
  const int32_t grouped = width & ~3;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * width * 4;
    uint8_t* d = dst + RowOffset(y, destinationPitch, 2);
    // The pattern is anchored to the bottom edge: the last row uses dither row 1 whatever the
    // height. At height 480, rows 0, 1, 2, 3 use dither rows 0, 3, 2, 1.
    const auto& table = kDitherTable[DitherRow(height, y)];
    for (ptrdiff_t x = 0; x < grouped; ++x) {
      const Fields p = Format32::Split(Load32(s + static_cast<ptrdiff_t>(x) * 4));
      Fields c;
      for (int i = 0; i < 3; ++i) {
        // The clamp must come before the subtraction to match the saturating byte add of the SSE2
        // set: 255 + 7 stops at 255 and ends as 252, which still packs to a full 31 or 63.
        const uint32_t added = std::min<uint32_t>(p[i] + table[x & 3][i], 255);
        // The values are unsigned, so without this test a dark channel would wrap to a huge number
        // instead of stopping at 0.
        c[i] = added > kDitherBias ? added - kDitherBias : 0;
      }
      uint32_t packed;
      // A channel of 100 lies between two five-bit levels: table value 0 gives 97 >> 3 = 12, and 7
      // gives 104 >> 3 = 13, so neighbouring pixels average out near the true shade.
      if constexpr (std::is_same_v<Format, Format565>) {
        packed = (c[0] >> 3) | (c[1] >> 2) << 5 | (c[2] >> 3) << 11;
      } else {
        packed = (c[0] >> 3) | (c[1] >> 3) << 5 | (c[2] >> 3) << 10;
      }
      Store16(d + static_cast<ptrdiff_t>(x) * 2, static_cast<uint16_t>(packed));
    }
  }
}

// Shared by all the public functions below and never null. It is not synchronised, so the set must
// be chosen before other threads start drawing.
const PixelRoutineSet* g_active = &kSse2PixelRoutines;

}  // namespace

// Entries are matched to the members of PixelRoutineSet by position. Many neighbours have the same
// signature, so a swapped pair would still compile. The SSE2 routines also call through this set
// for some row ends.
const PixelRoutineSet kPortablePixelRoutines = {
    "portable",
    AlphaBlend32Portable,
    AlphaBlend32To565Portable,
    CrossFade32Portable,
    CrossFade565Portable,
    CrossFade555Portable,
    UpscaleRowsPortable<Format555, 4, 5>,
    UpscaleRowsPortable<Format565, 4, 5>,
    UpscaleRowsPortable<Format32, 4, 5>,
    UpscaleRowsPortable<Format555, 5, 8>,
    UpscaleRowsPortable<Format565, 5, 8>,
    UpscaleRowsPortable<Format32, 5, 8>,
    DitherPortable<Format555>,
    DitherPortable<Format565>,
};

// The choice holds for later calls to the public functions. Only the MMX bit is examined, so
// passing 0 forces the portable set.
const PixelRoutineSet& SelectPixelRoutines(uint32_t cpuFeatures) {
  g_active = (cpuFeatures & kCpuFeatureMmx) ? &kSse2PixelRoutines : &kPortablePixelRoutines;
  return *g_active;
}

// The reference stays valid but names the set active now; it does not follow a later selection.
const PixelRoutineSet& GetPixelRoutines() { return *g_active; }

void AlphaBlend32(const void* source, void* destination, int32_t width, int32_t height,
                  int32_t destinationPitch) {
  g_active->alphaBlend32(source, destination, width, height, destinationPitch);
}

void AlphaBlend32To565(const void* source, void* destination, int32_t width, int32_t height,
                       int32_t destinationPitch) {
  g_active->alphaBlend32To565(source, destination, width, height, destinationPitch);
}

// Alpha is passed on as given; each set clamps it itself.
void CrossFade32(const void* source, void* destination, int32_t alpha, int32_t width,
                 int32_t height, int32_t destinationPitch) {
  g_active->crossFade32(source, destination, alpha, width, height, destinationPitch);
}

void CrossFade565(const void* source, void* destination, int32_t alpha, int32_t width,
                  int32_t height, int32_t destinationPitch) {
  g_active->crossFade565(source, destination, alpha, width, height, destinationPitch);
}

void CrossFade555(const void* source, void* destination, int32_t alpha, int32_t width,
                  int32_t height, int32_t destinationPitch) {
  g_active->crossFade555(source, destination, alpha, width, height, destinationPitch);
}

// The 480 source rows make 120 blocks, so the destination needs room for 600 rows of 800 pixels.
void Upscale640To800_555(const void* source, void* destination, int32_t destinationPitch) {
  g_active->upscale640To800Rows555(source, destination, kUpscaleSourceRows, destinationPitch);
}

void Upscale640To800_565(const void* source, void* destination, int32_t destinationPitch) {
  g_active->upscale640To800Rows565(source, destination, kUpscaleSourceRows, destinationPitch);
}

// The 480 source rows make 96 blocks of 5, which fill 768 rows of 1024 pixels.
void Upscale640To1024_555(const void* source, void* destination, int32_t destinationPitch) {
  g_active->upscale640To1024Rows555(source, destination, kUpscaleSourceRows, destinationPitch);
}

void Upscale640To1024_565(const void* source, void* destination, int32_t destinationPitch) {
  g_active->upscale640To1024Rows565(source, destination, kUpscaleSourceRows, destinationPitch);
}

// To scale a picture in strips, pass multiples of 4 rows and advance the destination by 5 rows for
// every 4 consumed.
void Upscale640To800Rows_555(const void* source, void* destination, int32_t rows,
                             int32_t destinationPitch) {
  g_active->upscale640To800Rows555(source, destination, rows, destinationPitch);
}

void Upscale640To800Rows_565(const void* source, void* destination, int32_t rows,
                             int32_t destinationPitch) {
  g_active->upscale640To800Rows565(source, destination, rows, destinationPitch);
}

// Strips must be multiples of 5 rows here, each 5 producing 8.
void Upscale640To1024Rows_555(const void* source, void* destination, int32_t rows,
                              int32_t destinationPitch) {
  g_active->upscale640To1024Rows555(source, destination, rows, destinationPitch);
}

void Upscale640To1024Rows_565(const void* source, void* destination, int32_t rows,
                              int32_t destinationPitch) {
  g_active->upscale640To1024Rows565(source, destination, rows, destinationPitch);
}

void Upscale640To800Rows_32(const void* source, void* destination, int32_t rows,
                            int32_t destinationPitch) {
  g_active->upscale640To800Rows32(source, destination, rows, destinationPitch);
}

void Upscale640To1024Rows_32(const void* source, void* destination, int32_t rows,
                             int32_t destinationPitch) {
  g_active->upscale640To1024Rows32(source, destination, rows, destinationPitch);
}

// A picture dithered in strips keeps one continuous pattern only if the number of rows below each
// strip is a multiple of 4, because the dither row is counted from the strip's bottom.
void Dither32To555(const void* source, void* destination, int32_t width, int32_t height,
                   int32_t destinationPitch) {
  g_active->dither32To555(source, destination, width, height, destinationPitch);
}

void Dither32To565(const void* source, void* destination, int32_t width, int32_t height,
                   int32_t destinationPitch) {
  g_active->dither32To565(source, destination, width, height, destinationPitch);
}
