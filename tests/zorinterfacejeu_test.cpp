// The in-game interface on a stepped clock: opening and closing the inventory and the chooser, the
// bar's fade, the centre cursor's table, taking, dropping and combining objects, close-ups, the
// chooser's topic run, the followers' row over the panorama and the handheld's hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/Dialogue.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorSujet.h"
#include "scenario/wam.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/InterfaceFixture.h"
#include "tests/writers/JpegWriter.h"
#include "ui/ZorCarte.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSuiveur.h"

namespace {

using testsupport::CursorColour;
using testsupport::IconColour;
using testsupport::InterfaceTest;

class ZorInterfaceJeuTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    ZorConfig_Get().logFile = true;
    // Blocks the interface runs: a click in the inventory counts in P, the temple topic counts in Q.
    RunInit({}, {"/1", "/con(X=0)", "/set(P++)", "/2", "/con(SUJET=SUJ_TEMPLE)", "/set(Q++)", "/set(X=1)"});
    Var("P") = 0;
    ZorMain_SetMode(3);
  }
  // One interface frame 0.03 s after the last (more than the bar's 1/50 s step), on a cleared
  // drawing surface (no panorama is drawn here).
  void Frame(double seconds = 0.03) {
    Draw([] {});
    backend_->AdvanceClock(seconds);
    ZorInterfaceJeu_Continue();
  }
  static void ExpectLevels(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      if (want[i] == 0.0f || want[i] == 1.0f)
        EXPECT_EQ(got[i], want[i]) << i;
      else
        EXPECT_NEAR(got[i], want[i], 1e-6) << i;
    }
  }
  static void LeftClick(int x, int y) {
    Mouse(x, y);
    ZorNav_State().clickPending = true;
  }
  static void RightClick(int x, int y) {
    Mouse(x, y);
    ZorNav_State().rightClickPending = true;
  }
  static int InHand() { return Interp_GetVar(InterpVar::kObjetEnMain); }
  static std::vector<int> Ids() {
    std::vector<int> ids;
    for (const InventaireObjet& o : ZorInventaire_CopyList()) ids.push_back(o.id);
    return ids;
  }
  static void Carry(std::initializer_list<const char*> names) {
    for (const char* n : names) ZorInventaire_AddObjet(Object(n), DefName_GetParamInt(kDefObjets, n));
  }
  // Slot k's centre in the bar at 800 x 600.
  static int SlotX(int k) { return 80 * k + 40; }
  static constexpr int kBarY = 560;
};

TEST_F(ZorInterfaceJeuTest, OpeningAndClosingKeepTheFirstPreviousMode) {
  ZorInterfaceJeu_OpenInventaire();
  EXPECT_EQ(Var("P"), 1);  // the condition blocks ran once
  ZorInterfaceJeu_OpenInventaire();
  EXPECT_EQ(Count("ZorInterfaceJeu_OpenInventaire() : inventaire deja ouvert."), 1);
  EXPECT_EQ(ZorMain_GetMode(), 8);
  EXPECT_EQ(ZorInterfaceJeu_GetView().previousMode, 3);
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorSprite, 29);
  ZorInterfaceJeu_CloseInventaire();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  ZorInterfaceJeu_CloseInventaire();
  EXPECT_EQ(Count("ZorInterfaceJeu_CloseInventaire() : inventaire deja ferme."), 1);
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorSprite, -1);

  ZorMain_SetMode(3);
  ZorInterfaceJeu_OpenChooseSujet();
  ZorInterfaceJeu_OpenChooseSujet();
  EXPECT_EQ(Count("la selection du sujet est deja ouvert."), 1);
  EXPECT_EQ(ZorMain_GetMode(), 9);
  ZorInterfaceJeu_CloseChooseSujet();
  ZorInterfaceJeu_CloseChooseSujet();
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Count("ZorInterfaceJeu_CloseChooseSujet()"), 1);
}

TEST_F(ZorInterfaceJeuTest, BarFadesInAndOutInFiveSteps) {
  Carry({"CLE"});
  ZorInterfaceJeu_OpenInventaire();
  Mouse(400, 100);
  std::vector<float> in;
  std::vector<uint32_t> drawn;
  for (int i = 0; i < 7; ++i) {
    Frame();
    in.push_back(ZorInterfaceJeu_GetView().barOpacity);
    drawn.push_back(Shown(400, 555));
  }
  ExpectLevels(in, {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 1.0f});
  // Each frame draws the bar at the opacity of the step before: levels 0, 6, 12, 18, 24, opaque.
  const std::vector<float> levels = {0.0f, 6.0f, 12.0f, 18.0f, 24.0f, 31.0f, 31.0f};
  for (size_t i = 0; i < levels.size(); ++i) {
    Draw([&] {
      if (levels[i] > 0.0f)
        ZorSpr_AffCentre(ZorInterfaceJeu_GetSprBank(), 0, 400, 555, levels[i] >= 31.0f ? 1.0f : (levels[i] + 0.5f) / 31.0f);
    });
    EXPECT_EQ(drawn[i], Pixel(400, 555)) << i;
  }
  // Closed: the bar fades out over the view the same way, then nothing is drawn.
  RightClick(400, 100);
  Frame();
  EXPECT_FALSE(ZorInterfaceJeu_IsInventaireOpen());
  std::vector<float> out;
  std::vector<uint32_t> outDrawn;
  for (int i = 0; i < 6; ++i) {
    Frame();
    out.push_back(ZorInterfaceJeu_GetView().barOpacity);
    outDrawn.push_back(Pixel(400, 555));  // over the view, which the view driver shows
  }
  ExpectLevels(out, {0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f});
  const std::vector<float> outLevels = {24.0f, 18.0f, 12.0f, 6.0f, 0.0f, 0.0f};
  for (size_t i = 0; i < outLevels.size(); ++i) {
    Draw([&] {
      if (outLevels[i] > 0.0f) ZorSpr_AffCentre(ZorInterfaceJeu_GetSprBank(), 0, 400, 555, (outLevels[i] + 0.5f) / 31.0f);
    });
    EXPECT_EQ(outDrawn[i], Pixel(400, 555)) << i;
  }
}

TEST_F(ZorInterfaceJeuTest, CentreCursorTable) {
  struct Step {
    int action, kind;
    double wait;  // seconds before the call
    int first, end, frameDrawn;
  };
  // A range restarts only when it changes; one step per 1/15 s at most.
  const std::vector<Step> steps = {
      {1, 0, 0.0, 1, 8, 2},     {2, 0, 0.07, 1, 8, 2},    {1, 0, 0.2, 1, 8, 3},     {1, 0, 0.01, 1, 8, 4},
      {0, 0, 0.07, 1, 8, 4},    {2, 2, 0.07, 23, 27, 23}, {0, 2, 0.07, 23, 27, 24}, {3, 2, 0.07, 23, 27, 25},
      {4, 2, 0.07, 10, 21, 10}, {6, 1, 0.07, 10, 21, 11}, {5, 0, 0.07, 10, 21, 12}, {-1, 0, 0.07, 10, 21, 13},
      {2, 7, 0.07, 23, 27, 23},
  };
  // Into the talk range, then the move range from its first frame, stepped once: frame 2.
  Draw([] { ZorInterfaceJeu_AffCurseurCentre(2, 2); });
  backend_->AdvanceClock(1.0);
  Draw([] { ZorInterfaceJeu_AffCurseurCentre(1, 0); });
  EXPECT_EQ(Pixel(400, 300), CursorColour(1) & 0xFFFFFF);
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.action) + "," + std::to_string(s.kind));
    backend_->AdvanceClock(s.wait);
    Draw([&] { ZorInterfaceJeu_AffCurseurCentre(s.action, s.kind); });
    const ZorInterfaceJeuView v = ZorInterfaceJeu_GetView();
    EXPECT_EQ(v.cursorFirst, s.first);
    EXPECT_EQ(v.cursorEnd, s.end);
    EXPECT_EQ(Pixel(400, 300), CursorColour(s.frameDrawn) & 0xFFFFFF);
  }
  // Frame 8 goes back to 1; from action 1000 nothing is drawn but the range is still chosen.
  for (int i = 0; i < 8; ++i) {
    backend_->AdvanceClock(0.07);
    ZorInterfaceJeu_AffCurseurZone(1, 0, 100, 100);
  }
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorFrame, 1);
  backend_->AdvanceClock(0.07);
  Draw([] { ZorInterfaceJeu_AffCurseurZone(1000, 2, 100, 100); });
  EXPECT_EQ(Pixel(100, 100), 0u);
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorFirst, 1);
}

// Over the view the centre cursor shows what lies under the centre, except while a conversation
// that is not light covers the view, whatever the game mode says; a light one leaves it.
TEST_F(ZorInterfaceJeuTest, AConversationThatIsNotLightHidesTheCentreCursor) {
  std::vector<fixtures::DialLineSpec> lines;
  for (int d = 119; d <= 120; ++d) lines.push_back({d, 1, "Cosmo", "Line " + std::to_string(d)});
  WriteDialFiles({}, lines);
  ReadFiles();
  WamZclic zone;
  zone.kind = 1;
  ZorNav_State().zoneUnderCentre = &zone;
  // A pixel of the 10 x 10 centre cursor beside the crosshair.
  const auto centre = [] {
    Draw([] { ZorWarp_AffCurseur(); });
    return Pixel(403, 303);
  };
  EXPECT_NE(centre(), 0u);
  ZorDial_Start(119, false, false, 40);
  ASSERT_TRUE(ZorDial_IsRunning());
  EXPECT_EQ(centre(), 0u);
  ZorMain_SetMode(3);
  EXPECT_EQ(centre(), 0u);
  ZorDial_Close();
  ZorDial_Start(120, true, true, 40);
  ASSERT_TRUE(ZorDial_IsLight());
  EXPECT_NE(centre(), 0u);
  ZorDial_Close();
  ZorNav_State().zoneUnderCentre = nullptr;
}

TEST_F(ZorInterfaceJeuTest, TakeDropAndCombine) {
  Carry({"CLE", "CORDE", "PAIN", "PIERRE", "PLUME"});
  ZorInterfaceJeu_OpenInventaire();
  Frame();
  // Takes CORDE: its slot empties and it follows the mouse.
  LeftClick(SlotX(1), kBarY);
  Frame();
  EXPECT_EQ(InHand(), Object("CORDE"));
  Mouse(300, 200);
  Frame();
  EXPECT_EQ(Shown(SlotX(1), 555), 0u);
  EXPECT_EQ(Shown(305, 205), IconColour(5) & 0xFFFFFF);
  // A click on its empty slot drops it.
  LeftClick(SlotX(1), kBarY);
  Frame();
  EXPECT_EQ(InHand(), 0);
  // CLE and PAIN do not combine: both stay, CLE stays in hand.
  LeftClick(SlotX(0), kBarY);
  Frame();
  LeftClick(SlotX(2), kBarY);
  Frame();
  EXPECT_EQ(InHand(), Object("CLE"));
  EXPECT_EQ(ZorInventaire_GetNbObjet(), 5);
  // CLE with CORDE gives LAMPE.
  LeftClick(SlotX(1), kBarY);
  Frame();
  EXPECT_EQ(InHand(), 0);
  EXPECT_EQ(Ids(), (std::vector<int>{Object("PAIN"), Object("PIERRE"), Object("PLUME"), Object("LAMPE")}));
  EXPECT_EQ(ZorInventaire_GetSprObjet(Object("LAMPE")), 3);
  // PIERRE with PAIN lists no results: both go, nothing comes.
  LeftClick(SlotX(1), kBarY);
  Frame();
  LeftClick(SlotX(0), kBarY);
  Frame();
  EXPECT_EQ(Ids(), (std::vector<int>{Object("PLUME"), Object("LAMPE")}));
}

TEST_F(ZorInterfaceJeuTest, ACombinationNamingNoObjectChangesNothing) {
  fixtures::DefNamesContent names = fixtures::SampleDefNames();
  names.sections[kDefCompositions] = {"CLE, CORDE, LAMPE, FANTOME"};
  Write("Datas/scenar/defnames.con", fixtures::DefNamesText(names));
  LoadDefNames();
  Carry({"CLE", "CORDE"});
  ZorInterfaceJeu_OpenInventaire();
  LeftClick(SlotX(0), kBarY);
  Frame();
  LeftClick(SlotX(1), kBarY);
  Frame();
  EXPECT_EQ(Ids(), (std::vector<int>{Object("CLE"), Object("CORDE")}));
  EXPECT_TRUE(Logged("objet FANTOME inconnu"));
}

TEST_F(ZorInterfaceJeuTest, CloseUpFromARightClickAndItsRemoval) {
  std::vector<uint32_t> picture(800 * 600, 0x204060);
  ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetMapPath("inventbig.jpg")),
                                  fixtures::JpegFile(800, 600, picture)));
  WriteBank("clebig.spr", fixtures::SprBankFile({fixtures::SprPicture::Filled(100, 80, 0xFFC08020)}));
  Carry({"CLE", "CORDE"});
  ZorInterfaceJeu_OpenInventaire();
  // CORDE has no close-up bank: nothing shown, which the log tells without calling it an error.
  RightClick(SlotX(1), kBarY);
  Frame();
  EXPECT_EQ(ZorInterfaceJeu_GetView().closeUpObject, -1);
  EXPECT_TRUE(Logged("pas de gros plan pour l'objet CORDE"));
  EXPECT_FALSE(Logged("erreur"));
  RightClick(SlotX(0), kBarY);
  Frame();
  EXPECT_EQ(ZorInterfaceJeu_GetView().closeUpObject, Object("CLE"));
  EXPECT_TRUE(ZorInterfaceJeu_IsInventaireOpen());
  Mouse(10, 10);
  Frame();
  EXPECT_EQ(Shown(400, 300), 0xC08020u);  // the close-up's sprite, centred
  const uint32_t back = Shown(100, 500);  // the picture (JPEG: near its colour)
  EXPECT_NEAR(static_cast<int>(back >> 16), 0x20, 6);
  EXPECT_NEAR(static_cast<int>(back & 0xFF), 0x60, 6);
  EXPECT_EQ(std::string(CDialogue::GetFondName()), std::string(ZorFile_GetMapPath("inventbig.jpg")));
  // Any left click removes it; no object is taken.
  LeftClick(SlotX(0), kBarY);
  Frame();
  EXPECT_EQ(ZorInterfaceJeu_GetView().closeUpObject, -1);
  EXPECT_EQ(InHand(), 0);
  EXPECT_TRUE(CDialogue::GetFondName().IsEmpty());
  EXPECT_FALSE(ZorSpr_HasBuffer(ZorFile_GetSprPath("clebig.spr")));
}

TEST_F(ZorInterfaceJeuTest, RightClickOutsideKeepsTheObjectInHand) {
  Carry({"CLE", "CORDE"});
  ZorInterfaceJeu_OpenInventaire();
  LeftClick(SlotX(1), kBarY);
  Frame();
  const int blocks = Var("P");
  RightClick(400, 100);
  Frame();
  EXPECT_FALSE(ZorInterfaceJeu_IsInventaireOpen());
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(InHand(), Object("CORDE"));
  EXPECT_EQ(Var("P"), blocks + 1);
  // Over the view the object in hand is drawn at the centre.
  Draw([] { EXPECT_TRUE(ZorInterfaceJeu_AffObjetEnMainCentre()); });
  EXPECT_EQ(Pixel(400, 300), IconColour(5) & 0xFFFFFF);
  // Once it leaves the inventory the hand empties on the next draw.
  ZorInventaire_RemoveObjet(Object("CORDE"));
  Draw([] { EXPECT_FALSE(ZorInterfaceJeu_AffObjetEnMainCentre()); });
  EXPECT_EQ(InHand(), 0);
}

TEST_F(ZorInterfaceJeuTest, AScenarioThatClosesTheInventoryEndsTheFrame) {
  // A timer block starts a cut-scene from the scenario's frame step: the inventory closes then.
  RunInit({"/set(TESTTIME1=1)"}, {"/1", "/tim1(TIME1>1)", "/set(TIME1=0)", "/set(CINEMA=INTRO)"});
  Carry({"CLE"});
  ZorInterfaceJeu_OpenInventaire();
  Var("TIME1") = 5;
  RightClick(SlotX(0), kBarY);
  Frame();
  EXPECT_FALSE(ZorInterfaceJeu_IsInventaireOpen());
  EXPECT_EQ(ZorInterfaceJeu_GetView().closeUpObject, -1);
}

TEST_F(ZorInterfaceJeuTest, AFollowersTopicRunsItsBlock) {
  ZorSuiveur_Add("GUIDE");
  ZorSuiveur_Enable("GUIDE");
  ZorSujet_SetBank(ZorFile_GetSprPath("suj01.spr").c_str());  // the chooser's layout at 800
  ZorSujet_Create("GUIDE, SUJ_TEMPLE)");
  ZorInterfaceJeu_OpenInventaire();
  LeftClick(50, 50);
  Frame();
  EXPECT_FALSE(ZorInterfaceJeu_IsInventaireOpen());
  ASSERT_TRUE(ZorInterfaceJeu_IsChooseSujetOpen());
  EXPECT_EQ(ZorMain_GetMode(), 9);
  Frame();
  int32_t x = 0, y = 0;
  ZorSujet_GetChooserPosition(&x, &y);
  LeftClick(x + 5, y + 5);
  Frame();
  EXPECT_FALSE(ZorInterfaceJeu_IsChooseSujetOpen());
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Var("Q"), 1);
  EXPECT_EQ(Var("SUJET"), -2);
  EXPECT_EQ(Var("CLICPERSO"), 0);
}

TEST_F(ZorInterfaceJeuTest, FollowersOverTheViewAndTheCursor) {
  ZorSuiveur_Add("GARDE");
  Draw([] {});
  Frame();
  EXPECT_EQ(Pixel(50, 50), testsupport::PortraitColour(2) & 0xFFFFFF);  // drawn over the view, not shown
  ZorInterfaceJeu_SetCurseur(ZorFile_GetSprPath("absent.spr"), 3);
  EXPECT_TRUE(Logged("ZorInterfaceJeu_SetCurseur() : sprite curseur invalide ("));
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorSprite, -1);
  Draw([] { EXPECT_FALSE(ZorInterfaceJeu_AffCurseur()); });
  ZorInterfaceJeu_SetCurseur(ZorInterfaceJeu_GetSprBank(), 29);
  Mouse(200, 200);
  Draw([] { EXPECT_TRUE(ZorInterfaceJeu_AffCurseur()); });
  EXPECT_EQ(Pixel(201, 201), testsupport::kCursorArrowColour & 0xFFFFFF);
  ZorInterfaceJeu_SetObjetEnMain(Object("CLE"));
  EXPECT_TRUE(Logged("ZorInterfaceJeu_SetObjetEnMain() : id invalide (1)."));
}

// A program run that ends in the test's process leaves no cursor behind: drawing it afterwards
// went through the closed bank's handle with a warning every frame.
TEST_F(ZorInterfaceJeuTest, ClosingTheInterfaceForgetsItsCursor) {
  ZorInterfaceJeu_SetCurseur(ZorInterfaceJeu_GetSprBank(), 29);
  ZorInterfaceJeu_MainClose();
  EXPECT_EQ(ZorInterfaceJeu_GetView().cursorSprite, -1);
  Draw([] { EXPECT_FALSE(ZorInterfaceJeu_AffCurseur()); });
  EXPECT_FALSE(Logged("handle invalide"));
}

TEST_F(ZorInterfaceJeuTest, TakingTheHandheldOpensTheMap) {
  Carry({"CLE", "GAMEBOY"});
  ZorInterfaceJeu_OpenInventaire();
  LeftClick(SlotX(1), kBarY);
  Frame();
  EXPECT_EQ(ZorMain_GetMode(), 10);
  EXPECT_EQ(InHand(), 0);
  EXPECT_TRUE(ZorInterfaceJeu_IsInventaireOpen());
  ZorCarte_Close();
  EXPECT_EQ(ZorMain_GetMode(), 8);
}

}  // namespace

namespace {

// A steady inventory frame allocates nothing: eleven icons, two followers, an object in hand.
TEST_F(ZorInterfaceJeuTest, ASteadyInventoryFrameAllocatesNothing) {
  Carry({"CLE", "LAMPE", "CORDE", "PAIN", "PIERRE", "PLUME", "CARTE", "PIECE", "FIOLE", "BATON", "ANNEAU"});
  ZorSuiveur_Add("GUIDE");
  ZorSuiveur_Add("GARDE");
  ZorSuiveur_Enable("GUIDE");
  ZorInterfaceJeu_OpenInventaire();
  ZorInterfaceJeu_SetObjetEnMain(Object("PLUME"));
  Mouse(300, 200);
  for (int i = 0; i < 10; ++i) Frame();
  const long allocations = testsupport::CountAllocations([&] {
    for (int i = 0; i < 1000; ++i) {
      backend_->AdvanceClock(0.03);
      ZorInterfaceJeu_Continue();
    }
  });
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(ZorInterfaceJeu_IsInventaireOpen());
  EXPECT_EQ(InHand(), Object("PLUME"));
}

}  // namespace

// The row holds at most 64 followers whatever a script adds (every frame draws and hit-tests them
// all); the adds past it are refused, said once.
TEST_F(ZorInterfaceJeuTest, TheFollowersRowIsBounded) {
  for (int i = 0; i < 1000; ++i) ZorSuiveur_Add("GUIDE");
  EXPECT_EQ(ZorSuiveur_GetList().size(), 64u);
  size_t warnings = 0;
  for (const std::string& line : testsupport::CapturedLines())
    warnings += line.find("au plus 64 suiveurs") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
}
