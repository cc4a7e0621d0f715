// The catalogue of the software rasterizer's routine sets: 518 rows, each a set-up, edge and span
// routine with the processor classes, target kinds and features it serves. The game selects no row;
// the selector and the drawing helper are for whoever draws polygons with the rasterizer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "panorama/WarpState.h"

struct RasterRoutineDesc {
  uint32_t cpuTarget;  // bits 0-7 processor classes, bits 8-15 target kinds
  uint32_t features;
  WarpRoutine setup;
  WarpRoutine edge;
  WarpRoutine span;
  const char* name;
};

inline constexpr size_t kRasterRoutineCount = 518;
extern const std::array<RasterRoutineDesc, kRasterRoutineCount> RasterRoutineTable;

// Processor class bits of a row.
namespace RasterClass {
inline constexpr uint32_t kPortable = 0x01;
inline constexpr uint32_t kMmx = 0x04;
inline constexpr uint32_t kPentiumII = 0x08;
inline constexpr uint32_t kK6 = 0x10;
inline constexpr uint32_t kSse = 0x20;
}  // namespace RasterClass
// Target kind bits of a row (second byte of cpuTarget).
namespace RasterTargetBitsOf {
inline constexpr uint32_t k1516 = 0x06;
inline constexpr uint32_t k24 = 0x08;
inline constexpr uint32_t k32 = 0x10;
inline constexpr uint32_t kShadow = 0x20;
}  // namespace RasterTargetBitsOf

// Every row whose name, with its trailing spaces stripped, is `name` (several rows share names).
std::vector<size_t> RasterFindRoutines(std::string_view name);
// The first such row, or -1.
int RasterFindRoutine(std::string_view name);

// The row that draws `features` for the render context's processor class and target kind, or -1.
// Bits 0x10 and 0x40000000 are ignored. Rows without routines are never chosen; when the class's
// own rows have none, a portable row is. 8-bit targets have no rows. A shadow request (0x10000) on
// a 15/16-bit target matches the shadow rows.
int RasterSelectRoutine(int32_t cpuClass, int32_t targetKind, uint32_t features);
