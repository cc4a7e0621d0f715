// Numbered sprite sets: the sets of a move opened in scene order and by name, hidden characters
// skipped, missing files left out, the list replaced at the next move, drawing sprite n of each.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/ZorFile.h"
#include "gfx/SprBinding.h"
#include "scenario/wam.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/InterpFixture.h"
#include "tests/support/RasterScenes.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"

namespace {

using fixtures::SprPicture;

class ZorSpfTest : public testsupport::InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ZorConfig_Get().logFile = true;
    Spr_SetCpuProbe(testsupport::PentiumMmxProbe);
    ZorSpr_SetSurface(target_.surface);
    ASSERT_TRUE(ZorSpr_IsLibraryInitialised());
    // Characters GUIDE and DRAVEL, prefixes AB and CD; view 12's move to view 7 lists them (its
    // first destination to 7 lists no one and is passed over).
    auto scene = std::make_unique<WamScene>();
    scene->persos.resize(2);
    std::strcpy(scene->persos[0].name, "GUIDE");
    std::strcpy(scene->persos[0].prefix, "AB");
    std::strcpy(scene->persos[1].name, "DRAVEL");
    std::strcpy(scene->persos[1].prefix, "CD");
    scene->persos[0].next = &scene->persos[1];
    scene->firstPerso = &scene->persos[0];
    scene->idSpfs.resize(2);
    std::strcpy(scene->idSpfs[0].name, "GUIDE");
    std::strcpy(scene->idSpfs[1].name, "DRAVEL");
    scene->idSpfs[0].next = &scene->idSpfs[1];
    scene->destinations.resize(3);
    scene->destinations[0].targetId = 7;
    scene->destinations[1].targetId = 7;
    scene->destinations[1].firstIdSpf = &scene->idSpfs[0];
    scene->destinations[0].next = &scene->destinations[1];
    scene->destinations[2].targetId = 3;
    scene->destinations[1].next = &scene->destinations[2];
    scene->vues.resize(3);
    scene->vues[0].id = 12;
    scene->vues[0].firstDestination = &scene->destinations[0];
    scene->vues[1].id = 7;
    scene->vues[2].id = 3;
    from_ = &scene->vues[0];
    to_ = &scene->vues[1];
    other_ = &scene->vues[2];
    wam_install(std::move(scene));
  }
  void TearDown() override {
    ZorSpr_SpfMainClose();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    InterpTest::TearDown();
  }
  void WriteSet(const char* name, int sprites) {
    std::vector<SprPicture> list;
    for (int i = 0; i < sprites; ++i) {
      SprPicture p = SprPicture::Filled(2, 2, 0xFF00FF00);
      p.originX = static_cast<uint16_t>(4 * i);
      list.push_back(p);
    }
    ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/Datas/spf/" + name,
                                    fixtures::SprBankFile(list, {.origins = true})));
  }
  static int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : testsupport::CapturedLines()) n += line.find(text) != std::string::npos;
    return n;
  }

  testsupport::GuardedSurface target_{64, 64, rasterscenes::FormatOfDepth(32)};
  WamVue* from_ = nullptr;
  WamVue* to_ = nullptr;
  WamVue* other_ = nullptr;
};

TEST_F(ZorSpfTest, AMoveOpensTheSetsOfItsCharactersInOrder) {
  WriteSet("AB012007.spr", 3);
  WriteSet("CD012007.spr", 3);
  EXPECT_EQ(ZorSpr_GetNbSpf(), 0);
  ZorSpr_InitSpf(from_, to_);
  ASSERT_EQ(ZorSpr_GetNbSpf(), 2);
  EXPECT_EQ(ZorSpr_GetSpfList()[0], ZorFile_GetSpfPath("AB012007.spr"));
  EXPECT_EQ(ZorSpr_GetSpfList()[1], ZorFile_GetSpfPath("CD012007.spr"));
  // The next move closes them first, with the count; a hidden character has no set.
  ZorSpw_HideAnim(1, 1, 1);  // GUIDE
  ZorSpr_InitSpfVue(from_, 7);
  EXPECT_TRUE(Logged("ZorSpr_InitSpf() 2 spf not cleared"));
  ASSERT_EQ(ZorSpr_GetNbSpf(), 1);
  EXPECT_EQ(ZorSpr_GetSpfList()[0], ZorFile_GetSpfPath("CD012007.spr"));
  // A destination without names leaves the list empty.
  ZorSpr_InitSpf(from_, other_);
  EXPECT_EQ(ZorSpr_GetNbSpf(), 0);
}

TEST_F(ZorSpfTest, MissingSetsAreLeftOutAndAddAppends) {
  WriteSet("CD012007.spr", 3);
  ZorSpr_InitSpf(from_, to_);
  EXPECT_TRUE(Logged("ZorSpr_InitSpf() : pb lors du chargement du spf Datas\\spf\\AB012007.spr."));
  EXPECT_EQ(ZorSpr_GetNbSpf(), 1);
  ZorSpr_Add("nothing.spr");
  EXPECT_TRUE(Logged("ZorSpr_Add() : pb lors du chargement du spf nothing.spr."));
  WriteSet("extra.spr", 1);
  ZorSpr_Add("extra.spr");
  EXPECT_EQ(ZorSpr_GetNbSpf(), 2);
  ZorSpr_ClearSpf();
  EXPECT_EQ(ZorSpr_GetNbSpf(), 0);
  EXPECT_EQ(ZorSpr_GetBankCount(), 0);
}

TEST_F(ZorSpfTest, DrawingSpriteNOfEachSetWarnsOncePerSetWhenShort) {
  WriteSet("AB012007.spr", 3);
  WriteSet("CD012007.spr", 1);
  ZorSpr_InitSpf(from_, to_);
  // Without a display the drawing surface has no pixels: the sets draw on the target set before.
  ZorSpr_AffSpf(2);
  EXPECT_EQ(target_.Get(8, 0) & 0xFFFFFF, 0x00FF00u);  // sprite 2 places itself at x 8
  ZorSpr_AffSpf(2);
  EXPECT_EQ(Count("ZorSpr_Aff() : no de sprite incorrect. : 2"), 1);
  EXPECT_TRUE(target_.Intact());
}

}  // namespace

// A move that lists 200,000 characters (a scene of a few MB) opens at most 64 sets, with one
// warning for the rest, and a quit request waiting opens none.
TEST_F(ZorSpfTest, AMoveOpensABoundedNumberOfSets) {
  WriteSet("AB012007.spr", 1);
  WriteSet("CD012007.spr", 1);
  std::vector<WamIdSpf> many(200000);
  for (size_t i = 0; i < many.size(); ++i) {
    std::strcpy(many[i].name, i % 2 ? "DRAVEL" : "GUIDE");
    if (i + 1 < many.size()) many[i].next = &many[i + 1];
  }
  from_->firstDestination->next->firstIdSpf = &many[0];
  ZorSpr_InitSpf(from_, to_);
  EXPECT_EQ(ZorSpr_GetNbSpf(), 64);
  EXPECT_EQ(Count("plus de 64 jeux de sprites"), 1);
  ZorSpr_ClearSpf();
  platform::Event quit;
  quit.type = platform::Event::Type::Quit;
  backend_->PushEvent(quit);
  ZorSpr_InitSpf(from_, to_);
  EXPECT_EQ(ZorSpr_GetNbSpf(), 0);
}
