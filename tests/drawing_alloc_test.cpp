// Printing texts and drawing animation frames allocate nothing once warmed up: 1000 prints into a
// display surface and 1000 frames of shown slots drawn into the faces and advanced, counted by
// the program's allocation functions.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "app/DirectDrawSurface.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "gfx/SprBinding.h"
#include "panorama/Camera.h"
#include "platform/Gdi.h"
#include "scenario/wam.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/RasterScenes.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorFont.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"

namespace {

// Holds the drawing code to a rule of no allocation per frame or per print. Each test builds its
// scene, wraps one unit of work in a lambda and runs it 20 times uncounted, so that whatever is
// set up on first use is already there, then runs the same lambda 1000 times under the counter. A
// check on the result follows, because code that drew nothing would also count zero. The font,
// sprite and display state is global, so the fixture puts it back after each test.
class DrawingAllocation : public testsupport::ShellTest {
 protected:
  void TearDown() override {
    // The test's local surface is already destroyed when this runs, so the font's pointer to it is
    // dropped first.
    ZorFont_SetTextArea(nullptr, 0, 0, 0, 0, 0, 0);
    ZorSpw_MainClose();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    testsupport::ResetDisplay();
    platform::gdi::ResetForTests();
    ShellTest::TearDown();
  }
};

TEST_F(DrawingAllocation, PrintsAllocateNothing) {
  platform::gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
  ZorConfig_Get().width = 640;
  ZorConfig_Get().height = 480;
  ZorConfig_Get().pixelFormat = CPixelFormat(PixelFormatId::X8R8G8B8);
  ZorDisplay_MainInit();
  CDirectDrawSurface surface(320, 200, CPixelFormat(PixelFormatId::X8R8G8B8), 0);
  const auto print = [&surface] {
    ZorFont_SetTextArea(&surface, 10, 10, 10, 10, 2, 1);
    ZorFont_PrintColor("ZorFont_Default", "Le chevalier regarde la porte du village, puis il entre.", 255, 200, 0);
  };
  for (int i = 0; i < 20; ++i) print();
  EXPECT_EQ(testsupport::CountAllocations([&] {
              for (int i = 0; i < 1000; ++i) print();
            }),
            0);
  // It did draw.
  ASSERT_TRUE(surface.Lock(0));
  bool drawn = false;
  // Byte 1 of a four-byte X8R8G8B8 pixel is green, which the text colour sets to 200; byte 0 is
  // blue, which that colour leaves at 0.
  for (uint32_t y = 0; y < surface.height && !drawn; ++y)
    for (uint32_t x = 0; x < surface.width && !drawn; ++x) drawn = surface.Row(static_cast<int32_t>(y))[4 * x + 1] != 0;
  surface.Unlock();
  EXPECT_TRUE(drawn);
}

TEST_F(DrawingAllocation, SlotFramesAllocateNothing) {
  testsupport::GuardedSurface target(64, 64, rasterscenes::FormatOfDepth(32));
  Spr_SetCpuProbe(testsupport::PentiumMmxProbe);
  ZorSpr_SetSurface(target.surface);
  std::vector<fixtures::SpwFrame> frames;
  for (int i = 0; i < 6; ++i) {
    fixtures::SpwFrame f;
    fixtures::SprPicture p = fixtures::SprPicture::Filled(8, 8, 0xFFFF0000);
    // The origins run from 28 to 33, so the six frames differ only in their horizontal origin.
    p.originX = static_cast<uint16_t>(28 + i);
    p.originY = 28;
    f[0] = p;
    frames.push_back(f);
  }
  const CString path = ZorFile_GetSpwPath("abn1001000.SPW");
  ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/Datas/spw/abn1001000.SPW", fixtures::SpwBankFile(frames)));
  std::deque<WamAnimation> records(4);
  WamPerso perso;
  perso.kind = 1;
  ZorSpw_MainInit();
  for (int i = 0; i < 4; ++i) {
    records[static_cast<size_t>(i)].number = i;
    records[static_cast<size_t>(i)].tail[0] = 1;  // shown
    records[static_cast<size_t>(i)].tail[1] = 1;  // animated
    records[static_cast<size_t>(i)].tail[2] = 2;  // talk
    // The returned slot must equal i, since the frame lambda draws slots 0 to 3 by number.
    ASSERT_EQ(ZorSpw_load(path, &perso, &records[static_cast<size_t>(i)]), i);
  }
  ZorSpw_StartPass();
  // A deque keeps its elements in place as it grows, so the surface addresses stored in the set
  // stay valid.
  std::deque<testsupport::GuardedSurface> faces;
  ZorSpwFaces set;
  for (size_t f = 0; f < 6; ++f) {
    faces.emplace_back(64, 64, rasterscenes::FormatOfDepth(32));
    set.surfaces[f] = &faces.back().surface;
    set.visible[f] = {CRectangle(0, 0, 63, 63), 1};
  }
  CCamera view;
  view.SetCenter(320.0f, 240.0f);
  view.SetViewport(CRectangle(0, 0, 639, 479));
  CCubeFaceCamera cube(64);
  const auto frame = [&] {
    // At a sixtieth of a second per frame, the 1020 frames cover 17 seconds of animation.
    backend_->AdvanceClock(1.0 / 60.0);
    ZorSpw_ResetCentreHit();
    for (int i = 0; i < 4; ++i) ZorSpw_AffSlot(i, set, view, cube, 320.0f, 240.0f);
    ZorSpw_Animate();
  };
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(testsupport::CountAllocations([&] {
              for (int i = 0; i < 1000; ++i) frame();
            }),
            0);
  // The expected 2 is the value put in tail[2] of each record.
  EXPECT_EQ(ZorSpw_GetCentreHitKind(), 2);
  for (const auto& f : faces) EXPECT_TRUE(f.Intact());
}

}  // namespace
