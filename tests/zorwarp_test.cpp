// The view driver's camera: the angle measure and primitive rotations, the auto-turn and its zoom,
// the shake, the pitching motion, and the panorama mouse with its camera step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "app/DirectInput.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "gfx/Draw2D.h"
#include "gfx/SprBinding.h"
#include "gfx/Surface.h"
#include "platform/DirectDraw.h"
#include "platform/DirectInput.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/CubeSampler.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/SprLibrary.h"
#include "media/ZorBink.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/Jp6Writer.h"
#include "tests/writers/CubeWriter.h"
#include "tests/writers/SprWriter.h"
#include "tests/writers/VxmWriter.h"
#include "tests/writers/WamWriter.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorSpr.h"
#include "app/ZorConfig.h"
#include "app/ZorMain.h"
#include "app/Application.h"
#include "app/ZorError.h"
#include "panorama/Camera.h"
#include "panorama/ZorCube.h"
#include "scenario/ZorWarp.h"
#include "tests/support/InterpFixture.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg = kPi / 180.0f;

class WarpCameraTest : public testsupport::InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ZorWarp_ResetMotions();
    ZorWarp_ResetMouse();
    ZorWarp_SetViewport(640, 480);
    ZorMain_SetMode(3);
    Var("LIMITEANGLEWARPY") = -1;
    Var("LIMITEANGLEWARPX") = -1;
  }
  void TearDown() override {
    ZorNav_State() = ZorNavState{};
    ZorWarp_ResetMotions();
    ZorWarp_ResetMouse();
    ZorMain_SetFrameTime(0.0f);
    ZorMain_SetMode(0);
    InterpTest::TearDown();
  }
  static float Yaw() {
    float yaw = 0.0f, pitch = 0.0f;
    ZorWarp_GetAngles(&yaw, &pitch);
    return yaw;
  }
  static float Pitch() {
    float yaw = 0.0f, pitch = 0.0f;
    ZorWarp_GetAngles(&yaw, &pitch);
    return pitch;
  }
  // Faces yaw y, pitch 0 (the camera measures pi/2 along its own z).
  static void Face(float yaw) { ZorWarp_SetYaw(kPi / 2.0f - yaw); }
  // Steps the turn to its end; the yaw moved at each step.
  static std::vector<float> RunTurn() {
    std::vector<float> moves;
    float before = Yaw();
    for (int i = 0; i < 1000; ++i) {
      const bool more = ZorWarp_StepRecalage();
      const float now = Yaw();
      float move = now - before;
      if (move > kPi) move -= 2.0f * kPi;
      if (move < -kPi) move += 2.0f * kPi;
      moves.push_back(move);
      before = now;
      if (!more) break;
    }
    return moves;
  }
  // One camera step's worth of clock, then the camera step.
  void CameraFrames(int frames, double seconds = 0.04) {
    for (int i = 0; i < frames; ++i) {
      backend_->AdvanceClock(seconds);
      ZorWarp_UpdateCamera();
    }
  }
  static void Move(int dx, int dy) {
    MouseDX = dx;
    MouseDY = dy;
    ZorWarp_OnMouseMove(nullptr);
  }
  static void Press(uint32_t button) {
    MouseButton = button;
    ZorWarp_OnMouseDown(nullptr);
  }
};

TEST_F(WarpCameraTest, PrimitiveRotationsMoveTheMeasuredAngles) {
  EXPECT_NEAR(Yaw(), kPi / 2.0f, 1e-5f);
  EXPECT_NEAR(Pitch(), 0.0f, 1e-5f);
  ZorWarp_AddYaw(0.3f);
  EXPECT_NEAR(Yaw(), kPi / 2.0f - 0.3f, 1e-5f);
  ZorWarp_AddPitch(0.2f);
  EXPECT_NEAR(Pitch(), -0.2f, 1e-5f);
  EXPECT_NEAR(Yaw(), kPi / 2.0f - 0.3f, 1e-5f);
  ZorWarp_SetYaw(0.5f);
  EXPECT_NEAR(Yaw(), kPi / 2.0f - 0.5f, 1e-5f);
  EXPECT_NEAR(Pitch(), 0.0f, 1e-5f);
  ZorWarp_SetArrivalAngles(1.0f, -0.25f);
  EXPECT_EQ(ZorNav_State().arrivalYaw, 1.0f);
  EXPECT_EQ(ZorNav_State().arrivalPitch, -0.25f);
  // The field of view keeps the camera's size.
  ZorWarp_SetFov(45.0f);
  EXPECT_NEAR(ZorWarp_GetCamera().fieldOfView, 45.0f * kDeg, 1e-6f);
  EXPECT_EQ(ZorWarp_GetCamera().width, 640);
  ZorWarp_SetViewport(800, 600);
  EXPECT_EQ(ZorWarp_GetCamera().centerX, 400.0f);
  EXPECT_NEAR(ZorWarp_GetCamera().fieldOfView, 45.0f * kDeg, 1e-6f);
}

TEST_F(WarpCameraTest, AutoTurnCases) {
  // Less than 2 degrees with no zoom: nothing to run.
  Face(0.0f);
  EXPECT_FALSE(ZorWarp_InitRecalage(1.5f * kDeg, 0.0f));
  // A target that is no angle turns nothing.
  EXPECT_FALSE(ZorWarp_InitRecalage(std::nanf(""), 0.0f));

  struct Case {
    float from, to;        // degrees of yaw
    float turned;          // degrees, signed
    float brakingFrom;     // degrees turned before the steps start to shrink
  };
  const Case cases[] = {
      {0.0f, 20.0f, 20.0f, 12.0f},
      {0.0f, 90.0f, 90.0f, 75.0f},
      {10.0f, 0.0f, -10.0f, 6.0f},
      // 350 degrees away the short way round.
      {-170.0f, 180.0f, -10.0f, 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ZorWarp_ResetMotions();
    Face(c.from * kDeg);
    ASSERT_TRUE(ZorWarp_InitRecalage(c.to * kDeg, 0.0f));
    const std::vector<float> moves = RunTurn();
    ASSERT_LT(moves.size(), 1000u);
    float total = 0.0f, largest = 0.0f, before = 0.0f;
    bool braking = false;
    for (size_t i = 0; i < moves.size(); ++i) {
      const float m = std::fabs(moves[i]);
      if (!braking && i > 0 && m < std::fabs(moves[i - 1]) - 1e-4f) {
        braking = true;
        before = std::fabs(total);
      }
      total += moves[i];
      largest = std::max(largest, m);
    }
    EXPECT_NEAR(total / kDeg, c.turned, 0.05f);
    EXPECT_LT(largest / kDeg, 2.21f);  // top speed 2 degrees a step
    EXPECT_GE(before / kDeg, c.brakingFrom - 0.25f);
    EXPECT_NEAR(ZorWarp_GetCamera().fieldOfView, CCamera::kDefaultFieldOfView, 1e-6f);
  }
  // The 90-degree turn cruises at 2 degrees a step.
  ZorWarp_ResetMotions();
  Face(0.0f);
  ASSERT_TRUE(ZorWarp_InitRecalage(90.0f * kDeg, 0.0f));
  const std::vector<float> moves = RunTurn();
  EXPECT_NEAR(moves[20] / kDeg, 2.0f, 0.21f);
  EXPECT_NEAR(moves[30] / kDeg, 2.0f, 0.21f);
}

TEST_F(WarpCameraTest, ZoomRunsWithAZeroTurnAndSnapsBackUnseen) {
  ZorWarp_SetZoom(200.0f, 45.0f);
  EXPECT_EQ(ZorWarp_GetZoom(), 76.0f);
  ASSERT_TRUE(ZorWarp_InitRecalage(Yaw(), Pitch()));
  int steps = 0;
  float narrowest = 76.0f;
  while (ZorWarp_StepRecalage() && steps < 100) {
    ++steps;
    narrowest = std::min(narrowest, ZorWarp_GetCamera().fieldOfView / kDeg);
    EXPECT_TRUE(ZorWarp_WillRenderNext());
  }
  // 76 down by 2 a step to 46, then back to 76 with the next frame left undrawn.
  EXPECT_EQ(steps, 15);
  EXPECT_NEAR(narrowest, 46.0f, 1e-3f);
  EXPECT_EQ(ZorWarp_GetZoom(), 76.0f);
  EXPECT_NEAR(ZorWarp_GetCamera().fieldOfView / kDeg, 76.0f, 1e-3f);
  EXPECT_FALSE(ZorWarp_WillRenderNext());
  // A running zoom keeps its values; only the step changes.
  ZorWarp_SetZoom(100.0f, 30.0f);
  ZorWarp_SetZoom(300.0f, 60.0f);
  EXPECT_EQ(ZorWarp_GetZoom(), 76.0f);
  ASSERT_TRUE(ZorWarp_InitRecalage(Yaw(), Pitch()));
  ZorWarp_StepRecalage();
  EXPECT_NEAR(ZorWarp_GetZoom(), 73.0f, 1e-4f);
}

TEST_F(WarpCameraTest, ShakeRollsTwiceAndTheViewNarrowsBack) {
  ZorWarp_Shake(2);
  ZorWarp_Shake(5);  // a running shake stays as it is
  const CFrame& frame = ZorWarp_GetCamera().frame;
  std::vector<float> rolls, fovs;
  float rollBefore = 0.0f;
  for (int i = 0; i < 14; ++i) {
    ZorWarp_ShakeStep();
    const CQuaternion q = const_cast<CFrame&>(frame).GetOrientation(*CFrame::Root);
    const float roll = 2.0f * std::atan2(q.z, q.w) / kDeg;
    rolls.push_back(roll - rollBefore);
    rollBefore = roll;
    fovs.push_back(ZorWarp_GetCamera().fieldOfView / kDeg);
  }
  const float expectedRolls[] = {10, -10, -10, 10, 10, -10, -10, 10, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(rolls[static_cast<size_t>(i)], expectedRolls[i], 1e-3f) << i;
  const float expectedFovs[] = {76, 84, 90, 90, 90, 90, 90, 90, 90, 86, 82, 78, 76, 76};
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(fovs[static_cast<size_t>(i)], expectedFovs[i], 1e-3f) << i;
  EXPECT_EQ(ZorWarp_GetShakeState(), 0);
  // SHAKE 0, or any count below it, is one cycle.
  for (const int cycles : {0, -1, INT32_MIN}) {
    ZorWarp_Shake(cycles);
    for (int i = 0; i < 4; ++i) ZorWarp_ShakeStep();
    EXPECT_NE(ZorWarp_GetShakeState(), 0) << cycles;
    ZorWarp_ShakeStep();
    EXPECT_EQ(ZorWarp_GetShakeState(), 0) << cycles;
  }
}

TEST_F(WarpCameraTest, PitchingLosesAThirdAtEachEndAndResumesTheEndlessOne) {
  ZorMain_SetFrameTime(0.05f);
  const CVector3 roll(0.0f, 0.0f, 1.0f);
  ZorWarp_StartTangage(roll, 30.0f, 15.0f, 3);
  ASSERT_TRUE(ZorWarp_IsTangageActive());
  std::vector<float> amplitudes{ZorWarp_GetTangageAmplitude()};
  for (int i = 0; i < 10000 && ZorWarp_IsTangageActive(); ++i) {
    ZorWarp_UpdateTangage();
    if (ZorWarp_GetTangageAmplitude() != amplitudes.back()) amplitudes.push_back(ZorWarp_GetTangageAmplitude());
    const CQuaternion q = ZorWarp_GetPitchingFrame().GetOrientation(*CFrame::Root);
    // The pitching frame is turned by the present angle about the axis.
    EXPECT_NEAR(2.0f * std::atan2(q.z, q.w), ZorWarp_GetTangageAngle(), 1e-4f);
  }
  EXPECT_FALSE(ZorWarp_IsTangageActive());
  ASSERT_EQ(amplitudes.size(), 4u);
  EXPECT_NEAR(amplitudes[1] / kDeg, 20.0f, 1e-3f);
  EXPECT_NEAR(amplitudes[2] / kDeg, 10.0f, 1e-3f);
  EXPECT_EQ(amplitudes[3], 0.0f);

  // An endless motion with a one-swing motion laid over it: at the swing's end the endless one
  // takes over again from angle 0.
  ZorWarp_ResetMotions();
  ZorWarp_StartTangage(roll, 5.0f, 15.0f, 0);
  for (int i = 0; i < 7; ++i) ZorWarp_UpdateTangage();
  ZorWarp_StartTangage(CVector3(1.0f, 0.0f, 0.0f), 10.0f, 40.0f, 1);
  ZorWarp_StartTangage(roll, 3.0f, 15.0f, 0);  // nothing: a motion runs
  EXPECT_NEAR(ZorWarp_GetTangageAmplitude(), 10.0f * kDeg, 1e-6f);
  int frames = 0;
  while (ZorWarp_GetTangageAmplitude() > 6.0f * kDeg && frames < 1000) {
    ZorWarp_UpdateTangage();
    ++frames;
  }
  EXPECT_LT(frames, 1000);
  EXPECT_TRUE(ZorWarp_IsTangageActive());
  EXPECT_NEAR(ZorWarp_GetTangageAmplitude(), 5.0f * kDeg, 1e-6f);
  EXPECT_EQ(ZorWarp_GetTangageAngle(), 0.0f);

  // An amplitude of 0 ends the motion rather than turning by a NaN.
  ZorWarp_ResetMotions();
  ZorWarp_StartTangage(roll, 0.0f, 15.0f, 0);
  ZorWarp_UpdateTangage();
  EXPECT_FALSE(ZorWarp_IsTangageActive());
  const CQuaternion q = ZorWarp_GetPitchingFrame().GetOrientation(*CFrame::Root);
  EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.w));
}

TEST_F(WarpCameraTest, MouseMotionGivesInertiaThatDecays) {
  Face(0.0f);
  const float before = Yaw();
  Move(200, 0);
  EXPECT_NEAR(ZorWarp_Mouse().yawSpeed, 0.1f, 1e-6f);
  CameraFrames(100);
  // 0.1 x 0.8 / (1 - 0.8): the view turns by 0.4 rad in all, lowering the yaw.
  EXPECT_NEAR(before - Yaw(), 0.4f, 1e-3f);
  // Up on the mouse lowers the pitch speed; InvertMouseY turns it round.
  Move(0, 100);
  EXPECT_NEAR(ZorWarp_Mouse().pitchSpeed, -0.05f, 1e-6f);
  ZorWarp_StopInertie();
  ZorConfig_Get().invertMouseY = true;
  Move(0, 100);
  EXPECT_NEAR(ZorWarp_Mouse().pitchSpeed, 0.05f, 1e-6f);
  ZorWarp_StopInertie();
  // During an auto-turn the mouse moves neither the view nor the game cursor.
  ZorNav_State().autoTurnRunning = true;
  const int32_t x = ZorWarp_Mouse().cursorX;
  Move(300, 40);
  EXPECT_EQ(ZorWarp_Mouse().yawSpeed, 0.0f);
  EXPECT_EQ(ZorWarp_Mouse().cursorX, x);
  EXPECT_EQ(ZorWarp_Mouse().lastDx, 300.0f);
  // Every motion puts the system pointer back at the window's centre.
  EXPECT_GT(backend_->PointerWarps(), 0u);
}

TEST_F(WarpCameraTest, ClicksQuickClicksAndTheRightButton) {
  backend_->AdvanceClock(10.0);
  Press(1);
  EXPECT_TRUE(ZorNav_State().clickPending);
  EXPECT_TRUE(ZorWarp_Mouse().leftHeld);
  EXPECT_FALSE(ZorNav_State().quickClick);
  backend_->AdvanceClock(0.15);
  Press(1);
  EXPECT_TRUE(ZorNav_State().quickClick);
  backend_->AdvanceClock(0.25);
  Press(1);
  EXPECT_FALSE(ZorNav_State().quickClick);
  MouseButton = 1;
  ZorWarp_OnMouseUp(nullptr);
  EXPECT_FALSE(ZorWarp_Mouse().leftHeld);
  // The right button in the panorama opens the inventory and is consumed there.
  Press(2);
  EXPECT_TRUE(ZorInterfaceJeu_IsInventaireOpen());
  EXPECT_EQ(ZorMain_GetMode(), 8);
  EXPECT_FALSE(ZorNav_State().rightClickPending);
  ZorInterfaceJeu_CloseInventaire();
  // In the topic chooser it closes the chooser.
  ZorInterfaceJeu_OpenChooseSujet();
  Var("CLICPERSO") = 4;
  Press(2);
  EXPECT_FALSE(ZorInterfaceJeu_IsChooseSujetOpen());
  EXPECT_EQ(Var("CLICPERSO"), 0);
  EXPECT_EQ(Var("SUJET"), -2);
  EXPECT_FALSE(ZorNav_State().rightClickPending);
  // Elsewhere it stays pending for the mode's own step.
  ZorMain_SetMode(10);
  Press(2);
  EXPECT_TRUE(ZorNav_State().rightClickPending);
  // In the menus a release is a click, except on the credits' first page.
  ZorNav_State().clickPending = false;
  ZorMain_SetMode(7);
  Var("CREDITS") = 1;
  MouseButton = 1;
  ZorWarp_OnMouseUp(nullptr);
  EXPECT_FALSE(ZorNav_State().clickPending);
  Var("CREDITS") = 0;
  ZorWarp_OnMouseUp(nullptr);
  EXPECT_TRUE(ZorNav_State().clickPending);
}

TEST_F(WarpCameraTest, CameraStepLimitsAndCatchUp) {
  // With LIMITEANGLEWARPY 50, pushing up stops at 50 degrees and kills the vertical inertia.
  Var("LIMITEANGLEWARPY") = 50;
  ZorWarp_Mouse().pitchSpeed = -0.3f;
  CameraFrames(30);
  EXPECT_NEAR(Pitch() / kDeg, 50.0f, 0.01f);
  EXPECT_EQ(ZorWarp_Mouse().pitchSpeed, 0.0f);
  // The yaw limits compare the measured yaw directly.
  Face(0.0f);
  Var("LIMITEANGLEWARPX") = 1;
  Var("LIMITEANGLEWARPXMIN") = -20;
  Var("LIMITEANGLEWARPXMAX") = 20;
  ZorWarp_Mouse().yawSpeed = -0.2f;  // raises the yaw
  CameraFrames(30);
  EXPECT_NEAR(Yaw() / kDeg, 20.0f, 0.01f);
  EXPECT_EQ(ZorWarp_Mouse().yawSpeed, 0.0f);
  Var("LIMITEANGLEWARPX") = -1;
  // A 2-second frame makes 12 steps and carries half a step.
  ZorWarp_Mouse().yawSpeed = 0.1f;
  ZorWarp_Mouse().stepRemainder = 0.0f;
  CameraFrames(1, 2.0);
  EXPECT_NEAR(ZorWarp_Mouse().yawSpeed, 0.1f * std::pow(0.8f, 12.0f), 1e-7f);
  EXPECT_NEAR(ZorWarp_Mouse().stepRemainder, 0.5f, 1e-6f);
  // The field of view comes back to 76 after each step, but not in dialogue mode.
  ZorWarp_SetFov(50.0f);
  ZorMain_SetMode(6);
  CameraFrames(2);
  EXPECT_EQ(ZorWarp_GetFov(), 50.0f);
  ZorMain_SetMode(3);
  CameraFrames(1);
  EXPECT_EQ(ZorWarp_GetFov(), 76.0f);
  // The step that ends an auto-turn marks the move done and stops there.
  Face(0.0f);
  ZorWarp_StopInertie();
  ZorNav_State().autoTurnRunning = ZorWarp_InitRecalage(4.0f * kDeg, 0.0f);
  ASSERT_TRUE(ZorNav_State().autoTurnRunning);
  CameraFrames(20);
  EXPECT_FALSE(ZorNav_State().autoTurnRunning);
  EXPECT_TRUE(ZorNav_State().moveDone);
  EXPECT_NEAR(Yaw() / kDeg, 4.0f, 0.05f);
}

// ---- The view driver on a display ----

constexpr uint32_t kFaceSize = 64;

class WarpDriverTest : public WarpCameraTest {
 protected:
  void SetUp() override {
    WarpCameraTest::SetUp();
    ZorConfigSettings& config = ZorConfig_Get();
    config.warpRes = static_cast<int32_t>(kFaceSize);
    config.logFile = true;
    testsupport::OpenDisplay32(640, 480);
    // A small drawing surface keeps each frame cheap.
    ZorDisplay_OpenStretchSurface(320, 240, ZorDisplay_GetPixelFormat());
    Spr_SetCpuProbe(testsupport::PentiumMmxProbe);
    Interp_SetCurrentChapter(0);
    ZorWarp_CreateRenderer();
    WriteScene(Layout());
  }
  void TearDown() override {
    ZorWarp_DestroyRenderer();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    testsupport::ResetDisplay();
    wam_free();
    WarpCameraTest::TearDown();
  }
  // Two views with faces of their own: a doorway from 1 to 2 at yaw pi/2 and a scenario zone at
  // yaw 0 in view 1.
  static fixtures::WamLayout Layout() {
    fixtures::WamVueSpec v1;
    v1.name = "vue001";
    v1.id = 1;
    v1.zones = {{1, 2, "vers2", false, fixtures::WamSquareZone(kPi / 2.0f, 0.0f, 0.25f)},
                {3, 0, "PORTE", false, fixtures::WamSquareZone(0.0f, 0.0f, 0.2f)}};
    v1.destinations = {{"traj12.mkv", 2, 0, 0, 999.0f, 0.0f, 0.3f, 0.1f, {}}};
    fixtures::WamVueSpec v2;
    v2.name = "vue002";
    v2.id = 2;
    fixtures::WamLayout layout;
    layout.lieux = {{"lieu", 1, {v1, v2}, {}}};
    return layout;
  }
  void WriteScene(const fixtures::WamLayout& layout) {
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetWamPath("lieu.wam")), fixtures::WamBytes(layout)));
    std::string folder = ZorFile_NativePath(ZorFile_GetWarpPath("x"));
    folder.pop_back();
    ASSERT_TRUE(fixtures::WriteTgaCube(folder, "vue001", fixtures::LabelledCube("vue001", 0, kFaceSize), kFaceSize));
    ASSERT_TRUE(fixtures::WriteTgaCube(folder, "vue002", fixtures::LabelledCube("vue002", 1, kFaceSize), kFaceSize));
    ASSERT_TRUE(ZorWam_Load("lieu.wam"));
  }
  // The scene with one more view, `id`, whose picture is the file `name` holding `file`.
  void WriteSceneWithView(const std::string& name, int id, const std::vector<uint8_t>& file) {
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetWarpPath(CString(name))), file));
    fixtures::WamLayout layout = Layout();
    fixtures::WamVueSpec vue;
    vue.name = name;
    vue.id = id;
    layout.lieux[0].vues.push_back(vue);
    WriteScene(layout);
  }
  static WamVue* Vue(int id) { return ZorWam_FindVue(id); }
  // Enters view `id` as a move does.
  static void Enter(int id, float yaw, float pitch) {
    ZorWarp_SetArrivalAngles(yaw, pitch);
    ZorWam_SetCurrentVue(Vue(id));
    ZorWarp_LoadVue(Vue(id), true);
  }
  // The centre pixel of a frame drawn into a surface of its own (x8r8g8b8).
  static uint32_t CentreColour() {
    CMipMapSurface target(320, 240, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
    target.Lock(0);
    ZorWarp_RenderVue(target);
    uint32_t pixel = 0;
    std::memcpy(&pixel, target.Row(120) + 160 * 4, 4);
    target.Unlock();
    return pixel & 0xFFFFFF;
  }
};

TEST_F(WarpDriverTest, EnteringAViewFacesItsArrivalAnglesAndShowsItsFaces) {
  struct Case {
    float yaw, pitch;
    int face;
  };
  const Case cases[] = {{kPi / 2.0f, 0.0f, 0}, {-kPi / 2.0f, 0.0f, 1}, {0.0f, 0.0f, 5},
                        {kPi, 0.0f, 4},        {kPi / 2.0f, 0.9f, 3},   {kPi / 2.0f, -0.9f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    Enter(1, c.yaw, c.pitch);
    float yaw = 0.0f, pitch = 0.0f;
    ZorWarp_GetAngles(&yaw, &pitch);
    EXPECT_NEAR(std::remainder(yaw - c.yaw, 2.0f * kPi), 0.0f, 1e-4f);
    EXPECT_NEAR(pitch, c.pitch, 1e-4f);
    EXPECT_EQ(CentreColour(), fixtures::LabelledCubeColour(0, c.face));
  }
  EXPECT_EQ(ZorWarp_GetVueName(), "vue001");
  EXPECT_EQ(ZorWarp_GetVueNumber(), 1);
  EXPECT_EQ(ZorNav_State().zones, Vue(1)->firstZclic);
  EXPECT_TRUE(Logged("------- Warp vue001 ------- chapter 0 --"));
  // Without resetting the camera the view keeps its orientation.
  ZorWarp_SetArrivalAngles(0.0f, 0.0f);
  ZorWarp_LoadVue(Vue(2), false);
  EXPECT_EQ(CentreColour(), fixtures::LabelledCubeColour(1, 2));
}

// A view drawn on a surface of another size than the screen's (the map screen's, a dialogue's, a
// video's way in, each stretched to the screen) shows the screen's picture scaled to it, with or
// without a margin, and the camera is the screen's again afterwards.
TEST_F(WarpDriverTest, ASurfaceOfAnotherSizeShowsTheScreensPictureScaled) {
  // Off the faces' centres, so that their edges cross the picture.
  Enter(1, kPi / 2.0f + 0.6f, 0.3f);
  const CCamera& camera = ZorWarp_GetCamera();
  ASSERT_EQ(camera.width, 320);
  const float centerX = camera.centerX, focalY = camera.focalY;
  const CPixelFormat format(PixelFormatId::X8R8G8B8);
  CMipMapSurface screen(320, 240, format, 0, 1);
  screen.Lock(0);
  ZorWarp_RenderVue(screen);
  for (const int margin : {-1, 40}) {  // -1: drawn whole
    SCOPED_TRACE(margin);
    CMipMapSurface large(640, 480, format, 0, 1);
    large.Lock(0);
    ClearSurface(large, 0);
    if (margin < 0)
      ZorWarp_RenderVue(large);
    else
      ZorWarp_RenderVueMarge(large, margin);
    int same = 0, all = 0;
    const int band = std::max(margin, 0) / 2 + 1;
    for (int y = band; y < 240 - band; ++y)
      for (int x = 0; x < 320; ++x, ++all) {
        const uint32_t a = testsupport::Read32(screen, x, y) & 0xFFFFFF;
        const uint32_t b = testsupport::Read32(large, 2 * x, 2 * y) & 0xFFFFFF;
        bool near = true;
        for (int shift : {0, 8, 16})
          near = near && std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) <= 40;
        same += near ? 1 : 0;
      }
    large.Unlock();
    EXPECT_GE(same * 100, all * 97) << same << " of " << all;
    EXPECT_EQ(camera.width, 320);
    EXPECT_EQ(camera.centerX, centerX);
    EXPECT_EQ(camera.focalY, focalY);
  }
  screen.Unlock();
}

TEST_F(WarpDriverTest, NextWarpInvalideLoadsAndDrawsNothing) {
  Enter(1, kPi / 2.0f, 0.0f);
  Var("NextWarpInvalide") = 1;
  Enter(2, kPi / 2.0f, 0.0f);
  EXPECT_EQ(Var("NextWarpInvalide"), 2);
  EXPECT_EQ(ZorWarp_GetVueName(), "vue002");
  // The faces are still view 1's.
  EXPECT_EQ(CentreColour(), fixtures::LabelledCubeColour(0, 0));
  const uint64_t presented = backend_->FramesPresented();
  ZorWarp_continue();
  EXPECT_EQ(backend_->FramesPresented(), presented);
  Var("NextWarpInvalide") = 0;
  ZorWarp_continue();
  EXPECT_EQ(backend_->FramesPresented(), presented + 1);
}

TEST_F(WarpDriverTest, MoveTurnsIgnoresClicksThenEntersTheNextView) {
  const std::string video = ZorFile_NativePath(ZorFile_GetBinkTrajPath("traj12.mkv"));
  ASSERT_TRUE(fixtures::WriteFile(video, {}));
  ASSERT_TRUE(fixtures::WriteClip(video, fixtures::ClipOptions{}));
  Enter(1, kPi / 2.0f + 0.15f, 0.0f);
  ZorWarp_UpdateCamera();
  ASSERT_NE(ZorNav_State().zoneUnderCentre, nullptr);
  EXPECT_EQ(ZorNav_State().zoneUnderCentre->number, 2);
  ZorNav_State().clickPending = true;
  ZorWarp_continue();
  // The click started a turn towards the doorway's centre.
  ASSERT_TRUE(ZorNav_State().autoTurnRunning);
  EXPECT_FALSE(ZorNav_State().clickPending);
  int frames = 0;
  while (ZorNav_State().autoTurnRunning && frames < 100) {
    // A click during the turn is ignored: nothing of the click steps runs.
    ZorNav_State().zoneUnderCentre = Vue(1)->firstZclic->next;
    ZorNav_State().clickPending = true;
    backend_->AdvanceClock(0.04);
    ZorWarp_continue();
    EXPECT_EQ(Var("CLICZONE"), 0);
    ++frames;
  }
  EXPECT_LT(frames, 100);
  // The frame after the turn ends makes the change.
  EXPECT_EQ(Var("VUE"), 2);
  EXPECT_EQ(Var("LASTVUE"), 1);
  EXPECT_EQ(Var("ARRIVEEVUE"), 2);
  EXPECT_EQ(ZorWarp_GetVueNumber(), 2);
  EXPECT_FALSE(ZorNav_State().moveDone);
  // The travel video plays.
  EXPECT_EQ(ZorMain_GetMode(), 5);
  ZorBink_Close();
  ZorMain_SetMode(3);
  float yaw = 0.0f, pitch = 0.0f;
  ZorWarp_GetAngles(&yaw, &pitch);
  EXPECT_NEAR(yaw, 0.3f, 1e-4f);
  EXPECT_NEAR(pitch, 0.1f, 1e-4f);

  // A quick click arrives without the travel video.
  ZorWam_SetCurrentVue(Vue(1));
  ZorNav_State().nextVue = Vue(2);
  ZorNav_State().moveDone = true;
  ZorNav_State().quickClick = true;
  ZorWarp_continue();
  EXPECT_EQ(ZorWarp_GetVueNumber(), 2);
  EXPECT_EQ(ZorMain_GetMode(), 3);
}

TEST_F(WarpDriverTest, CrossFadeFreezesCameraAndClicksAndAlwaysMovesOn) {
  Enter(1, kPi / 2.0f, 0.0f);
  ZorNav_State().crossFade = 1;
  ZorNav_State().nextVue = Vue(2);
  ZorNav_State().moveDone = true;
  ZorWarp_continue();
  ASSERT_TRUE(ZorWarp_IsCrossFading());
  EXPECT_EQ(ZorWarp_GetVueNumber(), 2);
  float yawBefore = 0.0f, pitch = 0.0f;
  ZorWarp_GetAngles(&yawBefore, &pitch);
  ZorWarp_Mouse().yawSpeed = 0.2f;
  // The stepped clock stands still while a frame is drawn: the fade still falls by 1 a frame.
  int frames = 0;
  while (ZorWarp_IsCrossFading() && frames < 400) {
    ZorNav_State().zoneUnderCentre = Vue(2)->firstZclic;
    ZorNav_State().clickPending = true;
    backend_->AdvanceClock(0.04);
    const float alpha = ZorWarp_GetCrossFadeAlpha();
    ZorWarp_continue();
    if (ZorWarp_IsCrossFading()) {
      EXPECT_LE(ZorWarp_GetCrossFadeAlpha(), alpha - 1.0f);
    }
    ++frames;
  }
  EXPECT_EQ(frames, 256);
  float yaw = 0.0f;
  ZorWarp_GetAngles(&yaw, &pitch);
  EXPECT_EQ(yaw, yawBefore);
  EXPECT_EQ(Var("CLICZONE"), 0);
}

TEST_F(WarpDriverTest, ClicksOnAnimationsByType) {
  static const uint8_t kLoaded[1] = {0};
  Enter(1, kPi / 2.0f, 0.0f);
  struct Case {
    int type;
    int objectInHand;
    const char* clicObjet;
    const char* clicPerso;
  };
  const Case cases[] = {{1, 0, "CLICOBJET", nullptr}, {1, 3, nullptr, nullptr}, {2, 0, nullptr, nullptr},
                        {3, 0, "CLICOBJET", nullptr}, {5, 0, "CLICOBJET", nullptr},
                        {4, 0, nullptr, "CLICPERSO"}, {6, 0, nullptr, "CLICPERSO"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Var("CLICOBJET") = Var("CLICPERSO") = 0;
    Var("OBJETENMAIN") = c.objectInHand;
    ZorInventaire_Clear();
    ZorSpw_SetNbSpw(1);
    ZorSpw_GetSlots()[0] = SpwSlot{};
    ZorSpw_GetSlots()[0].frames = kLoaded;  // counted as a slot in use; never drawn here
    ZorSpw_GetSlots()[0].clickAction = c.type;
    ZorSpw_GetSlots()[0].ownerId = 2;
    ZorSpw_GetSlots()[0].inventorySprite = 7;
    ZorNav_State().clickedSlot = 0;
    ZorWarp_ClicSpw();
    EXPECT_EQ(Var("CLICOBJET"), c.clicObjet ? 2 : 0);
    EXPECT_EQ(Var("CLICPERSO"), c.clicPerso ? 2 : 0);
    EXPECT_EQ(ZorInventaire_HasObjet(2), c.type == 1 && c.objectInHand == 0);
  }
  EXPECT_TRUE(Logged("Objet pris en spw : LAMPE"));
  // A character with topics opens the chooser; without, it does not.
  Var("OBJETENMAIN") = 0;
  ZorSpw_GetSlots()[0].clickAction = 2;
  ZorWarp_ClicPerso();
  EXPECT_FALSE(ZorInterfaceJeu_IsChooseSujetOpen());
  ZorSujet_GetTable()[2].count = 1;
  ZorWarp_ClicPerso();
  EXPECT_TRUE(ZorInterfaceJeu_IsChooseSujetOpen());
  ZorInterfaceJeu_CloseChooseSujet();
  EXPECT_EQ(Var("CLICPERSO"), 2);
  ZorNav_State().clickedSlot = -1;
  ZorSpw_GetSlots()[0] = SpwSlot{};
  ZorSpw_SetNbSpw(0);
}

// A character with topics clicked opens the chooser on the frame of its click only: once the right
// button has closed it, later frames neither open it again nor set CLICPERSO.
TEST_F(WarpDriverTest, AClickedCharacterActsOnceForItsClick) {
  static const uint8_t kLoaded[1] = {0};
  Enter(1, kPi / 2.0f, 0.0f);
  ZorMain_SetMode(3);
  ZorSpw_SetNbSpw(1);
  ZorSpw_GetSlots()[0] = SpwSlot{};
  ZorSpw_GetSlots()[0].frames = kLoaded;
  ZorSpw_GetSlots()[0].clickAction = 2;
  ZorSpw_GetSlots()[0].ownerId = 2;
  ZorSujet_GetTable()[2].count = 1;
  // The frame of the click: its drawing found the character under the centre.
  ZorNav_State().clickedSlot = 0;
  backend_->AdvanceClock(0.04);
  ZorWarp_continue();
  EXPECT_TRUE(ZorInterfaceJeu_IsChooseSujetOpen());
  EXPECT_EQ(Var("CLICPERSO"), 2);
  Press(2);
  ASSERT_FALSE(ZorInterfaceJeu_IsChooseSujetOpen());
  ZorMain_SetMode(3);
  for (int i = 0; i < 3; ++i) {
    backend_->AdvanceClock(0.04);
    ZorWarp_continue();
    EXPECT_FALSE(ZorInterfaceJeu_IsChooseSujetOpen()) << i;
    EXPECT_EQ(Var("CLICPERSO"), 0) << i;
  }
  ZorSujet_GetTable()[2].count = 0;
  ZorSpw_GetSlots()[0] = SpwSlot{};
  ZorSpw_SetNbSpw(0);
}

TEST_F(WarpDriverTest, SteadyFrameAllocatesNothing) {
  // Straight onto the screen, as the panorama is shown (the scaling flip is the display's).
  ZorWarp_DestroyRenderer();
  ZorDisplay_CloseStretchSurface();
  ZorWarp_CreateRenderer();
  Enter(1, kPi / 2.0f, 0.0f);
  for (int i = 0; i < 3; ++i) {
    backend_->AdvanceClock(0.04);
    ZorWarp_continue();
  }
  // The interface's bank for the centre cursor (a missing one would log at every frame).
  std::vector<fixtures::SprPicture> cursors(30, fixtures::SprPicture::Filled(8, 8, 0xFFFFFFFFu));
  ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetSprPath("Interface.spr")), fixtures::SprBankFile(cursors)));
  ZorInterfaceJeu_MainInit();
  backend_->AdvanceClock(0.04);
  ZorWarp_continue();
  const long allocations = testsupport::CountAllocations([&] {
    for (int i = 0; i < 20; ++i) {
      backend_->AdvanceClock(0.04);
      ZorWarp_continue();
    }
  });
  EXPECT_EQ(allocations, 0);
  ZorInterfaceJeu_MainClose();
}

}  // namespace

namespace {
struct FatalEnd {
  int code;
};
void ThrowFatalEnd(int code) { throw FatalEnd{code}; }
}  // namespace

TEST_F(WarpDriverTest, SceneChangeToAMissingViewIsFatal) {
  Enter(1, kPi / 2.0f, 0.0f);
  const CApplication::ExitFunction previous = CApplication::SetExitFunction(&ThrowFatalEnd);
  CApplication::SetOnTerminate(nullptr);
  ZorError_ClearFatal();
  ZorNav_State().pendingScene = "lieu.wam";
  ZorNav_State().pendingVue = 99;
  ZorNav_State().moveDone = true;
  testsupport::CapturedLines().clear();
  bool ended = false;
  try {
    ZorWarp_continue();
  } catch (const FatalEnd& end) {
    ended = true;
    EXPECT_EQ(end.code, 1);
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(Logged("vue 99 introuvable"));
  ZorError_ClearFatal();
  CApplication::SetExitFunction(previous);
  RegisterApplicationCallbacks();
}

// A view whose faces are a VXM stream of another size than the renderer's gets a renderer of the
// stream's size, as JP6 and TGA faces do, where the stream would refuse faces of the renderer's
// size and end the program.
TEST_F(WarpDriverTest, VxmFacesOfAnotherSizeGetARendererOfTheirOwnSize) {
  constexpr int kSide = 512;
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t colour : fixtures::kMarkedCubeColours) {
    const fixtures::VxmPicture picture(size_t{kSide} * kSide, colour);
    frames.push_back(fixtures::VxmFrame({fixtures::VxmChunk("IX", fixtures::VxmEncodeIntra(picture, kSide, kSide, 90))}));
  }
  WriteSceneWithView("vue003.vxm", 3, fixtures::VxmFile(kSide, kSide, frames));
  const CApplication::ExitFunction previous = CApplication::SetExitFunction(&ThrowFatalEnd);
  bool ended = false;
  try {
    Enter(3, kPi / 2.0f, 0.0f);
  } catch (const FatalEnd&) {
    ended = true;
    ZorError_ClearFatal();
  }
  CApplication::SetExitFunction(previous);
  ASSERT_FALSE(ended);
  for (CMipMapSurface* face : ZorWarp_GetFaces()) EXPECT_EQ(face->width, uint32_t{kSide});
  // Looking at the front face, which the stream's third frame fills.
  const uint32_t centre = CentreColour(), want = fixtures::kMarkedCubeColours[2];
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(int((centre >> shift) & 0xFF), int((want >> shift) & 0xFF), 12) << std::hex << centre;
}

// A VXM stream the renderer cannot take at its size (a texture size of no setting, taller than the
// faces, or too narrow for the stream reader) is refused with a warning and the view shows its
// plain colours, as TGA and JP6 faces of another size do, where the stream would end the program.
TEST_F(WarpDriverTest, VxmFacesTheRendererCannotTakeShowThePlainColours) {
  struct Case {
    int renderer, width, height;
  } const cases[] = {{512, 256, 256}, {128, 128, 160}, {512, 64, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " for " << c.renderer);
    ZorConfig_Get().warpRes = c.renderer;
    ZorWarp_DestroyRenderer();
    ZorWarp_CreateRenderer();
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t colour : fixtures::kMarkedCubeColours) {
      const fixtures::VxmPicture picture(size_t(c.width) * size_t(c.height), colour);
      frames.push_back(
          fixtures::VxmFrame({fixtures::VxmChunk("IX", fixtures::VxmEncodeIntra(picture, c.width, c.height, 90))}));
    }
    WriteSceneWithView("vue003.vxm", 3, fixtures::VxmFile(uint16_t(c.width), uint16_t(c.height), frames));
    testsupport::CapturedLines().clear();
    const CApplication::ExitFunction previous = CApplication::SetExitFunction(&ThrowFatalEnd);
    bool ended = false;
    try {
      Enter(3, kPi / 2.0f, 0.0f);
    } catch (const FatalEnd&) {
      ended = true;
      ZorError_ClearFatal();
    }
    CApplication::SetExitFunction(previous);
    ASSERT_FALSE(ended);
    int warnings = 0;
    for (const std::string& line : testsupport::CapturedLines()) warnings += line.find("ZorCube_Load()") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    for (CMipMapSurface* face : ZorWarp_GetFaces()) EXPECT_EQ(face->width, uint32_t(c.renderer));
    // Looking at the front face: its plain colour, not a frame of the stream.
    EXPECT_EQ(CentreColour(), ZorCube_FillColour(0) & 0xFFFFFF);
  }
}

// A view's JP6 file is opened once and read once as the view is entered: its faces' side and its
// faces come from the same open, every byte read once (but the few of its header's first look).
namespace jp6once {
int opens = 0;
void CountOpen(const std::string& path) { opens += path.ends_with("vue004.jp6") ? 1 : 0; }
struct Reads : platform::ReadProbe {
  int fd = -1;
  uint64_t bytes = 0;
  void Opened(const std::string& path, int opened) override {
    if (path.ends_with("vue004.jp6")) fd = opened;
  }
  void Read(int from, uint64_t n) override { bytes += from == fd ? n : 0; }
};
}  // namespace jp6once

TEST_F(WarpDriverTest, AJp6ViewIsOpenedAndReadOnce) {
  const std::vector<uint8_t> file = fixtures::Jp6TestFile(512);
  WriteSceneWithView("vue004.jp6", 4, file);
  jp6once::opens = 0;
  jp6once::Reads reads;
  const platform::OpenProbe previousOpen = platform::SetOpenProbe(&jp6once::CountOpen);
  platform::ReadProbe* const previousRead = platform::SetReadProbe(&reads);
  Enter(4, 0.0f, 0.0f);
  platform::SetOpenProbe(previousOpen);
  platform::SetReadProbe(previousRead);
  EXPECT_EQ(jp6once::opens, 1);
  EXPECT_GE(reads.bytes, file.size());
  EXPECT_LE(reads.bytes, file.size() + 16);
  for (CMipMapSurface* face : ZorWarp_GetFaces()) EXPECT_EQ(face->width, 512u);
}

// Entering again the view whose picture the faces hold (a load enters the initial block's view,
// then the saved one) does not read the picture again; another view, faces something drew on and
// the reload after the menus do.
TEST_F(WarpDriverTest, AViewWhosePictureTheFacesHoldIsNotReadAgain) {
  WriteSceneWithView("vue004.jp6", 4, fixtures::Jp6TestFile(512));
  jp6once::opens = 0;
  const platform::OpenProbe previousOpen = platform::SetOpenProbe(&jp6once::CountOpen);
  Enter(4, 0.0f, 0.0f);
  Enter(4, 0.0f, 0.0f);
  EXPECT_EQ(jp6once::opens, 1);
  EXPECT_EQ(ZorWarp_GetVueNumber(), 4);
  Enter(1, 0.0f, 0.0f);
  Enter(4, 0.0f, 0.0f);
  EXPECT_EQ(jp6once::opens, 2);
  ZorWarp_ReloadVue(0.0f, 0.0f);
  EXPECT_EQ(jp6once::opens, 3);
  ZorWarp_GetFaces();
  Enter(4, 0.0f, 0.0f);
  EXPECT_EQ(jp6once::opens, 4);
  platform::SetOpenProbe(previousOpen);
}
