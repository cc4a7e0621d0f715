/*
 * Finds the faces of a mesh that turn towards the eye, marks the vertices they use, and builds
 * smooth vertex normals. Culling goes either by stored face planes or by the winding of
 * camera-space vertices; the second way also writes the face normals that the vertex normal step
 * sums, so it has to run before it. Results travel in one flag per face and one code per vertex,
 * where the clipping forms expect the outside bits to be set already. The Fpu, 3dn and Sse forms
 * differ in precision and in border cases, so their results need not match exactly.
 */
#include "raster/geometry/GeomCull.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gfx/SqrtTables.h"

namespace {

// Selects the precision, the reciprocal root and the rule for a face seen edge on.
enum class Kind { Fpu, K3dn, Sse };

bool IndexesInside(const GeomFaceTriple& f, size_t vertices) {
  return f.i0 < vertices && f.i1 < vertices && f.i2 < vertices;
}

// The flag of a face that faces the eye, and the marks on its vertices.
uint8_t MarkVisible(const GeomFaceTriple& f, std::span<uint8_t> codes, bool clip) {
  // A face with an index beyond the codes is dropped before any code is touched.
  if (!IndexesInside(f, codes.size())) return Culled;
  // Without clipping the codes are overwritten, not added to, and a visible face has flag 0.
  if (!clip) {
    codes[f.i0] = Used;
    codes[f.i1] = Used;
    codes[f.i2] = Used;
    return 0;
  }
  // The AND keeps a plane bit only if all three vertices have it: 0x01, 0x03 and 0x01 leave 0x01
  // and the face goes, while 0x01, 0x02 and 0x04 leave 0 and it stays. A face dropped here leaves
  // its vertices unmarked.
  if ((codes[f.i0] & codes[f.i1] & codes[f.i2] & 0x3F) != 0) return Culled;  // all outside one plane
  codes[f.i0] |= Used;
  codes[f.i1] |= Used;
  codes[f.i2] |= Used;
  // The OR tells later steps which planes at least one vertex lies outside of.
  return static_cast<uint8_t>(Used | codes[f.i0] | codes[f.i1] | codes[f.i2]);
}

// The eye has to be given in the space of the planes. For a plane with normal (0, 0, 1) and d = 2,
// an eye at z 5 gives 5 and sees the face; at z 1 it gives 1 and the face is culled.
template <typename T>
void CullByPlane(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                 std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags, std::span<uint8_t> codes,
                 bool clip) {
  const size_t n = std::min({planes.size(), faces.size(), flags.size()});
  for (size_t i = 0; i < n; ++i) {
    // The end marker is a bit pattern in nx, so it is compared as bits, not as a number. The first
    // entry is not checked, and flags after the marker keep their old values.
    if (i > 0 && std::bit_cast<uint32_t>(planes[i].nx) == kGeomPlaneEnd) break;
    const GeomFacePlane& p = planes[i];
    flags[i] = Culled;
    const T dot = T(p.nx) * T(eye.x) + T(p.ny) * T(eye.y) + T(p.nz) * T(eye.z);
    // An eye exactly in the plane still sees the face here; the four-wide test of PlaneGroupMask
    // is strict and culls it.
    if (dot < T(p.d)) continue;  // turned away
    flags[i] = MarkVisible(faces[i], codes, clip);
  }
}

// Bit k set when face k of the group faces the eye: d < n . e.
int PlaneGroupMask(const GeomPlaneGroup& g, __m128 ex, __m128 ey, __m128 ez) {
  // Aligned loads: the groups must lie on 16 byte boundaries.
  __m128 dot = _mm_add_ps(_mm_mul_ps(_mm_load_ps(g.nx), ex), _mm_mul_ps(_mm_load_ps(g.ny), ey));
  dot = _mm_add_ps(dot, _mm_mul_ps(_mm_load_ps(g.nz), ez));
  return _mm_movemask_ps(_mm_cmplt_ps(_mm_load_ps(g.d), dot));
}

float Rsqrt(float v, Kind kind) {
  return kind == Kind::Fpu ? GeomRsqrtTable(v) : kind == Kind::K3dn ? GeomRsqrt3dn(v) : GeomRsqrtSse(v);
}

// The winding test of one face; writes the face normal record.
template <typename T>
bool FacesEye(const GeomCameraVertex& a, const GeomCameraVertex& b, const GeomCameraVertex& c,
              GeomFaceNormal& out, Kind kind) {
  // Cross product of the two edges from a. With the eye at the origin, a . n is negative when the
  // normal points back at it: (0,0,5), (0,1,5), (1,0,5) give n = (0,0,-1) and s = -5, so the face
  // is seen; with the last two swapped s is 5 and it is not.
  const T e1[3] = {T(b.x) - T(a.x), T(b.y) - T(a.y), T(b.z) - T(a.z)};
  const T e2[3] = {T(c.x) - T(a.x), T(c.y) - T(a.y), T(c.z) - T(a.z)};
  const T n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  // Written for faces turned away as well, not scaled to unit length: VertexNormals may need them
  // and does the scaling itself.
  out.x = static_cast<float>(n[0]);
  out.y = static_cast<float>(n[1]);
  out.z = static_cast<float>(n[2]);
  if (kind == Kind::K3dn) out.w = out.z;
  const T s = T(a.x) * n[0] + T(a.y) * n[1] + T(a.z) * n[2];
  // A face seen edge on (s = 0) counts as visible in the Fpu form. The float form goes by the sign
  // bit, so +0 is turned away and -0 is not.
  return kind == Kind::Fpu ? s <= 0 : std::signbit(s);
}

bool FacesEyeSse(const GeomCameraVertex& a, const GeomCameraVertex& b, const GeomCameraVertex& c,
                 GeomFaceNormal& out) {
  // The loads take the float after z too. Masking it off keeps whatever it holds out of the
  // normal's w.
  const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  const __m128 va = _mm_and_ps(_mm_loadu_ps(&a.x), keep);
  const __m128 e1 = _mm_sub_ps(_mm_and_ps(_mm_loadu_ps(&b.x), keep), va);
  const __m128 e2 = _mm_sub_ps(_mm_and_ps(_mm_loadu_ps(&c.x), keep), va);
  // The orders y, z, x and z, x, y of both edges let the cross product be done with two multiplies
  // and one subtraction.
  const __m128 e1yzx = _mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 e2yzx = _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 e1zxy = _mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 e2zxy = _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 n = _mm_and_ps(_mm_sub_ps(_mm_mul_ps(e1yzx, e2zxy), _mm_mul_ps(e1zxy, e2yzx)), keep);
  _mm_storeu_ps(&out.x, n);  // w = 0
  const __m128 p = _mm_mul_ps(va, n);
  // Adds x and y, then z, in the low lane only; the sign of that lane is the answer, as in the
  // float form of FacesEye.
  __m128 s = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
  s = _mm_add_ss(s, _mm_movehl_ps(p, p));
  return (_mm_movemask_ps(s) & 1) != 0;
}

// Four faces a turn: the twelve vertex records transposed into x, y and z rows, the cross products
// and triple products computed side by side (the same operations in the same order as the one-face
// form), the signs read as one mask. Groups with an index outside the vertices take the one-face
// form.
void CullByNormalSse(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                     std::span<GeomFaceNormal> normals, std::span<uint8_t> flags, std::span<uint8_t> codes,
                     bool clip) {
  const size_t limit = std::min({faces.size(), normals.size(), flags.size()});
  // Counts the faces up to the end marker first, so that the groups below need no check for it.
  // The first face is not taken for a marker.
  size_t n = 0;
  while (n < limit && !(n > 0 && faces[n].i0 == kGeomFaceEnd)) ++n;
  // A vertex needs both a position and a code to be used.
  const size_t vertexCount = std::min(vertices.size(), codes.size());
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    bool inside = true;
    for (size_t k = 0; k < 4; ++k) inside = inside && IndexesInside(faces[i + k], vertexCount);
    // Hands this group and all faces after it to the loop below, which drops only the faces with
    // bad indices.
    if (!inside) break;
    __m128 r[3][4];
    for (size_t k = 0; k < 4; ++k) {
      const GeomFaceTriple& f = faces[i + k];
      r[0][k] = _mm_loadu_ps(&vertices[f.i0].x);
      r[1][k] = _mm_loadu_ps(&vertices[f.i1].x);
      r[2][k] = _mm_loadu_ps(&vertices[f.i2].x);
    }
    // Afterwards r[v][0] holds the x of corner v for all four faces, r[v][1] the y and r[v][2] the
    // z.
    for (auto& q : r) _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);  // rows x, y, z, w
    const __m128 e1x = _mm_sub_ps(r[1][0], r[0][0]), e1y = _mm_sub_ps(r[1][1], r[0][1]),
                 e1z = _mm_sub_ps(r[1][2], r[0][2]);
    const __m128 e2x = _mm_sub_ps(r[2][0], r[0][0]), e2y = _mm_sub_ps(r[2][1], r[0][1]),
                 e2z = _mm_sub_ps(r[2][2], r[0][2]);
    __m128 nx = _mm_sub_ps(_mm_mul_ps(e1y, e2z), _mm_mul_ps(e1z, e2y));
    __m128 ny = _mm_sub_ps(_mm_mul_ps(e1z, e2x), _mm_mul_ps(e1x, e2z));
    __m128 nz = _mm_sub_ps(_mm_mul_ps(e1x, e2y), _mm_mul_ps(e1y, e2x));
    __m128 sv = _mm_add_ps(_mm_mul_ps(r[0][0], nx), _mm_mul_ps(r[0][1], ny));
    sv = _mm_add_ps(sv, _mm_mul_ps(r[0][2], nz));
    const int mask = _mm_movemask_ps(sv);
    __m128 nw = _mm_setzero_ps();
    // Turned back from rows into one record per face, with w = 0 from the zero row.
    _MM_TRANSPOSE4_PS(nx, ny, nz, nw);
    _mm_storeu_ps(&normals[i].x, nx);
    _mm_storeu_ps(&normals[i + 1].x, ny);
    _mm_storeu_ps(&normals[i + 2].x, nz);
    _mm_storeu_ps(&normals[i + 3].x, nw);
    // Bit k is the sign of face k. Marking goes face by face, since faces of one group can share
    // vertices.
    for (size_t k = 0; k < 4; ++k) flags[i + k] = (mask >> k) & 1 ? MarkVisible(faces[i + k], codes, clip) : Culled;
  }
  // The last one to three faces, or everything left after a group with a bad index.
  for (; i < n; ++i) {
    const GeomFaceTriple& f = faces[i];
    flags[i] = Culled;
    if (!IndexesInside(f, vertexCount)) continue;
    if (FacesEyeSse(vertices[f.i0], vertices[f.i1], vertices[f.i2], normals[i])) flags[i] = MarkVisible(f, codes, clip);
  }
}

void CullByNormal(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                  std::span<GeomFaceNormal> normals, std::span<uint8_t> flags, std::span<uint8_t> codes, bool clip,
                  Kind kind) {
  const size_t n = std::min({faces.size(), normals.size(), flags.size()});
  const size_t vertexCount = std::min(vertices.size(), codes.size());
  for (size_t i = 0; i < n; ++i) {
    // The K3dn form heeds the end marker at the first face too, so it accepts an empty list that
    // holds just the marker; the others look from the second face on.
    if ((i > 0 || kind == Kind::K3dn) && faces[i].i0 == kGeomFaceEnd) break;
    const GeomFaceTriple& f = faces[i];
    flags[i] = Culled;
    // A face with a bad index stays Culled and its normal record is left unwritten.
    if (!IndexesInside(f, vertexCount)) continue;
    const GeomCameraVertex &a = vertices[f.i0], &b = vertices[f.i1], &c = vertices[f.i2];
    const bool visible = kind == Kind::Fpu    ? FacesEye<double>(a, b, c, normals[i], kind)
                         : kind == Kind::K3dn ? FacesEye<float>(a, b, c, normals[i], kind)
                                              : FacesEyeSse(a, b, c, normals[i]);
    if (visible) flags[i] = MarkVisible(f, codes, clip);
  }
}

// Two passes: add the unit normal of each face to its three vertices, then scale each sum to unit
// length. Faces along (1,0,0) and (0,1,0) sum to (1,1,0), which becomes about (0.707, 0.707, 0).
// The sums add to what the output holds, so it has to come in zeroed, marker included.
template <typename T>
void VertexNormals(std::span<const GeomFaceNormal> normals, std::span<const GeomFaceTriple> faces,
                   std::span<const uint8_t> flags, std::span<const uint8_t> codes, std::span<GeomVertexNormal> out,
                   Kind kind) {
  const size_t n = std::min({normals.size(), faces.size(), flags.size()});
  const size_t vertexCount = std::min(codes.size(), out.size());
  for (size_t i = 0; i < n && faces[i].i0 != kGeomFaceEnd; ++i) {
    const GeomFaceTriple& f = faces[i];
    if (!IndexesInside(f, vertexCount)) continue;
    // A face turned away still counts if a visible face uses one of its vertices; otherwise
    // normals along the outline would change as faces turn out of view.
    if ((flags[i] & Culled) && !((codes[f.i0] | codes[f.i1] | codes[f.i2]) & Used)) continue;
    const T x = normals[i].x, y = normals[i].y, z = normals[i].z;
    const T len2 = x * x + y * y + z * z;
    if (!(len2 > 0)) continue;  // a zero-length normal would poison the sums with infinities
    // Scaling each normal first gives large and small faces the same weight.
    const T k = Rsqrt(static_cast<float>(len2), kind);
    for (uint16_t v : {f.i0, f.i1, f.i2}) {
      GeomVertexNormal& o = out[v];
      o.x = static_cast<float>(T(o.x) + x * k);
      o.y = static_cast<float>(T(o.y) + y * k);
      o.z = static_cast<float>(T(o.z) + z * k);
      // Tells the second pass that this vertex got a normal; a marker of 0 is passed over there.
      o.marker = 0xFFFFFFFFu;
    }
  }
  for (size_t v = 0; v < out.size(); ++v) {
    GeomVertexNormal& o = out[v];
    if (o.marker == 0) continue;
    const T len2 = T(o.x) * T(o.x) + T(o.y) * T(o.y) + T(o.z) * T(o.z);
    if (!(len2 > 0)) continue;  // opposite normals cancelled out
    const T k = Rsqrt(static_cast<float>(len2), kind);
    o.x = static_cast<float>(T(o.x) * k);
    o.y = static_cast<float>(T(o.y) * k);
    o.z = static_cast<float>(T(o.z) * k);
  }
}

}  // namespace

// Builds 1 / sqrt(x) from the bits of x, which must be positive; VertexNormals checks that before
// calling. The exponent is negated and halved, and the table gives the mantissa. For x = 2 the
// exponent part comes out as 0.5, so the table has to supply about 1.414 for the result 0.707.
float GeomRsqrtTable(float x) {
  const uint32_t b = std::bit_cast<uint32_t>(x);
  // The low 23 bits of the constant are all ones, so subtracting the mantissa of x cannot borrow
  // from the exponent.
  const uint32_t exponent = ((0xBE7FFFFFu - b) >> 1) & 0x7F800000u;
  // The index is the lowest exponent bit and the top 11 mantissa bits: halving an odd exponent
  // leaves a factor of the square root of 2 that the table must cover.
  const uint32_t mantissa = uint32_t{GetSqrtTables().rsqrt[(b >> 12) & 0xFFFu]} << 7;
  return std::bit_cast<float>(exponent | mantissa);
}

// Clipping form: the codes must already hold each vertex's outside bits.
void GeomCullFacesByPlaneFpu(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                             std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                             std::span<uint8_t> codes) {
  CullByPlane<double>(eye, planes, faces, flags, codes, true);
}
void GeomCullFacesByPlane3dn(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                             std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                             std::span<uint8_t> codes) {
  CullByPlane<float>(eye, planes, faces, flags, codes, true);
}
// For meshes that need no clipping: codes of used vertices are replaced and visible faces get 0.
void GeomCullFacesByPlaneNoClipFpu(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                                   std::span<uint8_t> codes) {
  CullByPlane<double>(eye, planes, faces, flags, codes, false);
}
void GeomCullFacesByPlaneNoClip3dn(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                                   std::span<uint8_t> codes) {
  CullByPlane<float>(eye, planes, faces, flags, codes, false);
}

// Group g holds the planes of faces 4g to 4g + 3. The last group may be only partly in use, which
// the inner bound takes care of, and the end marker is looked for from the second group on.
void GeomCullFacesByPlaneSse(const GeomMeshVertex& eye, std::span<const GeomPlaneGroup> planes,
                             std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                             std::span<uint8_t> codes) {
  const __m128 ex = _mm_set1_ps(eye.x), ey = _mm_set1_ps(eye.y), ez = _mm_set1_ps(eye.z);
  const size_t faceCount = std::min(faces.size(), flags.size());
  for (size_t g = 0; g < planes.size() && 4 * g < faceCount; ++g) {
    if (g > 0 && std::bit_cast<uint32_t>(planes[g].nx[0]) == kGeomPlaneEnd) break;
    const int mask = PlaneGroupMask(planes[g], ex, ey, ez);
    for (size_t k = 0; k < 4 && 4 * g + k < faceCount; ++k) {
      const size_t i = 4 * g + k;
      flags[i] = (mask >> k) & 1 ? MarkVisible(faces[i], codes, true) : Culled;
    }
  }
}

// Goes by the given number of groups and looks for no end marker.
void GeomCullFacesByPlaneNoClipSse(const GeomMeshVertex& eye, std::span<const GeomPlaneGroup> planes,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                                   std::span<uint8_t> codes, size_t groups) {
  const __m128 ex = _mm_set1_ps(eye.x), ey = _mm_set1_ps(eye.y), ez = _mm_set1_ps(eye.z);
  // Whole groups only: with 10 faces at most two groups are done, and faces 8 and 9 keep their
  // flags.
  const size_t n = std::min({groups, planes.size(), faces.size() / 4, flags.size() / 4});
  for (size_t g = 0; g < n; ++g) {
    const int mask = PlaneGroupMask(planes[g], ex, ey, ez);
    uint32_t four;  // bytes 0 (visible) or Culled, all four at once
    std::memcpy(&four, BitExpandTable[static_cast<size_t>(mask)].data(), 4);
    // A table byte of 1 becomes 0x40 and then 0, visible; a byte of 0 becomes 0x40, Culled. Bytes
    // of 0 or 1 shifted by 6 do not spill into their neighbours.
    four = (four << 6) ^ 0x40404040u;
    std::memcpy(&flags[4 * g], &four, 4);
    for (size_t k = 0; k < 4; ++k) {
      // Marks the vertices, and puts Culled back if the face has a bad index.
      if ((mask >> k) & 1) flags[4 * g + k] = MarkVisible(faces[4 * g + k], codes, false);
    }
  }
}

void GeomCullFacesByNormalFpu(std::span<const GeomCameraVertex> v, std::span<const GeomFaceTriple> f,
                              std::span<GeomFaceNormal> n, std::span<uint8_t> flags, std::span<uint8_t> codes) {
  CullByNormal(v, f, n, flags, codes, true, Kind::Fpu);
}
void GeomCullFacesByNormal3dn(std::span<const GeomCameraVertex> v, std::span<const GeomFaceTriple> f,
                              std::span<GeomFaceNormal> n, std::span<uint8_t> flags, std::span<uint8_t> codes) {
  CullByNormal(v, f, n, flags, codes, true, Kind::K3dn);
}
// Takes the four-at-a-time path, where the Fpu and 3dn forms go face by face.
void GeomCullFacesByNormalSse(std::span<const GeomCameraVertex> v, std::span<const GeomFaceTriple> f,
                              std::span<GeomFaceNormal> n, std::span<uint8_t> flags, std::span<uint8_t> codes) {
  CullByNormalSse(v, f, n, flags, codes, true);
}
void GeomCullFacesByNormalNoClipFpu(std::span<const GeomCameraVertex> v, std::span<const GeomFaceTriple> f,
                                    std::span<GeomFaceNormal> n, std::span<uint8_t> flags,
                                    std::span<uint8_t> codes) {
  CullByNormal(v, f, n, flags, codes, false, Kind::Fpu);
}
void GeomCullFacesByNormalNoClip3dn(std::span<const GeomCameraVertex> v, std::span<const GeomFaceTriple> f,
                                    std::span<GeomFaceNormal> n, std::span<uint8_t> flags,
                                    std::span<uint8_t> codes) {
  CullByNormal(v, f, n, flags, codes, false, Kind::K3dn);
}
void GeomCullFacesByNormalNoClipSse(std::span<const GeomCameraVertex> v, std::span<const GeomFaceTriple> f,
                                    std::span<GeomFaceNormal> n, std::span<uint8_t> flags,
                                    std::span<uint8_t> codes) {
  CullByNormalSse(v, f, n, flags, codes, false);
}

// Needs the normals, flags and codes that a cull by normal left for the same faces.
void GeomVertexNormalsFpu(std::span<const GeomFaceNormal> normals, std::span<const GeomFaceTriple> faces,
                          std::span<const uint8_t> flags, std::span<const uint8_t> codes,
                          std::span<GeomVertexNormal> out) {
  VertexNormals<double>(normals, faces, flags, codes, out, Kind::Fpu);
}
void GeomVertexNormals3dn(std::span<const GeomFaceNormal> normals, std::span<const GeomFaceTriple> faces,
                          std::span<const uint8_t> flags, std::span<const uint8_t> codes,
                          std::span<GeomVertexNormal> out) {
  VertexNormals<float>(normals, faces, flags, codes, out, Kind::K3dn);
}
// Scalar float code like the 3dn form; only the reciprocal root differs.
void GeomVertexNormalsSse(std::span<const GeomFaceNormal> normals, std::span<const GeomFaceTriple> faces,
                          std::span<const uint8_t> flags, std::span<const uint8_t> codes,
                          std::span<GeomVertexNormal> out) {
  VertexNormals<float>(normals, faces, flags, codes, out, Kind::Sse);
}
