// End to end on the sample game, without a window, on a stepped clock with scripted mouse motion
// and clicks: the inventory opens on a right click and its bar fades in, an object's name shows
// under the mouse, objects are taken, combined and shown in close-up, a right click outside keeps
// the object in hand, a follower opens its topics and a topic runs its block, and the handheld
// opens the map screen, whose buttons play their clips and light dialogues.
#include <gtest/gtest.h>

#include "app/DirectInput.h"
#include "app/ZorCD.h"
#include "app/Task.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "platform/DirectDraw.h"
#include "platform/DirectInput.h"
#include "platform/FSound.h"
#include "platform/Messages.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWarp.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/ShellSample.h"
#include "ui/ZorCarte.h"
#include "ui/ZorFont.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSuiveur.h"

namespace {

class InterfaceWalk : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path()));
    ASSERT_TRUE(fixtures::WriteSampleFaces(folder_.Path() + "/cd1/Datas/warp/", 128));
    ASSERT_TRUE(fixtures::WriteDialogueSample(folder_.Path()));
    ASSERT_TRUE(fixtures::WriteInterfaceSample(folder_.Path()));
    ZorMain_SetEdition("FLA");
    ZorMain_SetVoiceLanguage("gbr");
    ZorMain_SetSubtitleLanguage("gbr");
    // The FLA start-up's disc.
    Menu_TestChangeCD(1);
    platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
    ZorConfigSettings& config = ZorConfig_Get();
    config.warpRes = 128;
    config.logFile = true;
    testsupport::OpenDisplay32(800, 600);
    Spr_SetCpuProbe(testsupport::PentiumMmxProbe);
    ZorSpr_MainInit();
    ZorNav_MainInit();
    ZorWarp_ResetMotions();
    ZorWarp_CreateRenderer();
    ZorWarp_ResetMouse();
    ZorSound_MainInit();
    ZorBink_MainInit();
    ZorDial_MainInit();
    ZorSujet_MainInit();
    ZorInterfaceJeu_InitModule();
    ZorInventaire_Clear();
    ZorInventaire_SetFirstVisible(0);
    ZorInventaire_MainInit();
    ZorSuiveur_MainInit();
    Interp_MainInit();
    Interp_SetVar(InterpVar::kLimiteAngleWarpY, 50);
    Interp_SetVar(InterpVar::kLimiteAngleWarpX, -1);
    Interp_SetCurrentChapter(0);
    Interp_SetChapterVar();
    ZorMain_SetMode(3);
    // The chapter's start asks for the first disc, which opens the world's banks.
    ZorMain_LoadScenario();
    Frames(2);
  }
  void TearDown() override {
    if (ZorCarte_IsOpen()) ZorCarte_Close();
    if (ZorInterfaceJeu_IsInventaireOpen()) ZorInterfaceJeu_CloseInventaire();
    if (ZorInterfaceJeu_IsChooseSujetOpen()) ZorInterfaceJeu_CloseChooseSujet();
    if (ZorDial_GetDialogue()) ZorDial_Close();
    ZorMain_SetMode(0);
    ZorSuiveur_MainClose();
    ZorInventaire_MainClose();
    ZorInventaire_Clear();
    ZorInterfaceJeu_MainClose();
    ZorSujet_MainClose();
    ZorDial_MainClose();
    ZorWarp_DestroyRenderer();
    ZorNav_MainClose();
    ZorWarp_ResetMotions();
    ZorWarp_ResetMouse();
    ZorBink_MainClose();
    ZorSound_MainClose();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    Interp_MainClose();
    wam_free();
    testsupport::ResetDisplay();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    ShellTest::TearDown();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      backend_->AdvanceClock(0.04);
      ZorMain_Frame(task_);
    }
  }
  // Moves the game cursor to (x, y) as the mouse would (outside the panorama).
  static void MoveTo(int x, int y) {
    MouseDX = x - ZorWarp_Mouse().cursorX;
    MouseDY = y - ZorWarp_Mouse().cursorY;
    ZorWarp_OnMouseMove(nullptr);
  }
  void Click(int x, int y) {
    MoveTo(x, y);
    backend_->AdvanceClock(0.5);
    MouseButton = 1;
    ZorWarp_OnMouseDown(nullptr);
    ZorWarp_OnMouseUp(nullptr);
  }
  static void RightClick() {
    MouseButton = 2;
    ZorWarp_OnMouseDown(nullptr);
  }
  static int Object(const char* name) { return DefName_GetIdName(kDefObjets, name); }
  static int InHand() { return Interp_GetVar(InterpVar::kObjetEnMain); }
  static std::vector<int> Ids() {
    std::vector<int> ids;
    for (const InventaireObjet& o : ZorInventaire_CopyList()) ids.push_back(o.id);
    return ids;
  }
  static int SlotX(int k) { return 80 * k + 40; }

  CTask task_;
};

TEST_F(InterfaceWalk, InventoryFollowersAndTheMapScreen) {
  ASSERT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Ids(), (std::vector<int>{Object("PAIN"), Object("CLE"), Object("CORDE"), Object("GAMEBOY"),
                                     Object("DISQUE_1"), Object("DISQUE_2")}));
  ASSERT_EQ(ZorSuiveur_GetList().size(), 2u);

  // A right click opens the inventory; the bar is opaque five steps later.
  RightClick();
  EXPECT_EQ(ZorMain_GetMode(), 8);
  Frames(5);
  EXPECT_EQ(ZorInterfaceJeu_GetView().barOpacity, 1.0f);
  // CLE's name under the mouse, beside it.
  MoveTo(SlotX(1), 560);
  Frames(1);
  EXPECT_EQ(ZorFont_GetTextArea().left, SlotX(1) + 50);
  // Takes the key and combines it with the rope: the lamp.
  Click(SlotX(1), 560);
  Frames(1);
  EXPECT_EQ(InHand(), Object("CLE"));
  Click(SlotX(2), 560);
  Frames(1);
  EXPECT_EQ(InHand(), 0);
  EXPECT_EQ(Ids(), (std::vector<int>{Object("PAIN"), Object("GAMEBOY"), Object("DISQUE_1"), Object("DISQUE_2"),
                                     Object("LAMPE")}));
  // The lamp's close-up, then a click removes it.
  MoveTo(SlotX(4), 560);
  RightClick();
  Frames(1);
  EXPECT_EQ(ZorInterfaceJeu_GetView().closeUpObject, Object("LAMPE"));
  Frames(1);
  Click(100, 100);
  Frames(1);
  EXPECT_EQ(ZorInterfaceJeu_GetView().closeUpObject, -1);
  // The bread in hand, then a right click above the bar: closed, the bread still in hand.
  Click(SlotX(0), 560);
  Frames(1);
  MoveTo(400, 200);
  RightClick();
  Frames(1);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(InHand(), Object("PAIN"));
  Frames(6);
  EXPECT_EQ(ZorInterfaceJeu_GetView().barOpacity, 0.0f);

  // Again in the inventory, the guide's portrait opens his topics; the temple topic runs its block.
  RightClick();
  Frames(1);
  Click(50, 50);
  Frames(1);
  ASSERT_EQ(ZorMain_GetMode(), 9);
  Frames(1);
  int32_t x = 0, y = 0;
  ZorSujet_GetChooserPosition(&x, &y);
  Click(x + 10, y + 10);
  Frames(1);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Interp_Flags[4], 1);

  // The handheld taken from the inventory opens the map screen.
  RightClick();
  Frames(1);
  Click(SlotX(1), 560);
  Frames(1);
  ASSERT_EQ(ZorMain_GetMode(), 10);
  EXPECT_EQ(InHand(), 0);
  Frames(1);
  // COSMO's button plays his clip and conversation; KAMA's switches to hers.
  Click(570, 130);
  Frames(1);
  EXPECT_EQ(ZorCarte_GetClip().number, 1);
  EXPECT_EQ(ZorDial_GetNoDial(), 121);
  Frames(5);
  EXPECT_GT(ZorCarte_GetClip().frame, 1u);
  Click(570, 290);
  Frames(1);
  EXPECT_EQ(ZorCarte_GetClip().number, 3);
  EXPECT_EQ(ZorDial_GetNoDial(), 122);
  // A right click closes it, back to the inventory.
  RightClick();
  Frames(1);
  EXPECT_FALSE(ZorCarte_IsOpen());
  EXPECT_FALSE(ZorDial_IsRunning());
  EXPECT_EQ(ZorMain_GetMode(), 8);
}

}  // namespace
