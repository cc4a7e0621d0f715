// Face culling by plane and by winding, and vertex normals, in every flavour.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "app/Cpu.h"
#include "raster/geometry/GeomCull.h"
#include "tests/support/FpuControl.h"

namespace {

using PlaneFn = void (*)(const GeomMeshVertex&, std::span<const GeomFacePlane>, std::span<const GeomFaceTriple>,
                         std::span<uint8_t>, std::span<uint8_t>);

// Plane list of records, and the same planes as groups of four (padded, with the end group).
std::vector<GeomPlaneGroup> Groups(const std::vector<GeomFacePlane>& planes) {
  std::vector<GeomPlaneGroup> g((planes.size() + 3) / 4 + 1);
  for (auto& grp : g) {
    for (int k = 0; k < 4; ++k) grp.nx[k] = grp.ny[k] = grp.nz[k] = 0, grp.d[k] = 1;  // turned away
  }
  for (size_t i = 0; i < planes.size(); ++i) {
    g[i / 4].nx[i % 4] = planes[i].nx;
    g[i / 4].ny[i % 4] = planes[i].ny;
    g[i / 4].nz[i % 4] = planes[i].nz;
    g[i / 4].d[i % 4] = planes[i].d;
  }
  g.back().nx[0] = std::bit_cast<float>(kGeomPlaneEnd);
  return g;
}

TEST(GeomCull, PlaneTestFlagsAndMarks) {
  GeomStartup(kCpuSse);
  const GeomMeshVertex eye{0, 0, 0};
  // Face 0 faces the eye (d below n . e), 1 edge-on (n . e = d), 2 turned away, 3 visible but all
  // its vertices left of the frustum, 4 visible with outcodes left, right and 0.
  const std::vector<GeomFacePlane> planes = {
      {0, 0, -1, -5}, {0, 0, -1, 0}, {0, 0, 1, 2}, {0, 0, -1, -5}, {0, 0, -1, -5}, {std::bit_cast<float>(kGeomPlaneEnd), 0, 0, 0}};
  const std::vector<GeomFaceTriple> faces = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {3, 4, 5}, {3, 6, 7}, {0, 0, 0}};
  const std::vector<uint8_t> start = {0, 0, 0, OutLeft, OutLeft, OutLeft, OutRight, 0};
  struct Case {
    const char* name;
    PlaneFn fn;
    bool edgeOnVisible;
  };
  for (const Case& c : {Case{"Fpu", GeomCullFacesByPlaneFpu, true}, Case{"3dn", GeomCullFacesByPlane3dn, true},
                        Case{"Sse", nullptr, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> codes = start;
    std::vector<uint8_t> flags(6, 0x11);
    if (c.fn) {
      c.fn(eye, planes, faces, flags, codes);
    } else {
      GeomCullFacesByPlaneSse(eye, Groups({planes.begin(), planes.end() - 1}), faces, flags, codes);
    }
    EXPECT_EQ(flags[0], Used);
    EXPECT_EQ(flags[1], c.edgeOnVisible ? Used : Culled);
    EXPECT_EQ(flags[2], Culled);
    EXPECT_EQ(flags[3], Culled);
    EXPECT_EQ(flags[4], 0x85);
    EXPECT_EQ(codes[0], Used);
    EXPECT_EQ(codes[3], OutLeft | Used);  // shared with the visible face 4
    EXPECT_EQ(codes[4], OutLeft);
    EXPECT_EQ(codes[6], OutRight | Used);
    if (c.fn) {
      EXPECT_EQ(flags[5], 0x11);
    }  // the end record stops the list
  }
}

TEST(GeomCull, PlaneNoClipAndHostileLists) {
  GeomStartup(kCpuSse);
  const GeomMeshVertex eye{0, 0, 0};
  const std::vector<GeomFacePlane> planes = {{0, 0, -1, -5}, {0, 0, 1, 2}, {0, 0, -1, -5}, {0, 0, -1, -5}};
  const std::vector<GeomFaceTriple> faces = {{0, 1, 2}, {0, 1, 2}, {1, 2, 9}, {2, 3, 1}};  // face 2 indexes outside
  for (PlaneFn fn : {GeomCullFacesByPlaneNoClipFpu, GeomCullFacesByPlaneNoClip3dn, PlaneFn{nullptr}}) {
    std::vector<uint8_t> codes = {OutLeft, OutTop, 0, OutFar};
    std::vector<uint8_t> flags(4, 0x11);
    if (fn) {
      fn(eye, planes, faces, flags, codes);  // no end record: stops at the array's end
    } else {
      GeomCullFacesByPlaneNoClipSse(eye, Groups(planes), faces, flags, codes, 1);
    }
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, Culled, Culled, 0}));
    EXPECT_EQ(codes, (std::vector<uint8_t>{Used, Used, Used, Used}));
  }
  // Empty arrays: nothing read or written.
  std::vector<uint8_t> none;
  GeomCullFacesByPlaneFpu(eye, {}, {}, none, none);
  GeomCullFacesByPlaneSse(eye, {}, {}, none, none);
}

struct NormalCase {
  const char* name;
  GeomCullByNormalFn clip, noClip;
  GeomVertexNormalsFn normals;
  bool zeroVisible;
  double tolerance;
};
const NormalCase kNormalCases[] = {
    {"Fpu", GeomCullFacesByNormalFpu, GeomCullFacesByNormalNoClipFpu, GeomVertexNormalsFpu, true, 2.5e-4},
    {"3dn", GeomCullFacesByNormal3dn, GeomCullFacesByNormalNoClip3dn, GeomVertexNormals3dn, false, std::ldexp(1.0, -13)},
    {"Sse", GeomCullFacesByNormalSse, GeomCullFacesByNormalNoClipSse, GeomVertexNormalsSse, false, std::ldexp(1.0, -10)}};

TEST(GeomCull, WindingTestNormalsAndVertexNormals) {
  // Camera space, eye at the origin looking along +z: a square facing the eye made of faces 0 and
  // 1, face 2 its reverse, face 3 degenerate (s = +0), then the end record.
  const std::vector<GeomCameraVertex> v = {{0, 0, 5, 1}, {1, 0, 5, 1}, {1, 1, 5, 1}, {0, 1, 5, 1}, {9, 9, 9, 1}};
  const std::vector<GeomFaceTriple> faces = {{0, 2, 1}, {0, 3, 2}, {0, 1, 2}, {4, 4, 4}, {kGeomFaceEnd, 0, 0}};
  const FpuControlSnapshot env;
  for (const NormalCase& c : kNormalCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> codes = {0, OutRight, 0, 0, 0};
    std::vector<uint8_t> flags(5, 0x11);
    std::vector<GeomFaceNormal> n(5, GeomFaceNormal{7, 7, 7, 7});
    c.clip(v, faces, n, flags, codes);
    EXPECT_EQ(flags[0], Used | OutRight);
    EXPECT_EQ(flags[1], Used);
    EXPECT_EQ(flags[2], Culled);
    EXPECT_EQ(flags[3], c.zeroVisible ? Used : Culled);
    EXPECT_EQ(flags[4], 0x11);
    EXPECT_EQ(n[0].z, -1.0f);
    EXPECT_EQ(codes[1], OutRight | Used);
    EXPECT_EQ(codes[4], c.zeroVisible ? Used : 0);
    // Vertex normals: vertex 1 gets the normals of faces 0 (visible) and 2 (culled but sharing
    // Used vertices); the degenerate face adds nothing.
    std::vector<GeomVertexNormal> vn(6, GeomVertexNormal{0, 0, 0, 0});
    c.normals(n, faces, flags, codes, vn);
    EXPECT_EQ(vn[1].z, 0.0f);  // opposite normals cancel; the zero sum stays zero
    EXPECT_NEAR(vn[0].z, -1.0, c.tolerance);  // faces 0, 1 and 2: two against one
    EXPECT_EQ(vn[1].marker, 0xFFFFFFFFu);
    EXPECT_NEAR(vn[3].z, -1.0, c.tolerance);
    EXPECT_EQ(vn[4].marker, 0u);
    EXPECT_EQ(vn[5].marker, 0u);
    // No clip codes: flags 0 and vertices exactly Used.
    std::vector<uint8_t> codes2 = {OutLeft, OutLeft, OutLeft, OutLeft, 0};
    c.noClip(v, faces, n, flags, codes2);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(codes2[0], Used);
  }
  EXPECT_TRUE(env.Unchanged());
}

TEST(GeomCull, ListEndsAndIndexesOutside) {
  const std::vector<GeomCameraVertex> v = {{0, 0, 5, 1}, {1, 0, 5, 1}, {1, 1, 5, 1}};
  const std::vector<GeomFaceTriple> endFirst = {{kGeomFaceEnd, 0, 0}};
  const std::vector<GeomFaceTriple> outside = {{0, 2, 3}};
  for (const NormalCase& c : kNormalCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> codes(3), flags(1, 0x11);
    std::vector<GeomFaceNormal> n(1);
    c.clip(v, endFirst, n, flags, codes);
    // The 3dn form tests before the first face; the others treat it as a face, culled here.
    EXPECT_EQ(flags[0], std::string(c.name) == "3dn" ? 0x11 : Culled);
    c.clip(v, outside, n, flags, codes);
    EXPECT_EQ(flags[0], Culled);
    c.clip({}, {}, {}, {}, {});
  }
}

TEST(GeomCull, TableReciprocalSquareRoot) {
  EXPECT_NEAR(GeomRsqrtTable(4.0f), 0.4999962, 5e-8);
  EXPECT_NEAR(GeomRsqrtTable(1.0f), 0.9999924, 5e-8);
  // The table is indexed by the argument's top 11 mantissa bits, so the result can be high by up
  // to half a step of the argument: 2^-12 relative.
  for (float x : {0.001f, 0.37f, 2.5f, 3.99f, 1234.5f, 1e20f}) {
    const double ratio = GeomRsqrtTable(x) * std::sqrt(double{x});
    EXPECT_GT(ratio, 1.0 - 2e-5) << x;
    EXPECT_LT(ratio, 1.0 + std::ldexp(1.0, -12)) << x;
  }
}

}  // namespace
