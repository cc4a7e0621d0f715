/*
 * Decides whether an oriented box can be seen, first against the frustum planes and then against
 * the occlusion pyramid, and drops projected faces that the pyramid hides. A clip function moves
 * the box into camera space, keeps it in the module state and sets kGeomBoxValid; the occlusion
 * function of the same form then reads it from there, so the clip call comes first. That one flag
 * serves all four forms while each has its own stored box, so the forms must not be mixed while it
 * is set. Nothing here clears the flag: a changed box or frame needs it cleared beforehand.
 */
#include "raster/geometry/GeomBox.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "panorama/Camera.h"

namespace {

// Side planes in the order of their tests, with the component the normal lacks.
struct SidePlane {
  // The flag returned when the box crosses this plane.
  uint8_t bit;
  bool usesX;  // left and right: (x, z); top and bottom: (y, z)
};
// In step with the cases of SideNormal: a changed order here alone would report one plane's
// crossing under another's bit.
constexpr SidePlane kSides[4] = {{OutLeft, true}, {OutRight, true}, {OutTop, false}, {OutBottom, false}};

const CVector3& SideNormal(const CCamera& cam, int i) {
  switch (i) {
    case 0: return cam.leftNormal;
    case 1: return cam.rightNormal;
    case 2: return cam.topNormal;
    default: return cam.bottomNormal;
  }
}

// Separating test on camera-space centre o and half axes a[axis][component]. For each plane, d is
// how far the centre lies outside and r how far the box reaches along the normal. With near 1 and
// a z reach of 0.5, a centre at z 0.4 gives d = 0.6 and is Culled, z 1.2 gives -0.2 and sets
// OutNear, and z 3 gives -2 and sets nothing. Culled replaces any bits gathered before it.
template <typename T>
uint32_t PlaneTests(const T o[3], const T a[3][3], const CCamera& cam) {
  uint32_t bits = 0;
  // Near and far planes face along z, so the reach is just the sum of the axes' z parts.
  const T rz = std::fabs(a[0][2]) + std::fabs(a[1][2]) + std::fabs(a[2][2]);
  T d = T(cam.nearZ) - o[2];
  if (d > rz) return Culled;
  if (d > -rz) bits |= OutNear;
  d = o[2] - T(cam.farZ);
  if (d > rz) return Culled;
  if (d > -rz) bits |= OutFar;
  for (int i = 0; i < 4; ++i) {
    const CVector3& n = SideNormal(cam, i);
    const int c = kSides[i].usesX ? 0 : 1;
    const T nc = kSides[i].usesX ? T(n.x) : T(n.y);
    const T nz = n.z;
    // No distance term: the side planes pass through the eye, which is the origin here. Their
    // normals point out of the frustum, so a positive d is outside.
    d = nc * o[c] + nz * o[2];
    T r = 0;
    for (int k = 0; k < 3; ++k) r += std::fabs(nc * a[k][c] + nz * a[k][2]);
    if (d > r) return Culled;
    // The border differs from near and far: a distance equal to the reach sets no bit here, while
    // d = rz sets one there.
    if (std::fabs(d) < r) bits |= kSides[i].bit;
  }
  return bits;
}

// Fills the stored box only when the flag is clear, then tests it. The camera's planes are no part
// of what is stored, so they may change between calls while the flag stays set.
template <typename T>
uint32_t ClipBox(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop, GeomFlavour fl,
                 GeomCameraBox& stored) {
  if ((GeomCacheFlags & kGeomBoxValid) == 0) {
    const GeomRelative& r = GeomRelativeOf(fl, a, b, stop, true);
    const float* axes[3] = {box.axis0, box.axis1, box.axis2};
    for (int row = 0; row < 3; ++row) {
      const T m0 = r.m[3 * row], m1 = r.m[3 * row + 1], m2 = r.m[3 * row + 2];
      // The centre takes the translation; the axes below are directions and take the matrix alone.
      stored.o[row] = static_cast<float>(m0 * T(box.centre[0]) + m1 * T(box.centre[1]) + m2 * T(box.centre[2]) +
                                         T(r.t[row]));
      for (int k = 0; k < 3; ++k) {
        stored.a[k][row] = static_cast<float>(m0 * T(axes[k][0]) + m1 * T(axes[k][1]) + m2 * T(axes[k][2]));
      }
    }
    GeomCacheFlags |= kGeomBoxValid;
  }
  // Read back from the float store even when just computed in double, so a first call and one that
  // reuses the box test the same values.
  const T o[3] = {stored.o[0], stored.o[1], stored.o[2]};
  T ax[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) ax[k][c] = stored.a[k][c];
  }
  return PlaneTests<T>(o, ax, cam);
}

// The plane tests on the rows layout: one product per row gives d (lane 0) and the three axis
// projections (lanes 1 to 3) together.
uint32_t PlaneTestsRows(const __m128 rows[3], const CCamera& cam) {
  // Clears the sign bits, which gives the absolute value of four lanes at once.
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  alignas(16) float v[4];
  // Lane 0 is the centre's distance and stays out of the reach. The lanes are added in the order
  // PlaneTests uses.
  auto radius = [&](__m128 p) {
    _mm_store_ps(v, _mm_and_ps(p, absMask));
    return (v[1] + v[2]) + v[3];
  };
  uint32_t bits = 0;
  const float rz = radius(rows[2]);
  const float oz = _mm_cvtss_f32(rows[2]);
  float d = cam.nearZ - oz;
  if (d > rz) return Culled;
  if (d > -rz) bits |= OutNear;
  d = oz - cam.farZ;
  if (d > rz) return Culled;
  if (d > -rz) bits |= OutFar;
  for (int i = 0; i < 4; ++i) {
    const CVector3& n = SideNormal(cam, i);
    // Rows 0, 1 and 2 hold x, y and z, so the lacking component's row is simply not touched.
    const __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kSides[i].usesX ? n.x : n.y), rows[kSides[i].usesX ? 0 : 1]),
                                _mm_mul_ps(_mm_set1_ps(n.z), rows[2]));
    d = _mm_cvtss_f32(p);
    const float r = radius(p);
    if (d > r) return Culled;
    if (std::fabs(d) < r) bits |= kSides[i].bit;
  }
  return bits;
}

// Turns the layout round: row c holds component c of the centre and then of the three axes.
void BoxFromRows(const float rows[3][4], float o[3], float a[3][3]) {
  for (int c = 0; c < 3; ++c) {
    o[c] = rows[c][0];
    for (int k = 0; k < 3; ++k) a[k][c] = rows[c][k + 1];
  }
}
// Record 0 is the centre, records 1 to 3 the axes; the fourth value of each is padding and is
// dropped.
void BoxFromRecords(const float rec[4][4], float o[3], float a[3][3]) {
  for (int c = 0; c < 3; ++c) {
    o[c] = rec[0][c];
    for (int k = 0; k < 3; ++k) a[k][c] = rec[k + 1][c];
  }
}

// Only the Fpu flavour divides in T. The other two go through float and their own reciprocal
// routine, so their screen rectangles can differ slightly from the Fpu one.
template <typename T>
T Recip(T v, GeomFlavour fl) {
  if (fl == GeomFlavour::Fpu) return T(1) / v;
  return fl == GeomFlavour::K3dn ? GeomRecip3dn(static_cast<float>(v)) : GeomRecipSse(static_cast<float>(v));
}

// Projects the eight corners, takes their screen rectangle and the largest 1/z, and asks the
// pyramid about that rectangle as if all of it lay at the nearest corner's depth. Every case that
// cannot be decided returns 1, so the box is drawn.
template <typename T>
uint32_t OccludeBox(const float of[3], const float af[3][3], const CCamera& cam, const CRectangle& vp,
                    const GeomPyramid& p, GeomFlavour fl) {
  if ((GeomCacheFlags & kGeomBoxValid) == 0) return 1;
  T corners[8][3];
  for (int i = 0; i < 8; ++i) {
    for (int c = 0; c < 3; ++c) {
      T v = of[c];
      // Bit k of i picks the sign of axis k: corner 5, binary 101, is centre + axis0 - axis1 +
      // axis2.
      for (int k = 0; k < 3; ++k) v += ((i >> k) & 1) ? T(af[k][c]) : -T(af[k][c]);
      corners[i][c] = v;
    }
    // A corner at or behind the near plane has no usable projection. The self comparison catches
    // NaN, which passes the test before it.
    const bool reachesNear = fl == GeomFlavour::Fpu ? corners[i][2] < T(cam.nearZ) : corners[i][2] <= T(cam.nearZ);
    if (reachesNear || !(corners[i][2] == corners[i][2])) return 1;
  }
  T maxR = -FLT_MAX, minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
  for (const auto& c : corners) {
    const T r = Recip<T>(c[2], fl);
    maxR = std::max(maxR, r);
    minX = std::min(minX, c[0] * r);
    maxX = std::max(maxX, c[0] * r);
    minY = std::min(minY, c[1] * r);
    maxY = std::max(maxY, c[1] * r);
  }
  // With centre 320 and focal length 400, a corner at x 1, z 4 lands at 320 + 400 * 0.25 = 420.
  // The least value stays the least only while the focal lengths are not negative.
  const T x0 = T(cam.centerX) + T(cam.focalX) * minX, x1 = T(cam.centerX) + T(cam.focalX) * maxX;
  const T y0 = T(cam.centerY) + T(cam.focalY) * minY, y1 = T(cam.centerY) + T(cam.focalY) * maxY;
  // A rectangle that only touches the viewport's edge still goes to the pyramid.
  if (T(vp.left) > x1 || T(vp.right) < x0 || T(vp.top) > y1 || T(vp.bottom) < y0) return 1;
  const GeomPyramidTestFn test = fl == GeomFlavour::Fpu    ? GeomPyramidTestFpu
                                 : fl == GeomFlavour::K3dn ? GeomPyramidTest3dn
                                                           : GeomPyramidTestSse;
  return test(p, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
              static_cast<float>(maxR));
}

// Eight corners at once: x, y and z of corners 0-3 and 4-7 in two registers each.
uint32_t OccludeBoxSse(const float o[3], const float a[3][3], const CCamera& cam, const CRectangle& vp,
                       const GeomPyramid& p) {
  if ((GeomCacheFlags & kGeomBoxValid) == 0) return 1;
  // Signs of axis0 and axis1 for four corners; the half h gives the sign of axis2. Together they
  // number the corners as OccludeBox does, so lane 3 of half 1 is corner 7, all plus.
  const __m128 s0 = _mm_setr_ps(-1, 1, -1, 1), s1 = _mm_setr_ps(-1, -1, 1, 1);
  __m128 c[2][3];
  for (int h = 0; h < 2; ++h) {
    const __m128 s2 = _mm_set1_ps(h ? 1.0f : -1.0f);
    for (int k = 0; k < 3; ++k) {
      __m128 v = _mm_add_ps(_mm_set1_ps(o[k]), _mm_mul_ps(s0, _mm_set1_ps(a[0][k])));
      v = _mm_add_ps(v, _mm_mul_ps(s1, _mm_set1_ps(a[1][k])));
      c[h][k] = _mm_add_ps(v, _mm_mul_ps(s2, _mm_set1_ps(a[2][k])));
    }
  }
  const __m128 nearZ = _mm_set1_ps(cam.nearZ);
  // z <= near, or NaN, in any corner: treated as reaching the eye.
  if (_mm_movemask_ps(_mm_or_ps(_mm_cmpnlt_ps(nearZ, c[0][2]), _mm_cmpnlt_ps(nearZ, c[1][2]))) != 0) return 1;
  // An estimate good to about 12 bits instead of a division; the rectangle and the depth below
  // both rest on it.
  const __m128 r0 = _mm_rcp_ps(c[0][2]), r1 = _mm_rcp_ps(c[1][2]);
  const __m128 x0 = _mm_mul_ps(c[0][0], r0), x1 = _mm_mul_ps(c[1][0], r1);
  const __m128 y0 = _mm_mul_ps(c[0][1], r0), y1 = _mm_mul_ps(c[1][1], r1);
  alignas(16) float v[4][4];
  // The two halves are folded lane by lane here, and the four lanes left are folded as scalars
  // below.
  _mm_store_ps(v[0], _mm_max_ps(r0, r1));
  _mm_store_ps(v[1], _mm_min_ps(x0, x1));
  _mm_store_ps(v[2], _mm_max_ps(x0, x1));
  _mm_store_ps(v[3], _mm_min_ps(y0, y1));
  alignas(16) float yMax[4];
  _mm_store_ps(yMax, _mm_max_ps(y0, y1));
  const float maxR = std::max({v[0][0], v[0][1], v[0][2], v[0][3]});
  const float minX = std::min({v[1][0], v[1][1], v[1][2], v[1][3]});
  const float maxX = std::max({v[2][0], v[2][1], v[2][2], v[2][3]});
  const float minY = std::min({v[3][0], v[3][1], v[3][2], v[3][3]});
  const float maxY = std::max({yMax[0], yMax[1], yMax[2], yMax[3]});
  const float sx0 = cam.centerX + cam.focalX * minX, sx1 = cam.centerX + cam.focalX * maxX;
  const float sy0 = cam.centerY + cam.focalY * minY, sy1 = cam.centerY + cam.focalY * maxY;
  if (float(vp.left) > sx1 || float(vp.right) < sx0 || float(vp.top) > sy1 || float(vp.bottom) < sy0) return 1;
  return GeomPyramidTestSse(p, sx0, sy0, sx1, sy1, maxR);
}

// Tests each face still in play by its screen rectangle at its nearest depth. Only a change to
// Culled is ever written, so the clip bits of a face that stays are kept for later steps.
template <bool kFpu>
void OccludeFaces(const CRectangle* vp, std::span<const GeomScreenVertex> v, const GeomPyramid& p,
                  std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags) {
  // A face that crosses the near plane has a vertex without a usable projection, so its rectangle
  // would mean nothing.
  const uint8_t skip = kFpu ? (Culled | OutNear) : (Culled | OutNear | OutFar);
  // Faces beyond the shorter span are neither read nor written.
  const size_t n = std::min(faces.size(), flags.size());
  for (size_t i = 0; i < n; ++i) {
    if (flags[i] & skip) continue;
    const GeomFaceTriple& f = faces[i];
    // Checked before any vertex is read.
    if (f.i0 >= v.size() || f.i1 >= v.size() || f.i2 >= v.size()) {
      flags[i] = Culled;
      continue;
    }
    const GeomScreenVertex* s[3] = {&v[f.i0], &v[f.i1], &v[f.i2]};
    // The largest 1/z belongs to the nearest vertex, so a sloping face is not hidden on account of
    // its far end.
    const float maxZ = std::max({s[0]->invZ, s[1]->invZ, s[2]->invZ});
    const float minX = std::min({s[0]->x, s[1]->x, s[2]->x}), maxX = std::max({s[0]->x, s[1]->x, s[2]->x});
    const float minY = std::min({s[0]->y, s[1]->y, s[2]->y}), maxY = std::max({s[0]->y, s[1]->y, s[2]->y});
    if (vp != nullptr) {
      // Touching an edge counts as on the viewport here.
      if constexpr (kFpu) {
        if (float(vp->top) > maxY || float(vp->bottom) < minY || float(vp->left) > maxX || float(vp->right) < minX) {
          flags[i] = Culled;
          continue;
        }
      } else {
        // Right and bottom are exclusive here: with right = 640, a face starting at x 640 is left
        // as it is, while the Fpu form would go on to ask the pyramid.
        if (maxX < float(vp->left) || minX >= float(vp->right) || maxY < float(vp->top) || minY >= float(vp->bottom)) {
          continue;
        }
      }
    }
    const uint32_t seen = kFpu ? GeomPyramidTestFpu(p, minX, minY, maxX, maxY, maxZ)
                               : GeomPyramidTestSse(p, minX, minY, maxX, maxY, maxZ);
    if (seen == 0) flags[i] = Culled;
  }
}

}  // namespace

// Works in double and keeps its box in boxFpu, where GeomOccludeBoxFpu looks for it.
uint32_t GeomClipBoxFpu(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop) {
  return ClipBox<double>(a, b, cam, box, stop, GeomFlavour::Fpu, GeomState().boxFpu);
}
// The same steps in float, with the box in box3dn for GeomOccludeBox3dn.
uint32_t GeomClipBox3dn(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop) {
  return ClipBox<float>(a, b, cam, box, stop, GeomFlavour::K3dn, GeomState().box3dn);
}

// Fills boxRows for GeomOccludeBoxSse. Each row takes one matrix row times the centre and all
// three axes together.
uint32_t GeomClipBoxSse(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop) {
  GeomModuleState& s = GeomState();
  if ((GeomCacheFlags & kGeomBoxValid) == 0) {
    const GeomRelative& r = GeomRelativeOf(GeomFlavour::Sse, a, b, stop, true);
    // Input rows: x of centre and axes, y, z.
    const __m128 in[3] = {_mm_setr_ps(box.centre[0], box.axis0[0], box.axis1[0], box.axis2[0]),
                          _mm_setr_ps(box.centre[1], box.axis0[1], box.axis1[1], box.axis2[1]),
                          _mm_setr_ps(box.centre[2], box.axis0[2], box.axis1[2], box.axis2[2])};
    for (int row = 0; row < 3; ++row) {
      __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(r.m[3 * row]), in[0]), _mm_mul_ps(_mm_set1_ps(r.m[3 * row + 1]), in[1]));
      v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(r.m[3 * row + 2]), in[2]));
      // The translation sits in lane 0 only, since that lane is the centre. The aligned store
      // needs boxRows on a 16 byte boundary.
      _mm_store_ps(s.boxRows[row], _mm_add_ps(v, _mm_setr_ps(r.t[row], 0, 0, 0)));
    }
    GeomCacheFlags |= kGeomBoxValid;
  }
  const __m128 rows[3] = {_mm_load_ps(s.boxRows[0]), _mm_load_ps(s.boxRows[1]), _mm_load_ps(s.boxRows[2])};
  return PlaneTestsRows(rows, cam);
}

// Fills boxRecords for GeomOccludeBoxSseRecords: four vectors, each transformed whole, and then
// tested by the scalar float code.
uint32_t GeomClipBoxSseRecords(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop) {
  GeomModuleState& s = GeomState();
  if ((GeomCacheFlags & kGeomBoxValid) == 0) {
    const GeomRelative& r = GeomRelativeOf(GeomFlavour::Sse, a, b, stop, true);
    // The matrix by columns, so that a vector's image is c0 * x + c1 * y + c2 * z.
    const __m128 c0 = _mm_setr_ps(r.m[0], r.m[3], r.m[6], 0.0f);
    const __m128 c1 = _mm_setr_ps(r.m[1], r.m[4], r.m[7], 0.0f);
    const __m128 c2 = _mm_setr_ps(r.m[2], r.m[5], r.m[8], 0.0f);
    const float* src[4] = {box.centre, box.axis0, box.axis1, box.axis2};
    for (int k = 0; k < 4; ++k) {
      __m128 v = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(src[k][0])), _mm_mul_ps(c1, _mm_set1_ps(src[k][1])));
      v = _mm_add_ps(v, _mm_mul_ps(c2, _mm_set1_ps(src[k][2])));
      // Only record 0, the centre, is a point and gets moved.
      if (k == 0) v = _mm_add_ps(v, _mm_setr_ps(r.t[0], r.t[1], r.t[2], 0.0f));
      _mm_store_ps(s.boxRecords[k], v);
    }
    GeomCacheFlags |= kGeomBoxValid;
  }
  float o[3], ax[3][3];
  BoxFromRecords(s.boxRecords, o, ax);
  return PlaneTests<float>(o, ax, cam);
}

// Needs the box left by GeomClipBoxFpu; with none stored it answers 1.
uint32_t GeomOccludeBoxFpu(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p) {
  const GeomCameraBox& b = GeomState().boxFpu;
  return OccludeBox<double>(b.o, b.a, cam, viewport, p, GeomFlavour::Fpu);
}
uint32_t GeomOccludeBox3dn(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p) {
  const GeomCameraBox& b = GeomState().box3dn;
  return OccludeBox<float>(b.o, b.a, cam, viewport, p, GeomFlavour::K3dn);
}
// The flag is checked inside OccludeBoxSse, so with no box stored the values copied here go
// unused.
uint32_t GeomOccludeBoxSse(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p) {
  float o[3], a[3][3];
  BoxFromRows(GeomState().boxRows, o, a);
  return OccludeBoxSse(o, a, cam, viewport, p);
}
// Differs from the rows form only in how the box is unpacked; the occlusion test is the same.
uint32_t GeomOccludeBoxSseRecords(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p) {
  float o[3], a[3][3];
  BoxFromRecords(GeomState().boxRecords, o, a);
  return OccludeBoxSse(o, a, cam, viewport, p);
}

void GeomOccludeFacesFpu(const CRectangle& viewport, std::span<const GeomScreenVertex> vertices, const GeomPyramid& p,
                         std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags) {
  OccludeFaces<true>(&viewport, vertices, p, faces, flags);
}
void GeomOccludeFacesSse(const CRectangle& viewport, std::span<const GeomScreenVertex> vertices, const GeomPyramid& p,
                         std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags) {
  OccludeFaces<false>(&viewport, vertices, p, faces, flags);
}
// Without a viewport no face is dropped or passed over for lying off it; the rectangle goes to the
// pyramid test as it is.
void GeomOccludeFacesNoViewportFpu(std::span<const GeomScreenVertex> vertices, const GeomPyramid& p,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags) {
  OccludeFaces<true>(nullptr, vertices, p, faces, flags);
}
void GeomOccludeFacesNoViewportSse(std::span<const GeomScreenVertex> vertices, const GeomPyramid& p,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags) {
  OccludeFaces<false>(nullptr, vertices, p, faces, flags);
}
