// Headless mini-game runs: the interpreter's fixture with an 800 x 600 32-bit window, the sprite
// library, the sound module on the headless mixer and a seeded random source. A game starts from
// INITPUZZLE in a test chapter whose "/puz" blocks close it; frames go through the main loop's
// frame on a clock stepped by hand with scripted mouse and keys.
//
// Banks are "probe" banks: sprite n of a bank is an opaque rectangle filled with a colour naming
// the bank and the number, so a frame can be checked against a frame painted from the expected
// placements (Golden).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Task.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "gfx/SprBinding.h"
#include "media/ZorSound.h"
#include "minigames/ZorPuzzle.h"
#include "platform/FSound.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/InterpFixture.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/SoundFile.h"
#include "tests/writers/SprWriter.h"
#include "tests/writers/TgaWriter.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorSuiveur.h"
#include "ui/ZorSpr.h"

namespace testsupport {

// The colour of probe sprite n of probe bank b (b and n below 256).
inline uint32_t ProbeColour(int bank, int n) {
  return 0xFF000000u | (static_cast<uint32_t>(bank & 0xFF) << 16) |
         (static_cast<uint32_t>(n & 0xFF) << 8) | 0x40u;
}

// A probe sprite's size and hot spot.
struct ProbeShape {
  uint16_t width = 8;
  uint16_t height = 8;
  uint16_t hotX = 0;
  uint16_t hotY = 0;
  // Where the library places the sprite itself (banks written with origins).
  uint16_t originX = 0;
  uint16_t originY = 0;
};

// One expected placement in a golden frame: probe (bank, n) of that shape with its hot spot at
// (x, y), or a plain rectangle of colour when bank < 0.
struct Placement {
  int bank = 0;
  int n = 0;
  ProbeShape shape;
  int x = 0;
  int y = 0;
  uint32_t colour = 0;
};

class PuzzleTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // The games draw 1:1 into an 800 x 600 32-bit window.
    ResetDisplay();
    OpenDisplay32(kPuzzleWidthPx, kPuzzleHeightPx);
    Spr_SetCpuProbe(PentiumMmxProbe);
    // The sprite library starts with the first drawing, which in the game comes before any game.
    ZorDisplay_LockSurface();
    ZorSpr_SetSurface(*ZorDisplay_GetSurface());
    ZorDisplay_UnlockSurface();
    ZorConfig_Get().logFile = true;
    platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
    ZorSound_MainInit();
    ZorRandom_SetSource(ZorRandom_Seeded(77));
    ZorWarp_ResetMouse();
    Menu_State().lastKey = 0;
    Menu_State().boostKey = false;
    ZorMain_SetMode(3);
    ZorMain_SetFrameTime(0.0f);
  }
  void TearDown() override {
    ZorMain_SetMode(0);
    ZorSound_MainClose();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    // The in-game interface's cursor and the followers' row (a chapter's start fills it) name
    // banks closed just below: a later test must not draw through them.
    ZorInterfaceJeu_MainClose();
    ZorSuiveur_MainClose();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    InterpTest::TearDown();
  }

  static constexpr int kPuzzleWidthPx = 800;
  static constexpr int kPuzzleHeightPx = 600;

  // Writes `count` probe sprites of bank `bank` into the sprite folder under `name`, each of the
  // shape given (the last shape repeats when fewer are given); `origins` writes records with
  // their place (for the library's own placement).
  void WriteProbeBank(const std::string& name, int bank, int count, std::vector<ProbeShape> shapes,
                      bool origins = false) {
    if (shapes.empty()) shapes.push_back(ProbeShape{});
    std::vector<fixtures::SprPicture> pictures;
    for (int n = 0; n < count; ++n) {
      const ProbeShape& s = shapes[std::min<size_t>(static_cast<size_t>(n), shapes.size() - 1)];
      fixtures::SprPicture p = fixtures::SprPicture::Filled(s.width, s.height, ProbeColour(bank, n));
      p.hotX = s.hotX;
      p.hotY = s.hotY;
      p.originX = s.originX;
      p.originY = s.originY;
      pictures.push_back(p);
    }
    WriteBank(name, pictures, origins);
  }
  // A 32-bit bank of the given sprites in the sprite folder.
  void WriteBank(const std::string& name, const std::vector<fixtures::SprPicture>& sprites,
                 bool origins = false) {
    fixtures::SprBankOptions options;
    options.pixels = fixtures::SprPixels::k32;
    options.origins = origins;
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetSprPath(name.c_str())),
                                    fixtures::SprBankFile(sprites, options)));
  }
  // A sprite of w x h filled with `colour`, its hot spot at its centre or at its top-left corner.
  static fixtures::SprPicture Centred(uint32_t w, uint32_t h, uint32_t colour) {
    fixtures::SprPicture p = fixtures::SprPicture::Filled(w, h, colour);
    p.hotX = static_cast<uint16_t>(w / 2);
    p.hotY = static_cast<uint16_t>(h / 2);
    return p;
  }
  static fixtures::SprPicture Corner(uint32_t w, uint32_t h, uint32_t colour) {
    return fixtures::SprPicture::Filled(w, h, colour);
  }
  // An 800 x 600 picture of one colour in the pictures folder.
  void WritePicture(const std::string& name, uint32_t colour) {
    std::vector<uint32_t> pixels(static_cast<size_t>(kPuzzleWidthPx) * kPuzzleHeightPx, colour);
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetMapPath(name.c_str())),
                                    fixtures::TgaFile(kPuzzleWidthPx, kPuzzleHeightPx, pixels)));
  }
  // A tenth of a second of one constant sample value in the sound-effects folder: effects share
  // one channel, so the level heard (SoundLevel) tells which one plays.
  void WriteSound(const std::string& name, int16_t value = 1000) {
    ASSERT_TRUE(fixtures::WriteWav(ZorFile_NativePath(ZorFile_GetSfxPath(name.c_str())),
                                   fixtures::ConstantPcm(4410, value)));
  }
  // The loudest sample of the next 64 mixed frames (0 when nothing plays).
  static int SoundLevel() {
    std::vector<int16_t> out(128);
    if (!platform::RenderAudio(out.data(), 64)) return -1;
    int level = 0;
    for (int16_t v : out) level = std::max(level, v < 0 ? -int{v} : int{v});
    return level;
  }

  // Starts chapter 50 whose initial block runs INITPUZZLE(puzzle) and sets Y to 1; `after` holds
  // the chapter's other blocks ("/puz(...)" conditions and their "/set" lines).
  void StartGame(const std::string& puzzle, const std::vector<std::string>& after) {
    RunInit({"/set(INITPUZZLE=" + puzzle + ")"}, after);
  }

  // One game frame of `seconds` through the main loop's frame, on the stepped clock.
  void Frame(double seconds = 1.0 / 60.0) {
    backend_->AdvanceClock(seconds);
    ZorMain_SetFrameTime(static_cast<float>(seconds));
    ZorMain_Frame(task_);
  }
  void Frames(int n, double seconds = 1.0 / 60.0) {
    for (int i = 0; i < n; ++i) Frame(seconds);
  }

  // Scripted input: the cursor, a left click at a place, the last key pressed.
  static void MoveTo(int x, int y) {
    ZorWarp_Mouse().cursorX = x;
    ZorWarp_Mouse().cursorY = y;
  }
  static void Click(int x, int y) {
    MoveTo(x, y);
    ZorNav_State().clickPending = true;
  }
  static void Key(int code) { Menu_State().lastKey = code; }
  static bool ClickPending() { return ZorNav_State().clickPending; }

  uint64_t Presented() const { return backend_->FramesPresented(); }
  // The last presented frame's pixel, without alpha.
  uint32_t Pixel(int x, int y) const {
    const platform::HeadlessBackend::Frame& f = backend_->LastFrame();
    if (x < 0 || y < 0 || x >= f.width || y >= f.height) return 0;
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * 4;
    if (at + 3 >= f.pixels.size()) return 0;
    return static_cast<uint32_t>(f.pixels[at]) | static_cast<uint32_t>(f.pixels[at + 1]) << 8 |
           static_cast<uint32_t>(f.pixels[at + 2]) << 16;
  }

  // Compares the last presented frame with one painted from the placements, in order, over a
  // black frame (or over `under`, 800 x 600 pixels 0xRRGGBB, for a game drawn over a video): the
  // count of differing pixels and the first of them in `where`.
  int Golden(const std::vector<Placement>& placements, std::string* where = nullptr,
             const std::vector<uint32_t>* under = nullptr) const {
    std::vector<uint32_t> expected(static_cast<size_t>(kPuzzleWidthPx) * kPuzzleHeightPx, 0);
    if (under && under->size() == expected.size()) expected = *under;
    for (const Placement& p : placements) {
      const uint32_t colour = (p.bank >= 0 ? ProbeColour(p.bank, p.n) : p.colour) & 0xFFFFFFu;
      const int left = p.x - p.shape.hotX, top = p.y - p.shape.hotY;
      for (int y = std::max(0, top); y < std::min(kPuzzleHeightPx, top + p.shape.height); ++y)
        for (int x = std::max(0, left); x < std::min(kPuzzleWidthPx, left + p.shape.width); ++x)
          expected[static_cast<size_t>(y) * kPuzzleWidthPx + static_cast<size_t>(x)] = colour;
    }
    const platform::HeadlessBackend::Frame& f = backend_->LastFrame();
    if (f.width != kPuzzleWidthPx || f.height != kPuzzleHeightPx) {
      if (where) *where = "frame of " + std::to_string(f.width) + " x " + std::to_string(f.height);
      return -1;
    }
    int differing = 0;
    for (int y = 0; y < kPuzzleHeightPx; ++y)
      for (int x = 0; x < kPuzzleWidthPx; ++x) {
        const uint32_t want = expected[static_cast<size_t>(y) * kPuzzleWidthPx + static_cast<size_t>(x)];
        const uint32_t got = Pixel(x, y);
        if (want != got && differing++ == 0 && where) {
          char text[96];
          std::snprintf(text, sizeof text, "(%d, %d): %06x, expected %06x", x, y, got, want);
          *where = text;
        }
      }
    return differing;
  }

  CTask task_;
};

}  // namespace testsupport
