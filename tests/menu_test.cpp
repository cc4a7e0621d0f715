// The menus on the sample's pages: the start page's profiles and new games, the main page, the
// Escape key in each mode and its counter, the key listeners, the start-up logos, the credits,
// the sound sliders, the option page, the language page and the load and save pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DirectInput.h"
#include "app/KeyTables.h"
#include "app/StandIn.h"
#include "app/ZorConfig.h"
#include "app/ZorError.h"
#include "media/ZorSound.h"
#include "scenario/DefName.h"
#include "scenario/ZorSave.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/MenuFixture.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/MenuSample.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSuiveur.h"

namespace {

using fixtures::PageDescText;
using fixtures::PageTextsText;
using fixtures::SampleMenuPage;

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

// The start page's picture is its sprites as the page writer made them: the background, then each
// button's first frame at its origin, in the description's order.
TEST_F(MenuFlowTest, TheStartPageIsComposedOfTheWritersSprites) {
  Point(5, 5);  // on the background only
  Frame();
  std::vector<uint32_t> expected(size_t{1024} * 768, 0);
  for (const CElementInterface& e : Menu_GetPage(MenuPage::kDebut).elements)
    for (const fixtures::NamedSprites& named : SampleSprites("i_debut", 1024)) {
      if (named.name != std::string(e.nomspr)) continue;
      const fixtures::SprPicture& p = named.sprites[0];
      for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
          const uint32_t c = p.pixels[size_t{y} * p.width + x];
          const uint32_t sx = p.originX + x, sy = p.originY + y;
          if ((c >> 24) != 0 && sx < 1024 && sy < 768) expected[size_t{sy} * 1024 + sx] = c;
        }
    }
  const CPixelFormat& f = Element_GetMenuSurface().format;
  int wrong = 0;
  for (int32_t y = 0; y < 768; ++y)
    for (int32_t x = 0; x < 1024; ++x)
      if (MenuPixel(x, y) != PackColor(f, expected[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)]) && ++wrong <= 3)
        ADD_FAILURE() << "(" << x << ", " << y << ")";
  EXPECT_EQ(wrong, 0);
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
  // Escape on the main page does nothing more.
  Menu_Escape();
  EXPECT_EQ(Menu_State().subState, 1);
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

TEST_F(MenuFlowTest, AProfileWithSavesLoadsItsLatest) {
  ZorSave_SetProfil(2);
  Write(Disk(ZorSave_GameSavePath(1)), "SAVE\r\ndate = hier\r\n");
  Write(Disk(ZorSave_GameSavePath(2)), "SAVE\r\ndate = aujourd'hui\r\n");
  ZorSave_SetProfil(0);
  StandIn_Clear();
  ZorInventaire_AddObjet(1, 12);
  ZorSuiveur_Add("GARDE");
  ClickOn(MenuPage::kDebut, "BT_LOAD2");
  Frame();
  EXPECT_TRUE(Logged("Chargement d'une sauvegarde"));
  // Emptied before the load (which refuses this save and so adds nothing back).
  EXPECT_TRUE(ZorInventaire_CopyList().empty());
  EXPECT_TRUE(ZorSuiveur_GetList().empty());
  ZorSave_SetProfil(2);
  EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(2));
  EXPECT_EQ(Menu_State().subState, 1);  // Escape in the game shows the main page
  EXPECT_EQ(ZorMain_GetMode(), 3);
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
  // Panorama: the main page over the game.
  ZorMain_SetMode(3);
  Menu_State().subState = 0;
  Menu_Escape();
  EXPECT_EQ(ZorMain_GetMode(), 7);
  EXPECT_EQ(Menu_State().subState, 1);
  EXPECT_EQ(Menu_State().returnMode, 3);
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
  key(1, false);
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

}  // namespace
