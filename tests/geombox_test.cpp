// Box tests against the frustum and the pyramid, and face occlusion, in every form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "raster/geometry/GeomBox.h"
#include "tests/support/FpuControl.h"

namespace {

// Runs four forms of the box clip and box occlusion tests, then the face occlusion forms, over one
// small scene and compares each result with a fixed expected value. A rig holds the camera, a 128
// by 128 depth buffer and the pyramid built from it. Box tests go in two steps: the clip call
// stores the box, and the occlusion call, which is given no box, works from what was stored. That
// store lies outside the rig, so it is reset before each new box.
constexpr uint32_t kW0 = 32;
constexpr uint32_t kSide = 4 * kW0;

// Clip and occlude are paired because occlude depends on what the clip before it stored; the tests
// keep to one pair at a time.
struct BoxForm {
  const char* name;
  GeomClipBoxFn clip;
  GeomOccludeBoxFn occlude;
};
const BoxForm kBoxForms[] = {{"Fpu", GeomClipBoxFpu, GeomOccludeBoxFpu},
                             {"3dn", GeomClipBox3dn, GeomOccludeBox3dn},
                             {"Sse", GeomClipBoxSse, GeomOccludeBoxSse},
                             {"SseRecords", GeomClipBoxSseRecords, GeomOccludeBoxSseRecords}};

struct Rig {
  CCamera cam;
  CFrame object;
  GeomPyramidStore pyramid;
  std::vector<uint8_t> depth = std::vector<uint8_t>(size_t{kSide} * kSide * 4, 0);
  Rig() {
    cam.SetFieldOfView(1.2f, 128, 128, 1, 1);
    cam.SetViewport(CRectangle(0, 0, kSide - 1, kSide - 1));
    cam.SetCenter(64.0f, 64.0f);
    cam.SetNear(1.0f);
    cam.SetFar(100.0f);
    EXPECT_TRUE(GeomPyramidFill(pyramid, kW0, kSide, kSide));
    Wall(0);
  }
  // A wall over the whole screen at camera distance z (0: nothing drawn).
  void Wall(float z) {
    // Depth is stored as 2^31 / z, so nearer means larger: z = 10 gives 214748364. A nonzero z
    // must be above 0.5, or the quotient no longer fits in 32 bits.
    const uint32_t v = z == 0 ? 0u : static_cast<uint32_t>(2147483648.0 / z);
    for (size_t i = 0; i < depth.size(); i += 4) std::memcpy(&depth[i], &v, 4);
    GeomPyramidUpdate(pyramid, depth, kSide * 4, GeomPyramidReduceSse, GeomPyramidBuildSse);
  }
  uint32_t Clip(const BoxForm& f, const GeomBox& box) {
    GeomResetCache();
    return f.clip(cam.frame, object, cam, box, CFrame::Root);
  }
};

// An axis-aligned cube with half-edge h; the value initialisation leaves the off-axis components
// zero. Box(0, 0, 100, 10) spans z 90 to 110 and so straddles the far plane at 100.
GeomBox Box(float cx, float cy, float cz, float h) {
  GeomBox b{};
  b.axis0[0] = h;
  b.axis1[1] = h;
  b.axis2[2] = h;
  b.centre[0] = cx, b.centre[1] = cy, b.centre[2] = cz;
  return b;
}

TEST(GeomBox, FrustumResults) {
  const FpuControlSnapshot env;
  for (const BoxForm& f : kBoxForms) {
    SCOPED_TRACE(f.name);
    Rig rig;
    EXPECT_EQ(rig.Clip(f, Box(0, 0, 20, 1)), 0u);
    EXPECT_EQ(rig.Clip(f, Box(0, 0, 150, 10)), Culled);
    EXPECT_EQ(rig.Clip(f, Box(0, 0, 100, 10)), OutFar);
    EXPECT_EQ(rig.Clip(f, Box(0, 0, 1.2f, 0.3f)), OutNear);
    EXPECT_EQ(rig.Clip(f, Box(-1000, 0, 20, 1)), Culled);
    EXPECT_EQ(rig.Clip(f, Box(0, 13.8f, 20, 1)), OutBottom);
    // Screen y grows downwards: +13.8 crosses the bottom plane above, and -13.8 crosses the top
    // one here.
    EXPECT_EQ(rig.Clip(f, Box(-13.8f, -13.8f, 20, 1.5f)), OutLeft | OutTop);
    // Stored until reset: a second call ignores the box it is given.
    EXPECT_EQ(f.clip(rig.cam.frame, rig.object, rig.cam, Box(0, 0, 20, 1), CFrame::Root), OutLeft | OutTop);
  }
  EXPECT_TRUE(env.Unchanged());
}

TEST(GeomBox, OcclusionAgainstTheWall) {
  for (const BoxForm& f : kBoxForms) {
    SCOPED_TRACE(f.name);
    Rig rig;
    rig.Wall(10);
    // The return value is dropped because the call is made for the box it stores. The nearest face
    // is at z = 19, behind the wall at 10.
    rig.Clip(f, Box(0, 0, 20, 1));
    EXPECT_EQ(f.occlude(rig.cam, rig.cam.viewport, rig.pyramid.record), 0u);  // behind the wall
    rig.Clip(f, Box(0, 0, 5, 1));
    EXPECT_EQ(f.occlude(rig.cam, rig.cam.viewport, rig.pyramid.record), 1u);  // in front of it
    rig.Wall(1.01f);  // a wall in front of everything
    rig.Clip(f, Box(0, 0, 2, 1));  // touches the near plane
    EXPECT_EQ(f.occlude(rig.cam, rig.cam.viewport, rig.pyramid.record), 1u);
    // The same wall does hide a farther box, so the 1 above comes from the box and not from the
    // wall.
    rig.Clip(f, Box(0, 0, 20, 1));
    EXPECT_EQ(f.occlude(rig.cam, rig.cam.viewport, rig.pyramid.record), 0u);
    // Off the viewport: left to the clipper.
    rig.Clip(f, Box(-300, 0, 20, 1));
    EXPECT_EQ(f.occlude(rig.cam, rig.cam.viewport, rig.pyramid.record), 1u);
    // No box stored.
    GeomResetCache();
    EXPECT_EQ(f.occlude(rig.cam, rig.cam.viewport, rig.pyramid.record), 1u);
  }
}

TEST(GeomBox, FacesAgainstViewportAndPyramid) {
  Rig rig;
  rig.Wall(10);
  // The last number acts as 1/z: 0.05 is z = 20 and 0.5 is z = 2, against 0.1 for the wall.
  const std::vector<GeomScreenVertex> v = {
      {-40, 10, 0, 0.05f}, {-30, 10, 0, 0.05f}, {-35, 20, 0, 0.05f},  // left of the viewport
      {40, 40, 0, 0.05f},  {60, 40, 0, 0.05f},  {50, 60, 0, 0.05f},   // behind the wall
      {40, 40, 0, 0.5f},   {60, 40, 0, 0.5f},   {50, 60, 0, 0.5f}};   // in front
  // Faces 3 and 4 repeat the hidden face 1, so only their starting flags can save them from a
  // change. Face 5 names vertex 99 of nine and must come out Culled.
  const std::vector<GeomFaceTriple> faces = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {3, 4, 5}, {3, 4, 5}, {3, 4, 99}};
  const std::vector<uint8_t> start = {Used, Used, Used, Used | OutNear, Culled | Used, Used};
  std::vector<uint8_t> fpu = start, sse = start;
  GeomOccludeFacesFpu(rig.cam.viewport, v, rig.pyramid.record, faces, fpu);
  GeomOccludeFacesSse(rig.cam.viewport, v, rig.pyramid.record, faces, sse);
  EXPECT_EQ(fpu, (std::vector<uint8_t>{Culled, Culled, Used, Used | OutNear, Culled | Used, Culled}));
  // Differs from the Fpu result in face 0 only: this form leaves a face that is off the viewport
  // as it was.
  EXPECT_EQ(sse, (std::vector<uint8_t>{Used, Culled, Used, Used | OutNear, Culled | Used, Culled}));
  std::vector<uint8_t> farFace = {Used | OutFar};
  // The Sse call must come first: it leaves the flag alone, so the Fpu call below starts from the
  // same value.
  GeomOccludeFacesSse(rig.cam.viewport, v, rig.pyramid.record, std::span(faces).subspan(1, 1), farFace);
  EXPECT_EQ(farFace[0], Used | OutFar);  // the Sse form skips faces beyond the far plane
  GeomOccludeFacesFpu(rig.cam.viewport, v, rig.pyramid.record, std::span(faces).subspan(1, 1), farFace);
  EXPECT_EQ(farFace[0], Culled);
  std::vector<uint8_t> nv = start;
  GeomOccludeFacesNoViewportFpu(v, rig.pyramid.record, faces, nv);
  EXPECT_EQ(nv[0], Used);  // no viewport: the pyramid sees nothing drawn off screen
  EXPECT_EQ(nv[1], Culled);
  // Empty faces and flags must be accepted even though vertices are given.
  GeomOccludeFacesNoViewportSse(v, rig.pyramid.record, {}, {});
}

}  // namespace
