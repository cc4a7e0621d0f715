// The panorama cube: six textured quads around the camera, each drawn with its face surface as a
// perspective-correct polygon by the warp routines that the render context selects. The corners
// are carried into the camera's space, cut against the near limit z = 2 and projected once per
// draw; everything a draw needs is held here or in the warp state's vertex pool.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "app/MathTypes.h"

class CCamera;
class CRenderContext;
class CSurface;
class CWarpBands;

class CCubeMesh {
 public:
  static constexpr int kFaces = 6;
  static constexpr int kCorners = 8;
  // Corner code bits.
  static constexpr uint32_t kNear = 0x10;       // nearer than z = 2
  static constexpr uint32_t kProjected = 0x80;  // projected during this draw
  static constexpr float kNearZ = 2.0f;

  struct Projected {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;  // 1/z
  };
  struct TexCoord {
    float u = 0.0f;
    float v = 0.0f;
  };

  // The cube of half-side 10, texture coordinates inset by half a texel of a 512-texel face.
  CCubeMesh();

  // The context every draw goes through; its target and viewport are set and begun by the caller.
  void Bind(CRenderContext* context) { context_ = context; }
  CRenderContext* Context() const { return context_; }
  // The bands Draw draws its frame's rows in (null: each row at once, on the caller's thread).
  void SetBands(CWarpBands* bands) { bands_ = bands; }

  // Draws the six faces with `camera` (placed at the cube's centre; only its orientation counts),
  // face i of the mesh with faces[i]. Nothing without a bound context.
  void Draw(CCamera& camera, std::span<CSurface* const, kFaces> faces);

  // The two steps of Draw, for callers and tests that look at one face: the corners in the
  // camera's space with their codes, then one face's polygon handed to the set-up routine.
  void TransformCorners(CCamera& camera);
  void DrawFace(CCamera& camera, int face, CSurface* surface);

  std::array<CVector3, kCorners> corners;
  std::array<CVector3, kCorners> viewCorners;
  std::array<Projected, kCorners> projected;
  std::array<uint32_t, kCorners> codes{};
  std::array<TexCoord, kFaces * 4> texCoords;
  std::array<uint16_t, kFaces * 4> indices{};

 private:
  // DrawFace on a face its caller holds locked.
  void DrawLockedFace(CCamera& camera, int face, CSurface* surface);
  // Projects corner c unless it already was during this draw.
  const Projected& ProjectCorner(const CCamera& camera, int c);

  CRenderContext* context_ = nullptr;
  CWarpBands* bands_ = nullptr;
};
