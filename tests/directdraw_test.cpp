/*
 * Exercises the platform layer's DirectDraw and DirectInput emulation against a headless backend
 * that takes injected events and keeps the last presented frame. The fixture swaps that backend in
 * and resets the emulated machine, so a test can change driver limits, pitch alignment or desktop
 * format without leaking into the next. Display tests draw into an off-screen or back buffer, send
 * it to the primary by flip or blit, and read the result from the backend's frame. Colour
 * conversion is checked against a slow independent calculation. Input tests push events first and
 * then read them through an acquired device.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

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
    // The raw pointer has to be taken before the move on the next line, which leaves the local
    // unique_ptr empty.
    headless = backend.get();
    previous = Install(std::move(backend));
    dd::ResetMachine();
    di::ResetInputMachine();
    ResetMessages();
  }
  void TearDown() override {
    // Puts back the backend that SetUp displaced. The headless pointer must not be used from here
    // on, because the test backend is no longer installed.
    Install(std::move(previous));
    dd::ResetMachine();
    ResetMessages();
  }
  // Creates an exclusive full-screen DirectDraw object in the given mode. The cooperative level is
  // set before the mode, since changing the mode belongs to the exclusive owner. The checks are
  // EXPECT because the fatal ASSERT forms only compile in functions returning void.
  std::shared_ptr<dd::DirectDraw> FullScreen(uint32_t w, uint32_t h, uint32_t bpp) {
    std::shared_ptr<dd::DirectDraw> ddraw;
    EXPECT_EQ(dd::DirectDrawCreate(nullptr, &ddraw), dd::DD_OK);
    EXPECT_EQ(ddraw->SetCooperativeLevel(kMainWindow, dd::DDSCL_EXCLUSIVE | dd::DDSCL_FULLSCREEN),
              dd::DD_OK);
    EXPECT_EQ(ddraw->SetDisplayMode(w, h, bpp, 0, 0), dd::DD_OK);
    return ddraw;
  }
  // Describes a primary with the given number of back buffers, not counting the front:
  // FlipChain(2) asks for three buffers. No size is flagged, so the surfaces have to take theirs
  // from the display mode.
  static dd::SurfaceDesc FlipChain(uint32_t backBuffers) {
    dd::SurfaceDesc desc;
    desc.flags = dd::DDSD_CAPS | dd::DDSD_BACKBUFFERCOUNT;
    desc.caps = dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
    desc.backBufferCount = backBuffers;
    return desc;
  }
  // Null rectangles and a null source make the fill cover the whole surface. A failed ASSERT here
  // leaves only Fill, not the test that called it.
  static void Fill(dd::Surface& s, uint32_t colour) {
    dd::BltFx fx;
    fx.fillColor = colour;
    ASSERT_EQ(s.Blt(nullptr, nullptr, nullptr, dd::DDBLT_COLORFILL | dd::DDBLT_WAIT, &fx), dd::DD_OK);
  }
  // The index counts pixels, not bytes, and assumes four bytes per pixel with no padding between
  // rows. In a frame 4 wide, index 7 is column 3 of row 1, at bytes 28 to 31. The copy through
  // memcpy avoids an unaligned or wrongly typed read.
  static uint32_t Pixel32(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
  }

  // Not owning: the installed backend is held elsewhere, and this pointer is for pushing events
  // and reading frames.
  HeadlessBackend* headless = nullptr;
  // Owns the displaced backend from SetUp until TearDown hands it back.
  std::unique_ptr<Backend> previous;
};

// The back surface is fetched once and drawn to on both sides of a flip, so the surface object has
// to stay the drawing target while the memory behind it rotates.
TEST_F(LayerTest, FlipChainRotatesBuffersAndPresentsTheFront) {
  auto ddraw = FullScreen(640, 480, 32);
  std::shared_ptr<dd::Surface> primary, back;
  ASSERT_EQ(ddraw->CreateSurface(FlipChain(2), &primary), dd::DD_OK);
  ASSERT_EQ(primary->GetAttachedSurface(dd::DDSCAPS_BACKBUFFER, &back), dd::DD_OK);
  Fill(*back, 0x112233);
  ASSERT_EQ(primary->Flip(nullptr, dd::DDFLIP_WAIT), dd::DD_OK);
  // Exactly one frame shows that creating the chain and filling the back buffer present nothing;
  // only the flip does.
  ASSERT_EQ(headless->FramesPresented(), 1u);
  EXPECT_EQ(headless->LastFrame().width, 640);
  EXPECT_EQ(Pixel32(headless->LastFrame().pixels, 1234), 0x112233u);
  // Three buffers: the back buffer now holds the third one's memory, not the frame just shown.
  Fill(*back, 0x445566);
  ASSERT_EQ(primary->Flip(nullptr, dd::DDFLIP_WAIT), dd::DD_OK);
  EXPECT_EQ(Pixel32(headless->LastFrame().pixels, 0), 0x445566u);
}

// The driver limit is changed while the DirectDraw object is alive, so CreateSurface has to
// consult the current value on each call.
TEST_F(LayerTest, FlipChainsBeyondTheDriversBackBuffersAreRefused) {
  dd::CurrentMachine().drivers[0].maxBackBuffers = 1;
  auto ddraw = FullScreen(800, 600, 16);
  std::shared_ptr<dd::Surface> primary;
  EXPECT_TRUE(dd::Failed(ddraw->CreateSurface(FlipChain(2), &primary)));
  EXPECT_EQ(ddraw->CreateSurface(FlipChain(1), &primary), dd::DD_OK);
  dd::CurrentMachine().drivers[0].maxBackBuffers = 0;
  // Releases the existing chain first, so that the refusal below can only come from the limit of
  // zero and not from a primary still in use.
  primary.reset();
  EXPECT_EQ(ddraw->CreateSurface(FlipChain(1), &primary), dd::DDERR_NOFLIPHW);
}

TEST_F(LayerTest, DisplayModesAndExactSixteenBitFormats) {
  auto ddraw = FullScreen(1024, 768, 16);
  int modes = 0;
  // The comma expression counts the mode and then yields true, which keeps the enumeration going
  // to the end.
  ddraw->EnumDisplayModes(0, [&](const dd::SurfaceDesc&) { return ++modes, true; });
  EXPECT_EQ(modes, 12);
  // Sixteen bits alone do not tell 5-5-5 from 5-6-5. These masks cover 15 bits, five per channel,
  // and the mode set with them must report exactly this format back.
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
  // Rows are placed by the pitch, which may exceed the 8 bytes that two 32-bit pixels take.
  for (int y = 0; y < 2; ++y) std::memcpy(locked.surface + y * locked.pitch, px + 2 * y, 8);
  // The source is still locked here, so the blit has to be refused. The same call succeeds once it
  // is unlocked.
  EXPECT_EQ(big->Blt(nullptr, small.get(), nullptr, dd::DDBLT_WAIT, nullptr), dd::DDERR_SURFACEBUSY);
  ASSERT_EQ(small->Unlock(nullptr), dd::DD_OK);
  ASSERT_EQ(big->Blt(nullptr, small.get(), nullptr, dd::DDBLT_WAIT, nullptr), dd::DD_OK);
  ASSERT_EQ(big->Lock(nullptr, &locked, dd::DDLOCK_WAIT), dd::DD_OK);
  // Doubling 2x2 to 4x4 with nearest sampling maps destination column x to source column x / 2,
  // and rows likewise, so each source pixel becomes a 2x2 block with no blended values.
  const uint32_t expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t v;
      std::memcpy(&v, locked.surface + y * locked.pitch + x * 4, 4);
      EXPECT_EQ(v, expected[y][x]) << x << "," << y;
    }
  big->Unlock(nullptr);
  // Between two off-screen surfaces a blit does not convert formats. Only the format differs from
  // the earlier descriptor, so a 32-bit source into this 16-bit surface has to fail.
  desc.pixelFormat = dd::RgbFormat(16, 0xF800, 0x7E0, 0x1F);
  ASSERT_EQ(ddraw->CreateSurface(desc, &other), dd::DD_OK);
  EXPECT_EQ(other->Blt(nullptr, small.get(), nullptr, dd::DDBLT_WAIT, nullptr),
            dd::DDERR_INVALIDPIXELFORMAT);
}

// The pitch has to be a multiple of both the alignment and the pixel size. For 85 pixels of 24
// bits a row needs 255 bytes; rounding to 4 gives 256, which is not a whole number of 3-byte
// pixels, so the next multiple of 12 is used, 264. With alignment 2048, a 1280-byte row grows to
// 2048.
TEST_F(LayerTest, PitchFollowsTheAlignmentInWholePixels) {
  auto ddraw = FullScreen(640, 480, 16);
  struct Case {
    uint32_t align, width, bits;
    int32_t pitch;
  } cases[] = {{4, 640, 16, 1280}, {2048, 640, 16, 2048}, {4, 85, 24, 264}, {4, 85, 32, 340}};
  for (const Case& c : cases) {
    // Set before the surface is created, because the pitch is settled at creation.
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

// Losing activation takes the primary and exclusive mode away, while a surface in system memory
// survives. Recovery runs in order: the application is activated, the surfaces are restored, and
// then flipping works again.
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
  // Restoring has to fail while the application is inactive, as exclusive mode has not come back
  // yet.
  EXPECT_TRUE(dd::Failed(ddraw->RestoreAllSurfaces()));

  e.type = Event::Type::Activate;
  headless->PushEvent(e);
  PumpEvents();
  EXPECT_EQ(ddraw->TestCooperativeLevel(), dd::DD_OK);
  EXPECT_EQ(ddraw->RestoreAllSurfaces(), dd::DD_OK);
  EXPECT_EQ(primary->Flip(nullptr, 0), dd::DD_OK);
  Message m;
  // Counts one WM_ACTIVATEAPP for the deactivation and one for the activation. The queue was
  // emptied in SetUp, so earlier messages cannot add to the total.
  int activations = 0;
  while (PeekMessage(m)) activations += m.message == WM_ACTIVATEAPP;
  EXPECT_EQ(activations, 2);
}

TEST_F(LayerTest, WindowedBlitToThePrimaryIsClippedToTheClientArea) {
  ASSERT_TRUE(headless->OpenWindow({"w", 4, 2, false}));
  // Moves the client area off the desktop origin, so that mixing up desktop and window coordinates
  // would show.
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
  // The window covers columns 100 to 103 and rows 50 to 51, while the destination spans columns
  // 102 to 105. Columns 102 and 103 are drawn, which are columns 2 and 3 of the frame; pixel 0
  // stays black and pixel 7, the last of row 1, is filled.
  ASSERT_EQ(primary->Blt(&at, back.get(), nullptr, dd::DDBLT_WAIT, nullptr), dd::DD_OK);
  const auto& frame = headless->LastFrame();
  ASSERT_EQ(frame.width, 4);
  EXPECT_EQ(Pixel32(frame.pixels, 0), 0u);
  EXPECT_EQ(Pixel32(frame.pixels, 2), 0xABCDEFu);
  EXPECT_EQ(Pixel32(frame.pixels, 7), 0xABCDEFu);
}

// A window on a desktop of `desktop` format, its primary and an off-screen surface of `format`.
struct WindowOnDesktop {
  // Declared first and therefore released last, after both surfaces.
  std::shared_ptr<dd::DirectDraw> ddraw;
  std::shared_ptr<dd::Surface> primary, back;
};
WindowOnDesktop OpenWindowOnDesktop(HeadlessBackend& headless, const dd::PixelFormat& desktop,
                                    const dd::PixelFormat& format, uint32_t width, uint32_t height) {
  WindowOnDesktop w;
  EXPECT_TRUE(headless.OpenWindow({"w", static_cast<int>(width), static_cast<int>(height), false}));
  // Set before the DirectDraw object and the primary are created, so both come into being on this
  // desktop format. The primary's descriptor below names no format of its own.
  dd::CurrentMachine().desktopFormat = desktop;
  EXPECT_EQ(dd::DirectDrawCreate(nullptr, &w.ddraw), dd::DD_OK);
  EXPECT_EQ(w.ddraw->SetCooperativeLevel(kMainWindow, dd::DDSCL_NORMAL), dd::DD_OK);
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS;
  desc.caps = dd::DDSCAPS_PRIMARYSURFACE;
  EXPECT_EQ(w.ddraw->CreateSurface(desc, &w.primary), dd::DD_OK);
  desc.flags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
  desc.caps = dd::DDSCAPS_OFFSCREENPLAIN;
  desc.width = width;
  desc.height = height;
  desc.pixelFormat = format;
  EXPECT_EQ(w.ddraw->CreateSurface(desc, &w.back), dd::DD_OK);
  return w;
}

// Writes pixel values of `bytes` bytes each, row after row, through a lock.
void WritePixels(dd::Surface& s, const std::vector<uint32_t>& values, size_t bytes, uint32_t width) {
  dd::SurfaceDesc locked;
  ASSERT_EQ(s.Lock(nullptr, &locked, dd::DDLOCK_WAIT), dd::DD_OK);
  // Value i goes to row i / width and column i % width, lowest byte first. With width 64 and two
  // bytes per pixel, value 383 lands at row 5, column 63, which is byte 5 * pitch + 126.
  for (size_t i = 0; i < values.size(); ++i)
    for (size_t b = 0; b < bytes; ++b)
      locked.surface[(i / width) * static_cast<size_t>(locked.pitch) + (i % width) * bytes + b] =
          static_cast<uint8_t>(values[i] >> (8 * b));
  ASSERT_EQ(s.Unlock(nullptr), dd::DD_OK);
}

// Reads a whole pixel of any depth, lowest byte first, rounding the bits up to bytes. Bits outside
// the colour masks are included, so a comparison with DesktopPixel also requires those to be zero.
uint32_t FramePixel(const HeadlessBackend::Frame& frame, size_t index) {
  const size_t bytes = static_cast<size_t>(frame.layout.bitsPerPixel + 7) / 8;
  uint32_t v = 0;
  for (size_t b = 0; b < bytes; ++b) v |= uint32_t{frame.pixels[index * bytes + b]} << (8 * b);
  return v;
}

// A pixel as the desktop shows it, worked out bit by bit: each channel widened to 8 bits by
// repeating its bits from the top, then its top bits kept for the desktop's channel.
uint32_t DesktopPixel(uint32_t p, const dd::PixelFormat& from, const dd::PixelFormat& to) {
  // Each mask must be one unbroken, non-empty run of bits, and a target channel may have at most
  // 8: an empty source mask would make the width zero and the modulo below undefined.
  const uint32_t masks[3][2] = {{from.rMask, to.rMask}, {from.gMask, to.gMask}, {from.bMask, to.bMask}};
  uint32_t q = 0;
  for (const auto& m : masks) {
    const int width = std::popcount(m[0]);
    const uint32_t v = (p & m[0]) >> std::countr_zero(m[0]);
    uint32_t v8 = 0;
    // Fills v8 from the top, starting again at the channel's highest bit when its bits run out.
    // The five bits 10110 become 10110101, or 0xB5; narrowed to six bits that gives 101101, and
    // back to five it gives 10110 again. An 8-bit channel passes through unchanged.
    for (int bit = 0; bit < 8; ++bit) v8 |= ((v >> (width - 1 - bit % width)) & 1u) << (7 - bit);
    q |= (v8 >> (8 - std::popcount(m[1]))) << std::countr_zero(m[1]);
  }
  return q;
}

// A window's picture in any RGB format shows on a desktop of any other as the channel-by-channel
// conversion makes it: every value of a 16-bit source, and spread values of 24- and 32-bit ones.
TEST_F(LayerTest, AWindowsPictureShowsOnEveryDesktopFormatAsEachChannelWidenedOrNarrowed) {
  const dd::PixelFormat formats[] = {
      dd::RgbFormat(16, 0x7C00, 0x3E0, 0x1F),          dd::RgbFormat(16, 0xF800, 0x7E0, 0x1F),
      dd::RgbFormat(24, 0xFF0000, 0xFF00, 0xFF),       dd::RgbFormat(32, 0xFF0000, 0xFF00, 0xFF),
      dd::RgbFormat(32, 0xFF, 0xFF00, 0xFF0000),       dd::RgbFormat(24, 0xFF, 0xFF00, 0xFF0000)};
  // One value for each pixel of a 256x256 surface, which is just enough to hold every 16-bit pixel
  // once.
  std::vector<uint32_t> values(65536);
  for (const dd::PixelFormat& from : formats) {
    const size_t bytes = from.bitCount / 8;
    // Two-byte formats get the index itself. For wider ones the multiply and xor scatter it over
    // the pixel, cut to 24 bits for three bytes. Four-byte values keep their top byte, which lies
    // outside all the masks, so the conversion has to drop it.
    for (uint32_t i = 0; i < values.size(); ++i)
      values[i] = bytes == 2 ? i : (i * 0x9E3779B1u ^ (i << 16)) & (bytes == 3 ? 0xFFFFFFu : 0xFFFFFFFFu);
    for (const dd::PixelFormat& to : formats) {
      if (from == to) continue;
      SCOPED_TRACE(testing::Message() << from.bitCount << "-bit " << std::hex << from.rMask << " to "
                                      << to.bitCount << "-bit " << to.rMask);
      // Scoped to one pair of formats, so its surfaces are released before the next pair changes
      // the desktop format.
      WindowOnDesktop w = OpenWindowOnDesktop(*headless, to, from, 256, 256);
      WritePixels(*w.back, values, bytes, 256);
      ASSERT_EQ(w.primary->Blt(nullptr, w.back.get(), nullptr, dd::DDBLT_WAIT, nullptr), dd::DD_OK);
      const HeadlessBackend::Frame& frame = headless->LastFrame();
      ASSERT_EQ(frame.layout.bitsPerPixel, static_cast<int>(to.bitCount));
      size_t wrong = 0;
      // The count rises for every mismatch, but only the first three are printed, so a broken
      // conversion does not flood the log with 65536 lines.
      for (uint32_t i = 0; i < values.size(); ++i)
        if (FramePixel(frame, i) != DesktopPixel(values[i], from, to) && ++wrong <= 3)
          ADD_FAILURE() << std::hex << values[i] << " shows as " << FramePixel(frame, i) << ", not "
                        << DesktopPixel(values[i], from, to);
      EXPECT_EQ(wrong, 0u);
    }
  }
}

// A blit onto the desktop converts the source pixels it reads and, of those, only rows that changed
// since they were last converted; the window shows the picture as it is all the same.
TEST_F(LayerTest, ABlitConvertsOnlyTheSourcePixelsItReadsThatChanged) {
  const dd::PixelFormat r565 = dd::RgbFormat(16, 0xF800, 0x7E0, 0x1F);
  const dd::PixelFormat x8888 = dd::RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
  WindowOnDesktop w = OpenWindowOnDesktop(*headless, x8888, r565, 64, 32);
  headless->MoveWindow(100, 50);
  std::vector<dd::Rect> converted;
  // The hook records each rectangle about to be converted, in order. It refers to the local
  // vector, so it must not run once this test body has ended.
  dd::CurrentMachine().converting = [&](const dd::Rect& r) { converted.push_back(r); };
  std::vector<uint32_t> picture(64 * 32);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(i * 37 + 5) & 0xFFFF;
  WritePixels(*w.back, picture, 2, 64);
  // Holds only where the picture is drawn unscaled with its corner at the window's corner, because
  // the same x and y index both the frame and the source.
  const auto shows = [&](size_t x, size_t y) {
    return FramePixel(headless->LastFrame(), y * 64 + x) == DesktopPixel(picture[y * 64 + x], r565, x8888);
  };
  // Clears the record first, so the checks after a call see that blit's conversions alone.
  const auto blit = [&](const dd::Rect* to, const dd::Rect* from) {
    converted.clear();
    ASSERT_EQ(w.primary->Blt(to, w.back.get(), from, dd::DDBLT_WAIT, nullptr), dd::DD_OK);
  };
  const auto rect = [](int32_t l, int32_t t, int32_t r, int32_t b) { return dd::Rect{l, t, r, b}; };

  // A small rectangle: it alone is converted and drawn.
  const dd::Rect part = rect(8, 4, 24, 12), at = rect(108, 54, 124, 62);
  // Less the window origin of (100, 50), the destination is (8, 4) to (24, 12), the same place and
  // size as the source part. No scaling takes place and shows() applies.
  blit(&at, &part);
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0], part);
  EXPECT_TRUE(shows(8, 4) && shows(23, 11));
  // The pixel just above the rectangle and the one just past its right edge must stay black, since
  // right and bottom edges are exclusive.
  EXPECT_EQ(FramePixel(headless->LastFrame(), 3 * 64 + 8), 0u);
  EXPECT_EQ(FramePixel(headless->LastFrame(), 4 * 64 + 24), 0u);

  // The whole picture, then again unchanged: nothing is converted, and it is presented as before.
  blit(nullptr, nullptr);
  ASSERT_EQ(converted.size(), 1u);
  // The whole picture is converted even though a part of it already was: converting some columns
  // does not make those rows count as done.
  EXPECT_EQ(converted[0], rect(0, 0, 64, 32));
  const uint64_t presented = headless->FramesPresented();
  // A copy, because the next blit presents a new frame and the comparison needs the old contents.
  const std::vector<uint8_t> shown = headless->LastFrame().pixels;
  blit(nullptr, nullptr);
  EXPECT_TRUE(converted.empty());
  EXPECT_EQ(headless->FramesPresented(), presented + 1);
  EXPECT_EQ(headless->LastFrame().pixels, shown);

  // Two rows changed, apart: each is converted alone, and shows.
  picture[5 * 64 + 63] ^= 0xFFFF;
  // Flips the lowest bit of each 5-6-5 channel, so even the smallest change has to be noticed. The
  // two altered pixels are the last of row 5 and the first of row 20, covering both ends of a row.
  picture[20 * 64] ^= 0x0821;
  // Rewrites every row though only two differ, so changes have to be found by comparing contents;
  // a lock alone must not mark the surface as changed.
  WritePixels(*w.back, picture, 2, 64);
  blit(nullptr, nullptr);
  ASSERT_EQ(converted.size(), 2u);
  // One altered pixel converts its full row of 64, and the unchanged rows between 5 and 20 are
  // left out rather than merged into one rectangle.
  EXPECT_EQ(converted[0], rect(0, 5, 64, 6));
  EXPECT_EQ(converted[1], rect(0, 20, 64, 21));
  EXPECT_TRUE(shows(63, 5) && shows(0, 20));

  // A stretch reads (and converts) only the source pixels it samples; a changed source
  // rectangle in rows already converted is converted again.
  picture[2 * 64 + 4] ^= 0x1234;
  WritePixels(*w.back, picture, 2, 64);
  const dd::Rect quarter = rect(4, 2, 20, 10), doubled = rect(100, 50, 132, 66);
  blit(&doubled, &quarter);
  ASSERT_EQ(converted.size(), 1u);
  // Of the source rows 2 to 9 only row 2 changed, and of that row only columns 4 to 19 are read.
  EXPECT_EQ(converted[0], rect(4, 2, 20, 3));
  // The 16x8 source is doubled to 32x16 at the window's corner, so frame pixel (1, 1) samples
  // source pixel (4, 2), the altered one. The shows() helper cannot be used on a scaled picture.
  EXPECT_EQ(FramePixel(headless->LastFrame(), 1 * 64 + 1), DesktopPixel(picture[2 * 64 + 4], r565, x8888));
}

TEST_F(LayerTest, KeyboardBufferKeepsTheOldestRecordsAndReportsOverflow) {
  std::shared_ptr<di::DirectInput> input;
  ASSERT_EQ(di::DirectInputCreate(0x0700, &input), di::DI_OK);
  di::Guid keyboardGuid{};
  // Returning false stops the enumeration at the first keyboard, whose identifier is then used to
  // create the device.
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
  // Six presses go into a buffer of four. Nothing is pumped here, so the events have to reach the
  // device by the time it is read.
  for (int key = 1; key <= 6; ++key) {
    Event e;
    e.type = Event::Type::KeyDown;
    e.key = key;
    headless->PushEvent(e);
  }
  di::DeviceObjectData data[8];
  uint32_t count = 8;
  // The count goes in as the room in the array and comes back as the records delivered. Overflow
  // is reported along with valid data: keys 1 to 4 are kept, and 5 and 6 are dropped.
  EXPECT_EQ(keyboard->GetDeviceData(data, &count, 0), di::DI_BUFFEROVERFLOW);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(data[0].ofs, 1u);
  EXPECT_EQ(data[3].ofs, 4u);
  EXPECT_EQ(data[3].data, 0x80u);

  Event lose;
  lose.type = Event::Type::Deactivate;
  headless->PushEvent(lose);
  // Reset because the previous read overwrote it with 4.
  count = 8;
  // The loss is reported once; after that the device simply counts as not acquired. A foreground
  // device cannot be acquired again while the application is inactive.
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
  // The event still carries dx 3 and dy -2 from before. The expected totals of 6 and -4 come from
  // the two motion events alone, so wheel and button events must not add movement.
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
  // One wheel step counts as 120 units, negative here because the step was -1.
  EXPECT_EQ(state.z, -120);
  EXPECT_EQ(state.buttons[1], 0x80);  // released already, but no read had seen the press
  // The first read used up the accumulated motion and the remembered press, so the second sees no
  // movement and the button up.
  ASSERT_EQ(mouse->GetDeviceState(16, &state), di::DI_OK);
  EXPECT_EQ(state.x, 0);
  EXPECT_EQ(state.buttons[1], 0);
  mouse->Unacquire();
  EXPECT_FALSE(headless->MouseCaptured());
}

}  // namespace
