// The SDL backend's mouse motion in a window of another size than the frame it shows: slow moves
// add up to where the pointer went, whether the window holds the mouse or not, and what scaling
// leaves over is carried only while nothing else moves the pointer or changes the mapping. Real
// windows on the X server (Xvfb in the CI).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "platform/PointerMotion.h"
#include "platform/SdlBackend.h"
#include "tests/support/XDisplayLock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// A window of another size than its 200 x 150 frame, at a scale of `scale` window pixels per frame
// pixel: the backend's motion read back while the pointer moves one window pixel at a time.
class SlowMotion {
 public:
  static constexpr int kFrameWidth = 200, kFrameHeight = 150;

  SlowMotion(platform::SdlBackend& sdl, int windowWidth, int windowHeight)
      : sdl_(sdl), box_(platform::FitFrame(windowWidth, windowHeight, kFrameWidth, kFrameHeight)) {
    open_ = sdl.OpenWindow({"Zorvania3 slow motion", windowWidth, windowHeight, false}) && Present();
  }
  bool Open() const { return open_; }
  const platform::Letterbox& Box() const { return box_; }
  bool Present() {
    return sdl_.Present({reinterpret_cast<const uint8_t*>(pixels_.data()), kFrameWidth, kFrameHeight,
                         kFrameWidth * 4, platform::PixelLayout{}});
  }
  // The frame pixel under window point (x, y).
  std::pair<int, int> FramePlace(int x, int y) const {
    int fx = 0, fy = 0;
    box_.ToFrame(x, y, fx, fy);
    return {fx, fy};
  }
  // Reads events until a motion placed at frame pixel `place` (false when none comes); with `dx`,
  // the sum of the horizontal motion read after the first call, that one's included.
  bool ReadUntilPlaced(std::pair<int, int> place, int* dx = nullptr) {
    platform::Event e;
    for (int i = 0; i < 1000; ++i) {
      while (sdl_.PollEvent(e)) {
        if (e.type != platform::Event::Type::MouseMotion) continue;
        if (dx) *dx += e.dx;
        if (e.placed && std::pair{e.x, e.y} == place) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  platform::SdlBackend& sdl_;
  platform::Letterbox box_;
  std::vector<uint32_t> pixels_ = std::vector<uint32_t>(kFrameWidth * kFrameHeight, 0x00336699u);
  bool open_ = false;
};

// A hundred moves of one window pixel add up, within one frame pixel, to the pointer's move in
// frame pixels, at every scale of the frame in its window: moved by the X server with the mouse not
// held, and held, as SDL's video drivers without the X input extension hand relative motion on.
TEST(SdlBackend, SlowMotionAddsUpToThePointersMoveAtEveryScale) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the CI runs this under Xvfb)";
  testsupport::XDisplayLock displayLock;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
  constexpr int kMoves = 100;
  struct Case {
    int windowWidth, windowHeight;
    double scale;
  };
  for (const Case& c : {Case{200, 150, 1.0}, Case{250, 188, 1.25}, Case{360, 270, 1.8}, Case{400, 300, 2.0},
                        Case{150, 113, 0.75}}) {
    SCOPED_TRACE(c.scale);
    platform::SdlBackend sdl;
    SlowMotion window(sdl, c.windowWidth, c.windowHeight);
    ASSERT_TRUE(window.Open());
    ASSERT_DOUBLE_EQ(window.Box().scale, c.scale);
    const double wanted = kMoves / c.scale;

    // Not held: the pointer put near the window's left edge (from above it, so that it moves
    // there even when it was there already), then moved right one pixel at a time, then down.
    const platform::ClientArea area = sdl.GetClientArea();
    const int startX = 10, startY = c.windowHeight / 2 - 10;
    for (int y : {startY - 20, startY}) {
      XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, area.x + startX, area.y + y);
      XSync(display, False);
    }
    ASSERT_TRUE(window.ReadUntilPlaced(window.FramePlace(startX, startY)));
    // What the moves into place left over is none of these moves'.
    sdl.SetMouseCaptured(false);
    for (int i = 0; i < kMoves; ++i) XTestFakeRelativeMotionEvent(display, 1, 0, CurrentTime);
    XTestFakeRelativeMotionEvent(display, 0, 20, CurrentTime);
    XSync(display, False);
    int notHeld = 0;
    ASSERT_TRUE(window.ReadUntilPlaced(window.FramePlace(startX + kMoves, startY + 20), &notHeld));
    EXPECT_GT(notHeld, wanted - 1.0);
    EXPECT_LE(notHeld, wanted);

    // Held: relative motion only, no place.
    sdl.SetMouseCaptured(true);
    for (int i = 0; i < kMoves; ++i) sdl.InjectMotion(c.windowWidth / 2, c.windowHeight / 2, 1, 0);
    int held = 0, read = 0;
    platform::Event e;
    while (sdl.PollEvent(e))
      if (e.type == platform::Event::Type::MouseMotion && !e.placed) {
        held += e.dx;
        ++read;
      }
    EXPECT_EQ(read, kMoves);
    EXPECT_GT(held, wanted - 1.0);
    EXPECT_LE(held, wanted);
    sdl.SetMouseCaptured(false);
  }
  XCloseDisplay(display);
}

// What scaling leaves of a motion is carried to the next one only while the mapping and the
// pointer's place change by moves alone: a window configured or made again, a new frame size, the
// mouse held or let go, or the pointer put somewhere start afresh.
TEST(SdlBackend, TheMotionLeftOverIsForgottenWhenThePointerOrTheMappingChangesOtherwise) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the CI runs this under Xvfb)";
  testsupport::XDisplayLock displayLock;
  // At 1.8 window pixels per frame pixel one pixel is 0.56 frame pixels: two in a row make one.
  constexpr int kWidth = 360, kHeight = 270;
  struct Case {
    const char* between;
    bool held;
    std::function<void(platform::SdlBackend&, SlowMotion&)> act;
    int second;  // the frame pixels the second move makes
  };
  const Case cases[] = {
      {"nothing", true, [](platform::SdlBackend&, SlowMotion&) {}, 1},
      {"nothing, not held", false, [](platform::SdlBackend&, SlowMotion&) {}, 1},
      {"the window configured", true,
       [](platform::SdlBackend& sdl, SlowMotion& w) {
         sdl.ConfigureWindow({"Zorvania3 slow motion", kWidth, kHeight, false});
         w.Present();
       },
       0},
      {"the window made again", true,
       [](platform::SdlBackend& sdl, SlowMotion& w) {
         sdl.OpenWindow({"Zorvania3 slow motion", kWidth, kHeight, false});
         w.Present();
       },
       0},
      {"another frame size", true,
       [](platform::SdlBackend& sdl, SlowMotion& w) {
         const std::vector<uint32_t> small(100 * 75);
         sdl.Present({reinterpret_cast<const uint8_t*>(small.data()), 100, 75, 400, platform::PixelLayout{}});
         w.Present();
       },
       0},
      {"the mouse let go and held again", true,
       [](platform::SdlBackend& sdl, SlowMotion&) {
         sdl.SetMouseCaptured(false);
         sdl.SetMouseCaptured(true);
       },
       0},
      {"the pointer put somewhere", false, [](platform::SdlBackend& sdl, SlowMotion&) { sdl.WarpPointer(50, 50); }, 0},
  };
  // The pointer away from the window, so that no move of its own comes between the two read.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
  XSync(display, False);
  XCloseDisplay(display);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    platform::SdlBackend sdl;
    SlowMotion window(sdl, kWidth, kHeight);
    ASSERT_TRUE(window.Open());
    sdl.SetMouseCaptured(c.held);
    // Each move is told from the window's own events by where it goes; the queue is read to its
    // end, so that the next move is read in the next pass.
    const auto move = [&](int x) {
      sdl.InjectMotion(x, 200, 1, 0);
      platform::Event e;
      int dx = -1;
      while (sdl.PollEvent(e))
        if (e.type == platform::Event::Type::MouseMotion && e.placed == !c.held &&
            (c.held || std::pair{e.x, e.y} == window.FramePlace(x, 200)))
          dx = e.dx;
      return dx;
    };
    EXPECT_EQ(move(300), 0);
    c.act(sdl, window);
    EXPECT_EQ(move(301), c.second);
    sdl.SetMouseCaptured(false);
  }
}


}  // namespace
