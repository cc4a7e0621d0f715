/*
 * Turns view-space points into screen pixels and back, and finds which part of a cube face another
 * camera can see. The setters store their inputs and end in UpdateFrustum, which derives the
 * slopes and inverse focal lengths that ClipCode and Unproject read. ViewBounds carries a
 * rectangle's corners from one camera to the other through their frames, and GetOverlapRect runs
 * it forth and back between face and main camera. The cube-face camera reuses one camera, turned
 * face by face.
 */
#include "panorama/Camera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/FloatInt.h"

namespace {

// Screen bounds gathered from projected points, widened by one pixel on every side at the end.
struct Bounds {
  // Held in 64 bits so that widening by one cannot overflow: a point saturated at 2147483647 gives
  // 2147483648, which Clamp32 brings back into range.
  int64_t minX = std::numeric_limits<int32_t>::max();
  int64_t minY = std::numeric_limits<int32_t>::max();
  int64_t maxX = -2147483647;
  int64_t maxY = -2147483647;
  bool any = false;

  void Add(const CVector3& screen) {
    const int64_t x = SaturatingTruncToInt32(screen.x);
    const int64_t y = SaturatingTruncToInt32(screen.y);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
};

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Edges are inclusive pixels, so a right edge of 10 and a left edge of 10 share column 10 and do
// not miss.
bool Misses(const CRectangle& a, const CRectangle& b) {
  return a.bottom < b.top || b.bottom < a.top || b.right < a.left || a.right < b.left;
}

// Gives an inverted rectangle when the two do not meet, so GetOverlapRect asks Misses first.
CRectangle Intersect(const CRectangle& a, const CRectangle& b) {
  return CRectangle(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom));
}

// The bounds of ProjectViewBounds; `inFront` tells whether any point lay in front of the target.
CRectangle ViewBounds(CCamera& target, CCamera& source, const CRectangle& rect, bool& inFront) {
  const CFrameTransform x(target.frame, source.frame, 7);
  const float corners[4][2] = {{static_cast<float>(rect.left), static_cast<float>(rect.top)},
                               {static_cast<float>(rect.right), static_cast<float>(rect.top)},
                               {static_cast<float>(rect.right), static_cast<float>(rect.bottom)},
                               {static_cast<float>(rect.left), static_cast<float>(rect.bottom)}};
  CVector3 p[4];
  uint32_t code[4];
  Bounds bounds;
  for (int i = 0; i < 4; ++i) {
    // Depth 10000: far enough that the point stands for the direction.
    p[i] = x.matrix * source.Unproject(CVector3(corners[i][0], corners[i][1], 0.0001f)) + x.translation;
    code[i] = target.ClipCode(p[i]);
    if ((code[i] & CCamera::kClipNear) == 0) {
      bounds.Add(target.Project(p[i]));
      bounds.any = true;
    }
  }
  inFront = bounds.any;
  if (!bounds.any) return CRectangle(0, 0, 0, 0);
  for (int c = 0; c < 4; ++c) {
    if ((code[c] & CCamera::kClipNear) == 0) continue;
    for (const int n : {(c + 3) % 4, (c + 1) % 4}) {
      // An edge with both ends behind the near plane adds nothing. Here n is in front and c
      // behind, so the divisor below cannot be zero: depths 5 and -3 with nearZ 1 give m = -4 / -8
      // = 0.5.
      if (code[n] & CCamera::kClipNear) continue;
      // Where the edge from the neighbour in front to this corner crosses the near plane.
      const float m = (target.nearZ - p[n].z) / (p[c].z - p[n].z);
      CVector3 cut = p[n] + (p[c] - p[n]) * m;
      // Rounding can leave the interpolated depth slightly off the plane, and Project divides by
      // it.
      cut.z = target.nearZ;
      bounds.Add(target.Project(cut));
    }
  }
  return CRectangle(Clamp32(bounds.minX - 1), Clamp32(bounds.minY - 1), Clamp32(bounds.maxX + 1),
                    Clamp32(bounds.maxY + 1));
}

}  // namespace

CCamera::CCamera() {
  SetFieldOfView(kDefaultFieldOfView, 640, 480, 4, 3);
}

void CCamera::SetNear(float value) {
  nearZ = value < 1.0f ? 1.0f : value;
  UpdateFrustum();
}

void CCamera::SetFar(float value) {
  farZ = value;
  farCopy = value;
  UpdateFrustum();
}

void CCamera::SetCenter(float x, float y) {
  centerX = x;
  centerY = y;
  UpdateFrustum();
}

// Only the width is tested for -1; the height and aspect arguments are then ignored and the stored
// ones serve for the new angle.
void CCamera::SetFieldOfView(float fov, int32_t w, int32_t h, int32_t ax, int32_t ay) {
  fieldOfView = fov;
  if (w != -1) {
    width = w;
    height = h;
    aspectX = ax;
    aspectY = ay;
  }
  UpdateFocal();
}

void CCamera::SetViewport(const CRectangle& v) {
  viewport = v;
  UpdateFocal();
}

void CCamera::UpdateFocal() {
  if (IsPerspective()) {
    // The angle is horizontal: half the width over the tangent of half the angle. The defaults
    // give 320 / tan(38 degrees), about 409.6.
    focalX = static_cast<float>(width) / (2.0f * std::tan(fieldOfView / 2.0f));
    // Corrects for pixels that are not square. 640 x 480 at 4:3 gives a factor of 1; the same size
    // at 16:9 gives 0.75.
    focalY = focalX * ((static_cast<float>(width) / static_cast<float>(height)) /
                       (static_cast<float>(aspectX) / static_cast<float>(aspectY)));
  }
  UpdateFrustum();
}

void CCamera::UpdateFrustum() {
  if (IsPerspective()) {
    invFocalX = 1.0f / focalX;
    invFocalY = 1.0f / focalY;
    // Each edge lies one pixel outside the viewport.
    slopeLeft = (static_cast<float>(viewport.left) - centerX - 1.0f) / focalX;
    // The right and bottom edges are inclusive, so a 512-pixel face centred on 256 gets 511 - 256
    // + 1 = 256 here but -257 on the left.
    slopeRight = (static_cast<float>(viewport.right) - centerX + 1.0f) / focalX;
    slopeTop = (static_cast<float>(viewport.top) - centerY - 1.0f) / focalY;
    slopeBottom = (static_cast<float>(viewport.bottom) - centerY + 1.0f) / focalY;
    // The normals point out of the pyramid: a positive dot product with a point means outside, the
    // same condition ClipCode tests through the slopes.
    leftNormal = CVector3(-1.0f, 0.0f, slopeLeft).Normalized();
    rightNormal = CVector3(1.0f, 0.0f, -slopeRight).Normalized();
    topNormal = CVector3(0.0f, -1.0f, slopeTop).Normalized();
    bottomNormal = CVector3(0.0f, 1.0f, -slopeBottom).Normalized();
  }
  // Needs farZ different from nearZ. depthScale - depthOffset / z then runs from 0 at nearZ to 1
  // at farZ.
  depthScale = farZ / (farZ - nearZ);
  depthOffset = nearZ * depthScale;
}

// Compares products instead of dividing by depth, so z = 0 is allowed. With negative z the side
// bits no longer tell the true side, and the near bit is the one to go by. The negated comparisons
// mark a NaN coordinate as outside.
uint32_t CCamera::ClipCode(const CVector3& p) const {
  uint32_t code = p.z < nearZ ? kClipNear : (p.z > farZ ? kClipFar : 0);
  if (p.z * slopeLeft > p.x) {
    code |= kClipLeft;
  } else if (!(p.z * slopeRight >= p.x)) {
    code |= kClipRight;
  }
  if (p.z * slopeTop > p.y) {
    code |= kClipTop;
  } else if (!(p.z * slopeBottom >= p.y)) {
    code |= kClipBottom;
  }
  return code;
}

// Needs a nonzero z. With focalX 400 and centerX 320, x = 1 at z = 2 lands on 0.5 * 400 + 320 =
// 520; Unproject takes 520 and 0.5 back to x = 1.
CVector3 CCamera::Project(const CVector3& p) const {
  const float w = 1.0f / p.z;
  return {w * (p.x * focalX) + centerX, w * (p.y * focalY) + centerY, w};
}

CVector3 CCamera::Unproject(const CVector3& s) const {
  const float z = 1.0f / s.z;
  return {z * ((s.x - centerX) * invFocalX), z * (invFocalY * (s.y - centerY)), z};
}

CRectangle CCamera::ProjectViewBounds(CCamera& target, CCamera& source, const CRectangle& rect) {
  bool inFront = false;
  // Bounds of real points always have right greater than left, so an all-zero rectangle can only
  // mean that nothing was in front.
  return ViewBounds(target, source, rect, inFront);
}

COverlapRect CCamera::GetOverlapRect(CCamera& face, CCamera& main) {
  // A pyramid wholly behind the other camera sees nothing: its zero rectangle would otherwise
  // pass for the viewport's corner pixel.
  bool inFront = false;
  const CRectangle r1 = ViewBounds(main, face, face.viewport, inFront);
  if (!inFront || Misses(r1, main.viewport)) return {};
  // Only the part of the face inside the main viewport is projected back. The result bounds that
  // area, so it may hold pixels the main camera does not see.
  const CRectangle r2 = ViewBounds(face, main, Intersect(r1, main.viewport), inFront);
  if (!inFront || Misses(r2, face.viewport)) return {};
  return {Intersect(r2, face.viewport), 1};
}

CCubeFaceCamera::CCubeFaceCamera(int32_t resolution) {
  static constexpr float kLook[6][2][3] = {
      {{0, 0, 1}, {0, -1, 0}},  {{0, 0, -1}, {0, -1, 0}}, {{0, -1, 0}, {0, 0, -1}},
      {{0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, -1, 0}}, {{1, 0, 0}, {0, -1, 0}},
  };
  for (int i = 0; i < 6; ++i) {
    faceOrientation[i].SetLookAt(CVector3(kLook[i][0][0], kLook[i][0][1], kLook[i][0][2]),
                                 CVector3(kLook[i][1][0], kLook[i][1][1], kLook[i][1][2]));
  }
  // The last pixel is resolution - 1 because viewports are inclusive: 512 gives centre 256 and
  // last pixel 511. The slightly widened angle then makes the focal length about 255 instead of
  // 256.
  const float half = static_cast<float>(static_cast<uint32_t>(resolution)) / 2.0f;
  camera.SetCenter(half, half);
  const int32_t last = static_cast<int32_t>(int64_t{resolution} - 1);
  camera.SetViewport(CRectangle(0, 0, last, last));
  // A little more than a right angle, so neighbouring faces overlap by a fraction of a pixel.
  camera.SetFieldOfView(std::numbers::pi_v<float> * 0.50124586f, resolution, resolution, resolution,
                        resolution);
  camera.SetNear(1.0f);
}

// Returns the same camera for each face, so a reference from an earlier call turns with the next
// one. Turning camera.frame directly leaves currentFace stale, and selecting that face again would
// not restore it.
CCamera& CCubeFaceCamera::SelectFace(int32_t i) {
  if (i != currentFace && i >= 0 && i < 6) {
    camera.frame.SetOrientation(*CFrame::Root, faceOrientation[i]);
    currentFace = i;
  }
  return camera;
}
