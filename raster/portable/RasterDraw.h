// Drawing one polygon with a row of the routine table: fills the vertex pool, the globals that the
// row's routines read and nobody else sets, and the routine slots, then calls the set-up. It refuses,
// with a warning, what the spans would trust blindly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "panorama/WarpState.h"

class CRenderContext;
class CRasterTexture8;

struct RasterShadowInputs {
  float a0 = 0, b0 = 0, c0 = 0;
  float aDx = 0, bDx = 0, cDx = 0;
  float aDy = 0, bDy = 0, cDy = 0;
  float p0 = 0, q0 = 0, r0 = 0;
  float minU = 0, maxU = 0, minV = 0, maxV = 0;
  float centreU = 0, centreV = 0;
  int32_t tolerance = 0;  // the depth margin, kept where the span reads it
};

struct RasterDrawInputs {
  // 8-bit rows: the texture with its palette block (the render context must use its Surface()).
  const CRasterTexture8* texture8 = nullptr;
  uint32_t colourKey = 0;
  uint16_t flatColour = 0;
  uint16_t varRed = 16;
  uint16_t varGreen = 16;
  uint16_t varBlue = 16;
  RasterShadowInputs shadow;
};

// Draws `vertices` (3 to 64, u and v 0..1 across the texture) with `row` into the render context's
// target, texture, z-buffer and viewport. The context must have had Begin() called. Returns false,
// drawing nothing, when the row cannot draw what the context holds.
bool RasterDrawPolygon(CRenderContext& context, size_t row, std::span<const RasterVertex> vertices,
                       const RasterDrawInputs& inputs = {});
