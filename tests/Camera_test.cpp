/*
 * Checks the perspective camera and the cube-face camera built on it, first against worked numbers
 * and then against each other. SetScreen prepares a main camera; SelectFace turns one shared
 * camera to a chosen face, so a face's results must be taken before the next is selected. The last
 * test samples the main view and confirms that visible face pixels fall inside the overlap
 * rectangles computed beforehand.
 */
#include "panorama/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The main camera as the view driver sets it for a screen of w x h.
void SetScreen(CCamera& c, int32_t w, int32_t h) {
  c.SetCenter(static_cast<float>(w / 2), static_cast<float>(h / 2));
  // Right and bottom edges are inclusive, so a width of 640 ends at 639. Contains below counts
  // pixels in the same way.
  c.SetViewport(CRectangle(0, 0, w - 1, h - 1));
  c.SetFieldOfView(kPi * 76.0f / 180.0f, w, h, w, h);
  c.SetNear(1.5f);
  c.SetFar(100000.0f);
}

void ExpectVecNear(const CVector3& a, const CVector3& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

bool Contains(const CRectangle& r, int32_t x, int32_t y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

TEST(Camera, WorkedValues) {
  CCamera def;
  EXPECT_NEAR(def.focalX, 409.6f, 0.05f);
  EXPECT_EQ(def.focalY, def.focalX);
  EXPECT_EQ(def.centerX, 0.0f);
  EXPECT_EQ(def.viewport, CRectangle());
  EXPECT_EQ(def.nearZ, 1.0f);
  EXPECT_EQ(def.farZ, 32000.0f);
  def.SetNear(0.5f);
  // The near distance does not go below 1, so 0.5 leaves it there while 2.5 is accepted.
  EXPECT_EQ(def.nearZ, 1.0f);
  def.SetNear(2.5f);
  EXPECT_EQ(def.nearZ, 2.5f);

  CCubeFaceCamera face(768);
  EXPECT_EQ(face.camera.centerX, 384.0f);
  EXPECT_EQ(face.camera.centerY, 384.0f);
  EXPECT_EQ(face.camera.viewport, CRectangle(0, 0, 767, 767));
  EXPECT_EQ(face.camera.width, 768);
  EXPECT_EQ(face.camera.aspectY, 768);
  // This is about 90.22 degrees, slightly more than a quarter turn, so a face's view reaches a
  // little past the cube's edges.
  EXPECT_EQ(face.camera.fieldOfView, kPi * 0.50124586f);
  // No face is selected yet. Were this 0, the first SelectFace(0) would count as the current face
  // again and change nothing.
  EXPECT_EQ(face.currentFace, -1);

  // Outcodes on a 640 x 480 screen: left and above is 3; z = near and z = far are inside.
  CCamera c;
  SetScreen(c, 640, 480);
  EXPECT_EQ(c.ClipCode({-100, -100, 10}), 3u);
  EXPECT_EQ(c.ClipCode({0, 0, c.nearZ}) & CCamera::kClipNear, 0u);
  EXPECT_EQ(c.ClipCode({0, 0, c.farZ}) & CCamera::kClipFar, 0u);
}

TEST(Camera, FrustumReachesOnePixelPastTheViewport) {
  CCamera c;
  SetScreen(c, 640, 480);
  // Measured from the centre at 320, -321 is column -1 and +320 is column 640, one pixel outside 0
  // to 639 on either side. Rows run from -1 to 480 likewise.
  EXPECT_FLOAT_EQ(c.slopeLeft, (-320.0f - 1.0f) / c.focalX);
  EXPECT_FLOAT_EQ(c.slopeRight, 320.0f / c.focalX);
  EXPECT_FLOAT_EQ(c.slopeTop, (-240.0f - 1.0f) / c.focalY);
  EXPECT_FLOAT_EQ(c.slopeBottom, 240.0f / c.focalY);
  EXPECT_NEAR(c.leftNormal.SquaredLength(), 1.0f, 1e-6f);
  // The side normals point out of the view: left towards negative x, bottom towards positive y.
  EXPECT_LT(c.leftNormal.x, 0.0f);
  EXPECT_GT(c.bottomNormal.y, 0.0f);
  EXPECT_FLOAT_EQ(c.depthScale, 100000.0f / (100000.0f - 1.5f));
  // With these two values, depthScale - depthOffset / z is 0 at z = 1.5 and 1 at z = 100000.
  EXPECT_FLOAT_EQ(c.depthOffset, 1.5f * c.depthScale);
  EXPECT_EQ(c.farCopy, 100000.0f);
}

TEST(Camera, ClipCodes) {
  CCamera c;
  SetScreen(c, 640, 480);
  const float z = 100.0f;
  // The limits grow with depth, so they are taken at the z of the test points. A point exactly on
  // a limit counts as inside. For a negative z the left limit turns positive, which puts x = -5 to
  // its left. A NaN x gets the right bit, so it never passes as inside.
  const float l = z * c.slopeLeft, r = z * c.slopeRight, t = z * c.slopeTop, b = z * c.slopeBottom;
  struct Case { CVector3 p; uint32_t code; };
  const Case cases[] = {
      {{0, 0, z}, 0},
      {{l, t, z}, 0},  // on the edges: inside
      {{r, b, z}, 0},
      {{l - 1, 0, z}, 1},
      {{r + 1, 0, z}, 4},
      {{0, t - 1, z}, 2},
      {{0, b + 1, z}, 8},
      {{r + 1, b + 1, z}, 12},
      {{0, 0, 1.4f}, 16},
      {{0, 0, 100001.0f}, 32},
      {{-5, -5, -10}, 16 | 1 | 2},  // behind: the slopes flip
      {{NAN, 0, z}, 4},
  };
  for (const Case& k : cases) EXPECT_EQ(c.ClipCode(k.p), k.code) << k.p.x << ' ' << k.p.y << ' ' << k.p.z;
}

TEST(Camera, ProjectAndUnprojectAreInverses) {
  CCamera c;
  SetScreen(c, 1024, 768);
  const CVector3 p(3.5f, -2.25f, 17.0f);
  const CVector3 s = c.Project(p);
  EXPECT_FLOAT_EQ(s.x, (1.0f / 17.0f) * (3.5f * c.focalX) + 512.0f);
  // The third component is 1/z, not z. Unproject needs it to recover the depth: 0.25 stands for z
  // = 4.
  EXPECT_FLOAT_EQ(s.z, 1.0f / 17.0f);
  ExpectVecNear(c.Unproject(s), p, 1e-4f);
  ExpectVecNear(c.Project(c.Unproject({100.0f, 700.0f, 0.25f})), {100.0f, 700.0f, 0.25f}, 1e-3f);
}

TEST(Camera, FaceCameraTurnsToEachFace) {
  CCubeFaceCamera f(512);
  const CVector3 forward[6] = {{0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  const CVector3 up[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, -1, 0}};
  for (int i = 0; i < 6; ++i) {
    CCamera& c = f.SelectFace(i);
    EXPECT_EQ(&c, &f.camera);
    EXPECT_EQ(f.currentFace, i);
    // worldOrientation is derived from the local one that SelectFace sets, so it is refreshed
    // before being read.
    c.frame.UpdateWorld();
    const CQuaternion& q = c.frame.worldOrientation;
    ExpectVecNear(q.Rotate({0, 0, 1}), forward[i], 1e-6f);
    // Screen y grows away from the face's up vector.
    ExpectVecNear(q.Rotate({0, 1, 0}), up[i] * -1.0f, 1e-6f);
  }
  f.SelectFace(0);
  const CQuaternion& q0 = f.camera.frame.localOrientation;
  EXPECT_TRUE(q0.x == 0.0f && q0.y == 0.0f && q0.z == 0.0f && q0.w == 1.0f);
  // The current face again, or a face that does not exist, changes nothing.
  f.camera.frame.UpdateWorld();
  f.SelectFace(0);
  f.SelectFace(6);
  f.SelectFace(-1);
  // Still valid shows that the three calls did not touch the frame; a real turn would call for a
  // new update.
  EXPECT_EQ(f.camera.frame.worldValid, 1);
  EXPECT_EQ(f.currentFace, 0);
}

TEST(Camera, OverlapOfAFaceBehindOrFullyInView) {
  CCubeFaceCamera f(512);
  CCamera main;
  SetScreen(main, 1024, 768);
  // Face 1 looks along -z, directly opposite to the main camera, so nothing overlaps and the
  // rectangle stays at its default.
  f.SelectFace(1);
  const COverlapRect behind = CCamera::GetOverlapRect(f.camera, main);
  EXPECT_EQ(behind.valid, 0);
  EXPECT_EQ(behind.rect, CRectangle());
  EXPECT_EQ(CCamera::ProjectViewBounds(main, f.camera, f.camera.viewport), CRectangle());

  // A very wide main camera sees the whole front face: the rectangle stops at the face's edges.
  main.SetFieldOfView(kPi * 160.0f / 180.0f, 1024, 768, 1024, 768);
  f.SelectFace(0);
  const COverlapRect all = CCamera::GetOverlapRect(f.camera, main);
  EXPECT_EQ(all.valid, 1);
  EXPECT_EQ(all.rect, CRectangle(0, 0, 511, 511));
}

// Every face pixel that the main camera shows lies inside that face's overlap rectangle.
TEST(Camera, OverlapCoversEverySeenFacePixel) {
  constexpr int32_t kRes = 512;
  CCubeFaceCamera f(kRes);
  CCamera main;
  SetScreen(main, 1024, 768);
  CFrame& root = *CFrame::Root;
  const CQuaternion turns[] = {
      CQuaternion(),
      CQuaternion(CVector3(0, 1, 0), 0.6f),                                     // yaw between faces
      CQuaternion(CVector3(1, 0, 0), -1.2f),                                    // looking up
      CQuaternion(CVector3(1, 0, 0), 1.4f).Multiply(CQuaternion(CVector3(0, 0, 1), 0.5f)),  // down, rolled
      CQuaternion(CVector3(1, 1, 1), 2.0f),                                     // towards a corner
  };
  for (const CQuaternion& q : turns) {
    main.frame.SetOrientation(root, q);
    main.frame.UpdateWorld();
    COverlapRect rects[6];
    CQuaternion faceQ[6];
    for (int i = 0; i < 6; ++i) {
      // The single face camera is turned six times, so its rectangle and orientation are stored
      // per face for the sampling loops below.
      f.SelectFace(i);
      rects[i] = CCamera::GetOverlapRect(f.camera, main);
      f.camera.frame.UpdateWorld();
      faceQ[i] = f.camera.frame.worldOrientation;
      if (rects[i].valid) {
        EXPECT_GE(rects[i].rect.left, 0);
        EXPECT_LE(rects[i].rect.bottom, kRes - 1);
      }
    }
    int seenFaces = 0;
    for (int i = 0; i < 6; ++i) seenFaces += rects[i].valid;
    // At least one face has to be rejected, since a view of 76 degrees cannot take in the whole
    // cube.
    EXPECT_LE(seenFaces, 5);
    for (int32_t sy = 0; sy < 768; sy += 6) {
      for (int32_t sx = 0; sx < 1024; sx += 6) {
        // A third component of 1 places the point at depth 1; only its direction matters. Steps of
        // 6 give 171 by 128 samples per turn.
        const CVector3 dir = main.frame.worldOrientation.Rotate(
            main.Unproject({static_cast<float>(sx), static_cast<float>(sy), 1.0f}));
        for (int i = 0; i < 6; ++i) {
          const CVector3 v = faceQ[i].RotateInverse(dir);
          // Behind the face camera the division by z would mirror the point onto the screen.
          if (v.z <= 0.0f) continue;
          const CVector3 s = f.camera.Project(v);
          const int32_t u = static_cast<int32_t>(s.x), w = static_cast<int32_t>(s.y);
          // The sign is tested on the floats because the cast rounds towards zero and would turn
          // -0.4 into pixel 0.
          if (s.x < 0 || s.y < 0 || u >= kRes || w >= kRes) continue;
          ASSERT_TRUE(rects[i].valid && Contains(rects[i].rect, u, w))
              << "face " << i << " pixel " << u << ',' << w << " from screen " << sx << ',' << sy;
        }
      }
    }
  }
}
