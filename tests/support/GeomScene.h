// The geometry module end to end: a cube placed with frames and seen by a camera goes through the
// node update, the box test, the clip, the culling, the vertex normals and the projection, and is
// drawn with rows of the rasterizer's table in front of a wall; the wall's depth then builds an
// occlusion pyramid that must reject a box behind it and keep the cube's. The raster-scene program
// writes the picture and the tests check it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "panorama/RenderContext.h"
#include "raster/geometry/GeomSelect.h"
#include "raster/portable/RasterDraw.h"
#include "raster/portable/RasterTable.h"

namespace geomscene {

inline constexpr uint32_t kSide = 256;  // a square screen: W0 = 64 covers it
inline constexpr uint16_t kWallColour = 0x001F;

struct Result {
  bool drawn = true;            // every polygon accepted by its row
  uint32_t cubeClip = 0xFF;     // the cube's box against the frustum
  uint32_t hiddenClip = 0xFF;   // the box behind the wall against the frustum
  uint32_t cubeSeen = 0;        // GeomOccludeBox of the cube's box
  uint32_t hiddenSeen = 1;      // GeomOccludeBox of the box behind the wall
  size_t facesDrawn = 0;
  uint32_t cubePixels = 0;      // pixels neither background nor wall
};

struct Scene {
  CMipMapSurface colour, depth, texture;
  CRenderContext context{0u};
  CCamera cam;
  CFrame cubeParent, cube, hidden;

  Scene() {
    colour.Create(kSide, kSide, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
    depth.Create(kSide, kSide, CPixelFormat(PixelFormatId::D32), 0, 1);
    texture.Create(64, 64, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
    for (uint32_t i = 0; i < 64 * 64; ++i) {
      const uint16_t t = ((i / 64 / 8 + i % 64 / 8) % 2) ? 0xFFE0 : 0x07E0;  // yellow and green checks
      std::memcpy(texture.buffer + i * 2, &t, 2);
    }
    cam.SetFieldOfView(1.0f, kSide, kSide, 1, 1);
    cam.SetViewport(CRectangle(0, 0, kSide - 1, kSide - 1));
    cam.SetCenter(kSide / 2.0f, kSide / 2.0f);
    cam.SetNear(1.0f);
    cam.SetFar(500.0f);
    // The cube hangs under a turned, scaled parent; the hidden box sits far behind the wall.
    cubeParent.localPosition = CVector3(1.0f, 0.5f, 14.0f);
    cubeParent.localScale = 2.0f;
    cubeParent.localOrientation = CQuaternion(CVector3(0, 1, 0), 0.6f);
    cube.SetParent(&cubeParent, false);
    cube.localOrientation = CQuaternion(CVector3(1, 0, 0), 0.5f);
    hidden.localPosition = CVector3(-8.0f, 0.0f, 80.0f);
    context.SetTarget(&colour);
    context.SetZBuffer(&depth);
    context.SetViewport(cam.viewport);
    context.Begin();
  }

  static RasterVertex Vertex(float x, float y, float invZ, float u, float v, float shade) {
    RasterVertex r;
    r.x = x, r.y = y, r.w = invZ, r.u = u, r.v = v, r.c2 = shade;
    return r;
  }

  Result Draw(const GeomRoutines& g) {
    Result out;
    std::memset(colour.buffer, 0, size_t{kSide} * kSide * 2);
    std::memset(depth.buffer, 0, size_t{kSide} * kSide * 4);
    for (CFrame* f : {&cam.frame, &cubeParent, &cube, &hidden}) f->worldValid = 0;

    // The wall: a flat quad over the left half at distance 40.
    const float wz = 1.0f / 40.0f;
    const std::array<RasterVertex, 4> wall = {Vertex(0, 0, wz, 0, 0, 1), Vertex(kSide / 2.0f, 0, wz, 0, 0, 1),
                                              Vertex(kSide / 2.0f, kSide, wz, 0, 0, 1), Vertex(0, kSide, wz, 0, 0, 1)};
    RasterDrawInputs flat;
    flat.flatColour = kWallColour;
    context.SetTexture(nullptr);
    out.drawn = RasterDrawPolygon(context, static_cast<size_t>(RasterFindRoutine("Zi32FlatC")), wall, flat) && out.drawn;

    // The cube: eight corners, twelve triangles wound clockwise seen from outside.
    const float s = 1.0f;
    const std::vector<GeomMeshVertex> corners = {{-s, -s, -s}, {s, -s, -s}, {s, s, -s}, {-s, s, -s},
                                                 {-s, -s, s},  {s, -s, s},  {s, s, s},  {-s, s, s}};
    const std::vector<GeomFaceTriple> faces = {{0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}, {4, 0, 3}, {4, 3, 7},
                                               {1, 5, 6}, {1, 6, 2}, {4, 5, 1}, {4, 1, 0}, {3, 2, 6}, {3, 6, 7},
                                               {kGeomFaceEnd, 0, 0}};
    g.updateNode(&cube, nullptr, CFrame::Root);
    GeomResetCache();
    GeomBox box{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {0, 0, 0, 0}};
    out.cubeClip = g.clipBox(cam.frame, cube, cam, box, CFrame::Root);
    if (out.cubeClip != Culled) {
      std::vector<GeomCameraVertex> cv(corners.size());
      std::vector<uint8_t> codes(corners.size());
      g.clipVertices(cam.frame, cube, cam, corners, cv, codes, CFrame::Root);
      std::vector<GeomFaceNormal> normals(faces.size());
      std::vector<uint8_t> flags(faces.size());
      g.cullFacesByNormal(cv, faces, normals, flags, codes);
      std::vector<GeomVertexNormal> vn(corners.size(), GeomVertexNormal{0, 0, 0, 0});
      g.vertexNormals(normals, faces, flags, codes, vn);
      std::vector<GeomScreenVertex> sv(corners.size());
      g.projectCameraVertices(cam, cv, codes, sv);
      const float uv[3][2] = {{0.02f, 0.02f}, {0.98f, 0.02f}, {0.98f, 0.98f}};
      context.SetTexture(&texture);
      const size_t row = static_cast<size_t>(RasterFindRoutine("Zi32Texture1516LinearGouraudmono1516C"));
      for (size_t f = 0; f + 1 < faces.size(); ++f) {
        if (flags[f] & Culled) continue;
        std::array<RasterVertex, 3> tri;
        const uint16_t idx[3] = {faces[f].i0, faces[f].i1, faces[f].i2};
        for (int k = 0; k < 3; ++k) {
          const GeomScreenVertex& p = sv[idx[k]];
          // Light from the eye: the normal's component toward the viewer.
          const float shade = std::clamp(0.3f - 0.7f * vn[idx[k]].z, 0.0f, 1.0f);
          tri[static_cast<size_t>(k)] = Vertex(p.x, p.y, p.invZ, uv[k][0], uv[k][1], shade);
        }
        out.drawn = RasterDrawPolygon(context, row, tri) && out.drawn;
        ++out.facesDrawn;
      }
    }
    // The pyramid from the depth buffer; then the two boxes against it.
    GeomPyramidStore pyramid;
    GeomPyramidFill(pyramid, kSide / 4, kSide, kSide);
    GeomPyramidUpdate(pyramid, std::span(depth.buffer, size_t{kSide} * kSide * 4), kSide * 4, g.pyramidReduce,
                      g.pyramidBuild);
    GeomResetCache();
    out.cubeClip = g.clipBox(cam.frame, cube, cam, box, CFrame::Root);
    out.cubeSeen = g.occludeBox(cam, cam.viewport, pyramid.record);
    GeomResetCache();
    const GeomBox far{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}};
    out.hiddenClip = g.clipBox(cam.frame, hidden, cam, far, CFrame::Root);
    out.hiddenSeen = g.occludeBox(cam, cam.viewport, pyramid.record);
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
      uint16_t p;
      std::memcpy(&p, colour.buffer + i * 2, 2);
      out.cubePixels += p != 0 && p != kWallColour;
    }
    return out;
  }

  // The picture as 0xAARRGGBB.
  std::vector<uint32_t> Argb() const {
    std::vector<uint32_t> argb(size_t{kSide} * kSide);
    for (size_t i = 0; i < argb.size(); ++i) {
      uint16_t p;
      std::memcpy(&p, colour.buffer + i * 2, 2);
      argb[i] = 0xFF000000u | uint32_t{(p >> 11) * 255u / 31u} << 16 | uint32_t{((p >> 5) & 63) * 255u / 63u} << 8 |
                (p & 31u) * 255u / 31u;
    }
    return argb;
  }
};

}  // namespace geomscene
