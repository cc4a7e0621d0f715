/*
 * Keeps the drawing state for warped faces (target, z-buffer, texture, viewport and CPU class) and
 * turns it into the Raster and Warp values the warp routines read. The setters update feature
 * flags and publish derived values at once; changes to surfaces or viewport also recompute the
 * clip limits. Begin then publishes the surface addresses, and SelectWarpRoutines maps flags,
 * pixel formats and CPU class to a setup, an edge and a span routine. SetTexture reads the CPU
 * class, so the class must be set before the texture, and the selection must follow both.
 */
#include "panorama/RenderContext.h"

#include <algorithm>
#include <limits>

#include "app/Cpu.h"
#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "panorama/WarpBands.h"
#include "panorama/WarpC.h"
#include "panorama/WarpTuned.h"

namespace {

// SelectWarpRoutines publishes its own string literals, not these entries. A routine name added
// there must be added here too, and names should be compared by text, not by pointer.
constexpr const char* kNames[] = {
    "warpC",      "warp32C",     "warp24BFC",       "warp32BFC",   "warpP5",      "warpZC",
    "warp24C",    "warpMMX",     "warpZMMX",        "warpPII",     "warpBFPII",   "warpZPIV",
    "warpBFPII(OnK7)", "warpZK63D", "warpK63D",     "warp24K63D",  "warp32K63D",  "warp16PII",
    "warp16BFPII", "warpZPII",   "warp24PII",       "warp32PII",   "warp24BFPII", "warp32BFPII",
};

// Saturates instead of wrapping: 2147483648 becomes 2147483647, where a plain cast would turn it
// negative.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Number of halvings that bring the width to zero, less one for a power of two.
uint32_t CeilLog2(uint32_t width) {
  // 256 takes nine halvings and, as a power of two, gives 8; 257 also takes nine and gives 9. A
  // width of 0 gives 0.
  uint32_t n = 0;
  for (uint32_t w = width; w != 0; w >>= 1) ++n;
  if (width != 0 && (width & (width - 1)) == 0) --n;
  return n;
}

// Usable for reading texels: a buffer, a size, rows at least as long as the width.
bool TextureReadable(const CSurface* s, uint32_t bitsPerPixel) {
  // The null test must come first because the rest dereference s. The bound of 0x7FFF also rejects
  // widths that would turn negative in the signed comparison with the pitch.
  return s != nullptr && s->buffer != nullptr && s->width > 0 && s->height > 0 &&
         s->pitch >= static_cast<int32_t>(s->width) && s->format.bitsPerPixel == bitsPerPixel &&
         s->width <= 0x7FFF && s->height <= 0x7FFF;
}

// One candidate set of routines. A null span means that nothing was chosen, which is how
// SelectWarpRoutines recognises an unsupported combination at its end.
struct Selection {
  WarpRoutine setup = nullptr;
  WarpRoutine edge = nullptr;
  WarpRoutine span = nullptr;
  const char* name = nullptr;
};

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const char* const> WarpRoutineNames() { return kNames; }

CRenderContext::CRenderContext() : CRenderContext(CpuFeatures) {}

CRenderContext::CRenderContext(uint32_t cpuFeatures) {
  // These two hold all-ones values until a successful SelectWarpRoutines overwrites them with the
  // context's flags and class word.
  RasterFeatureFlags = 0xFFFFFFFFu;
  WarpClassKind = -1;
  SetCpuClass(cpuFeatures);
}

void CRenderContext::SetCpuClass(uint32_t f) {
  int32_t cls;
  // The order of the tests decides: 3DNow wins over everything else, and CMOV then separates K7
  // from K6. Without CMOV an MMX processor stays in the MMX class even if it reports SSE2.
  if (f & kCpu3DNow) {
    cls = (f & kCpuCmov) ? kClassK7 : kClassK6;
  } else if (f & kCpuMmx) {
    if (!(f & kCpuCmov)) {
      cls = kClassMmx;
    } else {
      cls = (f & kCpuSse2) ? kClassPentium4 : kClassPentiumII;
    }
  } else if (f & kCpuFpu) {
    cls = kClassP5;
  } else {
    cls = kClassPortable;
  }
  // The low byte of classKind holds the CPU class and the next byte the target kind, so each
  // setter masks out just its own byte and keeps the other.
  classKind = static_cast<int32_t>((static_cast<uint32_t>(classKind) & ~0xFFu) | static_cast<uint32_t>(cls));
}

void CRenderContext::SetTarget(CSurface* surface) {
  target = surface;
  RasterTargetSurface = surface;
  if (surface == nullptr) {
    featureFlags &= ~kTargetSet;
    PublishClip();
    return;
  }
  featureFlags |= kTargetSet;
  const CPixelFormat& f = surface->format;
  int32_t kind = -1;
  switch (f.bitsPerPixel) {
    case 8:
      kind = kKind8;
      break;
    case 16: {
      kind = f == CPixelFormat(PixelFormatId::R5G6B5) ? kKind16 : kKind15;
      // Each mask is doubled to cover two 16-bit pixels, blue in the low half and green in the
      // high half. For R5G6B5, 0x001F and 0x07E0 give 0x07E007E0001F001F.
      const uint64_t blue = f.blueMask & 0xFFFFu;
      const uint64_t green = f.greenMask & 0xFFFFu;
      RasterChannelMasks = (blue | blue << 16) | (green | green << 16) << 32;
      // Red lies above green and blue, so its shift is the sum of their widths: 6 + 5 = 11 for
      // R5G6B5, 5 + 5 = 10 with five green bits.
      RasterRedShift = CountMaskBits(f.greenMask) + CountMaskBits(f.blueMask);
      break;
    }
    case 24:
    case 32:
      kind = f.bitsPerPixel == 24 ? kKind24 : kKind32;
      RasterChannelMasks = 0x00FF00FF00FF00FFull;
      break;
    default:
      break;
  }
  // A depth not handled above leaves kind at -1 and the previous kind byte in place.
  // SelectWarpRoutines therefore compares the target's own depth as well as the kind.
  if (kind > 0) {
    classKind = static_cast<int32_t>((static_cast<uint32_t>(classKind) & ~0xFF00u) |
                                     static_cast<uint32_t>(kind) << 8);
  }
  PublishClip();
}

void CRenderContext::SetZBuffer(CSurface* surface) {
  zBuffer = surface;
  if (surface != nullptr) {
    featureFlags |= kZTest | kZWrite;
  } else {
    featureFlags &= ~(kZTest | kZWrite);
  }
  PublishClip();
}

void CRenderContext::SetTexture(CSurface* surface) {
  texture = surface;
  if (surface == nullptr) {
    featureFlags &= ~kTextured;
    return;
  }
  featureFlags |= kTextured;
  if ((surface->format.bitsPerPixel & ~7u) > 16) featureFlags |= kTexelsOver16;
  const int32_t cls = CpuClass();
  const bool portableClass = cls == kClassPortable || cls == kClassP5;
  // The tuned routines' 16-bit words hold at most 1024 texels: larger faces keep the portable
  // routines' 24.8 coordinates and are drawn by them.
  const bool portable = portableClass || surface->width > kTunedTextureLimit || surface->height > kTunedTextureLimit;
  RasterTexturePitch = surface->pitch;
  RasterTextureBits = surface->buffer;
  // Offset of the last row in units of the pitch: 256 rows with a pitch of 256 give 255 x 256 =
  // 65280. The product is formed in 64 bits so that it can be clamped rather than overflow.
  RasterTextureLastRow =
      ClampToInt32((static_cast<int64_t>(surface->height) - 1) * static_cast<int64_t>(surface->pitch));
  WarpTextureLastRow2 = RasterTextureLastRow;
  // The factors are 2^8 and 2^21 and must match WarpTexelFracBits below. A width of 256 becomes
  // 65536 in the portable form and 536870912 in the tuned one. SelectWarpRoutines repeats the size
  // limit, so the two tests must change together.
  const float scale = portable ? 256.0f : 2097152.0f;
  RasterTextureScaleU = static_cast<float>(surface->width) * scale;
  RasterTextureScaleV = static_cast<float>(surface->height) * scale;
  // The pitch goes in the upper 16 bits and 1 in the lower: a pitch of 1024 gives 0x04000001.
  const uint32_t packed = static_cast<uint32_t>(surface->pitch) << 16 | 1u;
  WarpPackedPitch[0] = packed;
  WarpPackedPitch[1] = packed;
  if (!portable) {
    WarpStepPair[0] = 6;
    WarpStepPair[1] = 0;
  }
  WarpTextureWidth = ClampToInt32(surface->width);
  WarpTextureHeight = ClampToInt32(surface->height);
  WarpTexelFracBits = portable ? 8 : 21;
  textureShift = portableClass ? 8 : 31 - CeilLog2(surface->width);
}

void CRenderContext::SetViewport(const CRectangle& rect) {
  viewport = rect;
  // A new viewport drops the alternative z edge routines, so zEdgeVariant has to be set after this
  // call to have an effect.
  zEdgeVariant = 0;
  PublishClip();
}

void CRenderContext::PublishClip() {
  // Viewport edges are inclusive, while the published ends are exclusive. Working in 64 bits lets
  // the later + 1 pass the largest int32 without overflow.
  int64_t top = viewport.top;
  int64_t bottom = viewport.bottom;
  int64_t left = viewport.left;
  int64_t right = viewport.right;
  // Surface sizes are read at this moment, so a surface resized later needs another call. With
  // neither surface set, the viewport is used uncut, negative edges included.
  auto cutTo = [&](const CSurface* s) {
    if (s == nullptr) return;
    top = std::max<int64_t>(top, 0);
    left = std::max<int64_t>(left, 0);
    bottom = std::min<int64_t>(bottom, static_cast<int64_t>(s->height) - 1);
    right = std::min<int64_t>(right, static_cast<int64_t>(s->width) - 1);
  };
  if (featureFlags & kTargetSet) cutTo(target);
  cutTo(zBuffer);
  const int32_t t = ClampToInt32(top);
  const int32_t l = ClampToInt32(left);
  // An empty or inverted range draws nothing; its end never lies before its start.
  const int32_t bottomEnd = ClampToInt32(std::max(bottom + 1, top));
  // With left 0 and right 639 the end is 640. If left is 700 on a 640-wide surface, right is cut
  // to 639 and the end becomes 700, equal to the start.
  const int32_t rightEnd = ClampToInt32(std::max(right + 1, left));
  RasterClipTop = t;
  RasterClipBottomEnd = bottomEnd;
  RasterClipLeft = l;
  RasterClipLeftF = static_cast<float>(l);
  RasterClipLeftNegF = -static_cast<float>(l);
  RasterClipRightEnd = rightEnd;
  RasterClipRightF = static_cast<float>(rightEnd);
  WarpClipRightF2 = RasterClipRightF;
  WarpClipBottomEndF = static_cast<float>(bottomEnd);
  WarpLargestFloat = kWarpLargestFloat;
}

void CRenderContext::Begin() {
  inScene = 1;
  // Without a surface its row address is cleared, so no routine can reach a stale buffer.
  RasterTargetPitch = target != nullptr ? ClampToInt32(target->RowBytes()) : 0;
  RasterTargetBits = target != nullptr ? target->buffer : nullptr;
  RasterZPitch = zBuffer != nullptr ? ClampToInt32(zBuffer->RowBytes()) : 0;
  RasterZBits = zBuffer != nullptr ? zBuffer->buffer : nullptr;
}

void CRenderContext::End() { inScene = 0; }

void CRenderContext::SelectWarpRoutines(uint32_t request) {
  // Only the flags inside this mask affect the choice. Three combinations are handled below; any
  // other leaves the span null.
  const uint32_t key = featureFlags & 0xE03E;
  const bool bilinear = (request & kRequestBilinear) != 0;
  const int32_t kind = TargetKind();
  const bool target32 = kind == kKind32;
  int32_t cls = CpuClass();
  // Faces larger than the tuned routines address are drawn by the portable ones.
  if ((key == 0x28 || key == 0x4028) && texture != nullptr &&
      (texture->width > kTunedTextureLimit || texture->height > kTunedTextureLimit)) {
    cls = kClassPortable;
  }
  // These pairs fill setup and edge only; the span and name are added by `with`, which works on a
  // copy, so one pair can serve several choices.
  const Selection portable{WarpSetupC, WarpScanC};
  const Selection p5{WarpSetupP5, WarpScanP5};
  const Selection pii{WarpSetupPII, WarpScanPII};
  const Selection k6{WarpSetupK63D, WarpScanK63D};
  auto with = [](Selection pair, WarpRoutine span, const char* name) {
    pair.span = span;
    pair.name = name;
    return pair;
  };
  Selection s;

  if (key == 0x28) {
    // 16-bit texels go only to a 15/16-bit target, whose pixels the spans write.
    if ((kind == kKind15 || kind == kKind16) && TextureReadable(texture, 16) &&
        target != nullptr && target->format.bitsPerPixel == 16) {
      switch (cls) {
        case kClassP5: s = with(p5, WarpSpan16P5, "warpP5"); break;
        case kClassMmx: s = with(p5, WarpSpan16MMX, "warpMMX"); break;
        case kClassPentiumII:
          s = bilinear ? with(pii, WarpSpan16BilinearMMX, "warp16BFPII") : with(pii, WarpSpan16MMX, "warp16PII");
          break;
        case kClassK6: s = with(k6, WarpSpan16K63D, "warpK63D"); break;
        case kClassK7:
          // The smooth span is paired with the PII setup and edge, the nearest one with the K6
          // pair, so on K7 the filter changes all three routines.
          s = bilinear ? with(pii, WarpSpan16BilinearMMX, "warpBFPII(OnK7)") : with(k6, WarpSpan16K63D, "warpK63D");
          break;
        case kClassPentium4:
          s = bilinear ? with(pii, WarpSpan16BilinearMMX, "warpBFPII") : with(pii, WarpSpan16MMX, "warpPII");
          break;
        default: s = with(portable, bilinear ? WarpSpan16BilinearC : WarpSpan16C, "warpC"); break;
      }
    }
  } else if (key == 0x4028) {
    // 32-bit texels go only to a 24/32-bit target.
    if ((kind == kKind24 || kind == kKind32) && TextureReadable(texture, 32) && target != nullptr &&
        target->format.bitsPerPixel == (target32 ? 32u : 24u)) {
      const Selection portableNearest = with(portable, target32 ? WarpSpan32C : WarpSpan24C, target32 ? "warp32C" : "warp24C");
      const Selection portableSmooth =
          with(portable, target32 ? WarpSpan32BilinearC : WarpSpan24BilinearC, target32 ? "warp32BFC" : "warp24BFC");
      const Selection piiNearest = with(pii, target32 ? WarpSpan32PII : WarpSpan24PII, target32 ? "warp32PII" : "warp24PII");
      const Selection piiSmooth =
          with(pii, target32 ? WarpSpan32BilinearPII : WarpSpan24BilinearPII, target32 ? "warp32BFPII" : "warp24BFPII");
      const Selection k6Nearest = with(k6, target32 ? WarpSpan32K63D : WarpSpan24K63D, target32 ? "warp32K63D" : "warp24K63D");
      switch (cls) {
        case kClassMmx: break;  // no routine for 32-bit texels: the face is not drawn
        case kClassPentiumII:
        case kClassPentium4: s = bilinear ? piiSmooth : piiNearest; break;
        case kClassK6: s = k6Nearest; break;
        case kClassK7: s = bilinear ? piiSmooth : k6Nearest; break;
        default: s = bilinear ? portableSmooth : portableNearest; break;
      }
    }
  } else if (key == 0x2006) {
    // A missing z-buffer counts as 0 bits, which fails the next test before its buffer is
    // dereferenced.
    const uint32_t zbits = zBuffer != nullptr ? zBuffer->format.bitsPerPixel : 0;
    if ((zbits == 16 || zbits == 32) && zBuffer->buffer != nullptr) {
      const bool z32 = zbits == 32;
      const bool alternative = zEdgeVariant != 0;
      Selection zp5 = p5, zpii = pii, zk6 = k6;
      // Only the edge routine is exchanged; setup and span stay the same. The portable fallback,
      // which also serves the P5 class here, ignores the variant.
      if (alternative) {
        zp5.edge = WarpScanZP5;
        zpii.edge = WarpScanZPII;
        zk6.edge = WarpScanZK63D;
      }
      const WarpRoutine piiZ32 = (request & kRequestZAlternative) != 0 ? WarpSpanZ32CopyPII : WarpSpanZ32MMX;
      switch (cls) {
        case kClassMmx: s = with(zp5, z32 ? WarpSpanZ32MMX : WarpSpanZ16MMX, "warpZMMX"); break;
        case kClassPentiumII: s = with(zpii, z32 ? piiZ32 : WarpSpanZ16MMX, "warpZPII"); break;
        case kClassK6:
        case kClassK7: s = with(zk6, z32 ? WarpSpanZ32K63D : WarpSpanZ16K63D, "warpZK63D"); break;
        case kClassPentium4: s = z32 ? with(zpii, piiZ32, "warpZPII") : with(zpii, WarpSpanZ16PIV, "warpZPIV"); break;
        default: s = with(portable, z32 ? WarpSpanZ32C : WarpSpanZ16C, "warpZC"); break;
      }
    }
  }

  if (s.span == nullptr) {
    // Only the setup slot is cleared. The other slots keep the last successful selection, so a
    // null setup is the sign that nothing can be drawn.
    RasterSetupSlot = nullptr;
    return;
  }
  RasterSetupSlot = s.setup;
  RasterEdgeSlot = s.edge;
  // The span may be replaced by its scalar twin or widest form, while the published name remains
  // that of the routine chosen above.
  RasterSpanSlot = WarpPreferScalarTwins ? WarpScalarTwinOf(s.span) : WarpWidestFormOf(s.span);
  RasterNameSlot = s.name;
  RasterFeatureFlags = featureFlags;
  WarpClassKind = classKind;
  // Called last, when every slot already holds the new choice; a failed selection returns earlier
  // and does not reach it.
  CWarpBands::OnSelection();
}
