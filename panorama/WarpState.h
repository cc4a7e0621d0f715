// The warp state: the one process-wide set of variables through which the render context, the
// polygon set-up, the scan converter and the span routines talk. The routines take no arguments,
// so that the per-row and per-pixel code finds every value in a fixed place. What a colour span
// reads is kept per thread, so that rows recorded on the main thread can be drawn on others
// (WarpBands). The software
// rasterizer shares the routine slots, the vertex pool, the feature word, the viewport, target and
// texture values; the per-triangle values below are the warp routines' own.
#pragma once

#include <cstddef>
#include <cstdint>

class CSurface;

using WarpRoutine = void (*)();

// One vertex of the pool: screen position, 1/z, texture coordinates as fractions of the texture,
// and four colour components that the warp routines do not read.
struct WarpVertex {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  float c0 = 0.0f;
  float c1 = 0.0f;
  float c2 = 0.0f;
  float c3 = 0.0f;
};
using RasterVertex = WarpVertex;

// One edge of the triangle being drawn. dxdy == kWarpEdgeNotDrawn marks an edge that is not drawn.
struct WarpEdge {
  int32_t firstRow = 0;
  int32_t endRow = 0;  // the row after the last one
  float x = 0.0f;
  float w = 0.0f;
  float dxdy = 0.0f;
  float dwdy = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  float dudy = 0.0f;
  float dvdy = 0.0f;
  // Colour components and their steps, used by the software rasterizer only.
  float c2 = 0.0f;
  float c1 = 0.0f;
  float c0 = 0.0f;
  float c3 = 0.0f;
  float dc2dy = 0.0f;
  float dc1dy = 0.0f;
  float dc0dy = 0.0f;
  float dc3dy = 0.0f;
};
using RasterEdge = WarpEdge;
inline constexpr float kWarpLargestFloat = 3.4028235e38f;
inline constexpr float kWarpEdgeNotDrawn = kWarpLargestFloat;

// Routine slots. The set-up is called by whoever fills the pool; it calls the edge routine once
// per triangle, which calls the span routine once per row with pixels.
extern WarpRoutine RasterSetupSlot;
extern WarpRoutine RasterEdgeSlot;
extern WarpRoutine RasterSpanSlot;
extern const char* RasterNameSlot;  // debug name of the selected set; nothing reads it

// The vertex pool: the polygon lies from the first entry to one before the end pointer.
inline constexpr size_t kWarpPoolSize = 64;
extern WarpVertex RasterVertexPool[kWarpPoolSize];
extern WarpVertex* RasterVertexPoolEnd;
// Empties the pool.
void WarpPool_Reset();
// Appends a vertex; false, the pool unchanged, when it already holds kWarpPoolSize.
bool WarpPool_Add(const WarpVertex& vertex);
// Vertices in the pool (an end pointer outside the pool counts as empty or full, never beyond).
size_t WarpPool_Count();

// Copies of the render context's feature flags and class-and-kind word, made at each selection.
extern uint32_t RasterFeatureFlags;
extern constinit thread_local int32_t WarpClassKind;

// Viewport.
extern int32_t RasterClipTop;
extern int32_t RasterClipBottomEnd;  // last row + 1
extern int32_t RasterClipLeft;
extern float RasterClipLeftF;
extern float RasterClipLeftNegF;
extern int32_t RasterClipRightEnd;   // last column + 1
extern float RasterClipRightF;       // last column + 1
extern float WarpClipRightF2;        // second copy for the processor-specific routines
extern float WarpClipBottomEndF;     // last row + 1
extern float WarpLargestFloat;

// Target and z-buffer.
extern CSurface* RasterTargetSurface;
extern uint8_t* RasterTargetBits;
extern int32_t RasterTargetPitch;  // bytes per row
extern uint8_t* RasterZBits;
extern int32_t RasterZPitch;       // bytes per row
// Low half: blue mask in both 16-bit words; high half: green mask in both (15/16-bit targets);
// 0x00FF00FF in both halves for 24/32-bit targets.
extern constinit thread_local uint64_t RasterChannelMasks;
extern constinit thread_local uint64_t RasterRedShift;    // green bits + blue bits, high half 0

// Texture.
extern constinit thread_local uint8_t* RasterTextureBits;
extern constinit thread_local int32_t RasterTexturePitch;     // texels
extern int32_t RasterTextureLastRow;   // (height - 1) * pitch
extern int32_t WarpTextureLastRow2;    // second copy for the processor-specific routines
extern float RasterTextureScaleU;
extern float RasterTextureScaleV;
extern uint32_t WarpPackedPitch[2];    // (pitch << 16) | 1
extern int32_t WarpStepPair[2];        // 6 and 0 on the processor-specific classes
// The texture's size and the fractional bits of the fixed-point texel coordinates (8 on the
// portable classes, 21 on the others): the spans keep every read inside the texture with them.
extern constinit thread_local int32_t WarpTextureWidth;
extern constinit thread_local int32_t WarpTextureHeight;
extern constinit thread_local int32_t WarpTexelFracBits;

// Inputs of the z-only pass. Nothing in the game sets them; a depth texture of 32-bit texels
// addressed like the texture, and the coefficients of the depth d = 1 / (k1 v + k2 u + k3).
extern const uint8_t* WarpDepthTexture;
extern int32_t WarpDepthPitch;   // texels
extern int32_t WarpDepthWidth;
extern int32_t WarpDepthHeight;
extern float WarpDepthK[3];      // k1, k2, k3 of the 32-bit span
extern float WarpDepthK16[3];    // the same for the 16-bit span
extern uint32_t WarpDepthBias16;

// Polygon state: written by the set-up and the scan converter, read by the spans.
extern WarpEdge* WarpLeftEdge;
extern WarpEdge* WarpRightEdge;
extern WarpEdge* WarpSecondLeftEdge;  // null when the triangle has no lower part
extern WarpEdge* WarpSecondRightEdge;
extern constinit thread_local WarpEdge* WarpSpanEdge;        // the left edge of the row being drawn
extern constinit thread_local uint8_t* WarpTargetRow;
extern uint8_t* WarpZRow;
extern constinit thread_local int32_t WarpSpanStart;         // first pixel
extern constinit thread_local int32_t WarpSpanEnd;           // end pixel, exclusive
extern constinit thread_local float WarpDwDx;
extern constinit thread_local float WarpDuDx;
extern constinit thread_local float WarpDvDx;
extern constinit thread_local float WarpDwDx32;
extern constinit thread_local float WarpDuDx32;
extern constinit thread_local float WarpDvDx32;
extern int32_t WarpDwDxInt;           // dw/dx * 2^31; no warp routine reads it
