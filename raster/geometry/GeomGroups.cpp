/*
 * Four-lane SSE vertex work: camera transform with outcodes, projection to screen, and repacking
 * of single vertices into groups. Work runs in steps of eight vertices, that is two groups of four
 * lanes and eight code bytes, and counts are cut to what the arrays hold. One path clips or
 * projects mesh groups through a relative transform of two frames; the other transforms single
 * vertices, transposes the groups holding a Used vertex and projects those. Camera constants are
 * shared through GeomState(), which the stored-projection calls reuse from earlier work. The
 * scalar twins follow the same arithmetic one lane at a time.
 */
#include "raster/geometry/GeomGroups.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "panorama/Camera.h"
#include "panorama/Frame.h"

// Spare lanes repeat the last vertex, so they add no outcode of their own to the AND and OR folded
// over a mesh. With 10 vertices in two steps there are 16 lanes, and lanes 10 to 15 all hold
// vertex 9.
void GeomMeshGroups::Assign(std::span<const GeomMeshVertex> vertices) {
  vertices_ = vertices.size();
  groups_.assign(GeomStepsFor(vertices.size()) * 2, GeomGroup3{});
  for (size_t i = 0; i < groups_.size() * 4; ++i) {
    const GeomMeshVertex& v = vertices[std::min(i, vertices.size() - 1)];
    GeomGroup3& g = groups_[i / 4];
    g.x[i % 4] = v.x;
    g.y[i % 4] = v.y;
    g.z[i % 4] = v.z;
  }
}

// Vertex i sits in lane i % 4 of group i / 4, so vertex 6 is lane 2 of group 1. The index is not
// checked; i must stay below four times the group count.
GeomMeshVertex GeomGroupVertex(std::span<const GeomGroup3> groups, size_t i) {
  const GeomGroup3& g = groups[i / 4];
  return {g.x[i % 4], g.y[i % 4], g.z[i % 4]};
}

namespace {

// Limits the work to whole steps that fit every array. For 3 steps, 5 input groups, 8 output
// groups and 24 codes the result is min(3, 2, 4, 3) = 2.
size_t StepsHeld(size_t steps, size_t inGroups, size_t outGroups, size_t codes) {
  return std::min({steps, inGroups / 2, outGroups / 2, codes / 8});
}

// Lane-wise camera-space transform, in the order of the one-vertex form: (m0 x + m1 y) + m2 z + t.
struct Rows {
  __m128 m[9];
  __m128 t[3];
  explicit Rows(const GeomRelative& r) {
    for (int i = 0; i < 9; ++i) m[i] = _mm_set1_ps(r.m[i]);
    for (int i = 0; i < 3; ++i) t[i] = _mm_set1_ps(r.t[i]);
  }
  // Float addition is not associative, so this grouping must stay the same as in RowScalar for the
  // two forms to round alike.
  __m128 Row(int k, __m128 x, __m128 y, __m128 z) const {
    __m128 c = _mm_add_ps(_mm_mul_ps(m[3 * k], x), _mm_mul_ps(m[3 * k + 1], y));
    return _mm_add_ps(_mm_add_ps(c, _mm_mul_ps(m[3 * k + 2], z)), t[k]);
  }
};

float RowScalar(const GeomRelative& r, int k, float x, float y, float z) {
  float c = r.m[3 * k] * x + r.m[3 * k + 1] * y;
  return (c + r.m[3 * k + 2] * z) + r.t[k];
}

// Bits of a < slope x z (or a > slope x z) over four lanes, the product taken exactly in double
// as GeomOutcode does.
template <bool kGreater>
int CompareWithSlope(__m128 a, double slope, __m128 z) {
  const __m128d s = _mm_set1_pd(slope);
  auto cmp = [](__m128d x, __m128d y) { return kGreater ? _mm_cmpgt_pd(x, y) : _mm_cmplt_pd(x, y); };
  // Each double compare covers two lanes; movehl brings lanes 2 and 3 down for the second one. If
  // lanes 0 and 3 pass, lo is 1 and hi is 2, giving 1 | 2 << 2 = 9. A NaN lane compares false and
  // sets no bit.
  const int lo = _mm_movemask_pd(cmp(_mm_cvtps_pd(a), _mm_mul_pd(s, _mm_cvtps_pd(z))));
  const int hi = _mm_movemask_pd(cmp(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_mul_pd(s, _mm_cvtps_pd(_mm_movehl_ps(z, z)))));
  return lo | hi << 2;
}

// Eight bytes, byte k = bit k of mask, moved up to the outcode bit.
uint64_t Expand(int mask, int bit) {
  uint64_t row;
  // The mask indexes the table directly and must lie in 0 to 255. Row bytes are 0 or 1, so a shift
  // of up to 5 stays inside each byte: mask 5 with bit 3 leaves 8 in bytes 0 and 2.
  std::memcpy(&row, BitExpandTable[static_cast<size_t>(mask)].data(), 8);
  return row << bit;
}

// Reduces eight per-vertex accumulators to one pair of codes. A nonzero AND means all the vertices
// lie outside one common plane; a zero OR means none is outside any. With no vertices the AND is
// forced to 0, so an empty batch does not read as wholly outside.
GeomClipResult Fold(uint64_t andBytes, uint64_t orBytes, bool any) {
  GeomClipResult res;
  if (!any) {
    res.andCodes = 0;
    return res;
  }
  for (int k = 0; k < 8; ++k) {
    res.andCodes &= static_cast<uint8_t>(andBytes >> (8 * k));
    res.orCodes |= static_cast<uint8_t>(orBytes >> (8 * k));
  }
  return res;
}

// Tests the Used bit alone and ignores outcode bits in the same byte. Callers bound g by
// codes.size() / 4, which keeps the four reads in range.
bool AnyUsed(std::span<const uint8_t> codes, size_t g) {
  for (size_t k = 0; k < 4; ++k) {
    if (codes[4 * g + k] & Used) return true;
  }
  return false;
}

// Projects every lane without consulting codes. No focal length is applied here, so the first two
// rows of p must already carry it, and the centre and depth constants must be in
// GeomState().camera beforehand.
void ProjectGroups(const GeomRelative& p, std::span<const GeomGroup3> in, std::span<GeomScreenGroup> out,
                   size_t steps) {
  const GeomCameraConsts& c = GeomState().camera;
  const Rows rows(p);
  const __m128 cx = _mm_set1_ps(c.centerX), cy = _mm_set1_ps(c.centerY);
  const __m128 ds = _mm_set1_ps(c.depthScale), dof = _mm_set1_ps(c.depthOffset);
  // Clearing the low bit rounds a group count down to whole steps: 5 groups count as 4.
  const size_t n = std::min({steps * 2, in.size() & ~size_t{1}, out.size() & ~size_t{1}});
  for (size_t g = 0; g < n; ++g) {
    // These loads and the stores below are the aligned kind, so groups must start on 16-byte
    // boundaries.
    const __m128 x = _mm_load_ps(in[g].x), y = _mm_load_ps(in[g].y), z = _mm_load_ps(in[g].z);
    // The reciprocal is the fast estimate, good to about 12 bits, and is shared by x, y, depth and
    // invZ so that they agree with each other.
    const __m128 r = _mm_rcp_ps(rows.Row(2, x, y, z));
    _mm_store_ps(out[g].x, _mm_add_ps(cx, _mm_mul_ps(rows.Row(0, x, y, z), r)));
    _mm_store_ps(out[g].y, _mm_add_ps(cy, _mm_mul_ps(rows.Row(1, x, y, z), r)));
    // Depth is linear in 1/z: with depthScale 1, depthOffset 2 and z 4, r is about 0.25 and depth
    // about 0.5.
    _mm_store_ps(out[g].depth, _mm_sub_ps(ds, _mm_mul_ps(dof, r)));
    _mm_store_ps(out[g].invZ, r);
  }
}

void ProjectGroupsScalar(const GeomRelative& p, std::span<const GeomGroup3> in, std::span<GeomScreenGroup> out,
                         size_t steps) {
  const GeomCameraConsts& c = GeomState().camera;
  const size_t n = std::min({steps * 2, in.size() & ~size_t{1}, out.size() & ~size_t{1}});
  for (size_t g = 0; g < n; ++g) {
    for (int k = 0; k < 4; ++k) {
      const float x = in[g].x[k], y = in[g].y[k], z = in[g].z[k];
      // GeomRecipSse stands where the vector form has _mm_rcp_ps; a plain 1 / z would be more
      // precise and give different pixels.
      const float r = GeomRecipSse(RowScalar(p, 2, x, y, z));
      out[g].x[k] = c.centerX + RowScalar(p, 0, x, y, z) * r;
      out[g].y[k] = c.centerY + RowScalar(p, 1, x, y, z) * r;
      out[g].depth[k] = c.depthScale - c.depthOffset * r;
      out[g].invZ[k] = r;
    }
  }
}

}  // namespace

GeomClipResult GeomClipVerticesSse(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomGroup3> in,
                                   std::span<GeomGroup3> out, std::span<uint8_t> codes, size_t steps,
                                   const CFrame* stop) {
  const GeomRelative& rel = GeomRelativeOf(GeomFlavour::Sse, a, b, stop, false);
  GeomCopyCamera(cam);
  const GeomCameraConsts& c = GeomState().camera;
  const Rows rows(rel);
  // The limits are read from the shared camera state, so this has to follow GeomCopyCamera.
  const __m128 nearZ = _mm_set1_ps(c.nearZ), farZ = _mm_set1_ps(c.farZ);
  const size_t n = StepsHeld(steps, in.size(), out.size(), codes.size());
  // All ones and zero are the neutral starting values for AND and OR.
  uint64_t andBytes = ~uint64_t{0}, orBytes = 0;
  for (size_t s = 0; s < n; ++s) {
    // One mask per clip plane, where bit k belongs to vertex k of the step; the second group is
    // shifted into bits 4 to 7.
    int masks[6] = {};
    for (size_t h = 0; h < 2; ++h) {
      const GeomGroup3& g = in[2 * s + h];
      const __m128 x = _mm_load_ps(g.x), y = _mm_load_ps(g.y), z = _mm_load_ps(g.z);
      const __m128 cxv = rows.Row(0, x, y, z), cyv = rows.Row(1, x, y, z), czv = rows.Row(2, x, y, z);
      GeomGroup3& o = out[2 * s + h];
      _mm_store_ps(o.x, cxv);
      _mm_store_ps(o.y, cyv);
      _mm_store_ps(o.z, czv);
      const int shift = static_cast<int>(4 * h);
      masks[0] |= CompareWithSlope<false>(cxv, c.slopeLeft, czv) << shift;
      masks[1] |= CompareWithSlope<false>(cyv, c.slopeTop, czv) << shift;
      masks[2] |= CompareWithSlope<true>(cxv, c.slopeRight, czv) << shift;
      masks[3] |= CompareWithSlope<true>(cyv, c.slopeBottom, czv) << shift;
      // Both depth compares are strict, so a vertex exactly at nearZ or farZ counts as inside.
      masks[4] |= _mm_movemask_ps(_mm_cmplt_ps(czv, nearZ)) << shift;
      masks[5] |= _mm_movemask_ps(_mm_cmpgt_ps(czv, farZ)) << shift;
    }
    uint64_t bytes = 0;
    // Turns six masks by plane into eight codes by vertex. If vertex 5 is past slopeRight and
    // farZ, bit 5 is set in masks 2 and 5, and its byte becomes 4 | 32 = 36.
    for (int bit = 0; bit < 6; ++bit) bytes |= Expand(masks[bit], bit);
    // The whole byte is replaced, so Used marks set earlier are lost; marking has to come after
    // clipping.
    std::memcpy(&codes[8 * s], &bytes, 8);
    andBytes &= bytes;
    orBytes |= bytes;
  }
  return Fold(andBytes, orBytes, n != 0);
}

// Folds the codes as it goes instead of by packed bytes, and writes the same layout: lane k of
// group g has code 4 * g + k.
GeomClipResult GeomClipVerticesSseScalar(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomGroup3> in,
                                         std::span<GeomGroup3> out, std::span<uint8_t> codes, size_t steps,
                                         const CFrame* stop) {
  const GeomRelative& rel = GeomRelativeOf(GeomFlavour::Sse, a, b, stop, false);
  GeomCopyCamera(cam);
  const GeomCameraConsts& c = GeomState().camera;
  const size_t n = StepsHeld(steps, in.size(), out.size(), codes.size());
  GeomClipResult res;
  for (size_t g = 0; g < 2 * n; ++g) {
    for (int k = 0; k < 4; ++k) {
      const float x = in[g].x[k], y = in[g].y[k], z = in[g].z[k];
      out[g].x[k] = RowScalar(rel, 0, x, y, z);
      out[g].y[k] = RowScalar(rel, 1, x, y, z);
      out[g].z[k] = RowScalar(rel, 2, x, y, z);
      const uint8_t code = GeomOutcode(c, out[g].x[k], out[g].y[k], out[g].z[k]);
      codes[4 * g + static_cast<size_t>(k)] = code;
      res.andCodes &= code;
      res.orCodes |= code;
    }
  }
  // Same rule as in Fold: an empty batch must not look wholly outside.
  if (n == 0) res.andCodes = 0;
  return res;
}

void GeomProjectVerticesSse(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomGroup3> in,
                            std::span<GeomScreenGroup> out, size_t steps, const CFrame* stop) {
  // The projection is derived from the relative transform of the two frames, so that one is
  // obtained first.
  const GeomRelative& p =
      GeomProjectionOf(GeomFlavour::Sse, GeomRelativeOf(GeomFlavour::Sse, a, b, stop, false), cam);
  GeomCopyCamera(cam);
  ProjectGroups(p, in, out, steps);
}

void GeomProjectVerticesSseScalar(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomGroup3> in,
                                  std::span<GeomScreenGroup> out, size_t steps, const CFrame* stop) {
  const GeomRelative& p =
      GeomProjectionOf(GeomFlavour::Sse, GeomRelativeOf(GeomFlavour::Sse, a, b, stop, false), cam);
  GeomCopyCamera(cam);
  ProjectGroupsScalar(p, in, out, steps);
}

// Reprojects with the projection already held in the Sse state, needing neither frames nor camera.
// Returns false and leaves out untouched when the kGeomProjection flag is clear, in which case the
// caller must use the form that takes frames.
bool GeomProjectVerticesStoredSse(std::span<const GeomGroup3> in, std::span<GeomScreenGroup> out, size_t steps) {
  if ((GeomCacheFlags & kGeomProjection) == 0) return false;
  ProjectGroups(GeomState().sse.projection, in, out, steps);
  return true;
}

bool GeomProjectVerticesStoredSseScalar(std::span<const GeomGroup3> in, std::span<GeomScreenGroup> out,
                                        size_t steps) {
  if ((GeomCacheFlags & kGeomProjection) == 0) return false;
  ProjectGroupsScalar(GeomState().sse.projection, in, out, steps);
  return true;
}

void GeomTransformVerticesSse(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                              std::span<GeomCameraVertex> out, const CFrame* stop) {
  const GeomRelative& r = GeomRelativeOf(GeomFlavour::Sse, a, b, stop, false);
  GeomCopyCamera(cam);
  // The matrix is held by columns, so one vertex is a sum of three scaled columns plus t. The
  // fourth lane is 0 in the columns and 1 in t, which gives finite vertices a fourth component of
  // 1.
  const __m128 c0 = _mm_setr_ps(r.m[0], r.m[3], r.m[6], 0.0f);
  const __m128 c1 = _mm_setr_ps(r.m[1], r.m[4], r.m[7], 0.0f);
  const __m128 c2 = _mm_setr_ps(r.m[2], r.m[5], r.m[8], 0.0f);
  const __m128 t = _mm_setr_ps(r.t[0], r.t[1], r.t[2], 1.0f);
  const size_t n = std::min(in.size(), out.size());
  for (size_t i = 0; i < n; ++i) {
    __m128 c = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(in[i].x)), _mm_mul_ps(c1, _mm_set1_ps(in[i].y)));
    c = _mm_add_ps(_mm_add_ps(c, _mm_mul_ps(c2, _mm_set1_ps(in[i].z))), t);
    // Writes four floats starting at x, so the record must have room for the fourth component. The
    // store is unaligned and puts no demand on out.
    _mm_storeu_ps(&out[i].x, c);
  }
}

// Turns four vertex records into one group of x, y, z and w lanes. Groups without a Used vertex
// are skipped and keep their old contents in out. Vertices past the last full four are not
// handled: 10 vertices give 2 groups.
void GeomTransposeVerticesSse(std::span<const uint8_t> codes, std::span<const GeomCameraVertex> in,
                              std::span<GeomGroup4> out, size_t groups) {
  const size_t n = std::min({groups, codes.size() / 4, in.size() / 4, out.size()});
  // The test comes before the decrement, so the body sees n - 1 down to 0 and n = 0 runs nothing,
  // with no unsigned wrap inside the loop.
  for (size_t g = n; g-- > 0;) {
    if (!AnyUsed(codes, g)) continue;
    __m128 r0 = _mm_loadu_ps(&in[4 * g].x), r1 = _mm_loadu_ps(&in[4 * g + 1].x);
    __m128 r2 = _mm_loadu_ps(&in[4 * g + 2].x), r3 = _mm_loadu_ps(&in[4 * g + 3].x);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_store_ps(out[g].x, r0);
    _mm_store_ps(out[g].y, r1);
    _mm_store_ps(out[g].z, r2);
    _mm_store_ps(out[g].w, r3);
  }
}

void GeomTransposeVerticesSse(std::span<const uint8_t> codes, std::span<const GeomMeshVertex> in,
                              std::span<GeomGroup4> out, size_t groups) {
  const size_t n = std::min({groups, codes.size() / 4, in.size() / 4, out.size()});
  for (size_t g = n; g-- > 0;) {
    if (!AnyUsed(codes, g)) continue;
    // Records are 12 bytes: built lane by lane, never read past the last one.
    __m128 r[4];
    for (size_t k = 0; k < 4; ++k) r[k] = _mm_setr_ps(in[4 * g + k].x, in[4 * g + k].y, in[4 * g + k].z, 1.0f);
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    _mm_store_ps(out[g].x, r[0]);
    _mm_store_ps(out[g].y, r[1]);
    _mm_store_ps(out[g].z, r[2]);
    _mm_store_ps(out[g].w, r[3]);
  }
}

// Projects camera-space groups, so the focal lengths are applied here rather than taken from a
// projection matrix. Groups without a Used vertex keep their old screen values; in a group with
// one, all four lanes are written, so a lane's output means something only if its own vertex is
// wanted.
void GeomProjectCameraVerticesSse(const CCamera& cam, std::span<const GeomGroup4> in, std::span<const uint8_t> codes,
                                  std::span<GeomScreenGroup> out) {
  GeomCopyCamera(cam);
  const __m128 fx = _mm_set1_ps(cam.focalX), fy = _mm_set1_ps(cam.focalY);
  const __m128 cx = _mm_set1_ps(cam.centerX), cy = _mm_set1_ps(cam.centerY);
  const __m128 ds = _mm_set1_ps(cam.depthScale), dof = _mm_set1_ps(cam.depthOffset);
  const size_t n = std::min({in.size(), out.size(), codes.size() / 4});
  for (size_t g = 0; g < n; ++g) {
    if (!AnyUsed(codes, g)) continue;
    const __m128 r = _mm_rcp_ps(_mm_load_ps(in[g].z));
    _mm_store_ps(out[g].x, _mm_add_ps(cx, _mm_mul_ps(_mm_mul_ps(fx, _mm_load_ps(in[g].x)), r)));
    _mm_store_ps(out[g].y, _mm_add_ps(cy, _mm_mul_ps(_mm_mul_ps(fy, _mm_load_ps(in[g].y)), r)));
    _mm_store_ps(out[g].depth, _mm_sub_ps(ds, _mm_mul_ps(dof, r)));
    _mm_store_ps(out[g].invZ, r);
  }
}

void GeomProjectCameraVerticesSseScalar(const CCamera& cam, std::span<const GeomGroup4> in,
                                        std::span<const uint8_t> codes, std::span<GeomScreenGroup> out) {
  GeomCopyCamera(cam);
  const size_t n = std::min({in.size(), out.size(), codes.size() / 4});
  for (size_t g = 0; g < n; ++g) {
    if (!AnyUsed(codes, g)) continue;
    for (int k = 0; k < 4; ++k) {
      const float r = GeomRecipSse(in[g].z[k]);
      // The focal product is formed before the multiplication by r, as in the vector form, to keep
      // the rounding the same.
      out[g].x[k] = cam.centerX + (cam.focalX * in[g].x[k]) * r;
      out[g].y[k] = cam.centerY + (cam.focalY * in[g].y[k]) * r;
      out[g].depth[k] = cam.depthScale - cam.depthOffset * r;
      out[g].invZ[k] = r;
    }
  }
}
