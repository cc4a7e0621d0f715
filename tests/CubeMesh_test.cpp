#include "panorama/CubeMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/ZorDisplay.h"
#include "gfx/Draw2D.h"
#include "panorama/WarpC.h"
#include "panorama/WarpState.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/PanoramaRig.h"

namespace {

using testsupport::GuardedSurface;
using testsupport::PanoramaRig;

constexpr uint32_t kPortable = 0;
// MMX, CMOV and SSE2: the Pentium 4 class.
constexpr uint32_t kPentium4 = (1u << 0) | (1u << 15) | (1u << 23) | (1u << 26);
constexpr float g = 1.0f / 512.0f;
constexpr float h = 1.0f - 1.0f / 512.0f;

CQuaternion LookAlong(float x, float y, float z) {
  CQuaternion q;
  q.SetLookAt(CVector3(x, y, z), CVector3(0, -1, 0));
  return q;
}

std::vector<WarpVertex> Pool() { return {RasterVertexPool, RasterVertexPool + WarpPool_Count()}; }

// Face of the cube that a world direction meets.
int FaceOf(const CVector3& d) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  if (ax >= ay && ax >= az) return d.x > 0 ? 5 : 4;
  if (ay >= az) return d.y > 0 ? 3 : 2;
  return d.z > 0 ? 0 : 1;
}

// Keeps the display's smoothing flag as it was.
struct SmoothGuard {
  bool was = ZorDisplay_GetSmooth();
  ~SmoothGuard() { ZorDisplay_SetSmooth(was); }
};

}  // namespace

// Each corner's (u, v) is where the face camera turned to that face sees the corner, on a
// 512-texel face: mesh and face cameras agree on every face's layout.
TEST(CubeMesh, TextureCoordinatesMatchTheFaceCameras) {
  CCubeMesh mesh;
  CCubeFaceCamera faceCamera(512);
  for (int f = 0; f < 6; ++f) {
    CCamera& c = faceCamera.SelectFace(f);
    c.frame.UpdateWorld();
    for (int k = 0; k < 4; ++k) {
      const CVector3 v = c.frame.worldOrientation.RotateInverse(mesh.corners[mesh.indices[f * 4 + k]]);
      const CVector3 s = c.Project(v);
      EXPECT_NEAR(s.x, mesh.texCoords[f * 4 + k].u * 512.0f, 0.5f) << "face " << f << " corner " << k;
      EXPECT_NEAR(s.y, mesh.texCoords[f * 4 + k].v * 512.0f, 0.5f) << "face " << f << " corner " << k;
      EXPECT_NEAR(v.z, 10.0f, 1e-5f);
    }
  }
  EXPECT_EQ(mesh.texCoords[0].u, g);
  EXPECT_EQ(mesh.texCoords[0].v, h);
}

// Worked values: a face behind the near limit leaves the pool as it was; a face across z = 2 gives
// three to five vertices with 1/z = 0.5 at the cuts.
TEST(CubeMesh, NearLimitWorkedValues) {
  // No target: the faces' polygons are built but no routine draws them, so the pool can be read.
  PanoramaRig rig(320, 240, 64, CPixelFormat(PixelFormatId::X8R8G8B8), kPortable);
  struct Case { CQuaternion look; int face; int vertices; int cuts; };
  const Case cases[] = {
      {CQuaternion(), 1, -1, 0},              // behind
      {CQuaternion(), 0, 4, 0},               // in front
      {LookAlong(1, 0, 0), 0, 4, 2},          // across: two corners cut off
      {LookAlong(1, 1, 1), 0, 5, 2},          // one corner cut off
      {LookAlong(1, 1, -1), 0, 3, 2},         // one corner left
  };
  for (const Case& c : cases) {
    rig.Look(c.look);
    rig.mesh.TransformCorners(rig.main);
    WarpPool_Reset();
    const WarpVertex sentinel{-7, -7, -7, -7, -7};
    for (int i = 0; i < 3; ++i) WarpPool_Add(sentinel);
    rig.mesh.DrawFace(rig.main, c.face, rig.facePointers[c.face]);
    const std::vector<WarpVertex> pool = Pool();
    if (c.vertices < 0) {
      ASSERT_EQ(pool.size(), 3u);
      for (const WarpVertex& v : pool) EXPECT_EQ(v.x, -7.0f);
      continue;
    }
    ASSERT_EQ(pool.size(), static_cast<size_t>(c.vertices)) << c.face;
    int cuts = 0;
    for (const WarpVertex& v : pool) {
      cuts += v.w == 0.5f;
      EXPECT_LE(v.w, 0.5f);
      EXPECT_GT(v.w, 0.0f);
      EXPECT_GE(v.u, g);
      EXPECT_LE(v.u, h);
    }
    EXPECT_EQ(cuts, c.cuts);
    EXPECT_EQ(rig.context.polygonClipFlags, c.cuts ? 0x1Fu : 0xFu);
  }
}

TEST(CubeMesh, CutVerticesLieOnTheFaceEdges) {
  PanoramaRig rig(320, 240, 64, CPixelFormat(PixelFormatId::X8R8G8B8), kPortable);
  // Looking along +x: the front face's corners 1 and 2 lie 10 ahead, 0 and 3 10 behind; both cuts
  // fall 0.4 of the way from the corner in front, on z = 2.
  rig.Look(LookAlong(1, 0, 0));
  rig.mesh.TransformCorners(rig.main);
  rig.mesh.DrawFace(rig.main, 0, rig.facePointers[0]);
  const CCamera& m = rig.main;
  const float cutU = h + 0.4f * (g - h);
  const WarpVertex expected[4] = {
      {-10 * m.focalX * 0.5f + m.centerX, 10 * m.focalY * 0.5f + m.centerY, 0.5f, cutU, h},
      {-m.focalX + m.centerX, m.focalY + m.centerY, 0.1f, h, h},
      {-m.focalX + m.centerX, -m.focalY + m.centerY, 0.1f, h, g},
      {-10 * m.focalX * 0.5f + m.centerX, -10 * m.focalY * 0.5f + m.centerY, 0.5f, cutU, g},
  };
  const std::vector<WarpVertex> pool = Pool();
  ASSERT_EQ(pool.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(pool[i].x, expected[i].x, 1e-3f) << i;
    EXPECT_NEAR(pool[i].y, expected[i].y, 1e-3f) << i;
    EXPECT_NEAR(pool[i].w, expected[i].w, 1e-6f) << i;
    EXPECT_NEAR(pool[i].u, expected[i].u, 1e-6f) << i;
    EXPECT_NEAR(pool[i].v, expected[i].v, 1e-6f) << i;
  }
  // Only the corners in front were projected.
  EXPECT_EQ(rig.mesh.codes[0], CCubeMesh::kNear);
  EXPECT_EQ(rig.mesh.codes[1], CCubeMesh::kProjected);
  EXPECT_EQ(rig.mesh.codes[2], CCubeMesh::kProjected);
  EXPECT_EQ(rig.mesh.codes[3], CCubeMesh::kNear);
}

// Uniform faces of six colours: every pixel of the frame is drawn, and the screen centre shows the
// face the camera looks at.
TEST(CubeMesh, FrameIsCoveredByTheFaceInView) {
  const uint32_t colours[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00};
  const CQuaternion looks[] = {
      CQuaternion(), CQuaternion(CVector3(0, 1, 0), 0.6f), CQuaternion(CVector3(1, 0, 0), -1.2f),
      LookAlong(1, 0.9f, 0.8f),  // near a corner, the right face at the centre CQuaternion(CVector3(0, 1, 0), 2.5f).Multiply(CQuaternion(CVector3(0, 0, 1), 0.7f)),
      LookAlong(0, 1, 0.001f),
  };
  struct Target { PixelFormatId id; uint32_t features; bool smooth; };
  const Target targets[] = {
      {PixelFormatId::X8R8G8B8, kPortable, false}, {PixelFormatId::X8R8G8B8, kPentium4, true},
      {PixelFormatId::R5G6B5, kPortable, true},    {PixelFormatId::R8G8B8, kPortable, false},
  };
  SmoothGuard smooth;
  for (const Target& t : targets) {
    ZorDisplay_SetSmooth(t.smooth);
    const CPixelFormat format(t.id);
    // 24-bit displays keep their faces in 32-bit pixels.
    const CPixelFormat faceFormat(t.id == PixelFormatId::R8G8B8 ? PixelFormatId::X8R8G8B8 : t.id);
    PanoramaRig rig(160, 120, 32, faceFormat, t.features);
    for (int f = 0; f < 6; ++f) ClearSurface(*rig.faces[f], colours[f]);
    for (const CQuaternion& q : looks) {
      GuardedSurface target(160, 120, format);
      target.Fill(0x5A);
      const uint32_t sentinel = target.Get(0, 0);
      rig.Look(q);
      rig.Render(target.surface);
      int left = 0;
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) left += target.Get(x, y) == sentinel;
      EXPECT_EQ(left, 0) << FindPixelFormatRow(t.id)->name;
      rig.main.frame.UpdateWorld();
      const int face = FaceOf(rig.main.frame.worldOrientation.Rotate(CVector3(0, 0, 1)));
      // Filtering leaves the top byte 0 and drops the lowest red bit of 5-6-5 texels.
      const uint32_t mask = t.id == PixelFormatId::R5G6B5 ? 0xF7FF : 0xFFFFFF;
      EXPECT_EQ(target.Get(80, 60) & mask, PackColor(format, colours[face]) & mask)
          << FindPixelFormatRow(t.id)->name;
      EXPECT_TRUE(target.Intact());
    }
  }
}

TEST(CubeMesh, SmoothingAndTexelSizeFollowEachFace) {
  SmoothGuard smooth;
  PanoramaRig rig(64, 48, 32, CPixelFormat(PixelFormatId::R5G6B5), kPortable);
  GuardedSurface target(64, 48, CPixelFormat(PixelFormatId::R5G6B5));
  ZorDisplay_SetSmooth(true);
  rig.Render(target.surface);
  EXPECT_EQ(RasterSpanSlot, &WarpSpan16BilinearC);
  ZorDisplay_SetSmooth(false);
  rig.Render(target.surface);
  EXPECT_EQ(RasterSpanSlot, &WarpSpan16C);
  // A 16-bit face after a 32-bit texture clears the large-texel flag again.
  CMipMapSurface wide(32, 32, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  rig.context.SetTexture(&wide);
  ASSERT_NE(rig.context.featureFlags & CRenderContext::kTexelsOver16, 0u);
  rig.Render(target.surface);
  EXPECT_EQ(rig.context.featureFlags & CRenderContext::kTexelsOver16, 0u);
  EXPECT_NE(RasterSetupSlot, nullptr);
}

// A camera turned by a quaternion of NaNs, faces without pixels and a mesh bound to nothing draw
// nothing and read nothing.
TEST(CubeMesh, BrokenInputsDrawNothing) {
  PanoramaRig rig(64, 48, 32, CPixelFormat(PixelFormatId::X8R8G8B8), kPortable);
  for (int f = 0; f < 6; ++f) ClearSurface(*rig.faces[f], 0xFFFFFFFF);
  GuardedSurface target(64, 48, CPixelFormat(PixelFormatId::X8R8G8B8));
  rig.main.frame.SetOrientation(*CFrame::Root, CQuaternion(NAN, 0, 0, NAN));
  rig.Render(target.surface);
  EXPECT_EQ(target.Get(32, 24), 0u);

  // Turned towards the right face, which shows at the right edge.
  rig.Look(CQuaternion(CVector3(0, 1, 0), 0.6f));
  CMipMapSurface empty;
  rig.facePointers[0] = &empty;
  rig.facePointers[2] = nullptr;
  rig.Render(target.surface);
  EXPECT_EQ(target.Get(32, 24), 0u);  // the front face has no pixels to show
  EXPECT_NE(target.Get(63, 24), 0u);  // the others still draw

  GuardedSurface untouched(64, 48, CPixelFormat(PixelFormatId::X8R8G8B8));
  CCubeMesh unbound;
  CSurface* const faces[6] = {rig.faces[0].get(), rig.faces[1].get(), rig.faces[2].get(),
                              rig.faces[3].get(), rig.faces[4].get(), rig.faces[5].get()};
  rig.context.SetTarget(&untouched.surface);
  rig.context.Begin();
  unbound.Draw(rig.main, faces);
  rig.context.End();
  EXPECT_EQ(untouched.Get(32, 24), 0u);
  EXPECT_TRUE(target.Intact());
  EXPECT_TRUE(untouched.Intact());
}
