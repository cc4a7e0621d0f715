/*
 * Treats each click zone as a polygon of directions seen from the centre of the panorama and does
 * its geometry with cross and dot products. A screen point becomes a world direction, and the
 * first zone in list order that has it on the inner side of each edge is the one found. Centres
 * are plain sums of the points, so only their direction counts, and the angle and drawing code
 * accepts them at whatever length. The overlay compares zones with the one the navigation state
 * holds as under the centre, and changes neither.
 */
#include "scenario/Z3d.h"

#include <cmath>

#include "app/Format.h"
#include "app/ZorError.h"
#include "gfx/Blit.h"
#include "gfx/Draw2D.h"
#include "panorama/Camera.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"

namespace {

CVector3 Vec(const WamPoint* p) { return {p->x, p->y, p->z}; }
// Right-handed: x cross y gives z. The order of the operands decides which side of an edge is the
// inner one.
CVector3 Cross(const CVector3& a, const CVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool Finite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

WamZclic* z3d_cherche_zone(WamZclic* zones, float x, float y) {
  CCamera& camera = ZorWarp_GetCamera();
  const CVector3 view = camera.Unproject(CVector3(x, y, 0.0001f));
  // Only the camera's orientation is applied, not its position, so the result is a direction.
  const CVector3 world = CMatrix3(camera.frame.GetOrientation(*CFrame::Root)) * view;
  for (WamZclic* z = zones; z; z = z->next)
    if (z->kind < kZoneKindNeverFound && z3d_dans_zone(world, z)) return z;
  return nullptr;
}

bool z3d_dans_zone(const CVector3& d, const WamZclic* zone) {
  if (!zone || !zone->firstPoint) return false;
  for (const WamPoint* p = zone->firstPoint; p; p = p->next) {
    // The last point joins back to the first, which closes the polygon.
    const WamPoint* q = p->next ? p->next : zone->firstPoint;
    const CVector3 a = Vec(p);
    // A point that is not a direction makes the zone unreachable rather than everywhere.
    if (!Finite(a)) return false;
    // Positive on the inner side of the plane through the origin and the edge. With the points
    // (1,0,0), (0,1,0), (0,0,1), the direction (1,1,1) gives 1 for each edge and is inside;
    // (1,1,-1) gives -1 for the first edge and is outside.
    const float side = Dot(d, Cross(a, Vec(q)));
    // Negated so that a NaN fails as well; a direction exactly on an edge counts as inside.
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

// Both angles are in radians: yaw turns from +x towards +z, pitch rises with y. The direction
// (0,1,1) gives a yaw of pi/2 and a pitch of pi/4.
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
    // Positive when c is on the outer side of the edge from a to b, by the winding z3d_dans_zone()
    // expects, so a polygon wound the other way is refused too. Three points in line give 0 and
    // pass.
    if (Dot(Vec(b), Cross(Vec(a), Vec(c))) > 0.0f) return false;
  }
  return true;
}

void z3d_add_point(WamZclic* zone, WamPoint* point) {
  if (!zone || !point) {
    ZorError_Warning("z3d_add_point() p=NULL");
    return;
  }
  // The walk starts at the last point recorded, so that each point of a long list is added in
  // constant time; a list built by hand is walked from its start once.
  WamPoint* last = zone->firstPoint && zone->lastPoint ? zone->lastPoint : zone->firstPoint;
  while (last && last->next) last = last->next;
  (last ? last->next : zone->firstPoint) = point;
  zone->lastPoint = point;
}

namespace {

// Directions are drawn this far out, well beyond the camera's near distance.
constexpr float kOverlayDistance = 100.0f;
constexpr uint32_t kTextColour = 0xFFFFC864;

// (0,3,4) has length 5, is scaled by 20 and lands at (0,60,80).
CVector3 Far(const CVector3& d) {
  const float length = std::sqrt(d.SquaredLength());
  return length > 0.0f && std::isfinite(length) ? d * (kOverlayDistance / length) : CVector3();
}

}  // namespace

void z3d_marque(CSurface& surface, const CVector3& direction, uint32_t colour) {
  const float length = std::sqrt(direction.SquaredLength());
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  const CVector3 d = direction / length;
  // Any axis not along the direction gives the first perpendicular.
  const CVector3 other = std::fabs(d.y) < 0.9f ? CVector3(0.0f, 1.0f, 0.0f) : CVector3(1.0f, 0.0f, 0.0f);
  const CVector3 u = Cross(d, other).Normalized();
  // d and u are perpendicular unit vectors, so v already has length 1.
  const CVector3 v = Cross(d, u);
  const float half = std::tan(0.3f * 3.14159265f / 180.0f);
  // In order around the square, so that joining each corner to the next draws its sides and not
  // its diagonals.
  const CVector3 corners[4] = {d + (u + v) * half, d + (u - v) * half, d - (u + v) * half, d - (u - v) * half};
  CCamera& camera = ZorWarp_GetCamera();
  const CRectangle clip = SurfaceBounds(surface);
  for (int i = 0; i < 4; ++i)
    DrawLine3D(surface, camera, *CFrame::Root, Far(corners[i]), Far(corners[(i + 1) % 4]), clip, colour);
}

void z3d_aff_zones(const WamZclic* zones, CSurface& surface, int flags, const WamPoint* named) {
  CCamera& camera = ZorWarp_GetCamera();
  CFrame& root = *CFrame::Root;
  const CRectangle clip = SurfaceBounds(surface);
  const WamZclic* under = ZorNav_State().zoneUnderCentre;
  // The kind is not tested: zones that z3d_cherche_zone() passes over are outlined too.
  for (const WamZclic* z = zones; z; z = z->next) {
    if (!z->firstPoint) continue;
    const CVector3 centre = z3d_centre(z);
    if (flags & kZ3dShowCentres) {
      z3d_marque(surface, centre, kTextColour);
      float yaw = 0.0f, pitch = 0.0f;
      z3d_angles(centre, &yaw, &pitch);
      DrawText3D(surface, camera, root, Far(centre),
                 FormatText("a=%0.2f b=%0.2f", yaw * 180.0f / 3.14159265f, pitch * 180.0f / 3.14159265f), kTextColour);
    }
    // The zone is picked by the address of its first point, not by comparing names.
    if ((flags & kZ3dShowName) && named && z->firstPoint == named)
      DrawText3D(surface, camera, root, Far(centre), z->name, kTextColour);
    const bool convex = z3d_convexe(z);
    const uint32_t colour = z == under ? (convex ? 0xFFFFFFFF : 0xFFFFC832) : (convex ? 0xFF00FFFF : 0xFFFF5A28);
    for (const WamPoint* p = z->firstPoint; p; p = p->next) {
      const WamPoint* q = p->next ? p->next : z->firstPoint;
      if (!Finite(Vec(p)) || !Finite(Vec(q))) continue;
      DrawLine3D(surface, camera, root, Far(Vec(p)), Far(Vec(q)), clip, colour);
    }
    if (z == under) {
      DrawText3D(surface, camera, root, Far(centre),
                 FormatText("T=%d N=%d pts=%d", z->kind, z->number, z3d_nb_points(z)), colour);
      for (const WamPoint* p = z->firstPoint; p; p = p->next)
        if (Finite(Vec(p))) z3d_marque(surface, Vec(p), colour);
    }
  }
}
