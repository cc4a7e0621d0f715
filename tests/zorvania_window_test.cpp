// The real program in a real window on the X display (Xvfb in CI): it shows a frame, a key and a
// click from the X server reach its listeners, and closing the window ends it in order. On the
// menus' sample, the window shows the start page as the program draws it headless, and a click
// from the X server on profile 1 starts the game.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/OwnXServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ProgramScript.h"
#include "tests/support/XDisplayLock.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ConfigFile.h"
#include "tests/writers/MenuSample.h"
#include "tests/writers/ShellSample.h"
#include "ui/Menu.h"

// Xlib last: its macros (None, Status, Bool...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using testsupport::ProgramFolder;

// Deadlines are generous: a loaded machine (or a sanitizer build) is slow, and a wait that is met
// returns at once.
bool WaitFor(const std::function<bool()>& ready, double seconds = 300.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

// Every request of the test names a window that must exist: an X error means the test talks to
// the wrong window, and it fails instead of sending its input nowhere.
int FailOnXError(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  ADD_FAILURE() << "X error: " << text << " (request " << int{error->request_code} << ", resource 0x"
                << std::hex << error->resourceid << ")";
  return 0;
}

// A connection to the X server, as a second client beside the program.
class XClient {
 public:
  // On the display DISPLAY names, or on `name`.
  explicit XClient(const char* name = nullptr) : display_(XOpenDisplay(name)) {
    previous_ = XSetErrorHandler(&FailOnXError);
  }
  ~XClient() {
    if (display_) XCloseDisplay(display_);
    XSetErrorHandler(previous_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  explicit operator bool() const { return display_ != nullptr; }

  // The viewable top-level window named `title`, or 0. The server is grabbed for the search, so
  // no window it lists can go away before it is read.
  Window Find(const std::string& title) {
    XGrabServer(display_);
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name) {
          XWindowAttributes attributes;
          if (title == name && XGetWindowAttributes(display_, children[i], &attributes) &&
              attributes.map_state == IsViewable)
            found = children[i];
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    XUngrabServer(display_);
    XSync(display_, False);
    return found;
  }

  void Size(Window window, int& width, int& height) {
    XWindowAttributes attributes;
    width = height = 0;
    if (XGetWindowAttributes(display_, window, &attributes)) {
      width = attributes.width;
      height = attributes.height;
    }
  }

  // Paints the whole window white, as another client may.
  void PaintWhite(Window window) {
    int width = 0, height = 0;
    Size(window, width, height);
    const GC gc = XCreateGC(display_, window, 0, nullptr);
    XSetForeground(display_, gc, WhitePixel(display_, DefaultScreen(display_)));
    XFillRectangle(display_, window, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display_, gc);
    XSync(display_, False);
  }

  // Tells the window that its contents were lost and must be drawn again.
  void SendExpose(Window window) {
    int width = 0, height = 0;
    Size(window, width, height);
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = window;
    event.xexpose.width = width;
    event.xexpose.height = height;
    XSendEvent(display_, window, False, ExposureMask, &event);
    XSync(display_, False);
  }

  // Whether every pixel of the window is black.
  bool AllBlack(Window window) {
    int width = 0, height = 0;
    Size(window, width, height);
    if (width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool black = true;
    for (int y = 0; y < height && black; y += 3)
      for (int x = 0; x < width && black; x += 3) black = (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
    XDestroyImage(image);
    return black;
  }

  // The window's pixels as 0xRRGGBB, row by row; false unless it shows 8-bit red, green and blue.
  bool Screenshot(Window window, std::vector<uint32_t>& pixels) {
    int width = 0, height = 0;
    Size(window, width, height);
    if (width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    const bool rgb = image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
            static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return rgb;
  }

  // Whether the server fakes device input (the XTEST extension).
  bool CanFakeInput() {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display_, &event, &error, &major, &minor) != 0;
  }
  // Puts the pointer at (x, y) of the screen.
  void PointerAt(int x, int y) {
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }
  // The mouse moved by (dx, dy), as a device moves it: a program with the pointer captured reads
  // the motion itself, not where the pointer lands.
  void MoveMouse(int dx, int dy) {
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    XSync(display_, False);
  }
  // A mouse button pressed or released where the pointer is, as a device does it.
  void MouseButton(unsigned button, bool press) {
    XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // The pointer moved to (x, y) of the screen as a device that reports positions moves it (a
  // tablet, a virtual machine, a remote desktop, xdotool mousemove).
  void MoveMouseTo(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
  }
  // Where the pointer is on the screen.
  void PointerPosition(int& x, int& y) {
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
  }
  // The size of a window changed from outside, as a window manager or xdotool windowsize does.
  void Resize(Window window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
  }
  // Whether the window shows `text` as the server's default font draws it in black on white,
  // anywhere in it.
  bool ShowsText(Window window, const std::string& text) {
    const int screen = DefaultScreen(display_);
    XFontStruct* font = XQueryFont(display_, XGContextFromGC(DefaultGC(display_, screen)));
    if (!font) return false;
    const int width = XTextWidth(font, text.data(), static_cast<int>(text.size()));
    const int height = font->ascent + font->descent;
    const Pixmap pixmap = XCreatePixmap(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        static_cast<unsigned>(DefaultDepth(display_, screen)));
    const GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    XSetForeground(display_, gc, WhitePixel(display_, screen));
    XFillRectangle(display_, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(display_, gc, BlackPixel(display_, screen));
    XDrawString(display_, pixmap, gc, 0, font->ascent, text.data(), static_cast<int>(text.size()));
    XImage* wanted = XGetImage(display_, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                               AllPlanes, ZPixmap);
    XFreeGC(display_, gc);
    XFreePixmap(display_, pixmap);
    XFreeFontInfo(nullptr, font, 1);
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    Size(window, w, h);
    bool found = false;
    if (wanted && Screenshot(window, shot)) {
      for (int y = 0; y + height <= h && !found; ++y)
        for (int x = 0; x + width <= w && !found; ++x) {
          bool same = true;
          for (int ty = 0; ty < height && same; ++ty)
            for (int tx = 0; tx < width && same; ++tx)
              same = (XGetPixel(wanted, tx, ty) & 0xFFFFFF) ==
                     shot[static_cast<size_t>(y + ty) * static_cast<size_t>(w) + static_cast<size_t>(x + tx)];
          found = same;
        }
    }
    if (wanted) XDestroyImage(wanted);
    return found;
  }
  // Where a window's top-left corner is on the screen.
  void Origin(Window window, int& x, int& y) {
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  }
  int ScreenWidth() { return DisplayWidth(display_, DefaultScreen(display_)); }
  int ScreenHeight() { return DisplayHeight(display_, DefaultScreen(display_)); }

  void Focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  void Key(Window window, KeySym symbol, bool press) {
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = display_;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display_);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display_, symbol);
    XSendEvent(display_, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
    XSync(display_, False);
  }

  void Button(Window window, unsigned button, bool press, int x, int y) {
    XEvent event{};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.display = display_;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display_);
    event.xbutton.time = CurrentTime;
    event.xbutton.same_screen = True;
    event.xbutton.button = button;
    event.xbutton.x = x;
    event.xbutton.y = y;
    if (!press) event.xbutton.state = Button1Mask;
    XSendEvent(display_, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    XSync(display_, False);
  }

  // What a window manager sends when the user clicks the close button.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
};

// The start page as the program draws it headless once the logo has played to its end, where the
// program puts the pointer at start-up, where profile 1 is, and a pixel that shows profile 1 pointed.
struct StartPage {
  std::vector<uint32_t> pixels;
  // The same page with the pointer put at (placedX, placedY), on the page's plain background.
  static constexpr int placedX = 120, placedY = 450;
  std::vector<uint32_t> placedPixels;
  int pointerX = -1, pointerY = -1, profileX = 0, profileY = 0;
  int pointedX = -1, pointedY = -1;
  uint32_t pointedColour = 0;
};

// A program running in its window, the display held for the test's own use.
struct SampleInWindow {
  testsupport::XDisplayLock displayLock;
  XClient x;
  ProgramFolder program;
  pid_t pid = 0;
  Window window = 0;

  std::string Output() const { return program.Read("run/output.txt"); }
  bool Said(const std::string& text) const { return Output().find(text) != std::string::npos; }
};

// The headless runs beside the window are the real program in this process (its own folder).
class ZorvaniaWindow : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) GTEST_SKIP() << "no X display (DISPLAY is unset)";
  }
  // The sample is written once, into the test's folder, and copied into `window`'s before the
  // headless run: writing it is most of the test's work.
  void HeadlessStartPage(StartPage& page, const ProgramFolder& window);
  // Starts the program on the data already written in its folder, and waits for its window
  // titled `title` to show (the program is ended if it never does).
  static void StartInWindow(SampleInWindow& run, const std::vector<std::string>& environment, const std::string& title);
  // Starts the sample (in 32 bits, as HeadlessStartPage wrote it) in a window, the pointer over the middle of the screen where
  // the window opens, whatever an earlier test left it.
  void StartSampleInWindow(SampleInWindow& run, const std::vector<std::string>& environment);
};

TEST_F(ZorvaniaWindow, ShowsAFrameTakesAKeyAndAClickAndClosesInOrder) {
  SampleInWindow run;
  ASSERT_TRUE(fixtures::WriteShellSample(run.program.Path()));  // windowed, 800 x 600
  ASSERT_NO_FATAL_FAILURE(StartInWindow(run, {"ZORVANIA_TRACE_INPUT=1"}, "Zorvania 4"));
  XClient& x = run.x;
  const Window window = run.window;
  int width = 0, height = 0;
  x.Size(window, width, height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  // The game's frame is black for now: paint over it, and the program presents it again when
  // told that its window was exposed.
  x.PaintWhite(window);
  ASSERT_FALSE(x.AllBlack(window));
  x.SendExpose(window);
  EXPECT_TRUE(WaitFor([&] { return x.AllBlack(window); })) << "no frame presented";

  x.Focus(window);
  // A click that follows the focus too closely is taken as the focusing click and dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  x.Key(window, XK_Return, true);
  x.Key(window, XK_Return, false);
  EXPECT_TRUE(WaitFor([&] { return run.Said("DXDispatch() : KeyUp 28\n"); })) << run.Output();
  x.Button(window, 1, true, width / 2, height / 2);
  x.Button(window, 1, false, width / 2, height / 2);
  EXPECT_TRUE(WaitFor([&] { return run.Said("DXDispatch() : MouseButtonUp 1\n"); })) << run.Output();

  x.Close(window);
  EXPECT_EQ(ProgramFolder::Wait(run.pid, 300.0), 0) << run.Output();
  const std::string trace = run.Output();
  const size_t keyDown = trace.find("DXDispatch() : KeyDown 28\n");
  const size_t keyUp = trace.find("DXDispatch() : KeyUp 28\n");
  const size_t press = trace.find("DXDispatch() : MouseButtonDown 1\n");
  EXPECT_LT(keyDown, keyUp);
  EXPECT_LT(press, trace.find("DXDispatch() : MouseButtonUp 1\n"));
  // The orderly quit: only the quit copy of the run log remains, and it ends with the quit line.
  EXPECT_EQ(run.program.Files("Datas", ".log"), std::vector<std::string>{"zorvania4.log"});
  const std::string log = run.program.Read("Datas/zorvania4.log");
  EXPECT_NE(log.find("----- debug_check_all (Exiting Zorvania 4.) ----\r\n"), std::string::npos) << log;
  EXPECT_NE(log.rfind("Quit at: "), std::string::npos) << log;
}

// The sample's configuration in 32 bits: the window shows the program's pixels as they are, with
// no conversion between the frame and the screenshot.
std::string Config32() {
  return fixtures::ConfigFileText({{"Resolution", "800 600"},
                                   {"PixelFormat", "32bits"},
                                   {"FullScreen", "false"},
                                   {"WarpRes", std::to_string(fixtures::kSampleWarpRes)},
                                   {"LogFile", "true"}});
}

// How many pixels differ, and where the first few are.
std::string Differences(const std::vector<uint32_t>& shot, const std::vector<uint32_t>& expected, int width) {
  if (shot.size() != expected.size())
    return "sizes " + std::to_string(shot.size()) + " and " + std::to_string(expected.size());
  std::string text;
  size_t count = 0;
  for (size_t i = 0; i < shot.size(); ++i) {
    if (shot[i] == expected[i]) continue;
    if (++count <= 5) {
      char line[96];
      std::snprintf(line, sizeof line, " (%zu, %zu) %06X instead of %06X;", i % static_cast<size_t>(width),
                    i / static_cast<size_t>(width), shot[i], expected[i]);
      text += line;
    }
  }
  return std::to_string(count) + " pixels differ:" + text;
}

void ZorvaniaWindow::HeadlessStartPage(StartPage& page, const ProgramFolder& window) {
  constexpr int kWidth = 800, kHeight = 600;
  ASSERT_TRUE(WriteSample(folder_.Path()));
  ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/Datas/Zorvania4.cfg", Config32()));
  std::error_code error;
  std::filesystem::copy(folder_.Path(), window.Path(), std::filesystem::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();
  std::vector<uint32_t>& expected = page.pixels;
  int& pointerX = page.pointerX;
  int& pointerY = page.pointerY;
  int& profileX = page.profileX;
  int& profileY = page.profileY;
  Then("start page", [] { return OnPage(0); }, [] {});
  Wait("start page shown", 20);
  const auto take = [&](std::vector<uint32_t>& pixels) {
    const platform::HeadlessBackend::Frame& f = script_->LastFrame();
    ASSERT_EQ(f.width, kWidth);
    ASSERT_EQ(f.height, kHeight);
    ASSERT_EQ(f.layout, platform::PixelLayout{});  // 32 bits, 8 each of red, green and blue
    pixels.resize(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) {
      std::memcpy(&pixels[i], f.pixels.data() + i * 4, 4);
      pixels[i] &= 0xFFFFFF;
    }
  };
  Then("frame", [] { return true; }, [&] {
    take(expected);
    pointerX = ZorWarp_Mouse().cursorX;
    pointerY = ZorWarp_Mouse().cursorY;
    EXPECT_TRUE(Middle(MenuPage::kDebut, "BT_LOAD1", profileX, profileY));
    platform::Event put;
    put.type = platform::Event::Type::MouseMotion;
    put.placed = true;
    put.x = StartPage::placedX;
    put.y = StartPage::placedY;
    Push(put);
  });
  Wait("pointer put", 5);
  Then("placed frame", [] { return true; }, [&] {
    take(page.placedPixels);
    Quit();
    EXPECT_EQ(ZorWarp_Mouse().cursorX, StartPage::placedX);
    EXPECT_EQ(ZorWarp_Mouse().cursorY, StartPage::placedY);
  });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(StoppedBefore(), "");
  ASSERT_EQ(expected.size(), size_t{kWidth} * kHeight);
  ASSERT_EQ(page.placedPixels.size(), expected.size());
  ASSERT_NE(page.placedPixels, expected);  // the cursor drawn elsewhere
  // Profile 1 pointed shows its second frame: a pixel inside its border, away from its label.
  uint32_t& pointedColour = page.pointedColour;
  int& pointedX = page.pointedX;
  int& pointedY = page.pointedY;
  for (const fixtures::NamedSprites& named : fixtures::SampleMenuSprites("i_debut", kWidth))
    if (named.name == "i_debut_bt_load1") {
      fixtures::SprPicture pointed = named.sprites.at(1);
      pointedColour = pointed.At(3, 3) & 0xFFFFFF;
      pointedX = pointed.originX + 3;
      pointedY = pointed.originY + 3;
    }
  ASSERT_GE(pointedX, 0);
  ASSERT_NE(pointedColour, expected[static_cast<size_t>(pointedY) * kWidth + static_cast<size_t>(pointedX)]);
}

void ZorvaniaWindow::StartInWindow(SampleInWindow& run, const std::vector<std::string>& environment,
                                   const std::string& title) {
  ASSERT_TRUE(run.x) << "cannot connect to the X display";
  run.pid = run.program.StartInWindow(environment);
  ASSERT_GT(run.pid, 0);
  const bool shown = WaitFor([&] { return (run.window = run.x.Find(title)) != 0; });
  if (!shown) ProgramFolder::Wait(run.pid, 0.0);  // ends it
  ASSERT_TRUE(shown) << run.Output();
}

void ZorvaniaWindow::StartSampleInWindow(SampleInWindow& run, const std::vector<std::string>& environment) {
  XClient& x = run.x;
  ASSERT_TRUE(x) << "cannot connect to the X display";
  ASSERT_TRUE(x.CanFakeInput()) << "the X server has no XTEST extension";
  x.PointerAt(x.ScreenWidth() / 2, x.ScreenHeight() / 2);
  ASSERT_NO_FATAL_FAILURE(StartInWindow(run, environment, "Zorvania 4"));
}

TEST_F(ZorvaniaWindow, ShowsTheStartPageAsDrawnHeadlessAndAClickOnProfile1StartsTheGame) {
  constexpr int kWidth = 800;
  StartPage page;
  SampleInWindow run;
  ASSERT_NO_FATAL_FAILURE(HeadlessStartPage(page, run.program));
  const std::vector<uint32_t>& expected = page.pixels;
  const int pointerX = page.pointerX, pointerY = page.pointerY, profileX = page.profileX, profileY = page.profileY;
  const int pointedX = page.pointedX, pointedY = page.pointedY;
  const uint32_t pointedColour = page.pointedColour;

  ASSERT_NO_FATAL_FAILURE(StartSampleInWindow(run, {"ZORVANIA_TRACE_INPUT=1"}));
  XClient& x = run.x;
  const Window window = run.window;
  x.Focus(window);

  // The logo plays to its end in the window too; then its start page is the headless one.
  std::vector<uint32_t> shot;
  bool rgb = true;
  const bool same = WaitFor([&] { return (rgb = x.Screenshot(window, shot)) && shot == expected; });
  EXPECT_TRUE(rgb) << "the display does not show 8-bit red, green and blue";
  EXPECT_TRUE(same) << Differences(shot, expected, kWidth);
  if (same) {
    // The mouse moves from where the pointer starts to the middle of profile 1, which shows it
    // pointed; a press and a release there start the game at chapter 0.
    x.MoveMouse(profileX - pointerX, profileY - pointerY);
    const size_t at = static_cast<size_t>(pointedY) * kWidth + static_cast<size_t>(pointedX);
    EXPECT_TRUE(WaitFor([&] { return x.Screenshot(window, shot) && shot[at] == pointedColour; }))
        << "profile 1 not pointed";
    x.MouseButton(1, true);
    EXPECT_TRUE(WaitFor([&] { return run.Said("DXDispatch() : MouseButtonDown 1\n"); })) << run.Output();
    x.MouseButton(1, false);
    EXPECT_TRUE(WaitFor([&] { return run.Said("------- Warp vil1.jp6 ------- chapter 0 --"); })) << run.Output();
    const std::string trace = run.Output();
    EXPECT_LT(trace.find("DXDispatch() : MouseButtonUp 1\n"), trace.find("Return to game demande"));
    EXPECT_LT(trace.find("Return to game demande"), trace.find("------- Warp vil1.jp6 ------- chapter 0 --"));
  }
  x.Close(window);
  EXPECT_EQ(ProgramFolder::Wait(run.pid, 300.0), 0) << run.Output();
}

// A fatal error shows in a box of its own, drawn by the X server without any helper program, and
// its text goes to the standard error stream too; confirming the box ends the program (code 1).
TEST_F(ZorvaniaWindow, AFatalErrorShowsItsBoxInAWindowOfItsOwn) {
  SampleInWindow run;
  ASSERT_TRUE(fixtures::WriteShellSample(run.program.Path()));
  // A configuration line the reader refuses: fatal error 8, before the game's window opens.
  ASSERT_TRUE(fixtures::WriteTextFile(run.program.Path() + "/Datas/Zorvania4.cfg", "Smooth = 1\r\n"));
  ASSERT_TRUE(fixtures::WriteTextFile(run.program.Path() + "/Datas/loc/text/Errors.txt",
                                      "#NEW 8 Fichier de donnees absent ou incorrect.\r\n"));
  ASSERT_NO_FATAL_FAILURE(StartInWindow(run, {}, "Zorvania3 - Error"));
  XClient& x = run.x;
  const Window box = run.window;
  EXPECT_TRUE(WaitFor([&] { return x.ShowsText(box, "Fichier de donnees absent ou incorrect."); }))
      << "the box does not show the error";
  EXPECT_TRUE(run.Said("ERREUR 8: Fichier de donnees absent ou incorrect. - ")) << run.Output();
  EXPECT_EQ(x.Find("Zorvania 4"), Window{0});  // the game's own window never opened
  x.Focus(box);
  x.Key(box, XK_Return, true);
  EXPECT_EQ(ProgramFolder::Wait(run.pid, 300.0), 1) << run.Output();
}

// A quit request (SIGTERM, Ctrl-C) while the start-up's error box is up, before the game's window
// opens, ends the box as a quit: the program ends as it does once the box is confirmed (code 1),
// not by the signal.
TEST_F(ZorvaniaWindow, AQuitRequestEndsTheStartUpErrorBox) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    SampleInWindow run;
    ASSERT_TRUE(fixtures::WriteShellSample(run.program.Path()));
    ASSERT_TRUE(fixtures::WriteTextFile(run.program.Path() + "/Datas/Zorvania4.cfg",
                                        fixtures::ConfigFileText({{"Resolution", "123 45"}})));
    ASSERT_NO_FATAL_FAILURE(StartInWindow(run, {}, "Zorvania3 - Error"));
    kill(run.pid, signal);
    EXPECT_EQ(ProgramFolder::Wait(run.pid, 300.0), 1) << run.Output();
    EXPECT_TRUE(run.Said("ERREUR 8: ")) << run.Output();
    EXPECT_EQ(run.x.Find("Zorvania3 - Error"), Window{0});
  }
}

// Resized from outside, the window shows the whole frame scaled to it with its aspect kept, black
// around it, whatever its size; back at its own size, the frame pixel for pixel.
TEST_F(ZorvaniaWindow, AWindowResizedFromOutsideShowsTheWholeFrameScaled) {
  constexpr int kWidth = 800, kHeight = 600;
  StartPage page;
  SampleInWindow run;
  ASSERT_NO_FATAL_FAILURE(HeadlessStartPage(page, run.program));
  const std::vector<uint32_t>& expected = page.pixels;

  ASSERT_NO_FATAL_FAILURE(StartSampleInWindow(run, {}));
  XClient& x = run.x;
  const Window window = run.window;
  std::vector<uint32_t> shot;
  ASSERT_TRUE(WaitFor([&] { return x.Screenshot(window, shot) && shot == expected; }))
      << Differences(shot, expected, kWidth);

  // Half the height and wider: the frame at half its size in the middle, black at both sides.
  // Each window pixel is then the mean of a 2 x 2 block of the frame: where a block and its
  // neighbours are of one colour, the window shows that colour.
  constexpr int kNewWidth = 1000, kNewHeight = 300, kLeft = (kNewWidth - kWidth / 2) / 2;
  x.Resize(window, kNewWidth, kNewHeight);
  const auto frameAt = [&](int fx, int fy) {
    return expected[static_cast<size_t>(fy) * kWidth + static_cast<size_t>(fx)];
  };
  const auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d < -3 || d > 3) return false;
    }
    return true;
  };
  std::string mismatch;
  const auto scaled = [&] {
    int w = 0, h = 0;
    x.Size(window, w, h);
    if (w != kNewWidth || h != kNewHeight || !x.Screenshot(window, shot)) return false;
    mismatch.clear();
    size_t compared = 0;
    for (int y = 0; y < kNewHeight; y += 3)
      for (int wx = 0; wx < kNewWidth; wx += 3) {
        const uint32_t got = shot[static_cast<size_t>(y) * kNewWidth + static_cast<size_t>(wx)];
        if (wx < kLeft - 1 || wx > kLeft + kWidth / 2) {
          if (got != 0) mismatch = "not black at " + std::to_string(wx) + ", " + std::to_string(y);
        } else if (wx >= kLeft + 1 && wx < kLeft + kWidth / 2 - 1 && y >= 1 && y < kHeight / 2 - 1) {
          const int fx = 2 * (wx - kLeft), fy = 2 * y;
          bool uniform = true;
          for (int dy = -1; dy <= 2 && uniform; ++dy)
            for (int dx = -1; dx <= 2 && uniform; ++dx) uniform = frameAt(fx + dx, fy + dy) == frameAt(fx, fy);
          if (!uniform) continue;
          ++compared;
          if (!near(got, frameAt(fx, fy)))
            mismatch = "at " + std::to_string(wx) + ", " + std::to_string(y) + ": " + std::to_string(got) +
                       " instead of " + std::to_string(frameAt(fx, fy));
        }
        if (!mismatch.empty()) return false;
      }
    return compared > 1000;
  };
  EXPECT_TRUE(WaitFor(scaled)) << mismatch;
  // Back at its own size: the frame as drawn, nothing left of the scaled one.
  x.Resize(window, kWidth, kHeight);
  EXPECT_TRUE(WaitFor([&] { return x.Screenshot(window, shot) && shot == expected; }))
      << Differences(shot, expected, kWidth);
  x.Close(window);
  EXPECT_EQ(ProgramFolder::Wait(run.pid, 300.0), 0) << run.Output();
}

// A pointer put somewhere, as xdotool, a tablet, a virtual machine or a remote desktop puts it,
// moves the game's cursor as far as the pointer moved: onto profile 1 on the start page, where a
// click starts the game; in the view it turns the picture, and so does a mouse's relative motion.
TEST_F(ZorvaniaWindow, APointerPutSomewhereMovesTheCursorInMenusAndViews) {
  constexpr int kWidth = 800;
  StartPage page;
  SampleInWindow run;
  ASSERT_NO_FATAL_FAILURE(HeadlessStartPage(page, run.program));

  ASSERT_NO_FATAL_FAILURE(StartSampleInWindow(run, {"ZORVANIA_TRACE_INPUT=1"}));
  XClient& x = run.x;
  const Window window = run.window;
  x.Focus(window);
  std::vector<uint32_t> shot;
  const bool same = WaitFor([&] { return x.Screenshot(window, shot) && shot == page.pixels; });
  EXPECT_TRUE(same) << Differences(shot, page.pixels, kWidth);
  if (same) {
    // The first thing the pointer does is one move to a place, as xdotool mousemove does it
    // (XTEST's absolute motion): the window shows the cursor at that very place, as the headless
    // run drew it, whatever the distance from where the cursor was.
    int left = 0, top = 0;
    x.Origin(window, left, top);
    x.MoveMouseTo(left + StartPage::placedX, top + StartPage::placedY);
    const bool placed = WaitFor([&] { return x.Screenshot(window, shot) && shot == page.placedPixels; });
    EXPECT_TRUE(placed) << "the cursor is not where the pointer was put: "
                        << Differences(shot, page.placedPixels, kWidth);
    // The mouse moves the cursor onto profile 1, which shows it pointed.
    const size_t at = static_cast<size_t>(page.pointedY) * kWidth + static_cast<size_t>(page.pointedX);
    const auto pointed = [&] { return x.Screenshot(window, shot) && shot[at] == page.pointedColour; };
    x.MoveMouse(page.profileX - StartPage::placedX, page.profileY - StartPage::placedY);
    EXPECT_TRUE(WaitFor(pointed)) << "profile 1 not pointed by the mouse";
    // The pointer put at the window's top-left corner takes the cursor to the frame's, where it
    // stops: profile 1 is no longer pointed, and the cursor is where the pointer is.
    x.PointerAt(left, top);
    EXPECT_TRUE(WaitFor([&] { return x.Screenshot(window, shot) && shot[at] != page.pointedColour; }))
        << "the cursor did not leave profile 1";
    // Half the way back put there as xdotool does (no device moves it), the rest as XTEST's
    // absolute motion goes (as a remote desktop moves it).
    x.PointerAt(left + page.profileX / 2, top + page.profileY / 2);
    x.MoveMouseTo(left + page.profileX, top + page.profileY);
    EXPECT_TRUE(WaitFor(pointed)) << "profile 1 not pointed by the pointer put on it";
    x.MouseButton(1, true);
    x.MouseButton(1, false);
    const bool started = WaitFor([&] { return run.Said("------- Warp vil1.jp6 ------- chapter 0 --"); });
    EXPECT_TRUE(started) << run.Output();
    // In the view, once the picture keeps still, each kind of motion turns it (toward the middle
    // of the window, where the pointer has room).
    std::vector<uint32_t> before;
    const auto still = [&] {
      if (!x.Screenshot(window, before)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return x.Screenshot(window, shot) && shot == before;
    };
    const auto turned = [&] { return x.Screenshot(window, shot) && shot != before; };
    const bool keptStill = started && WaitFor(still);
    EXPECT_TRUE(!started || keptStill) << "the view does not keep still";
    if (keptStill) {
      int px = 0, py = 0;
      x.PointerPosition(px, py);
      const int step = px < left + kWidth / 2 ? 60 : -60;
      x.PointerAt(px + step, py);
      EXPECT_TRUE(WaitFor(turned)) << "a pointer put somewhere did not turn the view";
      EXPECT_TRUE(WaitFor(still)) << "the view does not keep still";
      x.MoveMouse(-step, 0);
      EXPECT_TRUE(WaitFor(turned)) << "a mouse's relative motion did not turn the view";
    }
  }
  x.Close(window);
  EXPECT_EQ(ProgramFolder::Wait(run.pid, 300.0), 0) << run.Output();
}

// Full screen with no window manager (plain Xvfb): the window covers the whole screen and shows
// the whole frame scaled to it, down to its bottom-right corner, not its top-left part alone.
TEST_F(ZorvaniaWindow, FullScreenWithoutAWindowManagerCoversTheScreen) {
  SampleInWindow run;
  XClient& x = run.x;
  ASSERT_TRUE(x) << "cannot connect to the X display";
  ASSERT_TRUE(WriteSample(run.program.Path()));
  ASSERT_TRUE(fixtures::WriteTextFile(run.program.Path() + "/Datas/Zorvania4.cfg",
                                      fixtures::ConfigFileText({{"Resolution", "800 600"},
                                                                {"PixelFormat", "32bits"},
                                                                {"FullScreen", "true"},
                                                                {"WarpRes", std::to_string(fixtures::kSampleWarpRes)},
                                                                {"LogFile", "true"}})));
  ASSERT_NO_FATAL_FAILURE(StartInWindow(run, {}, "Zorvania 4"));
  const Window window = run.window;
  const int screenWidth = x.ScreenWidth(), screenHeight = x.ScreenHeight();
  int width = 0, height = 0, left = -1, top = -1;
  EXPECT_TRUE(WaitFor([&] {
    x.Size(window, width, height);
    x.Origin(window, left, top);
    return width == screenWidth && height == screenHeight && left == 0 && top == 0;
  })) << width << " x " << height << " at " << left << ", " << top;
  // The frame's last pixels, scaled to the screen with its aspect kept, are the page's, not black.
  const double scale = std::min(screenWidth / 800.0, screenHeight / 600.0);
  const int cornerX = static_cast<int>((screenWidth + 800 * scale) / 2) - 4;
  const int cornerY = static_cast<int>((screenHeight + 600 * scale) / 2) - 4;
  std::vector<uint32_t> shot;
  EXPECT_TRUE(WaitFor([&] {
    return x.Screenshot(window, shot) && shot.size() == static_cast<size_t>(screenWidth) * screenHeight &&
           shot[static_cast<size_t>(cornerY) * static_cast<size_t>(screenWidth) + static_cast<size_t>(cornerX)] != 0;
  })) << "the frame's bottom-right corner is not shown";
  x.Close(window);
  EXPECT_EQ(ProgramFolder::Wait(run.pid, 60.0), 0) << run.Output();
}

// The X server gone from under the running program (killed, as when a desktop session ends): the
// program ends at once as it would have ended by the player's hand. Idle in its window, as at a
// quit: exit code 0, its settings and run log written. With a fatal error's box up, as once the box
// is confirmed: exit code 1, the run log and its error copy written.
TEST_F(ZorvaniaWindow, TheDisplayGoneEndsTheProgramAsThePlayerWould) {
  struct Case {
    const char* what;
    fixtures::SettingsValues settings;
    const char* title;  // the window up when the display goes
    int exitCode;
    std::vector<std::string> logStarts;  // of the run log's files, sorted
  };
  const Case cases[] = {
      {"idle in its window", {}, "Zorvania 4", 0, {"zorvania4.log"}},
      {"a fatal error's box up", {"gbr", "dvd", "gbr"}, "Zorvania3 - Error", 1, {"ZorLog_ERR", "zorvania4.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder program;
    testsupport::OwnXServer server(program.Path() + "/run/xvfb.txt");
    ASSERT_TRUE(server) << "no display free for an X server of the test's own";
    ASSERT_TRUE(fixtures::WriteShellSample(program.Path(), c.settings));
    const pid_t pid = program.StartInWindow({"DISPLAY=" + server.Name()});
    ASSERT_GT(pid, 0);
    const auto output = [&] { return program.Read("run/output.txt"); };
    {
      // The test's own connection ends before the server: its loss would end the test.
      XClient x(server.Name().c_str());
      ASSERT_TRUE(x) << "cannot connect to " << server.Name() << ": " << program.Read("run/xvfb.txt");
      Window window = 0;
      const bool shown = WaitFor([&] { return (window = x.Find(c.title)) != 0; });
      if (!shown) ProgramFolder::Wait(pid, 0.0);  // ends it
      ASSERT_TRUE(shown) << output();
      if (c.exitCode == 0) {
        // The program is in its main loop: an exposed window gets its frame again.
        x.PaintWhite(window);
        x.SendExpose(window);
        EXPECT_TRUE(WaitFor([&] { return x.AllBlack(window); })) << "no frame presented";
      }
    }
    server.Kill();
    EXPECT_EQ(ProgramFolder::Wait(pid, 300.0), c.exitCode) << output();
    const std::vector<std::string> logs = program.Files("Datas", ".log");
    ASSERT_EQ(logs.size(), c.logStarts.size()) << output();
    for (size_t i = 0; i < logs.size(); ++i) EXPECT_TRUE(logs[i].starts_with(c.logStarts[i])) << logs[i];
    const std::string log = program.Read("Datas/zorvania4.log");
    EXPECT_NE(log.find("----- debug_check_all (Exiting Zorvania 4.) ----\r\n"), std::string::npos) << log;
    EXPECT_NE(log.rfind("Quit at: "), std::string::npos) << log;
    // The settings are written again at a quit, never after a fatal error.
    EXPECT_EQ(program.Read("Datas/Zorvania4.cfg") != fixtures::SampleConfigText(), c.exitCode == 0);
  }
}

}  // namespace
