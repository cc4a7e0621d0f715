// The geometry module per variant: vertices per second of the clip and the projection, faces per
// second of the culling, the pyramid's reduce and build of a 1024x768 depth buffer beside a memset
// of that buffer (the baseline), and pyramid tests per second. Compare the variants' rates within
// one run; the Fpu forms are the baseline of the others.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "raster/geometry/GeomBox.h"
#include "raster/geometry/GeomCull.h"
#include "raster/geometry/GeomGroups.h"
#include "raster/geometry/GeomPyramid.h"

namespace {

// Equals the 64 rings of 64 segments that Scene writes into mesh, so the two sizes must change
// together. The vertex benchmarks also count this many items per iteration.
constexpr size_t kVertices = 4096;

struct Scene {
  CCamera cam;
  CFrame object;
  std::vector<GeomMeshVertex> mesh;
  GeomMeshGroups groups;
  std::vector<GeomCameraVertex> camera;
  std::vector<GeomGroup3> cameraGroups;
  std::vector<GeomScreenVertex> screen;
  std::vector<GeomScreenGroup> screenGroups;
  std::vector<uint8_t> codes;
  std::vector<GeomFaceTriple> faces;
  std::vector<GeomFacePlane> planes;
  std::vector<GeomPlaneGroup> planeGroups;
  std::vector<GeomFaceNormal> normals;
  std::vector<uint8_t> flags;

  Scene() : mesh(kVertices), camera(kVertices), screen(kVertices), codes(kVertices) {
    // Comes ahead of the geometry calls below, with every bit of the argument set.
    GeomStartup(~0u);
    cam.SetViewport(CRectangle(0, 0, 1023, 767));
    cam.SetCenter(512.0f, 384.0f);
    cam.SetFar(1000.0f);
    // With a radius of 20 the sphere spans depths 40 to 80, in front of the eye and well inside
    // the far distance of 1000. CullPlane's eye position depends on this offset.
    object.localPosition = CVector3(0, 0, 60);
    // A sphere of 4096 vertices (64 rings of 64), two faces per quad: facing changes smoothly from
    // face to face as on any closed mesh.
    constexpr int kRings = 64, kSegments = 64;
    for (int r = 0; r < kRings; ++r) {
      // The half step keeps the rings off the poles: the first is at pi / 128, so it still has a
      // radius and none of its triangles collapses to a line.
      const float theta = 3.14159265f * (static_cast<float>(r) + 0.5f) / kRings;
      for (int g = 0; g < kSegments; ++g) {
        const float phi = 6.2831853f * static_cast<float>(g) / kSegments;
        mesh[static_cast<size_t>(r * kSegments + g)] = {20.0f * std::sin(theta) * std::cos(phi), 20.0f * std::cos(theta),
                                                        20.0f * std::sin(theta) * std::sin(phi)};
      }
    }
    // The groups are made from the finished mesh, and their number is known only now, so the two
    // grouped output buffers are sized here instead of in the initialiser list.
    groups.Assign(mesh);
    cameraGroups.resize(groups.Groups().size());
    screenGroups.resize(groups.Groups().size());
    // The segment wraps, so at(r, 64) is at(r, 0) and the last quad of a ring joins the first. The
    // ring does not wrap, which is why the loop below stops at r + 1 < kRings. The largest index,
    // 4095, fits in 16 bits.
    auto at = [&](int r, int g) { return static_cast<uint16_t>(r * kSegments + (g % kSegments)); };
    for (int r = 0; r + 1 < kRings; ++r) {
      for (int g = 0; g < kSegments; ++g) {
        // Both triangles share the diagonal from at(r, g + 1) to at(r + 1, g) and wind the same
        // way, so their cross products agree in direction. 63 bands of 64 quads give 8064 faces.
        faces.push_back({at(r, g), at(r + 1, g), at(r, g + 1)});
        faces.push_back({at(r, g + 1), at(r + 1, g), at(r + 1, g + 1)});
      }
    }
    // Planes in the object's space; the eye, at the world origin, is at (0, 0, -60) there.
    for (const GeomFaceTriple& f : faces) {
      const GeomMeshVertex &a = mesh[f.i0], &b = mesh[f.i1], &c = mesh[f.i2];
      const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
      const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      // The normal is left unnormalised, which scales both sides of a plane test alike; d is its
      // dot product with a vertex of the face. The normals point into the sphere: scaled to unit
      // length, the face nearest the eye has about (0, 0, 1) and d = -20, while the eye's own
      // product is -60.
      planes.push_back({n[0], n[1], n[2], n[0] * a.x + n[1] * a.y + n[2] * a.z});
    }
    // The division needs a face count that is a multiple of four, or the last planes would be
    // written past the end. Here 8064 / 4 gives 2016 groups.
    planeGroups.resize(planes.size() / 4);
    for (size_t i = 0; i < planes.size(); ++i) {
      // Plane i goes to lane i % 4 of group i / 4, so plane 5 is lane 1 of group 1 and the order
      // still matches faces.
      planeGroups[i / 4].nx[i % 4] = planes[i].nx;
      planeGroups[i / 4].ny[i % 4] = planes[i].ny;
      planeGroups[i / 4].nz[i % 4] = planes[i].nz;
      planeGroups[i / 4].d[i % 4] = planes[i].d;
    }
    normals.resize(faces.size());
    flags.resize(faces.size());
    GeomResetCache();
    // Fills camera once, so that CullNormal has transformed vertices to read even when a filter
    // runs no Clip benchmark before it.
    GeomClipVerticesFpu(cam.frame, object, cam, mesh, camera, codes, CFrame::Root);
  }
};

// Built on the first call, which each benchmark makes before its timed loop. The buffers are
// shared, so they hold the results of whichever benchmark wrote them last.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

using ClipFn = GeomClipResult (*)(CFrame&, CFrame&, const CCamera&, std::span<const GeomMeshVertex>,
                                  std::span<GeomCameraVertex>, std::span<uint8_t>, const CFrame*);

void Clip(benchmark::State& state, ClipFn fn) {
  Scene& s = TheScene();
  for (auto _ : state) {
    // Reset inside the loop because the frames and the mesh never change between iterations; each
    // call then starts from the same cache state.
    GeomResetCache();
    benchmark::DoNotOptimize(fn(s.cam.frame, s.object, s.cam, s.mesh, s.camera, s.codes, CFrame::Root));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kVertices));
}
void ClipGroups(benchmark::State& state) {
  Scene& s = TheScene();
  // Sized by the groups' lanes, not by kVertices. The rate below still counts kVertices, which
  // keeps it comparable with Clip.
  std::vector<uint8_t> codes(s.groups.Lanes());
  for (auto _ : state) {
    GeomResetCache();
    benchmark::DoNotOptimize(GeomClipVerticesSse(s.cam.frame, s.object, s.cam, s.groups.Groups(), s.cameraGroups,
                                                 codes, s.groups.Steps(), CFrame::Root));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kVertices));
}

using ProjectFn = void (*)(CFrame&, CFrame&, const CCamera&, std::span<const GeomMeshVertex>, std::span<const uint8_t>,
                           std::span<GeomScreenVertex>, const CFrame*);
void Project(benchmark::State& state, ProjectFn fn) {
  Scene& s = TheScene();
  // Every vertex is marked, so none can be skipped for being unused and the rate compares with
  // ProjectGroups, which takes no such marks.
  const std::vector<uint8_t> used(kVertices, Used);
  for (auto _ : state) {
    GeomResetCache();
    fn(s.cam.frame, s.object, s.cam, s.mesh, used, s.screen, CFrame::Root);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kVertices));
}
void ProjectGroups(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    GeomResetCache();
    GeomProjectVerticesSse(s.cam.frame, s.object, s.cam, s.groups.Groups(), s.screenGroups, s.groups.Steps(),
                           CFrame::Root);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kVertices));
}

void CullNormal(benchmark::State& state, GeomCullByNormalFn fn) {
  Scene& s = TheScene();
  std::vector<uint8_t> codes(kVertices);
  for (auto _ : state) {
    // Cleared on each pass so that marks from the previous one do not carry over. The fill is
    // timed, at the same cost for every variant.
    std::fill(codes.begin(), codes.end(), 0);
    fn(s.camera, s.faces, s.normals, s.flags, codes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.faces.size()));
}

using PlaneFn = void (*)(const GeomMeshVertex&, std::span<const GeomFacePlane>, std::span<const GeomFaceTriple>,
                         std::span<uint8_t>, std::span<uint8_t>);
void CullPlane(benchmark::State& state, PlaneFn fn) {
  Scene& s = TheScene();
  std::vector<uint8_t> codes(kVertices);
  for (auto _ : state) {
    std::fill(codes.begin(), codes.end(), 0);
    // A null fn selects the grouped SSE form, whose planes come as GeomPlaneGroup and so do not
    // fit PlaneFn. The eye is the world origin in the object's space, the object being only moved
    // by 60 along z.
    if (fn) {
      fn({0, 0, -60}, s.planes, s.faces, s.flags, codes);
    } else {
      GeomCullFacesByPlaneSse({0, 0, -60}, s.planeGroups, s.faces, s.flags, codes);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.faces.size()));
}

// The pyramid over a 1024x768 depth buffer: W0 = 256 covers 1024 x 1024 pixels, the rows the
// screen lacks stay empty.
struct PyramidScene {
  std::vector<uint8_t> depth = std::vector<uint8_t>(size_t{1024} * 768 * 4);
  GeomPyramidStore store;
  PyramidScene() {
    std::mt19937 rng(3);
    for (size_t i = 0; i < depth.size(); i += 4) {
      // The fixed seed gives every run the same depths, from 0x01000000 to 0x01FFFFFF, so no pixel
      // is zero.
      const uint32_t v = 0x01000000u + (rng() & 0x00FFFFFFu);
      std::memcpy(&depth[i], &v, 4);
    }
    GeomPyramidFill(store, 256, 1024, 1024);
  }
};
PyramidScene& ThePyramid() {
  static PyramidScene p;
  return p;
}

void Memset(benchmark::State& state) {
  PyramidScene& p = ThePyramid();
  // Clears a copy, because the pyramid benchmarks that follow still need the random depths.
  std::vector<uint8_t> copy = p.depth;
  for (auto _ : state) {
    std::memset(copy.data(), 0, copy.size());
    benchmark::ClobberMemory();
  }
}
void Pyramid(benchmark::State& state, GeomPyramidReduceFn reduce, GeomPyramidBuildFn build) {
  PyramidScene& p = ThePyramid();
  for (auto _ : state) {
    GeomPyramidUpdate(p.store, p.depth, 1024 * 4, reduce, build);
    benchmark::ClobberMemory();
  }
}
void PyramidTest(benchmark::State& state, GeomPyramidTestFn fn) {
  PyramidScene& p = ThePyramid();
  // Rebuilt with one fixed pair of routines before timing, so every test variant reads the same
  // pyramid whichever Pyramid benchmark ran last.
  GeomPyramidUpdate(p.store, p.depth, 1024 * 4, GeomPyramidReduceSse, GeomPyramidBuildSse);
  std::mt19937 rng(11);
  std::vector<float> rects(4096 * 5);
  for (size_t i = 0; i < rects.size(); i += 5) {
    // Each record is left, top, right, bottom and a fifth value from 0.005 to about 0.0149. The
    // largest right edge is 959 + 63 = 1022 and the largest bottom 699 + 63 = 762, so every
    // rectangle stays within 1024 x 768; a side may have zero length.
    const float x = static_cast<float>(rng() % 960), y = static_cast<float>(rng() % 700);
    rects[i] = x, rects[i + 1] = y, rects[i + 2] = x + static_cast<float>(rng() % 64);
    rects[i + 3] = y + static_cast<float>(rng() % 64), rects[i + 4] = 0.005f + static_cast<float>(rng() % 100) * 0.0001f;
  }
  size_t visible = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < rects.size(); i += 5) {
      // Summing the results and handing the total to DoNotOptimize after the loop keeps the calls
      // from being removed.
      visible += fn(p.store.record, rects[i], rects[i + 1], rects[i + 2], rects[i + 3], rects[i + 4]);
    }
  }
  benchmark::DoNotOptimize(visible);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rects.size() / 5));
}

}  // namespace

BENCHMARK_CAPTURE(Clip, Fpu, GeomClipVerticesFpu);
BENCHMARK_CAPTURE(Clip, 3dn, GeomClipVertices3dn);
// The name is shared with the grouped overload that ClipGroups calls; the ClipFn parameter picks
// the one-vertex form.
BENCHMARK_CAPTURE(Clip, SseOneVertex, GeomClipVerticesSse);
BENCHMARK(ClipGroups);
BENCHMARK_CAPTURE(Project, Fpu, GeomProjectVerticesFpu);
BENCHMARK_CAPTURE(Project, 3dn, GeomProjectVertices3dn);
BENCHMARK(ProjectGroups);
BENCHMARK_CAPTURE(CullNormal, Fpu, GeomCullFacesByNormalFpu);
BENCHMARK_CAPTURE(CullNormal, 3dn, GeomCullFacesByNormal3dn);
BENCHMARK_CAPTURE(CullNormal, Sse, GeomCullFacesByNormalSse);
BENCHMARK_CAPTURE(CullPlane, Fpu, GeomCullFacesByPlaneFpu);
BENCHMARK_CAPTURE(CullPlane, 3dn, GeomCullFacesByPlane3dn);
BENCHMARK_CAPTURE(CullPlane, Sse, nullptr);
BENCHMARK(Memset);
BENCHMARK_CAPTURE(Pyramid, Scalar, GeomPyramidReduceScalar, GeomPyramidBuildScalar);
BENCHMARK_CAPTURE(Pyramid, Mmx, GeomPyramidReduceMmx, GeomPyramidBuildMmx);
BENCHMARK_CAPTURE(Pyramid, Sse, GeomPyramidReduceSse, GeomPyramidBuildSse);
BENCHMARK_CAPTURE(PyramidTest, Fpu, GeomPyramidTestFpu);
BENCHMARK_CAPTURE(PyramidTest, 3dn, GeomPyramidTest3dn);
BENCHMARK_CAPTURE(PyramidTest, Sse, GeomPyramidTestSse);
