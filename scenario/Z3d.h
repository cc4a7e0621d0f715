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

class CSurface;
// Overlay flags: each zone's centre marker with its angles (8), the name of the zone whose point
// list is `named` (16).
inline constexpr int kZ3dShowCentres = 8;
inline constexpr int kZ3dShowName = 16;
// Draws the zones over a locked surface through the panorama camera: outlines (convex or not),
// and for the zone under the screen centre its kind, number, point count and point markers.
void z3d_aff_zones(const WamZclic* zones, CSurface& surface, int flags, const WamPoint* named);
// A square marker 0.6 degrees across around a direction.
void z3d_marque(CSurface& surface, const CVector3& direction, uint32_t colour);
