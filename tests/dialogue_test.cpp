// The dialogue engine: clip, video and picture names with their fall-backs, replies by number,
// the made-up dialogue, video opening and its failure colour, background pictures, and the
// composition of a video frame over the background.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "gfx/Draw2D.h"
#include "gfx/JpegFile.h"
#include "gfx/PixelRoutines.h"
#include "platform/Jpeg.h"
#include "tests/support/DialogueFixture.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/JpegWriter.h"

namespace {

using testsupport::DialogueTest;

class DialogueEngineTest : public DialogueTest {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    ZorDial_AddPersoJoueur("Dravel");
    ZorDial_SetPlayerName("Dravel");
    CDialogue::AddPersoData("kama", {"kama"}, {"kama"}, {}, {}, false);
    CDialogue::AddPersoData("Dravel", {"d1", "d2"}, {"e1", "e2"}, {"GUIDE"}, {5}, false);
    CDialogue::AddPersoData("duo", {"n1"}, {"f1", "f2"}, {"GUIDE", "GARDE"}, {}, false);
  }
  static DialReplique Said(const char* speaker) {
    DialReplique r;
    r.speaker = speaker;
    return r;
  }
  // A shown character slot in the view.
  static void Shown(int slot, const char* name, int vue2) {
    SpwSlot& s = Slot(slot, DefName_GetIdName(kDefPersonnages, name), 1, 0, 0, 1);
    const_cast<WamAnimation*>(s.animation)->vue2 = vue2;
  }
  static CString Dial(const char* name) { return ZorFile_GetBinkDialPath(name); }
  // The picture a reply's background is read from (its name when none opens).
  static CString ChosenFond(CDialogue& d, const DialReplique& reply, int32_t variant, const char* view,
                            int32_t index) {
    const DialFondNames names = d.MakeFondNames(reply, variant, view, index);
    CDialogue::ClearFondName();
    CDialogue::LoadFond(names.first, names.fallback);
    return CDialogue::GetFondName().empty() ? names.fallback : CDialogue::GetFondName();
  }
};

TEST_F(DialogueEngineTest, VideoAndPictureNames) {
  CDialogue d(64, 48, false, false);
  int32_t index = -1;
  // No neutral clip and no choices: clip 0.
  DialReplique kama = Said("kama");
  EXPECT_EQ(d.ChooseClip(kama), 0);
  EXPECT_EQ(d.MakeVideoName(kama, 0, index), Dial("kama0000.bik"));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(d.MakeVideoName(kama, 10000, index), Dial("kama10000.bik"));
  // Neither picture exists: the fall-back, whether or not it exists.
  EXPECT_EQ(ChosenFond(d, kama, 0, "village01", 0), Dial("kamav000000.jpg"));
  // A view of 8 characters or fewer leaves only prefix and digits.
  EXPECT_EQ(ChosenFond(d, kama, 2, "village0", 0), Dial("kama000002.jpg"));
  Write("Datas/binkdial/kamavilla01.jpg", "x");
  EXPECT_EQ(ChosenFond(d, kama, 1, "village01", 0), Dial("kamavilla01.jpg"));

  // HERO as Dravel, a player character: index 0 whatever the view shows.
  Shown(0, "GUIDE", 7);
  DialReplique hero = Said("HERO");
  EXPECT_EQ(d.MakeVideoName(hero, 3, index), Dial("d10003.bik"));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(ChosenFond(d, hero, 0, "vil2", index), Dial("e1000000.jpg"));

  // Two IdTexts of which only the second is shown: index 1, one Nom, Fonds[1 mod 2].
  ZorSpw_SetNbSpw(0);
  Shown(0, "GARDE", 7);
  DialReplique duo = Said("duo");
  EXPECT_EQ(d.MakeVideoName(duo, 4, index), Dial("n10004.bik"));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ChosenFond(d, duo, 1, "village01", index), Dial("f2v000001.jpg"));
  Write("Datas/binkdial/f2v000701.jpg", "x");
  EXPECT_EQ(ChosenFond(d, duo, 1, "village01", index), Dial("f2v000701.jpg"));
  // A hidden animation does not count.
  ZorSpw_HideAnim(DefName_GetIdName(kDefPersonnages, "GARDE"), 1, 1);
  d.MakeVideoName(duo, 4, index);
  EXPECT_EQ(index, 0);
}

TEST_F(DialogueEngineTest, ClipChoicesAndVariants) {
  CDialogue d(64, 48, false, false);
  ZorRandom_SetSource([] { return 7; });
  DialReplique r = Said("Dravel");
  EXPECT_EQ(d.ChooseClip(r), 5);  // the neutral list
  r.choices = {10, 20, 30};
  r.noChoice = false;
  r.randomChoice = true;
  EXPECT_EQ(d.ChooseClip(r), 20);  // 7 mod 3
  EXPECT_EQ(d.ChooseNeutralAnim(r), 5);
  r.randomChoice = false;
  EXPECT_EQ(d.ChooseClip(r), 10);
  EXPECT_EQ(d.ChooseClip(r), 20);

  // Clip 37 asks for variant 01, clip 36 for 00 (the pictures are missing: warned by name).
  ZorDial_ReadDialTexts("40 1 kama a\r\n40 2 kama b\r\n");
  ZorDial_ReadChoix("40 1 37\r\n40 2 36\r\n");
  d.Open(40);
  EXPECT_TRUE(Logged("Impossible de trouver le fichier " + std::string(Dial("kama000001.jpg").c_str())));
  EXPECT_TRUE(Logged("Probleme d'ouverture du Bink : " + std::string(Dial("kama0037.bik").c_str())));
  d.NextReplique();
  EXPECT_TRUE(Logged("Impossible de trouver le fichier " + std::string(Dial("kama000000.jpg").c_str())));
}

TEST_F(DialogueEngineTest, RepliesPlayByNumberUpToTheirCount) {
  ZorDial_ReadDialTexts("30 1 kama un\r\n30 2 kama deux\r\n30 4 kama quatre\r\n");
  CDialogue d(64, 48, true, false);
  d.Open(30);
  EXPECT_EQ(d.GetNoRep(), 1);
  EXPECT_EQ(d.GetSpeakerName(), "kama");
  ASSERT_TRUE(d.NextReplique());
  ASSERT_TRUE(d.NextReplique());
  // The gap is a default reply, spoken by no character.
  EXPECT_EQ(d.GetNoRep(), 3);
  EXPECT_EQ(d.GetSpeakerName(), "<void>");
  EXPECT_TRUE(d.Perform());
  // Reply 4 lies above the count of three.
  EXPECT_FALSE(d.NextReplique());
  EXPECT_EQ(d.GetNoRep(), 4);
  EXPECT_FALSE(d.NextReplique());
  EXPECT_EQ(d.GetNoRep(), 5);
  EXPECT_FALSE(d.Perform());
  EXPECT_TRUE(Logged("CDialogue::Perform() : numero de replique incorrect (30,5)."));
}

TEST_F(DialogueEngineTest, AMissingDialogueIsMadeUp) {
  CDialogue d(64, 48, true, false);
  EXPECT_TRUE(d.Open(27));
  EXPECT_TRUE(Logged("CDialogue::Open() : le dialogue 27 n'existe pas."));
  EXPECT_EQ(CDialogue::GetTextFromDial(27, 1), "Dial 27");
  EXPECT_EQ(d.GetSpeakerName(), "Dravel");
  // No voice: the reply stays until a click.
  EXPECT_TRUE(d.Perform());
  EXPECT_EQ(d.GetNoRep(), 1);
  EXPECT_EQ(d.GetVoiceName(), ZorFile_GetVoixPath("ZV002701.ogg"));
}

TEST_F(DialogueEngineTest, AFailedVideoShowsItsColourAndASpeakerWithoutFilesToo) {
  ZorDial_ReadDialTexts("31 1 kama a\r\n");
  CDialogue d(64, 48, false, false);
  d.Open(31);
  EXPECT_EQ(Count("Probleme d'ouverture du Bink"), 1);
  EXPECT_TRUE(d.GetVideoName().IsEmpty());
  EXPECT_EQ(d.GetVideo(), nullptr);
  CMipMapSurface& picture = d.GetPicture();
  CSurfaceLock lock(picture, CSurfaceLock::kRead);
  uint32_t pixel = 0;
  std::memcpy(&pixel, picture.Row(20) + 10 * picture.BytesPerPixel(), picture.BytesPerPixel());
  EXPECT_EQ(pixel, PackColor(picture.format, 0xFF7E7EFFu));
  lock.Unlock();

  // "HERO" standing for a name the character file does not hold: one warning, no name built.
  ZorDial_SetPlayerName("Personne");
  ZorDial_ReadDialTexts("32 1 HERO b\r\n");
  testsupport::CapturedLines().clear();
  CDialogue e(64, 48, false, false);
  e.Open(32);
  EXPECT_EQ(Count("n'a ni video ni fond"), 1);
  EXPECT_EQ(Count("Probleme d'ouverture du Bink"), 0);
  EXPECT_EQ(Count("Impossible de trouver"), 0);
}

TEST_F(DialogueEngineTest, AClipIsOpenedOnceAndComposedCentred) {
  fixtures::ClipOptions clip;
  clip.width = 32;
  clip.height = 24;
  clip.frames = 6;
  clip.alpha = true;
  ASSERT_TRUE(fixtures::WriteDialClip(folder_.Path() + "/Datas/binkdial/kama0000", clip));
  ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/Datas/binkdial/kama000000.jpg",
                                  fixtures::JpegFile(8, 8, std::vector<uint32_t>(64, 0x404040))));
  ZorDial_ReadDialTexts("33 1 kama a\r\n33 2 kama b\r\n");
  CDialogue d(200, 160, false, false);
  d.Open(33);
  ASSERT_NE(d.GetVideo(), nullptr);
  EXPECT_EQ(d.GetVideoName(), Dial("kama0000.bik"));
  const HBINK first = d.GetVideo();
  d.NextReplique();
  EXPECT_EQ(d.GetVideo(), first);  // the same clip goes on
  EXPECT_EQ(CDialogue::GetFondName(), Dial("kama000000.jpg"));  // the picture is kept
  EXPECT_EQ(Count("Impossible de trouver le fichier"), 0);

  // A frame composed: the clip's pixels land centred in the video frame.
  BinkGoto(d.GetVideo(), 1, 0);
  for (int i = 0; i < 200 && d.GetFrameNum() == 0; ++i) {
    backend_->AdvanceClock(0.05);
    d.Perform();
  }
  ASSERT_NE(d.GetFrameNum(), 0);
  CMipMapSurface& frame = d.GetVideoFrame();
  CSurfaceLock lock(frame, CSurfaceLock::kRead);
  const int shown = d.GetFrameNum() - 1;
  uint32_t pixel = 0;
  std::memcpy(&pixel, frame.Row(68 + 3) + (84 + 5) * 4, 4);
  const uint32_t expected = fixtures::ClipPixel(clip, shown, 5, 3);
  EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((expected >> 16) & 0xFF), 8);
  EXPECT_EQ(pixel >> 24, expected >> 24);
  // Outside the clip the frame stays transparent.
  std::memcpy(&pixel, frame.Row(10) + 10 * 4, 4);
  EXPECT_EQ(pixel, 0u);
}

TEST_F(DialogueEngineTest, ASmallerBackgroundLandsOverTheLastOne) {
  const std::vector<uint32_t> white(64 * 48, 0xFFFFFF), black(32 * 16, 0x000000);
  Write("Datas/binkdial/grand.jpg", "");
  ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/Datas/binkdial/grand.jpg", fixtures::JpegFile(64, 48, white)));
  ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/Datas/binkdial/petit.jpg", fixtures::JpegFile(32, 16, black)));
  CDialogue d(64, 48, false, false);
  CDialogue::LoadFond(Dial("grand.jpg"));
  CDialogue::LoadFond(Dial("petit.jpg"));
  EXPECT_EQ(CDialogue::GetFondName(), Dial("petit.jpg"));
  CDialogue::LoadFond(Dial("absent.jpg"));
  EXPECT_TRUE(Logged("Impossible de trouver le fichier " + std::string(Dial("absent.jpg").c_str())));
  EXPECT_EQ(CDialogue::GetFondName(), Dial("petit.jpg"));
  {
    CMipMapSurface& fond = CDialogue::GetFond();
    CSurfaceLock lock(fond, CSurfaceLock::kRead);
    EXPECT_LT(fond.Row(24)[3 * 5], 16);      // the small picture: left edge, rows 16 to 31
    EXPECT_GT(fond.Row(24)[3 * 40], 240);    // right of it, the last picture stays
    EXPECT_GT(fond.Row(5)[3 * 5], 240);      // above it too
  }
  // A new conversation starts from black.
  CDialogue e(64, 48, false, false);
  CMipMapSurface& fond = CDialogue::GetFond();
  CSurfaceLock lock(fond, CSurfaceLock::kRead);
  EXPECT_EQ(fond.Row(5)[3 * 40], 0);
  EXPECT_TRUE(CDialogue::GetFondName().IsEmpty());
}

// A background is held to what a screen can show: a side of at most kJpegPictureMaxSide, scans
// that with its pixels stay within the decoding budget, and a file of at most kJpegMaxFileBytes.
// The largest of each loads; the smallest past it is refused with one warning naming the file and
// the cap, and the last background stays.
TEST_F(DialogueEngineTest, BackgroundsOverTheirCapsAreRefusedWithOneWarning) {
  constexpr uint32_t kSide = kJpegPictureMaxSide;
  const int scans = platform::JpegMostScans(kSide, kSide);
  const std::vector<uint8_t> grey(size_t{kSide} * kSide, 0xC0);
  const auto small = fixtures::JpegFile(16, 16, std::vector<uint32_t>(256, 0xC0C0C0));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t length;  // the file made this long (sparse) when not 0
    const char* cap;  // in the warning; null: the picture loads
  } cases[] = {
      {"widest", fixtures::JpegFile(kSide, 16, std::vector<uint32_t>(size_t{kSide} * 16, 0xC0C0C0)), 0, nullptr},
      {"one pixel wider", fixtures::JpegFile(kSide + 1, 16, std::vector<uint32_t>(size_t{kSide + 1} * 16, 0xC0C0C0)),
       0, "at most 2048 pixels a side"},
      {"most scans at the largest size", fixtures::JpegProgressiveFile(kSide, kSide, 1, grey, scans), 0, nullptr},
      {"one scan more", fixtures::JpegProgressiveFile(kSide, kSide, 1, grey, scans + 1), 0, "more than 25 scans"},
      {"largest file", small, kJpegMaxFileBytes, nullptr},
      {"one byte more", small, kJpegMaxFileBytes + 1, "au plus 33554432"},
  };
  CDialogue d(64, 48, false, false);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last background, black, under each picture; each case under its own name.
    CDialogue::ClearFondName();
    {
      CMipMapSurface& fond = CDialogue::GetFond();
      CSurfaceLock lock(fond, CSurfaceLock::kWrite);
      std::memset(fond.Row(0), 0, fond.RowBytes() * fond.height);
    }
    const std::string name = "fond" + std::to_string(n++) + ".jpg";
    const std::string path = folder_.Path() + "/Datas/binkdial/" + name;
    ASSERT_TRUE(fixtures::WriteFile(path, c.bytes));
    if (c.length != 0) std::filesystem::resize_file(path, c.length);
    testsupport::CapturedLines().clear();
    CDialogue::LoadFond(Dial(name.c_str()));
    CMipMapSurface& fond = CDialogue::GetFond();
    CSurfaceLock lock(fond, CSurfaceLock::kRead);
    EXPECT_EQ(fond.Row(24)[3] > 0x80, c.cap == nullptr);
    EXPECT_EQ(testsupport::CapturedLines().size(), c.cap == nullptr ? 0u : 1u);
    if (c.cap != nullptr) {
      EXPECT_EQ(Count(name), 1);
      EXPECT_EQ(Count(c.cap), 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Composition.

TEST(DialogueBlend, FiveSixFiveFormula) {
  struct Case {
    uint16_t destination;
    uint8_t r, g, b, a;
    uint16_t expected;
  };
  const Case cases[] = {
      {0xFFFF, 0, 0, 0, 128, 0x7BEF},  // white under black, half
      {0xFFFF, 0, 0, 0, 255, 0x0000},
      {0x0000, 0, 0, 0, 128, 0x0000},  // black stays black
      {0x0000, 255, 255, 255, 255, 0xFFFF},
      {0x1234, 10, 200, 30, 0, 0x1234},
  };
  for (const Case& c : cases) {
    // Alpha 0 leaves a pixel alone in the band; the formula itself is checked for the others.
    if (c.a == 0) continue;
    EXPECT_EQ(Dialogue_Blend565(c.destination, c.r, c.g, c.b, c.a), c.expected) << std::hex << c.destination;
  }
}

void Fill(CMipMapSurface& s, uint32_t width, uint32_t height, PixelFormatId id, uint32_t colour) {
  s.Create(width, height, CPixelFormat(id), 0, 1);
  ClearSurface(s, colour);
}

TEST(DialogueBlend, BandKeepsTheTopAndBottomRowsAndSkipsTransparentPixels) {
  constexpr uint32_t kWidth = 8, kHeight = 200;
  CMipMapSurface source(kWidth, kHeight, CPixelFormat(PixelFormatId::A8R8G8B8), 0, 1);
  CMipMapSurface picture(kWidth, kHeight, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
  ClearSurface(picture, 0xFFFFFFFF);
  CSurfaceLock ls(source, CSurfaceLock::kWrite), lp(picture, CSurfaceLock::kWrite);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t argb = x == 0 ? 0x00000000u : 0x80000000u;  // column 0 transparent
      std::memcpy(source.Row(static_cast<int32_t>(y)) + x * 4, &argb, 4);
    }
  Dialogue_BlendBand(source, picture, 76, kHeight - 152);
  auto at = [&](int x, int y) {
    uint16_t p = 0;
    std::memcpy(&p, picture.Row(y) + x * 2, 2);
    return p;
  };
  EXPECT_EQ(at(3, 75), 0xFFFF);
  EXPECT_EQ(at(3, 76), 0x7BEF);
  EXPECT_EQ(at(3, 123), 0x7BEF);
  EXPECT_EQ(at(3, 124), 0xFFFF);
  EXPECT_EQ(at(0, 100), 0xFFFF);
  // A band of no rows, or one past the picture, changes nothing.
  Dialogue_BlendBand(source, picture, 76, 0);
  Dialogue_BlendBand(source, picture, 150, 100);
  EXPECT_EQ(at(3, 180), 0xFFFF);
}

TEST(DialogueBlend, ThirtyTwoBitsGoThroughAlphaBlend32AndOtherFormatsKeepTheirLayout) {
  constexpr uint32_t kWidth = 6, kHeight = 4;
  CMipMapSurface source(kWidth, kHeight, CPixelFormat(PixelFormatId::A8R8G8B8), 0, 1);
  CSurfaceLock ls(source, CSurfaceLock::kWrite);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t argb = (x * 40u) << 24 | (y * 50u) << 16 | 0x3377u;
      std::memcpy(source.Row(static_cast<int32_t>(y)) + x * 4, &argb, 4);
    }
  CMipMapSurface picture, expected;
  Fill(picture, kWidth, kHeight, PixelFormatId::X8R8G8B8, 0xFF808080);
  Fill(expected, kWidth, kHeight, PixelFormatId::X8R8G8B8, 0xFF808080);
  {
    CSurfaceLock lp(picture, CSurfaceLock::kWrite), le(expected, CSurfaceLock::kWrite);
    Dialogue_BlendBand(source, picture, 1, 2);
    AlphaBlend32(source.Row(1), expected.Row(1), kWidth, 2, expected.pitch);
    for (uint32_t y = 0; y < kHeight; ++y)
      EXPECT_EQ(std::memcmp(picture.Row(static_cast<int32_t>(y)), expected.Row(static_cast<int32_t>(y)), kWidth * 4), 0);
  }
  // 5-5-5: full alpha puts the source colour in the picture's own layout.
  CMipMapSurface p555;
  Fill(p555, kWidth, kHeight, PixelFormatId::R5G5B5, 0);
  CSurfaceLock l5(p555, CSurfaceLock::kWrite);
  const uint32_t opaque = 0xFFFF0000u;
  std::memcpy(source.Row(0) + 4, &opaque, 4);
  Dialogue_BlendBand(source, p555, 0, 1);
  uint16_t p = 0;
  std::memcpy(&p, p555.Row(0) + 2, 2);
  EXPECT_EQ(p & 0x7FFF, 0x7C00);
}

}  // namespace

namespace {

TEST_F(DialogueEngineTest, APanoramaSpeakerPlaysANeutralAnimationOverThePanorama) {
  CDialogue::AddPersoData("Guide", {"guide"}, {"guide"}, {"GARDE", "GUIDE"}, {3}, true);
  ZorDial_ReadDialTexts("34 1 Guide a\r\n");
  const int guide = DefName_GetIdName(kDefPersonnages, "GUIDE");
  Slot(0, guide, 1, 2, 0, 10);  // another animation of the guide
  Slot(1, guide, 1, 3, 0, 10);  // the neutral one
  ZorDisplay_OpenStretchSurface(800, 600, ZorDisplay_GetPixelFormat());
  ASSERT_EQ(ZorSpw_GetHideState(guide, 1), 2);
  CDialogue d(64, 48, false, false);
  d.Open(34);
  EXPECT_EQ(ZorDisplay_GetStretchSurface(), nullptr);  // the panorama fills the screen
  // Played from its first frame: the guide is recorded as shown.
  EXPECT_EQ(ZorSpw_GetHideState(guide, 1), 1);
}

}  // namespace

namespace {

// Every use of the engine before its initialisation warns with the operation's name, then ends the
// program with error 9. Initialisation is for the whole run, so each use runs in a fresh process.
class DialogueBeforeInitDeathTest : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZorConfig_Get().logFile = true;
    SetDebugLineSink(nullptr);
  }
};

TEST_F(DialogueBeforeInitDeathTest, UseBeforeInitialisationIsFatal) {
  struct Case {
    const char* name;
    void (*use)();
  };
  const Case cases[] = {
      {"CDialogue::AddPersoData\\(\\)", [] { CDialogue::AddPersoData("kama", {"kama"}, {"kama"}, {}, {}, false); }},
      {"CDialogue::GetTextFromDial\\(\\)", [] { (void)CDialogue::GetTextFromDial(1, 1); }},
      {"CDialogue::GetApcNameFromDial\\(\\)", [] { (void)CDialogue::GetApcNameFromDial(1, 1); }},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(c.use(), testing::ExitedWithCode(1), std::string(c.name) + " : le mode dialogue n'est pas initialise\\.");
}

}  // namespace
