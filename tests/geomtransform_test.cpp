// Relative transforms, clip outcodes and projections in every flavour.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "raster/geometry/GeomTransform.h"
#include "tests/support/FpuControl.h"

namespace {

using ClipFn = GeomClipResult (*)(CFrame&, CFrame&, const CCamera&, std::span<const GeomMeshVertex>,
                                  std::span<GeomCameraVertex>, std::span<uint8_t>, const CFrame*);
using RelFn = const GeomRelative& (*)(CFrame&, CFrame&, const CFrame*);
// One implementation under test; tolerance is the relative error its results may have, which the
// tests multiply by the size of the expected value.
struct Flavour {
  const char* name;
  ClipFn clip;
  RelFn relative;
  double tolerance;
};
// Fpu computes at full float precision, while the other two go through reciprocal estimates: 2^-13
// is about 0.00012 and 2^-11 about 0.00049.
const Flavour kFlavours[] = {{"Fpu", GeomClipVerticesFpu, GeomRelativeFpu, 1e-6},
                             {"3dn", GeomClipVertices3dn, GeomRelative3dn, std::ldexp(1.0, -13)},
                             {"Sse", GeomClipVerticesSse, GeomRelativeSse, std::ldexp(1.0, -11)}};

// A camera for a 640 by 480 viewport with depths from 1 to 100, and one object frame that the
// tests pass as both frames, so that mesh coordinates are already camera coordinates.
struct Rig {
  CCamera cam;
  CFrame object;
  Rig() {
    cam.SetViewport(CRectangle(0, 0, 639, 479));
    cam.SetCenter(320.0f, 240.0f);
    cam.SetNear(1.0f);
    cam.SetFar(100.0f);
    // Called after the viewport, centre, near and far are set, so that it works from their final
    // values.
    cam.UpdateFrustum();
    // The cached transform outlives a rig, so each new one starts by discarding what the previous
    // flavour or test left.
    GeomResetCache();
  }
};

TEST(GeomTransform, SameFrameIsIdentity) {
  for (const Flavour& fl : kFlavours) {
    SCOPED_TRACE(fl.name);
    Rig rig;
    const std::vector<GeomMeshVertex> in = {{1, 2, 3}, {-4, 0.5f, 7}};
    std::vector<GeomCameraVertex> out(2);
    std::vector<uint8_t> codes(2);
    fl.clip(rig.object, rig.object, rig.cam, in, out, codes, CFrame::Root);
    for (size_t i = 0; i < in.size(); ++i) {
      // Sse divides by the scale through its estimate.
      EXPECT_NEAR(out[i].x, in[i].x, std::fabs(in[i].x) * fl.tolerance);
      EXPECT_NEAR(out[i].y, in[i].y, std::fabs(in[i].y) * fl.tolerance);
      EXPECT_NEAR(out[i].z, in[i].z, std::fabs(in[i].z) * fl.tolerance);
    }
  }
}

TEST(GeomTransform, RelativeScaleAndCaching) {
  for (const Flavour& fl : kFlavours) {
    SCOPED_TRACE(fl.name);
    CFrame a, b;
    a.localScale = 1.5f;
    a.worldValid = 0;
    b.localScale = 3.0f;
    b.localPosition = CVector3(0, 0, 6);
    b.worldValid = 0;
    GeomResetCache();
    // The result takes points from b's space into a's: the scale is 3 / 1.5 = 2, and b's offset of
    // 6 shrinks to 6 / 1.5 = 4 in a's units.
    const GeomRelative& r = fl.relative(a, b, CFrame::Root);
    EXPECT_NEAR(r.scale, 2.0, 2.0 * fl.tolerance);
    EXPECT_NEAR(r.t[2], 4.0, 4.0 * fl.tolerance);
    // Reused until reset, whatever frames are passed.
    CFrame c;
    // Frame c against itself would give a scale of 1; getting the earlier 2 shows that the cache
    // does not look at the frames. Callers must reset it whenever they change frames.
    EXPECT_EQ(fl.relative(c, c, CFrame::Root).scale, r.scale);
    GeomResetCache();
    EXPECT_NEAR(fl.relative(c, c, CFrame::Root).scale, 1.0, fl.tolerance);
  }
}

TEST(GeomTransform, OutcodesAndResults) {
  for (const Flavour& fl : kFlavours) {
    SCOPED_TRACE(fl.name);
    Rig rig;
    const float n = rig.cam.nearZ;
    // The left plane passes through x = slopeLeft * z, so this is its x at depth 10, and twice
    // that at the same depth lies outside.
    const float left = rig.cam.slopeLeft * 10.0f;
    const std::vector<GeomMeshVertex> in = {
        {0, 0, n},                      // exactly at near: inside
        {0, 0, std::nextafter(n, 0.0f)},  // nearer
        {0, 0, 200},                    // far
        {left * 2.0f, 0, 10},           // left
        {0, 0, 10}};
    std::vector<GeomCameraVertex> out(in.size());
    std::vector<uint8_t> codes(in.size());
    const GeomClipResult res = fl.clip(rig.object, rig.object, rig.cam, in, out, codes, CFrame::Root);
    if (fl.clip != GeomClipVerticesSse) {  // Sse's scale estimate moves points off the plane
      EXPECT_EQ(codes[0], 0);
      // The largest float below near already gets the bit while near itself does not, so the
      // comparison is strict and has no slack.
      EXPECT_EQ(codes[1], OutNear);
    }
    EXPECT_EQ(codes[2], OutFar);
    EXPECT_EQ(codes[3], OutLeft);
    EXPECT_EQ(codes[4], 0);
    // Some vertices are inside, so no bit is common to all codes and the list cannot be rejected
    // as a whole.
    EXPECT_EQ(res.andCodes, 0);
    // Masked to these two bits because the near bit may differ for Sse, whose estimate can move
    // the first two vertices across the plane.
    EXPECT_EQ(res.orCodes & (OutFar | OutLeft), OutFar | OutLeft);
    // All left of the frustum.
    const std::vector<GeomMeshVertex> lefts = {{left * 2.0f, 0, 10}, {left * 3.0f, 1, 10}};
    const GeomClipResult all =
        fl.clip(rig.object, rig.object, rig.cam, lefts, std::span(out).first(2), std::span(codes).first(2),
                CFrame::Root);
    // A bit left in andCodes means that every vertex is outside the same plane, so the whole list
    // can be dropped.
    EXPECT_NE(all.andCodes & OutLeft, 0);
    // Empty list: nothing read or written.
    const GeomClipResult none = fl.clip(rig.object, rig.object, rig.cam, {}, {}, {}, CFrame::Root);
    EXPECT_EQ(none.orCodes, 0);
  }
}

TEST(GeomTransform, ProjectionsAgreeAndKeepUnusedRecords) {
  Rig rig;
  const std::vector<GeomMeshVertex> in = {{1, -2, 5}, {3, 3, 40}, {0, 0, 2}};
  // The middle vertex lacks Used, so its output record must keep the fill value.
  const std::vector<uint8_t> codes = {Used, 0, Used};
  using ProjFn = void (*)(CFrame&, CFrame&, const CCamera&, std::span<const GeomMeshVertex>,
                          std::span<const uint8_t>, std::span<GeomScreenVertex>, const CFrame*);
  const std::pair<ProjFn, double> fns[] = {{GeomProjectVerticesFpu, 1e-6},
                                           {GeomProjectVertices3dn, std::ldexp(1.0, -13)}};
  // The 3DNow registers are shared with the x87 stack, so a projection that did not clean up after
  // itself could show in this comparison.
  const FpuControlSnapshot env;
  for (auto [fn, tol] : fns) {
    // Twice: the second call must not scale by the focal lengths again.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<GeomScreenVertex> out(3, GeomScreenVertex{-7, -7, -7, -7});
      fn(rig.object, rig.object, rig.cam, in, codes, out, CFrame::Root);
      for (size_t i : {size_t{0}, size_t{2}}) {
        // Vertex 0 has z = 5, so r is 0.2, and its screen position is 320 + 0.2 * focalX by 240 -
        // 0.4 * focalY.
        const double r = 1.0 / in[i].z;
        // 700 stands for the size of a screen coordinate and turns the relative tolerance into
        // pixels: about 0.0007 for Fpu and 0.085 for 3dn.
        EXPECT_NEAR(out[i].x, rig.cam.centerX + rig.cam.focalX * in[i].x * r, 700 * tol);
        EXPECT_NEAR(out[i].y, rig.cam.centerY + rig.cam.focalY * in[i].y * r, 700 * tol);
        EXPECT_NEAR(out[i].invZ, r, r * tol);
        EXPECT_NEAR(out[i].depth, rig.cam.depthScale - rig.cam.depthOffset * r, 4 * tol);
      }
      EXPECT_EQ(out[1].x, -7.0f);
    }
    // A clip after the projection sees the camera-space matrix.
    std::vector<GeomCameraVertex> cv(3);
    std::vector<uint8_t> cc(3);
    // No reset comes before this call on purpose: it has to reuse the transform the projection
    // left in the cache. Had the focal lengths been stored into it, x would come out as focalX
    // instead of 1.
    GeomClipVerticesFpu(rig.object, rig.object, rig.cam, in, cv, cc, CFrame::Root);
    EXPECT_EQ(cv[0].x, 1.0f);
    // Both flavours share one rig here, so the cache is cleared by hand to make the next one
    // compute its own transform.
    GeomResetCache();
  }
  EXPECT_TRUE(env.Unchanged());
}

TEST(GeomTransform, DepthRunsFromNearToFar) {
  Rig rig;
  // The depths are near, far, halfway between eye and near, and the eye itself, where 1 / z has no
  // finite value.
  const std::vector<GeomCameraVertex> in = {{0, 0, 1, 1}, {0, 0, 100, 1}, {0, 0, 0.5f, 1}, {0, 0, 0, 1}};
  // Written by hand because no clip runs here; Used alone is not enough for projection when
  // OutNear is set as well.
  const std::vector<uint8_t> codes = {Used, Used, Used | OutNear, Used | OutNear};
  std::vector<GeomScreenVertex> out(4, GeomScreenVertex{9, 9, 9, 9});
  GeomProjectCameraVerticesFpu(rig.cam, in, codes, out);
  // Depth is depthScale - depthOffset / z. For 0 at z = 1 and 1 at z = 100 both factors must be
  // 100 / 99, about 1.0101, so depth is not linear in z: z = 5 already gives about 0.81.
  EXPECT_NEAR(out[0].depth, 0.0, 1e-6);
  EXPECT_NEAR(out[1].depth, 1.0, 1e-6);
  EXPECT_EQ(out[2].x, 9.0f);  // near-clipped vertices are left alone
  EXPECT_EQ(out[3].x, 9.0f);
  std::vector<GeomScreenVertex> sse(4, GeomScreenVertex{9, 9, 9, 9});
  GeomProjectCameraVerticesSse(rig.cam, in, codes, sse);
  EXPECT_NEAR(sse[0].x, out[0].x, 1.0);
  // The expected 1 / 100 may be off by 2^-11 of itself, about 0.000005.
  EXPECT_NEAR(sse[1].invZ, 0.01, 0.01 * std::ldexp(1.0, -11));
  EXPECT_EQ(sse[2].x, 9.0f);  // neither of the second pair qualifies
}

}  // namespace
