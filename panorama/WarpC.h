// The portable warp routines: a polygon set-up that cuts the pool's polygon into a fan of
// triangles, a scan converter that walks each triangle's rows, and span routines that fill one
// row with perspective-correct texels (exact every 32 pixels, linear between). They take no
// arguments: everything comes from the warp state.
#pragma once

#include "panorama/WarpState.h"

// Draws the polygon of the vertex pool (at least three vertices) with the selected edge and span
// routines. Rewrites the pool's x, y, u and v. A triangle with a vertex or gradient that is not
// finite is skipped.
void WarpSetupC();
// Fills one edge record from a to b; skipInterpolants leaves w, u and v (and their steps) at 0.
void WarpEdgeC(const WarpVertex& a, const WarpVertex& b, WarpEdge& e, bool skipInterpolants);
// Draws the current triangle from the four edge pointers of the warp state.
void WarpScanC();

// One row each, from WarpSpanStart to WarpSpanEnd. Texel reads never leave the texture: samples
// outside it take the nearest edge texel, and bilinear neighbours past the last column or row
// repeat it.
void WarpSpan16C();          // 16-bit texels to 16-bit pixels
void WarpSpan16BilinearC();  // 16-bit texels, filtered in the target's own 5-6-5 or 5-5-5 layout
void WarpSpan32C();          // 32-bit texels to 32-bit pixels
void WarpSpan24C();          // 32-bit texels to 3-byte pixels
void WarpSpan32BilinearC();
void WarpSpan24BilinearC();
void WarpSpanZ32C();         // depth texture to a 32-bit z-buffer
void WarpSpanZ16C();         // depth texture to a 16-bit z-buffer

// Pixel rules shared with tests.
// The bilinear blend of four 5-6-5 texels with the fractions fu, fv (0 to 255).
uint16_t WarpBlend565(uint16_t t00, uint16_t t10, uint16_t t01, uint16_t t11, uint32_t fu, uint32_t fv);
// The same for any 15/16-bit layout given its blue and green masks and red shift.
uint16_t WarpBlend16(uint16_t t00, uint16_t t10, uint16_t t01, uint16_t t11, uint32_t fu, uint32_t fv,
                     uint32_t blueMask, uint32_t greenMask, uint32_t redShift);
// Blue, green and red bytes of four 32-bit texels; the top byte of the result is 0.
uint32_t WarpBlend32(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv);
