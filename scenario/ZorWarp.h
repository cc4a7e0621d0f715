// The view driver: the panorama mode's renderer (main camera, cube faces, span lists, save-under
// surface, render context), entering views, drawing the panorama with its animations every frame,
// clicks on animations, the pending change of view with its cross-fade and travel video; the
// panorama mouse (listeners, game cursor, click state, camera step); and the camera's own motions
// (angles, rotations, field of view, auto-turn and zoom, shake, pitching).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "app/Callback.h"
#include "app/MathTypes.h"
#include "scenario/wam.h"

class CCamera;
class CFrame;
class CMipMapSurface;
class CSurface;

// Renderer.
void ZorWarp_CreateRenderer();
void ZorWarp_DestroyRenderer();
bool ZorWarp_HasRenderer();
void ZorWarp_SetViewport(int32_t width, int32_t height);

// Views.
void ZorWarp_LoadVue(WamVue* vue, bool resetCamera);
void ZorWarp_ReloadVue(float yaw, float pitch);
// The name and identifier of the view last entered.
const std::string& ZorWarp_GetVueName();
int32_t ZorWarp_GetVueNumber();

// Drawing.
void ZorWarp_RenderVue(CSurface& target);
void ZorWarp_RenderVueMarge(CSurface& target, int32_t margin);
// The driver's frame on the display's drawing surface (with the cross-fade when one runs).
void ZorWarp_Render();
void ZorWarp_AffCurseur();
// The frame step of game mode 3.
void ZorWarp_continue();
void ZorWarp_ClicSpw();
void ZorWarp_ClicPerso();
void ZorWarp_ClicScenario();
// The zoom's end: the next frame is not drawn.
void ZorWarp_SkipNextRender();
bool ZorWarp_WillRenderNext();

// Cross-fade from the present drawing surface into the view about to be entered.
void ZorWarp_StartCrossFade();
bool ZorWarp_IsCrossFading();
float ZorWarp_GetCrossFadeAlpha();

// The zone overlay drawn over each frame, for finding click zones while making a scene.
void ZorWarp_SetDebugZones(bool on);
bool ZorWarp_GetDebugZones();

// Renderer objects for the modules that draw into the faces or place sounds.
std::span<CMipMapSurface* const, 6> ZorWarp_GetFaces();
CCamera& ZorWarp_GetCamera();
CFrame& ZorWarp_GetPitchingFrame();
// Rows of the save-under surface (it only grows).
uint32_t ZorWarp_GetSaveUnderRows();

// Saved camera orientation (in-game menu, save files).
void ZorWarp_SaveCameraQuat();
void ZorWarp_SetCameraQuat(const CQuaternion& q);
CQuaternion ZorWarp_GetSavedQuat();
// The next view entered with its camera turned to the arrival direction faces `q` instead when it
// is view `vue` (any view entered drops the request): a load's view may be entered only once the
// scenario resumes, after the load has set the camera.
void ZorWarp_FaceOnArrival(int32_t vue, const CQuaternion& q);
// Drops that request (the view command it waited for was dropped).
void ZorWarp_DropFaceOnArrival();

// Panorama mouse.
struct ZorWarpMouse {
  int32_t cursorX = 0, cursorY = 0;  // the game cursor, inside the drawing surface
  float lastDx = 0.0f, lastDy = 0.0f;
  float yawSpeed = 0.0f, pitchSpeed = 0.0f;  // radians per camera step
  bool leftHeld = false;
  double clickClockStart = 0.0;  // clock time of the last left press (0 before the first)
  double cameraClockStart = 0.0;
  double lastCameraTime = 0.0;  // camera clock reading at the last camera step
  float stepRemainder = 0.0f;
  int32_t slotUnderCentre = -1;  // animation slot under the screen centre
  int32_t spriteMark = 0;        // 2 a character, 1 an object under the centre
};
ZorWarpMouse& ZorWarp_Mouse();
void ZorWarp_OnMouseMove(CMouseEvent* event);
void ZorWarp_OnMouseDown(CMouseEvent* event);
void ZorWarp_OnMouseUp(CMouseEvent* event);
// The animation module's hit test of the screen centre.
void ZorWarp_SetSpwUnderCentre(int32_t slot, int32_t mark);
void ZorWarp_UpdateCamera();
void ZorWarp_StopInertie();
// The game cursor to the centre of the drawing surface, or where the pointer is while the cursor
// follows a pointer whose place is known.
void ZorWarp_CentreCurseur();
// The game cursor to the pointer's place on the drawing surface; false, and nothing moved, while
// that place is unknown.
bool ZorWarp_CursorToPointer();
void ZorWarp_CentreCurseurOS();
void ZorWarp_HideOSCursor();
// Clears the click state and the camera speeds (start-up).
void ZorWarp_ResetMouse();
// What is on screen changed: the presses made on the screen before (one held, the second of a
// double click) do not act on the new one, and no button is taken as held.
void ZorWarp_DropEarlierPresses();

// Angles and primitive rotations.
void ZorWarp_GetAngles(float* yaw, float* pitch);
void ZorWarp_AddYaw(float a);
void ZorWarp_AddPitch(float a);
void ZorWarp_SetYaw(float a);
void ZorWarp_SetPitch(float a);
void ZorWarp_SetArrivalAngles(float yaw, float pitch);

// Field of view.
void ZorWarp_SetFov(float degrees);
float ZorWarp_GetFov();

// Auto-turn and zoom.
bool ZorWarp_InitRecalage(float yaw, float pitch);
bool ZorWarp_StepRecalage();
void ZorWarp_SetZoom(float speed, float degrees);
void ZorWarp_ResetZoom();
float ZorWarp_GetZoom();

// Shake.
void ZorWarp_Shake(int cycles);
void ZorWarp_ShakeStep();
int32_t ZorWarp_GetShakeState();

// Pitching motion.
void ZorWarp_StartTangage(const CVector3& axis, float amplitudeDegrees, float speed, int count);
void ZorWarp_StopTangage();
void ZorWarp_UpdateTangage();
bool ZorWarp_IsTangageActive();
float ZorWarp_GetTangageAngle();
float ZorWarp_GetTangageAmplitude();

// Puts every camera motion, the field of view and the saved orientation back to their start
// (start-up and tests).
void ZorWarp_ResetMotions();
// What a game leaves in the driver put back to the start-up's: the motions and the camera as
// above, no camera speed or click held, and no view entered (a new game).
void ZorWarp_ResetGame();
