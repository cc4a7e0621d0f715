// End to end on the sample game, without a window: the scenario starts chapter 0, the player
// turns with scripted mouse motion, clicks the door and walks through the doorways to view 2 and
// back, on a clock stepped by hand. Every check reads what the game shows or publishes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "app/DirectInput.h"
#include "app/ZorCD.h"
#include "app/Task.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "media/ZorBink.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "platform/DirectDraw.h"
#include "platform/DirectInput.h"
#include "platform/Messages.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/ShellSample.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSuiveur.h"

namespace {

constexpr uint32_t kFaceSize = 128;

class VillageWalk : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(fixtures::WriteShellSample(folder_.Path()));
    // Smaller faces for speed, on the first disc that the chapter asks for, and a travel video on
    // each doorway of view 1 and view 2.
    ASSERT_TRUE(fixtures::WriteSampleFaces(folder_.Path() + "/cd1/Datas/warp/", kFaceSize));
    fixtures::WamLayout scene = fixtures::SampleScene();
    scene.lieux[0].vues[0].destinations[0].video = "traj12.mkv";
    scene.lieux[0].vues[1].destinations[1].video = "traj21.mkv";
    const std::vector<uint8_t> bytes = fixtures::WamBytes(scene);
    ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/cd0/Datas/wam/village.wam", bytes));
    ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/Datas/wam/village.wam", bytes));
    ZorMain_SetEdition("FLA");
    ZorMain_SetVoiceLanguage("gbr");
    ZorMain_SetSubtitleLanguage("gbr");
    // The FLA start-up's disc.
    Menu_TestChangeCD(1);
    for (const char* video : {"traj12.mkv", "traj21.mkv"}) {
      const std::string path = ZorFile_NativePath(ZorFile_GetBinkTrajPath(video));
      ASSERT_TRUE(fixtures::WriteFile(path, {}));
      ASSERT_TRUE(fixtures::WriteClip(path, fixtures::ClipOptions{}));
    }
    // The display and the modules as the start-up opens them.
    ZorConfigSettings& config = ZorConfig_Get();
    config.warpRes = static_cast<int32_t>(kFaceSize);
    config.logFile = true;
    testsupport::OpenWindowedDisplay(640, 480, format_);
    Spr_SetCpuProbe(testsupport::PentiumMmxProbe);
    ZorNav_MainInit();
    ZorWarp_ResetMotions();
    ZorWarp_CreateRenderer();
    ZorWarp_ResetMouse();
    ZorBink_MainInit();
    // The variables as a new game leaves them: an earlier test's EXIT would end the first frame.
    std::memset(Interp_Vars, 0, sizeof Interp_Vars);
    // The first player profile, whose quick saves the test looks for.
    ZorSave_SetProfil(0);
    Interp_MainInit();
    Interp_SetVar(InterpVar::kLimiteAngleWarpY, 50);
    Interp_SetVar(InterpVar::kLimiteAngleWarpX, -1);
    Interp_SetCurrentChapter(0);
    Interp_SetChapterVar();
    ZorMain_SetMode(3);
    ZorMain_LoadScenario();
  }
  void TearDown() override {
    ZorMain_SetMode(0);
    ZorWarp_DestroyRenderer();
    ZorNav_MainClose();
    ZorWarp_ResetMotions();
    ZorWarp_ResetMouse();
    ZorBink_MainClose();
    // The in-game interface's cursor and the followers' row (a chapter's start fills it) name
    // banks closed just below: a later test must not draw through them.
    ZorInterfaceJeu_MainClose();
    ZorSuiveur_MainClose();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    Interp_MainClose();
    wam_free();
    testsupport::ResetDisplay();
    ShellTest::TearDown();
  }

  // Game frames, 25 a second.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      backend_->AdvanceClock(0.04);
      ZorMain_Frame(task_);
    }
  }
  static void Move(int dx) {
    MouseDX = dx;
    MouseDY = 0;
    ZorWarp_OnMouseMove(nullptr);
  }
  void Click() {
    MouseButton = 1;
    ZorWarp_OnMouseDown(nullptr);
    ZorWarp_OnMouseUp(nullptr);
  }
  static int32_t Var(InterpVar v) { return Interp_GetVar(v); }
  // A pixel of the presented frame, 0xRRGGBB, from its centre (the crosshair's) or beside it.
  uint32_t CentreColour(int offset = 8) const {
    const platform::HeadlessBackend::Frame& frame = backend_->LastFrame();
    uint32_t pixel = 0;
    const size_t at = (static_cast<size_t>(frame.height / 2 + offset) * static_cast<size_t>(frame.width) +
                       static_cast<size_t>(frame.width / 2 + offset)) * 4;
    if (frame.pixels.size() >= at + 4) std::memcpy(&pixel, frame.pixels.data() + at, 4);
    return pixel & 0xFFFFFF;
  }
  // Whether the centre shows the middle of face `face` of the sample's view `view` (0 to 2; the
  // faces are JPEG pictures).
  ::testing::AssertionResult Shows(int view, int face) const {
    const uint32_t want = fixtures::SampleViewColour(static_cast<size_t>(view), face, 0.5f, 0.5f), got = CentreColour();
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((want >> shift) & 0xFF), b = static_cast<int>((got >> shift) & 0xFF);
      if (std::abs(a - b) > 24)
        return ::testing::AssertionFailure() << std::hex << "centre 0x" << +got << ", face 0x" << +want;
    }
    return ::testing::AssertionSuccess();
  }

  CTask task_;
  PixelFormatId format_ = PixelFormatId::X8R8G8B8;
};

// The same walk in a window drawn in 16 bits on the 32-bit desktop.
class VillageWalk16 : public VillageWalk {
 protected:
  void SetUp() override {
    format_ = PixelFormatId::R5G6B5;
    VillageWalk::SetUp();
  }
};

TEST_F(VillageWalk, TurnClickTheDoorAndWalkThroughTheDoorways) {
  // View 1, facing the arrival angles (0, 0): along +x, the right face, with the doorway to view 2
  // under the centre.
  Frames(2);
  ASSERT_EQ(Var(InterpVar::kVue), 1);
  EXPECT_TRUE(Shows(0, 5));
  EXPECT_EQ(CentreColour(0), 0x0000FFu);  // the crosshair over a doorway
  EXPECT_TRUE(Var(InterpVar::kAngleWarpX) == 0 || Var(InterpVar::kAngleWarpX) == 359);
  ASSERT_NE(ZorNav_State().zoneUnderCentre, nullptr);
  EXPECT_EQ(ZorNav_State().zoneUnderCentre->number, 2);

  // A move of dx turns the view by 4 dx / 2000 in all: -785 raises the yaw by 90 degrees, onto the
  // door (a scenario zone) on the front face.
  Move(-785);
  Frames(60);
  EXPECT_NEAR(Var(InterpVar::kAngleWarpX), 90, 1);
  EXPECT_TRUE(Shows(0, 0));
  EXPECT_EQ(CentreColour(0), 0xFF00FFu);  // over a scenario zone
  ASSERT_NE(ZorNav_State().zoneUnderCentre, nullptr);
  EXPECT_STREQ(ZorNav_State().zoneUnderCentre->name, "PORTE");
  // The door's block sets a flag and shakes the view.
  Click();
  Frames(1);
  EXPECT_EQ(Interp_Flags[1], 1);
  EXPECT_NE(ZorWarp_GetShakeState(), 0);
  Frames(12);
  EXPECT_EQ(ZorWarp_GetShakeState(), 0);
  // The flag would start the arrival's conversation in view 2, which is the dialogue's to test.
  Interp_Flags[1] = 0;

  // Back to 11.5 degrees off the doorway's centre, then a double click: a quick click.
  Move(685);
  Frames(60);
  EXPECT_NEAR(Var(InterpVar::kAngleWarpX), 11, 1);
  backend_->AdvanceClock(1.0);
  Click();
  backend_->AdvanceClock(0.1);
  Click();
  Frames(1);
  ASSERT_TRUE(ZorNav_State().autoTurnRunning);
  // Clicks during the turn are ignored; the frame that ends it makes the change.
  for (int i = 0; i < 30 && ZorNav_State().autoTurnRunning; ++i) {
    if (i < 2) Click();
    Frames(1);
    if (ZorNav_State().autoTurnRunning) {
      EXPECT_EQ(Var(InterpVar::kVue), 1);
      EXPECT_EQ(Var(InterpVar::kClicZone), 0);
    }
  }
  EXPECT_FALSE(ZorNav_State().autoTurnRunning);
  // View 2 at its arrival angles, with no travel video for the quick click.
  EXPECT_EQ(Var(InterpVar::kVue), 2);
  EXPECT_EQ(Var(InterpVar::kLastVue), 1);
  EXPECT_TRUE(Logged("------- Warp vil2.jp6 ------- chapter 0 --"));
  EXPECT_NE(ZorMain_GetMode(), 5);
  Frames(3);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_TRUE(Shows(1, 5));

  // Round to the doorway back, at yaw pi: a plain click, so the travel video plays.
  Move(-1521);
  Frames(60);
  EXPECT_NEAR(Var(InterpVar::kAngleWarpX), 174, 1);
  ASSERT_NE(ZorNav_State().zoneUnderCentre, nullptr);
  EXPECT_EQ(ZorNav_State().zoneUnderCentre->number, 1);
  backend_->AdvanceClock(1.0);
  Click();
  bool videoPlayed = false;
  for (int i = 0; i < 200 && (Var(InterpVar::kVue) != 1 || ZorMain_GetMode() != 3); ++i) {
    Frames(1);
    videoPlayed = videoPlayed || ZorMain_GetMode() == 5;
  }
  EXPECT_TRUE(videoPlayed);
  EXPECT_EQ(Var(InterpVar::kVue), 1);
  EXPECT_EQ(Var(InterpVar::kLastVue), 2);
  Frames(2);
  // Facing the doorway's centre at yaw pi: the left face of view 1.
  EXPECT_TRUE(Var(InterpVar::kAngleWarpX) == 179 || Var(InterpVar::kAngleWarpX) == 180 ||
              Var(InterpVar::kAngleWarpX) == 181);
  EXPECT_TRUE(Shows(0, 4));
}

// Idle in a view, a frame whose camera and faces did not change is not warped again and shows the
// same picture as one warped anew; the first mouse move warps and shows the turned view at once.
TEST_F(VillageWalk, IdleFramesAreNotWarpedAgainAndAMoveRedrawsAtOnce) {
  Frames(2);
  ASSERT_EQ(Var(InterpVar::kVue), 1);
  Frames(30);  // any motion of the arrival settled
  const std::vector<uint8_t> idle = backend_->LastFrame().pixels;
  // Faces handed out may be drawn on: the next frame is warped anew, and is the same picture.
  const std::span<CMipMapSurface* const, 6> faces = ZorWarp_GetFaces();
  Frames(1);
  EXPECT_EQ(backend_->LastFrame().pixels, idle);
  // Faces changed behind the renderer's back would show in any frame warped again: the idle
  // frames show the picture as it was.
  for (CMipMapSurface* face : faces) {
    ASSERT_TRUE(face->Lock(0));
    for (int32_t y = 0; y < static_cast<int32_t>(face->height); ++y)
      std::memset(face->Row(y), 0x40, size_t{face->width} * face->BytesPerPixel());
    face->Unlock();
  }
  const uint64_t presented = backend_->FramesPresented();
  Frames(20);
  EXPECT_EQ(backend_->FramesPresented(), presented + 20);
  EXPECT_EQ(backend_->LastFrame().pixels, idle);
  Move(-40);
  Frames(1);
  EXPECT_EQ(CentreColour(), 0x404040u);
}

// Idle in a view in 16 bits, a frame is neither warped nor converted for the desktop again: faces
// changed behind the renderer's back do not show, no row is converted, and the frames are still
// presented; the first move converts and shows the turned view.
TEST_F(VillageWalk16, IdleFramesAreNeitherWarpedNorConvertedAgain) {
  ASSERT_EQ(ZorDisplay_GetBitsPerPixel(), 16);
  Frames(2);
  ASSERT_EQ(Var(InterpVar::kVue), 1);
  Frames(30);  // any motion of the arrival settled
  ASSERT_EQ(backend_->LastFrame().layout.bitsPerPixel, 32);
  const std::vector<uint8_t> idle = backend_->LastFrame().pixels;
  const std::span<CMipMapSurface* const, 6> faces = ZorWarp_GetFaces();
  Frames(1);  // faces handed out: warped anew, the same picture
  for (CMipMapSurface* face : faces) {
    ASSERT_TRUE(face->Lock(0));
    for (int32_t y = 0; y < static_cast<int32_t>(face->height); ++y)
      std::memset(face->Row(y), 0x40, size_t{face->width} * face->BytesPerPixel());
    face->Unlock();
  }
  size_t rowsConverted = 0;
  platform::dd::CurrentMachine().converting = [&](const platform::dd::Rect& r) {
    rowsConverted += static_cast<size_t>(r.bottom - r.top);
  };
  const uint64_t presented = backend_->FramesPresented();
  Frames(20);
  EXPECT_EQ(rowsConverted, 0u);
  EXPECT_EQ(backend_->FramesPresented(), presented + 20);
  EXPECT_EQ(backend_->LastFrame().pixels, idle);
  Move(-40);
  Frames(1);
  EXPECT_GT(rowsConverted, 0u);
  EXPECT_NE(backend_->LastFrame().pixels, idle);
}

// SAVE and LOAD on the sample: in view 2, turned, a quick save; on to view 3; the quick load brings
// back view 2 with the saved variables and the saved orientation.
TEST_F(VillageWalk, QuickSaveInViewTwoAndQuickLoadInViewThree) {
  Frames(2);
  ASSERT_EQ(Var(InterpVar::kVue), 1);
  RunOneCommand("(VUE=2)", true);
  Frames(3);
  ASSERT_EQ(Var(InterpVar::kVue), 2);
  Move(-400);
  Frames(30);
  const CQuaternion saved = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
  const int r = Interp_GetIdVariable("R");
  Interp_Vars[r] = 42;
  RunOneCommand("(SAVE=2)", true);
  ASSERT_TRUE(Exists("Datas/save/quick0_2.sav"));

  RunOneCommand("(VUE=3)", true);
  Frames(3);
  ASSERT_EQ(Var(InterpVar::kVue), 3);
  Interp_Vars[r] = 7;
  Move(900);
  Frames(30);
  RunOneCommand("(LOAD=2)", true);
  for (int i = 0; i < 200 && (Var(InterpVar::kVue) != 2 || ZorMain_GetMode() != 3); ++i) Frames(1);
  Frames(2);
  EXPECT_EQ(Var(InterpVar::kVue), 2);
  EXPECT_EQ(ZorWam_GetCurrentVue()->id, 2);
  EXPECT_EQ(ZorMain_GetMode(), 3);
  EXPECT_EQ(Interp_Vars[r], 42);
  const CQuaternion loaded = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
  EXPECT_NEAR(loaded.x, saved.x, 1e-5f);
  EXPECT_NEAR(loaded.y, saved.y, 1e-5f);
  EXPECT_NEAR(loaded.z, saved.z, 1e-5f);
  EXPECT_NEAR(loaded.w, saved.w, 1e-5f);
}

}  // namespace
