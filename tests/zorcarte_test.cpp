// The map screen on a stepped clock: start and close with their warnings and the mode they keep,
// the buttons and their pointed forms, clicks in their order, clips with their light dialogues,
// the hold a few frames before a clip's end, and the clip's blend against the formula on 32- and
// 16-bit displays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/DirectInput.h"
#include "gfx/PixelRoutines.h"
#include "platform/Video.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorDial.h"
#include "tests/support/InterfaceFixture.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/InterfaceSample.h"
#include "ui/ZorCarte.h"
#include "ui/ZorInterfaceJeu.h"

namespace {

using testsupport::InterfaceTest;

constexpr uint32_t kMapColour = 0xFF404850u;
inline uint32_t ButtonColour(int sprite) { return 0xFF000000u | static_cast<uint32_t>(sprite * 20) << 16 | 0x8020u; }

struct Button {
  int sprite;
  int x, y;
};
// Normal sprites and where they lie (48 x 48); the pointed form is the next sprite, same place.
const Button kButtons[] = {{1, 520, 150}, {3, 520, 210}, {5, 520, 270}, {9, 520, 330}, {11, 520, 390}, {7, 700, 60}};

class ZorCarteTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    ZorConfig_Get().logFile = true;
    // The map: a frame with a hole where the clips show; the buttons beside it.
    fixtures::SprPicture map = fixtures::SprPicture::Filled(700, 520, kMapColour);
    for (uint32_t y = 105; y < 420; ++y)
      for (uint32_t x = 50; x < 440; ++x) map.At(x, y) = 0;
    map.originX = 50;
    map.originY = 40;
    std::vector<fixtures::SprPicture> sprites(13, fixtures::SprPicture::Filled(1, 1, 0xFF000001u));
    sprites[0] = map;
    for (const Button& b : kButtons)
      for (int k = 0; k < 2; ++k) {
        fixtures::SprPicture p = fixtures::SprPicture::Filled(48, 48, ButtonColour(b.sprite + k));
        p.originX = static_cast<uint16_t>(b.x);
        p.originY = static_cast<uint16_t>(b.y);
        sprites[static_cast<size_t>(b.sprite + k)] = p;
      }
    fixtures::SprBankOptions options;
    options.origins = true;
    WriteBank("gameboy.spr", fixtures::SprBankFile(sprites, options));
    // Dialogues 119 to 123, one reply each.
    std::vector<fixtures::DialLineSpec> lines;
    for (int d = 119; d <= 123; ++d) lines.push_back({d, 1, "Cosmo", "Line " + std::to_string(d)});
    WriteDialFiles({}, lines);
    ReadFiles();
    RunInit({}, {"/1", "/con(X=0)", "/set(P++)"});
    Var("P") = 0;
    ZorMain_SetMode(3);
  }
  void TearDown() override {
    if (ZorCarte_IsOpen()) ZorCarte_Close();
    InterfaceTest::TearDown();
  }
  // A clip file of the map screen.
  void WriteMapClip(const char* name, int frames, int width = 64, int height = 48) {
    fixtures::ClipOptions clip;
    clip.width = width;
    clip.height = height;
    clip.frames = frames;
    clip.alpha = true;
    std::string stem = ZorFile_NativePath(ZorFile_GetBinkPath(name));
    stem.resize(stem.size() - 4);
    ASSERT_TRUE(fixtures::WriteDialClip(stem, clip));
  }
  // One frame of the screen; the main frame closes it on false.
  bool Frame() {
    backend_->AdvanceClock(0.04);
    const bool go = ZorCarte_Continue();
    if (!go) ZorCarte_Close();
    return go;
  }
  static void Click(const Button& b) {
    Mouse(b.x + 10, b.y + 10);
    ZorNav_State().clickPending = true;
  }
  void CheckBlend(bool sixteen);
  // A pixel of the drawing surface in its own format (the map draws on an 800 x 600 stretch).
  static uint32_t Raw(int x, int y) {
    ZorDisplay_LockSurface();
    const CSurface& s = *ZorDisplay_GetSurface();
    uint32_t p = 0;
    std::memcpy(&p, s.Row(y) + static_cast<size_t>(x) * s.BytesPerPixel(), s.BytesPerPixel());
    ZorDisplay_UnlockSurface();
    return p;
  }
};

TEST_F(ZorCarteTest, StartAndCloseKeepTheModeAndWarn) {
  ZorCarte_Start();
  EXPECT_EQ(ZorMain_GetMode(), 10);
  ASSERT_NE(ZorDisplay_GetStretchSurface(), nullptr);
  EXPECT_EQ(ZorDisplay_GetWidth(), 800);
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorSprite, 29);
  ZorCarte_Start();
  EXPECT_TRUE(Logged("ZorCarte_Start(): deja en ZorMain_loop_CARTE!!"));
  ZorMain_SetMode(3);
  ZorCarte_Start();
  EXPECT_TRUE(Logged("ZorCarte_Open() : carte deja ouverte."));
  ZorMain_SetMode(10);
  // A right click anywhere closes it; the condition blocks run once.
  Mouse(300, 300);
  ZorNav_State().rightClickPending = true;
  EXPECT_FALSE(Frame());
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);
  EXPECT_EQ(Var("P"), 1);
  EXPECT_FALSE(ZorNav_State().rightClickPending);
  ZorCarte_Close();
  EXPECT_TRUE(Logged("ZorCarte_Close() : Carte deja fermee."));
}

TEST_F(ZorCarteTest, ButtonsShowTheirPointedFormAndTheCloseButtonCloses) {
  ZorCarte_Start();
  Mouse(10, 10);
  EXPECT_TRUE(Frame());
  for (const Button& b : kButtons) EXPECT_EQ(Raw(b.x + 5, b.y + 5) & 0xFFFFFF, ButtonColour(b.sprite) & 0xFFFFFF);
  EXPECT_EQ(Raw(60, 50) & 0xFFFFFF, kMapColour & 0xFFFFFF);
  Mouse(710, 70);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(Raw(705, 65) & 0xFFFFFF, ButtonColour(8) & 0xFFFFFF);
  EXPECT_EQ(Raw(525, 155) & 0xFFFFFF, ButtonColour(1) & 0xFFFFFF);
  ZorNav_State().clickPending = true;
  EXPECT_FALSE(Frame());
  EXPECT_FALSE(ZorCarte_IsOpen());
}

// The pointer was read on the close button: the map opens with the cursor there, not at the
// centre, so a click without a move closes it.
TEST_F(ZorCarteTest, AClickRightAfterOpeningLandsWhereThePointerIs) {
  MousePlaceKnown = true;
  MousePlaceX = kButtons[5].x + 10;
  MousePlaceY = kButtons[5].y + 10;
  ZorCarte_Start();
  ZorNav_State().clickPending = true;
  EXPECT_FALSE(Frame());
  EXPECT_FALSE(ZorCarte_IsOpen());
  ResetInputState();
}

TEST_F(ZorCarteTest, ClipsStartTheirDialoguesAndAnotherButtonSwitches) {
  for (const char* name : {"clipcosmo.bik", "clipkama.bik"}) WriteMapClip(name, 15);
  ZorCarte_Start();
  Click(kButtons[0]);  // COSMO
  EXPECT_TRUE(Frame());
  EXPECT_EQ(ZorCarte_GetClip().number, 1);
  ASSERT_TRUE(ZorDial_IsRunning());
  EXPECT_TRUE(ZorDial_IsLight());
  EXPECT_EQ(ZorDial_GetNoDial(), 121);
  EXPECT_FALSE(ZorNav_State().clickPending);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Frame());
  Click(kButtons[2]);  // KAMA
  EXPECT_TRUE(Frame());
  EXPECT_EQ(ZorCarte_GetClip().number, 3);
  EXPECT_EQ(ZorDial_GetNoDial(), 122);
  // ENNA's clip is missing: a warning, and its dialogue starts all the same.
  Click(kButtons[1]);
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(Logged("Gameboy : Bik introuvable : 2"));
  EXPECT_EQ(ZorCarte_GetClip().number, 0);
  EXPECT_EQ(ZorDial_GetNoDial(), 120);
  // Closing ends the dialogue.
  ZorNav_State().rightClickPending = true;
  EXPECT_FALSE(Frame());
  EXPECT_FALSE(ZorDial_IsRunning());
}

TEST_F(ZorCarteTest, AClipHoldsFiveFramesBeforeItsEnd) {
  WriteMapClip("clipsama.bik", 15);
  WriteMapClip("clipzanat.bik", 4);
  ZorCarte_Start();
  Click(kButtons[3]);  // SAMA
  Frame();
  std::vector<uint32_t> frames;
  for (int i = 0; i < 20; ++i) {
    Frame();
    frames.push_back(ZorCarte_GetClip().frame);
  }
  EXPECT_EQ(frames.back(), 10u);
  EXPECT_TRUE(ZorCarte_GetClip().finished);
  EXPECT_EQ(*std::max_element(frames.begin(), frames.end()), 10u);
  // A clip of five frames or fewer holds its first.
  Click(kButtons[4]);  // ZANAT
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(ZorCarte_GetClip().frame, 1u);
  EXPECT_TRUE(ZorCarte_GetClip().finished);
}

// The composed frame against the formula: the view (black here, no panorama is drawn) under the
// clip's centred rectangle blended by its alpha; the map's hole leaves it uncovered.
void ZorCarteTest::CheckBlend(bool sixteen) {
  if (sixteen) {
    ZorDisplay_SetNewScreenSize(800, 600, CPixelFormat(PixelFormatId::R5G6B5));
    ZorSpr_ClearLibraryFlag();
    ZorDisplay_LockSurface();
    ZorSpr_SetSurface(*ZorDisplay_GetSurface());
    ZorDisplay_UnlockSurface();
    ZorInterfaceJeu_MainInit();
  }
  WriteMapClip("clipcosmo.bik", 6);
  HBINK reference = BinkOpen(ZorFile_NativePath(ZorFile_GetBinkPath("clipcosmo.bik")).c_str(), kBinkAlpha);
  ASSERT_NE(reference, nullptr);
  BinkDoFrame(reference);
  std::vector<uint32_t> clip(64 * 48);
  BinkCopyToBuffer(reference, clip.data(), 64 * 4, 48, 0, 0, kBinkSurface32A);
  BinkClose(reference);
  ZorCarte_Start();
  Mouse(10, 10);
  Click(kButtons[0]);
  Frame();  // starts the clip
  Mouse(10, 10);
  Frame();  // its first frame
  ASSERT_EQ(ZorCarte_GetClip().frame, 1u);
  const int x0 = (800 - 64) / 2, y0 = (600 - 48) / 2;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t s = clip[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)];
      const uint32_t a = s >> 24, r = (s >> 16) & 0xFF, g = (s >> 8) & 0xFF, b = s & 0xFF;
      uint32_t want = 0;
      if (sixteen) {
        // Each channel (clip x alpha + view x (255 - alpha)) / 256 into 5-6-5; alpha 0 untouched.
        want = a == 0 ? 0 : Dialogue_Blend565(0, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                                              static_cast<uint8_t>(a));
      } else {
        // Each byte (clip x alpha + view x (256 - alpha)) >> 8.
        want = ((r * a) >> 8) << 16 | ((g * a) >> 8) << 8 | ((b * a) >> 8);
      }
      const uint32_t got = Raw(x0 + x, y0 + y) & (sixteen ? 0xFFFFu : 0xFFFFFFu);
      ASSERT_EQ(got, want) << x << "," << y;
    }
  // Outside the clip's rectangle the view stays.
  EXPECT_EQ(Raw(x0 - 1, y0) & 0xFFFFFF, 0u);
}

// A clip larger than the screen stays centred and is cut at the screen's edges: the map's hole
// shows the clip's middle, 50 pixels in from its left and top.
TEST_F(ZorCarteTest, AClipLargerThanTheScreenIsCut) {
  WriteMapClip("clipcosmo.bik", 6, 900, 700);
  HBINK reference = BinkOpen(ZorFile_NativePath(ZorFile_GetBinkPath("clipcosmo.bik")).c_str(), kBinkAlpha);
  ASSERT_NE(reference, nullptr);
  BinkDoFrame(reference);
  std::vector<uint32_t> clip(900 * 700);
  BinkCopyToBuffer(reference, clip.data(), 900 * 4, 700, 0, 0, kBinkSurface32A);
  BinkClose(reference);
  ZorCarte_Start();
  Click(kButtons[0]);
  Frame();  // starts the clip
  Mouse(10, 10);
  Frame();  // its first frame
  ASSERT_EQ(ZorCarte_GetClip().frame, 1u);
  for (int y = 145; y < 460; ++y)
    for (int x = 100; x < 490; ++x) {
      const uint32_t c = clip[static_cast<size_t>(y + 50) * 900 + static_cast<size_t>(x + 50)];
      const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      const uint32_t want = ((r * a) >> 8) << 16 | ((g * a) >> 8) << 8 | ((b * a) >> 8);
      ASSERT_EQ(Raw(x, y) & 0xFFFFFFu, want) << x << "," << y;
    }
}

TEST_F(ZorCarteTest, ClipBlendOn32BitDisplays) { CheckBlend(false); }
TEST_F(ZorCarteTest, ClipBlendOn16BitDisplays) { CheckBlend(true); }

// The sample's device leaves its clips whole: nothing of the map bank covers the rectangle where the
// screen centres a clip on its 800 x 600 surface.
TEST(SampleMapBank, LeavesTheClipsWhole) {
  const std::vector<fixtures::SprPicture> bank = fixtures::SampleMapBank();
  const fixtures::ClipOptions clip = fixtures::SampleMapClip();
  const int left = (800 - clip.width) / 2, top = (600 - clip.height) / 2;
  for (size_t n = 0; n < bank.size(); ++n) {
    fixtures::SprPicture sprite = bank[n];
    int covered = 0;
    for (int y = top; y < top + clip.height; ++y)
      for (int x = left; x < left + clip.width; ++x) {
        const int sx = x - sprite.originX, sy = y - sprite.originY;
        if (sx >= 0 && sy >= 0 && sx < static_cast<int>(sprite.width) && sy < static_cast<int>(sprite.height) &&
            (sprite.At(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy)) >> 24) != 0)
          ++covered;
      }
    EXPECT_EQ(covered, 0) << "sprite " << n;
  }
}

}  // namespace
