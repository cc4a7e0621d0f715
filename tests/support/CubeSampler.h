// The naive cube sampler: one ray per pixel through the pixel's centre, the face it meets, the
// texture coordinate there (with the cube mesh's inset of 1/512) and the texel. It is the
// reference the warp routines are checked against and the baseline their speed is measured by.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/MathTypes.h"
#include "gfx/Surface.h"
#include "panorama/Camera.h"

namespace testsupport {

inline constexpr float kCubeInsetLow = 1.0f / 512.0f;
inline constexpr float kCubeInsetHigh = 1.0f - 1.0f / 512.0f;

struct CubeHit {
  int face = 0;
  float u = 0.0f;  // fractions of the face
  float v = 0.0f;
};

// The face a world direction meets on the cube of half-size 10 and the coordinates there.
inline CubeHit HitCube(const CVector3& d) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  const float span = kCubeInsetHigh - kCubeInsetLow;
  auto up = [&](float c) { return kCubeInsetLow + (c + 10.0f) / 20.0f * span; };
  auto down = [&](float c) { return kCubeInsetHigh - (c + 10.0f) / 20.0f * span; };
  CubeHit h;
  if (az >= ax && az >= ay) {
    const CVector3 p = d * (10.0f / az);
    h.face = d.z > 0.0f ? 0 : 1;
    h.u = h.face == 0 ? up(p.x) : down(p.x);
    h.v = up(p.y);
  } else if (ay >= ax) {
    const CVector3 p = d * (10.0f / ay);
    h.face = d.y < 0.0f ? 2 : 3;
    h.u = up(p.x);
    h.v = h.face == 2 ? up(p.z) : down(p.z);
  } else {
    const CVector3 p = d * (10.0f / ax);
    h.face = d.x < 0.0f ? 4 : 5;
    h.u = h.face == 4 ? up(p.z) : down(p.z);
    h.v = up(p.y);
  }
  return h;
}

// The world direction through the centre of pixel (x, y); `toWorld` is the matrix of the camera
// frame's orientation relative to the root.
inline CVector3 PixelRay(const CCamera& camera, const CMatrix3& toWorld, int32_t x, int32_t y) {
  const CVector3 view{(static_cast<float>(x) + 0.5f - camera.centerX) / camera.focalX,
                      (static_cast<float>(y) + 0.5f - camera.centerY) / camera.focalY, 1.0f};
  return toWorld * view;
}

// Texel coordinates of a hit on faces of size r.
inline int32_t TexelOf(float f, int32_t r) {
  return std::clamp(static_cast<int32_t>(std::floor(f * static_cast<float>(r))), 0, r - 1);
}

inline uint32_t Read32(const CSurface& s, int32_t x, int32_t y) {
  uint32_t t;
  std::memcpy(&t, s.Row(y) + static_cast<ptrdiff_t>(x) * 4, 4);
  return t;
}

// Draws the panorama into a locked 32-bit target from six locked 32-bit faces, nearest texel or
// bilinear (fractions to 1/256, neighbours clamped at the edges).
inline void NaiveRenderCube32(const CCamera& camera, const CMatrix3& toWorld, CSurface* const faces[6],
                              CSurface& target, bool bilinear) {
  for (int32_t y = 0; y < static_cast<int32_t>(target.height); ++y) {
    uint8_t* row = target.Row(y);
    for (int32_t x = 0; x < static_cast<int32_t>(target.width); ++x) {
      const CubeHit h = HitCube(PixelRay(camera, toWorld, x, y));
      const CSurface& f = *faces[h.face];
      const int32_t r = static_cast<int32_t>(f.width);
      uint32_t out;
      if (!bilinear) {
        out = Read32(f, TexelOf(h.u, r), TexelOf(h.v, r));
      } else {
        const float fu = h.u * static_cast<float>(r), fv = h.v * static_cast<float>(r);
        const int32_t c = TexelOf(h.u, r), rw = TexelOf(h.v, r);
        const int32_t c1 = std::min(c + 1, r - 1), r1 = std::min(rw + 1, r - 1);
        const uint32_t wu = static_cast<uint32_t>((fu - std::floor(fu)) * 256.0f) & 255;
        const uint32_t wv = static_cast<uint32_t>((fv - std::floor(fv)) * 256.0f) & 255;
        const uint32_t t[4] = {Read32(f, c, rw), Read32(f, c1, rw), Read32(f, c, r1), Read32(f, c1, r1)};
        const uint32_t w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
        out = 0;
        for (uint32_t shift = 0; shift < 24; shift += 8) {
          uint32_t s = 0;
          for (int k = 0; k < 4; ++k) s += w[k] * ((t[k] >> shift) & 255);
          out |= (s >> 16) << shift;
        }
      }
      std::memcpy(row + static_cast<ptrdiff_t>(x) * 4, &out, 4);
    }
  }
}

}  // namespace testsupport
