// The routine table against a golden list typed from the published row list, and the selector.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterSetup.h"
#include "raster/portable/RasterTable.h"

namespace {

// Checks the static routine table row by row against a text file, then its layout, then the two
// ways of finding a row: by name and by processor class, target kind and feature bits. The layout
// checks treat row numbers as fixed positions, with row 0 for wireframe, 1 to 133 for the portable
// rows and the processor-specific rows from 134 on, so inserting or moving a row breaks the
// expected numbers in the later tests too.
TEST(RasterTable, EqualsGoldenList) {
  std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/tests/golden/raster_routines.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  size_t count = 0;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string index, name, cpuTarget, features;
    std::getline(ss, index, '|');
    std::getline(ss, name, '|');
    std::getline(ss, cpuTarget, '|');
    std::getline(ss, features, '|');
    const size_t i = std::stoul(index);
    // List lines must be numbered 0, 1, 2 and so on without a gap or repeat. This and the bound
    // check are assertions because the table is indexed with i just below.
    ASSERT_EQ(i, count);
    ASSERT_LT(i, kRasterRoutineCount);
    const RasterRoutineDesc& d = RasterRoutineTable[i];
    EXPECT_EQ(std::string(d.name), name) << "row " << i;
    // Both bit fields are written in hexadecimal in the list, hence base 16.
    EXPECT_EQ(d.cpuTarget, std::stoul(cpuTarget, nullptr, 16)) << "row " << i;
    EXPECT_EQ(d.features, std::stoul(features, nullptr, 16)) << "row " << i;
    ++count;
  }
  // Catches a list that ends before the table does, which the loop alone would pass.
  EXPECT_EQ(count, kRasterRoutineCount);
}

TEST(RasterTable, RoutinesAndCounts) {
  EXPECT_EQ(RasterRoutineTable[0].setup, &RasterWireframeC);
  EXPECT_EQ(RasterRoutineTable[0].edge, nullptr);
  EXPECT_EQ(RasterRoutineTable[0].span, nullptr);
  for (size_t i = 1; i <= 133; ++i) {
    EXPECT_EQ(RasterRoutineTable[i].setup, &RasterTriangleC);
    EXPECT_EQ(RasterRoutineTable[i].edge, &RasterEdgeWalkC);
    EXPECT_NE(RasterRoutineTable[i].span, nullptr);
  }
  // Every processor-specific row has its three routines.
  for (size_t i = 134; i < kRasterRoutineCount; ++i) {
    EXPECT_NE(RasterRoutineTable[i].setup, nullptr) << i;
    EXPECT_NE(RasterRoutineTable[i].edge, nullptr) << i;
    EXPECT_NE(RasterRoutineTable[i].span, nullptr) << i;
  }
  std::map<uint32_t, int> perClass;
  // Rows are grouped by the low byte of cpuTarget. Class 0x01 gives 134: the wireframe row plus
  // the 133 portable ones.
  for (const RasterRoutineDesc& d : RasterRoutineTable) ++perClass[d.cpuTarget & 0xFF];
  EXPECT_EQ(perClass[0x01], 134);
  EXPECT_EQ(perClass[0x10], 139);
  EXPECT_EQ(perClass[0x20], 1);
  EXPECT_EQ(perClass[0x28] + perClass[0x08], 139);
  EXPECT_EQ(perClass[0x04], 105);
  // Every span of the portable rows is its own routine.
  std::map<WarpRoutine, int> spans;
  for (size_t i = 1; i <= 133; ++i) ++spans[RasterRoutineTable[i].span];
  EXPECT_EQ(spans.size(), 133u);
}

TEST(RasterTable, LookupByName) {
  // Names are not unique: the plural lookup returns each matching row in table order, the singular
  // one the first, here 134.
  const std::vector<size_t> rows = RasterFindRoutines("Zi32b15AsmMMX3");
  EXPECT_EQ(rows, (std::vector<size_t>{134, 274, 413}));
  EXPECT_EQ(RasterFindRoutines("Zi32b32AsmMMX3"), (std::vector<size_t>{135, 275}));
  // Trailing blanks in the name are ignored.
  EXPECT_EQ(RasterFindRoutine("Zi32b15AsmMMX3   "), 134);
  EXPECT_EQ(RasterFindRoutine("FlatC"), 4);
  EXPECT_EQ(RasterFindRoutine("Texture32Linear32C"), 102);
  EXPECT_EQ(RasterFindRoutine("NoSuchRoutine"), -1);
  EXPECT_EQ(RasterFindRoutine(""), -1);
}

TEST(RasterTable, Selector) {
  using namespace RasterFeature;
  const uint32_t tex32 = kTextured | kTexel32;
  const uint32_t tex16z = kTextured | kZ32 | kZBuffer | kZInterp | kPerspective;
  struct Case {
    int32_t cls;
    int32_t kind;
    uint32_t features;
    int expected;
  } cases[] = {
      {1, 16, tex32, 102},
      {1, 8, tex32, 118},
      {2, 4, kFlat, 4},
      {1, 2, kFlat, 4},
      {128, 16, tex32, RasterFindRoutine("Texture32Linear32AsmPII")},
      {64, 4, tex16z, RasterFindRoutine("Zi32Texture16FastPerspective1516K63D")},
      {4, 2, tex16z | kSimdPerspective, RasterFindRoutine("Zi32Texture16FastPerspective1516MX")},  // the ignored bit
      {4, 16, tex32, 102},  // no MMX rows for 32-bit targets: the portable row
      {8, 4, kShadow | 0x117, RasterFindRoutine("ShadowFlatPII")},
      {128, 4, kShadow | 0x117, RasterFindRoutine("ShadowFlatP!!!")},
      {4, 4, kShadow | 0x117, 5},
      {1, 4, kWireframe, 0},
      {1, 1, kFlat, -1},  // 8-bit targets have no rows
      {1, 16, kFlat, -1},
      {1, 4, 0x12345678, -1},
  };
  // The same features can lead to different rows by target kind, as tex32 does with 102 for kind
  // 16 and 118 for kind 8, while kFlat gives row 4 for kinds 2 and 4.
  for (const Case& c : cases) {
    EXPECT_EQ(RasterSelectRoutine(c.cls, c.kind, c.features), c.expected)
        << c.cls << " " << c.kind << " " << std::hex << c.features;
  }
}

}  // namespace
