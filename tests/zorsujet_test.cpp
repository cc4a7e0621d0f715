// Topics: the scenario's commands on a character's topics, the chooser's layout and hit test,
// the icon bank per screen width, and the run of every satisfied block after a choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ZorDisplay.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWarp.h"
#include "tests/support/DialogueFixture.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/InterfaceSample.h"

namespace {

using testsupport::DialogueTest;

class ZorSujetTest : public DialogueTest {
 protected:
  // Gives CLICPERSO's character `n` topics numbered 1 to n.
  static void Topics(int n) {
    Var("CLICPERSO") = 2;
    PersoSujets& p = ZorSujet_GetTable()[2];
    p.count = n;
    for (int i = 0; i < n; ++i) p.entries[i] = {i + 1, i, true};
  }
  static int32_t ClickAt(int32_t x, int32_t y) {
    ZorWarp_Mouse().cursorX = x;
    ZorWarp_Mouse().cursorY = y;
    ZorNav_State().clickPending = true;
    return ZorSujet_GereClic();
  }
};

TEST_F(ZorSujetTest, CommandsOnACharactersTopics) {
  const PersoSujets& guide = ZorSujet_GetTable()[1];
  ZorSujet_Create("GUIDE, SUJ_TEMPLE, SUJ_PORTE)");
  ZorSujet_Disable("GUIDE, SUJ_PORTE)");
  ZorSujet_Create("GUIDE, SUJ_PORTE)");  // already there: stays disabled
  ASSERT_EQ(guide.count, 2);
  EXPECT_FALSE(guide.entries[1].etat);
  ZorSujet_Enable("GUIDE, SUJ_PORTE)");
  EXPECT_TRUE(guide.entries[1].etat);
  ZorSujet_Create("GUIDE, SUJ_RIEN)");
  ZorSujet_Kill("GUIDE, SUJ_PORTE)");
  ASSERT_EQ(guide.count, 2);
  EXPECT_EQ(guide.entries[0].nbSprite, 41);
  EXPECT_EQ(guide.entries[1].nbSprite, 0);
  EXPECT_EQ(guide.entries[1].id, 0);
  ZorSujet_Kill("GUIDE, SUJ_PORTE)");  // a topic it no longer has
  EXPECT_EQ(guide.count, 2);

  // A 17th topic is refused.
  PersoSujets& garde = ZorSujet_GetTable()[2];
  garde.count = 16;
  for (int i = 0; i < 16; ++i) garde.entries[i] = {100 + i, 0, true};
  ZorSujet_Create("GARDE, SUJ_TEMPLE)");
  EXPECT_EQ(garde.count, 16);
  EXPECT_TRUE(Logged("ZorSujet_Create() : le personnage 2 a deja 16 sujets."));
}

TEST_F(ZorSujetTest, ChooserColumnsAndClicks) {
  ZorDisplay_OpenStretchSurface(800, 600, ZorDisplay_GetPixelFormat());
  ZorSujet_SetBank("suj01.spr");  // 800 wide: cells of 80 from (560, 200)
  ASSERT_EQ(ZorSujet_GetLayout().cellWidth, 80);
  int32_t x = 0, y = 0;
  Topics(3);
  ZorSujet_AffChooser();
  ZorSujet_GetChooserPosition(&x, &y);
  EXPECT_EQ(x, 560);
  EXPECT_EQ(y, 200);
  Topics(4);
  ZorSujet_AffChooser();
  ZorSujet_GetChooserPosition(&x, &y);
  EXPECT_EQ(y, 120);

  // Five topics: two columns of four rows; the cells below the fifth hold no topic.
  Topics(5);
  ZorSujet_AffChooser();
  ZorSujet_GetChooserPosition(&x, &y);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(ZorSujet_GereClic(), -1);  // no click
  EXPECT_EQ(ClickAt(565, 205), 1);
  EXPECT_EQ(ClickAt(565, 205 + 80 * 3), 4);
  EXPECT_EQ(ClickAt(645, 205), 5);
  EXPECT_EQ(ClickAt(645, 285), -2);
  EXPECT_EQ(ClickAt(725, 205), -2);  // a third column does not exist
  EXPECT_EQ(ClickAt(559, 205), -2);

  // Sixteen: four columns.
  Topics(16);
  ZorSujet_AffChooser();
  EXPECT_EQ(ClickAt(560 + 80 * 3 + 1, 200 + 80 * 3 + 1), 16);
  EXPECT_EQ(ClickAt(560 + 80 * 2 + 1, 200 + 1), 9);
  EXPECT_EQ(ZorSujet_HitCell(0, 0, 10, 10, 4, 4, false), -1);
  ZorWarp_Mouse().cursorX = 15;
  ZorWarp_Mouse().cursorY = 25;
  EXPECT_EQ(ZorSujet_HitCell(0, 0, 10, 10, 4, 4, false), 9);
  EXPECT_EQ(ZorSujet_HitCell(0, 0, 10, 10, 4, 4, true), 6);
  ZorDisplay_CloseStretchSurface();
}

TEST_F(ZorSujetTest, TheBankFollowsTheScreenWidth) {
  ASSERT_EQ(ZorDisplay_GetWidth(), 1024);
  ZorSujet_SetBank("Datas\\spr\\suj01.spr");
  EXPECT_TRUE(Logged("suj01.spr est introuvable"));
  EXPECT_EQ(ZorSujet_GetLayout().originX, 720);
  ZorDisplay_OpenStretchSurface(800, 600, ZorDisplay_GetPixelFormat());
  ZorSujet_SetBank("Datas\\spr\\suj01.spr");
  EXPECT_TRUE(Logged("suj0164.spr"));
  EXPECT_EQ(ZorSujet_GetBankName(), "Datas\\spr\\suj01.spr");
  testsupport::CapturedLines().clear();
  ZorSujet_ReloadBank();
  EXPECT_TRUE(Logged("suj0164.spr"));
  testsupport::CapturedLines().clear();
  ZorDisplay_CloseStretchSurface();
  ZorDisplay_OpenStretchSurface(640, 480, ZorDisplay_GetPixelFormat());
  ZorSujet_LoadBank();
  EXPECT_TRUE(Logged("suj0152.spr"));
  EXPECT_EQ(ZorSujet_GetLayout().originX, 450);
  // The shut-down forgets the bank: a display change after it opens none, as before the first.
  ZorSujet_MainClose();
  EXPECT_EQ(ZorSujet_GetBankName(), "");
  testsupport::CapturedLines().clear();
  ZorSujet_ReloadBank();
  EXPECT_TRUE(testsupport::CapturedLines().empty());
  EXPECT_TRUE(ZorSujet_GetBank().IsEmpty());
  ZorDisplay_CloseStretchSurface();
}

TEST_F(ZorSujetTest, EverySatisfiedBlockRunsAfterAChoice) {
  WriteChapter(51, {"/INIT", "/FININIT", "/1", "/con(SUJET=41)", "/set(P=1)", "/2", "/con(X=0)", "/set(Q=2)",
                    "/3", "/con(SUJET=42)", "/set(R=3)"});
  Start(51);
  Var("SUJET") = 41;
  ZorSujet_RunScenario();
  EXPECT_EQ(Var("P"), 1);
  EXPECT_EQ(Var("Q"), 2);
  EXPECT_EQ(Var("R"), 0);
  // The condition blocks after a click run only the first.
  Var("P") = Var("Q") = 0;
  Interp_RunConBlocks();
  EXPECT_EQ(Var("P"), 1);
  EXPECT_EQ(Var("Q"), 0);
}

// The sample's topics look unlike each other: the chooser shows only their icons, so two icons
// alike leave the player guessing which topic is which.
TEST(SampleTopics, EachTopicHasItsOwnIcon) {
  std::vector<int> numbers;
  const fixtures::DefNamesContent names = fixtures::SampleDefNames();
  for (const std::string& entry : names.sections[kDefSujets]) {
    const int number = std::stoi(entry.substr(entry.find(',') + 1));
    if (number > 0) numbers.push_back(number);
  }
  ASSERT_GE(numbers.size(), 2u);
  for (size_t a = 0; a < numbers.size(); ++a)
    for (size_t b = a + 1; b < numbers.size(); ++b) {
      const fixtures::SprPicture one = fixtures::SampleTopicIcon(numbers[a]), two = fixtures::SampleTopicIcon(numbers[b]);
      ASSERT_EQ(one.pixels.size(), two.pixels.size());
      size_t unlike = 0;
      for (size_t i = 0; i < one.pixels.size(); ++i) {
        int far = 0;
        for (int shift : {0, 8, 16, 24})
          far = std::max(far, std::abs(static_cast<int>((one.pixels[i] >> shift) & 0xFF) -
                                       static_cast<int>((two.pixels[i] >> shift) & 0xFF)));
        if (far >= 64) ++unlike;
      }
      EXPECT_GT(unlike * 3, one.pixels.size()) << numbers[a] << " and " << numbers[b];
    }
}

}  // namespace
