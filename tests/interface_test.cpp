// Interface elements and pages: the description and texts readers with their errors, the
// element's drawing by type, pointing, clicking and dragging, sprite loading and reloading, and the
// tooltip box on the menu surface.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/ZorError.h"
#include "gfx/Draw2D.h"
#include "gfx/PixelFormat.h"
#include "platform/Platform.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/MenuFixture.h"

namespace {

using fixtures::PageElement;
using fixtures::PageLayout;
using fixtures::SprPicture;

struct Ended {
  int code;
};
[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

class InterfaceTest : public testsupport::MenuTest {
 protected:
  // Runs `body` with fatal errors ending through an exception; true when one ended it.
  template <typename F>
  bool EndsFatally(F body) {
    CApplication::SetOnTerminate(nullptr);
    const CApplication::ExitFunction previous = CApplication::SetExitFunction(&ThrowEnd);
    bool ended = false;
    try {
      body();
    } catch (const Ended&) {
      ended = true;
    }
    CApplication::SetExitFunction(previous);
    RegisterApplicationCallbacks();
    ZorError_ClearFatal();
    return ended;
  }
  static PageElement Button(const std::string& name, const std::string& type = "BT_ANIME") {
    PageElement e;
    e.nomref = name;
    e.type = type;
    e.nomspr = name;
    return e;
  }
};

TEST_F(InterfaceTest, DescriptionKeywordsAndWhatCarriesOver) {
  PageLayout layout;
  layout.soundOpened = "S_OPEN";
  layout.soundClosed = "S_CLOSE";
  PageElement a = Button("A");
  a.lines = {"pos 10.9 -20.7 0 0", "fps 30", "zoom 1.5", "xmin 100", "xmax 900", "link B", "soundOnClickUp S1",
             "soundOnClickDown S2", "playOnce on", "displayed off", "permanent on", "bulle on", "loop on"};
  a.textBlock = std::vector<std::string>{"align center bottom", "textpos 5 6 700 500", "color 255 0 0",
                                         "font ZorFont_Titre", "anything goes here"};
  PageElement b = Button("B", "TYPE_FAR_TOO_LONG_NAME");
  b.lines = {"fps 0"};
  b.textBlock = std::vector<std::string>{"font ZorFont_Credit", "align sideways judtify"};
  layout.elements = {a, b};
  CInterface page;
  Read(page, layout, false);
  ASSERT_EQ(page.elements.size(), 2u);
  EXPECT_EQ(page.soundOpened, "S_OPEN");
  EXPECT_EQ(page.soundClosed, "S_CLOSE");
  const CElementInterface& ea = page.elements[0];
  EXPECT_EQ(ea.x, 10);
  EXPECT_EQ(ea.y, -20);
  EXPECT_FLOAT_EQ(ea.framePeriod, 1.0f / 30.0f);
  EXPECT_FLOAT_EQ(ea.zoom, 1.5f);
  EXPECT_EQ(ea.xmin, 100);
  EXPECT_EQ(ea.xmax, 900);
  EXPECT_EQ(ea.link, "B");
  EXPECT_EQ(ea.soundOnClickUp, "S1");
  EXPECT_EQ(ea.soundOnClickDown, "S2");
  EXPECT_TRUE(ea.playOnce && ea.permanent && ea.bulleFlag && ea.loop && ea.textFlag);
  EXPECT_FALSE(ea.displayed);
  EXPECT_EQ(ea.halign, kAlignCentre);
  EXPECT_EQ(ea.valign, kAlignBottom);
  EXPECT_EQ(ea.textTop, 5);
  EXPECT_EQ(ea.textLeft, 6);
  EXPECT_EQ(ea.textRight, 700);
  EXPECT_EQ(ea.textBottom, 500);
  EXPECT_EQ(ea.font, "ZorFont_Titre");
  // The second element has its own font but keeps the colour and the alignment of the first;
  // an unknown word leaves an alignment as it was, "judtify" is justify.
  const CElementInterface& eb = page.elements[1];
  EXPECT_EQ(eb.color[0], 255);
  EXPECT_EQ(eb.color[1], 0);
  EXPECT_EQ(eb.halign, kAlignCentre);
  EXPECT_EQ(eb.valign, kAlignJustify);
  EXPECT_EQ(eb.font, "ZorFont_Credit");
  EXPECT_EQ(eb.type, "TYPE_FAR_TOO_LO");
  EXPECT_FLOAT_EQ(eb.framePeriod, 1.0f / 15.0f);
  EXPECT_EQ(eb.x, kElementUnsetX);
  // Sprite files that do not exist are reported and measure 0.
  EXPECT_TRUE(Logged("le fichier SPR A n'existe pas"));
  EXPECT_EQ(ea.sprSize, 0);
}

TEST_F(InterfaceTest, TypeLineAndSelectableLineInEitherOrder) {
  struct Case {
    std::vector<std::string> lines;
    bool selectable;
  } cases[] = {
      {{"type IMG", "selectable on"}, true},
      {{"selectable on", "type IMG"}, false},
      {{"type ZONE_TEXT"}, false},
      {{"type RDM_TEXT", "clickable on"}, false},
      {{"type SOMETHING_ELSE"}, true},
  };
  for (const Case& c : cases) {
    PageElement e;
    e.nomref = "E";
    e.lines = c.lines;
    PageLayout layout;
    layout.elements = {e};
    CInterface page;
    Read(page, layout, false);
    ASSERT_EQ(page.elements.size(), 1u);
    EXPECT_EQ(page.elements[0].selectable, c.selectable) << c.lines[0];
  }
}

TEST_F(InterfaceTest, StructureErrorsEndTheProgram) {
  const char* bad[] = {
      "// a comment\r\n",
      "#ELEMENT\r\nnomref A\r\n}\r\n",
      "#ELEMENT\r\n{\r\nnomref A\r\ncolour 1 2 3\r\n}\r\n",
      "#ELEMENT\r\n{\r\nnomref A\r\n",                       // the file ends inside the element
      "#ELEMENT\r\n{\r\ntext on\r\nalign left top\r\n}\r\n",  // no "{" after "text on"
      "#ELEMENT\r\n{\r\ntext on\r\n{\r\nalign left top\r\n",  // ends inside the text block
  };
  for (const char* text : bad) {
    CInterface page;
    EXPECT_TRUE(EndsFatally([&] { page.ReadDesc(text, "p.zor"); })) << text;
  }
  EXPECT_TRUE(Logged("erreur dans la structure du fichier : p.zor"));
  EXPECT_TRUE(Logged("load desc qui deconne pas de { apres un text on"));
  CInterface page;
  EXPECT_FALSE(EndsFatally([&] { page.ReadDesc("\r\n  \t#ELEMENT\r\n  {\r\n\r\n  nomref A\r\n  }\r\n", "p.zor"); }));
  EXPECT_EQ(page.elements.size(), 1u);
}

TEST_F(InterfaceTest, TextsFileBlocks) {
  CInterface page;
  page.ReadDesc("#ELEMENT\n{\nnomref A\n}\n#ELEMENT\n{\nnomref B\n}\n", "p.zor");
  const std::string texts =
      "#ELEMENT A\r\n{\r\nbulle Un conseil, utile\r\ntexte\r\n{\r\n  one\r\ntwo\r\n  }\r\n}\r\n}\r\n"
      "#ELEMENT NOBODY\r\n{\r\nbulle lost\r\ntexte\r\n{\r\nlost\r\n}\r\n}\r\n"
      "#ELEMENT B\r\nbulle sans accolade\r\nautre chose\r\n}\r\n";
  page.ReadTexts(texts, "t.txt");
  EXPECT_EQ(page.elements[0].Bulle(), "Un conseil, utile");
  EXPECT_EQ(page.elements[0].Text(), "  one\ntwo\n  }");
  EXPECT_EQ(page.elements[1].Bulle(), "sans accolade");
  EXPECT_TRUE(Logged("on a pas trouve NOBODY"));
  EXPECT_TRUE(Logged("erreur dans la structure du fichier t.txt on a bulle a la place de }"));
  EXPECT_TRUE(Logged("erreur dans la structure du fichier t.txt on a autre au lieu de texte ou bulle"));
  // The file ends inside a text: what was read stays, with a warning.
  page.ReadTexts("#ELEMENT B\n{\ntexte\n{\nhalf", "t.txt");
  EXPECT_EQ(page.elements[1].Text(), "half");
  EXPECT_TRUE(Logged("fin du fichier dans un texte"));
}

// A page description is read up to 2 MB and its texts up to 8 MB (more than the fullest page can
// use), the largest beside the smallest refused with one warning naming the file and the cap; a
// text goes to the first element of its name, as a look-up by name finds it.
TEST_F(InterfaceTest, PageFilesAreCappedAndTextsGoToTheFirstElementOfTheirName) {
  const std::string desc = "#ELEMENT\r\n{\r\nnomref A\r\n}\r\n#ELEMENT\r\n{\r\nnomref A\r\n}\r\n";
  const std::string texts = "#ELEMENT A\r\n{\r\nbulle premier\r\n}\r\n";
  struct Case {
    const char* name;
    const std::string& text;
    size_t size;
    bool desc;
  } cases[] = {
      {"description at its cap", desc, size_t{2} << 20, true},
      {"description a byte past it", desc, (size_t{2} << 20) + 1, true},
      {"texts at their cap", texts, size_t{8} << 20, false},
      {"texts a byte past them", texts, (size_t{8} << 20) + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::CapturedLines().clear();
    // Blank lines pad the file to its size.
    Write("Datas/page.txt", c.text + std::string(c.size - c.text.size() - 2, ' ') + "\r\n");
    CInterface page;
    const bool fits = c.size % 2 == 0;
    const std::string cap = "au plus " + std::to_string(c.desc ? size_t{2} << 20 : size_t{8} << 20);
    if (c.desc) {
      page.LoadDesc("Datas\\page.txt");
      EXPECT_EQ(page.elements.size(), fits ? 2u : 0u);
    } else {
      page.ReadDesc(desc, "p.zor");
      page.LoadTexts("Datas\\page.txt");
      EXPECT_EQ(page.elements[0].Bulle(), fits ? "premier" : "");
      EXPECT_EQ(page.elements[1].Bulle(), "");
    }
    size_t warnings = 0;
    for (const std::string& line : testsupport::CapturedLines())
      warnings += line.find("page.txt") != std::string::npos && line.find(cap) != std::string::npos;
    EXPECT_EQ(warnings, fits ? 0u : 1u);
  }
}

TEST_F(InterfaceTest, LongTextsAreCutWithoutSplittingACharacter) {
  EXPECT_EQ(Element_CutText(std::string(5000, 'a'), kElementTextMax, 0).size(), kElementTextMax);
  // Big5: a two-byte character straddling the cut is left out whole.
  std::string big5(4094, 'a');
  big5 += "\xA4\x40\xA4\x40";
  EXPECT_EQ(Element_CutText(big5, kElementTextMax, 136).size(), 4094u);
  EXPECT_EQ(Element_CutText(big5, kElementTextMax, 0).size(), kElementTextMax);
}

TEST_F(InterfaceTest, CopiesShareTheSpriteAndStartWithoutText) {
  CElementInterface a;
  uint8_t buffer[4];
  a.sprite = buffer;
  a.nomref = "A";
  a.SetText("hello");
  a.SetBulle("tip");
  const CElementInterface b(a);
  EXPECT_EQ(b.sprite, buffer);
  EXPECT_EQ(b.nomref, "A");
  EXPECT_EQ(b.Text(), "");
  EXPECT_EQ(b.Bulle(), "tip");
}

// Pages whose elements are drawn from real sprite files.
class PageTest : public InterfaceTest {
 protected:
  // Loads a page with every sprite file in place.
  void Load(CInterface& page, const PageLayout& layout) {
    Read(page, layout);
    page.FirstLoadSpr();
    page.ReloadSpr();
  }
};

TEST_F(PageTest, OverlapOpaquePixelsAndOrder) {
  // A: 40 x 40 at (100, 100) with a transparent left half; B: 40 x 40 at (90, 100) under it.
  SprPicture half = SprPicture::Filled(40, 40, 0xFF00FF00);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 20; ++x) half.At(x, y) = 0;
  WriteMenuSpr("A", {half});
  WriteMenuSpr("B", Frames(1, 40, 40));
  PageElement a = Button("A");
  a.lines = {"pos 100 100 0 0"};
  PageElement b = Button("B");
  b.lines = {"pos 90 100 0 0"};
  PageLayout layout;
  layout.elements = {a, b};
  CInterface page;
  Load(page, layout);
  EXPECT_EQ(page.elements[0].w, 40);
  EXPECT_EQ(page.elements[0].x2, 140);
  Point(125, 110);
  EXPECT_EQ(page.GetPointed(), &page.elements[0]);
  EXPECT_FALSE(page.elements[1].pointed);
  Point(105, 110);  // A's transparent half: B is under it
  EXPECT_EQ(page.GetPointed(), &page.elements[1]);
  EXPECT_FALSE(page.elements[0].pointed);
  Point(300, 300);
  EXPECT_EQ(page.GetPointed(), nullptr);
}

TEST_F(PageTest, ClicksActOnReleaseAndLinksSwapThePair) {
  WriteMenuSpr("A", Frames(4, 30, 30));
  WriteMenuSpr("B", Frames(4, 30, 30));
  PageElement a = Button("A");
  a.lines = {"pos 0 0 0 0", "link B"};
  PageElement b = Button("B");
  b.lines = {"pos 100 0 0 0", "link A"};
  PageLayout layout;
  layout.elements = {a, b};
  CInterface page;
  Load(page, layout);
  Point(10, 10);
  Press();
  EXPECT_EQ(page.Click(), nullptr);  // held
  Release();
  EXPECT_EQ(page.Click(), &page.elements[0]);
  EXPECT_EQ(page.elements[0].frame, 2);
  EXPECT_FALSE(page.elements[0].clickable || page.elements[0].selectable);
  EXPECT_TRUE(page.elements[1].clickable && page.elements[1].selectable);
  EXPECT_EQ(page.elements[1].frame, 0);
  ClearClick();
  EXPECT_EQ(page.Click(), nullptr);  // no click registered
  ClickAt(110, 10);
  EXPECT_EQ(page.Click(), &page.elements[1]);
  EXPECT_TRUE(page.elements[0].clickable);
  EXPECT_EQ(page.elements[1].frame, 2);

  // A link to no element of the page is fatal.
  CInterface broken;
  PageElement c = Button("A");
  c.lines = {"pos 0 0 0 0", "link NOWHERE"};
  PageLayout bad;
  bad.elements = {c};
  Load(broken, bad);
  ClickAt(10, 10);
  EXPECT_TRUE(EndsFatally([&] { broken.Click(); }));
  EXPECT_TRUE(Logged("lien dans sprite A inconnu : NOWHERE"));
}

TEST_F(PageTest, ClickStepsByType) {
  struct Case {
    const char* type;
    int frames;
    std::vector<int> after;  // frame after each of three clicks
  } cases[] = {
      {"BT_LOCK", 3, {2, 0, 2}},
      {"BT_LOCK1", 3, {1, 2, 0}},
      {"BT_ANIME2", 4, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    WriteMenuSpr("E", Frames(c.frames, 20, 20));
    PageElement e = Button("E", c.type);
    e.lines = {"pos 0 0 0 0"};
    PageLayout layout;
    layout.elements = {e};
    CInterface page;
    Load(page, layout);
    for (int expected : c.after) {
      ClickAt(5, 5);
      ASSERT_EQ(page.Click(), &page.elements[0]);
      EXPECT_EQ(page.elements[0].frame, expected) << c.type;
      ClearClick();
      page.ResetClic();
    }
  }
}

TEST_F(PageTest, DrawingFramesByType) {
  // Each frame is a colour: the drawn frame is read back from the menu surface.
  struct Case {
    const char* type;
    int frames;
    std::vector<std::string> lines;
    bool pointed;
    bool held;
    int expected;
  } cases[] = {
      {"BT_ANIME", 4, {}, false, false, 0},
      {"BT_ANIME", 4, {"selectable off"}, false, false, 3},
      {"BT_ANIME", 3, {"selectable off"}, false, false, 0},  // frame 3 needs four frames
      {"BT_ANIME", 4, {}, true, false, 1},
      {"BT_ANIME", 4, {}, true, true, 2},
      {"BT_ANIME", 4, {"clickable off"}, true, true, 1},
      {"BT_ANIME3", 5, {}, true, true, 1},
      {"BT_ANIME3", 5, {}, true, false, 4},  // its step starts at 2, drawn 2 frames on
      {"BT_ANIME3", 2, {}, true, false, 0},  // under three frames: no hover cycle
      {"BT_ANIME2", 1, {}, true, false, 0},  // under two frames
      {"BT_IMG_ANIME", 4, {}, true, false, 1},
      {"SLIDER", 15, {}, false, false, 14},  // a slider starts full
      {"BT_LOCK", 3, {"selectable off", "clickable off"}, false, false, 2},
      {"IMG", 3, {}, false, false, 0},
  };
  for (const Case& c : cases) {
    WriteMenuSpr("E", Frames(c.frames, 20, 20));
    PageElement e = Button("E", c.type);
    e.lines = c.lines;
    e.lines.push_back("pos 0 0 0 0");
    PageLayout layout;
    layout.elements = {e};
    CInterface page;
    Load(page, layout);
    Point(5, 5);
    if (c.pointed) page.GetPointed();
    ZorWarp_Mouse().leftHeld = c.held;
    page.Display();
    EXPECT_EQ(FrameAt(5, 5), c.expected) << c.type;
    ClearClick();
  }
}

// A zoom that is not a positive number draws at the sprite's own size, a frame the sprite does not
// have draws nothing, and a rate that is not positive keeps fifteen frames a second.
TEST_F(PageTest, DrawingOutOfRangeSettings) {
  WriteMenuSpr("E", Frames(3, 20, 20));
  // Nothing drawn reads as frame -1.
  auto clear = [] {
    const CMipMapSurface& m = Element_GetMenuSurface();
    for (uint32_t y = 0; y < m.height; ++y) std::memset(m.Row(static_cast<int32_t>(y)), 0, static_cast<size_t>(m.width) * m.BytesPerPixel());
  };
  clear();
  auto load = [&](CInterface& page, std::vector<std::string> lines) {
    PageElement e = Button("E", "IMG");
    e.lines = std::move(lines);
    e.lines.push_back("pos 0 0 0 0");
    PageLayout layout;
    layout.elements = {e};
    Load(page, layout);
  };
  const float inf = std::numeric_limits<float>::infinity();
  struct ZoomCase {
    float zoom;
    int beyond;  // the frame drawn past the sprite's own size
  } zooms[] = {{0.0f, -1}, {-2.0f, -1}, {std::numeric_limits<float>::quiet_NaN(), -1}, {inf, -1}, {-inf, -1}, {2.0f, 0}};
  for (const ZoomCase& c : zooms) {
    CInterface page;
    load(page, {});
    page.elements[0].zoom = c.zoom;
    page.Display();
    EXPECT_EQ(FrameAt(5, 5), 0) << c.zoom;
    EXPECT_EQ(FrameAt(30, 30), c.beyond) << c.zoom;
    clear();
  }
  for (int frame : {-1, 3, 1}) {
    CInterface page;
    load(page, {});
    page.elements[0].frame = frame;
    page.Display();
    EXPECT_EQ(FrameAt(5, 5), frame == 1 ? 1 : -1) << frame;
    clear();
  }
  for (const char* fps : {"fps 0", "fps -5"}) {
    CInterface page;
    load(page, {fps});
    EXPECT_FLOAT_EQ(page.elements[0].framePeriod, 1.0f / 15.0f) << fps;
  }
}

TEST_F(PageTest, AnimationsFollowTheClock) {
  WriteMenuSpr("E", Frames(4, 20, 20));
  auto drawn = [&]() { return FrameAt(5, 5); };
  // IMG_ANIME, loop off: a click plays 0..3 once, then back to 0.
  PageElement e = Button("E", "IMG_ANIME");
  e.lines = {"pos 0 0 0 0", "fps 10"};
  PageLayout layout;
  layout.elements = {e};
  CInterface page;
  Load(page, layout);
  backend_->SetClock(100.0);
  ClickAt(5, 5);
  ASSERT_EQ(page.Click(), &page.elements[0]);
  page.Display();
  EXPECT_TRUE(page.elements[0].animating);
  ClearClick();
  page.ResetClic();
  backend_->AdvanceClock(0.05);  // off the frame boundaries
  std::vector<int> seen;
  for (int i = 0; i < 6; ++i) {
    backend_->AdvanceClock(0.1);
    page.Display();
    seen.push_back(drawn());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0, 0}));
  EXPECT_FALSE(page.elements[0].animating);

  // BT_ANIME2: left at frame 2 and re-entered, it goes on from 2.
  PageElement h = Button("E", "BT_ANIME2");
  h.lines = {"pos 0 0 0 0", "fps 10"};
  layout.elements = {h};
  CInterface hover;
  Load(hover, layout);
  Point(5, 5);
  hover.GetPointed();
  hover.Display();
  backend_->AdvanceClock(0.15);
  hover.GetPointed();
  hover.Display();  // draws 1, moves to 1
  backend_->AdvanceClock(0.1);
  hover.GetPointed();
  hover.Display();  // draws 1, moves to 2
  Point(500, 500);
  hover.GetPointed();
  hover.Display();
  EXPECT_EQ(drawn(), 0);  // frame 0 away from it
  backend_->AdvanceClock(5.0);
  Point(5, 5);
  hover.GetPointed();
  hover.Display();
  EXPECT_EQ(drawn(), 2);
}

TEST_F(PageTest, SliderTravelScalesWithTheScreen) {
  struct Case {
    int width;
    int x;
    int frame;
  } cases[] = {
      {1024, 99, 0}, {1024, 100, 0}, {1024, 900, 14}, {1024, 901, 14}, {1024, 500, 7},
      {800, 77, 0},  {800, 78, 0},   {800, 703, 14},  {800, 704, 14},  {640, 62, 0},  {640, 563, 14},
  };
  for (const Case& c : cases) {
    CElementInterface s;
    s.type = "SLIDER";
    s.xmin = 100;
    s.xmax = 900;
    s.frameCount = 15;
    ZorDisplay_SetNewScreenSize(c.width, c.width * 3 / 4, ZorDisplay_GetPixelFormat());
    s.BeDragged(c.x, 0);
    EXPECT_EQ(s.frame, c.frame) << c.width << " " << c.x;
    EXPECT_TRUE(s.clicked);
  }
  // Equal bounds: frame 0 at or below, the last above; vertical travel reads y.
  CElementInterface s;
  s.type = "SLIDER";
  s.ymin = s.ymax = 300;
  s.frameCount = 15;
  ZorDisplay_SetNewScreenSize(1024, 768, ZorDisplay_GetPixelFormat());
  s.BeDragged(0, 300);
  EXPECT_EQ(s.frame, 0);
  s.BeDragged(0, 301);
  EXPECT_EQ(s.frame, 14);
}

TEST_F(PageTest, TooltipBoxAfterHalfASecond) {
  for (int bits : {32, 16}) {
    ZorDisplay_SetNewScreenSize(1024, 768, bits == 32 ? CPixelFormat(PixelFormatId::X8R8G8B8)
                                                       : CPixelFormat(PixelFormatId::R5G6B5));
    ZorSpr_ClearLibraryFlag();
    MakeMenuSurface();
    WriteMenuSpr("T", Frames(4, 40, 40));
    PageElement t = Button("T");
    t.lines = {"pos 1000 300 0 0", "bulle on"};
    t.bulle = "A long tooltip that runs past the edge";
    PageLayout layout;
    layout.elements = {t};
    CInterface page;
    Load(page, layout);
    backend_->SetClock(10.0);
    Point(1010, 310);
    page.GetPointed();
    backend_->AdvanceClock(0.49);
    page.GetPointed();
    page.Display();
    EXPECT_FALSE(Element_GetBulleShown());
    backend_->AdvanceClock(0.01);
    page.GetPointed();
    page.Display();
    ASSERT_TRUE(Element_GetBulleShown());
    const CRectangle r = Element_GetBulleRect();
    EXPECT_EQ(r.right, 1024 - 1 - kBulleFrame);  // shifted left so that its frame ends at the screen's edge
    EXPECT_LT(r.left, 1010);
    const CPixelFormat& f = Element_GetMenuSurface().format;
    EXPECT_EQ(MenuPixel(r.left + 1, r.top + 1), PackColor(f, kBulleFill)) << bits;
    EXPECT_EQ(MenuPixel(r.right - 1, r.bottom), PackColor(f, kBulleFill)) << bits;
    EXPECT_EQ(MenuPixel(r.left - 1, r.top + 3), PackColor(f, kBulleLight)) << bits;
    EXPECT_EQ(MenuPixel(r.left - 2, r.top + 3), PackColor(f, kBulleLight)) << bits;
    EXPECT_EQ(MenuPixel(r.left + 3, r.top - 2), PackColor(f, kBulleLight)) << bits;
    EXPECT_EQ(MenuPixel(r.left + 3, r.bottom + 2), PackColor(f, kBulleDark)) << bits;
    EXPECT_EQ(MenuPixel(r.left + 3, r.bottom + 1), PackColor(f, kBulleDark)) << bits;
    EXPECT_EQ(MenuPixel(r.left + 3, r.bottom + 3), 0u) << bits;
    // Tooltips disabled: no box.
    page.tooltipsEnabled = false;
    page.Display();
    EXPECT_EQ(page.tooltip, &page.elements[0]);
    EXPECT_FALSE(page.tooltipHandled);
  }
}

// A tooltip pulled inside the screen keeps its whole frame there, at every edge and corner of every
// screen width: by the pointer over a button that covers the screen, and above or below a button
// standing at the edge (at 800 x 600, "Invert mouse" at the right edge lost its right border).
TEST_F(PageTest, ATooltipAtTheScreensEdgeKeepsItsWholeFrameInside) {
  for (const int width : {640, 800, 1024}) {
    const int height = width * 3 / 4;
    ZorDisplay_SetNewScreenSize(width, height, CPixelFormat(PixelFormatId::X8R8G8B8));
    ZorSpr_ClearLibraryFlag();
    MakeMenuSurface();
    const CPixelFormat& f = Element_GetMenuSurface().format;
    WriteMenuSpr("P", Frames(4, static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
    WriteMenuSpr("B", Frames(4, 120, 40));
    // The pointer at (px, py) over an element at (ex, ey) of a page of its own.
    auto frameInside = [&](const char* name, const char* type, int ex, int ey, int px, int py) {
      const std::string where = std::to_string(width) + " " + name + " pointer " + std::to_string(px) + "," + std::to_string(py);
      PageElement e = Button(name, type);
      e.lines = {"pos " + std::to_string(ex) + " " + std::to_string(ey) + " 0 0", "bulle on"};
      e.bulle = "Vertical mouse direction";
      PageLayout layout;
      layout.elements = {e};
      CInterface page;
      Load(page, layout);
      ClearSurface(Element_GetMenuSurface(), 0);
      backend_->SetClock(10.0);
      Point(px, py);
      page.GetPointed();
      backend_->AdvanceClock(0.5);
      page.GetPointed();
      page.Display();
      ASSERT_TRUE(Element_GetBulleShown()) << where;
      const CRectangle r = Element_GetBulleRect();
      const int32_t l = r.left - kBulleFrame, t = r.top - kBulleFrame;
      const int32_t rr = r.right + kBulleFrame, b = r.bottom + kBulleFrame;
      ASSERT_TRUE(l >= 0 && t >= 0 && rr < width && b < height)
          << where << ": frame " << l << "," << t << " to " << rr << "," << b;
      // Each side of the outer ring is drawn, in the middle and at its ends.
      for (const int32_t x : {l + 1, (l + rr) / 2, rr - 1}) {
        EXPECT_EQ(MenuPixel(x, t), PackColor(f, kBulleLight)) << where << " top x " << x;
        EXPECT_EQ(MenuPixel(x, b), PackColor(f, kBulleDark)) << where << " bottom x " << x;
      }
      for (const int32_t y : {t + 1, (t + b) / 2, b - 1}) {
        EXPECT_EQ(MenuPixel(l, y), PackColor(f, kBulleLight)) << where << " left y " << y;
        EXPECT_EQ(MenuPixel(rr, y), PackColor(f, kBulleDark)) << where << " right y " << y;
      }
      EXPECT_EQ(MenuPixel(r.right, (r.top + r.bottom) / 2), PackColor(f, kBulleInner)) << where;
    };
    const int right = width - 1, bottom = height - 1, middleX = width / 2, middleY = height / 2;
    // By the pointer: each edge's middle and each corner.
    for (const auto& [px, py] : std::initializer_list<std::pair<int, int>>{
             {0, middleY}, {right, middleY}, {middleX, 0}, {middleX, bottom},
             {0, 0}, {right, 0}, {0, bottom}, {right, bottom}})
      frameInside("P", "BT_ANIME", 0, 0, px, py);
    // Over a button at each edge and corner.
    for (const auto& [ex, ey] : std::initializer_list<std::pair<int, int>>{
             {0, middleY}, {width - 120, middleY}, {middleX, 0}, {middleX, height - 40},
             {0, 0}, {width - 120, 0}, {0, height - 40}, {width - 120, height - 40}})
      frameInside("B", "BT_ANIME", ex, ey, ex + 100, ey + 20);
  }
}

TEST_F(PageTest, SpritesLoadFreeAndFollowTheScreenWidth) {
  WriteMenuSpr("P", Frames(2, 30, 30), 800);
  WriteMenuSpr("N", Frames(3, 30, 30), 800);
  WriteMenuSpr("P", Frames(2, 40, 40), 1024);
  WriteMenuSpr("N", Frames(3, 50, 50), 1024);
  ZorDisplay_SetNewScreenSize(800, 600, ZorDisplay_GetPixelFormat());
  MakeMenuSurface();
  PageElement p = Button("P");
  p.lines = {"pos 0 0 0 0", "permanent on"};
  PageElement n = Button("N");
  n.lines = {"pos 100 0 0 0"};
  PageLayout layout;
  layout.elements = {p, n};
  CInterface page;
  Load(page, layout);
  ASSERT_NE(page.elements[0].sprite, nullptr);
  ASSERT_NE(page.elements[1].sprite, nullptr);
  EXPECT_EQ(page.cache.size(), 1u);
  page.FreeSpr();
  EXPECT_NE(page.elements[0].sprite, nullptr);
  EXPECT_EQ(page.elements[1].sprite, nullptr);
  ZorDisplay_SetNewScreenSize(1024, 768, ZorDisplay_GetPixelFormat());
  MakeMenuSurface();
  // Each bank is opened once: its size compared with the one loaded, and then read, on that open.
  static std::map<std::string, int> opens;
  opens.clear();
  const platform::OpenProbe previous =
      platform::SetOpenProbe([](const std::string& path) { ++opens[std::filesystem::path(path).filename().string()]; });
  page.ReloadSpr();
  platform::SetOpenProbe(previous);
  EXPECT_EQ(opens["P.spr"], 1);
  EXPECT_EQ(opens["N.spr"], 1);
  // The 1024 folder's sprites are loaded; positions and sizes stay those of the first load.
  SprSize size{0, 0};
  Spr_Gett(page.elements[0].sprite, 0, &size);
  EXPECT_EQ(size.width, 40);
  Spr_Gett(page.elements[1].sprite, 0, &size);
  EXPECT_EQ(size.width, 50);
  EXPECT_EQ(page.elements[0].w, 30);
  EXPECT_EQ(page.cache.size(), 1u);

  // A damaged non-permanent file leaves its element without sprite, with a warning; drawing then
  // hides it.
  page.FreeSpr();
  Write(Disk(ZorFile_GetMenuSprPathWidth("N.spr", 1024)), "SPRVRAX junk");
  page.ReloadSpr();
  EXPECT_EQ(page.elements[1].sprite, nullptr);
  EXPECT_TRUE(Logged("imposible de charger le SPR"));
  page.Display();
  EXPECT_FALSE(page.elements[1].displayed);
  EXPECT_TRUE(Logged("Il manque N BT_ANIME 0"));
}

TEST_F(PageTest, ElementsWithoutPositionArePlacedByTheirSprites) {
  SprPicture s = SprPicture::Filled(30, 20, 0xFF0000FF);
  s.originX = 200;
  s.originY = 150;
  WriteMenuSpr("O", {s}, 0, true);
  PageElement o = Button("O");
  PageLayout layout;
  layout.elements = {o};
  CInterface page;
  Load(page, layout);
  int64_t left = 0, top = 0;
  ASSERT_TRUE(page.elements[0].GetPlace(left, top));
  EXPECT_EQ(left, 200);
  EXPECT_EQ(top, 150);
  Point(210, 160);
  EXPECT_EQ(page.GetPointed(), &page.elements[0]);
  Point(0, 0);
  page.GetPointed();
  page.Display();
  EXPECT_EQ(MenuPixel(210, 160), PackColor(Element_GetMenuSurface().format, 0xFF0000FF));
}

}  // namespace

namespace {

using testsupport::CountLogged;

// Elements naming one sprite file share one load of it, permanent or not: a page of 40 elements on
// two files allocates about two files' worth, and a colour depth change reads the shared permanent
// file again once, every element then showing the new buffer. An element letting go of its sprite
// (its file changed) leaves the others theirs.
TEST_F(PageTest, ElementsNamingOneFileShareOneLoadOfIt) {
  WriteMenuSpr("P", Frames(1, 200, 200));
  WriteMenuSpr("N", Frames(1, 200, 200));
  const size_t fileBytes = std::filesystem::file_size(Disk(ZorFile_GetMenuSprPathWidth("P.spr", 1024)));
  PageLayout layout;
  for (int i = 0; i < 20; ++i) {
    PageElement p = Button("P");
    p.nomref = "P" + std::to_string(i);
    p.lines = {"pos 0 0 0 0", "permanent on"};
    PageElement n = Button("N");
    n.nomref = "N" + std::to_string(i);
    n.lines = {"pos 300 0 0 0"};
    layout.elements.push_back(p);
    layout.elements.push_back(n);
  }
  CInterface page;
  // A bank's buffer is the one block of the file's size.
  const testsupport::AllocatedBytes bytes = testsupport::CountAllocatedBytes([&] { Load(page, layout); }, fileBytes);
  EXPECT_EQ(bytes.large, 2);
  ASSERT_EQ(page.elements.size(), 40u);
  EXPECT_EQ(page.cache.size(), 1u);
  for (const CElementInterface& e : page.elements) {
    ASSERT_NE(e.sprite, nullptr) << e.nomref;
    EXPECT_EQ(e.sprite, page.elements[e.permanent ? 0 : 1].sprite) << e.nomref;
    EXPECT_EQ(e.w, 200) << e.nomref;
  }
  page.FreeElementSpr(page.elements[1]);
  EXPECT_EQ(page.elements[1].sprite, nullptr);
  EXPECT_NE(page.elements[3].sprite, nullptr);
  page.Display();
  EXPECT_EQ(MenuPixel(350, 50), PackColor(Element_GetMenuSurface().format, FrameColour(0)));

  // Another colour depth: the permanent file is read once more, for all its elements.
  ZorSpr_ClearLibraryFlag();
  ZorDisplay_SetNewScreenSize(1024, 768, CPixelFormat(PixelFormatId::X8R8G8B8));
  MakeMenuSurface();
  page.FreeSpr();
  const testsupport::AllocatedBytes again = testsupport::CountAllocatedBytes([&] { page.ReloadSpr(); }, fileBytes);
  EXPECT_EQ(again.large, 2);
  EXPECT_EQ(page.cache.size(), 1u);
  for (const CElementInterface& e : page.elements) EXPECT_EQ(e.sprite, page.elements[e.permanent ? 0 : 1].sprite);
  EXPECT_EQ(page.elements[0].sprite, page.cache[0]->buffer.get());
  page.Display();
  EXPECT_EQ(MenuPixel(50, 50), PackColor(Element_GetMenuSurface().format, FrameColour(0)));
  EXPECT_EQ(MenuPixel(350, 50), PackColor(Element_GetMenuSurface().format, FrameColour(0)));
}

// A page holds at most kInterfaceMostElements elements whose first sprites cover at most
// kInterfaceMostPixels: the rest of a longer description is read through and left out, with one
// warning for them all, their sprite files not even measured.
TEST_F(PageTest, APageHoldsAtMostWhatAScreenShows) {
  WriteMenuSpr("B", Frames(1, 20, 20));
  WriteMenuSpr("F", Frames(1, 1024, 768));
  struct Case {
    const char* nomspr;
    size_t described;
    size_t kept;
  };
  const size_t screens = static_cast<size_t>(kInterfaceMostPixels / (1024 * 768));
  for (const Case& c : {Case{"B", kInterfaceMostElements + 500, kInterfaceMostElements},
                        Case{"F", screens + 40, screens}}) {
    SCOPED_TRACE(c.nomspr);
    PageLayout layout;
    for (size_t i = 0; i < c.described; ++i) {
      PageElement b = Button(c.nomspr, "IMG");
      b.nomref = "E" + std::to_string(i);
      layout.elements.push_back(b);
    }
    CInterface page;
    testsupport::CapturedLines().clear();
    Load(page, layout);
    ASSERT_EQ(page.elements.size(), c.kept);
    EXPECT_EQ(page.elements.back().nomref, "E" + std::to_string(c.kept - 1));
    EXPECT_EQ(CountLogged("elements de plus qu'une page ne peut tenir"), 1u);
    EXPECT_TRUE(Logged(std::to_string(c.described - c.kept) + " elements de plus"));
    EXPECT_NE(page.elements.back().sprite, nullptr);
  }
}

// A sprite file far larger than its head can describe (made sparse: it costs no disk) is refused
// from its head, before a buffer of its size is allocated: a button or a permanent picture goes
// without it, with the one warning of its refusal, and the page goes on.
TEST_F(PageTest, AnOversizedSpriteFileIsRefusedFromItsHead) {
  WriteMenuSpr("BIG", Frames(1, 20, 20));
  std::filesystem::resize_file(Disk(ZorFile_GetMenuSprPathWidth("BIG.spr", 1024)), uint64_t{256} << 20);
  for (const bool permanent : {false, true}) {
    SCOPED_TRACE(permanent ? "permanent" : "button");
    PageElement b = Button("BIG");
    if (permanent) b.lines = {"permanent on"};
    PageLayout layout;
    layout.elements = {b};
    CInterface page;
    testsupport::CapturedLines().clear();
    bool ended = false;
    const testsupport::AllocatedBytes bytes =
        testsupport::CountAllocatedBytes([&] { ended = EndsFatally([&] { Load(page, layout); }); });
    EXPECT_LT(bytes.largest, size_t{16} << 20);
    EXPECT_FALSE(ended);
    EXPECT_EQ(page.elements[0].sprite, nullptr);
    EXPECT_EQ(CountLogged("BIG.spr refuse : 268435456 octets"), 1u);
    EXPECT_EQ(CountLogged("erreur"), 1u);
  }
}

// An element that the menu code shows again every frame while its sprite is missing says so once,
// not at every frame; once more after its page let its sprites go and loaded them again.
TEST_F(PageTest, AMissingSpriteIsReportedOncePerLoad) {
  Write(Disk(ZorFile_GetMenuSprPathWidth("CUT.spr", 1024)), "SPRVRAX cut short");
  PageElement b = Button("CUT", "IMG");
  PageLayout layout;
  layout.elements = {b};
  CInterface page;
  Load(page, layout);
  testsupport::CapturedLines().clear();
  const auto frames = [&] {
    for (int i = 0; i < 60; ++i) {
      page.elements[0].displayed = true;
      page.Display();
    }
  };
  frames();
  EXPECT_EQ(CountLogged("Il manque CUT IMG 0"), 1u);
  page.FreeSpr();
  page.ReloadSpr();
  frames();
  EXPECT_EQ(CountLogged("Il manque CUT IMG 0"), 2u);
}

}  // namespace
