// The menus on the sample's pages: the start page's profiles and new games, the main page, the
// Escape key in each mode and its counter, the key listeners, the start-up logos, the credits,
// the sound sliders, the option page, the language page and the load and save pages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/DirectInput.h"
#include "app/KeyTables.h"
#include "app/ZorCD.h"
#include "app/ZorConfig.h"
#include "app/ZorError.h"
#include "media/ZorSound.h"
#include "platform/DirectDraw.h"
#include "platform/Gdi.h"
#include "scenario/DefName.h"
#include "scenario/ZorSave.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/MenuFixture.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/MenuSample.h"
#include "tests/writers/ObjectsFile.h"
#include "tests/writers/SaveFile.h"
#include "tests/writers/WamWriter.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSuiveur.h"

namespace {

using fixtures::PageDescText;
using fixtures::PageTextsText;
using fixtures::SampleMenuPage;
namespace gdi = platform::gdi;

struct Ended {
  int code;
};
[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

class MenuFlowTest : public testsupport::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    Menu_Reset();
    ZorSave_SetProfil(0);
    WriteSamplePages();
    for (int n : {0, 996, 997, 998, 999}) WriteChapter(n, fixtures::SampleChapterLines());
    // The in-game interface's bank, whose arrow is the menus' pointer.
    const std::vector<uint8_t> bank = fixtures::SprBankFile(fixtures::SampleInterfaceBank());
    Write(Disk(ZorFile_GetSprPath("Interface.spr")), std::string(bank.begin(), bank.end()));
    ZorInterfaceJeu_MainInit();
    Menu_MainInit();
    ZorMain_SetMode(7);
  }
  void TearDown() override {
    Menu_Reset();
    ZorInterfaceJeu_ClearCurseur();
    ZorInterfaceJeu_MainClose();
    ZorSave_SetProfil(0);
    MenuTest::TearDown();
  }
  static CElementInterface* E(MenuPage p, const char* name) { return Menu_GetPage(p).GetElement(name); }
  // A click on the middle of a page's element, seen by the next frame.
  static void ClickOn(MenuPage p, const char* name) {
    CElementInterface* e = E(p, name);
    ASSERT_NE(e, nullptr) << name;
    int64_t left = 0, top = 0;
    ASSERT_TRUE(e->GetPlace(left, top)) << name;
    ClickAt(static_cast<int32_t>(left + e->w / 2), static_cast<int32_t>(top + e->h / 2));
  }
  static void Frame() { Menu_Continue(); }
  // A save the loader takes in slot `slot` of the current profile: view 1 of a scene that holds it.
  void WriteGoodSave(int slot, const std::string& date) {
    const std::vector<uint8_t> scene = fixtures::WamBytes(fixtures::WamViewsScene({1}));
    Write(Disk(ZorFile_GetWamPath("village.wam")), std::string(scene.begin(), scene.end()));
    fixtures::SaveFileState state;
    state.dateAndTime = date;
    Write(Disk(ZorSave_GameSavePath(slot)), fixtures::SaveFileText(state));
  }
  template <typename F>
  static int EndsWith(F body) {
    CApplication::SetOnTerminate(nullptr);
    const CApplication::ExitFunction previous = CApplication::SetExitFunction(&ThrowEnd);
    int code = -1;
    try {
      body();
    } catch (const Ended& e) {
      code = e.code;
    }
    CApplication::SetExitFunction(previous);
    RegisterApplicationCallbacks();
    ZorError_ClearFatal();
    return code;
  }
};

TEST_F(MenuFlowTest, PagesLoadAtStartUp) {
  EXPECT_EQ(Menu_State().subState, 0);
  EXPECT_EQ(Menu_GetPage(MenuPage::kDebut).elements.size(), 7u);
  EXPECT_EQ(E(MenuPage::kDebut, "BT_LOAD1")->Bulle(), "Play as profile 1");
  // The disc-change page's four elements are pointed, their tooltips ready.
  for (const char* name : {"CD_FOND", "DVD512_FOND", "DVD1024_FOND", "DVDRETURN_FOND"}) EXPECT_TRUE(E(MenuPage::kCdChange, name)->pointed);
  EXPECT_EQ(Element_GetMenuSurface().width, 1024u);
  EXPECT_TRUE(Logged("sprites interface 1024x768 depth 16"));
  // Another start-up in the process reads each page afresh.
  Menu_MainInit();
  EXPECT_EQ(Menu_GetPage(MenuPage::kDebut).elements.size(), 7u);
}

// The presented frame's pixel at (x, y), in the display's format.
uint32_t ScreenPixel(const platform::HeadlessBackend& backend, int x, int y) {
  const platform::HeadlessBackend::Frame& f = backend.LastFrame();
  const size_t bpp = static_cast<size_t>(f.layout.bitsPerPixel / 8);
  uint32_t v = 0;
  std::memcpy(&v, f.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * bpp, bpp);
  return v;
}

TEST_F(MenuFlowTest, ThePointerIsTheInterfacesArrowDrawnOverThePage) {
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorSprite, 29);
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorBank, ZorInterfaceJeu_GetSprBank());
  Point(40, 100);  // over the start page's background
  Frame();
  const CPixelFormat& f = ZorDisplay_GetPixelFormat();
  EXPECT_EQ(ScreenPixel(*backend_, 41, 105), PackColor(f, 0xFFFFFFFFu));  // inside the arrow
  EXPECT_EQ(ScreenPixel(*backend_, 40, 100), PackColor(f, 0xFF000000u));  // its tip
  EXPECT_EQ(ScreenPixel(*backend_, 50, 102), MenuPixel(50, 102));         // beside it: the page
  // The page itself stays without pointer.
  EXPECT_NE(MenuPixel(41, 105), PackColor(Element_GetMenuSurface().format, 0xFFFFFFFFu));
  // Whatever the game's pointer was, the menus opened from the game show the arrow.
  ZorInterfaceJeu_ClearCurseur();
  ZorMain_SetMode(3);
  Menu_Escape();
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorSprite, 29);
}

// A menu frame allocates nothing: the main page with a tooltip shown and the pointer drawn.
TEST_F(MenuFlowTest, AThousandMainPageFramesAllocateNothing) {
  ZorSave_SetProfil(1);
  Menu_State().subState = 1;
  CElementInterface* load = E(MenuPage::kPrinc, "BT_LOAD");
  int64_t left = 0, top = 0;
  ASSERT_TRUE(load->GetPlace(left, top));
  Point(static_cast<int32_t>(left + 20), static_cast<int32_t>(top + 20));
  for (int i = 0; i < 30; ++i) {
    backend_->AdvanceClock(0.03);
    Frame();
  }
  ASSERT_TRUE(Element_GetBulleShown());
  EXPECT_EQ(testsupport::CountAllocations([&] {
              for (int i = 0; i < 1000; ++i) {
                backend_->AdvanceClock(0.03);
                Frame();
              }
            }),
            0);
  EXPECT_TRUE(Element_GetBulleShown());
}

// A picture composed the way the menus draw theirs, in the display's pixel format, each layer over
// the ones before: the page writer's sprites and the interface's arrow, the tooltip's box, texts
// drawn by the text device.
class Composed {
 public:
  Composed(int32_t width, int32_t height, const CPixelFormat& format)
      : width_(width), height_(height), format_(format), bytes_(format.BytesPerPixel()),
        pixels_(static_cast<size_t>(width) * static_cast<size_t>(height) * bytes_, 0) {}

  void Put(int64_t x, int64_t y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const uint32_t v = PackColor(format_, argb);
    std::memcpy(&pixels_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * bytes_], &v,
                bytes_);
  }
  // The opaque pixels of a picture whose top-left corner is at (x, y).
  void Picture(const fixtures::SprPicture& p, int64_t x, int64_t y) {
    for (uint32_t py = 0; py < p.height; ++py)
      for (uint32_t px = 0; px < p.width; ++px) {
        const uint32_t c = p.pixels[size_t{py} * p.width + px];
        if ((c >> 24) != 0) Put(x + px, y + py, c);
      }
  }
  // The tooltip's box around `r`: filled, a darker inner line down its right edge, and two rings
  // lit at the top and left, shaded at the bottom and right.
  void TooltipBox(const gdi::RECT& r) {
    for (int64_t y = r.top; y <= r.bottom; ++y)
      for (int64_t x = r.left; x <= r.right; ++x) Put(x, y, kBulleFill);
    for (int64_t y = r.top; y < r.bottom; ++y) Put(r.right, y, kBulleInner);
    for (int64_t i = 1; i <= 2; ++i) {
      const int64_t l = r.left - i, t = r.top - i, rr = r.right + i, b = r.bottom + i;
      for (int64_t y = t; y <= b; ++y) Put(l, y, kBulleLight);
      for (int64_t x = l; x <= rr; ++x) Put(x, t, kBulleLight);
      for (int64_t y = t; y <= b; ++y) Put(rr, y, kBulleDark);
      for (int64_t x = l; x <= rr; ++x) Put(x, b, kBulleDark);
    }
  }
  // Where the text device puts `text` in the font `id` from the corner of `area`.
  gdi::RECT Measure(const char* id, const std::string& text, gdi::RECT area) {
    platform::dd::TextDevice dc = Device(id);
    gdi::DrawTextA(&dc, text.c_str(), -1, &area, kTextFormat | gdi::DT_CALCRECT);
    return area;
  }
  // `text` in white as the text device draws it in the font `id` inside `area`, its last line at
  // the area's bottom.
  void TextAtBottom(const char* id, const std::string& text, gdi::RECT area) {
    const gdi::RECT measured = Measure(id, text, area);
    area.top = area.bottom - (measured.bottom - measured.top);
    platform::dd::TextDevice dc = Device(id);
    gdi::DrawTextA(&dc, text.c_str(), -1, &area, kTextFormat);
  }

  // How many pixels differ from rows of pixels `pitch` bytes apart; the first three are reported.
  int Differences(const uint8_t* pixels, size_t pitch) const {
    int wrong = 0;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        const size_t at = static_cast<size_t>(x) * bytes_;
        const uint8_t* mine = &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) * bytes_ + at];
        if (std::memcmp(mine, pixels + static_cast<size_t>(y) * pitch + at, bytes_) != 0 && ++wrong <= 3)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs from the composed picture";
      }
    return wrong;
  }
  int Differences(const platform::HeadlessBackend::Frame& frame) const {
    EXPECT_EQ(frame.width, width_);
    EXPECT_EQ(frame.height, height_);
    if (frame.width != width_ || frame.height != height_) return -1;
    return Differences(frame.pixels.data(), static_cast<size_t>(width_) * bytes_);
  }

 private:
  static constexpr uint32_t kTextFormat = gdi::DT_NOPREFIX | gdi::DT_NOCLIP | gdi::DT_WORDBREAK;

  platform::dd::TextDevice Device(const char* id) {
    platform::dd::TextDevice dc;
    dc.pixels = pixels_.data();
    dc.pitch = width_ * static_cast<int32_t>(bytes_);
    dc.width = static_cast<uint32_t>(width_);
    dc.height = static_cast<uint32_t>(height_);
    dc.format.bitCount = format_.bitsPerPixel;
    dc.format.rMask = format_.redMask;
    dc.format.gMask = format_.greenMask;
    dc.format.bMask = format_.blueMask;
    gdi::SelectObject(&dc, ZorFont_GetFont(id));
    gdi::SetBkMode(&dc, gdi::TRANSPARENT);
    gdi::SetTextColor(&dc, 0xFFFFFF);
    return dc;
  }

  int32_t width_, height_;
  CPixelFormat format_;
  size_t bytes_;
  std::vector<uint8_t> pixels_;
};

// The page writer's picture for an element of a sample page: frame `frame` of its sprite, at the
// sprite's origin.
void PutWritersSprite(Composed& picture, const std::vector<fixtures::NamedSprites>& sprites,
                      const fixtures::PageElement& e, int frame) {
  for (const fixtures::NamedSprites& named : sprites) {
    if (named.name != e.nomspr) continue;
    const fixtures::SprPicture& p = named.sprites.at(static_cast<size_t>(frame));
    picture.Picture(p, p.originX, p.originY);
    return;
  }
  ADD_FAILURE() << "no sprite " << e.nomspr;
}

// The start page's picture is its sprites as the page writer made them: the background, then each
// button's first frame at its origin, in the description's order.
TEST_F(MenuFlowTest, TheStartPageIsComposedOfTheWritersSprites) {
  Point(5, 5);  // on the background only
  Frame();
  const CMipMapSurface& menu = Element_GetMenuSurface();
  Composed expected(1024, 768, menu.format);
  for (const fixtures::PageElement& e : SampleMenuPage("i_debut").elements)
    PutWritersSprite(expected, SampleSprites("i_debut", 1024), e, 0);
  EXPECT_EQ(expected.Differences(menu.buffer, static_cast<size_t>(menu.pitch) * menu.format.BytesPerPixel()), 0);
}

// The main page with a button's tooltip, as the screen shows it: the page's sprites, the pointed
// button in its second frame, the tooltip's box beside the pointer sized to the text as the text
// device measures it, the text, and the interface's arrow over all of it.
TEST_F(MenuFlowTest, TheMainPageWithATooltipIsComposedOfTheWritersSpritesAndTheTextDevice) {
  ZorSave_SetProfil(1);
  Menu_State().subState = 1;
  int64_t left = 0, top = 0;
  CElementInterface* load = E(MenuPage::kPrinc, "BT_LOAD");
  ASSERT_TRUE(load->GetPlace(left, top));
  const int32_t px = static_cast<int32_t>(left + load->w / 2), py = static_cast<int32_t>(top + load->h / 2);
  Point(px, py);
  for (int i = 0; i < 30; ++i) {
    backend_->AdvanceClock(0.03);
    Frame();
  }
  ASSERT_TRUE(Element_GetBulleShown());
  Composed expected(1024, 768, ZorDisplay_GetPixelFormat());
  for (const fixtures::PageElement& e : SampleMenuPage("i_princ").elements)
    PutWritersSprite(expected, SampleSprites("i_princ", 1024), e, e.nomref == "BT_LOAD" ? 1 : 0);
  // The box: 50 pixels right of the pointer, as large as the text, and lifted clear of the
  // button's label to end 4 pixels above the button.
  const std::string tip = "Load a saved game";
  gdi::RECT box = expected.Measure(
      "ZorFont_Bulle", tip, {px + 50, py - 20, px + 50 + 20 * static_cast<int32_t>(tip.size()) - 1, py - 3});
  const int32_t lift = box.bottom - (static_cast<int32_t>(top) - 4);
  box.top -= lift;
  box.bottom -= lift;
  EXPECT_EQ(Element_GetBulleRect(), CRectangle(box.left, box.top, box.right, box.bottom));
  expected.TooltipBox(box);
  // The text inside the box it was measured for.
  expected.TextAtBottom("ZorFont_Bulle", tip, box);
  expected.Picture(fixtures::SampleInterfaceBank().at(29), px, py);
  EXPECT_EQ(expected.Differences(backend_->LastFrame()), 0);
}

// The load page with one save, as the screen shows it: the page's sprites, the save's frame and
// the thumbnail centred in it, the labels beside the four thumbnail places (the save's date, "..."
// for the empty ones) and the arrow.
TEST_F(MenuFlowTest, TheLoadPageIsComposedOfTheWritersSpritesTheThumbnailAndTheTextDevice) {
  ZorSave_SetProfil(1);
  const CString save = ZorSave_GameSavePath(1);
  fixtures::SaveFileState state;
  state.dateAndTime = "12/14/26 18:30:05";
  Write(Disk(save), fixtures::SaveFileText(state));
  fixtures::SprPicture thumbnail = fixtures::SprPicture::Filled(85, 65, 0);
  for (uint32_t y = 0; y < thumbnail.height; ++y)
    for (uint32_t x = 0; x < thumbnail.width; ++x) thumbnail.At(x, y) = 0xFF000000u | (x * 3) << 16 | (y * 3) << 8 | 0x40;
  fixtures::SprBankOptions options;
  options.pixels = fixtures::SprPixels::k32;
  const std::vector<uint8_t> bank = fixtures::SprBankFile({thumbnail}, options);
  Write(Disk(ZorSave_ThumbnailPath(save)), std::string(bank.begin(), bank.end()));
  Menu_State().subState = 1;
  ClickOn(MenuPage::kPrinc, "BT_LOAD");
  Frame();
  ASSERT_EQ(Menu_State().subState, 2);
  Point(700, 600);  // on the background
  for (int i = 0; i < 4; ++i) Frame();  // set-up, labels and the thumbnail named, then drawn
  ASSERT_NE(E(MenuPage::kLoad, "SPR_SAVE1")->sprite, nullptr);

  // A thumbnail's place: centred in the frame of its slot, where the writer's sprite puts it.
  auto thumbnailPlace = [](int k, int64_t& x, int64_t& y) {
    for (const fixtures::NamedSprites& named : SampleSprites("i_load", 1024))
      if (named.name == "i_load_backspr" + std::to_string(k)) {
        const fixtures::SprPicture& frame = named.sprites.at(0);
        x = frame.originX + (static_cast<int64_t>(frame.width) - kMenuThumbnailWidth) / 2;
        y = frame.originY + (static_cast<int64_t>(frame.height) - kMenuThumbnailHeight) / 2;
        return true;
      }
    return false;
  };
  Composed expected(1024, 768, ZorDisplay_GetPixelFormat());
  for (const fixtures::PageElement& e : SampleMenuPage("i_load").elements) {
    if (e.type == "CLICK_TEXT") continue;  // zones, never drawn
    if (e.nomref == "SPR_SAVE1") {
      int64_t x = 0, y = 0;
      EXPECT_TRUE(thumbnailPlace(1, x, y));
      expected.Picture(thumbnail, x, y);
    } else if (e.nomref == "BACKSPR_SAVE1" || e.nomref.compare(0, 7, "BACKSPR") != 0) {
      if (!e.nomspr.empty()) PutWritersSprite(expected, SampleSprites("i_load", 1024), e, 0);
    }
  }
  for (const fixtures::PageElement& e : SampleMenuPage("i_load").elements) {
    if (e.nomref.compare(0, 8, "SPR_SAVE") != 0) continue;
    // Each label keeps to the right of its thumbnail's place, its last line 25 pixels above the
    // thumbnail's bottom; an empty slot's "..." takes the place a thumbnail would.
    int64_t x = 0, y = 0;
    ASSERT_TRUE(thumbnailPlace(e.nomref[8] - '0', x, y));
    const bool saved = e.nomref == "SPR_SAVE1";
    const int32_t right = static_cast<int32_t>(x) + kMenuThumbnailWidth, top = static_cast<int32_t>(y);
    const int32_t bottom = top + kMenuThumbnailHeight;
    expected.TextAtBottom("ZorFont_Default", saved ? state.dateAndTime : "...", {right + 20, top, right + 198, bottom - 25});
  }
  expected.Picture(fixtures::SampleInterfaceBank().at(29), 700, 600);
  EXPECT_EQ(expected.Differences(backend_->LastFrame()), 0);
}

TEST_F(MenuFlowTest, EscapeBeforeAProfileGreysTheGameButtons) {
  Menu_Escape();
  EXPECT_EQ(Menu_State().subState, 1);
  EXPECT_EQ(Menu_State().returnMode, 7);
  EXPECT_EQ(ZorMain_GetMode(), 7);
  for (const char* name : {"BT_LOAD", "BT_SAVE", "BT_BACK"}) {
    EXPECT_FALSE(E(MenuPage::kPrinc, name)->selectable) << name;
    EXPECT_FALSE(E(MenuPage::kPrinc, name)->clickable) << name;
  }
  EXPECT_TRUE(E(MenuPage::kPrinc, "BT_OUTIL")->clickable);
  // Escape on that main page goes back to the start page.
  Menu_Escape();
  Frame();
  EXPECT_EQ(Menu_State().subState, 0);
  EXPECT_EQ(ZorMain_GetMode(), 7);
}

TEST_F(MenuFlowTest, NewGamesStartAtTheProfilesChapter) {
  struct Case {
    const char* button;
    int profile;
    int chapter;
  } cases[] = {{"BT_LOAD1", 1, 0}, {"BT_LOAD3", 3, 998}, {"BT_LOAD5", 5, 996}};
  for (const Case& c : cases) {
    ZorMain_SetMode(7);
    Menu_ReloadAllSpr();  // as Escape does when the menus open again
    Menu_State().subState = 0;
    Menu_State().stepState = 0;
    Var("GAMEOVER") = 1;
    // What the last game held goes; the chapter's start gives its own.
    ZorInventaire_AddObjet(DefName_GetIdNameCool(kDefObjets, "ANNEAU"), 14);
    ZorSuiveur_Add("GARDE");
    ClickOn(MenuPage::kDebut, c.button);
    Frame();
    EXPECT_EQ(ZorMain_GetMode(), 3) << c.button;
    ASSERT_FALSE(ZorInventaire_CopyList().empty());
    EXPECT_EQ(std::string(ZorInventaire_CopyList()[0].name), "PAIN");
    EXPECT_FALSE(ZorInventaire_HasObjet(DefName_GetIdNameCool(kDefObjets, "ANNEAU")));
    ASSERT_EQ(ZorSuiveur_GetList().size(), 2u);
    EXPECT_EQ(std::string(ZorSuiveur_GetList()[0].name), "GUIDE");
    EXPECT_EQ(ZorSave_GetProfil(), c.profile);
    EXPECT_EQ(Interp_GetCurrentChapter(), c.chapter);
    EXPECT_EQ(Var("CHAPTER"), c.chapter);
    EXPECT_EQ(Var("GAMEOVER"), 0);
    EXPECT_EQ(Var("LIMITEANGLEWARPY"), 50);
    EXPECT_EQ(ZorConfig_Get().runningProfile, c.profile - 1);
    EXPECT_EQ(Menu_State().saveName, "Rien");
    EXPECT_TRUE(Logged("Return to game demande"));
    // The main page's game buttons are there once a profile is set.
    EXPECT_TRUE(E(MenuPage::kPrinc, "BT_SAVE")->clickable);
  }
}

// SuperCine makes the fifth profile the test start: chapter 666 in test mode, where the
// scenario runs every command at once, even while it waits. Without it, profile 5 is a new game.
TEST_F(MenuFlowTest, SuperCineMakesTheFifthProfileTheTestStart) {
  WriteChapter(666, fixtures::SampleChapterLines());
  struct Case {
    bool superCine;
    int chapter;
  } cases[] = {{false, 996}, {true, 666}};  // in this order: the log keeps the test start's line
  for (const Case& c : cases) {
    SCOPED_TRACE(c.superCine ? "SuperCine" : "no SuperCine");
    ZorConfig_Get().superCine = c.superCine;
    ZorMain_SetMode(7);
    Menu_ReloadAllSpr();
    Menu_State() = MenuState{};
    Interp_SetTestMode(false);
    Interp_ResetWait();
    Var("CREDITS") = 1;
    Interp_Flags[300] = 1;
    ZorInventaire_AddObjet(DefName_GetIdNameCool(kDefObjets, "ANNEAU"), 14);
    ClickOn(MenuPage::kDebut, "BT_LOAD5");
    Frame();
    EXPECT_EQ(ZorMain_GetMode(), 3);
    EXPECT_EQ(ZorSave_GetProfil(), 5);
    EXPECT_EQ(ZorConfig_Get().runningProfile, 4);
    EXPECT_EQ(Interp_GetCurrentChapter(), c.chapter);
    EXPECT_EQ(Var("CHAPTER"), c.chapter);
    EXPECT_EQ(Var("CREDITS"), 0);
    EXPECT_EQ(Interp_Flags[300], 0);
    EXPECT_EQ(Var("LIMITEANGLEWARPY"), 50);
    EXPECT_FALSE(ZorInventaire_HasObjet(DefName_GetIdNameCool(kDefObjets, "ANNEAU")));
    EXPECT_EQ(Menu_IsTestMode(), c.superCine);
    EXPECT_EQ(Logged("Chargement d'un fichier init - Mode 666 HaHaHa !!!"), c.superCine);
    EXPECT_TRUE(Logged("Return to game demande"));
    // A command sent while the scenario waits: queued, or run at once in test mode.
    Interp_Suspend(Interp_GetChapterText());
    Interp_Flags[301] = 0;
    RunOneCommand("(FLAG301=1)", false);
    EXPECT_EQ(Interp_Flags[301], c.superCine ? 1 : 0);
    EXPECT_EQ(Interp_QueuedCount(), c.superCine ? 0u : 1u);
  }
  Interp_ResetWait();
  Interp_SetTestMode(false);
}

TEST_F(MenuFlowTest, AProfileWithSavesLoadsItsLatest) {
  ZorSave_SetProfil(2);
  WriteGoodSave(1, "hier");
  WriteGoodSave(2, "aujourd'hui");
  ZorSave_SetProfil(0);
  ZorInventaire_AddObjet(1, 12);
  ZorSuiveur_Add("GARDE");
  ClickOn(MenuPage::kDebut, "BT_LOAD2");
  Frame();
  EXPECT_TRUE(Logged("Chargement d'une sauvegarde"));
  EXPECT_TRUE(Logged("-- Fin de Load --"));
  // Emptied before the load, which holds no object.
  EXPECT_TRUE(ZorInventaire_CopyList().empty());
  EXPECT_EQ(ZorSave_GetProfil(), 2);
  EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(2));
  EXPECT_EQ(Menu_State().subState, 1);  // Escape in the game shows the main page
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

// A profile none of whose saves the loader takes leaves the start page shown, the running game and
// profile as they were, and tells the player.
TEST_F(MenuFlowTest, AProfileWhoseSavesAreAllRefusedStaysOnTheStartPage) {
  ZorSave_SetProfil(2);
  Write(Disk(ZorSave_GameSavePath(1)), "CurrentCD = 1\nDateAndTime = hier\n");
  Write(Disk(ZorSave_GameSavePath(2)), "CurrentCD = 1\nDateAndTime = aujourd'hui\n");
  ZorSave_SetProfil(1);
  ZorConfig_Get().runningProfile = 0;
  ZorInventaire_AddObjet(1, 12);
  ZorSuiveur_Add("GARDE");
  const size_t followers = ZorSuiveur_GetList().size();
  Interp_Flags[5] = 3;
  ClickOn(MenuPage::kDebut, "BT_LOAD2");
  Frame();
  EXPECT_TRUE(Logged("sauvegarde refusee"));
  EXPECT_EQ(ZorInventaire_CopyList().size(), 1u);
  EXPECT_EQ(ZorSuiveur_GetList().size(), followers);
  EXPECT_EQ(Interp_Flags[5], 3);
  EXPECT_EQ(ZorSave_GetProfil(), 1);
  EXPECT_EQ(ZorConfig_Get().runningProfile, 0);
  EXPECT_EQ(Menu_State().subState, 0);
  EXPECT_EQ(ZorMain_GetMode(), 7);
  EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
  Interp_Flags[5] = 0;
}

// A profile whose most recent save is damaged goes on from the next most recent, whatever their
// slots, and tells the player.
TEST_F(MenuFlowTest, AProfileWhoseMostRecentSaveIsRefusedGoesOnFromTheNextMostRecent) {
  ZorSave_SetProfil(2);
  WriteGoodSave(1, "hier");
  WriteGoodSave(2, "avant-hier");
  Write(Disk(ZorSave_GameSavePath(3)), "CurrentCD = 1\nDateAndTime = aujourd'hui\n");
  for (const auto& [slot, second] : {std::pair{1, 1}, {2, 0}, {3, 2}}) {
    const timespec times[2] = {{1700000000, 0}, {1700000000 + second, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Disk(ZorSave_GameSavePath(slot)).c_str(), times, 0), 0);
  }
  ZorSave_SetProfil(0);
  ClickOn(MenuPage::kDebut, "BT_LOAD2");
  Frame();
  EXPECT_TRUE(Logged("sauvegarde refusee"));
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(ZorSave_GetProfil(), 2);
  EXPECT_EQ(std::string(Menu_State().saveName), std::string(ZorSave_GameSavePath(1)));
  EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
}

// Saves numbered with a gap are listed from the latest, each under its own file name, and a slot
// loads the save it shows; past the list's 256 entries the slots show "..." and load nothing.
TEST_F(MenuFlowTest, TheLoadPageListsSavesWithAGapAndEndsAtItsLastEntry) {
  ZorSave_SetProfil(1);
  WriteGoodSave(1, "1");
  Write(Disk(ZorSave_GameSavePath(3)), "SAVE\r\ndate = 3\r\n");
  Menu_State().subState = 1;
  ClickOn(MenuPage::kPrinc, "BT_LOAD");
  Frame();
  Frame();  // the load page's set-up
  ASSERT_EQ(Menu_State().subState, 2);
  const MenuState& state = Menu_State();
  EXPECT_EQ(state.saveCount, 2);
  int entry = 0;
  for (int n : {3, 1}) {
    const CString path = ZorSave_GameSavePath(n);
    const std::string file = path.substr(path.find_last_of("\\/") + 1);
    EXPECT_EQ(state.saveFiles[static_cast<size_t>(entry)], path) << n;
    EXPECT_EQ(state.thumbnails[static_cast<size_t>(entry)], "save\\" + file) << n;
    EXPECT_EQ(state.labels[static_cast<size_t>(entry)], ZorSave_ReadHeader(path)) << n;
    ++entry;
  }
  EXPECT_EQ(state.saveFiles[2], "");
  EXPECT_EQ(state.labels[2], "...");
  // Scrolled past the last entry: nothing shown, nothing loaded.
  Frame();
  EXPECT_TRUE(E(MenuPage::kLoad, "BACKSPR_SAVE2")->displayed);
  const CString before = state.saveName;
  Menu_State().scroll = kMenuSaveEntries / 4;
  Frame();
  EXPECT_FALSE(E(MenuPage::kLoad, "SPR_SAVE1")->displayed);
  EXPECT_FALSE(E(MenuPage::kLoad, "BACKSPR_SAVE2")->displayed);
  ClickOn(MenuPage::kLoad, "SAVE1");
  Frame();
  EXPECT_EQ(Menu_State().subState, 2);
  EXPECT_EQ(Menu_State().saveName, before);
  // The second slot shows, and loads, the save before the gap.
  Menu_State().scroll = 0;
  ClickOn(MenuPage::kLoad, "SAVE2");
  Frame();
  EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(1));
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

TEST_F(MenuFlowTest, VoiceLanguagesWithoutTheCurrentOneOrWithOnlyOne) {
  CInterface& langue = Menu_GetPage(MenuPage::kLangue);
  ASSERT_EQ(Menu_CountLangues(langue), 2);
  for (const char* code : {"gbr", "fra"})
    std::filesystem::create_directories(folder_.Path() + "/" + Disk(ZorFile_GetVoixPathLang(CString(code) + "\\", "")));
  const CString kept = ZorMain_GetVoiceLanguage();
  // A current language no element names: nothing marked, and a step lands on the first language
  // going on, on the last going back.
  ZorMain_SetVoiceLanguage("xyz");
  Menu_ResetLangueFrames(langue, "LANGUE");
  Menu_MarkLangue(langue);
  EXPECT_EQ(E(MenuPage::kLangue, "LANGUE1")->frame, 5);
  EXPECT_EQ(E(MenuPage::kLangue, "LANGUE2")->frame, 5);
  EXPECT_TRUE(E(MenuPage::kLangue, "BT_LG_UP")->selectable);
  Menu_StepLangue(langue, 1);
  EXPECT_EQ(ZorMain_GetVoiceLanguage(), "gbr");
  ZorMain_SetVoiceLanguage("xyz");
  Menu_StepLangue(langue, -1);
  EXPECT_EQ(ZorMain_GetVoiceLanguage(), "fra");
  // A single voice language greys its two buttons; the text languages' stay.
  E(MenuPage::kLangue, "LANGUE2")->nomref = "OTHER";
  ZorMain_SetVoiceLanguage("gbr");
  Menu_MarkLangue(langue);
  EXPECT_EQ(E(MenuPage::kLangue, "LANGUE1")->frame, 0);
  for (const char* name : {"BT_LG_UP", "BT_LG_DN"}) EXPECT_FALSE(E(MenuPage::kLangue, name)->selectable) << name;
  for (const char* name : {"BT_ST_UP", "BT_ST_DN"}) EXPECT_TRUE(E(MenuPage::kLangue, name)->selectable) << name;
  ZorMain_SetVoiceLanguage(kept);
}

// Leaving the language page reads the objects' names again in the new text language, and comes
// back to the option page without its set-up.
TEST_F(MenuFlowTest, BackFromTheLanguagePageReadsTheObjectNamesInTheNewTextLanguage) {
  for (const char* language : {"gbr", "fra"}) {
    Write(Disk(ZorFile_GetTextPathLang(CString(language) + "\\", "Objects.txt")),
          fixtures::ObjectsTxtText(fixtures::SampleObjectNames(language)));
    for (const std::string& desc : fixtures::SampleMenuPageNames()) WriteSamplePage(desc, language);
    WriteFonts(language);
  }
  const auto nameOf = [](const char* code) {
    for (const InventaireNom& n : ZorInventaire_GetNames())
      if (n.code == code) return std::string(n.text);
    return std::string("(none)");
  };
  ZorInventaire_LoadNames();
  ASSERT_EQ(nameOf("PAIN"), "some bread");
  Menu_State().subState = 6;
  Frame();  // set-up
  ClickOn(MenuPage::kLangue, "BT_ST_DN");
  Frame();
  ASSERT_EQ(ZorMain_GetSubtitleLanguage(), "fra");
  EXPECT_EQ(nameOf("PAIN"), "some bread");  // until the page is left
  ClickOn(MenuPage::kLangue, "BT_BACK");
  Frame();
  EXPECT_EQ(nameOf("PAIN"), "du pain");
  EXPECT_EQ(Menu_State().subState, 5);
  EXPECT_EQ(Menu_State().stepState, 1);
}

TEST_F(MenuFlowTest, MainPageClicksWriteTheConfiguration) {
  ZorSave_SetProfil(1);
  Menu_State().subState = 1;
  const std::string cfg = Disk(CString("Datas\\Zorvania4.cfg"));
  ClickOn(MenuPage::kPrinc, "BT_OUTIL");
  Frame();
  EXPECT_TRUE(Exists(cfg));
  EXPECT_EQ(Menu_State().subState, 4);
  EXPECT_EQ(Menu_State().stepState, 0);
  // Quit shows the start page again.
  Menu_State().subState = 1;
  ClickOn(MenuPage::kPrinc, "BT_QUIT");
  Frame();
  EXPECT_EQ(Menu_State().subState, 0);
  EXPECT_EQ(Menu_State().returnMode, 1);
  EXPECT_EQ(ZorMain_GetMode(), 7);
}

TEST_F(MenuFlowTest, SavesShowTheirThumbnailsAtEveryWidth) {
  // A game in a scene, which the menus save (another profile's save brings it).
  ZorSave_SetProfil(3);
  WriteGoodSave(1, "hier");
  ASSERT_TRUE(ZorSave_Load(ZorSave_GameSavePath(1)));
  ZorSave_SetProfil(1);
  // The installation's save folders: the saves', and the thumbnails' in the 1024 folder.
  for (const CString& f : {ZorFile_GetSavePath(""), ZorFile_GetMenuSprPathWidth("save\\", 1024)})
    std::filesystem::create_directories(folder_.Path() + "/" + Disk(f));
  for (int width : {640, 800, 1024}) {
    SCOPED_TRACE(width);
    ZorDisplay_SetNewScreenSize(width, width * 3 / 4, ZorDisplay_GetPixelFormat());
    MakeMenuSurface();
    Menu_FreeAllSpr();
    // The game's Escape keeps the screen the thumbnail is made from.
    ZorMain_SetMode(3);
    Menu_Escape();
    ASSERT_EQ(Menu_State().subState, 1);
    ClickOn(MenuPage::kPrinc, "BT_SAVE");
    Frame();
    Frame();  // the save page's set-up
    ASSERT_EQ(Menu_State().subState, 8);
    ClickOn(MenuPage::kSave, "BT_YES");
    Frame();
    EXPECT_EQ(Menu_State().subState, 1);
    const CString save = ZorSave_ListSaves();
    ASSERT_NE(save, "Rien");
    // Thumbnails are written into the 1024 folder only.
    EXPECT_TRUE(Exists(Disk(ZorSave_ThumbnailPath(save))));
    ClickOn(MenuPage::kPrinc, "BT_LOAD");
    Frame();
    ASSERT_EQ(Menu_State().subState, 2);
    Frame();  // the load page's set-up
    Frame();  // labels, and the thumbnail's file named
    Frame();  // the thumbnail drawn
    CElementInterface* thumbnail = E(MenuPage::kLoad, "SPR_SAVE1");
    EXPECT_NE(thumbnail->sprite, nullptr);
    EXPECT_TRUE(thumbnail->displayed);
    EXPECT_TRUE(E(MenuPage::kLoad, "BACKSPR_SAVE1")->displayed);
    EXPECT_FALSE(Logged("Il manque"));
    ClickOn(MenuPage::kLoad, "BT_BACK");
    Frame();
    ASSERT_EQ(Menu_State().subState, 1);
  }
}

// 1024 -> 640 -> 1024: leaving the option page reopens the display, the menu surface, the pages'
// sprites of the new width's folder and the interface's bank with the arrow.
TEST_F(MenuFlowTest, TheOptionPageReopensTheDisplayAtTheChosenWidth) {
  Menu_State().subState = 5;
  Frame();  // set-up
  EXPECT_EQ(E(MenuPage::kOption, "BT_RESOLUTION")->frame, 2);
  struct Case {
    int clicks;
    int width;
  } cases[] = {{1, 640}, {2, 1024}};
  for (const Case& c : cases) {
    for (int i = 0; i < c.clicks; ++i) {
      ClickOn(MenuPage::kOption, "BT_RESOLUTION");
      Frame();
    }
    ZorInterfaceJeu_ClearCurseur();
    ClickOn(MenuPage::kOption, "BT_BACK");
    Frame();
    EXPECT_EQ(Menu_State().subState, 1);
    EXPECT_EQ(ZorDisplay_GetScreenWidth(), c.width);
    EXPECT_EQ(Element_GetMenuSurface().width, static_cast<uint32_t>(c.width));
    SprSize size{0, 0};
    Spr_Gett(E(MenuPage::kPrinc, "FOND")->sprite, 0, &size);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(ZorInterfaceJeu_GetView().cursorSprite, 29);
    EXPECT_EQ(Menu_State().pendingResolution, -1);
    ClickOn(MenuPage::kPrinc, "BT_OPTION");
    Frame();
    Frame();  // set-up
    ASSERT_EQ(Menu_State().subState, 5);
  }
}

// The CD edition has only the small textures: their button is greyed and the setting forced; its
// language page greys the voice buttons.
TEST_F(MenuFlowTest, TheCDEditionGreysTheTexturesAndTheVoiceLanguages) {
  ZorMain_SetEdition("CD");
  ZorConfig_Get().warpRes = 1024;
  Menu_State().subState = 5;
  Frame();  // set-up
  CElementInterface* texture = E(MenuPage::kOption, "BT_TEXTURE");
  EXPECT_EQ(texture->frame, 0);
  EXPECT_FALSE(texture->selectable || texture->clickable);
  EXPECT_EQ(ZorConfig_Get().warpRes, 512);
  EXPECT_TRUE(E(MenuPage::kOption, "BT_LANGUE")->selectable);
  ClickOn(MenuPage::kOption, "BT_LANGUE");
  Frame();
  ASSERT_EQ(Menu_State().subState, 6);
  Frame();  // set-up
  for (const char* name : {"BT_LG_UP", "BT_LG_DN"}) EXPECT_FALSE(E(MenuPage::kLangue, name)->selectable) << name;
  for (const char* name : {"BT_ST_UP", "BT_ST_DN"}) EXPECT_TRUE(E(MenuPage::kLangue, name)->selectable) << name;
  ZorMain_SetEdition("");
}

// Leaving the option page of the DVD edition looks for the face its texture size needs.
TEST_F(MenuFlowTest, LeavingTheOptionPageChecksTheDVD) {
  const CString root = ZorFile_GetDiscRoot();
  ZorCD_Reset();
  ZorCD_SetMountsFile(folder_.Path() + "/mounts");
  ZorCD_SetSettings("Language=gbr\nLanguageST=gbr\nDisc = d1\nDisc=d2\n");
  for (const char* d : {"d1", "d2"}) std::filesystem::create_directories(folder_.Path() + "/" + d);
  Write("d2/Zorvania1024.dvd", "marker");
  ZorCD_ListDrives();
  ZorMain_SetEdition("DVD");
  ZorConfig_Get().warpRes = 1024;
  Menu_State().subState = 5;
  Frame();  // set-up
  ClickOn(MenuPage::kOption, "BT_BACK");
  Frame();
  EXPECT_EQ(Menu_State().subState, 1);
  EXPECT_TRUE(Logged("Face DVD 1024 trouvee : d2/"));
  EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), "d2/");
  ZorMain_SetEdition("");
  ZorCD_Reset();
  ZorFile_SetDiscRoot(root);
}

TEST_F(MenuFlowTest, SoundSlidersSetTheVolumesTheMainPageWrites) {
  Menu_State().subState = 4;
  ZorSound_SetVoicesVolume(99);
  Frame();  // set-up
  EXPECT_EQ(E(MenuPage::kOutil, "SL_VOICE")->frame, 14);
  CElementInterface* voice = E(MenuPage::kOutil, "SL_VOICE");
  int64_t left = 0, top = 0;
  ASSERT_TRUE(voice->GetPlace(left, top));
  struct Case {
    int frame;
    int volume;
  } cases[] = {{0, 0}, {3, 20}, {6, 40}, {9, 60}, {12, 80}, {14, 93}};
  for (const Case& c : cases) {
    // The pointer where the slider reads that frame: 400..850 of 1024, 15 frames.
    Point(400 + (c.frame * 450 + 14) / 15, static_cast<int32_t>(top + voice->h / 2));
    ZorWarp_Mouse().leftHeld = true;
    Frame();
    EXPECT_EQ(voice->frame, c.frame);
    EXPECT_EQ(ZorSound_GetVoicesVolume(), c.volume) << c.frame;
  }
  ClearClick();
  Frame();
  ClickOn(MenuPage::kOutil, "BT_BACK");
  Frame();
  ASSERT_EQ(Menu_State().subState, 1);
  ClickOn(MenuPage::kPrinc, "BT_OPTION");
  Frame();
  EXPECT_NE(testsupport::ReadWholeFile(folder_.Path() + "/" + Disk(CString("Datas\\Zorvania4.cfg"))).find("93"), std::string::npos);
}

TEST_F(MenuFlowTest, EscapeByMode) {
  // Topic chooser: nothing.
  ZorMain_SetMode(9);
  Menu_Escape();
  EXPECT_EQ(ZorMain_GetMode(), 9);
  // Dialogue: the click flag skips the reply.
  ZorMain_SetMode(6);
  ZorNav_State().clickPending = false;
  Menu_Escape();
  EXPECT_TRUE(ZorNav_State().clickPending);
  // Panorama: the main page over the game, whose waits for a flag or an animation are forgotten.
  for (const char* wait : {"(WAITFORFLAG=12)", "(WAITFORFINANIMO=CLE,3)"}) {
    const std::string line = wait;
    SetVariables(line.data(), line.data() + line.size());
  }
  ASSERT_EQ(Interp_GetWaitFlag(), 12);
  ASSERT_EQ(Interp_GetWaitAnimNumber(), 3);
  ZorMain_SetMode(3);
  Menu_State().subState = 0;
  Menu_Escape();
  EXPECT_EQ(ZorMain_GetMode(), 7);
  EXPECT_EQ(Menu_State().subState, 1);
  EXPECT_EQ(Menu_State().returnMode, 3);
  EXPECT_EQ(Interp_GetWaitFlag(), -1);
  EXPECT_EQ(Interp_GetWaitAnimId(), -1);
  EXPECT_EQ(Interp_GetWaitAnimNumber(), -1);
  // Start-up logos, before the first one opened: the start page, the Escape counter cleared, and
  // no video or stretch surface closed that was never open.
  ZorMain_SetMode(1);
  Menu_State().subState = 0;
  Menu_AddEscapeCount();
  Menu_Escape();
  EXPECT_EQ(ZorMain_GetMode(), 7);
  EXPECT_EQ(Menu_GetEscapeCount(), 0);
  EXPECT_FALSE(Logged("pas de stretch surface"));
  // Inventory: the main page over the game.
  ZorMain_SetMode(8);
  Menu_State().subState = 0;
  Menu_State().returnMode = 0;
  Menu_Escape();
  EXPECT_EQ(ZorMain_GetMode(), 7);
  EXPECT_EQ(Menu_State().subState, 1);
  EXPECT_EQ(Menu_State().returnMode, 3);
  EXPECT_FALSE(ZorInterfaceJeu_IsInventaireOpen());
}

TEST_F(MenuFlowTest, KeyListenersAndTheEscapeCounter) {
  auto key = [](int code, bool down) {
    LastKey = code;
    KeyState[code] = down ? 1 : 0;
    if (down)
      Menu_OnKeyDown(nullptr);
    else
      Menu_OnKeyUp(nullptr);
  };
  // An Escape already used by the video player is passed over once.
  ZorMain_SetMode(3);
  Menu_AddEscapeCount();
  key(1, true);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Menu_GetEscapeCount(), 0);
  // Released before any frame saw it: the key stays through that frame, then goes.
  key(1, false);
  EXPECT_EQ(Menu_GetLastKey(), KeyIndexFromCode(1));
  Menu_KeysSeen();
  EXPECT_EQ(Menu_GetLastKey(), 0);
  // Released after a frame saw it: at once.
  key(57, true);
  Menu_KeysSeen();
  EXPECT_EQ(Menu_GetLastKey(), KeyIndexFromCode(57));
  key(57, false);
  EXPECT_EQ(Menu_GetLastKey(), 0);
  key(1, true);
  EXPECT_EQ(ZorMain_GetMode(), 7);
  key(1, false);
  // Space in a video asks for a skip.
  ZorMain_SetMode(5);
  key(57, true);
  EXPECT_TRUE(Menu_GetVideoSkip());
  EXPECT_EQ(Menu_GetLastKey(), KeyIndexFromCode(57));
  key(57, false);
  Menu_SetVideoSkip(false);
  // The boost key follows the key the layout gives index 121.
  const int32_t boost = KeyCodeFromIndex(121);
  ASSERT_GT(boost, 0);
  key(boost, true);
  EXPECT_TRUE(Menu_GetBoostKey());
  key(boost, false);
  EXPECT_FALSE(Menu_GetBoostKey());
}

TEST_F(MenuFlowTest, LogosWithoutVideosOpenTheStartPage) {
  ZorMain_SetMode(1);
  Menu_State().subState = 5;
  Menu_AddEscapeCount();
  EXPECT_TRUE(Menu_Logos());
  EXPECT_EQ(ZorMain_GetMode(), 7);
  EXPECT_EQ(Menu_State().subState, 0);
  EXPECT_EQ(Menu_GetEscapeCount(), 0);
}

// The logos list is read within its caps: the largest list a game may hold is walked whole, one a
// byte longer is refused, and names beyond the count are left out, each with one warning that names
// the file and the cap.
TEST_F(MenuFlowTest, TheLogosListIsReadWithinItsCaps) {
  const std::string path = Disk(ZorFile_GetTextPath("logos.txt"));
  const auto names = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "nologo" + std::to_string(100000 + i) + ".bik\r\n";
    return text;
  };
  const auto padded = [&](size_t bytes) {
    std::string text = names(kLogosMaxEntries);
    text.insert(0, "//" + std::string(bytes - text.size() - 4, '-') + "\r\n");
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    size_t tried;
    const char* warning;
  };
  const Case cases[] = {
      {"the largest list", padded(kLogosMaxBytes), kLogosMaxEntries, nullptr},
      {"a byte over", padded(kLogosMaxBytes + 1), 0, "au plus 65536"},
      {"a name over", names(kLogosMaxEntries + 1), kLogosMaxEntries, "seuls les 100 premiers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(path, c.text);
    testsupport::CapturedLines().clear();
    ZorMain_SetMode(1);
    EXPECT_TRUE(Menu_Logos());
    EXPECT_EQ(ZorMain_GetMode(), 7);
    size_t tried = 0, warned = 0;
    for (const std::string& line : testsupport::CapturedLines()) {
      tried += line.find("cinematique introuvable") != std::string::npos;
      warned += line.find("logos.txt") != std::string::npos && line.find("cinematique") == std::string::npos;
    }
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(warned, c.warning ? 1u : 0u);
    if (c.warning) {
      EXPECT_TRUE(Logged(c.warning));
    }
  }
}

TEST_F(MenuFlowTest, ScenarioCreditsTurnFivePagesAndReturn) {
  Var("CREDITS") = 1;
  Menu_InitCredits();
  CInterface& credit = Menu_GetPage(MenuPage::kCredit);
  EXPECT_EQ(Menu_State().subState, 9);
  ASSERT_NE(credit.current, nullptr);
  EXPECT_EQ(credit.current->nomref, "PAGE0");
  EXPECT_TRUE(E(MenuPage::kCredit, "IMGFOND1")->displayed);
  EXPECT_FALSE(E(MenuPage::kCredit, "IMGFOND2")->displayed);
  EXPECT_EQ(E(MenuPage::kCredit, "PAGE1")->font, "ZorFont_Titre");
  EXPECT_EQ(E(MenuPage::kCredit, "PAGE2")->font, "ZorFont_Credit");
  EXPECT_EQ(E(MenuPage::kCredit, "PAGE2")->textRight, 614);
  std::vector<int> backgrounds;
  for (int turn = 1; turn <= 4; ++turn) {
    backend_->AdvanceClock(3.01);
    Frame();
    EXPECT_EQ(Menu_GetCreditPagesShown(), turn);
    EXPECT_EQ(credit.current->nomref, "PAGE" + CString(turn));
    backgrounds.push_back(Menu_State().background);
  }
  EXPECT_EQ(backgrounds, (std::vector<int>{1, 2, 2, 3}));
  // Just under 3 seconds: no turn.
  backend_->AdvanceClock(2.9);
  Frame();
  EXPECT_EQ(credit.current->nomref, "PAGE4");
  // A click turns at once: the fifth turn comes back to the start page.
  ClickAt(10, 10);
  Frame();
  EXPECT_EQ(Menu_State().subState, 0);
  EXPECT_EQ(Var("CREDITS"), 0);
}

// A link that leads nowhere, or a chain that never comes back to "PAGE0", ends the round as
// "PAGE0" does: the scenario's credits go back to the start page, the others start again.
TEST_F(MenuFlowTest, CreditLinksThatNeverComeBackEndTheRound) {
  struct Case {
    const char* page;
    const char* link;
    int turns;     // the turn that ends the round
    const char* last;  // the page shown before it
  };
  const Case cases[] = {{"PAGE2", "", 3, "PAGE2"}, {"PAGE2", "NOWHERE", 3, "PAGE2"}, {"PAGE4", "PAGE1", 15, "PAGE2"}};
  CInterface& credit = Menu_GetPage(MenuPage::kCredit);
  ASSERT_EQ(credit.elements.size(), 15u);
  for (const Case& c : cases) {
    for (int scenario : {1, 0}) {
      SCOPED_TRACE(std::string(c.page) + " -> '" + c.link + "', scenario " + std::to_string(scenario));
      CElementInterface* page = E(MenuPage::kCredit, c.page);
      const CString kept = page->link;
      page->link = c.link;
      Var("CREDITS") = scenario;
      Menu_InitCredits();
      for (int turn = 1; turn < c.turns; ++turn) {
        backend_->AdvanceClock(3.01);
        Frame();
      }
      EXPECT_EQ(Menu_State().subState, 9);
      EXPECT_EQ(credit.current->nomref, c.last);
      backend_->AdvanceClock(3.01);
      Frame();
      if (scenario == 1) {
        EXPECT_EQ(Menu_State().subState, 0);
        EXPECT_EQ(Var("CREDITS"), 0);
      } else {
        EXPECT_EQ(Menu_State().subState, 9);
        EXPECT_EQ(credit.current->nomref, "PAGE0");
        EXPECT_EQ(Menu_GetCreditPagesShown(), 0);
      }
      page->link = kept;
    }
  }
}

// Without "PAGE0" there is nothing to turn: the scenario's credits go back at their first turn.
TEST_F(MenuFlowTest, CreditsWithoutTheirFirstPage) {
  E(MenuPage::kCredit, "PAGE0")->nomref = "PAGEX";
  for (int scenario : {0, 1}) {
    Var("CREDITS") = scenario;
    Menu_InitCredits();
    EXPECT_EQ(Menu_GetPage(MenuPage::kCredit).current, nullptr);
    backend_->AdvanceClock(3.01);
    Frame();
    EXPECT_EQ(Menu_State().subState, scenario == 1 ? 0 : 9) << scenario;
  }
  EXPECT_EQ(Var("CREDITS"), 0);
}

TEST_F(MenuFlowTest, QuitFromTheStartPageEndsAfterTheCreditsWithEscape) {
  ClickOn(MenuPage::kDebut, "BT_QUIT");
  Frame();
  EXPECT_EQ(Menu_State().subState, 9);
  // Credits from the start page go round.
  for (int turn = 0; turn < 7; ++turn) {
    backend_->AdvanceClock(3.5);
    Frame();
  }
  EXPECT_EQ(Menu_State().subState, 9);
  EXPECT_EQ(Menu_GetPage(MenuPage::kCredit).current->nomref, "PAGE2");
  EXPECT_EQ(EndsWith([] { Menu_Escape(); }), 0);
  EXPECT_TRUE(Exists(Disk(CString("Datas\\Zorvania4.cfg"))));
}

// Each row of the sample's language page (a title; an arrow, the languages, an arrow; Back) is
// centred on the screen at every width.
TEST(SampleLanguagePage, RowsAreCentredOnTheScreen) {
  for (int width : {640, 800, 1024}) {
    struct Row {
      int middle, left, right;
    };
    std::vector<Row> rows;
    for (const fixtures::NamedSprites& named : fixtures::SampleMenuSprites("i_langue_full", width)) {
      if (named.name.size() >= 5 && named.name.compare(named.name.size() - 5, 5, "_fond") == 0) continue;
      const fixtures::SprPicture& p = named.sprites.at(0);
      const int middle = p.originY + static_cast<int>(p.height) / 2, left = p.originX;
      const int right = left + static_cast<int>(p.width);
      auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return std::abs(r.middle - middle) <= 4; });
      if (row == rows.end()) {
        rows.push_back({middle, left, right});
      } else {
        row->left = std::min(row->left, left);
        row->right = std::max(row->right, right);
      }
    }
    ASSERT_GE(rows.size(), 5u) << width;
    for (const Row& r : rows) EXPECT_NEAR(r.left + r.right, width, 4) << width << ": row at y " << r.middle;
  }
}

// Hostile save thumbnails on the load page: one cut short is said to be missing once a run, not at
// every frame nor at the page's next opening; one far larger than its head can describe (made sparse: it
// costs no disk) is refused from its head, the page allocating nothing of its size.
TEST_F(MenuFlowTest, TheLoadPageTakesHostileThumbnailsInItsStride) {
  ZorSave_SetProfil(1);
  const CString save = ZorSave_GameSavePath(1);
  Write(Disk(save), fixtures::SaveFileText(fixtures::SaveFileState{}));
  fixtures::SprBankOptions options;
  options.pixels = fixtures::SprPixels::k32;
  const std::vector<uint8_t> bank = fixtures::SprBankFile({fixtures::SprPicture::Filled(85, 65, 0xFF406080)}, options);
  const std::string thumbnail = Disk(ZorSave_ThumbnailPath(save));
  const auto count = [](const std::string& text) {
    size_t n = 0;
    for (const std::string& line : testsupport::CapturedLines()) n += line.find(text) != std::string::npos;
    return n;
  };
  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "cut short");
    Write(thumbnail, std::string(bank.begin(), bank.begin() + (sparse ? bank.size() : 100)));
    if (sparse) std::filesystem::resize_file(thumbnail, uint64_t{256} << 20);
    testsupport::CapturedLines().clear();
    Menu_State().subState = 1;
    ClickOn(MenuPage::kPrinc, "BT_LOAD");
    Frame();
    ASSERT_EQ(Menu_State().subState, 2);
    Point(700, 600);
    const testsupport::AllocatedBytes bytes = testsupport::CountAllocatedBytes([&] {
      for (int i = 0; i < 60; ++i) {
        backend_->AdvanceClock(1.0 / 60);
        Frame();
      }
    });
    EXPECT_LT(bytes.largest, size_t{16} << 20);
    EXPECT_EQ(E(MenuPage::kLoad, "SPR_SAVE1")->sprite, nullptr);
    EXPECT_EQ(count("Il manque SPR_SAVE1"), sparse ? 0u : 1u);
    EXPECT_EQ(count("refuse : 268435456 octets"), sparse ? 1u : 0u);
    ClickOn(MenuPage::kLoad, "BT_BACK");
    Frame();
    ASSERT_EQ(Menu_State().subState, 1);
  }
}

// A start page whose description names its background again and again (the way a hostile one has
// thousands of full-screen pictures) loads that file once: the menus' start-up allocates what the
// sample's does, not a copy of the background per element.
TEST_F(MenuFlowTest, AStartPageNamingItsBackgroundAgainAndAgainLoadsItOnce) {
  // Blocks of the background's size: the background's buffer, and the menu surface.
  const size_t fond = std::filesystem::file_size(Disk(ZorFile_GetMenuSprPathWidth("i_debut_fond.spr", 1024)));
  Menu_Reset();
  const testsupport::AllocatedBytes sample = testsupport::CountAllocatedBytes([] { Menu_MainInit(); }, fond);
  fixtures::PageLayout page = SampleMenuPage("i_debut");
  for (int i = 0; i < 20; ++i) {
    fixtures::PageElement e;
    e.nomref = "F" + std::to_string(i);
    e.type = "IMG";
    e.nomspr = "i_debut_fond";
    e.lines = {"permanent on"};
    page.elements.push_back(e);
  }
  Write(Disk(ZorFile_GetMenuDescPath("i_debut.zor")), PageDescText(page));
  Menu_Reset();
  const testsupport::AllocatedBytes copies = testsupport::CountAllocatedBytes([] { Menu_MainInit(); }, fond);
  EXPECT_EQ(copies.large, sample.large);
  EXPECT_EQ(Menu_GetPage(MenuPage::kDebut).elements.size(), SampleMenuPage("i_debut").elements.size() + 20);
  EXPECT_EQ(Menu_GetPage(MenuPage::kDebut).GetElement("F19")->sprite,
            Menu_GetPage(MenuPage::kDebut).GetElement("FOND")->sprite);
}

}  // namespace
