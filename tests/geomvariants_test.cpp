// Every variant on random frames, meshes and boxes against a double-precision reference written
// here from the transform formulas, and the choice of variant by processor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/Cpu.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "raster/geometry/GeomSelect.h"
#include "tests/support/FpuControl.h"

namespace {

// The reference keeps its own double-precision quaternion and vector, so rounding in the
// single-precision frames and meshes can be measured against it.
struct Q {
  double x, y, z, w;
};
struct V3 {
  double x, y, z;
};

// Quaternion product p f with w last. As a rotation it applies f first and then p, so a parent's
// orientation goes on the left.
Q Mul(const Q& p, const Q& f) {
  return {p.w * f.x + p.x * f.w + p.y * f.z - p.z * f.y, p.w * f.y - p.x * f.z + p.y * f.w + p.z * f.x,
          p.w * f.z + p.x * f.y - p.y * f.x + p.z * f.w, p.w * f.w - p.x * f.x - p.y * f.y - p.z * f.z};
}
// A q off unit length would also scale v, by its squared length. A quarter turn about z, (0, 0,
// 0.7071, 0.7071), takes (1, 0, 0) to (0, 1, 0).
V3 Rotate(const Q& q, const V3& v) {  // q (0, v) q*, for unit q
  const Q r = Mul(Mul(q, Q{v.x, v.y, v.z, 0}), Q{-q.x, -q.y, -q.z, q.w});
  return {r.x, r.y, r.z};
}
Q Conj(const Q& q) { return {-q.x, -q.y, -q.z, q.w}; }

struct World {
  Q q;
  V3 p;
  double s;
};
// World placement of a frame whose parent is the root, or whose parent's parent is.
World WorldOf(const CFrame& f) {
  const Q lq{f.localOrientation.x, f.localOrientation.y, f.localOrientation.z, f.localOrientation.w};
  const World local{lq, {f.localPosition.x, f.localPosition.y, f.localPosition.z}, f.localScale};
  // The recursion stops below the root, whose own placement is never applied, so it counts as
  // identity.
  if (f.Parent() == nullptr || f.Parent()->IsRoot()) return local;
  const World p = WorldOf(*f.Parent());
  const V3 r = Rotate(p.q, local.p);
  // The parent's scale and rotation act on the child's offset before the parent's position is
  // added. With no rotation, a parent at x 10 of scale 2 and a child at x 3 of scale 0.5 give x 16
  // and scale 1.
  return {Mul(p.q, lq), {p.p.x + p.s * r.x, p.p.y + p.s * r.y, p.p.z + p.s * r.z}, p.s * local.s};
}
// Object point into camera space.
V3 ToCamera(const World& a, const World& b, const GeomMeshVertex& v) {
  const V3 r = Rotate(b.q, {v.x, v.y, v.z});
  const V3 w{b.p.x + b.s * r.x - a.p.x, b.p.y + b.s * r.y - a.p.y, b.p.z + b.s * r.z - a.p.z};
  // The conjugate undoes the camera's rotation only because its orientation has unit length. The
  // camera's scale is divided out last, the reverse of the order used to place an object.
  const V3 c = Rotate(Conj(a.q), w);
  return {c.x / a.s, c.y / a.s, c.z / a.s};
}

CQuaternion RandomRotation(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  CVector3 axis(n(rng), n(rng), n(rng));
  return CQuaternion(axis, std::uniform_real_distribution<float>(-3.1f, 3.1f)(rng));
}

// A set of routines under test. tol is relative: the checks multiply it by the size of the scene.
struct Variant {
  const char* name;
  GeomRoutines r;
  double tol;
};

TEST(GeomVariants, RandomScenesAgainstTheDoubleReference) {
  GeomStartup(kCpuSse);
  // The sets are picked by literal feature bits, not by the detected processor. The tolerances
  // differ widely: 2^-13 is about 0.00012 and 2^-11 about 0.00049.
  const Variant variants[] = {{"Fpu", GeomSelectRoutines(kCpuFpu | kCpuMmx), 1e-6},
                              {"3dn", GeomSelectRoutines(kCpu3DNow | kCpuMmx), std::ldexp(1.0, -13)},
                              {"Sse", GeomSelectRoutines(kCpuSse | kCpuMmx), std::ldexp(1.0, -11)}};
  const FpuControlSnapshot env;
  // A fixed seed repeats the scenes from run to run, though another standard library may turn the
  // same generator output into other floats.
  std::mt19937 rng(20260);
  std::uniform_real_distribution<float> pos(-50.0f, 50.0f), scale(0.5f, 2.0f), local(-8.0f, 8.0f);
  for (int scene = 0; scene < 40; ++scene) {
    CCamera cam;
    cam.SetViewport(CRectangle(0, 0, 639, 479));
    cam.SetCenter(320.0f, 240.0f);
    cam.SetNear(1.0f);
    cam.SetFar(200.0f);
    CFrame parent, object;
    object.SetParent(&parent, false);
    cam.frame.localOrientation = RandomRotation(rng);
    cam.frame.localPosition = CVector3(pos(rng), pos(rng), pos(rng));
    cam.frame.localScale = scale(rng);
    parent.localOrientation = RandomRotation(rng);
    parent.localPosition = CVector3(pos(rng), pos(rng), pos(rng));
    parent.localScale = scale(rng);
    object.localOrientation = RandomRotation(rng);
    object.localPosition = CVector3(local(rng), local(rng), local(rng));
    object.localScale = scale(rng);
    // Put the object in front of the camera most of the time.
    const World camWorld = WorldOf(cam.frame);
    std::vector<GeomMeshVertex> mesh(24);
    for (auto& v : mesh) v = {local(rng), local(rng), local(rng)};
    std::vector<GeomFaceTriple> faces;
    // Makes 8 triangles, from (0, 1, 2) to (21, 22, 23), that share no vertex.
    for (uint16_t i = 0; i + 2 < 24; i += 3) faces.push_back({i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)});
    // The end marker takes a slot of its own, so the arrays sized from faces have one entry more
    // than there are triangles and the checking loop stops one short.
    faces.push_back({kGeomFaceEnd, 0, 0});
    // Half-axes of 4, 3 and 2 along the object's own axes, around a random centre.
    const GeomBox box{{4, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 2, 0}, {local(rng), local(rng), local(rng), 0}};

    for (const Variant& var : variants) {
      SCOPED_TRACE(std::string(var.name) + " scene " + std::to_string(scene));
      // All variants use the same frames. Clearing the flags and the cache makes each one compute
      // its own transforms instead of picking up those of the variant before it.
      cam.frame.worldValid = parent.worldValid = object.worldValid = 0;
      GeomResetCache();
      std::vector<GeomCameraVertex> cv(mesh.size());
      std::vector<uint8_t> codes(mesh.size());
      var.r.clipVertices(cam.frame, object, cam, mesh, cv, codes, CFrame::Root);
      // The reference reads only the local fields, so nothing a variant stored in the frames can
      // leak into it.
      const World a = WorldOf(cam.frame), b = WorldOf(object);
      (void)camWorld;
      // Starts at 1 so that a small scene doesn't shrink the tolerance towards zero.
      double sceneSize = 1;
      std::vector<V3> ref(mesh.size());
      for (size_t i = 0; i < mesh.size(); ++i) {
        ref[i] = ToCamera(a, b, mesh[i]);
        sceneSize = std::max({sceneSize, std::fabs(ref[i].x), std::fabs(ref[i].y), std::fabs(ref[i].z)});
      }
      // Absolute tolerance from the largest camera-space coordinate. For Sse and a size of 50 it
      // is 50 * 4 / 2048, about 0.098.
      const double eps = var.tol * sceneSize * 4;
      for (size_t i = 0; i < mesh.size(); ++i) {
        EXPECT_NEAR(cv[i].x, ref[i].x, eps);
        EXPECT_NEAR(cv[i].y, ref[i].y, eps);
        EXPECT_NEAR(cv[i].z, ref[i].z, eps);
        // Outcode bits may differ only for points within the tolerance of that plane.
        const V3& p = ref[i];
        // Signed offsets in outcode bit order: left, top, right, bottom, near, far. The side ones
        // are taken along x or y, not perpendicular to the plane, so an error in z enters them
        // multiplied by the slope.
        const double dist[6] = {p.x - cam.slopeLeft * p.z, p.y - cam.slopeTop * p.z, p.x - cam.slopeRight * p.z,
                                p.y - cam.slopeBottom * p.z, p.z - cam.nearZ, p.z - cam.farZ};
        const bool want[6] = {dist[0] < 0, dist[1] < 0, dist[2] > 0, dist[3] > 0, dist[4] < 0, dist[5] > 0};
        for (int bit = 0; bit < 6; ++bit) {
          if (((codes[i] >> bit) & 1) != want[bit]) {
            EXPECT_LT(std::fabs(dist[bit]), 3 * eps) << "bit " << bit;
          }
        }
      }
      // Face flags of the winding test against the reference triple product.
      std::vector<GeomFaceNormal> normals(faces.size());
      // The culling routine gets a copy of the outcodes as its marks, which projection then reads.
      // The untouched codes are still needed below to skip clipped faces.
      std::vector<uint8_t> flags(faces.size()), marks = codes;
      var.r.cullFacesByNormal(cv, faces, normals, flags, marks);
      for (size_t f = 0; f + 1 < faces.size(); ++f) {
        const V3 &pa = ref[faces[f].i0], &pb = ref[faces[f].i1], &pc = ref[faces[f].i2];
        const V3 e1{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z}, e2{pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
        const V3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        // The camera is at the origin, so the sign tells which side of the face it is on. For (0,
        // 0, 5), (0, 1, 5), (1, 0, 5) the normal is (0, 0, -1) and s is -5: facing.
        const double s = pa.x * n.x + pa.y * n.y + pa.z * n.z;
        const bool facing = s < 0;
        // A plane bit common to all three corners puts the whole face outside that plane.
        if (codes[faces[f].i0] & codes[faces[f].i1] & codes[faces[f].i2] & 0x3F) continue;  // culled by clip
        const bool shown = (flags[f] & Culled) == 0;
        if (shown != facing) {
          // s is a product of three lengths, so an error of eps in one of them grows with the
          // square of the scene size.
          EXPECT_LT(std::fabs(s), 16 * eps * sceneSize * sceneSize) << "face " << f;
        }
      }
      // Projection of the vertices in front.
      std::vector<GeomScreenVertex> sv(mesh.size());
      var.r.projectCameraVertices(cam, cv, marks, sv);
      for (size_t i = 0; i < mesh.size(); ++i) {
        // Needs bit 0x80 set and the near bit 0x10 clear: 0x81 is checked, 0x90 is not. Depths
        // under 2 are left out because the reciprocal magnifies their error.
        if ((marks[i] & 0x90) != 0x80 || ref[i].z < 2) continue;
        const double r = 1.0 / ref[i].z;
        const double x = cam.centerX + cam.focalX * ref[i].x * r;
        // The first term is the depth error carried through 1/z, which grows as 1/z squared; the
        // second is the relative error of the reciprocal itself.
        EXPECT_NEAR(sv[i].invZ, r, r * 8 * var.tol * sceneSize / ref[i].z + r * 4 * var.tol);
        EXPECT_NEAR(sv[i].x, x, cam.focalX * 8 * var.tol * sceneSize / ref[i].z * (1 + std::fabs(ref[i].x * r)));
      }
      // The box: the stored camera-space box gives the same plane bits as the reference away from
      // the planes.
      GeomResetCache();
      const uint32_t got = var.r.clipBox(cam.frame, object, cam, box, CFrame::Root);
      const V3 o = ToCamera(a, b, {box.centre[0], box.centre[1], box.centre[2]});
      V3 ax[3];
      const float* axes[3] = {box.axis0, box.axis1, box.axis2};
      for (int k = 0; k < 3; ++k) {
        // Subtracting the transformed centre from a transformed tip cancels the translation and
        // leaves the half-axis rotated and scaled.
        const V3 tip = ToCamera(a, b, {box.centre[0] + axes[k][0], box.centre[1] + axes[k][1], box.centre[2] + axes[k][2]});
        ax[k] = {tip.x - o.x, tip.y - o.y, tip.z - o.z};
      }
      uint32_t want = 0;
      bool nearEdge = false;
      // d is how far the centre lies outside the plane and r the box's reach towards it. With r 4,
      // d 6 culls the box, d -2 crosses the plane and sets its bit, and d -5 is wholly inside.
      // Once culled, no later plane adds a bit.
      auto plane = [&](double d, double r, uint32_t bit) {
        if (std::fabs(std::fabs(d) - r) < 8 * eps) nearEdge = true;
        if (d > r) want = Culled;
        if (want != Culled && std::fabs(d) < r) want |= bit;
      };
      const double rz = std::fabs(ax[0].z) + std::fabs(ax[1].z) + std::fabs(ax[2].z);
      plane(cam.nearZ - o.z, rz, OutNear);
      plane(o.z - cam.farZ, rz, OutFar);
      const CVector3* normalsOf[4] = {&cam.leftNormal, &cam.rightNormal, &cam.topNormal, &cam.bottomNormal};
      const uint32_t bits[4] = {OutLeft, OutRight, OutTop, OutBottom};
      for (int k = 0; k < 4; ++k) {
        const CVector3& n = *normalsOf[k];
        auto dot = [&](const V3& v) { return n.x * v.x + n.y * v.y + n.z * v.z; };
        // The side planes pass through the camera, so a dot product with the normal needs no
        // offset; a positive one counts as outside.
        plane(dot(o), std::fabs(dot(ax[0])) + std::fabs(dot(ax[1])) + std::fabs(dot(ax[2])), bits[k]);
      }
      // One plane too close to call drops the whole comparison, since it could change the culling
      // as well as its own bit.
      if (!nearEdge) {
        EXPECT_EQ(got, want);
      }
      if (var.r.variant == GeomVariant::Sse) {
        GeomResetCache();
        // Compared with the other Sse result, not the reference, so it must match even for boxes
        // near a plane.
        EXPECT_EQ(GeomClipBoxSseRecords(cam.frame, object, cam, box, CFrame::Root), got);
      }
    }
  }
  EXPECT_TRUE(env.Unchanged());
}

// Stands in for the processor, so that detection sees a chosen vendor and feature set on whatever
// machine runs the test.
class FakeCpu final : public CCpuProbe {
 public:
  uint32_t features = 0;
  const char* vendor = "GenuineIntel";
  bool HasCpuid() override { return true; }
  CCpuidResult Cpuid(uint32_t leaf) override {
    CCpuidResult r;
    if (leaf == 0) {
      // CPUID returns the vendor string in the order ebx, edx, ecx: "Genu", "ineI", "ntel".
      std::memcpy(&r.ebx, vendor, 4);
      std::memcpy(&r.edx, vendor + 4, 4);
      std::memcpy(&r.ecx, vendor + 8, 4);
    } else if (leaf == 1 || leaf == 0x80000001u) {
      // The standard and the extended leaf give the same bits, so one field serves for features
      // reported in either.
      r.edx = features;
    }
    return r;
  }
  bool SseUsable() override { return true; }
  uint64_t ReadTimeStampCounter() override { return 0; }
  uint32_t TimerMilliseconds() override { return 0; }
};

TEST(GeomVariants, ChoiceFollowsTheDetectedProcessor) {
  struct Case {
    const char* vendor;
    uint32_t edx;
    const char* name;
    GeomPyramidBuildFn build;
  };
  // MMX alone changes only the pyramid builder, and SSE2 on top of SSE changes nothing.
  const Case cases[] = {
      {"GenuineIntel", kCpuFpu, "Fpu", GeomPyramidBuildScalar},
      {"GenuineIntel", kCpuFpu | kCpuMmx | kCpuCmov, "Fpu", GeomPyramidBuildMmx},
      {"AuthenticAMD", kCpuFpu | kCpuMmx | kCpu3DNow, "3dn", GeomPyramidBuildMmx},
      {"GenuineIntel", kCpuFpu | kCpuMmx | kCpuCmov | kCpuSse, "Sse", GeomPyramidBuildSse},
      {"GenuineIntel", kCpuFpu | kCpuMmx | kCpuCmov | kCpuSse | kCpuSse2, "Sse", GeomPyramidBuildSse},
  };
  FakeCpu fake;
  CCpuProbe* previous = SetCpuProbe(&fake);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.vendor = c.vendor;
    fake.features = c.edx;
    // Drops the result of the case before, so that detection asks the fake again.
    ResetCpuDetection();
    DetectCpu();
    const GeomRoutines r = GeomSelectRoutines(CpuFeatures);
    // These checks don't stop the test on failure, so the real probe is still put back below.
    EXPECT_STREQ(r.name, c.name);
    EXPECT_EQ(r.pyramidBuild, c.build);
    EXPECT_NE(r.occludeFaces, nullptr);
  }
  // The fake lives on this stack frame, so it must be unhooked before the test returns. Detecting
  // again then gives later tests the features of the real probe.
  SetCpuProbe(previous);
  ResetCpuDetection();
  DetectCpu();
}

}  // namespace
