// The inventory: "Objects.txt" reading, the list with its order and refusals, combinations in
// either order, the layout table, the bar's icons and arrows, edge scrolling on a stepped clock,
// the hovered name and the clicks; the followers' row, hit test and commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/DefName.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorSujet.h"
#include "tests/support/InterfaceFixture.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/ObjectsFile.h"
#include "ui/ZorFont.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSuiveur.h"

namespace {

using testsupport::IconColour;
using testsupport::InterfaceTest;
using testsupport::kArrowColour;
using testsupport::PortraitColour;

class ZorInventaireTest : public InterfaceTest {
 protected:
  // Carries the first n objects after RIEN, each with its icon from the name table.
  static void Carry(int n) {
    for (int id = 1; id <= n; ++id) ZorInventaire_AddObjet(id, DefName_GetParamIntFromId(kDefObjets, id));
  }
  static std::vector<int> Ids() {
    std::vector<int> ids;
    for (const InventaireObjet& o : ZorInventaire_CopyList()) ids.push_back(o.id);
    return ids;
  }
  static uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }
};

TEST(InventaireNamesTest, ObjectsTxtLines) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> names;
    int skipped;
  };
  const std::vector<Case> cases = {
      {"// objets\r\n#NEW\tCLE\ta rusty key\r\n\r\n#NEW LAMPE  (lit) lamp, old\r\n", {{"CLE", "a rusty key"}, {"LAMPE", "lit) lamp, old"}}, 0},
      {"#NEWX CLE key\nCLE key\n#NEW CORDE rope", {{"CLE", "key"}, {"CORDE", "rope"}}, 1},
      {"#NEW\n#NEW PAIN\n", {{"PAIN", ""}}, 1},
      {"  \t \n//#NEW CLE x\n", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const InventaireNames read = ZorInventaire_ReadNames(CString(c.text));
    ASSERT_EQ(read.names.size(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(std::string(read.names[i].code), c.names[i].first);
      EXPECT_EQ(std::string(read.names[i].text), c.names[i].second);
    }
    EXPECT_EQ(read.skipped, c.skipped);
  }
}

TEST(InventaireNamesTest, LinesPastTheTableAreDroppedWithOneWarning) {
  std::vector<fixtures::ObjectName> many;
  for (int i = 0; i < 203; ++i) many.push_back({"OBJ" + std::to_string(i), "object " + std::to_string(i)});
  const InventaireNames read = ZorInventaire_ReadNames(CString(fixtures::ObjectsTxtText(many)));
  ASSERT_EQ(read.names.size(), 200u);
  EXPECT_EQ(std::string(read.names[199].code), "OBJ199");
  EXPECT_EQ(read.dropped, 3);
}

// A line that is no entry is told with its number, counted as an editor counts the lines of a
// file written with CR LF ends.
TEST_F(ZorInventaireTest, ASkippedLineIsToldWithItsNumber) {
  ZorConfig_Get().logFile = true;
  testsupport::CapturedLines().clear();
  const InventaireNames read = ZorInventaire_ReadNames(CString("// objets\r\n#NEW CLE key\r\nCLE key\r\n#NEW\r\n"));
  EXPECT_EQ(read.names.size(), 1u);
  EXPECT_EQ(read.skipped, 2);
  EXPECT_TRUE(Logged("lecture code #NEW non trouve (ligne 3)"));
  EXPECT_TRUE(Logged("code manquant (ligne 4)"));
}

// An "Objects.txt" of exactly its cap is read; one byte more is refused before it is read, with
// one warning naming it and its cap.
TEST_F(ZorInventaireTest, NamesFileCap) {
  ZorConfig_Get().logFile = true;
  std::vector<fixtures::ObjectName> names;
  for (int i = 0; i < kInventaireMaxNames; ++i) names.push_back({"OBJ" + std::to_string(i), "object " + std::to_string(i)});
  std::string text = fixtures::ObjectsTxtText(names);
  text += "//" + std::string(kInventaireNamesMaxBytes - text.size() - 4, 'x') + "\r\n";
  ASSERT_EQ(text.size(), kInventaireNamesMaxBytes);
  Write("Datas/loc/text/gbr/Objects.txt", text);
  ZorInventaire_LoadNames();
  EXPECT_EQ(ZorInventaire_GetNames().size(), static_cast<size_t>(kInventaireMaxNames));
  Write("Datas/loc/text/gbr/Objects.txt", text + "x");
  testsupport::CapturedLines().clear();
  ZorInventaire_LoadNames();
  EXPECT_TRUE(ZorInventaire_GetNames().empty());
  EXPECT_TRUE(Logged("fichier Datas\\loc\\text\\gbr\\Objects.txt refuse : " + std::to_string(kInventaireNamesMaxBytes + 1) +
                     " octets, au plus " + std::to_string(kInventaireNamesMaxBytes) + "."));
}

TEST_F(ZorInventaireTest, ListKeepsInsertionOrderAndRefusesWhatItCannotHold) {
  ZorConfig_Get().logFile = true;
  ZorInventaire_AddObjet(Object("CORDE"), 5);
  ZorInventaire_AddObjet(Object("CLE"), 12);
  ZorInventaire_AddObjet(Object("LAMPE"), 3);
  ZorInventaire_AddObjet(Object("CLE"), 9);
  EXPECT_TRUE(Logged("ZorInventaire_AddObjet() : l'objet CLE est deja dans l'inventaire"));
  ZorInventaire_AddObjet(500, 1);
  ZorInventaire_AddObjet(-1, 1);
  EXPECT_EQ(Ids(), (std::vector<int>{Object("CORDE"), Object("CLE"), Object("LAMPE")}));
  EXPECT_EQ(ZorInventaire_GetSprObjet(Object("CLE")), 12);
  EXPECT_EQ(ZorInventaire_GetSprObjet(Object("PAIN")), -1);
  EXPECT_EQ(std::string(ZorInventaire_CopyList()[1].name), "CLE");
  ZorInventaire_RemoveObjet(Object("CLE"));
  ZorInventaire_RemoveObjet(Object("PAIN"));
  EXPECT_TRUE(Logged("ZorInventaire_RemoveObjet() : l'objet PAIN n'est pas dans l'inventaire"));
  EXPECT_EQ(Ids(), (std::vector<int>{Object("CORDE"), Object("LAMPE")}));
  EXPECT_TRUE(ZorInventaire_HasObjet(Object("LAMPE")));
  ZorInventaire_Clear();
  EXPECT_EQ(ZorInventaire_GetNbObjet(), 0);
}

TEST_F(ZorInventaireTest, CompositionsInEitherOrder) {
  ZorConfig_Get().logFile = true;
  fixtures::DefNamesContent names = fixtures::SampleDefNames();
  names.sections[kDefCompositions] = {"CLE, corde, LAMPE", "PAIN, PIERRE", "PLUME, CARTE, PIECE, FANTOME",
                                      "FIOLE, BATON, ANNEAU, LAMPE"};
  Write("Datas/scenar/defnames.con", fixtures::DefNamesText(names));
  LoadDefNames();
  struct Case {
    const char* a;
    const char* b;
    int count;
    std::vector<int> results;  // for k = 0 .. count (one past the end gives 0)
  };
  const std::vector<Case> cases = {
      {"CLE", "CORDE", 1, {Object("LAMPE"), 0}},
      {"CORDE", "CLE", 1, {Object("LAMPE"), 0}},
      {"PIERRE", "PAIN", 0, {0}},
      {"BATON", "FIOLE", 2, {Object("ANNEAU"), Object("LAMPE"), 0}},
      {"CLE", "LAMPE", -1, {0}},
      {"CLE", "CLE", -1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ(ZorInventaire_GetNbComposition(Object(c.a), Object(c.b)), c.count);
    for (size_t k = 0; k < c.results.size(); ++k)
      EXPECT_EQ(ZorInventaire_GetComposition(Object(c.a), Object(c.b), static_cast<int>(k)), c.results[k]);
  }
  // A result naming no object: a warning and no object.
  EXPECT_EQ(ZorInventaire_GetNbComposition(Object("PLUME"), Object("CARTE")), 2);
  EXPECT_EQ(ZorInventaire_GetComposition(Object("PLUME"), Object("CARTE"), 1), -1);
  EXPECT_TRUE(Logged("ZorInventaire_GetComposition() : objet FANTOME inconnu"));
  EXPECT_EQ(ZorInventaire_GetNbComposition(-3, 400), -1);
}

TEST_F(ZorInventaireTest, LayoutFollowsTheDrawingWidth) {
  struct Case {
    int width, height;
    InventaireLayout layout;
  };
  const std::vector<Case> cases = {
      {640, 480, {8, 80, 78, 0}},
      {1024, 768, {11, 84, 78, 48}},
      {800, 600, {10, 80, 78, 0}},
  };
  for (const Case& c : cases) {
    ZorDisplay_SetNewScreenSize(c.width, c.height, CPixelFormat(PixelFormatId::X8R8G8B8));
    const InventaireLayout& l = ZorInventaire_GetLayout();
    EXPECT_EQ(l.visible, c.layout.visible) << c.width;
    EXPECT_EQ(l.slotWidth, c.layout.slotWidth) << c.width;
    EXPECT_EQ(l.slotHeight, c.layout.slotHeight) << c.width;
    EXPECT_EQ(l.leftOffset, c.layout.leftOffset) << c.width;
  }
  // Another width keeps the last layout.
  ZorDisplay_OpenStretchSurface(700, 500, ZorDisplay_GetPixelFormat());
  EXPECT_EQ(ZorInventaire_SetScreenLayout(), 700);
  EXPECT_EQ(ZorInventaire_GetLayout().visible, 10);
  ZorDisplay_CloseStretchSurface();
}

TEST_F(ZorInventaireTest, BarShowsIconsWithAGapForTheObjectInHandAndItsArrows) {
  ZorDisplay_SetNewScreenSize(640, 480, CPixelFormat(PixelFormatId::X8R8G8B8));
  Carry(9);  // CLE ... CARTE: one more than the 8 slots
  Interp_SetVar(InterpVar::kObjetEnMain, Object("LAMPE"));
  Draw([] { ZorInventaire_Aff(1.0f); });
  // Icons at x = 40, 120, ... y = 480 - 45; LAMPE's slot (the second) is empty.
  EXPECT_EQ(Pixel(40, 435), Rgb(IconColour(12)));
  EXPECT_EQ(Pixel(120, 435), 0u);
  EXPECT_EQ(Pixel(200, 435), Rgb(IconColour(5)));
  EXPECT_EQ(Pixel(600, 435), Rgb(IconColour(9)));  // CARTE, the eighth
  EXPECT_EQ(Pixel(640 - 16 + 8, 480 - 110 + 8), Rgb(kArrowColour));
  EXPECT_EQ(Pixel(8, 480 - 110 + 8), 0u);
  ZorInventaire_SetFirstVisible(1);
  Draw([] { ZorInventaire_Aff(1.0f); });
  EXPECT_EQ(Pixel(40, 435), 0u);  // LAMPE, in hand
  EXPECT_EQ(Pixel(600, 435), Rgb(IconColour(10)));  // PIECE, the ninth
  EXPECT_EQ(Pixel(8, 480 - 110 + 8), Rgb(kArrowColour));
  EXPECT_EQ(Pixel(640 - 16 + 8, 480 - 110 + 8), 0u);
}

TEST_F(ZorInventaireTest, EdgeScrollingOneObjectAQuarterSecond) {
  Carry(12);
  Mouse(799, 300);
  std::vector<int> firsts;
  for (int step = 0; step < 16; ++step) {
    backend_->AdvanceClock(0.1);
    ZorInventaire_GereSouris();
    firsts.push_back(ZorInventaire_GetFirstVisible());
  }
  // More than 0.25 s between steps: every third tenth of a second, up to 12 - 10.
  EXPECT_EQ(firsts, (std::vector<int>{1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  Draw([] { ZorInventaire_Aff(1.0f); });
  EXPECT_EQ(Pixel(800 - 16 + 8, 600 - 110 + 8), 0u);  // the right arrow is gone
  EXPECT_EQ(Pixel(8, 600 - 110 + 8), Rgb(kArrowColour));
  EXPECT_EQ(Pixel(40, 555), Rgb(IconColour(5)));       // CORDE, the third object
  Mouse(0, 300);
  for (int step = 0; step < 8; ++step) {
    backend_->AdvanceClock(0.26);
    ZorInventaire_GereSouris();
  }
  EXPECT_EQ(ZorInventaire_GetFirstVisible(), 0);
}

TEST_F(ZorInventaireTest, ClicksAndTheHoveredName) {
  Carry(3);  // CLE, LAMPE, CORDE
  ZorNavState& nav = ZorNav_State();
  // Hovering LAMPE draws its name beside the mouse.
  Mouse(120, 560);
  EXPECT_EQ(ZorInventaire_GereSouris(), -1);
  EXPECT_EQ(ZorFont_GetTextArea().left, 170);
  nav.clickPending = true;
  EXPECT_EQ(ZorInventaire_GereSouris(), Object("LAMPE"));
  nav.clickPending = false;
  nav.rightClickPending = true;
  EXPECT_EQ(ZorInventaire_GereSouris(), Object("LAMPE"));
  // Near the right edge the name box is moved left to end at it.
  Mouse(790, 560);
  ZorInventaire_AffNom("a lamp");
  // (The area's right is the box's edge, just past its last column, as the text was measured.)
  EXPECT_LE(ZorFont_GetTextArea().right, 800);
  // The object in hand: its slot answers nothing and shows no name.
  Interp_SetVar(InterpVar::kObjetEnMain, Object("LAMPE"));
  Mouse(120, 560);
  nav.rightClickPending = false;
  nav.clickPending = true;
  ZorFont_SetTextArea(ZorDisplay_GetSurface(), 1, 1, 1, 1, 4, 1);
  EXPECT_EQ(ZorInventaire_GereSouris(), -1);
  EXPECT_EQ(ZorFont_GetTextArea().left, 1);
  // Past the last object, and beside the bar.
  Mouse(300, 560);
  EXPECT_EQ(ZorInventaire_GereSouris(), -1);
  // A right click above the bar closes; on a scroll arrow it is cancelled.
  nav.clickPending = false;
  nav.rightClickPending = true;
  Mouse(400, 300);
  EXPECT_EQ(ZorInventaire_GereSouris(), -2);
  EXPECT_TRUE(nav.rightClickPending);
  Carry(12);
  Mouse(800 - 16 + 5, 600 - 110 + 5);
  EXPECT_EQ(ZorInventaire_GereSouris(), -2);
  EXPECT_FALSE(nav.rightClickPending);
}

TEST_F(ZorInventaireTest, AFollowerWithTopicsOpensTheChooser) {
  ZorConfig_Get().logFile = true;
  ZorSuiveur_Add("GUIDE");
  ZorSuiveur_Add("FANTOME");
  ZorSuiveur_Enable("GUIDE");
  ZorSuiveur_Enable("FANTOME");
  ZorSujet_Create("GUIDE, SUJ_TEMPLE)");
  ZorNavState& nav = ZorNav_State();
  // The unknown character is drawn but answers with a warning only.
  Mouse(100 + 20, 50);
  nav.clickPending = true;
  EXPECT_EQ(ZorInventaire_GereSouris(), -1);
  EXPECT_TRUE(Logged("suiveur FANTOME absent des personnages"));
  // Not with an object in hand.
  Mouse(30 + 20, 50);
  Interp_SetVar(InterpVar::kObjetEnMain, 2);
  EXPECT_EQ(ZorInventaire_GereSouris(), -1);
  Interp_SetVar(InterpVar::kObjetEnMain, 0);
  ZorInterfaceJeu_OpenInventaire();
  Mouse(30 + 20, 50);
  nav.clickPending = true;
  EXPECT_EQ(ZorInventaire_GereSouris(), -2);
  EXPECT_EQ(Interp_GetVar(InterpVar::kClicPerso), DefName_GetIdName(kDefPersonnages, "GUIDE"));
  EXPECT_EQ(ZorMain_GetMode(), 9);
}

TEST_F(ZorInventaireTest, FollowersRowAndHits) {
  ZorConfig_Get().logFile = true;
  ZorSuiveur_Add("GUIDE");
  ZorSuiveur_Add("GARDE  (x, y)\nCHAC");
  ZorSuiveur_Add("CHAC");  // no parameters: sprite 0
  ZorSuiveur_Enable("GUIDE");
  ZorSuiveur_Enable("CHAC;");
  ZorSuiveur_Enable("guide");  // names compare exactly
  Draw([] { ZorSuiveur_Aff(); });
  EXPECT_EQ(Pixel(50, 50), PortraitColour(1) & 0xFFFFFF);   // GUIDE enabled: second sprite
  EXPECT_EQ(Pixel(120, 50), PortraitColour(2) & 0xFFFFFF);  // GARDE disabled: first sprite
  EXPECT_EQ(Pixel(190, 50), PortraitColour(0) & 0xFFFFFF);  // CHAC
  EXPECT_EQ(Pixel(29, 29), 0u);
  struct Hit {
    int x;
    const char* name;
  };
  for (const Hit& h : std::vector<Hit>{{31, "GUIDE"}, {69, "GUIDE"}, {101, ""}, {171, "CHAC"}, {260, ""}}) {
    Mouse(h.x, 31);
    EXPECT_EQ(std::string(ZorSuiveur_GetClicked()), h.name) << h.x;
  }
  ZorSuiveur_Add("GUIDE");
  ZorSuiveur_Kill("GUIDE");
  ASSERT_EQ(ZorSuiveur_GetList().size(), 2u);
  EXPECT_EQ(std::string(ZorSuiveur_GetList()[0].name), "GARDE");
  ZorSuiveur_Disable("CHAC");
  Mouse(101, 31);  // CHAC now sits second
  EXPECT_EQ(std::string(ZorSuiveur_GetClicked()), "");
  ZorSuiveur_Clear();
  EXPECT_TRUE(ZorSuiveur_GetList().empty());
  // Without a bank the followers draw nothing; the bank's warning is written once for the bank,
  // not once per follower and frame.
  ZorSuiveur_Add("GUIDE");
  ZorSuiveur_Add("GARDE");
  ZorSuiveur_SetSprBank(ZorFile_GetSprPath("absent.spr"));
  testsupport::CapturedLines().clear();
  Draw([] { ZorSuiveur_Aff(); });
  Draw([] { ZorSuiveur_Aff(); });
  EXPECT_EQ(Count("ZorSpr_Aff() : handle invalide."), 1);
}

TEST_F(ZorInventaireTest, ScenarioCommandsReachTheLists) {
  RunInit({"/set(SACADOS=CLE)", "/set(SACADOS=CORDE)", "/set(SACADOS=NOT_CLE)", "/set(ADDSUIVEUR=GUIDE)",
           "/set(ADDSUIVEUR=GARDE)", "/set(ENABLESUIVEUR=GARDE)", "/set(KILLSUIVEUR=GUIDE)"});
  ASSERT_EQ(ZorInventaire_GetNbObjet(), 1);
  EXPECT_EQ(ZorInventaire_CopyList()[0].sprite, 5);
  ASSERT_EQ(ZorSuiveur_GetList().size(), 1u);
  EXPECT_TRUE(ZorSuiveur_GetList()[0].enabled);
  EXPECT_EQ(ZorSuiveur_GetList()[0].firstSprite, 2);
  EXPECT_EQ(ZorSuiveur_GetList()[0].secondSprite, 3);
}

TEST_F(ZorInventaireTest, IconBankReloads) {
  EXPECT_TRUE(ZorSpr_HasBuffer(ZorInventaire_GetSprBank()));
  ZorInventaire_CheckSprFile();
  EXPECT_TRUE(ZorSpr_HasBuffer(ZorInventaire_GetSprBank()));
  ZorInventaire_ReloadSprBanks();
  EXPECT_TRUE(ZorSpr_HasBuffer(ZorInventaire_GetSprBankEnMain()));
  EXPECT_TRUE(ZorSpr_HasBuffer(ZorInventaire_GetArrowBank()));
  // The shut-down forgets both banks: a display change after it opens neither, as before the
  // scenario first named them.
  ZorInventaire_MainClose();
  EXPECT_TRUE(ZorInventaire_GetSprPath().IsEmpty());
  ZorInventaire_ReloadSprBanks();
  EXPECT_TRUE(ZorInventaire_GetSprBank().IsEmpty());
  EXPECT_TRUE(ZorInventaire_GetSprBankEnMain().IsEmpty());
}

}  // namespace
