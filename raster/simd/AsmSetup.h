// Set-up and edge routines of the processor-specific rasterizer rows (MMX, Pentium II, K6-3D):
// one pair per combination of z-buffer, perspective and Gouraud intensity, plus the depth-only and
// shadow pairs. A set-up cuts the pool's polygon into a fan, prepares each vertex once in place,
// orders and clips each triangle by scanline, fills the edge records of the span state and calls
// the edge routine, which derives the per-pixel gradients and calls the span once per scanline
// with pixels. Nothing is handed as an argument: edges, rows and columns go through the span state.
#pragma once

#define ZOR_ASM_PAIRS(X, SUFFIX)              \
  X(FastPerspectiveGouraudmono##SUFFIX)      \
  X(LinearGouraudmono##SUFFIX)               \
  X(FastPerspective##SUFFIX)                 \
  X(Linear##SUFFIX)                          \
  X(Zi32FastPerspective##SUFFIX)             \
  X(Zi32Linear##SUFFIX)                      \
  X(Zi32FastPerspectiveGouraudmono##SUFFIX)  \
  X(Zi32LinearGouraudmono##SUFFIX)           \
  X(DepthOnly##SUFFIX)

#define ZOR_ASM_DECLARE(NAME) \
  void RasterTriangle##NAME(); \
  void RasterEdgeWalk##NAME();
ZOR_ASM_PAIRS(ZOR_ASM_DECLARE, MX)
ZOR_ASM_PAIRS(ZOR_ASM_DECLARE, PII)
ZOR_ASM_PAIRS(ZOR_ASM_DECLARE, K63D)
ZOR_ASM_DECLARE(ShadowPII)
ZOR_ASM_DECLARE(ShadowK63D)
#undef ZOR_ASM_DECLARE
