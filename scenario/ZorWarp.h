// Stand-in for the view driver and its camera until they are built: the camera's angles are plain
// state (tests set them); the calls that would move the camera or draw are recorded.
#pragma once

#include "app/MathTypes.h"
#include "scenario/ZorWam.h"

void ZorWarp_GetAngles(float* yaw, float* pitch);
void ZorWarp_SetAnglesForTests(float yaw, float pitch);
void ZorWarp_SetArrivalAngles(float yaw, float pitch);
void ZorWarp_SetYaw(float yaw);
void ZorWarp_SetPitch(float pitch);
bool ZorWarp_InitRecalage(float yaw, float pitch);
void ZorWarp_RenderVue();
class CSurface;
// Draws the panorama into `target`.
void ZorWarp_RenderVue(CSurface& target);
// The view drawn into `surface` with a band of `margin` pixels left round it.
void ZorWarp_RenderVueMarge(CSurface& surface, int margin);
void ZorWarp_AffCurseur();
// Starts the cross-fade from the present screen into the next view.
void ZorWarp_StartCrossFade();
void ZorWarp_LoadVue(WamVue* vue, bool resetCamera);
void ZorWarp_StopTangage();
void ZorWarp_StartTangage(const CVector3& axis, float amplitude, float speed, int count);
void ZorWarp_Shake(int cycles);
void ZorWarp_SetZoom(float speed, float fov);
// Puts the system pointer back at the window centre.
void ZorWarp_CentreCurseurOS();
class CCamera;
// The panorama camera; the ambient sound's listener follows its frame.
CCamera& ZorWarp_GetCamera();
