// The SSE four-vertex-group forms against their scalar twins and the one-vertex forms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/Cpu.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "raster/geometry/GeomGroups.h"
#include "tests/support/FpuControl.h"

namespace {

// Checks the SSE routines that work on groups of four vertices, two groups to a step, against
// scalar twins and against the one-vertex forms. A mesh is packed into padded groups, run through
// clipping, projection or transposition, and compared bit for bit with the twin; only checks
// against separately computed projections allow a tolerance. The routines share a stored transform
// and projection that outlive a call, so building a rig resets them, and the order of calls within
// a test matters.
struct Rig {
  CCamera cam;
  CFrame camFrame, object;
  Rig() {
    cam.SetViewport(CRectangle(0, 0, 639, 479));
    cam.SetCenter(320.0f, 240.0f);
    cam.SetNear(1.0f);
    cam.SetFar(100.0f);
    cam.UpdateFrustum();
    object.localOrientation = CQuaternion(CVector3(0.3f, 1, 0.2f), 0.7f);
    object.localPosition = CVector3(0.5f, -0.25f, 20.0f);
    object.localScale = 1.25f;
    // Cleared after the local fields are set; the projection test does the same when it moves the
    // object.
    object.worldValid = 0;
    GeomStartup(kCpuSse);
    // The stored transform is not part of the rig, so without this a test could start with one
    // left by an earlier test.
    GeomResetCache();
  }
};

// The seed makes a failing mesh repeatable. Coordinates reach 30 either way and the object scales
// by 1.25 at z = 20, so points can fall behind the eye as well as in view.
std::vector<GeomMeshVertex> RandomMesh(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-30.0f, 30.0f);
  std::vector<GeomMeshVertex> v(n);
  for (auto& p : v) p = {d(rng), d(rng), d(rng)};
  return v;
}

// Compares bytes, not values: 0.0 and -0.0 differ, while identical NaNs match. The size check
// comes first so that memcmp cannot read past the shorter vector. T must have no padding bytes, as
// their content would count too.
template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(GeomGroups, PaddingRepeatsTheLastVertex) {
  const std::vector<GeomMeshVertex> mesh = RandomMesh(11, 1);
  const GeomMeshGroups groups(mesh);
  // Eleven vertices round up to two steps of eight, which is 16 lanes; lanes 11 to 15 hold copies
  // of vertex 10.
  EXPECT_EQ(groups.Steps(), 2u);
  EXPECT_EQ(groups.Lanes(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    const GeomMeshVertex v = GeomGroupVertex(groups.Groups(), i);
    const GeomMeshVertex& want = mesh[std::min<size_t>(i, 10)];
    EXPECT_EQ(v.x, want.x);
    EXPECT_EQ(v.z, want.z);
  }
  // Aligned SSE loads and stores fault on an address that is not a multiple of 16.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(groups.Groups().data()) % 16, 0u);
  // An empty mesh has no last vertex to repeat, so it must give no steps at all.
  EXPECT_EQ(GeomMeshGroups(std::vector<GeomMeshVertex>{}).Steps(), 0u);
}

TEST(GeomGroups, EightPerStepClipMatchesTwinAndOneVertexForm) {
  const FpuControlSnapshot env;
  // One vertex leaves seven padded lanes, 8 fill a step exactly, and 37 take five steps with three
  // padded lanes.
  for (size_t count : {size_t{1}, size_t{8}, size_t{37}}) {
    SCOPED_TRACE(count);
    Rig rig;
    const std::vector<GeomMeshVertex> mesh = RandomMesh(count, static_cast<uint32_t>(count));
    const GeomMeshGroups in(mesh);
    std::vector<GeomGroup3> out(in.Groups().size()), twin(in.Groups().size());
    std::vector<uint8_t> codes(in.Lanes()), twinCodes(in.Lanes());
    const GeomClipResult r =
        GeomClipVerticesSse(rig.camFrame, rig.object, rig.cam, in.Groups(), out, codes, in.Steps(), CFrame::Root);
    const GeomClipResult t = GeomClipVerticesSseScalar(rig.camFrame, rig.object, rig.cam, in.Groups(), twin,
                                                       twinCodes, in.Steps(), CFrame::Root);
    EXPECT_TRUE(SameBits(out, twin));
    EXPECT_EQ(codes, twinCodes);
    EXPECT_EQ(r.andCodes, t.andCodes);
    EXPECT_EQ(r.orCodes, t.orCodes);
    // The one-vertex form on the same stored transform gives the same points and codes.
    std::vector<GeomCameraVertex> one(count);
    std::vector<uint8_t> oneCodes(count);
    const GeomClipResult o =
        GeomClipVerticesSse(rig.camFrame, rig.object, rig.cam, mesh, one, oneCodes, CFrame::Root);
    for (size_t i = 0; i < count; ++i) {
      // Vertex i sits in group i / 4, lane i % 4: vertex 36 is lane 0 of group 9. The loop stops
      // at count because the one-vertex form has no padded lanes.
      EXPECT_EQ(one[i].x, out[i / 4].x[i % 4]);
      EXPECT_EQ(one[i].z, out[i / 4].z[i % 4]);
      EXPECT_EQ(oneCodes[i], codes[i]);
    }
    // Repeating a code that is already present alters neither an AND nor an OR. Padding with a
    // vertex of code 0 would clear the AND.
    EXPECT_EQ(o.andCodes, r.andCodes);  // padding changes neither result
    EXPECT_EQ(o.orCodes, r.orCodes);
  }
  EXPECT_TRUE(env.Unchanged());
}

TEST(GeomGroups, ClipCountsOnlyWholeStepsHeld) {
  Rig rig;
  const GeomMeshGroups in(RandomMesh(16, 5));
  std::vector<GeomGroup3> out(4);
  std::vector<uint8_t> codes(12, 0xEE);  // room for one step only
  // The output holds four groups, enough for two steps, so the codes array is what limits the run.
  // Its last four entries would fit one more group but not a whole step, and stay untouched.
  GeomClipVerticesSse(rig.camFrame, rig.object, rig.cam, in.Groups(), out, codes, 99, CFrame::Root);
  for (size_t i = 8; i < 12; ++i) EXPECT_EQ(codes[i], 0xEE);
  // With no steps the AND must be 0 too, not the all-ones value an AND usually starts from, which
  // would read as every vertex outside.
  const GeomClipResult none = GeomClipVerticesSse(rig.camFrame, rig.object, rig.cam, in.Groups(), out, codes, 0,
                                                  CFrame::Root);
  EXPECT_EQ(none.andCodes, 0);
  EXPECT_EQ(none.orCodes, 0);
}

TEST(GeomGroups, ProjectionGroupsMatchTwinAndSecondEntry) {
  Rig rig;
  std::vector<GeomMeshVertex> mesh = RandomMesh(16, 9);
  for (auto& v : mesh) v.z = std::fabs(v.z) + 2.0f;  // in front
  const GeomMeshGroups in(mesh);
  std::vector<GeomScreenGroup> out(4), twin(4), again(4);
  // Has to run before the first projection, while the store is still empty from the rig's reset.
  EXPECT_FALSE(GeomProjectVerticesStoredSse(in.Groups(), again, 2));  // nothing stored yet
  GeomProjectVerticesSse(rig.camFrame, rig.object, rig.cam, in.Groups(), out, 2, CFrame::Root);
  GeomProjectVerticesSseScalar(rig.camFrame, rig.object, rig.cam, in.Groups(), twin, 2, CFrame::Root);
  EXPECT_TRUE(SameBits(out, twin));
  // The second entry reuses the stored projection whatever frames moved since.
  rig.object.localPosition = CVector3(100, 100, 100);
  // A form that read the frame again would now project other points, so equal bits below show that
  // the stored projection was used.
  rig.object.worldValid = 0;
  ASSERT_TRUE(GeomProjectVerticesStoredSse(in.Groups(), again, 2));
  EXPECT_TRUE(SameBits(out, again));
  std::vector<GeomScreenGroup> twinAgain(4);
  ASSERT_TRUE(GeomProjectVerticesStoredSseScalar(in.Groups(), twinAgain, 2));
  EXPECT_TRUE(SameBits(out, twinAgain));
  // Against the double-precision projection of the one-vertex clip's camera-space points.
  std::vector<GeomCameraVertex> cv(16);
  std::vector<uint8_t> codes(16);
  // The object has moved, yet the comparison needs points from its old position. It holds only
  // because nothing resets the stored transform in between; a GeomResetCache here would break it.
  GeomClipVerticesSse(rig.camFrame, rig.object, rig.cam, mesh, cv, codes, CFrame::Root);
  for (size_t i = 0; i < 16; ++i) {
    const double r = 1.0 / cv[i].z;
    const double x = rig.cam.centerX + rig.cam.focalX * cv[i].x * r;
    // The bounds are mostly relative, which leaves room for an approximate reciprocal: at x = 640
    // the allowance is 0.01 + 0.625 pixels.
    EXPECT_NEAR(out[i / 4].x[i % 4], x, 1e-2 + std::fabs(x) * std::ldexp(1.0, -10));
    EXPECT_NEAR(out[i / 4].invZ[i % 4], r, r * std::ldexp(1.0, -11));
  }
}

TEST(GeomGroups, TransposeAndGroupProjectionSkipUnusedGroups) {
  Rig rig;
  std::vector<GeomCameraVertex> recs(8);
  std::vector<GeomMeshVertex> mesh(8);
  for (size_t i = 0; i < 8; ++i) {
    const float f = static_cast<float>(i);
    // Each value tells its vertex and its field, so a swapped lane or row shows up: 21 can only be
    // z of vertex 1.
    recs[i] = {f, f + 10, f + 20, f + 30};
    mesh[i] = {f, f + 10, f + 20};
  }
  // One Used vertex, number 2, is enough to have all four lanes of group 0 processed; group 1 has
  // none.
  const std::vector<uint8_t> codes = {0, 0, Used, 0, 0, 0, 0, 0};
  std::vector<GeomGroup4> g16(2), g12(2);
  // A fill pattern that the transpose cannot produce from these inputs, so a write to the skipped
  // group would be seen.
  std::memset(g16.data(), 0x7F, sizeof(GeomGroup4) * 2);
  std::memset(g12.data(), 0x7F, sizeof(GeomGroup4) * 2);
  GeomTransposeVerticesSse(codes, recs, g16, 2);
  GeomTransposeVerticesSse(codes, mesh, g12, 2);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(g16[0].x[k], k);
    EXPECT_EQ(g16[0].y[k], k + 10);
    EXPECT_EQ(g16[0].w[k], k + 30);
    EXPECT_EQ(g12[0].z[k], k + 20);
    // Three-float vertices carry no w, so the transpose has to supply 1.
    EXPECT_EQ(g12[0].w[k], 1.0f);
  }
  EXPECT_EQ(std::bit_cast<uint32_t>(g16[1].x[0]), 0x7F7F7F7Fu);  // unused group untouched
  std::vector<GeomScreenGroup> s(2), twin(2);
  // Both outputs need the same starting bytes, since the bit comparison also covers the group that
  // neither form writes.
  std::memset(s.data(), 0, sizeof(GeomScreenGroup) * 2);
  std::memset(twin.data(), 0, sizeof(GeomScreenGroup) * 2);
  GeomProjectCameraVerticesSse(rig.cam, g16, codes, s);
  GeomProjectCameraVerticesSseScalar(rig.cam, g16, codes, twin);
  EXPECT_TRUE(SameBits(s, twin));
  // Vertex 1 has x = 1 and z = 21, hence centerX + focalX / 21.
  EXPECT_NEAR(s[0].x[1], rig.cam.centerX + rig.cam.focalX * 1.0 / 21.0, 0.05);
  EXPECT_EQ(s[1].x[0], 0.0f);
  // Transform: the one-vertex clip's points with w = 1.
  std::vector<GeomCameraVertex> tv(8), cv(8);
  std::vector<uint8_t> cc(8);
  GeomTransformVerticesSse(rig.camFrame, rig.object, rig.cam, mesh, tv, CFrame::Root);
  GeomClipVerticesSse(rig.camFrame, rig.object, rig.cam, mesh, cv, cc, CFrame::Root);
  EXPECT_TRUE(SameBits(tv, cv));
}

}  // namespace
