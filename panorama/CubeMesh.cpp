#include "panorama/CubeMesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "app/ZorDisplay.h"
#include "gfx/Surface.h"
#include "panorama/Camera.h"
#include "panorama/RenderContext.h"
#include "panorama/WarpBands.h"
#include "panorama/WarpState.h"

namespace {

bool Finite(const WarpVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.w) && std::isfinite(v.u) &&
         std::isfinite(v.v);
}

}  // namespace

CCubeMesh::CCubeMesh() {
  static constexpr float kCorner[kCorners][3] = {
      {-10, 10, 10},  {10, 10, 10},  {10, -10, 10},  {-10, -10, 10},
      {-10, 10, -10}, {10, 10, -10}, {10, -10, -10}, {-10, -10, -10},
  };
  // Half a texel in from the edges of a 512-texel face, whatever the faces' size: the samples
  // stay off the outermost texel row and column.
  constexpr float g = 1.0f / 512.0f;
  constexpr float h = 1.0f - 1.0f / 512.0f;
  static constexpr uint16_t kIndex[kFaces][4] = {
      {0, 1, 2, 3}, {7, 6, 5, 4}, {3, 2, 6, 7}, {4, 5, 1, 0}, {3, 7, 4, 0}, {6, 2, 1, 5},
  };
  // Two layouts: faces 0, 2 and 3 start at the bottom left of their picture, faces 1, 4 and 5 at
  // the top right.
  static constexpr TexCoord kStartLow[4] = {{g, h}, {h, h}, {h, g}, {g, g}};
  static constexpr TexCoord kStartHigh[4] = {{h, g}, {g, g}, {g, h}, {h, h}};
  for (int c = 0; c < kCorners; ++c) {
    corners[c] = CVector3(kCorner[c][0], kCorner[c][1], kCorner[c][2]);
    viewCorners[c] = CVector3(0.0f, 0.0f, 0.0f);
  }
  for (int f = 0; f < kFaces; ++f) {
    const TexCoord* uv = (f == 0 || f == 2 || f == 3) ? kStartLow : kStartHigh;
    for (int k = 0; k < 4; ++k) {
      indices[f * 4 + k] = kIndex[f][k];
      texCoords[f * 4 + k] = uv[k];
    }
  }
}

void CCubeMesh::TransformCorners(CCamera& camera) {
  const CMatrix3 m(camera.frame.GetOrientation(*CFrame::Root));
  const auto& r = m.m;
  for (int c = 0; c < kCorners; ++c) {
    // The corner times M as a row vector: the inverse rotation, into the camera's space.
    const CVector3& p = corners[c];
    viewCorners[c] = CVector3(p.x * r[0][0] + p.y * r[1][0] + p.z * r[2][0],
                              p.x * r[0][1] + p.y * r[1][1] + p.z * r[2][1],
                              p.x * r[0][2] + p.y * r[1][2] + p.z * r[2][2]);
    codes[c] = viewCorners[c].z < kNearZ ? kNear : 0;
  }
}

const CCubeMesh::Projected& CCubeMesh::ProjectCorner(const CCamera& camera, int c) {
  if ((codes[c] & kProjected) == 0) {
    const CVector3& p = viewCorners[c];
    projected[c] = {p.x * camera.focalX / p.z + camera.centerX, p.y * camera.focalY / p.z + camera.centerY,
                    1.0f / p.z};
    codes[c] |= kProjected;
  }
  return projected[c];
}

void CCubeMesh::DrawFace(CCamera& camera, int face, CSurface* surface) {
  if (context_ == nullptr || face < 0 || face >= kFaces) return;
  ZorDisplay_LockSurfaceEx(surface);
  DrawLockedFace(camera, face, surface);
  ZorDisplay_UnlockSurfaceEx(surface);
}

void CCubeMesh::DrawLockedFace(CCamera& camera, int face, CSurface* surface) {
  CRenderContext& rc = *context_;
  // A surface without pixels (not created, or its lock refused) is no texture: nothing reads
  // through a null buffer.
  CSurface* texture = surface != nullptr && surface->buffer != nullptr ? surface : nullptr;
  rc.SetTexture(texture);
  if (texture != nullptr && texture->format.bitsPerPixel >= 16 && texture->format.bitsPerPixel <= 23) {
    rc.featureFlags &= ~CRenderContext::kTexelsOver16;
  }
  rc.SelectWarpRoutines(ZorDisplay_GetSmooth() ? CRenderContext::kFaceRequestSmooth
                                               : CRenderContext::kFaceRequest);

  const uint16_t* idx = &indices[static_cast<size_t>(face) * 4];
  const TexCoord* uv = &texCoords[static_cast<size_t>(face) * 4];
  uint32_t all = 0xFFFFFFFF;
  uint32_t any = 0;
  for (int k = 0; k < 4; ++k) {
    all &= codes[idx[k]];
    any |= codes[idx[k]];
  }
  // Every corner is behind the near limit.
  if (all & 0x3F) return;
  rc.polygonClipFlags = (any & 0x30) | 0xF;
  WarpPool_Reset();

  auto cornerVertex = [&](int k) {
    const Projected& p = ProjectCorner(camera, idx[k]);
    return WarpVertex{p.x, p.y, p.w, uv[k].u, uv[k].v};
  };
  // The point at fraction t from corner `from` towards corner `to`, lying on z = 2.
  auto cutVertex = [&](int from, int to) {
    const CVector3& a = viewCorners[idx[from]];
    const CVector3& b = viewCorners[idx[to]];
    const float t = (kNearZ - a.z) / (b.z - a.z);
    const float x = a.x + t * (b.x - a.x);
    const float y = a.y + t * (b.y - a.y);
    return WarpVertex{x * camera.focalX * 0.5f + camera.centerX, y * camera.focalY * 0.5f + camera.centerY,
                      0.5f, uv[from].u + t * (uv[to].u - uv[from].u), uv[from].v + t * (uv[to].v - uv[from].v)};
  };
  bool finite = true;
  auto add = [&](const WarpVertex& v) {
    finite = finite && Finite(v);
    WarpPool_Add(v);
  };
  if ((any & kNear) == 0) {
    for (int k = 0; k < 4; ++k) add(cornerVertex(k));
  } else {
    for (int k = 0; k < 4; ++k) {
      const int prev = (k + 3) % 4;
      const bool curNear = (codes[idx[k]] & kNear) != 0;
      const bool prevNear = (codes[idx[prev]] & kNear) != 0;
      if (curNear && !prevNear) {
        add(cutVertex(prev, k));
      } else if (!curNear && prevNear) {
        add(cutVertex(k, prev));
        add(cornerVertex(k));
      } else if (!curNear) {
        add(cornerVertex(k));
      }
    }
  }
  // A polygon with a coordinate that is not a number (a camera turned by one) is not drawn.
  if (finite && WarpPool_Count() > 2 && RasterSetupSlot != nullptr) RasterSetupSlot();
}

void CCubeMesh::Draw(CCamera& camera, std::span<CSurface* const, kFaces> faces) {
  if (context_ == nullptr) return;
  TransformCorners(camera);
  // A surface serving several faces is locked once.
  auto firstUse = [&](size_t f) {
    const auto end = faces.begin() + static_cast<ptrdiff_t>(f);
    return std::find(faces.begin(), end, faces[f]) == end;
  };
  if (bands_ != nullptr) bands_->Begin();
  for (size_t f = 0; f < kFaces; ++f) {
    if (firstUse(f)) ZorDisplay_LockSurfaceEx(faces[f]);
    DrawLockedFace(camera, static_cast<int>(f), faces[f]);
  }
  // Rows kept by the bands read the faces' pixels until here: the faces stay locked till then.
  if (bands_ != nullptr) bands_->End();
  for (size_t f = 0; f < kFaces; ++f)
    if (firstUse(f)) ZorDisplay_UnlockSurfaceEx(faces[f]);
}
