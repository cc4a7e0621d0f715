// The listener follows a frame of the scene; kept apart so that the sound module's other users do
// not need the frame hierarchy.
#include <cmath>

#include "media/ZorSound.h"
#include "panorama/Frame.h"

namespace {

CVector3 g_forward(0.0f, 0.0f, -1.0f);
CVector3 g_top(0.0f, -1.0f, 0.0f);

// The direction from the frame's origin to a transformed point, normalised; false for a zero or
// non-finite length.
bool Direction(const CFrame& frame, const CVector3& local, CVector3& out) {
  const CVector3 point = frame.worldOrientation.Rotate(local) * frame.worldScale + frame.worldPosition;
  const CVector3 d = point - frame.worldPosition;
  const float length = std::sqrt(d.SquaredLength());
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  out = d / length;
  return true;
}

}  // namespace

void ZorSound_UpdateListener(const CVector3& position, CFrame& frame) {
  if (!frame.worldValid) frame.UpdateWorld();
  CVector3 forward, top;
  // A degenerate frame keeps the last orientation.
  if (Direction(frame, CVector3(0.0f, 0.0f, -1.0f), forward) && Direction(frame, CVector3(0.0f, -1.0f, 0.0f), top)) {
    g_forward = forward;
    g_top = top;
  }
  const float pos[3] = {position.x, position.y, position.z};
  const float velocity[3] = {0.0f, 0.0f, 0.0f};
  FSOUND_3D_Listener_SetAttributes(pos, velocity, g_forward.x, g_forward.y, g_forward.z, g_top.x, g_top.y, g_top.z);
  FSOUND_Update();
}
