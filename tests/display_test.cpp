// The window, display surfaces, input dispatch and display module on the headless backend, with
// the simulated display hardware changed per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/CException.h"
#include "app/DebugStream.h"
#include "app/DirectDraw.h"
#include "app/DirectDrawSurface.h"
#include "app/DirectDrawWindow.h"
#include "app/DirectInput.h"
#include "app/Task.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorMain.h"
#include "gfx/Surface.h"
#include "platform/DirectDraw.h"
#include "platform/DirectInput.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "tests/support/DisplayReset.h"

namespace {

namespace dd = platform::dd;
namespace di = platform::di;
using platform::Event;

// Thrown in place of ending the process, so a test can catch the exit and check its code.
struct ExitCalled {
  int code;
};
// Installed as the exit function by SetUp. Throwing unwinds out of the display code instead of
// returning to it, which lets the test go on after an exit.
void ThrowExit(int code) { throw ExitCalled{code}; }

const CPixelFormat k565(PixelFormatId::R5G6B5);
const CPixelFormat k555(PixelFormatId::R5G5B5);
const CPixelFormat k888(PixelFormatId::R8G8B8);
const CPixelFormat k8888(PixelFormatId::X8R8G8B8);

// Gives each case a new headless backend and reset display, input and message state, then puts the
// earlier backend and exit function back. A case changes the simulated hardware first, calls
// Configure, and then opens the display with ZorDisplay_MainInit.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<platform::HeadlessBackend>();
    // Taken before the move below, because the platform owns the backend afterwards. The pointer
    // is good until TearDown installs the previous backend again.
    headless = backend.get();
    previousBackend_ = platform::Install(std::move(backend));
    previousExit_ = CApplication::SetExitFunction(&ThrowExit);
    // The simulated machine, the input devices and the key and mouse state are global, so anything
    // an earlier case changed would carry over without these resets.
    dd::ResetMachine();
    di::ResetInputMachine();
    platform::ResetMessages();
    ResetInputState();
    ZorConfig_SetDefaults();
    ZorMain_SetMode(1);
  }
  void TearDown() override {
    // The display is closed first, while the exit function and the backend it was opened with are
    // still installed.
    testsupport::ResetDisplay();
    CApplication::SetExitFunction(previousExit_);
    platform::Install(std::move(previousBackend_));
  }
  // Only writes the settings. They take effect at the next ZorDisplay_MainInit, so a call after
  // opening does not change the open display.
  void Configure(int32_t width, int32_t height, const CPixelFormat& format, bool fullScreen) {
    ZorConfigSettings& config = ZorConfig_Get();
    config.width = width;
    config.height = height;
    config.pixelFormat = format;
    config.fullScreen = fullScreen;
  }
  void Push(Event::Type type, int key = 0) {
    Event e;
    e.type = type;
    e.key = key;
    headless->PushEvent(e);
  }
  // A wheel value other than zero makes this a wheel event, and zero makes it a motion event. One
  // call therefore never stands for both.
  void PushMouse(int dx, int dy, int wheel = 0) {
    Event e;
    e.type = wheel ? Event::Type::MouseWheel : Event::Type::MouseMotion;
    e.dx = dx;
    e.dy = dy;
    e.wheel = wheel;
    headless->PushEvent(e);
  }
  // Buttons are numbered from 0 here, while the listeners report them as bits: button 0 arrives as
  // 1, button 1 as 2 and button 3 as 8.
  void PushButton(int button, bool down) {
    Event e;
    e.type = down ? Event::Type::MouseButtonDown : Event::Type::MouseButtonUp;
    e.button = button;
    headless->PushEvent(e);
  }
  // Runs one pass of the dispatch task by hand. Pushed events have no effect on the window or the
  // input state until this is called.
  void Dispatch() { DXDispatch(DispatchTask()); }
  CDirectDrawWindow& Window() { return ZorDisplay_GetWindow(); }

  platform::HeadlessBackend* headless = nullptr;

 private:
  std::unique_ptr<platform::Backend> previousBackend_;
  CApplication::ExitFunction previousExit_ = nullptr;
};

// ---- opening ----

TEST_F(DisplayTest, ResolutionFallsBackAndKeepsTheFormat) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // the driver's modes, in 5-6-5
    int32_t width, height;
  } cases[] = {{{{640, 480}, {800, 600}, {1024, 768}}, 1024, 768},
               {{{640, 480}, {800, 600}}, 800, 600},
               {{{640, 480}}, 640, 480}};
  for (const Case& c : cases) {
    // The default modes are removed, so the fallback can only land on a size listed in the case.
    dd::CurrentMachine().drivers[0].modes.clear();
    for (auto [w, h] : c.sizes)
      dd::CurrentMachine().drivers[0].modes.push_back({w, h, PixelFormatToDD(k565)});
    // The driver list is enumerated once and then kept. Without this call the second and third
    // cases would still see the modes of the one before.
    CDirectDraw::ForgetDrivers();
    // 1280 x 1024 is in none of the lists, so every case has to step down: to 1024 x 768, to 800 x
    // 600 and to 640 x 480.
    Configure(1280, 1024, k565, true);
    ZorDisplay_MainInit();
    EXPECT_EQ(ZorDisplay_GetScreenWidth(), c.width);
    EXPECT_EQ(ZorDisplay_GetScreenHeight(), c.height);
    EXPECT_EQ(ZorDisplay_GetPixelFormat(), k565);
    ZorDisplay_MainClose();
  }
}

TEST_F(DisplayTest, NoModeAtAnySizeShowsTheBoxAndExitsInOrder) {
  // A smaller size does exist, but only in 32-bit. The request is for 5-6-5, so this shows that
  // the search gives up rather than change the format.
  dd::CurrentMachine().drivers[0].modes = {{640, 480, PixelFormatToDD(k8888)}};
  Configure(1024, 768, k565, true);
  try {
    ZorDisplay_MainInit();
    // Reached only if MainInit returns, which would mean that the missing mode was not treated as
    // fatal.
    FAIL() << "no exit";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  // Asserted rather than expected, since the next lines index the first box and an empty list
  // would make that invalid.
  ASSERT_EQ(headless->MessageBoxes().size(), 1u);
  EXPECT_EQ(headless->MessageBoxes()[0].first, "Error");
  EXPECT_EQ(headless->MessageBoxes()[0].second, "Resolution not found. Update video driver ");
}

TEST_F(DisplayTest, FlipChainFallBacks) {
  struct Case {
    uint32_t backBuffers;  // what the driver accepts
    bool flipping;         // presents by page flipping
  } cases[] = {{2, true}, {1, true}, {0, false}};
  // With two or one back buffers accepted the window flips pages. With none it must fall back to
  // presenting by a blit.
  for (const Case& c : cases) {
    dd::CurrentMachine().drivers[0].maxBackBuffers = c.backBuffers;
    Configure(640, 480, k8888, true);
    ZorDisplay_MainInit();
    CDirectDrawWindow& window = Window();
    SCOPED_TRACE(c.backBuffers);
    // The flag has to be set exactly when the case does not flip, so a chain that wrongly blits
    // fails as surely as one that wrongly flips.
    EXPECT_EQ((window.flags & CMSWindowBase::kBlitPresent) != 0, !c.flipping);
    dd::SurfaceDesc desc;
    window.BackBuffer()->GetSurfaceDesc(&desc);
    // The capability bit comes from the surface itself, which checks the kind of back buffer
    // independently of the window's own flag.
    EXPECT_EQ((desc.caps & dd::DDSCAPS_BACKBUFFER) != 0, c.flipping);
    // The platform places the full-screen window where it likes (a desktop larger than the
    // display mode, or moved): the picture still covers the display mode's screen.
    headless->MoveWindow(100, 50);
    Event moved;
    moved.type = Event::Type::Moved;
    headless->PushEvent(moved);
    Dispatch();
    // Whatever the chain, a drawn frame reaches the screen.
    Clear(window.Screen(), 0xFF0000FFu);
    // Frames are compared with a count taken just before the flip, so anything presented while
    // opening or moving does not matter.
    const uint64_t before = headless->FramesPresented();
    ZorDisplay_WindowFlip();
    EXPECT_EQ(headless->FramesPresented(), before + 1);
    uint32_t pixel;
    std::memcpy(&pixel, headless->LastFrame().pixels.data(), 4);
    // The screen was filled with 0xFF0000FF. The frame holds it as 0x0000FF, with blue in the low
    // byte and the top byte zero.
    EXPECT_EQ(pixel, 0x0000FFu);
    ZorDisplay_MainClose();
    window.Close();
  }
}

// A windowed request is overridden when the driver cannot render in a window. The window's flag,
// the platform's window and the cooperative level must all agree on full screen.
TEST_F(DisplayTest, ADriverThatCannotRenderWindowedOpensFullScreen) {
  dd::CurrentMachine().drivers[0].canRenderWindowed = false;
  Configure(800, 600, k565, false);
  ZorDisplay_MainInit();
  EXPECT_TRUE(Window().flags & CMSWindowBase::kFullScreen);
  EXPECT_TRUE(headless->Window().fullscreen);
  EXPECT_EQ(CDirectDraw::Object()->CooperativeLevel() & dd::DDSCL_EXCLUSIVE, dd::DDSCL_EXCLUSIVE);
}

// A platform that refuses to create windows until told otherwise.
class RefusingBackend final : public platform::HeadlessBackend {
 public:
  bool refuse = true;
  bool OpenWindow(const platform::WindowDesc& desc) override {
    // While refusing, the base class is not called at all, so no headless window comes into being
    // behind the reported failure.
    return !refuse && HeadlessBackend::OpenWindow(desc);
  }
};

TEST_F(DisplayTest, TheDispatchTaskStartsOnlyWithAWindow) {
  auto backend = std::make_unique<RefusingBackend>();
  RefusingBackend* refusing = backend.get();
  // Keeps the fixture's backend alive while the refusing one is installed. It is handed back at
  // the end, so TearDown finds what SetUp left.
  auto outer = platform::Install(std::move(backend));
  Configure(640, 480, k565, false);
  // A window that cannot be created is reported by an exception that the caller can catch, not
  // through the exit function as a missing mode is.
  try {
    ZorDisplay_MainInit();
    ADD_FAILURE() << "the window was made";
  } catch (const Taldrin::CException& e) {
    EXPECT_STREQ(e.what(), "CMSWindowBase::Open, cannot create window");
  }
  EXPECT_FALSE(Window().created);
  // The failed opening must not leave the task scheduled, since it would then run passes for a
  // window that does not exist.
  EXPECT_FALSE(DispatchTask().scheduled);
  // The next attempt that succeeds starts it.
  refusing->refuse = false;
  testsupport::ResetDisplay();
  Configure(640, 480, k565, false);
  ZorDisplay_MainInit();
  EXPECT_TRUE(Window().created);
  EXPECT_TRUE(DispatchTask().scheduled);
  // Closed before the swap below, because the refusing backend is destroyed when its owner, the
  // pointer returned by Install, is dropped there.
  testsupport::ResetDisplay();
  platform::Install(std::move(outer));
}

TEST_F(DisplayTest, WindowedOpeningDrawsInTheFormatAskedAndPresentsItConvertedForTheDesktop) {
  Configure(640, 480, k565, false);  // the desktop is 32-bit
  ZorDisplay_MainInit();
  EXPECT_FALSE(headless->Window().fullscreen);
  EXPECT_EQ(headless->Window().width, 640);
  EXPECT_EQ(ZorDisplay_GetPixelFormat(), k565);
  EXPECT_EQ(ZorDisplay_GetBitsPerPixel(), 16);
  Clear(Window().Screen(), 0xFFFF00FFu);  // magenta, which 5-6-5 holds exactly
  ZorDisplay_WindowFlip();
  ASSERT_EQ(headless->LastFrame().layout.bitsPerPixel, 32);
  uint32_t pixel;
  // This is the last pixel of the frame: 640 * 479 + 639 = 307199, times 4 bytes. Reading the far
  // corner shows that the conversion covers the whole picture and not just its start.
  std::memcpy(&pixel, headless->LastFrame().pixels.data() + 4 * (640 * 479 + 639), 4);
  // The top byte carries no colour in this layout, so it is masked off before comparing.
  EXPECT_EQ(pixel & 0xFFFFFF, 0xFF00FFu);
}

TEST_F(DisplayTest, BitsPerPixelOfEachScreenFormat) {
  // The 5-5-5 format counts as 15 bits, although a pixel takes up 16. Code that needs the size of
  // a pixel in bytes cannot simply divide this number by 8.
  const std::pair<CPixelFormat, int32_t> cases[] = {{k555, 15}, {k565, 16}, {k888, 24}, {k8888, 32}};
  for (const auto& [format, bits] : cases) {
    Configure(800, 600, format, true);
    ZorDisplay_MainInit();
    EXPECT_EQ(ZorDisplay_GetPixelFormat(), format);
    EXPECT_EQ(ZorDisplay_GetBitsPerPixel(), bits);
    ZorDisplay_MainClose();
  }
}

// ---- presenting, loss and activation ----

TEST_F(DisplayTest, LostSurfacesAreRestoredOnFlipAndAFrameThatStaysLostIsDropped) {
  Configure(640, 480, k565, true);
  ZorDisplay_MainInit();
  // The three flips are counted against this value. The first restores and presents, the second
  // drops its frame, and the third presents again.
  const uint64_t before = headless->FramesPresented();
  dd::LoseAllSurfaces();
  ZorDisplay_WindowFlip();
  EXPECT_EQ(headless->FramesPresented(), before + 1);
  dd::LoseAllSurfaces();
  // More refusals than one flip is willing to sit through, so the call has to give up by itself
  // instead of waiting for the surfaces.
  dd::CurrentMachine().restoreRefusals = 100;
  ZorDisplay_WindowFlip();  // bounded: returns without a frame
  EXPECT_EQ(headless->FramesPresented(), before + 1);
  dd::CurrentMachine().restoreRefusals = 0;
  ZorDisplay_WindowFlip();
  // Two and not three: the dropped frame is gone for good and is not presented later beside the
  // new one.
  EXPECT_EQ(headless->FramesPresented(), before + 2);
}

// The minimised state is taken from the event during a dispatch pass, so each Push needs its
// Dispatch before the flip can behave differently.
TEST_F(DisplayTest, MinimisedWindowPresentsNothingUntilRestored) {
  Configure(640, 480, k565, false);
  ZorDisplay_MainInit();
  Push(Event::Type::Minimized);
  Dispatch();
  EXPECT_TRUE(Window().minimized);
  const uint64_t before = headless->FramesPresented();
  ZorDisplay_WindowFlip();
  EXPECT_EQ(headless->FramesPresented(), before);
  Push(Event::Type::Restored);
  Dispatch();
  ZorDisplay_WindowFlip();
  EXPECT_EQ(headless->FramesPresented(), before + 1);
}

// One entry for each call of the activation listener, true for active. It is global because the
// listener is a plain function, so the tests clear it before use.
std::vector<bool> g_activations;
// Reads the state from the window, which therefore has to be updated before the listener is
// called.
void RecordActivation(CMSWindowBase& window) { g_activations.push_back(window.active); }

TEST_F(DisplayTest, FocusLostAndRegainedInFullScreen) {
  Configure(640, 480, k8888, true);
  ZorDisplay_MainInit();
  ASSERT_TRUE(ZorDisplay_IsActive());
  // Cleared after opening, so an activation reported by the opening itself would not be counted.
  g_activations.clear();
  const CWindowFunction listener(&RecordActivation);
  CDirectDrawWindow::SetActivationListener(&listener);

  // White, so that the zero byte read after the focus returns can only come from the clear to
  // black.
  Clear(Window().Screen(), 0xFFFFFFFFu);
  Push(Event::Type::Deactivate);
  Dispatch();
  EXPECT_FALSE(ZorDisplay_IsActive());
  EXPECT_FALSE(KeyboardDevice->Acquired());
  EXPECT_FALSE(MouseDevice->Acquired());
  EXPECT_EQ(g_activations, std::vector<bool>{false});
  // Losing the focus in full screen also loses the surfaces, which is why reactivation has to
  // restore them before anything is drawn.
  EXPECT_EQ(Window().Primary()->IsLost(), dd::DDERR_SURFACELOST);

  // The display comes back a few polls after the focus does.
  dd::CurrentMachine().exclusiveRefusals = 5;
  Push(Event::Type::Activate);
  Dispatch();
  EXPECT_TRUE(ZorDisplay_IsActive());
  EXPECT_TRUE(KeyboardDevice->Acquired());
  // The five refusals fit within the wait of a single activation, so one pass is enough and the
  // listener hears of it once.
  EXPECT_EQ(g_activations, (std::vector<bool>{false, true}));
  EXPECT_EQ(Window().Primary()->IsLost(), dd::DD_OK);
  Window().Screen().Lock(0);
  EXPECT_EQ(Window().Screen().buffer[0], 0);  // cleared to black
  Window().Screen().Unlock();
}

TEST_F(DisplayTest, ADisplayHeldTooLongIsRecoveredOnLaterPasses) {
  Configure(640, 480, k8888, true);
  ZorDisplay_MainInit();
  g_activations.clear();
  const CWindowFunction listener(&RecordActivation);
  CDirectDrawWindow::SetActivationListener(&listener);
  Push(Event::Type::Deactivate);
  Dispatch();
  dd::CurrentMachine().exclusiveRefusals = 70;  // more than one activation waits for
  Push(Event::Type::Activate);
  Dispatch();
  // With 70 refusals the activation pass ends without the display. The window remembers this, and
  // the listener has heard only of the deactivation so far.
  EXPECT_TRUE(Window().RecoveryPending());
  EXPECT_EQ(g_activations.size(), 1u);
  // Later passes carry on with the recovery without a new event. The limit of ten turns a recovery
  // that never ends into a failed test instead of a hang.
  for (int pass = 0; pass < 10 && Window().RecoveryPending(); ++pass) Dispatch();
  EXPECT_FALSE(Window().RecoveryPending());
  // The activation is reported once, after the display is back, and not once for each pass that
  // tried.
  EXPECT_EQ(g_activations, (std::vector<bool>{false, true}));
  EXPECT_EQ(Window().Primary()->IsLost(), dd::DD_OK);
}

// The quit event ends the program from inside the dispatch pass, so the exception thrown by the
// exit function passes out through Dispatch.
TEST_F(DisplayTest, CloseButtonEndsTheProgramThroughTheQuitMessage) {
  Configure(640, 480, k565, false);
  ZorDisplay_MainInit();
  Push(Event::Type::Quit);
  try {
    Dispatch();
    FAIL() << "no exit";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.code, 0);
  }
}

// ---- input dispatch ----

std::vector<std::string> g_calls;
// Ignores its argument and records the globals instead, which shows that LastKey and KeyState are
// already up to date when a listener runs. A press reads 1 and a release reads 0.
void KeyDown(CKeyEvent*) { g_calls.push_back("down " + std::to_string(LastKey) + " " + std::to_string(KeyState[LastKey])); }
void KeyUp(CKeyEvent*) { g_calls.push_back("up " + std::to_string(LastKey) + " " + std::to_string(KeyState[LastKey])); }
// Records the movement of this pass, not the position. The third number is the wheel, which
// arrives through the same listener as motion.
void MouseMove(CMouseEvent*) {
  g_calls.push_back("move " + std::to_string(MouseDX) + " " + std::to_string(MouseDY) + " " +
                    std::to_string(MouseDZ));
}
void ButtonDown(CMouseEvent*) { g_calls.push_back("press " + std::to_string(MouseButton)); }
void ButtonUp(CMouseEvent*) { g_calls.push_back("release " + std::to_string(MouseButton)); }

// Opens a full-screen display and attaches a recording listener to each kind of input. The tests
// push events, run a pass and compare the recorded lines.
class DispatchTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Configure(640, 480, k565, true);
    ZorDisplay_MainInit();
    // The function object built here lasts only until the end of the statement, so the listener is
    // set to a clone that survives it.
    KeyDownListener = CKeyFunction(&KeyDown).Clone();
    KeyUpListener = CKeyFunction(&KeyUp).Clone();
    MouseMoveListener = CMouseFunction(&MouseMove).Clone();
    MouseButtonDownListener = CMouseFunction(&ButtonDown).Clone();
    MouseButtonUpListener = CMouseFunction(&ButtonUp).Clone();
    g_calls.clear();
  }
};

TEST_F(DispatchTest, KeysReachTheListenersInOrder) {
  Push(Event::Type::KeyDown, 0x1C);
  Push(Event::Type::KeyUp, 0x1C);
  Push(Event::Type::KeyDown, 0x39);
  Dispatch();
  // All three events wait for a single pass, yet the release of 28 already reads 0 and the press
  // before it read 1. The records are applied one at a time, not merged into a final state. In
  // decimal, 0x1C is 28 and 0x39 is 57.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"down 28 1", "up 28 0", "down 57 1"}));
  EXPECT_EQ(KeyState[0x1C], 0);
  EXPECT_EQ(KeyState[0x39], 1);
}

std::vector<std::string> g_traced;
// Copies the text into a string, so the record does not depend on how long the caller keeps its
// buffer.
void KeepTraced(const char* line) { g_traced.emplace_back(line); }

TEST_F(DispatchTest, TheInputTraceNamesWhatTheListenersReceive) {
  g_traced.clear();
  // The sink and the trace switch are global. Both are put back before the comparison, so a
  // failure there cannot leave them on for later tests.
  const auto previousSink = SetDebugLineSink(&KeepTraced);
  SetInputTrace(true);
  Push(Event::Type::KeyDown, 0x1C);
  Push(Event::Type::KeyUp, 0x1C);
  // Dispatched in a pass of its own, apart from its release. The trace names the button by its
  // bit, so button 1 appears as 2.
  PushButton(1, true);
  Dispatch();
  PushButton(1, false);
  Dispatch();
  SetInputTrace(false);
  Push(Event::Type::KeyDown, 0x39);  // not traced any more
  Dispatch();
  SetDebugLineSink(previousSink);
  EXPECT_EQ(g_traced, (std::vector<std::string>{"DXDispatch() : KeyDown 28\n", "DXDispatch() : KeyUp 28\n",
                                                "DXDispatch() : MouseButtonDown 2\n",
                                                "DXDispatch() : MouseButtonUp 2\n"}));
}

TEST_F(DispatchTest, AnOverflowingKeyBufferLeavesNoKeyHeld) {
  Push(Event::Type::KeyDown, 0x2A);  // shift pressed
  // With the shift press before and its release after, 302 events are pushed, using the ten key
  // codes 0x10 to 0x19.
  for (int i = 0; i < 300; ++i) Push(Event::Type::KeyDown, 0x10 + i % 10);
  Push(Event::Type::KeyUp, 0x2A);  // its release is among the records lost
  Dispatch();
  // Of the 302 records 256 reach the listeners. The rest are lost, including the release of shift.
  EXPECT_EQ(g_calls.size(), 256u);
  // As releases may be among the lost records, the key state cannot be trusted after an overflow
  // and is cleared for every key. Otherwise shift would stay held until it was pressed and
  // released again.
  for (int code = 0; code < 256; ++code) EXPECT_EQ(KeyState[code], 0) << code;
}

TEST_F(DispatchTest, MouseMotionSensitivityClampAndWheel) {
  PushMouse(5, -3);
  Dispatch();
  EXPECT_EQ(MouseX, 5);
  EXPECT_EQ(MouseY, 0);  // clamped to the top
  // Sensitivity scales the position and not the reported movement, so MouseDX stays 1 in the loop
  // below while the position gains only half a pixel.
  MouseSensitivityX = 0.5f;
  for (int i = 0; i < 3; ++i) {
    PushMouse(1, 0);
    Dispatch();
    EXPECT_EQ(MouseDX, 1);
  }
  // 5 + 0.5 is cut to 5 on each pass. The lost half is not carried over, as three moves would then
  // have reached 6.
  EXPECT_EQ(MouseX, 5);  // each half pixel truncates to nothing
  // Horizontally -2000 * 0.5 gives -1000, so 5 becomes -995 and is clamped to 0. Vertically the
  // result is clamped to 479, the last row of a 480-row screen.
  PushMouse(-2000, 2000);
  Dispatch();
  EXPECT_EQ(MouseX, 0);
  EXPECT_EQ(MouseY, 479);
  PushMouse(0, 0, 2);
  Dispatch();
  // Two wheel steps arrive as 240, which is 120 for each step, with no movement beside them.
  EXPECT_EQ(g_calls.back(), "move 0 0 240");
  EXPECT_EQ(MouseWheel, 240);
  const size_t calls = g_calls.size();
  Dispatch();  // an idle mouse calls nobody
  EXPECT_EQ(g_calls.size(), calls);
}

TEST_F(DispatchTest, ButtonsPressedTogetherAreDispatchedInOrder) {
  // Button 1 is pushed before button 0, yet the expected calls begin with button 0. Changes
  // collected in one pass are reported by button number and not by arrival.
  PushButton(1, true);
  PushButton(0, true);
  Dispatch();
  PushButton(0, false);
  PushButton(1, false);
  PushButton(3, true);
  Dispatch();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"press 1", "press 2", "release 1", "release 2", "press 8"}));
  EXPECT_EQ(MouseButtons, 8u);
  // The previous state has caught up with the current one by the end of the pass, so the held
  // button is not reported again by the next.
  EXPECT_EQ(MousePrevButtons, 8u);
}

TEST_F(DispatchTest, InactiveWindowCallsNoListenerButEmptiesTheQueue) {
  // Queued ahead of the key, so the window is already inactive when input is handled in the same
  // pass.
  Push(Event::Type::Deactivate);
  Push(Event::Type::KeyDown, 0x01);
  Push(Event::Type::Exposed);
  Dispatch();
  PushMouse(3, 3);
  Dispatch();
  EXPECT_TRUE(g_calls.empty());
  // A message left here would show that an inactive window stops reading its queue, which would
  // then keep growing.
  platform::Message left;
  EXPECT_FALSE(platform::PeekMessage(left));
}

TEST_F(DispatchTest, LostInputIsAcquiredAgainAndAFailedReadThrows) {
  // The first pass finds the device lost and acquires it again. The key pushed in between is gone,
  // so only the second key, pushed after that pass, is reported.
  KeyboardDevice->Unacquire();
  Push(Event::Type::KeyDown, 0x01);  // lost while unacquired
  Dispatch();
  Push(Event::Type::KeyDown, 0x02);
  Dispatch();
  EXPECT_EQ(g_calls, std::vector<std::string>{"down 2 1"});
  // More refusals than one pass tries. The pass must return without an exception, because a device
  // that is merely unavailable is not an error.
  di::CurrentInputMachine().acquireRefusals = 100;
  KeyboardDevice->Unacquire();
  Dispatch();  // bounded: the keyboard is left for the next pass
  di::CurrentInputMachine().acquireRefusals = 0;
  // One failing result is queued for the next mouse read. It is not a lost device, so it is
  // thrown, with the error's name and the place in the message.
  di::CurrentInputMachine().mouseReads.push_back(di::DIERR_INVALIDPARAM);
  try {
    Dispatch();
    FAIL() << "no exception";
  } catch (const Taldrin::CDirectInputException& e) {
    EXPECT_EQ(std::string(e.what()), "Direct Input (DIERR_INVALIDPARAM) : DXDispatch, mouse handling\n");
  }
}

// ---- surfaces ----

TEST_F(DisplayTest, PixelFormatConversionsBothWays) {
  const dd::PixelFormat f565 = PixelFormatToDD(k565);
  EXPECT_EQ(f565.flags, dd::DDPF_RGB);
  EXPECT_EQ(f565.bitCount, 16u);
  EXPECT_EQ(PixelFormatFromDD(f565), k565);
  // Every plain colour format must survive the way there and back. Compressed, palette, stencil
  // and depth formats are left out, and one depth and one 8-bit palette format are checked
  // separately below.
  for (const PixelFormatRow& row : PixelFormatTable()) {
    const uint32_t kind = row.format.flags;
    if (kind & (CPixelFormat::kFourCC | CPixelFormat::kPalette | CPixelFormat::kStencil)) continue;
    if (kind & CPixelFormat::kDepth) continue;
    EXPECT_EQ(PixelFormatFromDD(PixelFormatToDD(row.format)), row.format) << row.name;
  }
  const CPixelFormat d16(PixelFormatId::D16);
  const dd::PixelFormat z = PixelFormatToDD(d16);
  EXPECT_EQ(z.flags, dd::DDPF_ZBUFFER);
  EXPECT_EQ(z.bitCount, 16u);
  EXPECT_EQ(PixelFormatFromDD(z), d16);
  const dd::PixelFormat p8 = PixelFormatToDD(CPixelFormat(PixelFormatId::Palette8));
  // Both flags are set for a palette format, so the conversion back has to look at the palette
  // flag and cannot stop at RGB.
  EXPECT_EQ(p8.flags, dd::DDPF_RGB | dd::DDPF_PALETTEINDEXED8);
  EXPECT_EQ(PixelFormatFromDD(p8), CPixelFormat(PixelFormatId::Palette8));
}

TEST_F(DisplayTest, SurfacesLockClearBlitAndPalettes) {
  Configure(640, 480, k565, true);
  ZorDisplay_MainInit();
  // Set after opening, so it affects the surfaces made below. A row of 640 pixels takes 1280 bytes
  // and is padded to 2048, while a row of 1024 pixels fills 2048 exactly.
  dd::CurrentMachine().pitchAlignment = 2048;
  CDirectDrawSurface small(640, 480, k565, 0);
  CDirectDrawSurface big(1024, 768, k565, 0);
  ASSERT_TRUE(small.Lock(0));
  // The pitch counts pixels and not bytes: 2048 / 2 = 1024.
  EXPECT_EQ(small.pitch, 1024);  // a 2048-byte row
  small.Unlock();
  // Cleared while held locked: the software fill, and the lock stays.
  small.flags |= CSurface::kHeldLocked;
  small.Lock(0);
  Clear(small, 0xFFFFFFFFu);
  EXPECT_TRUE(small.IsLockedNow());
  uint16_t v;
  // The last pixel of the last row. A fill that stepped by the width instead of the pitch would
  // not reach it.
  std::memcpy(&v, small.Row(479) + 2 * 639, 2);
  EXPECT_EQ(v, 0xFFFF);
  // The flag has to come off before Unlock, because the blit that follows needs both surfaces
  // unlocked to go through the display layer.
  small.flags &= ~CSurface::kHeldLocked;
  small.Unlock();
  // Neither locked: the display layer stretches the whole source over the whole destination.
  Blit(big, small, dd::DDBLT_WAIT);
  big.Lock(0);
  // The far corner of the larger surface is white only if the blit scaled the source. A plain copy
  // would end at 640 x 480.
  std::memcpy(&v, big.Row(767) + 2 * 1023, 2);
  EXPECT_EQ(v, 0xFFFF);
  big.Unlock();

  CDirectDrawPalette palette;
  // Eight entries are refused with an exception, zero is accepted but creates no palette, and 256
  // creates one.
  EXPECT_THROW(palette.Initialize(8), Taldrin::CDirectDrawException);
  palette.Initialize(0);
  EXPECT_FALSE(palette.Interface());
  palette.Initialize(256);
  EXPECT_TRUE(palette.Interface());
  EXPECT_EQ(palette.width, 256u);
  CDirectDrawSurface indexed(16, 16, CPixelFormat(PixelFormatId::Palette8), 0);
  EXPECT_TRUE(indexed.Palette().Interface());
  EXPECT_EQ(indexed.Interface()->GetPalette(), indexed.Palette().Interface());
}

TEST_F(DisplayTest, TheWrappedBackBufferOutlivesItsWrapper) {
  Configure(640, 480, k565, false);
  ZorDisplay_MainInit();
  CDirectDrawSurface wrapper;
  // The deleter does nothing, because the window still owns the surface. Releasing the wrapper
  // then drops only its own reference.
  wrapper.Wrap(std::shared_ptr<dd::Surface>(Window().Screen().Interface(), [](dd::Surface*) {}));
  EXPECT_EQ(wrapper.flags, 0u);
  wrapper.Release();
  EXPECT_NE(Window().BackBuffer(), nullptr);
  // A flip after the release shows that the window's surface is still usable, and not just that
  // its pointer is still set.
  const uint64_t before = headless->FramesPresented();
  ZorDisplay_WindowFlip();
  EXPECT_EQ(headless->FramesPresented(), before + 1);
}

TEST_F(DisplayTest, DriverAndDeviceListsAreNotDoubledAndStopAtTheNullDevice) {
  dd::Device3D null;
  null.guid = dd::kNullDeviceGuid;
  // A copy, made before the list grows below, since growing a vector can invalidate references
  // into it.
  dd::Device3D after = dd::CurrentMachine().drivers[0].devices3D[0];
  after.name = "after";
  dd::CurrentMachine().drivers[0].devices3D.push_back(null);
  dd::CurrentMachine().drivers[0].devices3D.push_back(after);
  dd::DriverProfile secondary;
  secondary.hasGuid = true;
  secondary.guid[0] = 7;
  secondary.name = "\\\\.\\DISPLAY2";
  dd::CurrentMachine().drivers.push_back(secondary);
  // DriverBegin enumerates on first use: it is called before DriverEnd, as the game's loops do.
  const auto first = CDirectDraw::DriverBegin();
  ASSERT_EQ(CDirectDraw::DriverEnd() - first, 2);
  const CDirectDrawDriver& primary = *CDirectDraw::DriverBegin();
  EXPECT_FALSE(primary.guid.has_value());
  EXPECT_EQ(primary.name, "display");
  EXPECT_TRUE(CDirectDraw::DriverBegin()[1].guid.has_value());
  // Selected twice on purpose. The mode and device lists must be filled anew each time, so the
  // counts below would double if the second call added to the first.
  CDirectDraw::Driver(primary);
  CDirectDraw::Driver(primary);
  EXPECT_EQ(CDirectDraw::Modes().size(), 12u);
  // The machine now lists three devices: the first one, the null device and the one after it.
  // Enumeration ends at the null device, which is itself left out.
  EXPECT_EQ(CDirect3D::Devices().size(), 1u);
  EXPECT_EQ(CDirect3D::GetSelectedDevice(), nullptr);
  dd::CurrentMachine().drivers[0].hasDirect3D = false;
  // The capability is checked again on each selection, so a driver accepted twice before is now
  // refused.
  EXPECT_THROW(CDirectDraw::Driver(primary), Taldrin::CDirectDrawException);
}

// ---- display module ----

TEST_F(DisplayTest, StretchSurfaceSizesAndGuardedLocks) {
  Configure(1024, 768, k8888, true);
  ZorDisplay_MainInit();
  ZorDisplay_OpenStretchSurface(640, 480, ZorDisplay_GetPixelFormat());
  // Width and pitch describe the surface being drawn on, while the screen size stays that of the
  // display mode. Drawing code must use the former.
  EXPECT_EQ(ZorDisplay_GetWidth(), 640);
  EXPECT_EQ(ZorDisplay_GetScreenWidth(), 1024);
  EXPECT_EQ(ZorDisplay_GetPitch(), 640);
  ZorDisplay_LockSurface();
  ZorDisplay_LockSurface();  // only warns
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  EXPECT_EQ(surface->flags & CSurface::kLockBits, CSurface::kLockedRead | CSurface::kLockedWrite);
  // Four bytes of 0xFF turn pixel (0, 0) of the stretch surface white, to be found again on the
  // stretched screen.
  std::memset(surface->Row(0), 0xFF, 4);
  ZorDisplay_OpenStretchSurface(320, 200, ZorDisplay_GetPixelFormat());  // refused while locked
  ZorDisplay_WindowFlip();                                                // refused too
  ZorDisplay_UnlockSurface();
  // One unlock is enough after two locks. The second lock was ignored and not counted.
  EXPECT_EQ(surface->flags & CSurface::kLockBits, 0u);
  EXPECT_EQ(ZorDisplay_GetSurface(), surface);
  ZorDisplay_UnlockSurface();  // only warns
  ZorDisplay_WindowFlip();
  uint32_t pixel;
  // Column 1 of 1024 falls at 1 * 640 / 1024 = 0.625 in the source, so it still shows the white
  // column 0.
  std::memcpy(&pixel, headless->LastFrame().pixels.data() + 4, 4);  // pixel (1, 0) of 1024
  EXPECT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu);
  ZorDisplay_CloseStretchSurface();
  EXPECT_EQ(ZorDisplay_GetWidth(), 1024);
}

TEST_F(DisplayTest, StretchFallsBackToSystemMemoryAndRetriesABusyBlit) {
  Configure(800, 600, k565, true);
  ZorDisplay_MainInit();
  // Taken away after the screen exists, so only the stretch surface has to do without video
  // memory.
  dd::CurrentMachine().videoMemoryBytes = 0;
  ZorDisplay_OpenStretchSurface(640, 480, ZorDisplay_GetPixelFormat());
  ASSERT_NE(ZorDisplay_GetSurface()->Interface(), nullptr);
  EXPECT_TRUE(ZorDisplay_GetSurface()->Interface()->Caps() & dd::DDSCAPS_SYSTEMMEMORY);
  const uint64_t before = headless->FramesPresented();
  // Two busy answers are queued, so the third attempt is the one that succeeds. The empty queue at
  // the end shows that both were used up.
  dd::CurrentMachine().blitResults = {dd::DDERR_WASSTILLDRAWING, dd::DDERR_WASSTILLDRAWING};
  ZorDisplay_WindowFlip();
  EXPECT_EQ(headless->FramesPresented(), before + 1);
  EXPECT_TRUE(dd::CurrentMachine().blitResults.empty());
}

std::vector<std::string> g_lines;
void KeepLine(const char* line) { g_lines.emplace_back(line); }

TEST_F(DisplayTest, AStretchBlitThatKeepsFailingEndsWithTheErrorBox) {
  // Each case runs in a child process, because the failure ends the program. In this style the
  // child starts the test binary afresh instead of carrying on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::deque<dd::HRESULT> cases[] = {
      {dd::DDERR_GENERIC},                                // another error at once
      {dd::DDERR_WASSTILLDRAWING, dd::DDERR_SURFACEBUSY},  // another error after a busy one
      std::deque<dd::HRESULT>(1001, dd::DDERR_WASSTILLDRAWING),  // busy through every retry
  };
  for (const auto& results : cases) {
    SCOPED_TRACE(results.size());
    EXPECT_EXIT(
        {
          Configure(800, 600, k565, true);
          ZorDisplay_MainInit();
          ZorDisplay_OpenStretchSurface(640, 480, ZorDisplay_GetPixelFormat());
          ZorConfig_Get().logFile = true;
          SetDebugLineSink(&KeepLine);
          dd::CurrentMachine().blitResults = results;
          CApplication::SetExitFunction([](int code) {
            // A lambda used as a plain function pointer cannot capture, so the backend is reached
            // through the platform's global.
            const auto& boxes = static_cast<platform::HeadlessBackend&>(platform::Current()).MessageBoxes();
            const bool boxed = boxes.size() == 1 && boxes[0].first == "Zorvania3 - Error";
            // Set when any of the recorded lines holds the text, wherever it stands among them.
            bool last = false;
            for (const std::string& line : g_lines)
              last = last || line.find("Pb lors du blit direct draw. apres un Busy erreur No") != std::string::npos;
            // Code 42 means that the exit code, the box and the log line were all right, and 43
            // that one of them was not. The code 44 below means that the flip returned. _Exit ends
            // the child without running destructors.
            std::_Exit(code == 1 && boxed && last ? 42 : 43);
          });
          ZorDisplay_WindowFlip();
          std::_Exit(44);
        },
        testing::ExitedWithCode(42), "");
  }
}

TEST_F(DisplayTest, NewScreenSizeRecreatesTheStretchSurfaceWhenItsSizeIsNeeded) {
  Configure(1024, 768, k8888, true);
  ZorDisplay_MainInit();
  ZorDisplay_OpenStretchSurface(640, 480, ZorDisplay_GetPixelFormat());
  ZorDisplay_SetNewScreenSize(800, 600, k565);
  EXPECT_EQ(ZorDisplay_GetScreenWidth(), 800);
  EXPECT_EQ(ZorDisplay_GetWidth(), 640);
  // The working size is kept, but the surface is made again in the new screen's format, so
  // pointers to the old one must not be used across this call.
  EXPECT_EQ(ZorDisplay_GetSurface()->format, k565);  // drawn in the screen's format
  ZorDisplay_SetNewScreenSize(800, 600, k8888);  // still needed: the size differs
  EXPECT_EQ(ZorDisplay_GetWidth(), 640);
  EXPECT_EQ(ZorDisplay_GetSurface()->format, k8888);
  ZorDisplay_SetNewScreenSize(640, 480, k565);  // the screen has the working size
  // At equal sizes there is nothing to stretch, and drawing goes straight to the screen.
  EXPECT_EQ(ZorDisplay_GetSurface(), ZorDisplay_GetScreenSurface());
  ZorDisplay_SetNewScreenSize(1024, 768, k565);  // remembered from the screen
  EXPECT_EQ(ZorDisplay_GetWidth(), 640);
  ZorDisplay_SetNewScreenSize(640, 480, k565);
  // Closing also forgets the remembered size. That is why the next change to 800 x 600 works at
  // the full 800, unlike the change to 1024 x 768 above.
  ZorDisplay_CloseStretchSurface();  // dropped already: stretch mode off, no surface
  ZorDisplay_SetNewScreenSize(800, 600, k565);
  EXPECT_EQ(ZorDisplay_GetWidth(), 800);
}

TEST_F(DisplayTest, ThumbnailOfABlackScreenIsLiftedToEight) {
  Configure(800, 600, k565, true);
  ZorDisplay_MainInit();
  ZorDisplay_Clear();
  // The thumbnail is made from this saved copy, so saving comes first and later drawing does not
  // affect it.
  ZorDisplay_SaveScreen();
  ZorDisplay_MakeSaveThumbnail();
  ASSERT_NE(ZorDisplay_GetThumbnail(), nullptr);
  CDirectDrawSurface& thumbnail = ZorDisplay_GetThumbnailSurface();
  ASSERT_EQ(thumbnail.width, 85u);
  ASSERT_TRUE(thumbnail.Lock(0));
  // These 85 * 65 = 5525 pixels must all be lifted. Each channel therefore sums to 44200, from
  // which the palette colour checked below is averaged.
  for (uint32_t y = 0; y < 65; ++y)
    for (uint32_t x = 0; x < 85; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, thumbnail.Row(static_cast<int32_t>(y)) + 4 * x, 4);
      ASSERT_EQ(pixel & 0xFFFFFF, 0x080808u) << x << "," << y;
    }
  thumbnail.Unlock();
  // Encoded as one sprite of one visible colour: the palette, then 65 lines of 85 shown pixels.
  ASSERT_EQ(ZorDisplay_GetThumbnailSize(), 1036 + 8 + 65 * 4 + 65 * 88);
  const uint8_t* body = ZorDisplay_GetThumbnail();
  // The palette colour is 8 times 5525 times the single-precision reciprocal of 5525, truncated.
  EXPECT_EQ(std::vector<uint8_t>(body + 4, body + 8), (std::vector<uint8_t>{7, 7, 7, 0}));
  EXPECT_EQ(body[1036], 85);  // the sprite's width
}

TEST_F(DisplayTest, ThumbnailKeepsThePictureAndIsRemadeEachTime) {
  Configure(640, 480, k8888, true);
  ZorDisplay_MainInit();
  // The left half red, the right half blue.
  CDirectDrawSurface& screen = *ZorDisplay_GetScreenSurface();
  ASSERT_TRUE(screen.Lock(0));
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) {
      // Pure colours give each half two channels of zero, so a mixed or swapped channel shows up
      // in the palette check.
      const uint32_t colour = x < 320 ? 0x00FF0000u : 0x000000FFu;
      std::memcpy(screen.Row(y) + 4 * x, &colour, 4);
    }
  screen.Unlock();
  ZorDisplay_SaveScreen();
  ZorDisplay_MakeSaveThumbnail();
  const int32_t size = ZorDisplay_GetThumbnailSize();
  ASSERT_GT(size, 1036);
  const uint8_t* body = ZorDisplay_GetThumbnail();
  // Two colours in the palette (blue, green, red bytes), near pure red and pure blue.
  std::vector<std::string> colours;
  for (int i = 0; i < 2; ++i) {
    std::string channels;
    for (int c = 0; c < 3; ++c) {
      const uint8_t v = body[4 + 4 * i + c];
      // Allows for rounding in the averages: F stands for 0xF0 or more, 0 for exactly zero, and ?
      // for anything between. Red reads 00F and blue F00, as the bytes run blue, green, red.
      channels += v >= 0xF0 ? 'F' : v == 0 ? '0' : '?';
    }
    colours.push_back(channels);
  }
  // Sorted because the order of the colours in the palette is not part of what is checked.
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours, (std::vector<std::string>{"00F", "F00"}));
  // A black screen afterwards gives the black thumbnail, not the earlier one.
  ZorDisplay_Clear();
  ZorDisplay_SaveScreen();
  ZorDisplay_MakeSaveThumbnail();
  EXPECT_EQ(ZorDisplay_GetThumbnailSize(), 1036 + 8 + 65 * 4 + 65 * 88);
}

TEST(ZorDisplayLift, OnlyPixelsDarkInEveryChannelAreLifted) {
  // A bare memory surface with one row, so this needs neither the fixture nor an open display, and
  // the row pitch plays no part in the copies.
  CMipMapSurface image(4, 1, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  image.Lock(0);
  // The limit is 8 in each channel. The second value has 7 in all three and is lifted, while the
  // third and fourth each have one channel at 8 and must stay as they are.
  const uint32_t in[4] = {0x000000, 0x070707, 0x080000, 0x000708};
  std::memcpy(image.buffer, in, sizeof in);
  ZorDisplay_LiftBlackPixels(image);
  uint32_t out[4];
  std::memcpy(out, image.buffer, sizeof out);
  EXPECT_EQ(out[0], 0x080808u);
  EXPECT_EQ(out[1], 0x080808u);
  EXPECT_EQ(out[2], 0x080000u);
  EXPECT_EQ(out[3], 0x000708u);
}

}  // namespace
