// The processor-tuned warp routines: three set-up and scan converter pairs (P5, Pentium II, K6-3D)
// with their span routines, and the depth family. They draw the pictures of the portable routines
// with other trade-offs: u and v travel as 16-bit words with 6 fractional bits (24.8 on the P5
// span), each span ends with a run interpolated to its own last pixel, and the K6 family divides
// with an emulated 14-bit reciprocal. Like the portable routines they take no arguments and talk
// through the warp state, and through the rasterizer's span state, which they share with its
// processor-specific rows: each set-up is the Zi32 FastPerspective set-up of its class (the P5 pair
// takes the MMX one). None of them touches the floating-point environment.
//
// Every multimedia span exists twice: the routine itself (SSE2, several pixels a turn) and a
// scalar twin with the same lane arithmetic, which must give identical bytes.
#pragma once

#include <cstdint>

#include "panorama/WarpState.h"

// Set-up routines: draw the polygon of the vertex pool as a fan with the selected scan converter.
// Triangles with a vertex, an edge or a gradient that is not finite are skipped.
void WarpSetupP5();
void WarpSetupPII();
void WarpSetupK63D();
// Scan converters: the rows of the current triangle, one span call per row with pixels.
void WarpScanP5();
void WarpScanPII();
void WarpScanK63D();
// The same cut by the per-row block masks of the warp state (depth family).
void WarpScanZP5();
void WarpScanZPII();
void WarpScanZK63D();

// Colour spans.
void WarpSpan16P5();  // 24.8 coordinates, texel offset stepped by the carries of byte fractions
void WarpSpan16MMX();
void WarpSpan16BilinearMMX();
void WarpSpan24PII();
void WarpSpan32PII();
void WarpSpan24BilinearPII();
void WarpSpan32BilinearPII();
void WarpSpan16K63D();
void WarpSpan24K63D();
void WarpSpan32K63D();
// Scalar twins of the SSE2 spans.
void WarpSpan16MMXScalar();
void WarpSpan16BilinearMMXScalar();
void WarpSpan24PIIScalar();
void WarpSpan32PIIScalar();
void WarpSpan24BilinearPIIScalar();
void WarpSpan32BilinearPIIScalar();

// The AVX2 forms of the 32-bit spans: eight pixels a turn, texels by gathers; their scalar twins
// are the SSE2 spans' twins.
void WarpSpan32PIIAvx2();
void WarpSpan32BilinearPIIAvx2();
// The widest form of a span that the detected processor runs (CpuVectorFeatures); the span
// itself when it has no wider form.
WarpRoutine WarpWidestFormOf(WarpRoutine span);

// The scalar twin of an SSE2 or AVX2 span (any other routine is returned unchanged). While
// WarpPreferScalarTwins is set the selection hands out the twins, so that whole frames can be
// compared and timed on them.
WarpRoutine WarpScalarTwinOf(WarpRoutine span);
extern bool WarpPreferScalarTwins;

// Depth spans (z-buffer rows from the depth texture).
void WarpSpanZ16MMX();
void WarpSpanZ16PIV();        // SSE2, four pixels a turn
void WarpSpanZ16PIVScalar();  // its twin
void WarpSpanZ16K63D();
void WarpSpanZ32MMX();
void WarpSpanZ32K63D();
void WarpSpanZ32CopyPII();

// The depth scan converters' row masks: one 64-bit mask per target row, bit i covering the pixels
// [i << s, (i + 1) << s). Nothing in the game fills them.
inline constexpr int kWarpZMaskRows = 2048;
extern uint64_t WarpZBlockMasks[kWarpZMaskRows];
extern int32_t WarpZBlockShift;

// Pieces shared with tests.

// How a span of `count` pixels is cut: whole 32-pixel blocks, then a final run (0 to 32 pixels)
// interpolated to its own last pixel.
struct WarpSpanPlan {
  int64_t blocks = 0;
  int32_t run = 0;
};
// P5 and multimedia spans: up to 32 pixels all run; a multiple of 32 hands its last block to the run.
WarpSpanPlan WarpPlanP5(int64_t count);
// K6 spans: the run is the length modulo 32.
WarpSpanPlan WarpPlanK6(int64_t count);

// The K6's reciprocal: 1/x with its mantissa cut to 14 bits (relative error below 2^-14, always
// toward zero); 0 gives the largest float of x's sign, results below the normal range give 0.
float WarpK6Reciprocal(float x);
// The K6's truncating conversion: toward zero, saturating at INT32_MIN and INT32_MAX; NaN gives
// INT32_MIN.
int32_t WarpK6FloatToInt(float x);

// The texel word of a fixed-point coordinate with 21 fractional bits: bits 15 to 30.
inline uint16_t WarpWordOf(int32_t value) {
  return static_cast<uint16_t>(static_cast<uint32_t>(value) >> 15);
}

// Bilinear blends with 6-bit fractions (weights summing to 4096). The 16-bit form isolates blue and
// green with their masks and the top channel with the red shift; the 32-bit form blends bytes 0
// to 2 and clears the top byte.
uint16_t WarpBlend16x6(uint16_t t00, uint16_t t10, uint16_t t01, uint16_t t11, uint32_t fu, uint32_t fv,
                       uint32_t blueMask, uint32_t greenMask, uint32_t redShift);
uint32_t WarpBlend32x6(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv);
