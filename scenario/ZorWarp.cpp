#include "scenario/ZorWarp.h"

#include "app/Format.h"
#include "app/StandIn.h"
#include "panorama/Camera.h"

namespace {

constexpr const char* kModule = "vues";
float g_yaw = 0.0f;
float g_pitch = 0.0f;

}  // namespace

void ZorWarp_GetAngles(float* yaw, float* pitch) {
  if (yaw) *yaw = g_yaw;
  if (pitch) *pitch = g_pitch;
}

void ZorWarp_SetAnglesForTests(float yaw, float pitch) {
  g_yaw = yaw;
  g_pitch = pitch;
}

void ZorWarp_SetArrivalAngles(float yaw, float pitch) {
  StandIn_Record(kModule, FormatText("ZorWarp_SetArrivalAngles(%.4f, %.4f)", yaw, pitch));
}

void ZorWarp_SetYaw(float yaw) { StandIn_Record(kModule, FormatText("ZorWarp_SetYaw(%.4f)", yaw)); }

void ZorWarp_SetPitch(float pitch) { StandIn_Record(kModule, FormatText("ZorWarp_SetPitch(%.4f)", pitch)); }

bool ZorWarp_InitRecalage(float yaw, float pitch) {
  StandIn_Record(kModule, FormatText("ZorWarp_InitRecalage(%.4f, %.4f)", yaw, pitch));
  return false;
}

void ZorWarp_RenderVue() { StandIn_Record(kModule, "ZorWarp_RenderVue()"); }

void ZorWarp_RenderVue(CSurface&) { StandIn_Record(kModule, "ZorWarp_RenderVue(surface)"); }

void ZorWarp_AffCurseur() { StandIn_Record(kModule, "ZorWarp_AffCurseur()"); }

void ZorWarp_StartCrossFade() { StandIn_Record(kModule, "ZorWarp_StartCrossFade()"); }

void ZorWarp_LoadVue(WamVue* vue, bool resetCamera) {
  StandIn_Record(kModule, FormatText("ZorWarp_LoadVue(%d, %d)", vue ? vue->id : -1, resetCamera ? 1 : 0));
}

void ZorWarp_StopTangage() { StandIn_Record(kModule, "ZorWarp_StopTangage()"); }

void ZorWarp_StartTangage(const CVector3& axis, float amplitude, float speed, int count) {
  StandIn_Record(kModule, FormatText("ZorWarp_StartTangage(%.4f, %.4f, %.4f, %.1f, %.1f, %d)", axis.x, axis.y,
                                     axis.z, amplitude, speed, count));
}

void ZorWarp_Shake(int cycles) { StandIn_Record(kModule, FormatText("ZorWarp_Shake(%d)", cycles)); }

CCamera& ZorWarp_GetCamera() {
  static CCamera camera;
  return camera;
}

void ZorWarp_SetZoom(float speed, float fov) {
  StandIn_Record(kModule, FormatText("ZorWarp_SetZoom(%.1f, %.1f)", speed, fov));
}

void ZorWarp_CentreCurseurOS() { StandIn_Record(kModule, "ZorWarp_CentreCurseurOS()"); }

void ZorWarp_RenderVueMarge(CSurface&, int margin) {
  StandIn_Record(kModule, FormatText("ZorWarp_RenderVueMarge(%d)", margin));
}
