// Panorama frames drawn in bands on several threads: the same bytes as each row drawn at once,
// for every routine family, target depth and filter, whatever the number of bands; the steady
// banded frames allocate nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/Cpu.h"
#include "app/ZorDisplay.h"
#include "gfx/Surface.h"
#include "panorama/WarpBands.h"
#include "panorama/WarpC.h"
#include "panorama/WarpTuned.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PanoramaRig.h"

namespace {

using testsupport::PanoramaRig;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kFace = 256;

using namespace testsupport::warpcpu;

// A rig with faces of random bytes in the faces' format.
struct Scene {
  Scene(uint32_t cpu, PixelFormatId faceFormat, PixelFormatId targetFormat)
      : rig(kWidth, kHeight, kFace, CPixelFormat(faceFormat), cpu) {
    std::mt19937 rng(99);
    for (auto& face : rig.faces) {
      face->Lock(0);
      for (int32_t y = 0; y < kFace; ++y) {
        uint8_t* row = face->Row(y);
        for (uint32_t x = 0; x < kFace * face->BytesPerPixel(); ++x) row[x] = static_cast<uint8_t>(rng());
      }
      face->Unlock();
    }
    target.Create(kWidth, kHeight, CPixelFormat(targetFormat), 0, 1);
    target.Lock(0);
  }
  std::vector<uint8_t> Frame(int i) {
    for (int32_t y = 0; y < kHeight; ++y) std::memset(target.Row(y), 0x5A, size_t{kWidth} * target.BytesPerPixel());
    rig.Look(testsupport::PanoramaLook(static_cast<size_t>(i)));
    rig.Render(target);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < kHeight; ++y)
      out.insert(out.end(), target.Row(y), target.Row(y) + size_t{kWidth} * target.BytesPerPixel());
    return out;
  }
  PanoramaRig rig;
  CMipMapSurface target;
};

TEST(WarpBands, BandedFramesAreTheRowsDrawnAtOnce) {
  struct Depth {
    PixelFormatId face, target;
  } depths[] = {
      {PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8},
      {PixelFormatId::X8R8G8B8, PixelFormatId::R8G8B8},
      {PixelFormatId::R5G6B5, PixelFormatId::R5G6B5},
      {PixelFormatId::R5G5B5, PixelFormatId::R5G5B5},
  };
  const bool smoothWas = ZorDisplay_GetSmooth();
  for (const uint32_t cpu : {0u, kP5, kPII, kK6, kK7, kP4}) {
    for (const Depth& d : depths) {
      for (const bool twins : {false, true}) {
        if (twins && cpu != kP4) continue;
        for (const bool bilinear : {false, true}) {
          Scene scene(cpu, d.face, d.target);
          ZorDisplay_SetSmooth(bilinear);
          WarpPreferScalarTwins = twins;
          std::vector<std::vector<uint8_t>> atOnce;
          for (int i = 0; i < 3; ++i) atOnce.push_back(scene.Frame(i));
          const std::string what = "cpu " + std::to_string(cpu) + " depth " +
                                   std::to_string(CPixelFormat(d.target).bitsPerPixel) + (bilinear ? " bilinear" : "") +
                                   (twins ? " twins" : "");
          // Something was drawn, or the comparison would say nothing.
          ASSERT_NE(atOnce[1], std::vector<uint8_t>(atOnce[1].size(), 0x5A)) << what;
          for (const int bands : {2, 3, 7}) {
            scene.rig.SetBands(bands);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(scene.Frame(i), atOnce[static_cast<size_t>(i)]) << what << " bands " << bands << " view " << i;
          }
          WarpPreferScalarTwins = false;
        }
      }
    }
  }
  ZorDisplay_SetSmooth(smoothWas);
}

// The recorder gives the slot back to the routine it stood for once the frame is drawn.
TEST(WarpBands, TheSpanSlotIsGivenBackAfterTheFrame) {
  Scene scene(kP4, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8);
  scene.Frame(0);
  const WarpRoutine atOnce = RasterSpanSlot;
  scene.rig.SetBands(3);
  scene.Frame(0);
  EXPECT_EQ(RasterSpanSlot, atOnce);
  EXPECT_TRUE(CWarpBands::Bandable(atOnce));
  EXPECT_FALSE(CWarpBands::Bandable(WarpSpanZ16C));
  EXPECT_FALSE(CWarpBands::Bandable(WarpSpanZ16PIV));
}

TEST(WarpBands, SteadyBandedFramesAllocateNothing) {
  Scene scene(kP4, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8);
  scene.rig.SetBands(4);
  for (int i = 0; i < 3; ++i) {
    scene.rig.Look(testsupport::PanoramaLook(static_cast<size_t>(i)));
    scene.rig.Render(scene.target);
  }
  EXPECT_EQ(testsupport::CountAllocations([&] {
              for (int i = 0; i < 30; ++i) {
                scene.rig.Look(testsupport::PanoramaLook(static_cast<size_t>(i)));
                scene.rig.Render(scene.target);
              }
            }),
            0);
}

}  // namespace
