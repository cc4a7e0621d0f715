#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "panorama/WarpBands.h"
#include "platform/Platform.h"
#include "platform/PointerMotion.h"
#include "platform/SdlBackend.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XDisplayLock.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

TEST(HeadlessBackend, KeepsPresentedFrameAndScriptedEvents) {
  platform::HeadlessBackend backend;
  ASSERT_TRUE(backend.OpenWindow({"t", 4, 2, false}));
  // Bottom-up rows (negative pitch) come out top row first.
  std::vector<uint16_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  platform::FrameView view;
  view.pixels = reinterpret_cast<const uint8_t*>(pixels.data() + 4);
  view.width = 4;
  view.height = 2;
  view.pitchBytes = -8;
  view.layout = {16, 0xF800, 0x07E0, 0x001F};
  ASSERT_TRUE(backend.Present(view));
  const auto& frame = backend.LastFrame();
  ASSERT_EQ(frame.pixels.size(), 16u);
  EXPECT_EQ(frame.pixels[0], 5);
  EXPECT_EQ(frame.pixels[8], 1);

  platform::Event e;
  EXPECT_FALSE(backend.PollEvent(e));
  platform::Event key;
  key.type = platform::Event::Type::KeyDown;
  key.key = 0x01;
  backend.PushEvent(key);
  ASSERT_TRUE(backend.PollEvent(e));
  EXPECT_EQ(e.type, platform::Event::Type::KeyDown);
  EXPECT_EQ(e.key, 0x01);

  backend.SetClock(1.5);
  backend.AdvanceClock(0.25);
  EXPECT_DOUBLE_EQ(backend.ClockSeconds(), 1.75);
}

// A pitch shorter than a row, either way up, would read past the caller's pixels.
void ExpectShortPitchesRefused(platform::Backend& backend) {
  std::vector<uint32_t> pixels(8 * 4, 0x00FF00FFu);
  for (int pitch : {31, -31, 4, -4, 0}) {
    platform::FrameView view{reinterpret_cast<const uint8_t*>(pixels.data()), 8, 4, pitch,
                             platform::PixelLayout{}};
    if (pitch < 0) view.pixels += 3 * 32;
    EXPECT_FALSE(backend.Present(view)) << backend.Name() << " pitch " << pitch;
  }
  platform::FrameView whole{reinterpret_cast<const uint8_t*>(pixels.data()), 8, 4, 32,
                            platform::PixelLayout{}};
  EXPECT_TRUE(backend.Present(whole)) << backend.Name();
}

TEST(HeadlessBackend, RefusesAPitchShorterThanARow) {
  platform::HeadlessBackend backend;
  ASSERT_TRUE(backend.OpenWindow({"t", 8, 4, false}));
  ExpectShortPitchesRefused(backend);
}

TEST(HeadlessBackend, QuitsAfterIdlePolls) {
  platform::HeadlessBackend backend;
  backend.QuitAfterIdlePolls(3);
  platform::Event e;
  EXPECT_FALSE(backend.PollEvent(e));
  EXPECT_FALSE(backend.PollEvent(e));
  ASSERT_TRUE(backend.PollEvent(e));
  EXPECT_EQ(e.type, platform::Event::Type::Quit);
}

// The captured pointer's motion: a mouse's own reading, and the pointer's moves for what reports
// positions (a device that does, XTEST's absolute moves read as relative, a pointer put somewhere).
// SIGTERM taken by a drawing thread of the panorama (sent to that thread alone, as a process-wide
// signal may land there too) is a quit request: the main loop's next look at the events is a quit.
TEST(HeadlessBackend, SigtermTakenByAPanoramaWorkerIsAQuitForTheMainLoop) {
  platform::PostQuitOnSignals();
  std::atomic<pid_t> worker{0};
  CWarpBands::Seams seams;
  seams.startThread = [&worker](std::function<void()> work) {
    return std::thread([&worker, work = std::move(work)] {
      worker.store(static_cast<pid_t>(syscall(SYS_gettid)));
      work();
    });
  };
  CWarpBands bands(2, std::move(seams));
  ASSERT_EQ(bands.Bands(), 2);
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return worker.load() != 0; }));
  platform::HeadlessBackend backend;
  platform::Event e;
  while (backend.PollEvent(e)) {
  }
  ASSERT_FALSE(backend.QuitPending());
  ASSERT_EQ(syscall(SYS_tgkill, getpid(), worker.load(), SIGTERM), 0);
  ASSERT_TRUE(waitFor([&] { return backend.QuitPending(); }));
  ASSERT_TRUE(backend.PollEvent(e));
  EXPECT_EQ(e.type, platform::Event::Type::Quit);
  EXPECT_FALSE(backend.QuitPending());
}

// A quit request that waits ends a whole-file read and a stream's read at the next 64 KB step: a
// file read slowly (from a scratched disc) never holds a quit for longer than one step.
TEST(FileReads, AQuitEndsAReadAtItsNextStep) {
  struct Count : platform::ReadProbe {
    uint64_t bytes = 0;
    void Opened(const std::string&, int) override {}
    void Read(int, uint64_t n) override { bytes += n; }
  } count;
  testsupport::TempFolder temp;
  const std::string path = testsupport::WriteTempFile(temp, "big.bin", std::vector<uint8_t>(1 << 20, 7));
  auto outer = platform::Install(std::make_unique<platform::HeadlessBackend>());
  auto& backend = static_cast<platform::HeadlessBackend&>(platform::Current());
  platform::Event quit;
  quit.type = platform::Event::Type::Quit;
  backend.PushEvent(quit);
  platform::ReadProbe* const previous = platform::SetReadProbe(&count);
  std::string error;
  uint64_t size = 0;
  int fd = platform::OpenRegularFile(path, UINT64_MAX, error, &size);
  ASSERT_GE(fd, 0);
  std::string bytes;
  errno = 0;
  EXPECT_FALSE(platform::ReadDescriptor(fd, size, bytes, error, UINT64_MAX));
  EXPECT_EQ(errno, ECANCELED);
  ::close(fd);
  EXPECT_EQ(count.bytes, 65536u);
  count.bytes = 0;
  std::FILE* file = platform::StreamOnDescriptor(platform::OpenRegularFile(path, UINT64_MAX, error));
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> buffer(1 << 20);
  EXPECT_EQ(std::fread(buffer.data(), 1, buffer.size(), file), 0u);
  std::fclose(file);
  EXPECT_EQ(count.bytes, 0u);
  platform::SetReadProbe(previous);
  platform::Install(std::move(outer));
}

// However a reader on a stream asks (a head's bytes one at a time, then libjpeg's 4 KB steps through
// parts of the file taken out of their order, as a cube picture's faces are), the stream reads its
// file in whole steps: a file it holds whole once, in 64 KB steps; a larger one in 64 KB windows,
// a part again only after a seek out of its window. A quit that comes while the file is read stops
// the read at the next step.
TEST(FileReads, AStreamReadsItsFileInWholeStepsHoweverItsReaderAsks) {
  struct Count : platform::ReadProbe {
    platform::HeadlessBackend* backend = nullptr;
    uint64_t bytes = 0;
    uint64_t calls = 0;
    uint64_t quitAt = 0;  // the read after which a quit is asked for (0: none)
    void Start(uint64_t quitAfter) {
      bytes = calls = 0;
      quitAt = quitAfter;
    }
    void Opened(const std::string&, int) override {}
    void Read(int, uint64_t n) override {
      bytes += n;
      if (++calls != quitAt) return;
      platform::Event quit;
      quit.type = platform::Event::Type::Quit;
      backend->PushEvent(quit);
    }
  } count;
  auto outer = platform::Install(std::make_unique<platform::HeadlessBackend>());
  count.backend = &static_cast<platform::HeadlessBackend&>(platform::Current());
  platform::ReadProbe* const previous = platform::SetReadProbe(&count);
  testsupport::TempFolder temp;
  struct Case {
    const char* name;
    size_t size;
    bool whole;
  };
  for (const Case& c : {Case{"held whole", 300 * 1024, true},
                        Case{"in windows", platform::kWholeStreamMaxBytes + 300 * 1024, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> content(c.size);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 131 + i / 251);
    const std::string path = testsupport::WriteTempFile(temp, "file.bin", content);
    std::string error;
    count.Start(0);
    std::FILE* file = platform::StreamOnDescriptor(platform::OpenRegularFile(path, UINT64_MAX, error));
    ASSERT_NE(file, nullptr);
    for (size_t i = 0; i < 16; ++i) ASSERT_EQ(std::fgetc(file), content[i]);
    ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    // Parts of 40,000 bytes, the next one 7 parts on each time (the part count is prime to 7).
    constexpr size_t kPart = 40000;
    const size_t parts = (c.size + kPart - 1) / kPart;
    ASSERT_NE(parts % 7, 0u);
    std::vector<uint8_t> got(kPart);
    for (size_t k = 0, part = 0; k < parts; ++k, part = (part + 7) % parts) {
      const size_t at = part * kPart, size = std::min(kPart, c.size - at);
      ASSERT_EQ(std::fseek(file, static_cast<long>(at), SEEK_SET), 0);
      for (size_t done = 0; done < size; done += 4096)
        ASSERT_EQ(std::fread(got.data() + done, 1, std::min<size_t>(4096, size - done), file), std::min<size_t>(4096, size - done));
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(size), content.begin() + static_cast<long>(at))) << at;
      ASSERT_EQ(std::ftell(file), static_cast<long>(at + size));
    }
    std::fclose(file);
    EXPECT_LE(count.calls, count.bytes / 4096 + 16) << count.bytes;
    if (c.whole)
      EXPECT_EQ(count.bytes, c.size);
    else  // a window a part at most
      EXPECT_LE(count.bytes, c.size + parts * platform::kInputBufferBytes);

    // A quit asked for during the second step: no third.
    count.Start(2);
    file = platform::StreamOnDescriptor(platform::OpenRegularFile(path, UINT64_MAX, error));
    ASSERT_NE(file, nullptr);
    errno = 0;
    EXPECT_LT(std::fread(content.data(), 1, content.size(), file), content.size());
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_TRUE(std::ferror(file));
    std::fclose(file);
    EXPECT_EQ(count.calls, 2u);
    platform::Event e;
    while (count.backend->PollEvent(e)) {
    }
  }
  platform::SetReadProbe(previous);
  platform::Install(std::move(outer));
}

TEST(PointerMotion, TakesAMouseAsReadAndPositionsFromThePointersPlaces) {
  using platform::PointerMotion;
  const auto step = [](int dx, int dy) { return std::pair{dx, dy}; };
  const auto of = [](const PointerMotion::Step& s) { return std::pair{s.dx, s.dy}; };
  PointerMotion::Step s;
  {
    PointerMotion p;
    p.Start(100, 100);
    // A mouse, accelerated by the server: its reading, not the pointer's move.
    p.Relative(5, -3);
    ASSERT_TRUE(p.Placed(110, 94, 350, 306, false, 1.0f, 1.0f, s));
    EXPECT_EQ(of(s), step(5, -3));
    EXPECT_FALSE(s.placed);  // the cursor goes by the motion
    // Put there by a program (xdotool): no reading, the pointer's move, and its place.
    ASSERT_TRUE(p.Placed(60, 120, 300, 332, false, 1.0f, 1.0f, s));
    EXPECT_EQ(of(s), step(-50, 26));
    EXPECT_TRUE(s.placed && s.x == 60 && s.y == 120);
    // XTEST's absolute move, read as relative motion that holds the place itself.
    p.Relative(320, 310);
    ASSERT_TRUE(p.Placed(80, 98, 320, 310, false, 1.0f, 1.0f, s));
    EXPECT_EQ(of(s), step(20, -22));
    // A tablet: whatever its reading, the pointer's move.
    p.Relative(30000, 12000);
    ASSERT_TRUE(p.Placed(70, 100, 310, 312, true, 1.0f, 1.0f, s));
    EXPECT_EQ(of(s), step(-10, 2));
    EXPECT_FALSE(p.Placed(70, 100, 310, 312, true, 1.0f, 1.0f, s));
  }
  {
    // Held at the window's edge: the reading comes with no place and is handed on as read, once.
    PointerMotion p;
    p.Start(799, 300);
    p.Relative(12, 0);
    ASSERT_TRUE(p.Flush(s));
    EXPECT_EQ(of(s), step(12, 0));
    EXPECT_FALSE(p.Flush(s));
    EXPECT_FALSE(p.Placed(799, 300, 1039, 512, false, 1.0f, 1.0f, s));
  }
  {
    // A window twice the frame's size: half the move, the fraction kept for the next one.
    PointerMotion p;
    p.Start(0, 0);
    ASSERT_TRUE(p.Placed(3, -3, 3, -3, false, 2.0f, 2.0f, s));
    EXPECT_EQ(of(s), step(1, -1));
    ASSERT_TRUE(p.Placed(6, -6, 6, -6, false, 2.0f, 2.0f, s));
    EXPECT_EQ(of(s), step(2, -2));
  }
  {
    // Never started: the first place only says where the pointer is, with no motion.
    PointerMotion p;
    ASSERT_TRUE(p.Placed(300, 200, 300, 200, false, 1.0f, 1.0f, s));
    EXPECT_EQ(of(s), step(0, 0));
    EXPECT_TRUE(s.placed && s.x == 300 && s.y == 200);
    ASSERT_TRUE(p.Placed(310, 200, 310, 200, false, 1.0f, 1.0f, s));
    EXPECT_EQ(of(s), step(10, 0));
  }
}

TEST(SdlBackend, PresentsReadsBackAndReceivesInjectedKey) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the CI runs this under Xvfb)";
  testsupport::XDisplayLock displayLock;
  platform::SdlBackend sdl;
  ASSERT_TRUE(sdl.OpenWindow({"Zorvania3 smoke", 64, 48, false}));
  std::vector<uint32_t> pixels(64 * 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) pixels[y * 64 + x] = x < 32 ? 0x00FF0000u : 0x000000FFu;
  platform::FrameView view{reinterpret_cast<const uint8_t*>(pixels.data()), 64, 48, 256,
                           platform::PixelLayout{}};
  ASSERT_TRUE(sdl.Present(view));
  std::vector<uint32_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(sdl.ReadBack(back, w, h));
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  EXPECT_EQ(back[10 * 64 + 5] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(back[10 * 64 + 60] & 0xFFFFFF, 0x0000FFu);
  ExpectShortPitchesRefused(sdl);

  platform::Event e;
  while (sdl.PollEvent(e)) {
  }
  sdl.InjectKey(41 /* SDL_SCANCODE_ESCAPE */, true);
  bool got = false;
  while (sdl.PollEvent(e))
    if (e.type == platform::Event::Type::KeyDown && e.key == 0x01) got = true;
  EXPECT_TRUE(got);
}

// The window scaled to 1000 x 500 shows the 800 x 600 frame letterboxed, and a pointer put in it
// is read through that same letterbox: the places the headless backend's tests check.
TEST(SdlBackend, APointerIsReadThroughTheLetterboxTheFrameIsDrawnIn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the CI runs this under Xvfb)";
  testsupport::XDisplayLock displayLock;
  platform::SdlBackend sdl;
  ASSERT_TRUE(sdl.OpenWindow({"Zorvania3 letterbox", 800, 600, false}));
  ASSERT_TRUE(sdl.ConfigureWindow({"Zorvania3 letterbox", 1000, 500, false}));
  std::vector<uint32_t> pixels(800 * 600);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 800 < 400 ? 0x00FF0000u : 0x000000FFu;
  const platform::FrameView view{reinterpret_cast<const uint8_t*>(pixels.data()), 800, 600, 3200,
                                 platform::PixelLayout{}};
  ASSERT_TRUE(sdl.Present(view));
  std::vector<uint32_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(sdl.ReadBack(back, w, h));
  ASSERT_EQ(w, 1000);
  ASSERT_EQ(h, 500);
  // 166.7 pixels of black at each side.
  for (const auto& [x, colour] : {std::pair{160, 0u}, {170, 0xFF0000u}, {830, 0x0000FFu}, {840, 0u}})
    EXPECT_EQ(back[static_cast<size_t>(250 * 1000 + x)] & 0xFFFFFF, colour) << x;

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  struct Case {
    int windowX, windowY, frameX, frameY;
  };
  const Case cases[] = {{500, 250, 400, 300}, {40, 100, 0, 120}, {999, 499, 799, 598}, {250, 50, 100, 60}};
  // The window's place once the window system has moved it for its new size.
  platform::Event e;
  bool moved = false;
  for (int i = 0; i < 200 && !moved; ++i) {
    while (sdl.PollEvent(e)) moved = moved || e.type == platform::Event::Type::Moved;
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const platform::ClientArea area = sdl.GetClientArea();
  for (const Case& c : cases) {
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, area.x + c.windowX, area.y + c.windowY);
    XFlush(display);
    bool read = false;
    for (int i = 0; i < 500 && !read; ++i) {
      while (sdl.PollEvent(e))
        if (e.type == platform::Event::Type::MouseMotion && e.placed) {
          read = true;
          EXPECT_EQ(e.x, c.frameX) << c.windowX << ", " << c.windowY;
          EXPECT_EQ(e.y, c.frameY) << c.windowX << ", " << c.windowY;
        }
      if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(read) << "no place read for " << c.windowX << ", " << c.windowY;
  }
  XCloseDisplay(display);
}

// Watches the X display, on a connection and a thread of its own, for a window named `title` to
// be mapped, and then runs `act` on it; Finish ends the watch.
class MapWatch {
 public:
  MapWatch(const std::string& title, std::function<void(Display*, Window)> act) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);  // watching before anything of the test maps
    thread_ = std::thread([this, title, act = std::move(act)] {
      for (;;) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != MapNotify) continue;
        char* name = nullptr;
        if (XFetchName(display_, event.xmap.window, &name) == 0 || name == nullptr) continue;
        const std::string mapped = name;
        XFree(name);
        if (mapped == kStop) return;
        if (mapped == title) {
          seen_ = true;
          act(display_, event.xmap.window);
          return;
        }
      }
    });
  }
  ~MapWatch() { Finish(); }
  bool Ready() const { return display_ != nullptr; }
  // Ends the watch; whether the window was mapped.
  bool Finish() {
    if (thread_.joinable()) {
      Display* other = XOpenDisplay(nullptr);
      const Window stop = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
      XStoreName(other, stop, kStop);
      XMapWindow(other, stop);
      XSync(other, False);
      thread_.join();
      XDestroyWindow(other, stop);
      XCloseDisplay(other);
    }
    if (display_) XCloseDisplay(std::exchange(display_, nullptr));
    return seen_;
  }

 private:
  static constexpr const char* kStop = "zor-watch-stop";
  Display* display_ = nullptr;
  std::thread thread_;
  std::atomic<bool> seen_{false};
};

// Windows of the test may go while the watch reads their names.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// A quit request (here SIGTERM, as a user sends it) ends a message box as a quit, whether it waits
// when the box would open or comes while the box is up, and stays for the main loop to act on.
TEST(SdlBackend, AQuitRequestEndsAMessageBox) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the CI runs this under Xvfb)";
  testsupport::XDisplayLock displayLock;
  platform::SdlBackend sdl;
  ASSERT_TRUE(sdl.OpenWindow({"Zorvania3 box owner", 64, 48, false}));
  struct sigaction handler {};
  sigaction(SIGTERM, nullptr, &handler);
  // The backend takes SIGTERM as a quit request (its own handler, not the default action).
  ASSERT_NE(handler.sa_handler, SIG_DFL) << "SDL took no SIGTERM: the test would end itself";
  const XErrorHandler previous = XSetErrorHandler(&IgnoreXErrors);
  platform::Event e;
  while (sdl.PollEvent(e)) {
  }
  ASSERT_FALSE(sdl.QuitPending());

  // A request already waiting: no box stays up. (Were one to, the watch confirms it, so that the
  // test ends either way.)
  {
    MapWatch watch("Zorvania3 - waiting quit", [](Display* display, Window box) {
      XEvent key{};
      key.xkey.type = KeyPress;
      key.xkey.display = display;
      key.xkey.window = box;
      key.xkey.root = DefaultRootWindow(display);
      key.xkey.same_screen = True;
      key.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
      XSendEvent(display, box, True, KeyPressMask, &key);
      XFlush(display);
    });
    ASSERT_TRUE(watch.Ready());
    raise(SIGTERM);
    ASSERT_TRUE(sdl.QuitPending());
    sdl.MessageBox("Zorvania3 - waiting quit", "Data file missing or damaged.");
    ASSERT_FALSE(watch.Finish()) << "the box waited for the user";
    EXPECT_TRUE(sdl.QuitPending());
  }
  while (sdl.PollEvent(e)) {
  }
  ASSERT_FALSE(sdl.QuitPending());

  // A request sent once the box is up ends it.
  {
    MapWatch watch("Zorvania3 - quit while up", [](Display*, Window) { kill(getpid(), SIGTERM); });
    ASSERT_TRUE(watch.Ready());
    sdl.MessageBox("Zorvania3 - quit while up", "Data file missing or damaged.");
    EXPECT_TRUE(watch.Finish());
    EXPECT_TRUE(sdl.QuitPending());
  }
  bool quit = false;
  while (sdl.PollEvent(e)) quit = quit || e.type == platform::Event::Type::Quit;
  EXPECT_TRUE(quit);
  XSetErrorHandler(previous);
}

}  // namespace
