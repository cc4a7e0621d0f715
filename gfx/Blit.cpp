/*
 * Copies pixels between surfaces and converts them between colour, palette and depth formats,
 * without scaling: surfaces of different sizes share only their common top left area.
 * ConvertSurface picks the path from the two formats, and a pair it has no path for leaves the
 * destination as it was. The colour and palette paths choose one row function from a table indexed
 * by pixel sizes, then run it on each row with prepared masks. The blit functions lock the
 * destination, then the source, and touch pixels only if both locks succeed. BlitRect has its own
 * loop, which skips key pixels, whereas the keyed colour converter writes 0 for them.
 */
#include "gfx/Blit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "app/FloatInt.h"

namespace {

// Pixels are little-endian integers of 1 to 4 bytes; a 24-bit pixel is read as its three bytes only.
template <unsigned N>
inline uint32_t ReadPixel(const uint8_t* p) {
  if constexpr (N == 2 || N == 4) {
    // Whole little-endian words: a plain load on this target, which the compiler can vectorise.
    static_assert(std::endian::native == std::endian::little);
    // The copy through memcpy works at any address and breaks no aliasing rule, which a cast of
    // the pointer would not guarantee. A 16-bit pixel comes back with its upper half 0.
    std::conditional_t<N == 2, uint16_t, uint32_t> v;
    std::memcpy(&v, p, N);
    return v;
  }
  // The first byte is the lowest: 11 22 33 in memory reads as 0x332211.
  uint32_t v = p[0];
  if constexpr (N > 1) v |= static_cast<uint32_t>(p[1]) << 8;
  if constexpr (N > 2) v |= static_cast<uint32_t>(p[2]) << 16;
  if constexpr (N > 3) v |= static_cast<uint32_t>(p[3]) << 24;
  return v;
}

template <unsigned N>
inline void WritePixel(uint8_t* p, uint32_t v) {
  if constexpr (N == 2 || N == 4) {
    // Bits above the pixel's size are cut off, so callers may pass a wider value.
    const std::conditional_t<N == 2, uint16_t, uint32_t> w = static_cast<decltype(w)>(v);
    std::memcpy(p, &w, N);
    return;
  }
  // A 24-bit pixel stores three bytes and no more, since the fourth already belongs to the next
  // pixel.
  p[0] = static_cast<uint8_t>(v);
  if constexpr (N > 1) p[1] = static_cast<uint8_t>(v >> 8);
  if constexpr (N > 2) p[2] = static_cast<uint8_t>(v >> 16);
  if constexpr (N > 3) p[3] = static_cast<uint8_t>(v >> 24);
}

// One channel moved from a source mask to a destination mask with its top bits aligned.
struct ChannelMap {
  uint32_t srcMask = 0;
  // At most one of the two shifts is non-zero.
  uint32_t right = 0;
  uint32_t left = 0;
  uint32_t dstMask = 0;

  ChannelMap() = default;
  ChannelMap(uint32_t ms, uint32_t md) {
    // The masks stay 0, so the call operator returns 0 for every pixel and needs no test of its
    // own.
    if (ms == 0 || md == 0) return;  // the channel contributes nothing
    // The distance between the top bits of the two masks. From red 0xF800 to red 0xFF0000 it is 16
    // - 24 = -8, a left shift by 8, and full red 0xF800 becomes 0xF80000: the new low bits stay 0
    // and are not filled up to 0xFF.
    const int32_t d = static_cast<int32_t>(MaskShift(ms) + CountMaskBits(ms)) -
                      static_cast<int32_t>(MaskShift(md) + CountMaskBits(md));
    srcMask = ms;
    dstMask = md;
    // Both masks are non-empty, so |d| stays below 32.
    if (d > 0) right = static_cast<uint32_t>(d);
    else left = static_cast<uint32_t>(-d);
  }
  // The last mask matters when a channel narrows: 0xFF0000 moved to 0xF800 is 0xFF00 after the
  // shift, and the mask removes the three bits that would spill into the next channel.
  inline uint32_t operator()(uint32_t p) const { return ((p & srcMask) >> right << left) & dstMask; }
};

struct ColourMap {
  ChannelMap red, green, blue, alpha;
  // Bits set in each converted pixel, used to make the result opaque; 0 adds nothing.
  uint32_t orMask = 0;
  // Compared before any conversion: with the raw source pixel in the colour converter, with the
  // palette index in the palette converter.
  uint32_t key = 0;
  inline uint32_t Rgb(uint32_t p) const { return red(p) | green(p) | blue(p); }
};

// The caller fills in orMask and key afterwards. Without withAlpha the alpha map stays empty and
// yields 0.
ColourMap MakeMap(const CPixelFormat& src, const CPixelFormat& dst, bool withAlpha) {
  ColourMap m;
  m.red = ChannelMap(src.redMask, dst.redMask);
  m.green = ChannelMap(src.greenMask, dst.greenMask);
  m.blue = ChannelMap(src.blueMask, dst.blueMask);
  if (withAlpha) m.alpha = ChannelMap(src.alphaMask, dst.alphaMask);
  return m;
}

// ---- colour converter

using RowFn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t count, const ColourMap& m);

// S and D are bytes per pixel. The two flags are template arguments so that the loop carries no
// test for a feature that is off.
template <unsigned S, unsigned D, bool Keyed, bool WithAlpha>
void ConvertColourRow(uint8_t* dst, const uint8_t* src, uint32_t count, const ColourMap& m) {
  const ColourMap map = m;  // local copy: the compiler keeps the masks in registers
  for (uint32_t x = 0; x < count; ++x) {
    const uint32_t p = ReadPixel<S>(src + size_t{x} * S);
    uint32_t out = map.Rgb(p) | map.orMask;
    if constexpr (WithAlpha) out |= map.alpha(p);
    if constexpr (Keyed) {
      // The whole source pixel is compared, unused bits included, so the key must be in the
      // source's format. A match overwrites the destination with 0, alpha too; it does not keep
      // the old pixel.
      if (p == map.key) out = 0;
    }
    WritePixel<D>(dst + size_t{x} * D, out);
  }
}

// Converters by pair of pixel sizes (source bytes − 1) × 4 + (destination bytes − 1).
template <bool Keyed, bool WithAlpha, unsigned... I>
constexpr std::array<RowFn, 16> MakeColourRows(std::integer_sequence<unsigned, I...>) {
  // This undoes the formula of PairIndex and must change with it: entry 7 is 7 / 4 + 1 = 2 source
  // bytes and 7 % 4 + 1 = 4 destination bytes.
  return {ConvertColourRow<I / 4 + 1, I % 4 + 1, Keyed, WithAlpha>...};
}

template <bool Keyed, bool WithAlpha>
constexpr std::array<RowFn, 16> kColourRows =
    MakeColourRows<Keyed, WithAlpha>(std::make_integer_sequence<unsigned, 16>{});

// Index of a pair of pixel sizes in the converter tables, or -1 for sizes other than 8 to 32 bits.
int PairIndex(uint32_t srcBits, uint32_t dstBits) {
  // A size that is not a whole number of bytes, such as 15, gives 0 and so makes the pair invalid.
  auto bytes = [](uint32_t bits) { return bits % 8 == 0 && bits >= 8 && bits <= 32 ? int(bits / 8) : 0; };
  const int s = bytes(srcBits);
  const int d = bytes(dstBits);
  if (s == 0 || d == 0) return -1;
  return (s - 1) * 4 + (d - 1);
}

struct Area {
  uint32_t width;
  uint32_t height;
};

Area CommonArea(const CSurface& a, const CSurface& b) {
  // The smaller of each dimension keeps the row loops inside both surfaces.
  return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

void ConvertColour(CSurface& dst, const CSurface& src, bool useKey, uint32_t key) {
  const int pair = PairIndex(src.format.bitsPerPixel, dst.format.bitsPerPixel);
  if (pair < 0) return;
  const bool srcAlpha = src.format.flags & CPixelFormat::kAlpha;
  const bool dstAlpha = dst.format.flags & CPixelFormat::kAlpha;
  // Alpha is carried over only if both formats have it; a source's alpha is dropped when the
  // destination has none.
  ColourMap map = MakeMap(src.format, dst.format, srcAlpha && dstAlpha);
  // A source without alpha is opaque: the destination gets its whole alpha mask.
  if (!srcAlpha) map.orMask = dst.format.alphaMask;
  map.key = key;
  // Key and alpha never meet: the key is tested only for sources without alpha.
  const RowFn row = srcAlpha && dstAlpha ? kColourRows<false, true>[pair]
                    : !srcAlpha && useKey ? kColourRows<true, false>[pair]
                                          : kColourRows<false, false>[pair];
  const Area area = CommonArea(dst, src);
  for (uint32_t y = 0; y < area.height; ++y) {
    row(dst.Row(static_cast<int32_t>(y)), src.Row(static_cast<int32_t>(y)), area.width, map);
  }
}

// ---- palette converter

struct PaletteMap {
  ColourMap colour;
  const uint8_t* entries = nullptr;
  uint32_t entryCount = 0;
  // Set once per surface by ConvertPalette; the row function tests it for each pixel.
  int mode = 0;  // 1 entry unchanged, 2 channels only, 3 key-tested channels over opaque alpha
};

using PaletteRowFn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t count, const PaletteMap& m);

// P is the size of a palette entry and D that of a destination pixel, in bytes. The source is one
// index byte per pixel.
template <unsigned P, unsigned D>
void ConvertPaletteRow(uint8_t* dst, const uint8_t* src, uint32_t count, const PaletteMap& m) {
  for (uint32_t x = 0; x < count; ++x) {
    const uint32_t index = src[x];
    uint32_t out = 0;
    // An index past the palette's entries reads nothing and gives 0.
    if (index < m.entryCount) {
      const uint32_t entry = ReadPixel<P>(m.entries + size_t{index} * P);
      if (m.mode == 1) {
        // Correct only for equal formats, where P and D match and the entry's alpha bits pass
        // through as they are.
        out = entry;
      } else if (m.mode == 2) {
        out = m.colour.Rgb(entry);
      } else {
        // The key is an index here, not a colour, so two entries of the same colour can be told
        // apart. The key's pixel gets 0 without the opaque alpha.
        out = index == m.colour.key ? 0 : m.colour.Rgb(entry) | m.colour.orMask;
      }
    }
    WritePixel<D>(dst + size_t{x} * D, out);
  }
}

// There is no row for 8-bit entries, so the table starts at pair 4. A 32-bit palette onto a 16-bit
// surface is pair 3 * 4 + 1 = 13, entry 9, which is <4, 2>.
constexpr std::array<PaletteRowFn, 12> kPaletteRows = {
    ConvertPaletteRow<2, 1>, ConvertPaletteRow<2, 2>, ConvertPaletteRow<2, 3>, ConvertPaletteRow<2, 4>,
    ConvertPaletteRow<3, 1>, ConvertPaletteRow<3, 2>, ConvertPaletteRow<3, 3>, ConvertPaletteRow<3, 4>,
    ConvertPaletteRow<4, 1>, ConvertPaletteRow<4, 2>, ConvertPaletteRow<4, 3>, ConvertPaletteRow<4, 4>};

void ConvertPalette(CSurface& dst, const CSurface& src, const CSurface& palette, bool useKey,
                    uint32_t key) {
  if (src.format.bitsPerPixel != 8 || palette.buffer == nullptr) return;
  const int pair = PairIndex(palette.format.bitsPerPixel, dst.format.bitsPerPixel);
  // One test rejects both -1, an unsupported size, and pairs 0 to 3, the 8-bit entries.
  if (pair < 4) return;  // entries of 16, 24 or 32 bits only
  PaletteMap map;
  // Pitch is counted in pixels, so rows touch each other when it equals the width. A 16 x 16
  // palette of pitch 16 offers 256 entries; with pitch 32 only the 16 of its first row count.
  map.entries = palette.buffer;
  // The entries are read as one run from the palette's buffer: count only what lies in it.
  map.entryCount = palette.pitch == static_cast<int32_t>(palette.width) ? palette.width * palette.height
                                                                         : palette.width;
  if (palette.format == dst.format && !useKey) {
    map.mode = 1;
  } else if ((palette.format.flags & CPixelFormat::kAlpha) && useKey) {
    // The row function reads the key in mode 3 only, so in this mode no index is keyed out, and
    // the alpha bits of the result stay 0.
    map.mode = 2;
    map.colour = MakeMap(palette.format, dst.format, false);
  } else {
    map.mode = 3;
    map.colour = MakeMap(palette.format, dst.format, false);
    map.colour.orMask = dst.format.alphaMask;
    map.colour.key = key;  // tested whether or not the key is on
  }
  const PaletteRowFn row = kPaletteRows[static_cast<size_t>(pair - 4)];
  const Area area = CommonArea(dst, src);
  for (uint32_t y = 0; y < area.height; ++y) {
    row(dst.Row(static_cast<int32_t>(y)), src.Row(static_cast<int32_t>(y)), area.width, map);
  }
}

// ---- raw copy

void CopyRaw(CSurface& dst, const CSurface& src) {
  const Area area = CommonArea(dst, src);
  // The source's pixel size serves for both surfaces, because ConvertSurface calls this only for
  // equal formats.
  const size_t rowBytes = size_t{area.width} * src.BytesPerPixel();
  if (rowBytes == 0 || area.height == 0) return;
  // With both pitches equal to the common width there are no gaps between rows, and one move
  // covers the whole area. Otherwise the pixels beyond the common width must be left alone, row by
  // row.
  if (dst.pitch == static_cast<int64_t>(area.width) && src.pitch == static_cast<int64_t>(area.width)) {
    std::memmove(dst.buffer, src.buffer, rowBytes * area.height);
    return;
  }
  for (uint32_t y = 0; y < area.height; ++y) {
    std::memmove(dst.Row(static_cast<int32_t>(y)), src.Row(static_cast<int32_t>(y)), rowBytes);
  }
}

// A float depth scaled to a five-bit exponent over an eleven-bit mantissa.
uint16_t PackFloatDepth(uint32_t v) {
  // Zero has no highest set bit, and the subtraction below would wrap around.
  if (v == 0) return 0;
  // The position of the highest set bit. The 11 bits under it become the mantissa, and the mask
  // drops the bit itself, as e implies it. For v = 0x60000000, e is 30 and the mantissa 0x400, so
  // the result is 30 * 2048 + 1024 = 62464.
  const uint32_t e = 31 - static_cast<uint32_t>(std::countl_zero(v));
  // Below bit 11 the mantissa's missing low bits are 0.
  const uint32_t mantissa = e >= 11 ? (v >> (e - 11)) & 0x7ff : (v << (11 - e)) & 0x7ff;
  // The largest result is 31 * 2048 + 2047 = 65535, so the cast loses nothing. A larger v never
  // gives a smaller code, which keeps depths in order.
  return static_cast<uint16_t>(e * 2048 + mantissa);
}

}  // namespace

// Right and bottom are the last pixel, not one past it: 640 x 480 gives 0, 0, 639, 479. A width of
// 0 gives a right edge of -1.
CRectangle SurfaceBounds(const CSurface& surface) {
  return CRectangle(0, 0, static_cast<int32_t>(surface.width) - 1,
                    static_cast<int32_t>(surface.height) - 1);
}

bool ClipRectangle(CRectangle& rect, const CRectangle& bounds) {
  // Edges are inclusive, so rectangles that share a single row or column still meet. If they lie
  // apart, rect is returned unchanged.
  if (!(rect.top <= bounds.bottom && rect.bottom >= bounds.top && rect.right >= bounds.left &&
        rect.left <= bounds.right)) {
    return false;
  }
  rect.top = std::max(rect.top, bounds.top);
  rect.left = std::max(rect.left, bounds.left);
  rect.bottom = std::min(rect.bottom, bounds.bottom);
  rect.right = std::min(rect.right, bounds.right);
  // Catches what the first test lets through, such as an inverted rectangle or the bounds of an
  // empty surface. Here rect has already been modified, so its value is of no use after false.
  return rect.top <= rect.bottom && rect.left <= rect.right;
}

void ConvertDepthSurface(CSurface& dst, const CSurface& src) {
  const bool srcZ = src.format.flags & CPixelFormat::kZValue;
  const bool dstZ = dst.format.flags & CPixelFormat::kZValue;
  if ((srcZ && dstZ) || dst.buffer == nullptr || src.buffer == nullptr) return;
  const Area area = CommonArea(dst, src);
  // Reads four bytes per source pixel, so each use below first checks that the source has 32 bits.
  // Widening to double keeps the scaled values exact before they are truncated.
  auto forEach = [&](auto&& convert) {
    for (uint32_t y = 0; y < area.height; ++y) {
      const uint8_t* s = src.Row(static_cast<int32_t>(y));
      uint8_t* d = dst.Row(static_cast<int32_t>(y));
      for (uint32_t x = 0; x < area.width; ++x) {
        float f;
        std::memcpy(&f, s + size_t{x} * 4, 4);
        convert(d, x, static_cast<double>(f));
      }
    }
  };
  if (!srcZ && dstZ && src.format.bitsPerPixel == 32) {
    if (dst.format.bitsPerPixel == 32) {
      forEach([](uint8_t* d, uint32_t x, double f) {
        // Scales by 2^31: 0.5 becomes 0x40000000. A depth of 1.0 gives 2^31, one more than an
        // int32_t can hold, hence the saturating conversion.
        WritePixel<4>(d + size_t{x} * 4, static_cast<uint32_t>(SaturatingTruncToInt32(f * 2147483648.0)));
      });
    } else if (dst.format.bitsPerPixel == 16) {
      forEach([](uint8_t* d, uint32_t x, double f) {
        // Here 1.0 becomes 65535 and 0.5 becomes 32767, as the fraction is cut off.
        WritePixel<2>(d + size_t{x} * 2, static_cast<uint32_t>(SaturatingTruncToInt32(f * 65535.0)) & 0xffff);
      });
    }
    return;
  }
  // A conversion here means the destination lacks kZValue, so it receives the exponent and
  // mantissa form and not the linear 16-bit value written above.
  if (src.format.bitsPerPixel == 32 && dst.format.bitsPerPixel == 16) {
    forEach([](uint8_t* d, uint32_t x, double f) {
      WritePixel<2>(d + size_t{x} * 2, PackFloatDepth(static_cast<uint32_t>(SaturatingTruncToInt32(f * 2147483648.0))));
    });
  }
}

void ConvertSurface(CSurface& dst, const CSurface& src, const CSurface* palette, bool useKey,
                    uint32_t key) {
  if (dst.buffer == nullptr || src.buffer == nullptr) return;
  const CPixelFormat& sf = src.format;
  const CPixelFormat& df = dst.format;
  // The order of the tests matters: equal formats take the raw copy first, but only without a key,
  // since that copy looks at no pixel. Equal colour formats with a key go on to the colour
  // converter.
  if (sf == df && !useKey) {
    CopyRaw(dst, src);
  } else if ((sf.flags & CPixelFormat::kRgb) && (df.flags & CPixelFormat::kRgb)) {
    ConvertColour(dst, src, useKey, key);
  } else if (palette != nullptr && (palette->format.flags & CPixelFormat::kRgb) &&
             (sf.flags & CPixelFormat::kPalette) && (df.flags & CPixelFormat::kRgb)) {
    ConvertPalette(dst, src, *palette, useKey, key);
  } else if ((sf.flags & CPixelFormat::kDepth) && (df.flags & CPixelFormat::kDepth)) {
    ConvertDepthSurface(dst, src);
  }
}

void BlitSurface(CSurface& destination, CSurface& source) {
  // With the key off, the colour converter does not read the 0 passed as key.
  BlitSurfaceKeyed(destination, source, false, 0);
}

void BlitSurfaceKeyed(CSurface& destination, CSurface& source, bool useKey, uint32_t key) {
  CSurfaceLock dstLock(destination, CSurfaceLock::kWrite);
  CSurfaceLock srcLock(source, CSurfaceLock::kRead);
  // No palette is passed, so the palette path of ConvertSurface cannot be reached from the blits.
  if (dstLock.Ok() && srcLock.Ok()) ConvertSurface(destination, source, nullptr, useKey, key);
  // Explicit calls release the destination first; leaving it to the destructors would reverse the
  // order.
  dstLock.Unlock();
  srcLock.Unlock();
}

void BlitRect(CSurface& destination, const CRectangle& destinationRect, CSurface& source,
              const CRectangle& sourceRect, uint32_t keyColour) {
  CSurfaceLock dstLock(destination, CSurfaceLock::kWrite);
  CSurfaceLock srcLock(source, CSurfaceLock::kRead);
  const CPixelFormat& sf = source.format;
  const CPixelFormat& df = destination.format;
  // Only 16-bit and 32-bit colour is accepted, which lets the copy loop treat any size other than
  // 2 bytes as 4.
  const auto sized = [](const CPixelFormat& f) {
    return (f.flags & CPixelFormat::kRgb) && (f.bitsPerPixel == 16 || f.bitsPerPixel == 32);
  };
  // Clipping works on copies, because the original corners are needed afterwards to measure how
  // much was cut off.
  CRectangle d = destinationRect;
  CRectangle s = sourceRect;
  if (dstLock.Ok() && srcLock.Ok() && sized(sf) && sized(df) &&
      ClipRectangle(d, SurfaceBounds(destination)) && ClipRectangle(s, SurfaceBounds(source)) &&
      sf == df) {
    // The key is packed into the pixel format, the same for both surfaces here, so raw pixels can
    // be compared with it.
    const uint32_t key = PackColor(sf, keyColour);
    // A rectangle that starts outside its surface loses the same leading rows and columns in both,
    // so the pixels that land are the ones the unclipped copy would have put there.
    const int64_t skipX = std::max<int64_t>(int64_t{d.left} - destinationRect.left,
                                            int64_t{s.left} - sourceRect.left);
    const int64_t skipY = std::max<int64_t>(int64_t{d.top} - destinationRect.top,
                                            int64_t{s.top} - sourceRect.top);
    // Both starts move by the same skip. With a destination left of -5 and a source left of 0,
    // skipX is 5, and the copy runs from source column 5 to destination column 0.
    const int64_t dx = int64_t{destinationRect.left} + skipX;
    const int64_t dy = int64_t{destinationRect.top} + skipY;
    const int64_t sx = int64_t{sourceRect.left} + skipX;
    const int64_t sy = int64_t{sourceRect.top} + skipY;
    // The + 1 is for inclusive edges, and the smaller rectangle sets the size. If the skip passes
    // the end of one rectangle, the result is 0 or negative and the loops do nothing; this needs
    // the signed 64-bit type.
    const int64_t w = std::min(int64_t{d.right} - dx, int64_t{s.right} - sx) + 1;
    const int64_t h = std::min(int64_t{d.bottom} - dy, int64_t{s.bottom} - sy) + 1;
    const uint32_t bytes = sf.BytesPerPixel();
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* sp = source.Row(static_cast<int32_t>(sy + y)) + sx * bytes;
      uint8_t* dp = destination.Row(static_cast<int32_t>(dy + y)) + dx * bytes;
      if (bytes == 2) {
        for (int64_t x = 0; x < w; ++x) {
          const uint32_t p = ReadPixel<2>(sp + x * 2);
          // ReadPixel<2> leaves the upper half 0, so key bits above 16 must be masked off or
          // nothing would match. A key pixel keeps what the destination already holds.
          if (p != (key & 0xffff)) WritePixel<2>(dp + x * 2, p);
        }
      } else {
        for (int64_t x = 0; x < w; ++x) {
          const uint32_t p = ReadPixel<4>(sp + x * 4);
          // All 32 bits take part, so a pixel that differs from the key only in its top byte is
          // copied.
          if (p != key) WritePixel<4>(dp + x * 4, p);
        }
      }
    }
  }
  dstLock.Unlock();
  srcLock.Unlock();
}
