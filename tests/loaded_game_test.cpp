// A saved game loaded back in the real program on the sample data, without a window, driven by a
// script: it goes where the saved game was going (the walk the door's block asked for is taken at
// the first click on the doorway, and a walk saved on its way goes on by itself, whichever way the
// save is loaded), and it plays the same whatever game ran before it in the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorWam.h"
#include "tests/support/ProgramScript.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/ShellSample.h"
#include "tests/writers/WamWriter.h"
#include "ui/Menu.h"

namespace {

class LoadedGame : public testsupport::ProgramScriptTest {
 protected:
  void SetUp() override {
    ProgramScriptTest::SetUp();
    // A run that quit on a page leaves the menus' state behind in this process.
    Menu_Reset();
    ASSERT_TRUE(WriteSample(folder_.Path()));
  }

  // Escape in the game, Save, Yes: back on the main page over the game.
  void SaveTheGame() {
    Then("Escape", [] { return ZorMain_GetMode() == 3; }, [this] { Key(1); });
    ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
    ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
    Then("saved", [] { return OnPage(1) && ZorSave_ListSaves() != "Rien"; }, [] {});
  }
  // One click on view 1's doorway to view 2; the game must be in view `to` soon after.
  void WalkAtTheFirstClick(int to) {
    // Long enough after the click that loaded the game not to make a double click of it.
    Wait("the loaded game shown", 100);
    Then("facing the doorway",
         [] {
           const WamZclic* zone = ZorNav_State().zoneUnderCentre;
           return InView(1) && !ZorNav_State().autoTurnRunning && zone != nullptr && zone->kind == 1 && zone->number == 2;
         },
         [this] { Button(true); });
    auto clicked = std::make_shared<uint64_t>(0);
    Then("doorway (release)", [] { return true; }, [this, clicked] {
      Button(false);
      *clicked = script_->passes;
    });
    // A walk takes a turn towards the doorway, then the change: well within ten seconds.
    Then("walked", [this, to, clicked] { return InView(to) || script_->passes > *clicked + 1000; },
         [this, to] {
           EXPECT_TRUE(InView(to)) << "in view " << Interp_GetVar(InterpVar::kVue) << ", mode " << ZorMain_GetMode();
           EXPECT_EQ(Interp_GetVar(InterpVar::kNextVue), 0);
           Quit();
         });
  }
};

enum class LoadPath { kLoadPageInViewOne, kLoadPageInViewTwo, kContinue, kQuickLoad };

struct PendingWalkCase {
  const char* name;
  int nextVue;  // what the door's block sets NEXTVUE to
  LoadPath path;
  int walksTo;  // the view the first click on the doorway leads to after the load
};

void PrintTo(const PendingWalkCase& c, std::ostream* os) { *os << c.name; }

class PendingWalk : public LoadedGame, public ::testing::WithParamInterface<PendingWalkCase> {};

// After the knock (the door's block asks for the walk through the doorway) a save; loaded back,
// the first click on the doorway walks where the saved game would have walked.
TEST_P(PendingWalk, TheFirstClickOnTheDoorwayWalks) {
  const PendingWalkCase& c = GetParam();
  const std::string next = "/set(NEXTVUE=" + std::to_string(c.nextVue) + ")";
  if (c.nextVue != 2) EditChapter("/set(NEXTVUE=2)", next);
  if (c.path == LoadPath::kQuickLoad) {
    // The knock also makes quick save 5; a second knock loads it.
    EditChapter(next, next + "\r\n/set(SAVE=5)");
    EditChapter("/FININIT\r\n", "/FININIT\r\n/40\r\n/con(CLICZONE=PORTE)&(FLAG1=1)\r\n/set(LOAD=5)\r\n");
  }
  NewGame();
  if (c.path == LoadPath::kQuickLoad) {
    Then("turn to the door", [] { return InView(1); }, [this] { TurnBy(-785); });
    Then("door", [] { return InView(1) && std::abs(Interp_GetVar(InterpVar::kAngleWarpX) - 90) <= 2; },
         [this] { Button(true); });
    Then("door (release)", [] { return true; }, [this] { Button(false); });
    Then("knocked", [] { return InView(1) && Interp_Flags[1] == 1; }, [] {});
    Wait("the shake over", 60);
    Then("door again", [] { return InView(1); }, [this] { Button(true); });
    Then("door again (release)", [] { return true; }, [this] { Button(false); });
    Then("quick save 5 loaded", [] { return InView(1) && Logged("-- Fin de Load --"); }, [this] { TurnBy(785); });
  } else {
    KnockOnTheDoor();
    SaveTheGame();
    switch (c.path) {
      case LoadPath::kLoadPageInViewOne:
        break;
      case LoadPath::kLoadPageInViewTwo:
        ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
        Wait("playing again", 100);
        Then("doorway", [] { return InView(1); }, [this] { Button(true); });
        Then("doorway (release)", [] { return true; }, [this] { Button(false); });
        Then("in view 2", [] { return InView(2); }, [] {});
        Wait("view 2 shown", 10);
        Then("Escape in view 2", [] { return InView(2); }, [this] { Key(1); });
        break;
      case LoadPath::kContinue:
        ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
        break;
      case LoadPath::kQuickLoad:
        break;
    }
    if (c.path == LoadPath::kContinue) {
      ClickOn("profile 1 goes on", [] { return OnPage(0) && Menu_State().stepState == 0; }, MenuPage::kDebut,
              "BT_LOAD1");
    } else {
      ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
      ClickOn("the save", [] { return InMenu(2) && Menu_State().saveCount == 1; }, MenuPage::kLoad, "SAVE1");
    }
    Then("loaded", [] { return InView(1); }, [] { EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(1)); });
  }
  WalkAtTheFirstClick(c.walksTo);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
  // A view the scene does not hold is dropped at the load, and said once.
  int told = 0;
  for (const std::string& line : testsupport::CapturedLines())
    told += line.find("NEXTVUE " + std::to_string(c.nextVue) + " ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, c.walksTo == c.nextVue ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, PendingWalk,
    ::testing::Values(PendingWalkCase{"LoadPageInViewOne", 2, LoadPath::kLoadPageInViewOne, 2},
                      PendingWalkCase{"LoadPageInViewTwo", 2, LoadPath::kLoadPageInViewTwo, 2},
                      PendingWalkCase{"StartPageContinue", 2, LoadPath::kContinue, 2},
                      PendingWalkCase{"ScriptQuickLoad", 2, LoadPath::kQuickLoad, 2},
                      // The door's block sends the doorway's walk to view 3 instead.
                      PendingWalkCase{"Redirected", 3, LoadPath::kLoadPageInViewOne, 3},
                      PendingWalkCase{"RedirectedByQuickLoad", 3, LoadPath::kQuickLoad, 3},
                      // No view 9: the doorway's own view.
                      PendingWalkCase{"ToNoView", 9, LoadPath::kLoadPageInViewOne, 2}),
    [](const ::testing::TestParamInfo<PendingWalkCase>& info) { return std::string(info.param.name); });

// A save made while a click's walk through the doorway is on its way: the doorway clicked about 11
// degrees to one side of it, Escape while the view still turns towards it, Save. Loaded back, the
// game goes where the saved one was going by itself, the door's redirect kept; and a build that
// passes over the walk's lines still takes the redirect at the first click on the doorway. The
// same for a link into another scene in the doorway's place.
enum class WalkLoad { kLoadPage, kContinue, kQuickLoad, kChainedLoad, kWithoutTheWalkLines };

struct SavedOnItsWayCase {
  const char* name;
  bool redirected;  // after the knock, whose block sends the doorway's walk to view 3
  WalkLoad path;
  bool link = false;  // the doorway is a link to view 2 of "autre.wam", a copy of the village
};

void PrintTo(const SavedOnItsWayCase& c, std::ostream* os) { *os << c.name; }

class SavedOnItsWay : public LoadedGame, public ::testing::WithParamInterface<SavedOnItsWayCase> {
 protected:
  // The save's copy at `to`, in chapter `chapter` when given.
  static void CopySave(const CString& to, int chapter = -1) {
    std::string text = testsupport::ReadWholeFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))));
    if (chapter >= 0) {
      const size_t at = text.find("\nChapitre = ");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, text.find('\n', at + 1) - at, "\nChapitre = " + std::to_string(chapter));
    }
    ASSERT_TRUE(
        fixtures::WriteFile(std::string(ZorFile_NativePath(to)), std::vector<uint8_t>(text.begin(), text.end())));
  }
};

TEST_P(SavedOnItsWay, TheLoadedGameGoesWhereTheSavedOneWasGoing) {
  const SavedOnItsWayCase& c = GetParam();
  const int to = c.redirected ? 3 : 2;
  const int kind = c.link ? 2 : 1;
  const std::string scene = c.link ? "autre.wam" : "village.wam";
  if (c.link) {
    fixtures::WamLayout village = fixtures::SampleScene();
    const std::vector<uint8_t> copy = fixtures::WamBytes(village);
    village.lieux[0].vues[0].zones[0].kind = 2;
    village.lieux[0].liens = {{0, 1, 2, "autre.wam"}};
    const std::vector<uint8_t> linked = fixtures::WamBytes(village);
    for (const char* folder : {"cd0/Datas/wam/", "Datas/wam/"}) {
      ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/" + folder + "village.wam", linked));
      ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/" + folder + "autre.wam", copy));
    }
  }
  if (c.redirected) EditChapter("/set(NEXTVUE=2)", "/set(NEXTVUE=3)");
  // The running game, once back from the menus, loads quick save 5 as it arrives.
  if (c.path == WalkLoad::kQuickLoad)
    EditChapter("/FININIT\r\n", "/FININIT\r\n/40\r\n/con(ARRIVEEVUE=" + std::to_string(to) +
                                    ")&(FLAG60=1)\r\n/set(LOAD=5)\r\n");
  NewGame();
  if (c.redirected) KnockOnTheDoor();
  Then("aside the doorway", [] { return InView(1); }, [this] { TurnBy(96); });
  Then("about 11 degrees aside",
       [kind] {
         const int32_t angle = Interp_GetVar(InterpVar::kAngleWarpX);
         const int32_t aside = std::min(angle, 360 - angle);
         const WamZclic* zone = ZorNav_State().zoneUnderCentre;
         return InView(1) && aside >= 10 && aside <= 12 && std::abs(ZorWarp_Mouse().yawSpeed) < 1e-4f &&
                zone != nullptr && zone->kind == kind && zone->number == 2;
       },
       [this] { Button(true); });
  Then("doorway (release)", [] { return true; }, [this] { Button(false); });
  Then("turning towards it", [] { return InView(1) && ZorNav_State().autoTurnRunning; }, [this] { Key(1); });
  ClickOn("save", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_SAVE");
  ClickOn("yes", [] { return InMenu(8); }, MenuPage::kSave, "BT_YES");
  Then("saved on the way", [] { return OnPage(1) && ZorSave_ListSaves() != "Rien"; }, [] {
    EXPECT_EQ(Interp_GetVar(InterpVar::kVue), 1);
    EXPECT_TRUE(ZorNav_State().autoTurnRunning);
  });
  switch (c.path) {
    case WalkLoad::kLoadPage:
    case WalkLoad::kWithoutTheWalkLines:
    case WalkLoad::kChainedLoad:
      Then("the save to load", [] { return OnPage(1); }, [&c] {
        if (c.path == WalkLoad::kWithoutTheWalkLines) {
          // As a build that does not know them reads it.
          std::string text = testsupport::ReadWholeFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))));
          for (const char* key : {"MarcheZone = ", "MarcheType = "}) {
            const size_t at = text.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            text.erase(at, text.find('\n', at) + 1 - at);
          }
          ASSERT_TRUE(fixtures::WriteFile(std::string(ZorFile_NativePath(ZorSave_GameSavePath(1))),
                                          std::vector<uint8_t>(text.begin(), text.end())));
        } else if (c.path == WalkLoad::kChainedLoad) {
          // Game save 1 moved to chapter 997, whose initial block loads quick save 1, the save as made.
          CopySave(ZorSave_QuickSavePath(1));
          CopySave(ZorSave_GameSavePath(1), 997);
          std::vector<std::string> lines = fixtures::SampleChapterLines();
          lines.insert(std::find(lines.begin(), lines.end(), "/INIT") + 1, "/set(LOAD=1)");
          const std::string chapter = fixtures::ChapterText(lines);
          ASSERT_TRUE(fixtures::WriteFile(
              std::string(ZorFile_NativePath(ZorFile_GetScenarPath(CString(fixtures::ChapterFileName(997))))),
              std::vector<uint8_t>(chapter.begin(), chapter.end())));
        }
      });
      ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
      ClickOn("the save", [] { return InMenu(2) && Menu_State().saveCount == 1; }, MenuPage::kLoad, "SAVE1");
      break;
    case WalkLoad::kContinue:
      ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
      ClickOn("profile 1 goes on", [] { return OnPage(0) && Menu_State().stepState == 0; }, MenuPage::kDebut,
              "BT_LOAD1");
      break;
    case WalkLoad::kQuickLoad:
      Then("quick save 5", [] { return OnPage(1); }, [] {
        CopySave(ZorSave_QuickSavePath(5));
        Interp_Flags[60] = 1;
      });
      ClickOn("back to the game", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_BACK");
      Then("arrived, then quick save 5 loaded", [] { return InView(1) && Logged("-- Fin de Load --"); }, [] {
        EXPECT_EQ(Interp_Flags[60], 0);
      });
      break;
  }
  if (c.path == WalkLoad::kWithoutTheWalkLines) {
    Then("loaded", [] { return InView(1); }, [] {});
    WalkAtTheFirstClick(to);
  } else {
    auto loaded = std::make_shared<uint64_t>(0);
    Then("loaded", [] { return InView(1) && Logged("-- Fin de Load --"); },
         [this, loaded] { *loaded = script_->passes; });
    // No click: the turn goes on, then the change, well within ten seconds.
    Then("walked", [this, to, loaded] { return InView(to) || script_->passes > *loaded + 1000; }, [this, to, scene] {
      EXPECT_TRUE(InView(to)) << "in view " << Interp_GetVar(InterpVar::kVue) << ", mode " << ZorMain_GetMode();
      EXPECT_EQ(ZorWam_GetName(), scene);
      EXPECT_EQ(Interp_GetVar(InterpVar::kNextVue), 0);
      EXPECT_TRUE(Logged("Reprise de la marche de la sauvegarde : zone 2 de la vue 1"));
      Quit();
    });
  }
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Loads, SavedOnItsWay,
    ::testing::Values(SavedOnItsWayCase{"LoadPage", false, WalkLoad::kLoadPage},
                      SavedOnItsWayCase{"StartPageContinue", false, WalkLoad::kContinue},
                      SavedOnItsWayCase{"ScriptQuickLoad", false, WalkLoad::kQuickLoad},
                      SavedOnItsWayCase{"ChainedByAnInitialBlock", false, WalkLoad::kChainedLoad},
                      SavedOnItsWayCase{"RedirectedLoadPage", true, WalkLoad::kLoadPage},
                      SavedOnItsWayCase{"RedirectedStartPageContinue", true, WalkLoad::kContinue},
                      SavedOnItsWayCase{"RedirectedScriptQuickLoad", true, WalkLoad::kQuickLoad},
                      SavedOnItsWayCase{"RedirectedChainedByAnInitialBlock", true, WalkLoad::kChainedLoad},
                      SavedOnItsWayCase{"RedirectedReadWithoutTheWalkLines", true, WalkLoad::kWithoutTheWalkLines},
                      SavedOnItsWayCase{"LinkLoadPage", false, WalkLoad::kLoadPage, true}),
    [](const ::testing::TestParamInfo<SavedOnItsWayCase>& info) { return std::string(info.param.name); });

// What a game keeps that a save does not hold: the moves' options (TRANSITIONVUE), the arrival
// angles and the angles of the auto-turn (ANGLEWARPX/Y), and the player characters (PERSOJOUEUR).
struct Unsaved {
  int32_t zoom = 0, crossFade = 0;
  float arrivalYaw = 0.0f, arrivalPitch = 0.0f, storedYaw = 0.0f, storedPitch = 0.0f;
  std::vector<std::string> heroes;
  std::string hero;

  static Unsaved Now() {
    Unsaved u;
    const ZorNavState& nav = ZorNav_State();
    u.zoom = nav.zoom;
    u.crossFade = nav.crossFade;
    u.arrivalYaw = nav.arrivalYaw;
    u.arrivalPitch = nav.arrivalPitch;
    u.storedYaw = Interp_GetStoredYaw();
    u.storedPitch = Interp_GetStoredPitch();
    u.heroes = ZorDial_GetPersoJoueurs();
    u.hero = ZorDial_GetPlayerName();
    return u;
  }
  void ExpectSame(const Unsaved& other, const char* what) const {
    EXPECT_EQ(zoom, other.zoom) << what;
    EXPECT_EQ(crossFade, other.crossFade) << what;
    EXPECT_FLOAT_EQ(arrivalYaw, other.arrivalYaw) << what;
    EXPECT_FLOAT_EQ(arrivalPitch, other.arrivalPitch) << what;
    EXPECT_FLOAT_EQ(storedYaw, other.storedYaw) << what;
    EXPECT_FLOAT_EQ(storedPitch, other.storedPitch) << what;
    EXPECT_EQ(heroes, other.heroes) << what;
    EXPECT_EQ(hero, other.hero) << what;
  }
};

// One save, loaded at the start of the run (after a game that changed none of those) and again
// after a game whose door's block changed them all: both loads play alike. Between the two, a load
// refused once its chapter has run leaves the game that set them as it was, its walk included.
TEST_F(LoadedGame, ASavePlaysTheSameWhateverGameRanBeforeIt) {
  EditChapter("/set(NEXTVUE=2)",
              "/set(NEXTVUE=2)\r\n/set(TRANSITIONVUE=3)\r\n/set(ANGLEWARPX=45)\r\n/set(ANGLEWARPY=20)\r\n"
              "/set(PERSOJOUEUR=NOT_Dravel)\r\n/set(PERSOJOUEUR=Etranger)");
  NewGame();
  SaveTheGame();
  ClickOn("quit to the start page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_QUIT");
  ClickOn("profile 1 goes on", [] { return OnPage(0) && Menu_State().stepState == 0; }, MenuPage::kDebut, "BT_LOAD1");
  auto first = std::make_shared<Unsaved>();
  Then("first load", [] { return InView(1); }, [first] { *first = Unsaved::Now(); });
  Wait("first load shown", 5);
  KnockOnTheDoor();
  auto knocked = std::make_shared<Unsaved>();
  Then("the door's block ran", [] { return true; }, [this, knocked] {
    *knocked = Unsaved::Now();
    EXPECT_EQ(knocked->crossFade, 1);
    EXPECT_FALSE(ZorDial_HasPersoJoueur("Dravel"));
    Key(1);
  });
  Then("a save that cannot be entered", [] { return OnPage(1); }, [] { WriteASaveThatCannotBeEntered(); });
  ClickOn("load page", [] { return OnPage(1); }, MenuPage::kPrinc, "BT_LOAD");
  ClickOn("the save that cannot be entered", [] { return InMenu(2) && Menu_State().saveCount == 2; }, MenuPage::kLoad,
          "SAVE1");
  Wait("after the click", 5);
  Then("refused, the game kept", [] { return true; }, [knocked] {
    EXPECT_TRUE(InMenu(2));
    EXPECT_EQ(Menu_State().notice, GetErrorMessage(8));
    Unsaved::Now().ExpectSame(*knocked, "after the refused load");
    ASSERT_NE(ZorNav_State().nextVue, nullptr);
    EXPECT_EQ(ZorNav_State().nextVue->id, 2);
  });
  ClickOn("the first save", [] { return InMenu(2); }, MenuPage::kLoad, "SAVE2");
  Then("second load", [] { return InView(1); }, [this, first] {
    EXPECT_EQ(Menu_State().saveName, ZorSave_GameSavePath(1));
    Unsaved::Now().ExpectSame(*first, "after the second load");
    Quit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(StoppedBefore(), "");
}

}  // namespace
