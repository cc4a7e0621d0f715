// In-process tests of the in-game interface, the inventory and the followers: the dialogue's
// fixture (sample name table, headless display and sound) with the display at 800 x 600 in 32
// bits, the sprite library loaded, and the interface's banks written from small pictures of known
// colours: the icon bank (sprite n a 20 x 20 square of IconColour(n)), the arrows, the followers'
// portraits and "Interface.spr".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "gfx/SprBinding.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "tests/support/DialogueFixture.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ObjectsFile.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSuiveur.h"

namespace testsupport {

inline uint32_t IconColour(int n) {
  return 0xFF000000u | (static_cast<uint32_t>(n * 16 + 15) << 16) | 0x4000u | static_cast<uint32_t>(n * 8 + 7);
}
inline uint32_t PortraitColour(int n) { return 0xFF00C000u | static_cast<uint32_t>(n * 40 + 20); }
inline constexpr uint32_t kArrowColour = 0xFFFFFF00u;
// "Interface.spr": sprite 0 the bar (200 x 30), 1 to 28 the centre cursors (10 x 10 each of its
// colour), 29 the arrow cursor (6 x 6), 30 the chooser's cell frame.
inline uint32_t CursorColour(int n) { return 0xFF000000u | static_cast<uint32_t>(n * 8) << 8 | 0xA0u; }
inline constexpr uint32_t kBarColour = 0xFF3060F0u;
inline constexpr uint32_t kCursorArrowColour = 0xFFF0F0F0u;

class InterfaceTest : public DialogueTest {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    Spr_SetCpuProbe(PentiumMmxProbe);
    ZorDisplay_SetNewScreenSize(800, 600, CPixelFormat(PixelFormatId::X8R8G8B8));
    ZorDisplay_LockSurface();
    ZorSpr_SetSurface(*ZorDisplay_GetSurface());
    ZorDisplay_UnlockSurface();
    ASSERT_TRUE(ZorSpr_IsLibraryInitialised());
    std::vector<fixtures::SprPicture> icons;
    for (int n = 0; n < 16; ++n) icons.push_back(fixtures::SprPicture::Filled(20, 20, IconColour(n)));
    WriteBank("invent01.spr", fixtures::SprBankFile(icons));
    WriteBank("fleche.SPR", fixtures::SprBankFile({fixtures::SprPicture::Filled(16, 16, kArrowColour),
                                                   fixtures::SprPicture::Filled(16, 16, kArrowColour)}));
    std::vector<fixtures::SprPicture> portraits;
    for (int n = 0; n < 4; ++n) portraits.push_back(fixtures::SprPicture::Filled(40, 40, PortraitColour(n)));
    WriteBank("suiveurs.spr", fixtures::SprBankFile(portraits));
    std::vector<fixtures::SprPicture> interface = {fixtures::SprPicture::Filled(200, 30, kBarColour)};
    for (int n = 1; n <= 28; ++n) interface.push_back(fixtures::SprPicture::Filled(10, 10, CursorColour(n)));
    interface.push_back(fixtures::SprPicture::Filled(6, 6, kCursorArrowColour));
    interface.push_back(fixtures::SprPicture::Filled(80, 80, 0xFF808080u));
    WriteBank("Interface.spr", fixtures::SprBankFile(interface));
    ZorInterfaceJeu_InitModule();
    ZorMain_SetSubtitleLanguage("gbr");
    Write("Datas/loc/text/gbr/Objects.txt", fixtures::ObjectsTxtText(fixtures::SampleObjectNames("gbr")));
    ZorInventaire_Clear();
    ZorInventaire_SetFirstVisible(0);
    ZorInventaire_MainInit();
    ZorInventaire_SetSprBank(ZorFile_GetSprPath("invent01.spr"));
    ZorInventaire_SetSprBank2(ZorFile_GetSprPath("invent01.spr"));
    ZorSuiveur_MainInit();
    ZorSuiveur_SetSprBank(ZorFile_GetSprPath("suiveurs.spr"));
    ZorWarp_ResetMouse();
    backend_->SetClock(100.0);
  }
  void TearDown() override {
    if (ZorInterfaceJeu_IsInventaireOpen()) ZorInterfaceJeu_CloseInventaire();
    if (ZorInterfaceJeu_IsChooseSujetOpen()) ZorInterfaceJeu_CloseChooseSujet();
    ZorInterfaceJeu_MainClose();
    ZorSuiveur_MainClose();
    ZorInventaire_MainClose();
    ZorInventaire_Clear();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    DialogueTest::TearDown();
  }

  // Writes a bank into the sprite folder.
  void WriteBank(const char* name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetSprPath(name)), bytes));
  }
  static int Object(const char* name) { return DefName_GetIdName(kDefObjets, name); }
  static void Mouse(int x, int y) {
    ZorWarp_Mouse().cursorX = x;
    ZorWarp_Mouse().cursorY = y;
  }
  // The drawing surface's pixel (0xRRGGBB), read under a lock of its own.
  static uint32_t Pixel(int x, int y) {
    ZorDisplay_LockSurface();
    const CSurface& s = *ZorDisplay_GetSurface();
    uint32_t p = 0;
    std::memcpy(&p, s.Row(y) + static_cast<size_t>(x) * 4, 4);
    ZorDisplay_UnlockSurface();
    return p & 0xFFFFFF;
  }
  // A pixel of the last frame shown, in the screen's format (0xRRGGBB for 32 bits).
  uint32_t Shown(int x, int y) const {
    const platform::HeadlessBackend::Frame& f = backend_->LastFrame();
    const size_t bytes = static_cast<size_t>(f.layout.bitsPerPixel / 8);
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * bytes;
    uint32_t p = 0;
    if (bytes <= 4 && f.pixels.size() >= at + bytes) std::memcpy(&p, f.pixels.data() + at, bytes);
    return bytes == 4 ? p & 0xFFFFFF : p;
  }
  // Clears the drawing surface and draws `draw` on it as the interface does.
  template <typename F>
  static void Draw(F draw) {
    ZorDisplay_LockSurface();
    CDirectDrawSurface& s = *ZorDisplay_GetSurface();
    for (uint32_t y = 0; y < s.height; ++y) std::memset(s.Row(static_cast<int32_t>(y)), 0, size_t{s.width} * 4);
    ZorSpr_SetSurface(s);
    draw();
    ZorDisplay_UnlockSurface();
  }
};

}  // namespace testsupport
