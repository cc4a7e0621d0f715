#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/DirectDraw.h"
#include "platform/DirectInput.h"
#include "platform/Messages.h"
#include "platform/Platform.h"

namespace {

using namespace platform;

// A headless backend installed for each test, with the display and input hardware reset.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<HeadlessBackend>();
    headless = backend.get();
    previous = Install(std::move(backend));
    dd::ResetMachine();
    di::ResetInputMachine();
    ResetMessages();
  }
  void TearDown() override {
    Install(std::move(previous));
    dd::ResetMachine();
    ResetMessages();
  }
  std::shared_ptr<dd::DirectDraw> FullScreen(uint32_t w, uint32_t h, uint32_t bpp) {
    std::shared_ptr<dd::DirectDraw> ddraw;
    EXPECT_EQ(dd::DirectDrawCreate(nullptr, &ddraw), dd::DD_OK);
    EXPECT_EQ(ddraw->SetCooperativeLevel(kMainWindow, dd::DDSCL_EXCLUSIVE | dd::DDSCL_FULLSCREEN),
              dd::DD_OK);
    EXPECT_EQ(ddraw->SetDisplayMode(w, h, bpp, 0, 0), dd::DD_OK);
    return ddraw;
  }
  static dd::SurfaceDesc FlipChain(uint32_t backBuffers) {
    dd::SurfaceDesc desc;
    desc.flags = dd::DDSD_CAPS | dd::DDSD_BACKBUFFERCOUNT;
    desc.caps = dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
    desc.backBufferCount = backBuffers;
    return desc;
  }
  static void Fill(dd::Surface& s, uint32_t colour) {
    dd::BltFx fx;
    fx.fillColor = colour;
    ASSERT_EQ(s.Blt(nullptr, nullptr, nullptr, dd::DDBLT_COLORFILL | dd::DDBLT_WAIT, &fx), dd::DD_OK);
  }
  static uint32_t Pixel32(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
  }

  HeadlessBackend* headless = nullptr;
  std::unique_ptr<Backend> previous;
};

TEST_F(LayerTest, FlipChainRotatesBuffersAndPresentsTheFront) {
  auto ddraw = FullScreen(640, 480, 32);
  std::shared_ptr<dd::Surface> primary, back;
  ASSERT_EQ(ddraw->CreateSurface(FlipChain(2), &primary), dd::DD_OK);
  ASSERT_EQ(primary->GetAttachedSurface(dd::DDSCAPS_BACKBUFFER, &back), dd::DD_OK);
  Fill(*back, 0x112233);
  ASSERT_EQ(primary->Flip(nullptr, dd::DDFLIP_WAIT), dd::DD_OK);
  ASSERT_EQ(headless->FramesPresented(), 1u);
  EXPECT_EQ(headless->LastFrame().width, 640);
  EXPECT_EQ(Pixel32(headless->LastFrame().pixels, 1234), 0x112233u);
  // Three buffers: the back buffer now holds the third one's memory, not the frame just shown.
  Fill(*back, 0x445566);
  ASSERT_EQ(primary->Flip(nullptr, dd::DDFLIP_WAIT), dd::DD_OK);
  EXPECT_EQ(Pixel32(headless->LastFrame().pixels, 0), 0x445566u);
}

TEST_F(LayerTest, FlipChainsBeyondTheDriversBackBuffersAreRefused) {
  dd::CurrentMachine().drivers[0].maxBackBuffers = 1;
  auto ddraw = FullScreen(800, 600, 16);
  std::shared_ptr<dd::Surface> primary;
  EXPECT_TRUE(dd::Failed(ddraw->CreateSurface(FlipChain(2), &primary)));
  EXPECT_EQ(ddraw->CreateSurface(FlipChain(1), &primary), dd::DD_OK);
  dd::CurrentMachine().drivers[0].maxBackBuffers = 0;
  primary.reset();
  EXPECT_EQ(ddraw->CreateSurface(FlipChain(1), &primary), dd::DDERR_NOFLIPHW);
}

TEST_F(LayerTest, DisplayModesAndExactSixteenBitFormats) {
  auto ddraw = FullScreen(1024, 768, 16);
  int modes = 0;
  ddraw->EnumDisplayModes(0, [&](const dd::SurfaceDesc&) { return ++modes, true; });
  EXPECT_EQ(modes, 12);
  const dd::PixelFormat r555 = dd::RgbFormat(16, 0x7C00, 0x3E0, 0x1F);
  ASSERT_EQ(ddraw->SetDisplayMode(640, 480, 16, 0, 0, &r555), dd::DD_OK);
  EXPECT_EQ(ddraw->DisplayMode().pixelFormat, r555);
  EXPECT_EQ(ddraw->SetDisplayMode(1280, 1024, 32, 0, 0), dd::DDERR_INVALIDMODE);
}

TEST_F(LayerTest, StretchBlitScalesNearestAndRefusesOtherFormats) {
  auto ddraw = FullScreen(640, 480, 32);
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
  desc.caps = dd::DDSCAPS_OFFSCREENPLAIN;
  desc.pixelFormat = dd::RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
  desc.width = 2;
  desc.height = 2;
  std::shared_ptr<dd::Surface> small, big, other;
  ASSERT_EQ(ddraw->CreateSurface(desc, &small), dd::DD_OK);
  desc.width = 4;
  desc.height = 4;
  ASSERT_EQ(ddraw->CreateSurface(desc, &big), dd::DD_OK);
  dd::SurfaceDesc locked;
  ASSERT_EQ(small->Lock(nullptr, &locked, dd::DDLOCK_WAIT), dd::DD_OK);
  const uint32_t px[4] = {1, 2, 3, 4};
  for (int y = 0; y < 2; ++y) std::memcpy(locked.surface + y * locked.pitch, px + 2 * y, 8);
  EXPECT_EQ(big->Blt(nullptr, small.get(), nullptr, dd::DDBLT_WAIT, nullptr), dd::DDERR_SURFACEBUSY);
  ASSERT_EQ(small->Unlock(nullptr), dd::DD_OK);
  ASSERT_EQ(big->Blt(nullptr, small.get(), nullptr, dd::DDBLT_WAIT, nullptr), dd::DD_OK);
  ASSERT_EQ(big->Lock(nullptr, &locked, dd::DDLOCK_WAIT), dd::DD_OK);
  const uint32_t expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t v;
      std::memcpy(&v, locked.surface + y * locked.pitch + x * 4, 4);
      EXPECT_EQ(v, expected[y][x]) << x << "," << y;
    }
  big->Unlock(nullptr);
  desc.pixelFormat = dd::RgbFormat(16, 0xF800, 0x7E0, 0x1F);
  ASSERT_EQ(ddraw->CreateSurface(desc, &other), dd::DD_OK);
  EXPECT_EQ(other->Blt(nullptr, small.get(), nullptr, dd::DDBLT_WAIT, nullptr),
            dd::DDERR_INVALIDPIXELFORMAT);
}

TEST_F(LayerTest, PitchFollowsTheAlignmentInWholePixels) {
  auto ddraw = FullScreen(640, 480, 16);
  struct Case {
    uint32_t align, width, bits;
    int32_t pitch;
  } cases[] = {{4, 640, 16, 1280}, {2048, 640, 16, 2048}, {4, 85, 24, 264}, {4, 85, 32, 340}};
  for (const Case& c : cases) {
    dd::CurrentMachine().pitchAlignment = c.align;
    dd::SurfaceDesc desc;
    desc.flags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
    desc.caps = dd::DDSCAPS_OFFSCREENPLAIN;
    desc.pixelFormat = dd::RgbFormat(c.bits, 0, 0, 0);
    desc.width = c.width;
    desc.height = 3;
    std::shared_ptr<dd::Surface> s;
    ASSERT_EQ(ddraw->CreateSurface(desc, &s), dd::DD_OK);
    dd::SurfaceDesc got;
    s->GetSurfaceDesc(&got);
    EXPECT_EQ(got.pitch, c.pitch) << c.width << "x" << c.bits;
  }
}

TEST_F(LayerTest, DeactivationLosesExclusiveSurfacesUntilRestored) {
  auto ddraw = FullScreen(640, 480, 32);
  std::shared_ptr<dd::Surface> primary, system;
  ASSERT_EQ(ddraw->CreateSurface(FlipChain(1), &primary), dd::DD_OK);
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  desc.caps = dd::DDSCAPS_OFFSCREENPLAIN | dd::DDSCAPS_SYSTEMMEMORY;
  desc.width = desc.height = 8;
  ASSERT_EQ(ddraw->CreateSurface(desc, &system), dd::DD_OK);

  Event e;
  e.type = Event::Type::Deactivate;
  headless->PushEvent(e);
  PumpEvents();
  EXPECT_EQ(primary->Flip(nullptr, 0), dd::DDERR_SURFACELOST);
  EXPECT_EQ(system->IsLost(), dd::DD_OK);
  EXPECT_EQ(ddraw->TestCooperativeLevel(), dd::DDERR_NOEXCLUSIVEMODE);
  EXPECT_TRUE(dd::Failed(ddraw->RestoreAllSurfaces()));

  e.type = Event::Type::Activate;
  headless->PushEvent(e);
  PumpEvents();
  EXPECT_EQ(ddraw->TestCooperativeLevel(), dd::DD_OK);
  EXPECT_EQ(ddraw->RestoreAllSurfaces(), dd::DD_OK);
  EXPECT_EQ(primary->Flip(nullptr, 0), dd::DD_OK);
  Message m;
  int activations = 0;
  while (PeekMessage(m)) activations += m.message == WM_ACTIVATEAPP;
  EXPECT_EQ(activations, 2);
}

TEST_F(LayerTest, WindowedBlitToThePrimaryIsClippedToTheClientArea) {
  ASSERT_TRUE(headless->OpenWindow({"w", 4, 2, false}));
  headless->MoveWindow(100, 50);
  std::shared_ptr<dd::DirectDraw> ddraw;
  ASSERT_EQ(dd::DirectDrawCreate(nullptr, &ddraw), dd::DD_OK);
  ASSERT_EQ(ddraw->SetCooperativeLevel(kMainWindow, dd::DDSCL_NORMAL), dd::DD_OK);
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS;
  desc.caps = dd::DDSCAPS_PRIMARYSURFACE;
  std::shared_ptr<dd::Surface> primary, back;
  ASSERT_EQ(ddraw->CreateSurface(desc, &primary), dd::DD_OK);
  desc.flags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  desc.caps = dd::DDSCAPS_OFFSCREENPLAIN;
  desc.width = 4;
  desc.height = 2;
  ASSERT_EQ(ddraw->CreateSurface(desc, &back), dd::DD_OK);
  Fill(*back, 0xABCDEF);
  // Half the window is off to the right of the destination: only what lies inside is drawn.
  const dd::Rect at{102, 50, 106, 52};
  ASSERT_EQ(primary->Blt(&at, back.get(), nullptr, dd::DDBLT_WAIT, nullptr), dd::DD_OK);
  const auto& frame = headless->LastFrame();
  ASSERT_EQ(frame.width, 4);
  EXPECT_EQ(Pixel32(frame.pixels, 0), 0u);
  EXPECT_EQ(Pixel32(frame.pixels, 2), 0xABCDEFu);
  EXPECT_EQ(Pixel32(frame.pixels, 7), 0xABCDEFu);
}

TEST_F(LayerTest, KeyboardBufferKeepsTheOldestRecordsAndReportsOverflow) {
  std::shared_ptr<di::DirectInput> input;
  ASSERT_EQ(di::DirectInputCreate(0x0700, &input), di::DI_OK);
  di::Guid keyboardGuid{};
  input->EnumDevices(di::DIDEVTYPE_KEYBOARD, [&](const di::DeviceInstance& d) {
    keyboardGuid = d.instance;
    return false;
  }, di::DIEDFL_ATTACHEDONLY);
  std::shared_ptr<di::Device> keyboard;
  ASSERT_EQ(input->CreateDevice(keyboardGuid, &keyboard), di::DI_OK);
  ASSERT_EQ(keyboard->SetDataFormat(di::DataFormat::Keyboard), di::DI_OK);
  ASSERT_EQ(keyboard->SetCooperativeLevel(kMainWindow, di::DISCL_NONEXCLUSIVE | di::DISCL_FOREGROUND),
            di::DI_OK);
  ASSERT_EQ(keyboard->SetBufferSize(4), di::DI_OK);
  ASSERT_EQ(keyboard->Acquire(), di::DI_OK);
  for (int key = 1; key <= 6; ++key) {
    Event e;
    e.type = Event::Type::KeyDown;
    e.key = key;
    headless->PushEvent(e);
  }
  di::DeviceObjectData data[8];
  uint32_t count = 8;
  EXPECT_EQ(keyboard->GetDeviceData(data, &count, 0), di::DI_BUFFEROVERFLOW);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(data[0].ofs, 1u);
  EXPECT_EQ(data[3].ofs, 4u);
  EXPECT_EQ(data[3].data, 0x80u);

  Event lose;
  lose.type = Event::Type::Deactivate;
  headless->PushEvent(lose);
  count = 8;
  EXPECT_EQ(keyboard->GetDeviceData(data, &count, 0), di::DIERR_INPUTLOST);
  EXPECT_EQ(keyboard->GetDeviceData(data, &count, 0), di::DIERR_NOTACQUIRED);
  EXPECT_EQ(keyboard->Acquire(), di::DIERR_OTHERAPPHASPRIO);
}

TEST_F(LayerTest, MouseStateGathersMotionWheelAndQuickClicks) {
  std::shared_ptr<di::DirectInput> input;
  ASSERT_EQ(di::DirectInputCreate(0x0700, &input), di::DI_OK);
  di::Guid mouseGuid{};
  input->EnumDevices(di::DIDEVTYPE_MOUSE, [&](const di::DeviceInstance& d) {
    mouseGuid = d.instance;
    return false;
  }, 0);
  std::shared_ptr<di::Device> mouse;
  ASSERT_EQ(input->CreateDevice(mouseGuid, &mouse), di::DI_OK);
  ASSERT_EQ(mouse->SetDataFormat(di::DataFormat::Mouse), di::DI_OK);
  ASSERT_EQ(mouse->SetCooperativeLevel(kMainWindow, di::DISCL_EXCLUSIVE | di::DISCL_FOREGROUND), di::DI_OK);
  ASSERT_EQ(mouse->Acquire(), di::DI_OK);
  EXPECT_TRUE(headless->MouseCaptured());
  Event e;
  e.type = Event::Type::MouseMotion;
  e.dx = 3;
  e.dy = -2;
  headless->PushEvent(e);
  headless->PushEvent(e);
  e.type = Event::Type::MouseWheel;
  e.wheel = -1;
  headless->PushEvent(e);
  e.type = Event::Type::MouseButtonDown;
  e.button = 1;
  headless->PushEvent(e);
  e.type = Event::Type::MouseButtonUp;
  headless->PushEvent(e);
  di::MouseState state;
  ASSERT_EQ(mouse->GetDeviceState(16, &state), di::DI_OK);
  EXPECT_EQ(state.x, 6);
  EXPECT_EQ(state.y, -4);
  EXPECT_EQ(state.z, -120);
  EXPECT_EQ(state.buttons[1], 0x80);  // released already, but no read had seen the press
  ASSERT_EQ(mouse->GetDeviceState(16, &state), di::DI_OK);
  EXPECT_EQ(state.x, 0);
  EXPECT_EQ(state.buttons[1], 0);
  mouse->Unacquire();
  EXPECT_FALSE(headless->MouseCaptured());
}

}  // namespace
