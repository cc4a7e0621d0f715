// Perspective cameras: view-space points (x right, y down, z forward) to screen pixels and back,
// the view pyramid's outcodes, and the part of a cube face that another camera sees. A camera is
// placed by its embedded frame.
#pragma once

#include <cstdint>
#include <string>

#include "app/MathTypes.h"
#include "gfx/Rectangle.h"
#include "panorama/Frame.h"

// A rectangle with a flag telling whether it holds anything.
struct COverlapRect {
  CRectangle rect;
  uint8_t valid = 0;
};

class CCamera {
 public:
  // Outcode bits.
  static constexpr uint32_t kClipLeft = 1;
  static constexpr uint32_t kClipTop = 2;
  static constexpr uint32_t kClipRight = 4;
  static constexpr uint32_t kClipBottom = 8;
  static constexpr uint32_t kClipNear = 16;
  static constexpr uint32_t kClipFar = 32;
  static constexpr uint32_t kPerspective = 1;
  // 76 degrees.
  static constexpr float kDefaultFieldOfView = static_cast<float>(1.3264502829916935);

  // Near 1, far 32000, 76 degrees over 640 x 480 at 4:3, zero centre and viewport.
  CCamera();
  CCamera(const CCamera&) = delete;
  CCamera& operator=(const CCamera&) = delete;

  // Raised to 1 when smaller.
  void SetNear(float value);
  void SetFar(float value);
  void SetCenter(float x, float y);
  // Width -1 keeps the size and aspect.
  void SetFieldOfView(float fov, int32_t width, int32_t height, int32_t aspectX, int32_t aspectY);
  void SetViewport(const CRectangle& viewport);
  void UpdateFocal();
  // Recomputes the constants every projection uses; runs only when a setter does.
  void UpdateFrustum();

  // kClipNear / kClipFar, plus at most one of left and right and one of top and bottom.
  uint32_t ClipCode(const CVector3& p) const;
  // (screen x, screen y, 1/z).
  CVector3 Project(const CVector3& p) const;
  // From (screen x, screen y, 1/z) back to view space.
  CVector3 Unproject(const CVector3& s) const;
  // Where the rectangle of the source camera's screen falls on the target camera's screen, one
  // pixel wider on every side; zero when none of it lies in front of the target.
  static CRectangle ProjectViewBounds(CCamera& target, CCamera& source, const CRectangle& rect);
  // The part of the face camera's viewport that the main camera sees; valid 0 and all zero when
  // it sees none. The face camera must already be turned to the face.
  static COverlapRect GetOverlapRect(CCamera& face, CCamera& main);

  float focalX = 0.0f;
  float focalY = 0.0f;
  float centerX = 0.0f;
  float centerY = 0.0f;
  float invFocalX = 0.0f;
  float invFocalY = 0.0f;
  float nearZ = 1.0f;
  float farZ = 32000.0f;
  float slopeLeft = 0.0f;
  float slopeTop = 0.0f;
  float slopeRight = 0.0f;
  float slopeBottom = 0.0f;
  CVector3 leftNormal{0.0f, 0.0f, 0.0f};
  CVector3 rightNormal{0.0f, 0.0f, 0.0f};
  CVector3 topNormal{0.0f, 0.0f, 0.0f};
  CVector3 bottomNormal{0.0f, 0.0f, 0.0f};
  float depthScale = 0.0f;
  float depthOffset = 0.0f;
  CFrame frame;
  float fieldOfView = 0.0f;
  int32_t width = 0;
  int32_t height = 0;
  int32_t aspectX = 0;
  int32_t aspectY = 0;
  CRectangle viewport;
  uint32_t projectionKind = kPerspective;
  std::string name;
  CVector3 eye{0.0f, 0.0f, 0.0f};
  float farCopy = 0.0f;

 private:
  bool IsPerspective() const { return (projectionKind & 0xF) == kPerspective; }
};

// One camera turned in turn toward each of the six cube faces (0 front, 1 back, 2 up, 3 down,
// 4 left, 5 right); its screen is a face texture of R x R pixels.
class CCubeFaceCamera {
 public:
  explicit CCubeFaceCamera(int32_t resolution);

  // Turns the camera to face i unless it already is; a face number outside 0..5 changes nothing.
  CCamera& SelectFace(int32_t i);

  CQuaternion faceOrientation[6];
  CCamera camera;
  int32_t currentFace = -1;
};
