// Click zones as spherical polygons on the panorama: the zone under a screen point, a zone's
// centre and its angles.
#pragma once

#include "app/MathTypes.h"
#include "scenario/wam.h"

// Zones of this kind and above are never under the cursor (a disabled zone is raised by 88888).
inline constexpr int32_t kZoneKindNeverFound = 1000;

WamZclic* z3d_cherche_zone(WamZclic* zones, float x, float y);
bool z3d_dans_zone(const CVector3& d, const WamZclic* zone);
CVector3 z3d_centre(const WamZclic* zone);
void z3d_angles(const CVector3& d, float* yaw, float* pitch);
void z3d_angles_zone(const WamZclic* zone, float* yaw, float* pitch);
int z3d_nb_points(const WamZclic* zone);
bool z3d_convexe(const WamZclic* zone);
void z3d_add_point(WamZclic* zone, WamPoint* point);
