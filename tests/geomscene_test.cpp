// The geometry module end to end with the rasterizer, on every variant.
#include <gtest/gtest.h>

#include "app/Cpu.h"
#include "tests/support/GeomScene.h"

namespace {

TEST(GeomScene, CubeDrawnAndBoxBehindTheWallRejected) {
  GeomStartup(kCpuSse);
  uint32_t pixels[3] = {};
  int i = 0;
  for (uint32_t features : {kCpuFpu, kCpuFpu | kCpuMmx | kCpu3DNow, kCpuFpu | kCpuMmx | kCpuSse}) {
    const GeomRoutines g = GeomSelectRoutines(features);
    SCOPED_TRACE(g.name);
    geomscene::Scene scene;
    const geomscene::Result r = scene.Draw(g);
    EXPECT_TRUE(r.drawn);
    EXPECT_EQ(r.cubeClip, 0u);    // wholly inside
    EXPECT_EQ(r.hiddenClip, 0u);  // inside the frustum, behind the wall
    EXPECT_EQ(r.facesDrawn, 6u);  // three sides of the cube face the eye
    EXPECT_EQ(r.cubeSeen, 1u);
    EXPECT_EQ(r.hiddenSeen, 0u);
    EXPECT_GT(r.cubePixels, 1500u);
    pixels[i++] = r.cubePixels;
  }
  // The variants differ only in the low bits of their coordinates.
  EXPECT_NEAR(pixels[1], pixels[0], pixels[0] / 50.0);
  EXPECT_NEAR(pixels[2], pixels[0], pixels[0] / 50.0);
}

}  // namespace
