// The rasterizer's renderer globals. The routine slots, vertex pool, feature word, viewport, target
// and texture values are the warp state that the panorama renderer uses too; the per-triangle values
// that both name differently exist once and are reached here under the rasterizer's names. What only
// the rasterizer uses is defined here. Everything starts at zero.
#pragma once

#include <cstdint>

#include "panorama/WarpState.h"

// Per-triangle edges and the scanline being drawn (shared with the warp routines).
inline WarpEdge*& RasterLeftEdge = WarpLeftEdge;
inline WarpEdge*& RasterRightEdge = WarpRightEdge;
inline WarpEdge*& RasterSecondLeftEdge = WarpSecondLeftEdge;
inline WarpEdge*& RasterSecondRightEdge = WarpSecondRightEdge;
inline WarpEdge*& RasterSpanEdge = WarpSpanEdge;
inline uint8_t*& RasterTargetRow = WarpTargetRow;
inline uint8_t*& RasterZRow = WarpZRow;
inline int32_t& RasterSpanStart = WarpSpanStart;
inline int32_t& RasterSpanEnd = WarpSpanEnd;
inline float& RasterDzDx = WarpDwDx;
inline float& RasterDuDx = WarpDuDx;
inline float& RasterDvDx = WarpDvDx;
inline float& RasterDzDx32 = WarpDwDx32;
inline float& RasterDuDx32 = WarpDuDx32;
inline float& RasterDvDx32 = WarpDvDx32;
inline int32_t& RasterDzDxInt = WarpDwDxInt;

// Steps only the rasterizer's spans read.
extern int32_t RasterDuDxFixed;
extern int32_t RasterDvDxFixed;
extern float RasterDcDx;
extern int32_t RasterDcDxInt;
extern float RasterDc0Dx;
extern float RasterDc1Dx;

// Texture addressing and colours set by whoever draws with a row.
extern uint32_t RasterTextureMaskU;
extern uint32_t RasterTextureMaskV;
extern uint32_t RasterTextureShift;
extern uint32_t RasterColourKey;
extern const uint16_t* RasterPalette;
extern uint16_t RasterFlatColour;
extern uint32_t RasterRedMask;
extern uint32_t RasterGreenMask;
extern uint32_t RasterRedCarry;
extern uint32_t RasterGreenCarry;
extern uint16_t RasterVarRed;
extern uint16_t RasterVarGreen;
extern uint16_t RasterVarBlue;
extern uint64_t RasterVarFactorsA;
extern uint64_t RasterVarFactorsB;

// Shadow map test.
extern float RasterShadowA0, RasterShadowB0, RasterShadowC0;
extern float RasterShadowADx, RasterShadowBDx, RasterShadowCDx;
extern float RasterShadowADy, RasterShadowBDy, RasterShadowCDy;
extern float RasterShadowARow, RasterShadowBRow, RasterShadowCRow;
extern float RasterShadowP0, RasterShadowQ0, RasterShadowR0;
extern float RasterShadowMinU, RasterShadowMaxU, RasterShadowMinV, RasterShadowMaxV;
extern float RasterShadowCentreU, RasterShadowCentreV;
extern uint32_t RasterShadowRowShift;
extern uint32_t RasterShadowUOutMask;
extern uint32_t RasterShadowVOutMask;
// The shadow map's size in texels: the shadow span never reads outside it.
extern int32_t RasterShadowMapWidth;
extern int32_t RasterShadowMapHeight;

// Feature bits of the routine table.
namespace RasterFeature {
inline constexpr uint32_t kFlat = 0x1;
inline constexpr uint32_t kZInterp = 0x2;
inline constexpr uint32_t kZBuffer = 0x4;
inline constexpr uint32_t kTextured = 0x8;
inline constexpr uint32_t kShadowMark = 0x10;
inline constexpr uint32_t kZ32 = 0x100;
inline constexpr uint32_t kZ16 = 0x800;
inline constexpr uint32_t kTexel32 = 0x4000;
inline constexpr uint32_t kTexel8 = 0x8000;
inline constexpr uint32_t kShadow = 0x10000;
inline constexpr uint32_t kWireframe = 0x40000;
inline constexpr uint32_t kColour4 = 0x80000;
inline constexpr uint32_t kGouraud = 0x100000;
inline constexpr uint32_t kPerspective = 0x200000;
inline constexpr uint32_t kOpacity = 0x400000;
inline constexpr uint32_t kAdd = 0x2000000;
inline constexpr uint32_t kSrcSubDest = 0x4000000;
inline constexpr uint32_t kDestSubSrc = 0x8000000;
inline constexpr uint32_t kVarTransparency = 0x10000000;
inline constexpr uint32_t kSimdPerspective = 0x40000000;
}  // namespace RasterFeature
