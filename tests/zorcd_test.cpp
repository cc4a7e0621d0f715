// Disc drives and disc switching on drive folders given by "Disc=" lines, with scripted events and
// the clock stepped by hand; the disc-change page is the sample's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ZorCD.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "platform/Platform.h"
#include "scenario/ZorWarp.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/MenuFixture.h"
#include "tests/writers/ShellSample.h"
#include "ui/CElementInterface.h"
#include "ui/CInterface.h"
#include "ui/Menu.h"

namespace {

struct ProgramEnd {
  int code;
};
void ThrowProgramEnd(int code) { throw ProgramEnd{code}; }

int g_terminations = 0;
void CountTermination(CApplication&) { ++g_terminations; }

platform::Event KeyDown(int key) {
  platform::Event e;
  e.type = platform::Event::Type::KeyDown;
  e.key = key;
  return e;
}
platform::Event LeftPress() {
  platform::Event e;
  e.type = platform::Event::Type::MouseButtonDown;
  e.button = 0;
  return e;
}
platform::Event Activation(bool active) {
  platform::Event e;
  e.type = active ? platform::Event::Type::Activate : platform::Event::Type::Deactivate;
  return e;
}
platform::Event WindowClose() {
  platform::Event e;
  e.type = platform::Event::Type::Quit;
  return e;
}

class ZorCDTest : public testsupport::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The menus' pages, the disc-change page among them, loaded as at start-up, a second before
    // the disc check (past the tooltips' delay).
    Menu_Reset();
    WriteSamplePages();
    Menu_MainInit();
    backend_->AdvanceClock(1.0);
    ZorCD_Reset();
    ZorCD_SetMountsFile(folder_.Path() + "/mounts");
    previousExit_ = CApplication::SetExitFunction(&ThrowProgramEnd);
    const CApplicationFunction terminate(&CountTermination);
    CApplication::SetOnTerminate(&terminate);
    g_terminations = 0;
    Settings("Language=gbr\nInstall=CD\nLanguageST=gbr\nDisc = d1\nDisc=d2\ndisc=d3\n");
    for (const char* d : {"d1", "d2", "d3"}) std::filesystem::create_directories(folder_.Path() + "/" + d);
    ZorCD_ListDrives();
  }
  void TearDown() override {
    ZorCD_SetLoopHook(nullptr);
    CApplication::SetExitFunction(previousExit_);
    RegisterApplicationCallbacks();  // the game's shut-down, which the counting one stood in for
    Menu_Reset();
    ZorCD_Reset();
    MenuTest::TearDown();
  }
  static CElementInterface& E(const char* name) {
    CElementInterface* e = Menu_GetPage(MenuPage::kCdChange).GetElement(name);
    if (e == nullptr) throw std::runtime_error(name);
    return *e;
  }
  static bool Shown(const char* name) { return E(name).displayed; }
  // The presented frame's pixel at (x, y), in the display's format.
  uint32_t ScreenPixel(int x, int y) const {
    const platform::HeadlessBackend::Frame& f = backend_->LastFrame();
    const size_t bpp = static_cast<size_t>(f.layout.bitsPerPixel / 8);
    uint32_t v = 0;
    std::memcpy(&v, f.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * bpp, bpp);
    return v;
  }
  void Marker(const std::string& drive, const std::string& name) { Write(drive + "/" + name, "marker"); }
  // The settings file, as start-up reads it and hands it on.
  void Settings(const std::string& text) {
    Write("Zorvania.settings", text);
    ZorCD_SetSettings(text);
  }
  // Runs `actions` one per pass of the wait loop (then idles).
  void Script(std::vector<std::function<void()>> actions) {
    auto steps = std::make_shared<std::vector<std::function<void()>>>(std::move(actions));
    auto next = std::make_shared<size_t>(0);
    ZorCD_SetLoopHook([steps, next] {
      if (*next < steps->size()) (*steps)[(*next)++]();
    });
  }
  std::function<void()> Push(platform::Event e) {
    return [this, e] { backend_->PushEvent(e); };
  }

  CApplication::ExitFunction previousExit_ = nullptr;
};

TEST_F(ZorCDTest, DrivesFromTheSettingsOrTheMountedDiscs) {
  ASSERT_EQ(ZorCD_GetDrives().size(), 3u);
  EXPECT_EQ(std::string(ZorCD_GetDrives()[0]), "d1/");
  EXPECT_EQ(std::string(ZorCD_GetDrives()[2]), "d3/");
  // Markers are found without regard to case; the first drive holding one wins.
  Marker("d2", "ZORVANIA3.CD2");
  Marker("d3", "zorvania3.cd2");
  EXPECT_EQ(std::string(ZorCD_FindFile("Zorvania3.cd2")), "d2/");
  EXPECT_EQ(std::string(ZorCD_FindFile("Zorvania3.cd1")), "");
  // Eleven folders: the first ten.
  std::string settings = "Install=CD\n";
  for (int i = 0; i < 11; ++i) settings += "Disc=f" + std::to_string(i) + "\n";
  Settings(settings);
  ZorCD_ListDrives();
  ASSERT_EQ(ZorCD_GetDrives().size(), 10u);
  EXPECT_EQ(std::string(ZorCD_GetDrives()[9]), "f9/");
  EXPECT_TRUE(Logged("seuls les 10 premiers"));
  // No Disc= line: the iso9660 and udf mount points, in mount order, escapes decoded.
  Settings("Install=CD\n");
  Write("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /media/cd\\040rom iso9660 ro 0 0\n"
                  "proc /proc proc rw 0 0\n/dev/sr1 /mnt/dvd udf ro 0 0\nbroken\n");
  ZorCD_ListDrives();
  ASSERT_EQ(ZorCD_GetDrives().size(), 2u);
  EXPECT_EQ(std::string(ZorCD_GetDrives()[0]), "/media/cd rom/");
  EXPECT_EQ(std::string(ZorCD_GetDrives()[1]), "/mnt/dvd/");
}

// A marker that is a FIFO (or a folder) is no disc, and is never waited on: opening a FIFO as a
// file waits for a writer.
TEST_F(ZorCDTest, AMarkerThatIsNoRegularFileIsNeitherWaitedOnNorTaken) {
  testsupport::FifoWatch marker(folder_.Path() + "/d1/Zorvania3.cd1");
  ASSERT_TRUE(marker.Made());
  std::filesystem::create_directories(folder_.Path() + "/d2/Zorvania3.cd1");
  Marker("d3", "Zorvania3.cd1");
  CString found;
  EXPECT_TRUE(marker.ReturnsWithoutWaiting([&] { found = ZorCD_FindFile("Zorvania3.cd1"); }));
  EXPECT_EQ(std::string(found), "d3/");
}

// The drive list is made again at every check: more than ten lines are reported once while their
// number stays, again when it changes, and how many more checks met them when it ends.
TEST_F(ZorCDTest, TooManyDriveLinesAreReportedOnceUntilTheirNumberChanges) {
  const auto lines = [this](int count) {
    std::string settings = "Install=CD\n";
    for (int i = 0; i < count; ++i) settings += "Disc=f" + std::to_string(i) + "\n";
    Settings(settings);
  };
  const auto logged = [](const std::string& text) {
    size_t n = 0;
    for (const std::string& line : testsupport::CapturedLines()) n += line.find(text) != std::string::npos;
    return n;
  };
  testsupport::CapturedLines().clear();
  lines(11);
  for (int i = 0; i < 4; ++i) ZorCD_ListDrives();
  EXPECT_EQ(logged("11 lecteurs, seuls les 10 premiers sont gardes"), 1u);
  lines(12);
  ZorCD_ListDrives();
  ZorCD_ListDrives();
  EXPECT_TRUE(Logged("11 lecteurs, seuls les 10 premiers sont gardes >>> (encore 3 fois)"));
  EXPECT_EQ(logged("12 lecteurs, seuls les 10 premiers sont gardes"), 1u);
  lines(3);
  ZorCD_ListDrives();
  EXPECT_TRUE(Logged("12 lecteurs, seuls les 10 premiers sont gardes >>> (encore 1 fois)"));
  ASSERT_EQ(ZorCD_GetDrives().size(), 3u);
  lines(11);
  ZorCD_ListDrives();
  EXPECT_EQ(logged("11 lecteurs, seuls les 10 premiers sont gardes"), 3u);  // twice written, once counted
}

TEST_F(ZorCDTest, DiscsFoundWithoutWaiting) {
  const uint64_t frames = backend_->FramesPresented();
  struct Case {
    const char* edition;
    int warpRes;
    int mask;
    std::vector<std::pair<std::string, std::string>> markers;
    const char* root;
    const char* log;
  };
  const Case cases[] = {
      {"CD", 768, 2, {{"d2", "Zorvania3.cd2"}}, "d2/", "   ---> Test OK"},
      {"CD", 768, 6, {{"d1", "Zorvania3.cd3"}}, "d1/", "   ---> Test OK"},
      {"CD", 768, 7, {{"d1", "Zorvania3.cd3"}, {"d3", "Zorvania3.cd1"}}, "d3/", "   ---> Test OK"},
      {"DVD", 1024, 1, {{"d2", "Zorvania1024.dvd"}}, "d2/", "Face DVD 1024 trouvee : d2/"},
      {"DVD", 512, 1, {{"d1", "Zorvania1024.dvd"}, {"d3", "Zorvania512.dvd"}}, "d3/", "Face DVD 512 trouvee : d3/"},
      // Only two faces exist: another face size plays from the 1024 face.
      {"DVD", 768, 1, {{"d1", "Zorvania1024.dvd"}}, "d1/", "Face DVD 1024 trouvee : d1/"},
      {"FLA", 768, 4, {}, "cd4\\", "Menu_TestChangeCD : 4"},
      {"CD", 768, 0, {}, "cd0\\", "Menu_TestChangeCD : 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition) + " " + std::to_string(c.mask));
    for (const char* d : {"d1", "d2", "d3"}) {
      std::filesystem::remove_all(folder_.Path() + "/" + d);
      std::filesystem::create_directories(folder_.Path() + "/" + d);
    }
    for (const auto& [drive, name] : c.markers) Marker(drive, name);
    ZorMain_SetEdition(c.edition);
    ZorConfig_Get().warpRes = c.warpRes;
    testsupport::CapturedLines().clear();
    Menu_TestChangeCD(c.mask);
    EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), c.root);
    EXPECT_TRUE(Logged(c.log));
    EXPECT_TRUE(Logged("Menu_TestChangeCD : " + std::to_string(c.mask)));
    EXPECT_EQ(backend_->FramesPresented(), frames);
  }
  EXPECT_EQ(ZorCD_GetRequestedDiscs(), 4);  // a mask of 0 keeps the last one asked for
  // A mask without CD bits, no disc asked for before: a warning, no wait.
  ZorCD_Reset();
  ZorMain_SetEdition("CD");
  Menu_TestChangeCD(8);
  EXPECT_TRUE(Logged("aucun CD dans le masque 8"));
  EXPECT_EQ(backend_->FramesPresented(), frames);
  EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), "");
}

// CD 1 asked for with CD 2 in the drive: a click finds nothing; CD 1 inserted, a click finds it.
TEST_F(ZorCDTest, TheLoopWaitsForTheDiscAskedFor) {
  ZorMain_SetEdition("CD");
  Marker("d1", "Zorvania3.cd2");
  Script({Push(LeftPress()), [] {}, [this] { Marker("d3", "Zorvania3.cd1"); }, Push(KeyDown(0x39))});
  Menu_TestChangeCD(1);
  EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), "d3/");
  EXPECT_EQ(ZorCD_GetNeededDisc(), 1);
  EXPECT_EQ(std::string(ZorCD_GetMarkerName()), "Zorvania3.cd1");
  // The page asked for CD 1: its picture's first frame, still, and the CD background.
  EXPECT_EQ(E("IMG_CDNEEDED").frame, 0);
  EXPECT_FALSE(E("IMG_CDNEEDED").animating);
  EXPECT_FALSE(E("IMG_CDNEEDED").bulleFlag);
  EXPECT_TRUE(Shown("IMG_CDNEEDED"));
  EXPECT_FALSE(Shown("IMG_DVDNEEDED"));
  EXPECT_TRUE(Shown("CD_FOND"));
  EXPECT_FALSE(Shown("DVDRETURN_FOND"));
  EXPECT_GT(backend_->FramesPresented(), 2u);
  // The last frame, drawn on the retry, is the page without its tooltip.
  EXPECT_FALSE(Menu_GetPage(MenuPage::kCdChange).tooltipsEnabled);
  int64_t left = 0, top = 0;
  ASSERT_TRUE(E("IMG_CDNEEDED").GetPlace(left, top));
  EXPECT_EQ(ScreenPixel(static_cast<int>(left + 4), static_cast<int>(top + 4)),
            MenuPixel(static_cast<int32_t>(left + 4), static_cast<int32_t>(top + 4)));
  EXPECT_FALSE(backend_->CursorVisible());
  const std::vector<std::string> expected = {"-> Version CD", "   ---> CD Requis : 1", "Debut ChangeCDLoop",
                                             "retry = true", "Path CD retry : ", "retry = true",
                                             "Path CD retry : d3/", "Path CD trouve : d3/", "Fin ChangeCDLoop",
                                             "Menu_TestChangeCD : 1"};
  size_t at = 0;
  for (const std::string& text : expected) {
    bool found = false;
    for (; at < testsupport::CapturedLines().size() && !found; ++at)
      found = testsupport::CapturedLines()[at].find(text) != std::string::npos;
    EXPECT_TRUE(found) << text;
  }
}

// A disc put in during the wait may mount where no drive was before: each retry looks for the
// drives again.
TEST_F(ZorCDTest, ADiscMountedDuringTheWaitIsFound) {
  ZorMain_SetEdition("CD");
  Settings("Language=gbr\nInstall=CD\nLanguageST=gbr\n");
  Write("mounts", "/dev/sda1 / ext4 rw 0 0\n");
  const std::string late = folder_.Path() + "/late";
  Script({Push(LeftPress()),
          [this, late] {
            Marker("late", "Zorvania3.cd2");
            Write("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " + late + " iso9660 ro 0 0\n");
          },
          Push(LeftPress()), Push(KeyDown(0x01))});  // Escape ends a wait that missed it
  Menu_TestChangeCD(2);
  EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), late + "/");
  ASSERT_EQ(ZorCD_GetDrives().size(), 1u);
  EXPECT_TRUE(Logged("Path CD trouve : " + late + "/"));
}

// Other events reach the window during the wait as the game's dispatch hands them on: the game
// goes to the background and comes back.
TEST_F(ZorCDTest, OtherEventsReachTheWindowDuringTheWait) {
  ZorMain_SetEdition("CD");
  ASSERT_TRUE(ZorDisplay_IsActive());
  bool activeInTheBackground = true;
  Script({Push(Activation(false)),
          [&] {
            activeInTheBackground = ZorDisplay_IsActive();
            Marker("d1", "Zorvania3.cd1");
          },
          Push(Activation(true)), Push(LeftPress()), Push(KeyDown(0x01))});
  Menu_TestChangeCD(1);
  EXPECT_FALSE(activeInTheBackground);
  EXPECT_TRUE(ZorDisplay_IsActive());
  EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), "d1/");
}

// The DVD on its 512 face when the 1024 face is wanted: the turn-over page, then the right face.
TEST_F(ZorCDTest, TheWrongFaceOfTheDvd) {
  ZorMain_SetEdition("DVD");
  ZorConfig_Get().warpRes = 1024;
  Marker("d2", "Zorvania512.dvd");
  Script({[this] {
            std::filesystem::remove(folder_.Path() + "/d2/Zorvania512.dvd");
            Marker("d2", "Zorvania1024.dvd");
          },
          Push(LeftPress())});
  Menu_TestChangeCD(1);
  EXPECT_TRUE(Logged("Mauvaise face du DVD trouvee"));
  EXPECT_TRUE(Shown("DVDRETURN_FOND"));
  EXPECT_FALSE(Shown("DVD1024_FOND"));
  EXPECT_TRUE(Shown("IMG_DVDNEEDED"));
  EXPECT_FALSE(Shown("IMG_CDNEEDED"));
  EXPECT_EQ(ZorCD_GetNeededDisc(), 4);
  EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), "d2/");
  // No DVD at all: the background of the wanted face.
  std::filesystem::remove_all(folder_.Path() + "/d2");
  Script({[this] { Marker("d1", "Zorvania1024.dvd"); }, Push(LeftPress())});
  Menu_TestChangeCD(1);
  EXPECT_TRUE(Logged("Pas de DVD trouve"));
  EXPECT_TRUE(Shown("DVD1024_FOND"));
  EXPECT_FALSE(Shown("DVDRETURN_FOND"));
  EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), "d1/");
}

// Escape, or closing the window, ends the program in order.
TEST_F(ZorCDTest, EscapeAndClosingTheWindowQuit) {
  for (const platform::Event& e : {KeyDown(0x01), WindowClose()}) {
    ZorMain_SetEdition("CD");
    Script({Push(e)});
    g_terminations = 0;
    int code = -1;
    try {
      Menu_TestChangeCD(2);
    } catch (const ProgramEnd& end) {
      code = end.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_terminations, 1);
  }
}

// The game cursor, and the tooltip it carries, falls from a tenth of the screen, bounces and comes
// to rest at nine tenths; a step every 0.03 second on the stepped clock.
TEST_F(ZorCDTest, TheFallingCursor) {
  ZorMain_SetEdition("CD");
  const int height = ZorDisplay_GetHeight();
  std::vector<int> positions, boxes;
  int passes = 0;
  ZorCD_SetLoopHook([&] {
    positions.push_back(ZorWarp_Mouse().cursorY);
    boxes.push_back(Element_GetBulleShown() ? Element_GetBulleRect().bottom : -1);
    backend_->AdvanceClock(0.031);
    if (++passes == 400) backend_->PushEvent(KeyDown(0x01));
  });
  try {
    Menu_TestChangeCD(4);
  } catch (const ProgramEnd&) {
  }
  ASSERT_GT(positions.size(), 40u);
  EXPECT_EQ(ZorWarp_Mouse().cursorX, 50);
  // 0.1, then 0.12, 0.145, 0.175, 0.21 of the height.
  const double expected[] = {0.1, 0.12, 0.145, 0.175, 0.21};
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_NEAR(positions[i], expected[i] * height, 1.0) << i;
  bool bounced = false;
  for (size_t i = 1; i < positions.size(); ++i) {
    EXPECT_LE(positions[i], static_cast<int>(0.9 * height) + 1);
    if (positions[i] < positions[i - 1]) bounced = true;
  }
  EXPECT_TRUE(bounced);
  EXPECT_NEAR(positions.back(), 0.9 * height, 1.0);
  // The CD background's tooltip box follows the cursor down, and the last frame shows it.
  EXPECT_EQ(Menu_GetPage(MenuPage::kCdChange).tooltip, &E("CD_FOND"));
  ASSERT_TRUE(Element_GetBulleShown());
  // Over the disc's own button it stands above the button, clear of its label.
  int64_t left = 0, top = 0;
  ASSERT_TRUE(E("CD_FOND").GetPlace(left, top));
  const int64_t bottom = top + E("CD_FOND").h;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (positions[i] - 2 > top && positions[i] - 30 < bottom) {
      EXPECT_EQ(boxes[i], top - 4) << i;
      continue;
    }
    EXPECT_GE(boxes[i], positions[i] - 30) << i;
    EXPECT_LE(boxes[i], positions[i]) << i;
  }
  const CRectangle r = Element_GetBulleRect();
  EXPECT_EQ(ScreenPixel(r.left + 1, r.top + 1), PackColor(ZorDisplay_GetPixelFormat(), kBulleFill));
  // Idle passes once at rest sleep a little instead of spinning.
  EXPECT_FALSE(backend_->Sleeps().empty());
}

// The sample's disc folders carry the CD markers: as the CD edition with a "Disc=" line for each,
// every disc the scenario asks for is found at once, in its own folder.
TEST_F(ZorCDTest, TheSampleDiscFoldersAreCopiesOfTheCds) {
  ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path()));
  Settings("Language=gbr\nInstall=CD\nLanguageST=gbr\nDisc=cd1\nDisc=cd2\nDisc=cd3\n");
  ZorMain_SetEdition("CD");
  bool waited = false;
  ZorCD_SetLoopHook([&] {
    waited = true;
    backend_->PushEvent(KeyDown(0x01));
  });
  for (int mask : {1, 2, 4}) {
    const std::string disc = mask == 4 ? "3" : std::to_string(mask);
    try {
      Menu_TestChangeCD(mask);
    } catch (const ProgramEnd&) {
    }
    EXPECT_FALSE(waited) << mask;
    EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), "cd" + disc + "/") << mask;
  }
}

}  // namespace
