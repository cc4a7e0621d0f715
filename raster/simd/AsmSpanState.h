// The span state of the processor-specific rasterizer routines: the one block through which a
// set-up, its edge routine and the span it calls pass what they share, since none of them takes
// arguments. Constants and the two tables are fixed data; every other field is written by a routine
// before it is read. The panorama's processor-specific warps share it: their set-ups are the Zi32
// FastPerspective set-ups, their scan converters read the edges and rows from here, and their
// two-pass spans keep their block boundaries in `PerspPoints`.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "panorama/WarpState.h"

// Perspective points one span may hold: 128 cover 4096 pixels; the warp spans ask for 135.
inline constexpr size_t kAsmPerspPointCapacity = 135;
// Widest clip rectangle the processor-specific set-ups draw.
inline constexpr int32_t kAsmMaxSpanPixels = 4096;

// An 8-byte slot that holds a float, then an integer (or a double for the warps).
union AsmSlot {
  float f;
  int32_t i;
  double d;
};

struct AsmSpanStateBlock {
  // Constants.
  static constexpr float HalfPair[2] = {0.5f, 0.5f};
  static constexpr float OnePair[2] = {1.0f, 1.0f};
  static constexpr float IntensityScalePair[2] = {32767.0f, 32767.0f};
  static constexpr uint32_t ExpBias31Pair[2] = {0x0F800000u, 0x0F800000u};
  static constexpr float DepthScale = 2147483648.0f;
  static constexpr uint64_t HighWordMask = 0xFFFF000000000000ull;
  static constexpr uint64_t Word2Mask = 0x0000FFFF00000000ull;
  static constexpr uint64_t OddWordsMask = 0xFFFF0000FFFF0000ull;
  static constexpr uint64_t LowWordMask = 0x000000000000FFFFull;
  static constexpr uint64_t HighSignMask = 0x8000000000000000ull;
  static constexpr float BlockLengthPair[2] = {32.0f, 32.0f};
  // Kept for reference only: nothing loads it, the environment is never changed.
  static constexpr uint16_t TruncControlWord = 0x0E7F;

  int32_t PerspPoints[kAsmPerspPointCapacity][2] = {};
  int64_t SpanStartU = 0;
  int64_t SpanStartV = 0;
  int32_t SpanStartIntensity = 0;
  int32_t WarpZRowState[2] = {};
  RasterEdge* SavedLeftEdge = nullptr;
  RasterEdge* SavedRightEdge = nullptr;
  uint32_t SavedSetupState[3] = {};
  int32_t* SavedPointCursor = nullptr;
  int32_t BlocksLeft = 0;
  int32_t SpanPixels = 0;
  int32_t InnerCount = 0;
  int32_t FullBlocks = 0;
  int32_t TailPixels = 0;
  AsmSlot TailStepV = {0.0f};
  AsmSlot TailStepU = {0.0f};
  int32_t WarpZDepth = 0;
  float PairScratch[2] = {};
  float PairScratch2[2] = {};
  float PairScratch3[2] = {};
  AsmSlot SpanStartDepth = {0.0f};
  uint8_t* SavedDepthCursor = nullptr;
  int32_t IntScratch = 0;
  int32_t VertexRows[3] = {};
  int32_t SectionEndRow = 0;
  int32_t RowsLeft = 0;
  int32_t SpanRight = 0;
  int32_t SpanLeft = 0;
  int32_t WarpZSpanState[2] = {};
  RasterEdge EdgeRecords[3] = {};
  RasterEdge* NextLeftEdge = nullptr;
  RasterEdge* NextRightEdge = nullptr;
  uint8_t* TargetRow = nullptr;
  uint8_t* DepthRow = nullptr;
  int32_t LinearStepU = 0;
  int32_t LinearStepV = 0;
  int32_t LinearStep2V[2] = {};
  int32_t LinearStep2U[2] = {};
  uint16_t IntensityStepWords[4] = {};
  int32_t IntensityStep = 0;
  int32_t DepthStep = 0;
  int32_t WarpP5Scratch[2] = {};
};

extern AsmSpanStateBlock AsmSpanState;

// Entry n: (n, n) for n = 0..63.
extern const std::array<std::array<float, 2>, 64> CountTable;
// Entry n: (1/n, 1/n) for n = 1..63; entry 0 is (0, 0).
extern const std::array<std::array<float, 2>, 64> ReciprocalTable;

// The 64-pixel block of a FastPerspective span of n pixels (n >= 1): whole blocks before the
// last one, and the last block's pixels (1..32).
struct AsmBlockPlan {
  int32_t fullBlocks;
  int32_t tailPixels;
};
constexpr AsmBlockPlan AsmPlanBlocks(int32_t n) {
  if (n <= 32) return {0, n};
  const int32_t full = (n + 31) / 32 - 1;
  return {full, n - 32 * full};
}

// SaturatingTruncToInt32 in one instruction: the conversion gives INT32_MIN for NaN and out of range
// values as well.
inline int32_t AsmTrunc(double v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }

// AsmTrunc of v clamped into [lo, hi] first (NaN: lo), lo and hi within the 32-bit range.
inline int32_t AsmTruncWithin(double v, double lo, double hi) {
  return _mm_cvttsd_si32(_mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_set_sd(lo)), _mm_set_sd(hi)));
}

// A row of a buffer, or null when there is no buffer (the panorama's colour pass has no z-buffer,
// its depth pass no target).
inline uint8_t* AsmRowAddress(uint8_t* bits, int32_t pitch, int64_t row) {
  return bits != nullptr ? bits + row * pitch : nullptr;
}

// The integer forms the edge routines derive from the gradients (computed before rounding to
// single precision where the class does so).
uint16_t AsmIntensityStep(double dcdx);
