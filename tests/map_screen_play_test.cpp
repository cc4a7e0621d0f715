// The map screen as a player meets it in the real program on the sample data, without a window:
// the handheld taken from the inventory shows the device over the view, and the device's open
// screen shows the part of the view that lies behind it, at every screen size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ZorDisplay.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "platform/Platform.h"
#include "scenario/ZorWarp.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/InterfaceSample.h"
#include "ui/Menu.h"
#include "ui/ZorInventaire.h"

namespace {

class MapScreenPlay : public testsupport::ProgramScriptTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    Menu_Reset();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }

  // The screen size asked for in the player's configuration.
  void SetScreenSize(int width, int height) {
    std::string cfg = Read("Datas/Zorvania4.cfg");
    const size_t at = cfg.find("800 600", cfg.find("Resolution"));
    ASSERT_NE(at, std::string::npos);
    cfg.replace(at, 7, std::to_string(width) + " " + std::to_string(height));
    Write("Datas/Zorvania4.cfg", cfg);
  }
  void PressRelease(const std::string& name) {
    Then(name + " (press)", [] { return true; }, [this] { Button(true); });
    Then(name + " (release)", [] { return true; }, [this] { Button(false); });
  }
};

// What a frame shows at a place, 0xRRGGBB.
uint32_t Pixel(const platform::HeadlessBackend::Frame& frame, int x, int y) {
  uint32_t pixel = 0;
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 4;
  if (frame.pixels.size() >= at + 4) std::memcpy(&pixel, frame.pixels.data() + at, 4);
  return pixel & 0xFFFFFF;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// The device's open screen lies over the part of the view that the inventory showed just before at
// the same place of the screen (the device is drawn on 800 x 600 and scaled to the screen).
TEST_P(MapScreenPlay, TheDevicesScreenShowsTheViewBehindIt) {
  const int width = GetParam(), height = width * 3 / 4;
  ASSERT_NO_FATAL_FAILURE(SetScreenSize(width, height));
  Then("logo playing", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
  ClickOn("profile 1", [] { return OnPage(0) && ZorMain_GetMode() == 7; }, MenuPage::kDebut, "BT_LOAD1");
  Then("in the game", [] { return ZorMain_GetMode() == 3; }, [] {});
  Wait("playing", 25);
  Then("inventory", [] { return ZorMain_GetMode() == 3; }, [this] { RightClick(); });
  // The fourth icon: the handheld.
  Then("onto the handheld", [] { return ZorMain_GetMode() == 8; }, [this] {
    const InventaireLayout& l = ZorInventaire_GetLayout();
    MoveTo(3 * l.slotWidth + l.slotWidth / 2 + l.leftOffset, ZorDisplay_GetHeight() - 5 - l.slotWidth / 2);
  });
  Wait("bar shown", 10);
  auto view = std::make_shared<platform::HeadlessBackend::Frame>();
  auto yaw = std::make_shared<float>(0.0f), pitch = std::make_shared<float>(0.0f);
  Then("the view kept", [] { return ZorMain_GetMode() == 8; }, [this, view, yaw, pitch] {
    *view = script_->LastFrame();
    ZorWarp_GetAngles(yaw.get(), pitch.get());
  });
  PressRelease("the handheld");
  // The pointer away from the device's screen.
  Then("map screen", [] { return ZorMain_GetMode() == 10; }, [this] { MoveTo(4, 4); });
  Wait("map shown", 10);
  Then("compared", [] { return ZorMain_GetMode() == 10; }, [this, view, yaw, pitch, width, height] {
    float nowYaw = 0.0f, nowPitch = 0.0f;
    ZorWarp_GetAngles(&nowYaw, &nowPitch);
    EXPECT_EQ(nowYaw, *yaw);
    EXPECT_EQ(nowPitch, *pitch);
    const platform::HeadlessBackend::Frame& map = script_->LastFrame();
    ASSERT_EQ(map.width, width);
    ASSERT_EQ(view->width, width);
    // The screen's clear rectangle on 800 x 600, less a margin for the scaling, then on this screen.
    const fixtures::ClipOptions clip = fixtures::SampleMapClip();
    const int left = (800 - clip.width) / 2 - 20 + 4, top = (600 - clip.height) / 2 - 20 + 4;
    const int right = (800 + clip.width) / 2 + 20 - 4, bottom = (600 + clip.height) / 2 + 20 - 4;
    int same = 0, all = 0;
    long difference = 0;
    for (int y = top * height / 600; y < bottom * height / 600; ++y)
      for (int x = left * width / 800; x < right * width / 800; ++x) {
        const uint32_t a = Pixel(map, x, y), b = Pixel(*view, x, y);
        same += Near(a, b, 40) ? 1 : 0;
        for (int shift : {0, 8, 16})
          difference += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        ++all;
      }
    ASSERT_GT(all, 0);
    // A scaled picture differs from one drawn at the screen's size only along its edges.
    EXPECT_GE(same * 100, all * 97) << same << " of " << all << " pixels alike, mean difference "
                                    << static_cast<double>(difference) / (3.0 * all);
    RightClick();
  });
  // Closed before the end, so that the next run in this process finds it closed.
  Then("map closed", [] { return ZorMain_GetMode() == 8; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(EachWidth, MapScreenPlay, ::testing::Values(640, 800, 1024),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
