#include "raster/portable/RasterDraw.h"

#include <bit>
#include <cmath>

#include "app/ZorError.h"
#include "gfx/Surface.h"
#include "panorama/RenderContext.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterTable.h"
#include "raster/portable/RasterTexture8.h"
#include "raster/simd/AsmSpans.h"

using namespace RasterFeature;

namespace {

// Fraction bits of the spans' texture coordinates.
constexpr uint32_t kFractionBits = 14;
// Index bits the texel index may use: row and column bits above the fraction within 32 bits, with
// room for a few repeats of the texture.
constexpr uint32_t kMaxTextureBits = 16;

bool Refuse(size_t row, const char* why) {
  ZorError_Warning("RasterDrawPolygon() : ligne %zu refusee : %s", row, why);
  return false;
}

bool ViewportInside(const CSurface* s) {
  if (s == nullptr) return false;
  return RasterClipTop >= 0 && RasterClipLeft >= 0 && RasterClipTop <= RasterClipBottomEnd &&
         RasterClipLeft <= RasterClipRightEnd && static_cast<int64_t>(RasterClipBottomEnd) <= s->height &&
         static_cast<int64_t>(RasterClipRightEnd) <= s->width && RasterClipLeftF == static_cast<float>(RasterClipLeft);
}

uint32_t Carry(uint32_t mask) { return ~(mask | (mask - 1)); }

}  // namespace

bool RasterDrawPolygon(CRenderContext& context, size_t row, std::span<const RasterVertex> vertices,
                       const RasterDrawInputs& in) {
  if (row >= kRasterRoutineCount) return Refuse(row, "pas de telle ligne");
  const RasterRoutineDesc& d = RasterRoutineTable[row];
  if (d.setup == nullptr) return Refuse(row, "pas de routines");
  if (vertices.size() < 3 || vertices.size() > kWarpPoolSize) return Refuse(row, "nombre de sommets");
  const uint32_t f = d.features;
  const bool wireframe = (f & kWireframe) != 0;

  CSurface* target = context.target;
  if (target == nullptr || RasterTargetSurface != target) return Refuse(row, "pas de cible");
  if (!wireframe && RasterTargetBits != target->buffer) return Refuse(row, "cible non publiee");
  const uint32_t kinds = (d.cpuTarget >> 8) & 0xFF;
  const uint32_t kind = static_cast<uint32_t>(context.TargetKind());
  const bool shadow = (f & kShadow) != 0;
  if (!wireframe) {
    const uint32_t wanted = shadow ? ((kind == 2 || kind == 4) ? 0x20u : 0u) : kind;
    if ((kinds & wanted) == 0 || wanted == 0) return Refuse(row, "cible d'une autre profondeur");
  }
  if (!ViewportInside(target)) return Refuse(row, "fenetre hors de la cible");
  // The processor-specific set-ups hold a span of at most 4096 pixels and draw nothing wider.
  const bool simdRow = (d.cpuTarget & 0xFFu) != RasterClass::kPortable;
  if (simdRow && !wireframe && static_cast<int64_t>(RasterClipRightEnd) - RasterClipLeft > kAsmMaxSpanPixels)
    return Refuse(row, "fenetre trop large");
  const bool usesZ = (f & kZBuffer) != 0 || shadow;
  if (usesZ) {
    CSurface* z = context.zBuffer;
    const uint32_t cellBits = (f & kZ16) ? 16 : 32;
    if (z == nullptr || z->format.bitsPerPixel != cellBits || RasterZBits != z->buffer) {
      return Refuse(row, "pas de z-buffer");
    }
    if (!ViewportInside(z)) return Refuse(row, "fenetre hors du z-buffer");
  }

  // Masks and carries of the target format, for shading and blends.
  const CPixelFormat& tf = target->format;
  RasterRedMask = tf.redMask;
  RasterGreenMask = tf.greenMask;
  RasterRedCarry = Carry(tf.redMask);
  RasterGreenCarry = Carry(tf.greenMask);
  RasterColourKey = in.colourKey;
  RasterFlatColour = in.flatColour;
  RasterVarRed = in.varRed;
  RasterVarGreen = in.varGreen;
  RasterVarBlue = in.varBlue;

  CSurface* tex = context.texture;
  if (f & kTextured) {
    if (tex == nullptr || RasterTextureBits != tex->buffer) return Refuse(row, "pas de texture");
    const uint32_t texelBits = (f & kTexel8) ? 8 : (f & kTexel32) ? 32 : 16;
    if (tex->format.bitsPerPixel != texelBits) return Refuse(row, "texels d'une autre taille");
    if (f & kTexel8) {
      if (in.texture8 == nullptr || in.texture8->Texels() != tex->buffer) return Refuse(row, "pas de palette");
      RasterPalette = in.texture8->Palette();
    }
    const uint32_t w = tex->width;
    const uint32_t h = tex->height;
    if (!std::has_single_bit(w) || !std::has_single_bit(h) || tex->pitch != static_cast<int32_t>(w)) {
      return Refuse(row, "texture hors puissance de deux");
    }
    const uint32_t a = static_cast<uint32_t>(std::countr_zero(w));
    const uint32_t b = static_cast<uint32_t>(std::countr_zero(h));
    if (a + b > kMaxTextureBits) return Refuse(row, "texture trop grande");
    // u in texels x 2^14 keeps its fraction; v is scaled by the width too, so that its masked bits
    // are row x pitch, above the column bits.
    RasterTextureScaleU = static_cast<float>(w) * 256.0f;
    RasterTextureScaleV = static_cast<float>(h) * 256.0f * static_cast<float>(w);
    RasterTextureMaskU = ((w - 1) << kFractionBits) | ((1u << kFractionBits) - 1);
    RasterTextureMaskV = (h - 1) << (kFractionBits + a);
    RasterTextureShift = kFractionBits;
  }
  if (shadow) {
    if (tex == nullptr || tex->format.bitsPerPixel != 16 || RasterTextureBits != tex->buffer || tex->pitch < 0 ||
        static_cast<uint32_t>(tex->pitch) < tex->width) {
      return Refuse(row, "pas de carte d'ombre");
    }
    const RasterShadowInputs& s = in.shadow;
    RasterShadowA0 = s.a0, RasterShadowB0 = s.b0, RasterShadowC0 = s.c0;
    RasterShadowADx = s.aDx, RasterShadowBDx = s.bDx, RasterShadowCDx = s.cDx;
    RasterShadowADy = s.aDy, RasterShadowBDy = s.bDy, RasterShadowCDy = s.cDy;
    RasterShadowP0 = s.p0, RasterShadowQ0 = s.q0, RasterShadowR0 = s.r0;
    RasterShadowMinU = s.minU, RasterShadowMaxU = s.maxU, RasterShadowMinV = s.minV, RasterShadowMaxV = s.maxV;
    RasterShadowCentreU = s.centreU, RasterShadowCentreV = s.centreV;
    RasterShadowMapWidth = static_cast<int32_t>(tex->width);
    RasterShadowMapHeight = static_cast<int32_t>(tex->height);
    RasterTextureLastRow = s.tolerance;
  }
  if ((f & kPerspective) && (f & kZInterp)) {
    for (const RasterVertex& v : vertices) {
      if (!(v.w > 0.0f) || !std::isfinite(v.w)) return Refuse(row, "z nul ou negatif en perspective");
    }
  }

  // The processor-specific spans read the colour words and fills of the target in the two
  // globals where the render context keeps its own layout: stored here, put back afterwards.
  const bool simd = simdRow;
  const uint64_t contextMasks = RasterChannelMasks;
  const uint64_t contextShift = RasterRedShift;
  if (simd) {
    if (tf.bitsPerPixel == 16) {
      RasterChannelMasks = AsmChannelMasks1516(tf.redMask, tf.greenMask);
      RasterRedShift = AsmFillWords1516(tf.redMask, tf.greenMask);
    } else {
      RasterChannelMasks = 0x00FF00FF00FF00FFull;
    }
    // Green scales word B; blue and red word A, through the byte path. The first factor of the
    // first value takes part only in the destination-minus-source blend, which keeps red and blue
    // as the other blends do when it is 0.
    const uint64_t a = static_cast<uint64_t>(in.varGreen) << 16;
    const uint64_t b = static_cast<uint64_t>(in.varRed) << 16 | in.varBlue;
    RasterVarFactorsA = a << 32 | a;
    RasterVarFactorsB = b << 32 | b;
    if (shadow) {
      const uint32_t pitchBytes = static_cast<uint32_t>(tex->pitch) * 2u;
      if (!std::has_single_bit(pitchBytes)) {
        RasterChannelMasks = contextMasks;
        RasterRedShift = contextShift;
        return Refuse(row, "pas de carte d'ombre");
      }
      RasterShadowRowShift = static_cast<uint32_t>(std::countr_zero(pitchBytes));
      RasterShadowUOutMask = ~(std::bit_ceil(tex->width) - 1u);
      RasterShadowVOutMask = ~(std::bit_ceil(tex->height) - 1u);
    }
  }

  WarpPool_Reset();
  for (const RasterVertex& v : vertices) WarpPool_Add(v);
  RasterFeatureFlags = f;
  RasterSetupSlot = d.setup;
  RasterEdgeSlot = d.edge;
  RasterSpanSlot = d.span;
  RasterNameSlot = d.name;
  RasterSetupSlot();
  RasterChannelMasks = contextMasks;
  RasterRedShift = contextShift;
  return true;
}
