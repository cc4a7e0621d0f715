// The panorama renderer assembled the way the view driver builds it for a screen: cube-face camera
// and span lists of the face resolution, the main camera (76 degrees, near 1.5, far 100000), the
// render context with its viewport, the cube mesh bound to it and six faces in the screen's
// format. Render draws one frame into a target as the driver's drawing step does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <utility>

#include "app/Cpu.h"
#include "app/MathTypes.h"
#include "gfx/Rectangle.h"
#include "gfx/Surface.h"
#include "panorama/Camera.h"
#include "panorama/CubeMesh.h"
#include "panorama/CubeSpanLists.h"
#include "panorama/RenderContext.h"
#include "panorama/WarpBands.h"

namespace testsupport {

// The processor classes' feature sets the warp routines are selected by.
namespace warpcpu {
inline constexpr uint32_t kPortable = 0;
inline constexpr uint32_t kP5 = kCpuFpu;
inline constexpr uint32_t kPII = kCpuFpu | kCpuMmx | kCpuCmov;
inline constexpr uint32_t kK6 = kCpuFpu | kCpuMmx | kCpu3DNow;
inline constexpr uint32_t kK7 = kPII | kCpu3DNow;
inline constexpr uint32_t kP4 = kPII | kCpuSse2;
}  // namespace warpcpu

// The orientations panorama frames cycle through: a face centre, a corner, a roll.
inline CQuaternion PanoramaLook(size_t i) {
  CQuaternion q;
  switch (i % 3) {
    case 0: q.SetLookAt(CVector3(0, 0, 1), CVector3(0, -1, 0)); break;
    case 1: q.SetLookAt(CVector3(0.6f, -0.55f, 0.58f), CVector3(0, -1, 0)); break;
    default:
      q.SetLookAt(CVector3(0.3f, 0.2f, 1), CVector3(0, -1, 0));
      q = q.Multiply(CQuaternion(CVector3(0, 0, 1), 0.5f));
      break;
  }
  return q;
}

class PanoramaRig {
 public:
  PanoramaRig(int32_t width, int32_t height, int32_t resolution, const CPixelFormat& format,
              uint32_t cpuFeatures)
      : faceCamera(resolution), spans(static_cast<uint32_t>(resolution)), context(cpuFeatures),
        width_(width), height_(height) {
    main.SetCenter(static_cast<float>(width / 2), static_cast<float>(height / 2));
    main.SetViewport(Screen());
    main.SetFieldOfView(std::numbers::pi_v<float> * 76.0f / 180.0f, width, height, width, height);
    main.SetNear(1.5f);
    main.SetFar(100000.0f);
    mesh.Bind(&context);
    context.SetViewport(Screen());
    for (size_t i = 0; i < faces.size(); ++i) {
      faces[i] = std::make_unique<CMipMapSurface>(static_cast<uint32_t>(resolution),
                                                  static_cast<uint32_t>(resolution), format, 0, 1);
      facePointers[i] = faces[i].get();
    }
  }

  CRectangle Screen() const { return CRectangle(0, 0, width_ - 1, height_ - 1); }

  // Draws the frames in `n` bands from now on (1: each row at once).
  void SetBands(int n, CWarpBands::Seams seams = {}) {
    mesh.SetBands(nullptr);
    bands = std::make_unique<CWarpBands>(n, std::move(seams));
    mesh.SetBands(bands.get());
  }

  // Turns the main camera to q relative to the root.
  void Look(const CQuaternion& q) { main.frame.SetOrientation(*CFrame::Root, q); }

  // One frame into a target the caller holds locked (or that needs no lock).
  void Render(CSurface& target) {
    context.SetTarget(&target);
    context.SetViewport(Screen());
    context.SetZBuffer(nullptr);
    context.Begin();
    mesh.Draw(main, facePointers);
    context.End();
  }

  CCubeFaceCamera faceCamera;
  CCubeSpanLists spans;
  CCamera main;
  CRenderContext context;
  CCubeMesh mesh;
  std::array<std::unique_ptr<CMipMapSurface>, 6> faces;
  std::array<CSurface*, 6> facePointers{};
  std::unique_ptr<CWarpBands> bands;

 private:
  int32_t width_;
  int32_t height_;
};

}  // namespace testsupport
