// Tests of interface pages and menus: the interpreter's fixture (name table, display open at
// 1024 x 768 in 16 bits, DVD edition), the sprite library on the display, the menu surface made,
// and helpers that write menu sprite files and pages and move and press the mouse.
#pragma once

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "gfx/SprBinding.h"
#include "gfx/Surface.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "tests/support/InterpFixture.h"
#include "tests/support/SprLibrary.h"
#include "tests/support/WrittenOnce.h"
#include "tests/writers/FontTxt.h"
#include "tests/writers/MenuSample.h"
#include "tests/writers/PageFile.h"
#include "tests/writers/SprWriter.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "ui/ZorFont.h"
#include "platform/Gdi.h"
#include "ui/ZorSpr.h"

namespace testsupport {

class MenuTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ZorConfig_Get().logFile = true;
    // The fonts of the text language "gbr": the sample's font.txt in DejaVu.
    platform::gdi::ResetForTests();
    platform::gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
    ZorMain_SetSubtitleLanguage("gbr");
    WriteFonts("gbr");
    ZorFont_MainInit();
    Spr_SetCpuProbe(PentiumMmxProbe);
    MakeMenuSurface();
    ZorWarp_ResetMouse();
  }
  void TearDown() override {
    Element_GetMenuSurface().Free();
    ZorFont_MainClose();
    ZorFont_SetTextArea(nullptr, 0, 0, 0, 0, 0, 0);
    platform::gdi::ResetForTests();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    InterpTest::TearDown();
  }

  static void MakeMenuSurface() {
    CMipMapSurface& menu = Element_GetMenuSurface();
    menu.Create(static_cast<uint32_t>(ZorDisplay_GetScreenWidth()), static_cast<uint32_t>(ZorDisplay_GetScreenHeight()),
                ZorDisplay_GetPixelFormat(), 0, 1);
    menu.Lock(0);
    ZorSpr_SetSurface(menu);
    menu.Unlock();
  }

  // The sample's font.txt and its fonts in a text language's folder.
  void WriteFonts(const std::string& language) {
    const std::string text = Disk(ZorFile_GetTextPathLang(CString(language + "\\"), ""));
    Write(text + "font.txt", fixtures::FontTxtText(fixtures::SampleFontTxt()));
    for (const char* file : {ZOR_DEJAVU_SANS, ZOR_DEJAVU_SANS_BOLD})
      std::filesystem::copy_file(file, folder_.Path() + "/" + text + std::filesystem::path(file).filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
  }

  static std::string Disk(const CString& path) {
    std::string disk(path.c_str());
    for (char& c : disk)
      if (c == '\\') c = '/';
    return disk;
  }
  // A menu sprite file of the given width's folder (0: the screen's).
  void WriteMenuSpr(const std::string& name, const std::vector<fixtures::SprPicture>& sprites, int width = 0,
                    bool origins = false) {
    fixtures::SprBankOptions options;
    options.pixels = fixtures::SprPixels::k32;
    options.origins = origins;
    const CString path = ZorFile_GetMenuSprPathWidth(CString(name + ".spr"), width ? width : ZorDisplay_GetScreenWidth());
    const std::vector<uint8_t> bytes = fixtures::SprBankFile(sprites, options);
    Write(Disk(path), std::string(bytes.begin(), bytes.end()));
  }
  // The sample's page `desc` written under `root`: its description, its sprites in the three width
  // folders and its texts file in `language`.
  static bool WriteSamplePageInto(const std::string& root, const std::string& desc, const std::string& language) {
    const std::string at = root + "/";
    bool ok = fixtures::WriteTextFile(at + Disk(ZorFile_GetMenuDescPath(CString(desc + ".zor"))),
                                      fixtures::PageDescText(fixtures::SampleMenuPage(desc)));
    for (int width : {640, 800, 1024})
      for (const fixtures::NamedSprites& named : SampleSprites(desc, width)) {
        const std::vector<uint8_t> bytes =
            fixtures::SprBankFile(named.sprites, fixtures::SampleMenuBankOptions(named.origins));
        ok = fixtures::WriteTextFile(at + Disk(ZorFile_GetMenuSprPathWidth(CString(named.name + ".spr"), width)),
                                     std::string(bytes.begin(), bytes.end())) && ok;
      }
    if (desc == "i_load") return ok;
    const std::string texts = desc == "i_langue_full" ? "i_langue" : desc;
    return fixtures::WriteTextFile(at + Disk(ZorFile_GetTextPathLang(CString(language + "\\"), CString(texts + ".txt"))),
                                   fixtures::PageTextsText(fixtures::SampleMenuPage(desc, language))) && ok;
  }
  // The same in the test's folder.
  void WriteSamplePage(const std::string& desc, const std::string& language = "gbr") {
    ASSERT_TRUE(WriteSamplePageInto(folder_.Path(), desc, language));
  }
  // Every sample page. Its banks take seconds to make under the sanitizers: they are written once
  // per build of the test program for the folders this edition reads them from, then copied.
  void WriteSamplePages() {
    std::string folders;
    for (int width : {640, 800, 1024}) folders += Disk(ZorFile_GetMenuSprPathWidth("", width)) + ";";
    folders += Disk(ZorFile_GetMenuDescPath("")) + ";" + Disk(ZorFile_GetTextPathLang("gbr\\", ""));
    ASSERT_TRUE(CopyOfWrittenFolder("menu-pages-" + std::to_string(std::hash<std::string>{}(folders)), folder_.Path(),
                                    [](const std::string& dir) {
                                      for (const std::string& desc : fixtures::SampleMenuPageNames())
                                        if (!WriteSamplePageInto(dir, desc, "gbr")) return false;
                                      return true;
                                    }));
  }
  // The sample's sprite files, made once per width and page.
  static const std::vector<fixtures::NamedSprites>& SampleSprites(const std::string& desc, int width) {
    static std::map<std::pair<std::string, int>, std::vector<fixtures::NamedSprites>> made;
    auto found = made.find({desc, width});
    if (found == made.end())
      found = made.emplace(std::make_pair(desc, width), fixtures::SampleMenuSprites(desc, width)).first;
    return found->second;
  }

  // A colour per frame that stays distinct on 16-bit surfaces.
  static uint32_t FrameColour(int i) { return 0xFF002030u | (static_cast<uint32_t>(8 + 8 * (i % 31)) << 16); }
  // `count` frames of w x h, frame i filled with FrameColour(i).
  static std::vector<fixtures::SprPicture> Frames(int count, uint32_t w, uint32_t h) {
    std::vector<fixtures::SprPicture> frames;
    for (int i = 0; i < count; ++i) frames.push_back(fixtures::SprPicture::Filled(w, h, FrameColour(i)));
    return frames;
  }
  // The frame whose colour the menu surface shows at (x, y), -1 for none of the first 31.
  static int FrameAt(int32_t x, int32_t y) {
    for (int f = 0; f < 31; ++f)
      if (MenuPixel(x, y) == PackColor(Element_GetMenuSurface().format, FrameColour(f))) return f;
    return -1;
  }
  // A page read from a described layout (descriptions only, or with texts).
  static void Read(CInterface& page, const fixtures::PageLayout& layout, bool texts = true) {
    page.ReadDesc(fixtures::PageDescText(layout), "page.zor");
    if (texts) page.ReadTexts(fixtures::PageTextsText(layout), "page.txt");
  }

  static void Point(int32_t x, int32_t y) {
    ZorWarp_Mouse().cursorX = x;
    ZorWarp_Mouse().cursorY = y;
  }
  static void Press() {
    ZorWarp_Mouse().leftHeld = true;
    ZorNav_State().clickPending = true;
  }
  static void Release() { ZorWarp_Mouse().leftHeld = false; }
  static void ClearClick() {
    ZorWarp_Mouse().leftHeld = false;
    ZorNav_State().clickPending = false;
  }
  // A whole click at (x, y): press, release, as the page sees it on the frame after.
  static void ClickAt(int32_t x, int32_t y) {
    Point(x, y);
    Press();
    Release();
  }

  // The raw pixel of the menu surface at (x, y).
  static uint32_t MenuPixel(int32_t x, int32_t y) {
    const CMipMapSurface& s = Element_GetMenuSurface();
    const uint32_t bpp = s.format.bitsPerPixel / 8;
    const uint8_t* p = s.buffer + (static_cast<size_t>(y) * static_cast<size_t>(s.pitch) + static_cast<size_t>(x)) * bpp;
    uint32_t v = 0;
    std::memcpy(&v, p, bpp);
    return v;
  }
};

}  // namespace testsupport
