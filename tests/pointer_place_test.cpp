// The game's cursor goes where the pointer is put (a tablet, a remote desktop, xdotool), through
// the letterbox of a window of another size, while a mouse's relative motion still moves it by
// its motion; a pointer that the window system moves because the window changed is no move of
// the player's. Played on the sample through the real main loop and input path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "scenario/ZorWarp.h"
#include "tests/support/ProgramScript.h"
#include "ui/Menu.h"

namespace {

class PointerPlace : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }
  // The window resized from outside to width x height.
  void Resize(int width, int height) {
    platform::Event e;
    e.type = platform::Event::Type::Resized;
    e.width = width;
    e.height = height;
    Push(e);
  }
  // The pointer put at (x, y) of the window, as a device that reports positions puts it.
  void PutPointer(int x, int y) {
    platform::Event e;
    e.type = platform::Event::Type::MouseMotion;
    e.placed = true;
    e.x = x;
    e.y = y;
    Push(e);
  }
  void Relative(int dx, int dy) {
    platform::Event e;
    e.type = platform::Event::Type::MouseMotion;
    e.dx = dx;
    e.dy = dy;
    Push(e);
  }
  static bool CursorAt(int x, int y) { return ZorWarp_Mouse().cursorX == x && ZorWarp_Mouse().cursorY == y; }
  void ToTheStartPage() {
    Then("logo", [] { return ZorMain_GetMode() == 5 && ZorBink_GetCurrentFrame() >= 2; }, [this] { Key(1); });
    Then("start page", [] { return OnPage(0); }, [] {});
    Wait("start page shown", 10);
  }
};

// The sample's 800 x 600 frame in a window of 1000 x 500: scaled by 5/6, 166.7 pixels of black
// at each side.
TEST_F(PointerPlace, APointerPutSomewhereTakesTheCursorToItsPlaceThroughTheLetterbox) {
  ToTheStartPage();
  Then("resized", [] { return true; }, [this] { Resize(1000, 500); });
  struct Case {
    int windowX, windowY;  // where the pointer is put
    int frameX, frameY;    // where the cursor must be
  };
  // The window's middle, a point on the left bar, the frame's bottom-right corner, and a point
  // away from the previous ones in both directions.
  const Case cases[] = {{500, 250, 400, 300}, {40, 100, 0, 120}, {999, 499, 799, 598}, {250, 50, 100, 60}};
  for (const Case& c : cases) {
    const std::string name = "pointer at " + std::to_string(c.windowX) + ", " + std::to_string(c.windowY);
    Then(name, [] { return true; }, [this, c] { PutPointer(c.windowX, c.windowY); });
    Wait(name + " read", 2);
    Then(name + " checked", [] { return true; }, [c] {
      EXPECT_EQ(ZorWarp_Mouse().cursorX, c.frameX) << c.windowX << ", " << c.windowY;
      EXPECT_EQ(ZorWarp_Mouse().cursorY, c.frameY) << c.windowX << ", " << c.windowY;
    });
  }
  // A mouse moves the cursor by its own motion, from where the pointer put it.
  Then("mouse", [] { return true; }, [this] { Relative(7, -5); });
  Wait("mouse read", 2);
  Then("mouse checked", [] { return true; }, [] { EXPECT_TRUE(CursorAt(107, 55)); });
  // Put on profile 1, a click there starts the game.
  Then("onto profile 1", [] { return true; }, [this] {
    int x = 0, y = 0;
    ASSERT_TRUE(Middle(MenuPage::kDebut, "BT_LOAD1", x, y));
    PutPointer(static_cast<int>(std::lround(1000.0 / 6.0 + x * 5.0 / 6.0)), static_cast<int>(std::lround(y * 5.0 / 6.0)));
  });
  Then("press", [] { return true; }, [this] { Button(true); });
  Then("release", [] { return true; }, [this] { Button(false); });
  Then("game started", [] { return ZorMain_GetMode() != 7; }, [this] { Quit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

// In a view with the pointer near the lower right, the window shrinks under it: the window system
// puts the pointer inside the smaller window, and that move does not turn the view. The pointer
// put somewhere afterwards does.
TEST_F(PointerPlace, APointerMovedByAWindowShrinkingDoesNotTurnTheView) {
  ToTheStartPage();
  ClickOn("profile 1", [] { return OnPage(0); }, MenuPage::kDebut, "BT_LOAD1");
  Then("view", [] { return ZorMain_GetMode() == 3; }, [this] { PutPointer(780, 580); });
  Wait("view settled", 60);
  auto yaw = std::make_shared<float>(0.0f), pitch = std::make_shared<float>(0.0f);
  Then("shrunk", [] { return true; }, [this, yaw, pitch] {
    ZorWarp_GetAngles(yaw.get(), pitch.get());
    Resize(400, 300);
    PutPointer(399, 299);  // the move the shrinking makes
  });
  Wait("shrunk settled", 30);
  Then("not turned", [] { return true; }, [this, yaw, pitch] {
    float y = 0.0f, p = 0.0f;
    ZorWarp_GetAngles(&y, &p);
    EXPECT_EQ(y, *yaw);
    EXPECT_EQ(p, *pitch);
    PutPointer(200, 150);
  });
  Wait("moved", 30);
  Then("turned", [] { return true; }, [this, yaw, pitch] {
    float y = 0.0f, p = 0.0f;
    ZorWarp_GetAngles(&y, &p);
    EXPECT_TRUE(y != *yaw && p != *pitch) << "the pointer put somewhere did not turn the view";
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

}  // namespace
