/*
 * Carries object-space vertices into camera space and on to screen space, each step offered in
 * double, 3DNow!-style and SSE arithmetic. A pair of frames is first reduced to one relative
 * transform, which stays in the module state until the cache word is cleared; the clip step
 * applies it and writes an outcode per vertex, and the projection step divides by depth.
 * Projection can start from mesh vertices, through a focal-scaled matrix, or from camera-space
 * vertices already produced. Clipping overwrites the codes without setting Used, so that bit must
 * be set between clipping and projecting.
 */
#include "raster/geometry/GeomTransform.h"

#include <xmmintrin.h>

#include <algorithm>

#include "panorama/Camera.h"
#include "panorama/Frame.h"

namespace {

// Selects the reciprocal, the node update and the state slot together. The shared templates run
// Fpu in double and the other two in float.
enum class Flavour { Fpu, K3dn, Sse };

// Rotates v by q, expanded from q v q*. The result grows with the squared length of q, so q has to
// be of unit length for a pure rotation. out must not overlap v, because v is still read after
// out[0] is written.
template <typename T>
void RotateBy(const T q[4], const T v[3], T out[3]) {
  const T x = q[0], y = q[1], z = q[2], w = q[3];
  out[0] = (w * w + x * x - y * y - z * z) * v[0] + 2 * (x * y - w * z) * v[1] + 2 * (x * z + w * y) * v[2];
  out[1] = 2 * (x * y + w * z) * v[0] + (w * w - x * x + y * y - z * z) * v[1] + 2 * (y * z - w * x) * v[2];
  out[2] = 2 * (x * z - w * y) * v[0] + 2 * (y * z + w * x) * v[1] + (w * w - x * x - y * y + z * z) * v[2];
}

// Builds inverse(a) * b from world fields, which must be current. With identity orientations, a at
// x = 1 with scale 2 and b at x = 5 with scale 6, s is 3 and t is (5 - 1) / 2 = 2. Object point 1
// then lands at 3 * 1 + 2 = 5, which agrees with its world position 11 seen from a: (11 - 1) / 2.
template <typename T>
void Compute(CFrame& a, CFrame& b, Flavour flavour, GeomRelative& rel) {
  const T as = a.worldScale;
  T inv;
  if (flavour == Flavour::Fpu) {
    inv = T(1) / as;
  } else if (flavour == Flavour::K3dn) {
    inv = GeomRecip3dn(a.worldScale);
  } else {
    inv = GeomRecipSse(a.worldScale);
  }
  // For a unit quaternion the conjugate is the inverse, so this turns world directions into a's
  // axes.
  const T conjA[4] = {-T(a.worldOrientation.x), -T(a.worldOrientation.y), -T(a.worldOrientation.z),
                      T(a.worldOrientation.w)};
  // The operands are widened before subtracting, so the Fpu flavour takes the difference of two
  // distant positions in double.
  const T d[3] = {T(b.worldPosition.x) - T(a.worldPosition.x), T(b.worldPosition.y) - T(a.worldPosition.y),
                  T(b.worldPosition.z) - T(a.worldPosition.z)};
  T rd[3];
  RotateBy(conjA, d, rd);
  const T s = T(b.worldScale) * inv;
  const T ax = a.worldOrientation.x, ay = a.worldOrientation.y, az = a.worldOrientation.z,
          aw = a.worldOrientation.w;
  const T bx = b.worldOrientation.x, by = b.worldOrientation.y, bz = b.worldOrientation.z,
          bw = b.worldOrientation.w;
  // Quaternion product conj(a) * b, the orientation of b as seen from a. Its order matters:
  // swapping the factors gives a different rotation.
  const T w = aw * bw + ax * bx + ay * by + az * bz;
  const T x = aw * bx - ax * bw - ay * bz + az * by;
  const T y = aw * by + ax * bz - ay * bw - az * bx;
  const T z = aw * bz - ax * by + ay * bx - az * bw;
  // Row-major rotation matrix, valid for a unit quaternion only; no normalisation is done here.
  const T m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                  2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                  2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  for (int i = 0; i < 9; ++i) rel.m[i] = static_cast<float>(s * m[i]);
  // The offset is divided by a's scale alone. b's scale acts on vertices, not on where b's origin
  // lies.
  for (int i = 0; i < 3; ++i) rel.t[i] = static_cast<float>(inv * rd[i]);
  rel.scale = static_cast<float>(s);
  rel.q[0] = static_cast<float>(x);
  rel.q[1] = static_cast<float>(y);
  rel.q[2] = static_cast<float>(z);
  rel.q[3] = static_cast<float>(w);
}

GeomTransformState& StateOf(Flavour flavour) {
  GeomModuleState& s = GeomState();
  return flavour == Flavour::Fpu ? s.fpu : flavour == Flavour::K3dn ? s.k3dn : s.sse;
}

// One valid bit serves all three flavours although each has its own slot. After changing flavour,
// frames or frame positions, the cache must be reset or `fresh` passed, otherwise the slot's
// earlier content is returned. The reference points into module state and changes with the next
// computation of that flavour.
const GeomRelative& Relative(CFrame& a, CFrame& b, const CFrame* stop, Flavour flavour, bool fresh = false) {
  GeomRelative& rel = StateOf(flavour).relative;
  if (!fresh && (GeomCacheFlags & kGeomRelativeValid) != 0) return rel;
  using Update = void (*)(CFrame*, const void*, const CFrame*);
  const Update update = flavour == Flavour::Fpu    ? GeomUpdateNodeFpu
                        : flavour == Flavour::K3dn ? GeomUpdateNode3dn
                                                   : GeomUpdateNodeSse;
  // Compute reads world fields directly, so stale nodes are brought up to date first. On a cache
  // hit this is skipped and neither frame is touched.
  if (a.worldValid == 0) update(&a, nullptr, stop);
  if (b.worldValid == 0) update(&b, nullptr, stop);
  GeomCacheFlags |= kGeomRelativeValid;
  if (flavour == Flavour::Fpu) {
    Compute<double>(a, b, flavour, rel);
  } else {
    Compute<float>(a, b, flavour, rel);
  }
  return rel;
}

// Runs on every clip and projection call whatever the cache word says, so camera constants follow
// the camera passed even while the relative transform is reused.
void CopyCamera(const CCamera& cam) {
  GeomCameraConsts& c = GeomState().camera;
  c.slopeLeft = cam.slopeLeft;
  c.slopeTop = cam.slopeTop;
  c.slopeRight = cam.slopeRight;
  c.slopeBottom = cam.slopeBottom;
  c.nearZ = cam.nearZ;
  c.farZ = cam.farZ;
  c.centerX = cam.centerX;
  c.centerY = cam.centerY;
  c.focalX = cam.focalX;
  c.focalY = cam.focalY;
  c.depthScale = cam.depthScale;
  c.depthOffset = cam.depthOffset;
}

template <typename T>
GeomClipResult Clip(const GeomRelative& r, std::span<const GeomMeshVertex> in,
                    std::span<GeomCameraVertex> out, std::span<uint8_t> codes) {
  const GeomCameraConsts& cam = GeomState().camera;
  GeomClipResult res;
  // The shortest span sets the count, so no array is overrun and surplus records stay untouched.
  const size_t n = std::min({in.size(), out.size(), codes.size()});
  for (size_t i = 0; i < n; ++i) {
    const T vx = in[i].x, vy = in[i].y, vz = in[i].z;
    GeomCameraVertex& c = out[i];
    c.x = static_cast<float>(T(r.m[0]) * vx + T(r.m[1]) * vy + T(r.m[2]) * vz + T(r.t[0]));
    c.y = static_cast<float>(T(r.m[3]) * vx + T(r.m[4]) * vy + T(r.m[5]) * vz + T(r.t[1]));
    c.z = static_cast<float>(T(r.m[6]) * vx + T(r.m[7]) * vy + T(r.m[8]) * vz + T(r.t[2]));
    c.w = 1.0f;
    // Tests the rounded floats just stored, not the wider T values, so the code agrees with the
    // coordinates that later steps read.
    const uint8_t code = GeomOutcode(cam, c.x, c.y, c.z);
    codes[i] = code;
    // A bit left in andCodes means every vertex lies outside that plane; orCodes of 0 means none
    // lies outside any. Codes 0x01 and 0x05 give AND 0x01 and OR 0x05.
    res.andCodes &= code;
    res.orCodes |= code;
  }
  // Without this an empty call would keep 0xFF and look like a mesh wholly outside every plane.
  if (n == 0) res.andCodes = 0;
  return res;
}

GeomClipResult ClipVertices(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                            std::span<GeomCameraVertex> out, std::span<uint8_t> codes, const CFrame* stop,
                            Flavour flavour) {
  const GeomRelative& r = Relative(a, b, stop, flavour);
  CopyCamera(cam);
  if (flavour != Flavour::Sse) GeomCacheFlags |= kGeomClipCopied;
  return flavour == Flavour::Fpu ? Clip<double>(r, in, out, codes) : Clip<float>(r, in, out, codes);
}

// The focal-scaled copy of the camera-space transform.
const GeomRelative& Projection(const GeomRelative& r, const CCamera& cam, Flavour flavour) {
  // Only the x and y rows are scaled. The z row stays as it is, so the third output is still
  // camera depth and can serve as the divisor. Scale and quaternion are copied unscaled. Passing
  // the stored projection itself as r would apply the focal lengths twice.
  GeomRelative& p = StateOf(flavour).projection;
  p = r;
  for (int i = 0; i < 3; ++i) {
    p.m[i] = r.m[i] * cam.focalX;
    p.m[3 + i] = r.m[3 + i] * cam.focalY;
  }
  p.t[0] = r.t[0] * cam.focalX;
  p.t[1] = r.t[1] * cam.focalY;
  GeomCacheFlags |= kGeomProjection;
  return p;
}

template <typename T>
T Reciprocal(T z, Flavour flavour) {
  if (flavour == Flavour::Fpu) return T(1) / z;
  return flavour == Flavour::K3dn ? GeomRecip3dn(static_cast<float>(z)) : GeomRecipSse(static_cast<float>(z));
}

template <typename T>
void ScreenFromProjected(T px, T py, T pz, Flavour flavour, GeomScreenVertex& out) {
  const GeomCameraConsts& c = GeomState().camera;
  const T r = Reciprocal<T>(pz, flavour);
  out.x = static_cast<float>(T(c.centerX) + px * r);
  out.y = static_cast<float>(T(c.centerY) + py * r);
  out.depth = static_cast<float>(T(c.depthScale) - T(c.depthOffset) * r);
  out.invZ = static_cast<float>(r);
}

template <typename T>
void ProjectVertices(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                     std::span<const uint8_t> codes, std::span<GeomScreenVertex> out, const CFrame* stop,
                     Flavour flavour) {
  const GeomRelative& p = Projection(Relative(a, b, stop, flavour), cam, flavour);
  CopyCamera(cam);
  const size_t n = std::min({in.size(), out.size(), codes.size()});
  for (size_t i = 0; i < n; ++i) {
    // Only Used is tested, so a vertex marked both Used and OutNear is projected as well.
    if ((codes[i] & Used) == 0) continue;
    const T vx = in[i].x, vy = in[i].y, vz = in[i].z;
    ScreenFromProjected<T>(T(p.m[0]) * vx + T(p.m[1]) * vy + T(p.m[2]) * vz + T(p.t[0]),
                           T(p.m[3]) * vx + T(p.m[4]) * vy + T(p.m[5]) * vz + T(p.t[1]),
                           T(p.m[6]) * vx + T(p.m[7]) * vy + T(p.m[8]) * vz + T(p.t[2]), flavour, out[i]);
  }
}

template <typename T>
void ProjectCamera(const CCamera& cam, std::span<const GeomCameraVertex> in, std::span<const uint8_t> codes,
                   std::span<GeomScreenVertex> out, Flavour flavour) {
  CopyCamera(cam);
  const size_t n = std::min({in.size(), out.size(), codes.size()});
  for (size_t i = 0; i < n; ++i) {
    // Needs Used set and OutNear clear. 0x81 passes, since being outside a side plane does not
    // disturb the divide; 0x90 is skipped.
    if ((codes[i] & 0x90) != 0x80) continue;
    ScreenFromProjected<T>(T(cam.focalX) * T(in[i].x), T(cam.focalY) * T(in[i].y), T(in[i].z), flavour, out[i]);
  }
}

}  // namespace

const GeomRelative& GeomRelativeOf(GeomFlavour flavour, CFrame& a, CFrame& b, const CFrame* stop, bool fresh) {
  const Flavour f = flavour == GeomFlavour::Fpu ? Flavour::Fpu : flavour == GeomFlavour::K3dn ? Flavour::K3dn : Flavour::Sse;
  return Relative(a, b, stop, f, fresh);
}

const GeomRelative& GeomRelativeFpu(CFrame& a, CFrame& b, const CFrame* stop) {
  return Relative(a, b, stop, Flavour::Fpu);
}
const GeomRelative& GeomRelative3dn(CFrame& a, CFrame& b, const CFrame* stop) {
  return Relative(a, b, stop, Flavour::K3dn);
}
const GeomRelative& GeomRelativeSse(CFrame& a, CFrame& b, const CFrame* stop) {
  return Relative(a, b, stop, Flavour::Sse);
}

const GeomRelative& GeomProjectionOf(GeomFlavour flavour, const GeomRelative& r, const CCamera& cam) {
  const Flavour f = flavour == GeomFlavour::Fpu ? Flavour::Fpu : flavour == GeomFlavour::K3dn ? Flavour::K3dn : Flavour::Sse;
  return Projection(r, cam, f);
}

void GeomCopyCamera(const CCamera& cam) { CopyCamera(cam); }

// The side planes pass through the eye, so their limits grow with z. A product of two floats fits
// a double exactly, hence no rounding at the border. With slopeRight 0.5 and z 10, x = 5 is inside
// and anything larger is OutRight. Behind the eye the limits swap: with slopes -0.5 and 0.5, x = 0
// at z = -1 gets both OutLeft and OutRight.
uint8_t GeomOutcode(const GeomCameraConsts& c, float x, float y, float z) {
  const double dz = z;
  uint8_t code = 0;
  if (x < double(c.slopeLeft) * dz) code |= OutLeft;
  if (y < double(c.slopeTop) * dz) code |= OutTop;
  if (x > double(c.slopeRight) * dz) code |= OutRight;
  if (y > double(c.slopeBottom) * dz) code |= OutBottom;
  if (z < c.nearZ) code |= OutNear;
  if (z > c.farZ) code |= OutFar;
  return code;
}

GeomClipResult GeomClipVerticesFpu(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                                   std::span<GeomCameraVertex> out, std::span<uint8_t> codes, const CFrame* stop) {
  return ClipVertices(a, b, cam, in, out, codes, stop, Flavour::Fpu);
}
GeomClipResult GeomClipVertices3dn(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                                   std::span<GeomCameraVertex> out, std::span<uint8_t> codes, const CFrame* stop) {
  return ClipVertices(a, b, cam, in, out, codes, stop, Flavour::K3dn);
}

// Same contract as the scalar clip, transforming one vertex per step as a sum of matrix columns.
// It does not set the clip-copied bit.
GeomClipResult GeomClipVerticesSse(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                                   std::span<GeomCameraVertex> out, std::span<uint8_t> codes, const CFrame* stop) {
  const GeomRelative& r = Relative(a, b, stop, Flavour::Sse);
  CopyCamera(cam);
  const GeomCameraConsts& cc = GeomState().camera;
  // Columns of the matrix as x, y, z lanes; w lane carries 1.
  const __m128 c0 = _mm_setr_ps(r.m[0], r.m[3], r.m[6], 0.0f);
  const __m128 c1 = _mm_setr_ps(r.m[1], r.m[4], r.m[7], 0.0f);
  const __m128 c2 = _mm_setr_ps(r.m[2], r.m[5], r.m[8], 0.0f);
  // The columns hold 0 in the fourth lane, so this 1 becomes the w of each output vertex.
  const __m128 t = _mm_setr_ps(r.t[0], r.t[1], r.t[2], 1.0f);
  GeomClipResult res;
  const size_t n = std::min({in.size(), out.size(), codes.size()});
  for (size_t i = 0; i < n; ++i) {
    __m128 c = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(in[i].x)), _mm_mul_ps(c1, _mm_set1_ps(in[i].y)));
    c = _mm_add_ps(_mm_add_ps(c, _mm_mul_ps(c2, _mm_set1_ps(in[i].z))), t);
    // Writes x, y, z and w in one go, which relies on GeomCameraVertex being four consecutive
    // floats. The unaligned store is needed because the span promises no 16-byte alignment.
    _mm_storeu_ps(&out[i].x, c);
    const uint8_t code = GeomOutcode(cc, out[i].x, out[i].y, out[i].z);
    codes[i] = code;
    res.andCodes &= code;
    res.orCodes |= code;
  }
  if (n == 0) res.andCodes = 0;
  return res;
}

void GeomProjectVerticesFpu(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                            std::span<const uint8_t> codes, std::span<GeomScreenVertex> out, const CFrame* stop) {
  ProjectVertices<double>(a, b, cam, in, codes, out, stop, Flavour::Fpu);
}
void GeomProjectVertices3dn(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                            std::span<const uint8_t> codes, std::span<GeomScreenVertex> out, const CFrame* stop) {
  ProjectVertices<float>(a, b, cam, in, codes, out, stop, Flavour::K3dn);
}

void GeomProjectCameraVerticesFpu(const CCamera& cam, std::span<const GeomCameraVertex> in,
                                  std::span<const uint8_t> codes, std::span<GeomScreenVertex> out) {
  ProjectCamera<double>(cam, in, codes, out, Flavour::Fpu);
}
void GeomProjectCameraVertices3dn(const CCamera& cam, std::span<const GeomCameraVertex> in,
                                  std::span<const uint8_t> codes, std::span<GeomScreenVertex> out) {
  ProjectCamera<float>(cam, in, codes, out, Flavour::K3dn);
}

void GeomProjectCameraVerticesSse(const CCamera& cam, std::span<const GeomCameraVertex> in,
                                  std::span<const uint8_t> codes, std::span<GeomScreenVertex> out) {
  CopyCamera(cam);
  // Rounded down to an even count because each step reads two records: 5 records give 4. A caller
  // with an odd count needs a padding record in all three spans for its last vertex to be
  // projected.
  const size_t n = std::min({in.size(), out.size(), codes.size()}) & ~size_t{1};
  const __m128 focal = _mm_setr_ps(cam.focalX, cam.focalY, cam.focalX, cam.focalY);
  const __m128 centre = _mm_setr_ps(cam.centerX, cam.centerY, cam.centerX, cam.centerY);
  for (size_t i = 0; i < n; i += 2) {
    // Skips only when neither vertex qualifies. Otherwise the output record of a non-qualifying
    // partner is overwritten too, so its content must not be relied on.
    if (((codes[i] & 0x90) != 0x80) && ((codes[i + 1] & 0x90) != 0x80)) continue;
    // Each z fills two lanes, so one reciprocal estimate serves both x and y of its vertex; lanes
    // 0 and 2 then hold the two invZ values.
    const __m128 z = _mm_setr_ps(in[i].z, in[i].z, in[i + 1].z, in[i + 1].z);
    const __m128 r = _mm_rcp_ps(z);
    const __m128 xy = _mm_setr_ps(in[i].x, in[i].y, in[i + 1].x, in[i + 1].y);
    alignas(16) float s[4];
    alignas(16) float rr[4];
    _mm_store_ps(s, _mm_add_ps(centre, _mm_mul_ps(_mm_mul_ps(focal, xy), r)));
    _mm_store_ps(rr, r);
    for (int k = 0; k < 2; ++k) {
      GeomScreenVertex& o = out[i + k];
      o.x = s[2 * k];
      o.y = s[2 * k + 1];
      o.invZ = rr[2 * k];
      o.depth = cam.depthScale - cam.depthOffset * rr[2 * k];
    }
  }
}
