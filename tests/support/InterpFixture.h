// In-process tests of the scenario interpreter: the sample name table and chapters written into the
// test's folder (DVD edition: "Datas\scenar\"), the interpreter started on them, the state of the
// modules its commands drive emptied, and a scripted random source.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ZorCD.h"
#include "app/ZorConfig.h"
#include "app/ZorRandom.h"
#include "scenario/DefName.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWam.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/ErrorsFile.h"
#include "tests/writers/WamWriter.h"
#include "app/ZorFile.h"
#include "ui/ZorInventaire.h"
#include "scenario/wam.h"
#include "ui/ZorSpw.h"

namespace testsupport {

class InterpTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ZorMain_SetEdition("DVD");
    // Both faces of the DVD in drives, so that a change of disc never waits for the player.
    Write("Zorvania.settings", "Disc=dvd1024\nDisc=dvd512\n");
    Write("dvd1024/Zorvania1024.dvd", "");
    Write("dvd512/Zorvania512.dvd", "");
    ZorCD_Reset();
    // As start-up hands on the settings it read.
    ZorCD_SetSettings("Disc=dvd1024\nDisc=dvd512\n");
    Write("Datas/scenar/defnames.con", fixtures::DefNamesText(fixtures::SampleDefNames()));
    // A scene of views 1 to 9 for the scripts that enter views.
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetWamPath("village.wam")),
                                    fixtures::WamBytes(fixtures::WamViewsScene({1, 2, 3, 4, 5, 6, 7, 8, 9}))));
    Write("Datas/loc/text/Errors.txt", fixtures::ErrorsFileText(fixtures::SampleErrorEntries("fra")));
    Interp_MainInit();
    std::memset(Interp_Vars, 0, sizeof Interp_Vars);
    Interp_ResetWait();
    Interp_ClearInitGuard();
    Interp_SetChapterChanged(false);
    Interp_SetTestMode(false);
    Interp_ClearWaitRecords();
    Interp_SetWaitingForRecalage(false);
    ZorInventaire_Clear();
    ZorNav_State() = ZorNavState{};
    ZorSpw_SetNbSpw(0);
    ZorSpw_ClearHideTable();
    for (int i = 0; i < kSpwMaxSlots; ++i) ZorSpw_GetSlots()[i] = SpwSlot{};
    ZorSujet_Reset();
    ZorDial_ClearPersoJoueurs();
    // DIAL starts a real conversation: the display is open and the dialogue tables are ready.
    OpenDefaultDisplay();
    if (!CDialogue::IsInitialized()) CDialogue::Initialize();
    CDialogue::Terminate();  // empty tables
    ZorDial_ClearVoices();
    ZorDial_ClearSousTitre();
    wam_free();
    previousRandom_ = ZorRandom_SetSource([] { return 0; });
  }
  void TearDown() override {
    if (ZorDial_GetDialogue()) ZorDial_Close();
    ResetDisplay();
    ZorRandom_SetSource(previousRandom_);
    Interp_MainClose();
    wam_free();
    ShellTest::TearDown();
  }

  void WriteChapter(int n, const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
    Write("Datas/scenar/" + fixtures::ChapterFileName(n), fixtures::ChapterText(lines, eol));
  }
  // Loads chapter n and runs its initial block, as a chapter start does.
  void Start(int n) {
    Interp_SetCurrentChapter(n);
    Interp_SetChapterVar();
    ASSERT_TRUE(LoadCurrentChap(n));
    Interp_RunInitBlock();
  }
  // Writes and starts a chapter whose initial block runs `lines` and then sets Y to 1.
  void RunInit(const std::vector<std::string>& lines, const std::vector<std::string>& after = {}) {
    std::vector<std::string> all = {"/INIT"};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("/set(Y=1)");
    all.push_back("/FININIT");
    all.insert(all.end(), after.begin(), after.end());
    WriteChapter(50, all);
    Start(50);
  }
  static int32_t& Var(const char* name) { return Interp_Vars[Interp_GetIdVariable(name)]; }
  // Fills slot i of the view's animations.
  static SpwSlot& Slot(int i, int owner, int kind, int anim, int frame, int count) {
    static uint8_t bank[1];
    static WamAnimation records[kSpwMaxSlots];
    SpwSlot& s = ZorSpw_GetSlots()[i];
    s = SpwSlot{};
    records[i] = WamAnimation{};
    records[i].number = anim;
    s.frames = bank;  // counted as loaded; nothing here draws it
    s.animation = &records[i];
    s.ownerId = owner;
    s.ownerType = kind;
    s.currentFrame = frame;
    s.fileFrameCount = count;
    s.frameCount = count / 2;  // a shorter pass than the file
    s.framesAdvance = 0;
    s.animated = 1;
    s.shown = 1;
    ZorSpw_SetNbSpw(std::max(ZorSpw_GetNbSpw(), i + 1));
    return s;
  }

 private:
  std::function<int()> previousRandom_;
};

}  // namespace testsupport
