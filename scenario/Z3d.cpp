#include "scenario/Z3d.h"

#include <cmath>

#include "app/ZorError.h"
#include "panorama/Camera.h"
#include "scenario/ZorWarp.h"

namespace {

CVector3 Vec(const WamPoint* p) { return {p->x, p->y, p->z}; }
CVector3 Cross(const CVector3& a, const CVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool Finite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

WamZclic* z3d_cherche_zone(WamZclic* zones, float x, float y) {
  CCamera& camera = ZorWarp_GetCamera();
  const CVector3 view = camera.Unproject(CVector3(x, y, 0.0001f));
  const CVector3 world = CMatrix3(camera.frame.GetOrientation(*CFrame::Root)) * view;
  for (WamZclic* z = zones; z; z = z->next)
    if (z->kind < kZoneKindNeverFound && z3d_dans_zone(world, z)) return z;
  return nullptr;
}

bool z3d_dans_zone(const CVector3& d, const WamZclic* zone) {
  if (!zone || !zone->firstPoint) return false;
  for (const WamPoint* p = zone->firstPoint; p; p = p->next) {
    const WamPoint* q = p->next ? p->next : zone->firstPoint;
    const CVector3 a = Vec(p);
    // A point that is not a direction makes the zone unreachable rather than everywhere.
    if (!Finite(a)) return false;
    const float side = Dot(d, Cross(a, Vec(q)));
    if (!(side >= 0.0f)) return false;
  }
  return true;
}

CVector3 z3d_centre(const WamZclic* zone) {
  CVector3 sum;
  if (!zone) return sum;
  for (const WamPoint* p = zone->firstPoint; p; p = p->next) sum = sum + Vec(p);
  return sum;
}

void z3d_angles(const CVector3& d, float* yaw, float* pitch) {
  *yaw = std::atan2(d.z, d.x);
  *pitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
}

void z3d_angles_zone(const WamZclic* zone, float* yaw, float* pitch) {
  if (!zone || !zone->firstPoint) {
    *yaw = 0.0f;
    *pitch = 0.0f;
    return;
  }
  z3d_angles(z3d_centre(zone), yaw, pitch);
}

int z3d_nb_points(const WamZclic* zone) {
  int n = 0;
  if (zone)
    for (const WamPoint* p = zone->firstPoint; p; p = p->next) ++n;
  return n;
}

bool z3d_convexe(const WamZclic* zone) {
  if (z3d_nb_points(zone) < 3) return false;
  for (const WamPoint* a = zone->firstPoint; a; a = a->next) {
    const WamPoint* b = a->next ? a->next : zone->firstPoint;
    const WamPoint* c = b->next ? b->next : zone->firstPoint;
    if (Dot(Vec(b), Cross(Vec(a), Vec(c))) > 0.0f) return false;
  }
  return true;
}

void z3d_add_point(WamZclic* zone, WamPoint* point) {
  if (!zone || !point) {
    ZorError_Warning("z3d_add_point() p=NULL");
    return;
  }
  WamPoint** slot = &zone->firstPoint;
  while (*slot) slot = &(*slot)->next;
  *slot = point;
}
