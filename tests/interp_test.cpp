#include <gtest/gtest.h>

#include "ui/Menu.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorTimer.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "panorama/Camera.h"
#include "platform/FSound.h"
#include "scenario/ZorWarp.h"
#include "tests/support/InterpFixture.h"
#include "tests/writers/SoundFile.h"

namespace {

using testsupport::InterpTest;

// Evaluates a condition line the way the chapter holds it.
bool Holds(const std::string& line) {
  const std::string text = line + "\r\n";
  return Interp_TestCondition(text.data(), text.data() + text.size()) != nullptr;
}

// ---- Variables, flags, conditions and values ----

TEST_F(InterpTest, FlagsAreComparedThroughTheVariableFlag) {
  Interp_Flags[7] = 1;
  EXPECT_TRUE(Holds("/con(FLAG7=1)"));
  EXPECT_EQ(Var("FLAG"), 1);
  EXPECT_TRUE(Holds("/con(FLAG7>0)|(FLAG8>0)"));
  Interp_Flags[7] = 0;
  EXPECT_FALSE(Holds("/con(FLAG7>0)|(FLAG8>0)"));
  Interp_Flags[8] = 3;
  EXPECT_TRUE(Holds("/con(FLAG7>0)|(FLAG8>0)"));
  // The bare variable finds no number after "FLAG": flag 0 is compared.
  Interp_Flags[0] = 1;
  EXPECT_TRUE(Holds("/con(FLAG=1)"));
  Interp_Flags[0] = 0;
  EXPECT_FALSE(Holds("/con(FLAG=1)"));
  // A flag outside the table: its group is false.
  EXPECT_FALSE(Holds("/con(FLAG2048=0)"));
  EXPECT_TRUE(Holds("/con(FLAG5=-0)"));
}

TEST_F(InterpTest, JoinersBindOrTighterThanAnd) {
  struct Case {
    const char* line;
    int p, q, r;
    bool holds;
  };
  const Case cases[] = {
      {"/con(P=1)|(Q=1)&(R=1)", 1, 0, 0, false},
      {"/con(P=1)|(Q=1)&(R=1)", 0, 1, 1, true},
      {"/con(P=1)|(Q=1)&(R=1)", 1, 0, 1, true},
      {"/con(P=1)&(Q=1)|(R=1)", 1, 0, 1, true},
      {"/con(P=1)&(Q=1)|(R=1)", 0, 1, 1, false},
      {"/con(P=1)&(Q=1)|(R=1)", 1, 0, 0, false},
      {"/con(P<2)&(Q>0)&(R!3)", 1, 1, 2, true},
      {"/con(P<2)&(Q>0)&(R!3)", 1, 1, 3, false},
      {"/con", 0, 0, 0, true},                 // no group: holds
      {"/con(P#1)&(Q=0)", 5, 0, 0, true},      // a group ended by "#" is passed over
  };
  for (const Case& c : cases) {
    Var("P") = c.p;
    Var("Q") = c.q;
    Var("R") = c.r;
    EXPECT_EQ(Holds(c.line), c.holds) << c.line << " " << c.p << c.q << c.r;
  }
}

TEST_F(InterpTest, ValuesAreReadByTheVariableCompared) {
  Var("CLICPERSO") = 1;
  EXPECT_TRUE(Holds("/con(CLICPERSO=GUIDE)"));
  Var("SUJET") = 41;  // parameter 1 of SUJ_TEMPLE, not its index
  EXPECT_TRUE(Holds("/con(SUJET=SUJ_TEMPLE)"));
  Var("CLICOBJET") = 2;
  EXPECT_TRUE(Holds("/con(CLICOBJET=LAMPE)"));
  Var("CLICZONE") = 1;
  EXPECT_TRUE(Holds("/con(CLICZONE=PORTE)"));

  // SACADOS: held objects give their sprite number, and SACADOS keeps it.
  EXPECT_TRUE(Holds("/con(SACADOS=NOT_CLE)"));
  EXPECT_EQ(Var("SACADOS"), 12);
  Var("SACADOS") = 0;
  EXPECT_FALSE(Holds("/con(SACADOS=CLE)"));
  EXPECT_EQ(Var("SACADOS"), 0);
  ZorInventaire_AddObjet(1, 12);
  EXPECT_TRUE(Holds("/con(SACADOS=CLE)"));
  EXPECT_FALSE(Holds("/con(SACADOS=NOT_CLE)"));

  // OBJETENMAIN against an object, or "not this object".
  Var("OBJETENMAIN") = 2;
  EXPECT_TRUE(Holds("/con(OBJETENMAIN=LAMPE)"));
  EXPECT_FALSE(Holds("/con(OBJETENMAIN=!LAMPE)"));
  EXPECT_TRUE(Holds("/con(OBJETENMAIN=NOT_CLE)"));

  // Animation frames: the first active slot of the owner, -1 or 0 when there is none.
  EXPECT_FALSE(Holds("/con(NUMFRAMEPERSO=GARDE,12)"));
  EXPECT_EQ(Var("NUMFRAMEPERSO"), -1);
  Slot(0, 2, 1, 1, 12, 40);
  EXPECT_TRUE(Holds("/con(NUMFRAMEPERSO=GARDE,12)"));
  Slot(1, 3, 2, 1, 7, 40);
  EXPECT_TRUE(Holds("/con(NUMFRAMEOBJET=CORDE,7)"));
  EXPECT_TRUE(Holds("/con(NUMFRAMEOBJET=RIEN,0)"));

  ZorNav_State().autoTurnRunning = true;
  EXPECT_FALSE(Holds("/con(FLAGRECALAGE=X)"));
  EXPECT_EQ(Var("FLAGRECALAGE"), 1);

  // A name of 64 characters or more makes the whole condition false.
  ZorConfig_Get().logFile = true;
  EXPECT_FALSE(Holds("/con(" + std::string(64, 'A') + "=1)"));
  EXPECT_TRUE(Logged("      Nom de Variable Trop long!! " + std::string(64, 'A')));
}

TEST_F(InterpTest, ConditionNamesStopAtTheLineEnd) {
  // A group without an operator on its line is false: its name never takes in the next line.
  Var("P") = 1;
  EXPECT_FALSE(Holds("/con(P\r\n/set(X=1)"));
  EXPECT_FALSE(Holds("/con(P\n(P=1)"));
  EXPECT_FALSE(Holds("/con(P=1)&(P\r\n/con(P=1)"));
  EXPECT_TRUE(Holds("/con(P=1)"));
  // The same in a chapter: the guard is false and the next block runs.
  WriteChapter(20, {"/INIT", "/FININIT", "/1", "/con(P", "/set(X=1)", "/2", "/con(P=1)", "/set(X=2)"});
  Start(20);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("X"), 2);
}

TEST_F(InterpTest, ConditionScanStopsAtTheTextEnd) {
  const std::string text = "/con(P=0)";  // no line end before the bound
  EXPECT_EQ(Interp_TestCondition(text.data(), text.data() + text.size()), nullptr);
  const std::string lf = "/con(P=0)\nX";
  EXPECT_EQ(Interp_TestCondition(lf.data(), lf.data() + lf.size()), lf.data() + 9);
}

// ---- Chapters and blocks ----

TEST_F(InterpTest, ChapterSizeLimit) {
  Write("Datas/scenar/chapi001.con", std::string(63999, '#'));
  EXPECT_TRUE(LoadCurrentChap(1));
  EXPECT_EQ(Interp_GetChapterEnd() - Interp_GetChapterText(), 63999);
  EXPECT_FALSE(LoadCurrentChap(2));  // missing
}

TEST_F(InterpTest, InitialBlockRunsEveryTrueBlockAfterFinInitOnlyTheFirst) {
  Var("P") = 1;
  WriteChapter(3, {"/INIT", "/set(X=1)", "# /set(X=99)", "/con(P=1)", "/set(Q+=1)", "/con(P=0)",
                   "/set(Q+=10)", "/con(P=1)", "/set(Q+=100)", "/FININIT", "/1", "/con(P=1)",
                   "/set(R+=1)", "/2", "/con(P=1)", "/set(R+=10)"});
  Start(3);
  EXPECT_EQ(Var("X"), 1);
  EXPECT_EQ(Var("Q"), 101);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("R"), 1);
  // The guard is down again: a restart runs the initial block once more.
  Interp_RunInitBlock();
  EXPECT_EQ(Var("Q"), 202);
}

TEST_F(InterpTest, LabelledBlocksAreGuardedByTheirFirstCondition) {
  WriteChapter(4, {"/INIT", "/FININIT", "/1", "/con(P=1)", "/con(Q=1)", "/con(R=1)", "/set(X=1)",
                   "/2", "/con(Y=0)", "/set(X=2)"});
  Start(4);
  struct Case {
    int p, q, r;
    int x;
  };
  const Case cases[] = {
      {1, 1, 0, 1},  // Q holds: the line after it (R's, untested) is passed over, X set
      {1, 0, 1, 1},
      {1, 0, 0, 2},  // nothing holds in block 1: the next block
      {0, 1, 1, 2},  // P is false: block 1 is skipped whatever Q and R
  };
  for (const Case& c : cases) {
    Var("P") = c.p;
    Var("Q") = c.q;
    Var("R") = c.r;
    Var("X") = 0;
    Interp_RunConBlocks();
    EXPECT_EQ(Var("X"), c.x) << c.p << c.q << c.r;
  }
}

TEST_F(InterpTest, ConditionSearchReadsThroughCommentsAndSetLinesStopAtACondition) {
  WriteChapter(5, {"/INIT", "/FININIT", "/1", "# /con(P=0)", "/set(X=1)", "/con(P=1)", "/set(X=2)"});
  Start(5);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("X"), 1);  // the comment's condition was found; its set line ran, then stopped
}

TEST_F(InterpTest, JumpsGoToTheFirstLabelOfThatNumber) {
  WriteChapter(6, {"/INIT", "/FININIT", "/7", "/set(X+=1)", "/con(P=5)", "/set(Y=1)", "/8",
                   "/con(P=0)", "/set(Q=1)", "/go7", "/set(R=1)"});
  Start(6);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("Q"), 1);
  EXPECT_EQ(Var("X"), 1);  // the lines after label 7 ran, up to its condition
  EXPECT_EQ(Var("Y"), 0);
  EXPECT_EQ(Var("R"), 0);
}

TEST_F(InterpTest, ALineWithoutACommandIsStillSteppedThrough) {
  // Text before "/con" on a line runs nothing, and the run stops at that "/con"; a jump to a label
  // that does not exist goes on along its line, where a later "/go" still jumps.
  WriteChapter(24, {"/INIT", "/FININIT", "/1", "/con(P=0)", "/set(X=1)", "du texte /con(P=1)", "/set(Y=1)",
                    "/2", "/con(P=1)", "/set(Q=1)", "/3", "/con(P=0)", "/set(R=1)"});
  Start(24);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("X"), 1);
  EXPECT_EQ(Var("Y"), 0);
  WriteChapter(25, {"/INIT", "/FININIT", "/1", "/con(P=0)", "/set(Q=1)", "/go77 puis /go5", "/set(X=1)", "/5",
                    "/set(Y=1)"});
  Start(25);
  Var("X") = 0;
  Var("Y") = 0;
  Interp_RunConBlocks();
  EXPECT_EQ(Var("X"), 0);
  EXPECT_EQ(Var("Y"), 1);
}

TEST_F(InterpTest, AJumpLoopStopsOnceAndItsBlockRestsUntilTheChapterChanges) {
  ZorConfig_Get().logFile = true;
  const auto reports = [] {
    return std::count_if(testsupport::CapturedLines().begin(), testsupport::CapturedLines().end(),
                         [](const std::string& l) { return l.find("Interp_RunSetLines()") != std::string::npos; });
  };
  // Set lines never branch, so coming back to label 9 loops for ever: the run stops there.
  WriteChapter(7, {"/INIT", "/FININIT", "/1", "/con(P=0)", "/set(Q+=1)", "/go9", "/8", "/set(R+=1)", "/go10",
                   "/9", "/set(X+=1)", "/go8", "/10", "/go9"});
  Start(7);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("Q"), 1);
  EXPECT_EQ(Var("X"), 1);
  EXPECT_EQ(Var("R"), 1);
  EXPECT_TRUE(Logged("Interp_RunSetLines() : boucle de sauts au label 9, arret"));
  EXPECT_EQ(reports(), 1);
  // The block is not run again, nor reported, until a chapter is loaded.
  for (int i = 0; i < 3; ++i) Interp_RunConBlocks();
  EXPECT_EQ(Var("Q"), 1);
  EXPECT_EQ(reports(), 1);
  Start(7);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("Q"), 2);
  EXPECT_EQ(reports(), 2);

  // A timer block that loops (its header line runs nothing) runs on one frame only.
  WriteChapter(22, {"/INIT", "/FININIT", "/1", "/tim1(P=0)", "/set(X+=1)", "/go1", "/2", "/set(R+=1)"});
  Start(22);
  Var("X") = 0;
  Var("R") = 0;
  Var("TESTTIME1") = 1;
  testsupport::CapturedLines().clear();
  for (int frame = 0; frame < 5; ++frame) Interp_GereFrame();
  EXPECT_EQ(Var("X"), 2);
  EXPECT_EQ(Var("R"), 0);
  EXPECT_EQ(reports(), 1);
}

TEST_F(InterpTest, TimerBlocksAndTheirSpelling) {
  WriteChapter(8, {"/INIT", "/FININIT", "/1", "/TIM1(P=0)", "/set(X=1)", "/2", "/Tim1(P=0)",
                   "/set(Y=1)", "/3", "/tim1(P=0)", "/set(Q=1)", "/4", "/tim2(P=0)", "/set(R=1)", "/5",
                   "/ani(P=0)", "/set(X+=5)", "/6", "/puz(P=0)", "/set(X+=50)"});
  Start(8);
  Interp_RunTimers();
  EXPECT_EQ(Var("Y") + Var("Q") + Var("R"), 0);
  Var("TESTTIME1") = 1;
  Interp_RunTimers();
  EXPECT_EQ(Var("X"), 0);  // "/TIM1" is no timer block
  EXPECT_EQ(Var("Y"), 1);
  EXPECT_EQ(Var("Q"), 0);
  Var("TESTTIME2") = 1;
  Interp_RunTimers();
  EXPECT_EQ(Var("R"), 1);
  Interp_RunAniBlocks();
  EXPECT_EQ(Var("X"), 5);
  Interp_RunPuzBlocks();
  EXPECT_EQ(Var("X"), 55);
}

TEST_F(InterpTest, WaitingTimerBlockRunsItsFirstLineOnly) {
  WriteChapter(9, {"/INIT", "/FININIT", "/1", "/con(P=1)", "/set(X=1)", "/tim1(P=0)",
                   "/set(Q+=1)", "/set(R+=1)", "/set(Y+=1)"});
  Start(9);
  Var("TESTTIME1") = 1;
  Interp_Suspend(Interp_GetChapterText());
  ASSERT_TRUE(Interp_IsWaiting());
  Interp_RunTimers();
  Interp_RunTimers();
  EXPECT_EQ(Var("Q"), 2);
  EXPECT_EQ(Var("R"), 0);
  // A click while the script waits starts no block.
  Var("P") = 1;
  Interp_RunConBlocks();
  EXPECT_EQ(Var("X"), 0);
}

TEST_F(InterpTest, ChaptersWithoutTheirMarkersRunNothing) {
  WriteChapter(10, {"/set(X=1)", "/FININIT", "/1", "/con(P=0)", "/set(Y=1)"});
  Start(10);
  EXPECT_EQ(Var("X"), 0);
  WriteChapter(11, {"/INIT", "/set(X=1)"});
  Start(11);
  EXPECT_EQ(Var("X"), 0);
  // LF line ends work as CR LF do; the block starts on the line after "/INIT".
  WriteChapter(12, {"/INIT", "/set(X=3)", "/FININIT", "/1", "/con(P=0)", "/set(Y=2)", "/con(P=9)"}, "\n");
  Start(12);
  EXPECT_EQ(Var("X"), 3);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("Y"), 2);
}

TEST_F(InterpTest, CopyScriptLineCutsLongLines) {
  ZorConfig_Get().logFile = true;
  WriteChapter(13, {"/con(ABCDEFGHIJ=1)"});
  ASSERT_TRUE(LoadCurrentChap(13));
  char line[8];
  Interp_CopyScriptLine(line, Interp_GetChapterText(), sizeof line);
  EXPECT_STREQ(line, "/con(AB");
  EXPECT_TRUE(Logged("Interp_CopyScriptLine(8) Overflow [/con(AB]"));
  char whole[64];
  Interp_CopyScriptLine(whole, Interp_GetChapterText(), sizeof whole);
  EXPECT_STREQ(whole, "/con(ABCDEFGHIJ=1)");
}

// ---- Commands ----

TEST_F(InterpTest, AssignmentForms) {
  struct Case {
    const char* command;
    const char* variable;
    int32_t before;
    int32_t after;
  };
  const Case cases[] = {
      {"(TIME1=0)", "TIME1", 9, 0},
      {"(TIME1+=5)", "TIME1", 1, 6},
      {"(TIME1-=5)", "TIME1", 1, -4},
      {"(TIME1++)", "TIME1", 1, 2},
      {"(TIME1--)", "TIME1", 1, 0},
      {"(X<5)", "X", 0, 5},          // any operator assigns
      {"(X=-12)", "X", 0, -12},
      {"(X=abc)", "X", 3, 0},        // names are not resolved
      {"(X+=Y)", "X", 2, 9},         // Y is 7
      {"(X=99999999999)", "X", 0, INT32_MAX},
      {"(X++)", "X", INT32_MAX, INT32_MIN},  // counters wrap
  };
  for (const Case& c : cases) {
    Var("Y") = 7;
    Var(c.variable) = c.before;
    RunOneCommand(c.command, true);
    EXPECT_EQ(Var(c.variable), c.after) << c.command;
  }
  Slot(0, 1, 1, 1, 14, 40);
  Var("X") = 1;
  RunOneCommand("(X+=NUMFRAMEPERSO,GUIDE)", true);
  EXPECT_EQ(Var("X"), 15);

  struct FlagCase {
    const char* command;
    int32_t before;
    int32_t after;
  };
  const FlagCase flags[] = {
      {"(FLAG3++)", 1, 2}, {"(FLAG3--)", 1, 0}, {"(FLAG3+=4)", 1, 5},
      {"(FLAG3-=1)", 1, 0}, {"(FLAG3=8)", 1, 8}, {"(FLAG3=X)", 1, 1},
  };
  for (const FlagCase& f : flags) {
    Interp_Flags[3] = f.before;
    RunOneCommand(f.command, true);
    EXPECT_EQ(Interp_Flags[3], f.after) << f.command;
  }
  ZorConfig_Get().logFile = true;
  RunOneCommand("(FLAG2048=1)", true);
  EXPECT_TRUE(Logged("SetVariables(): FLAG2048 hors limites"));
}

// One row per keyword, each run from a chapter's initial block followed by (Y=1): whether the
// script waits (Y stays 0 then).
TEST_F(InterpTest, EveryKeywordFromAScript) {
  ZorWam_Load("village.wam");
  struct Row {
    std::string command;
    bool waits;
  };
  const std::vector<Row> rows = {
      // No video file: the player refuses and the script goes on.
      {"(CINEMA=INTRO fps15 %120 cineout)", false},
      // The game's cursor is the interface's; STARTPUZZLE waits for the game's first frame.
      {"(INITPUZZLE=PUZ_CAISSES)", false},
      {"(STARTPUZZLE=PUZ_CAISSES)", true},
      {"(FINPUZZLE=PUZ_CAISSES)", false},
      {"(TRANSITIONVUE=3)", false},
      {"(CHANGETYPEOBJET=CLE,4)", false},
      {"(CHANGETYPEPERSO=GUIDE,6)", false},
      {"(ANGLEWARPX=90)", false},
      {"(ANGLEWARPY=530)", false},
      {"(AngleWarpXNow=45)", false},
      {"(AngleWarpYNow=530)", false},
      {"(LIMITEANGLEWARPX=999)", false},
      {"(LIMITEANGLEWARPXMIN=20)", false},
      {"(LIMITEANGLEWARPXMAX=30)", false},
      {"(LIMITEANGLEWARPY=999)", false},
      {"(SACADOS=CLE)", false},
      {"(PERSOJOUEUR=Heros)", false},
      {"(PLAYERNAME=Heros)", false},
      {"(VUE=5)", false},
      {"(VUEANGLES=6)", false},
      {"(NEXTVUE=7)", false},
      {"(DISABLE=1)", false},
      {"(CREATESUJ=GUIDE,SUJ_TEMPLE,SUJ_PORTE)", false},
      {"(DISABLESUJ=GUIDE,SUJ_TEMPLE)", false},
      {"(ENABLESUJ=GUIDE,SUJ_PORTE)", false},
      {"(KILLSUJ=GUIDE,SUJ_TEMPLE)", false},
      {"(ADDSUIVEUR=CHAC)", false},
      {"(KILLSUIVEUR=CHAC)", false},
      {"(ENABLESUIVEUR=CHAC)", false},
      {"(DISABLESUIVEUR=CHAC)", false},
      {"(CLEARSUIVEURS=0)", false},
      {"(CLEARSUIVEURS=1)", false},
      // Both hold the script until their end; a light one plays over the view, in the view's mode.
      {"(DIAL=12 15 %40 off)", true},
      {"(DIAL=12 light)", true},
      {"(DIAL=off)", false},
      {"(SUJET=5)", false},
      {"(PLAYSOUND=SON_PORTE)", false},
      {"(STOPSOUND=SON_PORTE)", false},
      {"(PLAYVOICE=1 2;3,4 5)", false},
      {"(LOADMUSIK=x)", false},
      {"(DELMUSIK=x)", false},
      {"(STARTMUSIK=couche2, village)", false},
      {"(FADEMUSIK=2, 50, 1000)", false},
      {"(STOPMUSIK=couche2)", false},
      {"(INITRECALAGE=1)", false},
      {"(DISPLAY=1)", false},
      {"(WAITFORRECALAGE=1)", true},
      {"(DEPOSEOBJ=3)", false},
      {"(HIDEPERSO=GUIDE)", false},
      {"(HIDEPERSO=GUIDE,x)", false},
      {"(SHOWPERSO=GUIDE,3)", false},
      {"(HIDEOBJET=CLE)", false},
      {"(SHOWOBJET=CLE)", false},
      {"(DISABLEWARP=1)", false},
      {"(ENABLEZONE=PORTE)", false},
      {"(DISABLEZONE=PORTE)", false},
      {"(LOADANIM=x)", false},
      {"(PLAYANIMP=GUIDE,2)", false},
      {"(PLAYCUTANIMP=GUIDE,2,5)", false},
      {"(PLAYCUTANIMPEX=GUIDE,2)", false},
      {"(PLAYANIMO=CLE,2)", false},
      {"(PLAYCUTANIMO=CLE,2)", false},
      {"(PLAYCUTANIMOEX=CLE,2,4)", false},
      {"(CONTINUEANIM=RIEN)", false},
      {"(STOPANIM=GUIDE,2)", false},
      {"(GOTOFRAMEPERSO=GUIDE,30)", false},
      {"(UNANIMATE=1)", false},
      {"(ANIMATE=2)", false},
      {"(WAITFORFLAG=12)", true},
      {"(WAITFORFINANIMP=GUIDE,3)", true},
      {"(WAITFORFINANIMO=CLE,3)", true},
      {"(GOTOFRAMEOBJET=CLE,4)", false},
      {"(ANIM_THE_FRAME=CLE,1)", false},
      {"(ADDFRAMEPERSO=GUIDE,7)", false},
      {"(ADDFRAMEOBJET=CLE,8)", false},
      {"(SUPFRAMEPERSO=GUIDE,7)", false},
      {"(SUPFRAMEOBJET=CLE,8)", false},
      {"(TANGAGEWARP=1 0 -2 0 10 20 3)", false},
      {"(TANGAGEWARP=0)", false},
      // Both open the credits page (the menus' own tests follow it).
      {"(EXIT=1)", false},
      {"(CREDITS=1)", true},
      // The bank is missing: a warning.
      {"(SPRPLEINECRAN=plein.spr)", false},
      {"(OBJETENMAIN=CLE)", false},
      // A file where the save folder would be: the save warns, the load finds no file.
      {"(SAVE=2)", false},
      {"(LOAD=2)", false},
      // The DVD is in its drive: nothing waits.
      {"(CHANGECD=2)", false},
      {"(SHAKE=3)", false},
  };
  Slot(0, 0, 2, 1, 3, 20);   // RIEN
  Slot(1, 1, 1, 2, 5, 40);   // GUIDE, animation 2
  Slot(2, 1, 2, 1, 6, 10);   // CLE
  std::filesystem::remove_all("Datas/save");
  Write("Datas/save", "not a folder");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    Interp_ResetWait();
    ZorMain_SetMode(3);
    // Entering a view replaces its animations: the slots the other rows use are kept aside.
    std::vector<SpwSlot> kept(ZorSpw_GetSlots(), ZorSpw_GetSlots() + 3);
    const int keptCount = ZorSpw_GetNbSpw();
    RunInit({"/set" + row.command});
    EXPECT_EQ(Interp_IsWaiting(), row.waits);
    const bool endsScript = row.command == "(EXIT=1)" || row.command == "(LOAD=2)";
    EXPECT_EQ(Var("Y"), row.waits || endsScript ? 0 : 1);
    Var("Y") = 0;
    if (row.command == "(EXIT=1)" || row.command == "(CREDITS=1)") {
      EXPECT_EQ(Menu_State().subState, 9);
    }
    if (row.command == "(DIAL=12 15 %40 off)") {
      EXPECT_EQ(ZorDial_GetNoDial(), 15);
      EXPECT_TRUE(ZorDial_GetDialogue()->IsModeVoixOff());
      EXPECT_EQ(ZorMain_GetMode(), 6);
    }
    if (row.command == "(DIAL=12 light)") {
      EXPECT_EQ(ZorDial_GetNoDial(), 12);
      EXPECT_TRUE(ZorDial_IsLight());
      EXPECT_EQ(ZorMain_GetMode(), 3);
    }
    if (row.command == "(PLAYVOICE=1 2;3,4 5)") {
      EXPECT_TRUE(ZorDial_GetVoice(0).active);
      EXPECT_EQ(ZorDial_GetVoice(0).red, 3);
      EXPECT_EQ(ZorDial_GetVoice(0).blue, 5);
    }
    if (ZorDial_GetDialogue()) ZorDial_Close();  // the script's rest runs: Y again
    Var("Y") = 0;
    if (row.command.rfind("(VUE", 0) == 0) {
      // The view entered is the one named; its animations replace the slots the rows use.
      EXPECT_EQ(ZorWarp_GetVueNumber(), row.command == "(VUE=5)" ? 5 : 6);
      std::copy(kept.begin(), kept.end(), ZorSpw_GetSlots());
      ZorSpw_SetNbSpw(keptCount);
    }
  }
  // The state the rows left.
  EXPECT_EQ(ZorNav_State().zoom, 1);
  EXPECT_EQ(ZorNav_State().crossFade, 1);
  EXPECT_EQ(Var("LIMITEANGLEWARPX"), 30);
  EXPECT_EQ(Var("LIMITEANGLEWARPXMIN"), 20);
  EXPECT_EQ(Var("LIMITEANGLEWARPXMAX"), 30);
  EXPECT_EQ(Var("LIMITEANGLEWARPY"), -1);
  EXPECT_EQ(Var("SACADOS"), 0);
  EXPECT_TRUE(ZorInventaire_HasObjet(1));
  EXPECT_TRUE(ZorDial_HasPersoJoueur("Heros"));
  EXPECT_EQ(Var("PLAYERNAME"), ZorDial_GetPersoJoueurIndex("Heros"));
  EXPECT_EQ(Var("VUEANGLES"), 6);
  EXPECT_EQ(Var("NEXTVUE"), 7);
  ASSERT_NE(ZorNav_State().nextVue, nullptr);
  EXPECT_EQ(ZorNav_State().nextVue->id, 7);
  EXPECT_EQ(Var("DISABLE"), 0);
  EXPECT_EQ(Var("SUJET"), 0);
  const PersoSujets& guide = ZorSujet_GetTable()[1];
  ASSERT_EQ(guide.count, 1);
  EXPECT_EQ(guide.entries[0].nbSprite, 42);
  EXPECT_TRUE(guide.entries[0].etat);
  EXPECT_EQ(Var("DEPOSEOBJ"), 3);
  EXPECT_EQ(ZorSpw_GetSlots()[0].frameCount, 20);    // CONTINUEANIM found the first object
  EXPECT_EQ(ZorSpw_GetSlots()[1].shown, 0);          // STOPANIM
  EXPECT_EQ(ZorSpw_GetSlots()[1].currentFrame, 30);  // GOTOFRAMEPERSO after it
  EXPECT_EQ(ZorSpw_GetSlots()[1].animated, 0);       // UNANIMATE
  EXPECT_EQ(ZorSpw_GetSlots()[1].clickAction, 6);    // CHANGETYPEPERSO
  EXPECT_EQ(ZorSpw_GetSlots()[1].endNotification, 1);  // PLAYCUTANIMPEX
  EXPECT_EQ(ZorSpw_GetSlots()[2].animated, 1);       // ANIMATE
  EXPECT_EQ(ZorSpw_GetSlots()[2].clickAction, 0);    // ANIMATE after CHANGETYPEOBJET
  EXPECT_EQ(ZorSpw_GetSlots()[2].currentFrame, 4);   // GOTOFRAMEOBJET after ANIMATE
  EXPECT_EQ(ZorSpw_GetSlots()[2].framesAdvance, 1);
  EXPECT_EQ(ZorSpw_GetSlots()[2].frameTable[0], -2);  // ADDFRAMEOBJET then SUPFRAMEOBJET
  EXPECT_EQ(ZorSpw_GetHideState(1, 1), 1);           // GUIDE shown last
  EXPECT_EQ(ZorSpw_GetHideState(1, 2), 1);           // PLAYCUTANIMOEX: hidden in the table, then shown
  EXPECT_EQ(Interp_GetWaitFlag(), 12);
  EXPECT_EQ(Interp_GetWaitAnimId(), 1);
  EXPECT_EQ(Interp_GetWaitAnimNumber(), 3);
  EXPECT_EQ(Var("EXIT"), 1);
  EXPECT_EQ(Var("CREDITS"), 1);
  // No hand bank is open: the object cannot be shown in hand, so the hand stays empty.
  EXPECT_EQ(Var("OBJETENMAIN"), 0);
  EXPECT_EQ(Var("SHAKE"), 0);
}

TEST_F(InterpTest, KeywordDetails) {
  ZorConfig_Get().logFile = true;
  RunOneCommand("(LIMITEANGLEWARPX=999)", true);
  EXPECT_EQ(Var("LIMITEANGLEWARPX"), -1);
  EXPECT_EQ(Var("LIMITEANGLEWARPXMIN"), 1);
  EXPECT_EQ(Var("LIMITEANGLEWARPXMAX"), -1);
  // A question: the variable is read, no video is asked for.
  RunOneCommand("(CINEMA=?)", true);
  EXPECT_EQ(Var("CINEMA"), 0);
  EXPECT_FALSE(Logged("ZorBink_start("));
  RunOneCommand("(CINEMA=INTRO fps0 nocinein nocineout cineout %-5)", true);
  EXPECT_TRUE(Logged("ZorBink_start(Datas\\bink\\intro.bik): cinematique introuvable"));
  EXPECT_FALSE(ZorBink_Options().fadeIn);
  EXPECT_FALSE(ZorBink_Options().fadeOut);
  EXPECT_EQ(ZorBink_Options().musicLevel, 0.0f);
  RunOneCommand("(SACADOS=CLE)", true);
  RunOneCommand("(SACADOS=NOT_CLE)", true);
  EXPECT_FALSE(ZorInventaire_HasObjet(1));
  RunOneCommand("(OBJETENMAIN=CLE)", true);
  RunOneCommand("(OBJETENMAIN=0)", true);
  EXPECT_EQ(Var("OBJETENMAIN"), 0);
  RunOneCommand("(PLAYERNAME=Personne)", true);
  EXPECT_TRUE(Logged("<<< erreur : Le Perso Personne n'existe pas pour les dialogues >>>"));
  RunOneCommand("(CLEARSUJ=DRAVEL)", true);
  EXPECT_TRUE(Logged("<<< erreur : SetVariables(): Probleme avec un 'clearsuj'DRAVEL) : >>>"));
  RunOneCommand("(DEPOSEOBJ=2)", true);
  EXPECT_TRUE(Logged("<<< erreur : SetVariables() : DEPOSEOBJ a faire >>>"));
  RunOneCommand("(TANGAGEWARP=1 0 0 0 5 5 1)", true);
  EXPECT_TRUE(Logged("TANGAGEWARP sans axe"));
  RunOneCommand("(UNANIMATE=40)", true);
  EXPECT_TRUE(Logged("UNANIMATE : pas d'animation 40"));
  RunOneCommand("(DIAL=off)", true);
  EXPECT_TRUE(Logged("DIAL sans numero de dialogue"));
  Slot(0, 1, 2, 1, 0, 10);
  RunOneCommand("(GOTOFRAMEOBJET=CLE,10)", true);
  EXPECT_EQ(ZorSpw_GetSlots()[0].currentFrame, 9);
  // STARTMUSIK, FADEMUSIK and STOPMUSIK keep a pending click.
  ZorNav_State().clickPending = true;
  RunOneCommand("(STARTMUSIK=couche2, village)", true);
  EXPECT_TRUE(ZorNav_State().clickPending);
  // A group without an operator takes the name's leading identifier characters.
  ZorWarp_ResetMotions();
  const std::string text = "/set(SHAKE)\r\n/set(X=1)\r\n";
  SetVariables(text.data(), text.data() + text.size());
  EXPECT_EQ(ZorWarp_GetShakeState(), 1);
  ZorWarp_ResetMotions();
  // A set line without "(" executes nothing.
  const std::string bare = "/set X=1\r\n";
  EXPECT_EQ(SetVariables(bare.data(), bare.data() + bare.size()), nullptr);
}

TEST_F(InterpTest, ChapterCommandStartsTheNewChapter) {
  WriteChapter(1, {"/INIT", "/set(Q=7)", "/FININIT", "/3", "/con(P=0)", "/set(R=1)"});
  RunInit({"/set(CHAPTER=1)", "/set(X=5)"});
  EXPECT_EQ(Interp_GetCurrentChapter(), 1);
  EXPECT_EQ(Var("CHAPTER"), 1);
  EXPECT_EQ(Var("Q"), 7);
  EXPECT_EQ(Var("X"), 0);  // the old initial block ended
  EXPECT_EQ(Var("Y"), 0);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("R"), 1);
  // From a condition block: the run of set lines ends.
  WriteChapter(2, {"/INIT", "/FININIT"});  // no label: nothing more runs
  WriteChapter(14, {"/INIT", "/FININIT", "/1", "/con(P=0)", "/set(CHAPTER=2)", "/set(X=9)"});
  Start(14);
  Interp_RunConBlocks();
  EXPECT_EQ(Interp_GetCurrentChapter(), 2);
  EXPECT_EQ(Var("X"), 0);
}

TEST_F(InterpTest, ChapterChangesInInitialBlocksNeverNest) {
  // Each initial block starts the next chapter: the new block runs after the set line that
  // started it, and the rest of the old block does not run.
  WriteChapter(60, {"/INIT", "/set(X++)", "/con(P=0)", "/set(CHAPTER=61)", "/set(Q=1)", "/FININIT"});
  WriteChapter(61, {"/INIT", "/set(X++)", "/set(CHAPTER=62)", "/set(Q=2)", "/FININIT"});
  WriteChapter(62, {"/INIT", "/set(X++)", "/set(R=1)", "/FININIT", "/1", "/con(P=0)", "/set(Y=1)"});
  RunOneCommand("(CHAPTER=60)", true);
  EXPECT_EQ(Interp_GetCurrentChapter(), 62);
  EXPECT_EQ(Var("X"), 3);
  EXPECT_EQ(Var("Q"), 0);
  EXPECT_EQ(Var("R"), 1);
  Interp_RunConBlocks();
  EXPECT_EQ(Var("Y"), 1);
}

// ---- Frame step, waits and deferred commands ----

TEST_F(InterpTest, DeferredCommandsRunAfterTheRestInOrder) {
  WriteChapter(15, {"/INIT", "/FININIT", "/1", "/con(P=0)", "/set(DIAL=12)", "/set(X=1)",
                    "/set(WAITFORFLAG=3)", "/set(Q=1)", "/2"});
  Start(15);
  RunOneCommand("(R=1)", false);  // no wait: at once
  EXPECT_EQ(Var("R"), 1);
  Interp_RunConBlocks();
  ASSERT_TRUE(Interp_IsWaiting());
  RunOneCommand("(R=2)", false);
  RunOneCommand("(R+=10)", false);
  RunOneCommand("(WAITFORFLAG=4)", false);
  RunOneCommand("(R+=100)", false);
  EXPECT_EQ(Var("R"), 1);
  EXPECT_EQ(Interp_QueuedCount(), 4u);
  // The rest runs first and waits again: the queue stays whole.
  Interp_ResumeScenario(true);
  EXPECT_EQ(Var("X"), 1);
  EXPECT_TRUE(Interp_IsWaiting());
  EXPECT_EQ(Interp_QueuedCount(), 4u);
  // Then the queue, in order, up to the command that waits.
  Interp_ResumeScenario(true);
  EXPECT_EQ(Var("Q"), 1);
  EXPECT_EQ(Var("R"), 12);
  EXPECT_TRUE(Interp_IsWaiting());
  EXPECT_FALSE(Interp_HasRest());
  EXPECT_EQ(Interp_QueuedCount(), 1u);
  Interp_ResumeScenario(true);
  EXPECT_EQ(Var("R"), 112);
  EXPECT_FALSE(Interp_IsWaiting());
  EXPECT_EQ(Interp_QueuedCount(), 0u);
  // A resume while nothing waits does nothing.
  Interp_ResumeScenario(true);
  EXPECT_EQ(Var("R"), 112);
}

TEST_F(InterpTest, TheDeferredQueueKeepsToItsCapacity) {
  ZorConfig_Get().logFile = true;
  WriteChapter(23, {"/INIT", "/FININIT", "/1", "/con(P=0)", "/set(WAITFORFLAG=3)", "/set(Q=1)"});
  Start(23);
  Interp_RunConBlocks();
  ASSERT_TRUE(Interp_IsWaiting());
  // "/set(R+=1)" and its carriage return take 11 bytes: 186 of them fit beside the NUL.
  for (int i = 0; i < 1000; ++i) RunOneCommand("(R+=1)", false);
  EXPECT_EQ(Interp_QueuedCount(), 186u);
  EXPECT_EQ(std::count_if(testsupport::CapturedLines().begin(), testsupport::CapturedLines().end(),
                          [](const std::string& l) { return l.find("file des commandes pleine") != std::string::npos; }),
            1);
  Interp_ResumeScenario(true);
  EXPECT_EQ(Var("Q"), 1);
  EXPECT_EQ(Var("R"), 186);
  EXPECT_TRUE(Logged("814 commandes ignorees"));
  // The next wait has the whole capacity again.
  Interp_RunConBlocks();
  ASSERT_TRUE(Interp_IsWaiting());
  for (int i = 0; i < 186; ++i) RunOneCommand("(R+=1)", false);
  EXPECT_EQ(Interp_QueuedCount(), 186u);
}

TEST_F(InterpTest, CommandTextLimit) {
  ZorConfig_Get().logFile = true;
  const std::string prefix = "(X=1)";
  const std::string at253 = prefix + std::string(253 - prefix.size(), ' ');
  RunOneCommand(at253.c_str(), true);
  EXPECT_FALSE(Logged("commande overflow"));
  const std::string at254 = at253 + "Z";
  RunOneCommand(at254.c_str(), true);
  EXPECT_TRUE(Logged("RunOneCommand(" + at253 + ") : commande overflow"));
  // During a wait with now set, or in test mode, a command runs at once.
  Interp_Suspend(nullptr);
  RunOneCommand("(X=4)", true);
  EXPECT_EQ(Var("X"), 4);
  Interp_SetTestMode(true);
  RunOneCommand("(X=5)", false);
  EXPECT_EQ(Var("X"), 5);
  Interp_SetTestMode(false);
  // A waiting command run at once neither suspends nor moves the rest.
  Interp_ResetWait();
  RunOneCommand("(WAITFORFLAG=2)", true);
  EXPECT_FALSE(Interp_IsWaiting());
}

TEST_F(InterpTest, SpecialEventWaitsForItsFrame) {
  WriteChapter(16, {"/INIT", "/FININIT", "/1", "/con(SpecialEventDone=1)", "/set(X=1)"});
  Start(16);
  Var("VUE") = 19;
  Var("TestSpecialEvent") = 3;
  Slot(0, 6, 1, 1, 74, 90);  // DEMON_COCHON
  Interp_GereFrame();
  EXPECT_EQ(Var("TestSpecialEvent"), 3);
  EXPECT_EQ(Var("SpecialEventDone"), 0);
  ZorSpw_GetSlots()[0].currentFrame = 75;
  Interp_GereFrame();
  EXPECT_EQ(ZorSpw_GetSlots()[0].currentFrame, 0);
  EXPECT_EQ(Var("SpecialEventDone"), 1);
  EXPECT_EQ(Var("TestSpecialEvent"), 0);
  EXPECT_EQ(Var("X"), 1);
  // In another view the event is done at once; events 7 and 8 give their number.
  Var("VUE") = 1;
  Var("TestSpecialEvent") = 8;
  Interp_GereFrame();
  EXPECT_EQ(Var("SpecialEventDone"), 8);
}

// The camera measures yaw pi/2 facing the front: a yaw rotation of pi/2 - y makes it measure y.
void LookAtYaw(float radians) {
  ZorWarp_ResetMotions();
  ZorWarp_SetYaw(3.14159265f / 2.0f - radians);
}

TEST_F(InterpTest, FrameStepPublishesTheCameraAngles) {
  struct Case {
    float yawDegrees;
    int32_t published;
  };
  const Case cases[] = {{-1.5f, 359}, {-0.5f, 0}, {90.5f, 90}, {179.5f, 179}};
  for (const Case& c : cases) {
    LookAtYaw(c.yawDegrees * 3.14159265f / 180.0f);
    Interp_GereFrame();
    EXPECT_EQ(Var("ANGLEWARPX"), c.published) << c.yawDegrees;
  }
  ZorWarp_GetCamera().frame.SetOrientation(*CFrame::Root, CQuaternion(std::nanf(""), 0.0f, 0.0f, 1.0f));
  Var("ANGLEWARPX") = 12;
  Var("ANGLEWARPY") = 13;
  Interp_GereFrame();
  EXPECT_EQ(Var("ANGLEWARPX"), 12);
  EXPECT_EQ(Var("ANGLEWARPY"), 13);
  ZorWarp_ResetMotions();
}

// The camera keywords act on the view driver itself.
TEST_F(InterpTest, CameraKeywordsReachTheViewDriver) {
  ZorWam_Load("village.wam");
  ZorWarp_ResetMotions();
  float yaw = 0.0f, pitch = 0.0f;
  RunOneCommand("(ANGLEWARPX=90)", true);
  RunOneCommand("(ANGLEWARPY=530)", true);
  EXPECT_NEAR(ZorNav_State().arrivalYaw, 1.5708f, 1e-4f);
  EXPECT_NEAR(ZorNav_State().arrivalPitch, -0.5236f, 1e-4f);
  RunOneCommand("(AngleWarpXNow=45)", true);
  ZorWarp_GetAngles(&yaw, &pitch);
  EXPECT_NEAR(yaw, 3.14159265f / 4.0f, 1e-4f);
  // The stored angles (45, -30) are 45 degrees of yaw and 30 of pitch away.
  RunOneCommand("(INITRECALAGE=1)", true);
  EXPECT_TRUE(ZorNav_State().autoTurnRunning);
  RunOneCommand("(TANGAGEWARP=1 0 -2 0 10 20 3)", true);
  EXPECT_TRUE(ZorWarp_IsTangageActive());
  EXPECT_NEAR(ZorWarp_GetTangageAmplitude(), 10.0f * 3.14159265f / 180.0f, 1e-6f);
  RunOneCommand("(TANGAGEWARP=0)", true);
  EXPECT_FALSE(ZorWarp_IsTangageActive());
  RunOneCommand("(SHAKE=3)", true);
  EXPECT_EQ(ZorWarp_GetShakeState(), 1);
  // DISPLAY before the display opens draws nothing and fails nothing.
  RunOneCommand("(DISPLAY=1)", true);
  ZorNav_State().autoTurnRunning = false;
  ZorWarp_ResetMotions();
}

TEST_F(InterpTest, FrameStepActsOnArrivalAbortAndExit) {
  WriteChapter(17, {"/INIT", "/FININIT", "/1", "/con(ARRIVEEVUE=4)", "/set(X=1)"});
  Start(17);
  ZorWam_Load("village.wam");
  ZorWam_SetCurrentVue(ZorWam_FindVue(4));
  Var("ARRIVEEVUE") = 4;
  Var("CLICZONE") = 2;
  Var("OBJETENMAIN") = 3;
  ZorNav_State().clickPending = true;
  Interp_GereFrame();
  EXPECT_EQ(Var("X"), 1);
  EXPECT_EQ(Var("ARRIVEEVUE"), 0);
  EXPECT_EQ(Var("VUE"), 4);
  EXPECT_EQ(Var("OBJETENMAIN"), 0);
  EXPECT_FALSE(ZorNav_State().clickPending);
  Var("ABORTDEPART") = 1;
  Var("DEPARTVUE") = 3;
  ZorNav_State().moveDone = true;
  ZorNav_State().clickedSlot = 2;
  Interp_GereFrame();
  EXPECT_EQ(Var("ABORTDEPART"), 0);
  EXPECT_EQ(Var("DEPARTVUE"), 0);
  EXPECT_FALSE(ZorNav_State().moveDone);
  EXPECT_EQ(ZorNav_State().clickedSlot, -1);
  ZorMain_FlagQuit = false;
  Var("EXIT") = 1;
  Interp_GereFrame();
  EXPECT_TRUE(ZorMain_FlagQuit);
  ZorMain_FlagQuit = false;
}

TEST_F(InterpTest, MusicWorldBanksAndHiddenCharacters) {
  EXPECT_FALSE(Interp_StopMusik(0, 1));
  EXPECT_FALSE(Interp_StopMusik(6, 1));
  EXPECT_TRUE(Interp_StopMusik(5, 1));
  EXPECT_FALSE(Interp_FadeMusik(2, 50, 100));
  ZorConfig_Get().logFile = true;
  testsupport::CapturedLines().clear();
  Interp_LoadMondeBanks(3);
  EXPECT_EQ(ZorSujet_GetBankName(), ZorFile_GetSprPath("suj03.spr"));
  // The world's banks are opened (and missing here).
  EXPECT_TRUE(Logged(std::string(ZorFile_GetSprPath("invent03.spr").c_str()) + " est introuvable"));
  EXPECT_TRUE(Logged(std::string(ZorFile_GetSprPath("suiveurs.spr").c_str()) + " est introuvable"));
  testsupport::CapturedLines().clear();
  Interp_LoadMondeBanks(5);
  EXPECT_FALSE(Logged("introuvable"));

  // The first character and the first object are told from "missing".
  ZorSpw_HideAnim(0, 1, 0);
  EXPECT_TRUE(Interp_is_perso_hidden("DRAVEL"));
  EXPECT_FALSE(Logged("PB avec SPF"));
  EXPECT_FALSE(Interp_is_perso_hidden("GUIDE"));  // no entry: shown
  ZorSpw_ShowAnim(0, 2, 0, 0);
  EXPECT_FALSE(Interp_is_perso_hidden("RIEN"));
  Interp_is_perso_hidden("PERSONNE");
  EXPECT_TRUE(Logged("<<< erreur : Interp_is_perso_hidden(): PB avec SPF PERSONNE  >>>"));
}

TEST_F(InterpTest, OneSecondTick) {
  Var("TIME1") = 4;
  Var("TIME2") = INT32_MAX;
  ZorRandom_SetSource([] { return 1234; });
  Interp_Tick();
  EXPECT_EQ(Var("TIME1"), 5);
  EXPECT_EQ(Var("TIME2"), INT32_MIN);
  EXPECT_EQ(Var("RND"), 34);
  EXPECT_EQ(Var("RANDOM"), ZorTimer_GetTickCount() & 0xFF);
}

// ---- Fatal cases ----

class InterpDeathTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZorConfig_Get().logFile = true;
    SetDebugLineSink(nullptr);
  }
};

TEST_F(InterpDeathTest, FatalCommands) {
  ZorWam_Load("village.wam");
  Slot(0, 1, 2, 1, 0, 10);  // after the load, which frees the slots
  const char* const cases[][2] = {
      {"(FLAG4=-1)", "DefName_GetIdName: nom #VARIABLES# name_rech_size=0 : -1\\)"},
      {"(INCONNUE=1)", "DefName_GetIdName: Nom de #VARIABLES# inconnu:INCONNUE"},
      {"(CONTINUEANIM=PERSONNE)", "<<< ERREUR : SetVariables\\(\\): CONTINUEANIM : ni obj ni perso >>>"},
      {"(ANIM_THE_FRAME=PERSONNE,1)", "<<< ERREUR : SetVariables\\(\\): ANIM_THE_FRAME : ni obj ni perso >>>"},
      {"(ANIM_THE_FRAME=CLE,2)", "<<< ERREUR : SetVariables\\(\\): ANIM_THE_FRAME != 0 ou 1 >>>"},
      {"(GOTOFRAMEOBJET=CLE,11)", "<<< ERREUR : SetVariables\\(\\): GOTOFRAMEOBJET! 11>10 >>>"},
      {"(CHAPTER=77)", "<<< ERREUR : SetVariables\\(\\): chapitre introuvable Datas\\\\scenar\\\\chapi077.con >>>"},
  };
  for (const auto& c : cases) {
    const std::string command = c[0];
    EXPECT_EXIT(RunOneCommand(command.c_str(), true), testing::ExitedWithCode(1), c[1]) << command;
  }
  EXPECT_EXIT(Holds("/con(P=-1)"), testing::ExitedWithCode(1), "name_rech_size=0 : -1\\)");
  EXPECT_EXIT(Holds("/con(CLICPERSO=PERSONNE)"), testing::ExitedWithCode(1),
              "DefName_GetIdName: Nom de #PERSONNAGES# inconnu:PERSONNE\\)");
  // The largest chapter the buffer holds loads; one byte more is refused before it is read.
  Write("Datas/scenar/chapi018.con", std::string(kInterpChapterBufferSize - 1, '#'));
  EXPECT_TRUE(LoadCurrentChap(18));
  Write("Datas/scenar/chapi018.con", std::string(kInterpChapterBufferSize, '#'));
  EXPECT_EXIT(LoadCurrentChap(18), testing::ExitedWithCode(1),
              "LoadCurrentChap\\(\\): Buffer scenario insuffisant!!!!! pour : Datas\\\\scenar\\\\chapi018.con "
              "\\(64000 octets, au plus 63999\\)");
  WriteChapter(19, {"/INIT", "/set X", "/FININIT"});
  EXPECT_EXIT(Start(19), testing::ExitedWithCode(1), "SearchSetCool\\(\\): /set impossible : /set X");
}

TEST_F(InterpDeathTest, InitialBlocksThatStartEachOtherEndWithTheDataError) {
  // A chapter whose initial block starts itself, and two whose initial blocks start each other.
  WriteChapter(1, {"/INIT", "/set(X++)", "/set(CHAPTER=1)", "/FININIT"});
  EXPECT_EXIT(RunOneCommand("(CHAPTER=1)", true), testing::ExitedWithCode(1),
              "ERREUR 8: Fichier de donnees absent ou incorrect. - chapitre 1 : les blocs INIT changent de chapitre sans fin");
  WriteChapter(2, {"/INIT", "/con(P=0)", "/set(CHAPTER=3)", "/FININIT"});
  WriteChapter(3, {"/INIT", "/set(CHAPTER=2)", "/FININIT"});
  EXPECT_EXIT(RunOneCommand("(CHAPTER=2)", true), testing::ExitedWithCode(1), "les blocs INIT changent de chapitre sans fin");
}

TEST_F(InterpDeathTest, AKeywordMissingFromTheTableEndsTheProgramWhenReached) {
  fixtures::DefNamesContent c = fixtures::SampleDefNames();
  auto& vars = c.sections[kDefVariables];
  vars.erase(std::remove(vars.begin(), vars.end(), std::string("SHAKE")), vars.end());
  Write("Datas/scenar/defnames.con", fixtures::DefNamesText(c));
  Interp_MainClose();
  Interp_MainInit();
  // A keyword before the missing one is still found.
  RunOneCommand("(CINEMA=?)", true);
  EXPECT_EXIT(RunOneCommand("(X=1)", true), testing::ExitedWithCode(1), "Nom de #VARIABLES# inconnu:SHAKE");
}

}  // namespace

namespace {

// The sound commands reach the sound module, started on the mixer's headless output.
TEST_F(InterpTest, SoundCommandsLoadPlayAndRemoveTheSample) {
  platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
  ZorSound_MainInit();
  ASSERT_TRUE(ZorSound_IsInitialised());
  const CString path = ZorFile_GetSfxPath("porte.wav");
  ASSERT_TRUE(fixtures::WriteWav(folder_.Path() + "/Datas/sfx/porte.wav", fixtures::ConstantPcm(4410, 1000)));
  RunOneCommand("(PLAYSOUND=SON_PORTE)", true);
  EXPECT_TRUE(ZorSound_IsSfxLoaded(path));
  EXPECT_TRUE(ZorSound_IsSfxPlaying(path));
  RunOneCommand("(STOPSOUND=SON_PORTE)", true);
  EXPECT_FALSE(ZorSound_IsSfxLoaded(path));
  ZorSound_MainClose();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
}

}  // namespace
