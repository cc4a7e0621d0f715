// Non-finite inputs, points at and behind the eye, degenerate faces and empty lists through every
// routine: nothing may crash, read outside its arrays or change the floating-point environment
// (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "app/Cpu.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "raster/geometry/GeomGroups.h"
#include "raster/geometry/GeomSelect.h"
#include "tests/support/FpuControl.h"

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(GeomHostile, NonFiniteAndDegenerateInputs) {
  // Start-up comes before the snapshot, so the check at the end covers only what the geometry
  // routines themselves do to the floating-point environment.
  GeomStartup(kCpuSse);
  const FpuControlSnapshot env;
  CCamera cam;
  cam.SetViewport(CRectangle(0, 0, 127, 127));
  cam.SetCenter(64, 64);
  // Vertices 2 and 3 sit at the eye and behind it, vertex 5 pairs huge coordinates with a tiny
  // depth so that a divide by z overflows, and vertices 6 and 7 are the same point.
  const std::vector<GeomMeshVertex> mesh = {{kNan, 0, 5}, {0, kInf, 5}, {0, 0, 0}, {0, 0, -3}, {1, 1, -kInf},
                                            {1e30f, -1e30f, 1e-30f}, {0, 0, 5}, {0, 0, 5}};
  const std::vector<GeomFaceTriple> faces = {{0, 1, 2}, {2, 3, 4}, {6, 6, 7}, {5, 6, 7}, {kGeomFaceEnd, 0, 0}};
  GeomPyramidStore pyramid;
  ASSERT_TRUE(GeomPyramidFill(pyramid, 32, 128, 128));
  for (uint32_t features : {kCpuFpu, kCpuFpu | kCpuMmx | kCpu3DNow, kCpuFpu | kCpuMmx | kCpuSse}) {
    const GeomRoutines g = GeomSelectRoutines(features);
    SCOPED_TRACE(g.name);
    CFrame a, b;
    a.localScale = kInf;  // a camera frame of no usable scale
    b.localPosition = CVector3(kNan, 0, 0);
    // Clearing worldValid forces the world fields to be rebuilt from the hostile local ones; a
    // frame still marked valid would keep its old world values and hide them.
    a.worldValid = b.worldValid = 0;
    // The relative transform is kept until a reset, whatever frames are passed, so without this a
    // later pass would reuse the result of the previous variant.
    GeomResetCache();
    std::vector<GeomCameraVertex> cv(mesh.size());
    std::vector<uint8_t> codes(mesh.size());
    g.clipVertices(a, b, cam, mesh, cv, codes, CFrame::Root);
    // Passing the same frame twice after a reset gives the identity, so the mesh's own NaN and
    // infinite values reach the clip test instead of being swamped by the bad frames above.
    GeomResetCache();
    CFrame c;
    g.clipVertices(c, c, cam, mesh, cv, codes, CFrame::Root);  // the raw points
    // Projection skips vertices that are not marked Used, so every code gets the bit here; those
    // that also carry OutNear are still left alone.
    for (auto& code : codes) code |= Used;
    std::vector<GeomScreenVertex> sv(mesh.size());
    g.projectCameraVertices(cam, cv, codes, sv);
    std::vector<GeomFaceNormal> normals(faces.size());
    std::vector<uint8_t> flags(faces.size());
    g.cullFacesByNormal(cv, faces, normals, flags, codes);
    g.cullFacesByNormalNoClip(cv, faces, normals, flags, codes);
    // Markers start at zero, so a nonzero marker afterwards can only come from a face that was
    // added.
    std::vector<GeomVertexNormal> vn(mesh.size(), GeomVertexNormal{0, 0, 0, 0});
    g.vertexNormals(normals, faces, flags, codes, vn);
    // Only faces 2 and 3 name vertex 7, and both also name vertex 6 at the same position, so
    // neither spans an area.
    EXPECT_EQ(vn[7].marker, 0u) << "the degenerate face 2 adds nothing";
    // Overwrites the culling results so that they cannot keep a face away from the occlusion test.
    for (auto& f : flags) f = Used;
    g.occludeFaces(cam.viewport, sv, pyramid.record, faces, flags);
    GeomBox box{{kNan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 0}};
    GeomResetCache();
    g.clipBox(c, c, cam, box, CFrame::Root);
    // occludeBox is given no box: it works from what the clipBox call before it left behind, so
    // the two must stay in this order. A box with a NaN axis has to count as visible.
    EXPECT_EQ(g.occludeBox(cam, cam.viewport, pyramid.record), 1u);
    GeomResetCache();
    box.axis0[0] = 1;
    box.centre[2] = -10;  // behind the eye
    EXPECT_EQ(g.clipBox(c, c, cam, box, CFrame::Root), Culled);
    // Even for a box that was just culled the answer is visible, so a caller has to act on the
    // clipBox result first.
    EXPECT_EQ(g.occludeBox(cam, cam.viewport, pyramid.record), 1u);
    // Empty lists.
    g.clipVertices(c, c, cam, {}, {}, {}, CFrame::Root);
    g.projectCameraVertices(cam, {}, {}, {});
    g.cullFacesByNormal({}, {}, {}, {}, {});
    g.vertexNormals({}, {}, {}, {}, {});
    g.occludeFaces(cam.viewport, {}, pyramid.record, {}, {});
    // Bad pyramid sizes: the build refuses, the reduce reads nothing it is not given.
    std::vector<uint16_t> level0(16 * 16);
    // A 16-cell base with 4 upper levels needs 64 + 16 + 4 + 1 = 85 cells, so 10 are too few; the
    // second call also passes 12, which is not a power of two.
    std::vector<uint32_t> upper(10);
    g.pyramidBuild(level0, 16, 4, upper);
    g.pyramidBuild(level0, 12, 4, upper);
    g.pyramidReduce({}, 64, 256, level0, 32, 32);
    g.pyramidReduce(std::vector<uint8_t>(100), 0, 256, level0, 32, 32);
    g.clearBuffer({});
  }
  // The group forms with hostile lanes.
  const GeomMeshGroups groups(mesh);
  std::vector<GeomGroup3> out(groups.Groups().size());
  // Codes are counted per lane, while positions and screen results are counted per group.
  std::vector<uint8_t> codes(groups.Lanes());
  std::vector<GeomScreenGroup> screen(groups.Groups().size());
  CFrame c;
  // Drops the transform left by the last clip in the loop, which belongs to another frame c.
  GeomResetCache();
  GeomClipVerticesSse(c, c, cam, groups.Groups(), out, codes, groups.Steps(), CFrame::Root);
  GeomProjectVerticesSse(c, c, cam, groups.Groups(), screen, groups.Steps(), CFrame::Root);
  EXPECT_TRUE(env.Unchanged());
}

}  // namespace
