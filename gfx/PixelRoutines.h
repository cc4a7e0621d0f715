// Pixel loops over raw buffers: per-pixel alpha blend, constant-alpha cross-fades, fixed-ratio
// up-scalers from 640-pixel-wide pictures and ordered dithers to 16 bits.
//
// Every routine takes plain byte pointers (any alignment) and sizes, does no locking or clipping
// and returns nothing. Sources are contiguous (row after row, each row `width` pixels); the
// destination advances by `destinationPitch` pixels per row. 32-bit pixels are little-endian
// ARGB words (blue, green, red, alpha bytes in memory order).
//
// Two sets of the same routines exist: a portable one, and one in SSE2 that keeps the same
// lane arithmetic (16-bit multiplies, truncating shifts, saturating byte adds) and so gives the
// same bits. The set is chosen from the processor's feature word (the MMX bit); the public
// functions below run the chosen set.
#pragma once

#include <cstdint>

// MMX in the processor feature word (bit 23 of CPUID leaf 1 EDX).
inline constexpr uint32_t kCpuFeatureMmx = 1u << 23;

struct PixelRoutineSet {
  const char* name;
  // (source, destination, width, height, destination pitch)
  void (*alphaBlend32)(const void*, void*, int32_t, int32_t, int32_t);
  void (*alphaBlend32To565)(const void*, void*, int32_t, int32_t, int32_t);
  // (source, destination, alpha 0..256, width, height, destination pitch)
  void (*crossFade32)(const void*, void*, int32_t, int32_t, int32_t, int32_t);
  void (*crossFade565)(const void*, void*, int32_t, int32_t, int32_t, int32_t);
  void (*crossFade555)(const void*, void*, int32_t, int32_t, int32_t, int32_t);
  // (source, destination, source rows, destination pitch)
  void (*upscale640To800Rows555)(const void*, void*, int32_t, int32_t);
  void (*upscale640To800Rows565)(const void*, void*, int32_t, int32_t);
  void (*upscale640To800Rows32)(const void*, void*, int32_t, int32_t);
  void (*upscale640To1024Rows555)(const void*, void*, int32_t, int32_t);
  void (*upscale640To1024Rows565)(const void*, void*, int32_t, int32_t);
  void (*upscale640To1024Rows32)(const void*, void*, int32_t, int32_t);
  // (source, destination, width, height, destination pitch)
  void (*dither32To555)(const void*, void*, int32_t, int32_t, int32_t);
  void (*dither32To565)(const void*, void*, int32_t, int32_t, int32_t);
};

extern const PixelRoutineSet kPortablePixelRoutines;
extern const PixelRoutineSet kSse2PixelRoutines;

// Picks the SSE2 set when `cpuFeatures` has the MMX bit, else the portable one, and returns it.
// Until this is called the SSE2 set runs: every x86-64 processor has MMX and SSE2.
const PixelRoutineSet& SelectPixelRoutines(uint32_t cpuFeatures);
const PixelRoutineSet& GetPixelRoutines();

// Each byte of the destination becomes (source * a + destination * (256 - a)) >> 8, a being the
// source pixel's alpha byte and the destination's alpha byte counted as 0 (result alpha a*a>>8).
// Pixels go in pairs: an odd last pixel of a row is left alone.
void AlphaBlend32(const void* source, void* destination, int32_t width, int32_t height,
                  int32_t destinationPitch);
// As AlphaBlend32 onto 5-6-5 pixels, widened and packed back as CrossFade565 does.
void AlphaBlend32To565(const void* source, void* destination, int32_t width, int32_t height,
                       int32_t destinationPitch);

// Each byte (or widened 5/6-bit field) of the destination becomes
// (source * alpha + destination * (256 - alpha)) >> 8. Alpha is clamped to 0..256. Pixels go in
// pairs: an odd last pixel of a row is left alone. 5-6-5 results keep five bits of green (its
// lowest bit is 0); 5-5-5 results have bit 15 clear.
void CrossFade32(const void* source, void* destination, int32_t alpha, int32_t width,
                 int32_t height, int32_t destinationPitch);
void CrossFade565(const void* source, void* destination, int32_t alpha, int32_t width,
                  int32_t height, int32_t destinationPitch);
void CrossFade555(const void* source, void* destination, int32_t alpha, int32_t width,
                  int32_t height, int32_t destinationPitch);

// Up-scalers from contiguous 640-pixel rows, field by field, horizontally then vertically with
// the same weights: 4 -> 5 (p0, (p0+3p1)/4, (2p1+2p2)/4, (3p2+p3)/4, p3) and 5 -> 8 (p0,
// (5p0+3p1)/8, p1, (p1+7p2)/8, (7p2+p3)/8, p3, (3p3+5p4)/8, p4), all divisions truncating.
// The plain forms take 480 source rows; the Rows forms take a count of source rows and scale
// whole blocks of 4 (or 5) of them, leaving the rest.
void Upscale640To800_555(const void* source, void* destination, int32_t destinationPitch);
void Upscale640To800_565(const void* source, void* destination, int32_t destinationPitch);
void Upscale640To1024_555(const void* source, void* destination, int32_t destinationPitch);
void Upscale640To1024_565(const void* source, void* destination, int32_t destinationPitch);
void Upscale640To800Rows_555(const void* source, void* destination, int32_t rows,
                             int32_t destinationPitch);
void Upscale640To800Rows_565(const void* source, void* destination, int32_t rows,
                             int32_t destinationPitch);
void Upscale640To1024Rows_555(const void* source, void* destination, int32_t rows,
                              int32_t destinationPitch);
void Upscale640To1024Rows_565(const void* source, void* destination, int32_t rows,
                              int32_t destinationPitch);
void Upscale640To800Rows_32(const void* source, void* destination, int32_t rows,
                            int32_t destinationPitch);
void Upscale640To1024Rows_32(const void* source, void* destination, int32_t rows,
                             int32_t destinationPitch);

// Ordered dithers of 32-bit pixels to 16 bits, in groups of four pixels (a last partial group
// is left alone). Row y of h uses dither row (h - y) & 3.
void Dither32To555(const void* source, void* destination, int32_t width, int32_t height,
                   int32_t destinationPitch);
void Dither32To565(const void* source, void* destination, int32_t width, int32_t height,
                   int32_t destinationPitch);
