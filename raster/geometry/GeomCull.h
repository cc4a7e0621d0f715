// Face culling (by plane against an eye point in the mesh's space, or by the winding of the
// camera-space triangle) and per-vertex normals of the drawn faces. Visible faces mark their
// vertices Used so that only those are projected.
//
// Lists are arrays with their lengths: a list stops at its end record or at its array's end,
// whichever comes first. A face whose index lies outside the vertices is culled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "raster/geometry/GeomTransform.h"

struct GeomFaceTriple {
  uint16_t i0, i1, i2;
};
constexpr uint16_t kGeomFaceEnd = 0xFFFF;  // first index of the record ending a triple list

struct GeomFacePlane {
  float nx, ny, nz, d;
};
// Four faces' planes; a group whose first word is 0xFFFFFFFF ends the list.
struct alignas(16) GeomPlaneGroup {
  float nx[4], ny[4], nz[4], d[4];
};
constexpr uint32_t kGeomPlaneEnd = 0xFFFFFFFFu;

struct GeomFaceNormal {
  float x, y, z, w;
};
struct GeomVertexNormal {
  float x, y, z;
  uint32_t marker;
};

// Plane test: a face is turned away when n . eye < d (Fpu double, 3dn single precision); the Sse
// form tests four faces at once and needs d < n . eye to call one visible.
void GeomCullFacesByPlaneFpu(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                             std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                             std::span<uint8_t> codes);
void GeomCullFacesByPlane3dn(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                             std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                             std::span<uint8_t> codes);
void GeomCullFacesByPlaneSse(const GeomMeshVertex& eye, std::span<const GeomPlaneGroup> planes,
                             std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                             std::span<uint8_t> codes);
// Without clip codes: flags 0 or Culled, vertices of visible faces set to exactly Used. The Sse
// form takes a count of four-face groups and writes each group's four flags at once.
void GeomCullFacesByPlaneNoClipFpu(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                                   std::span<uint8_t> codes);
void GeomCullFacesByPlaneNoClip3dn(const GeomMeshVertex& eye, std::span<const GeomFacePlane> planes,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                                   std::span<uint8_t> codes);
void GeomCullFacesByPlaneNoClipSse(const GeomMeshVertex& eye, std::span<const GeomPlaneGroup> planes,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags,
                                   std::span<uint8_t> codes, size_t groups);

// Normal test in camera space (eye at the origin): n = (b - a) x (c - a), s = a . n. Visible when
// s <= 0 (Fpu) or when s has its sign bit set (3dn, Sse). The 3dn form tests for the end record
// before every face, the others after the first.
using GeomCullByNormalFn = void (*)(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                                    std::span<GeomFaceNormal> normals, std::span<uint8_t> flags,
                                    std::span<uint8_t> codes);
void GeomCullFacesByNormalFpu(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                              std::span<GeomFaceNormal> normals, std::span<uint8_t> flags, std::span<uint8_t> codes);
void GeomCullFacesByNormal3dn(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                              std::span<GeomFaceNormal> normals, std::span<uint8_t> flags, std::span<uint8_t> codes);
void GeomCullFacesByNormalSse(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                              std::span<GeomFaceNormal> normals, std::span<uint8_t> flags, std::span<uint8_t> codes);
void GeomCullFacesByNormalNoClipFpu(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                                    std::span<GeomFaceNormal> normals, std::span<uint8_t> flags,
                                    std::span<uint8_t> codes);
void GeomCullFacesByNormalNoClip3dn(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                                    std::span<GeomFaceNormal> normals, std::span<uint8_t> flags,
                                    std::span<uint8_t> codes);
void GeomCullFacesByNormalNoClipSse(std::span<const GeomCameraVertex> vertices, std::span<const GeomFaceTriple> faces,
                                    std::span<GeomFaceNormal> normals, std::span<uint8_t> flags,
                                    std::span<uint8_t> codes);

// Unit normals of the vertices of drawn faces (the caller zeroes the records first). A face of
// zero-length normal adds nothing; a vertex whose sum has zero length keeps it.
using GeomVertexNormalsFn = void (*)(std::span<const GeomFaceNormal> normals, std::span<const GeomFaceTriple> faces,
                                     std::span<const uint8_t> flags, std::span<const uint8_t> codes,
                                     std::span<GeomVertexNormal> out);
void GeomVertexNormalsFpu(std::span<const GeomFaceNormal> normals, std::span<const GeomFaceTriple> faces,
                          std::span<const uint8_t> flags, std::span<const uint8_t> codes,
                          std::span<GeomVertexNormal> out);
void GeomVertexNormals3dn(std::span<const GeomFaceNormal> normals, std::span<const GeomFaceTriple> faces,
                          std::span<const uint8_t> flags, std::span<const uint8_t> codes,
                          std::span<GeomVertexNormal> out);
void GeomVertexNormalsSse(std::span<const GeomFaceNormal> normals, std::span<const GeomFaceTriple> faces,
                          std::span<const uint8_t> flags, std::span<const uint8_t> codes,
                          std::span<GeomVertexNormal> out);

// The Fpu reciprocal square root: exponent by integer arithmetic, mantissa from the table (relative
// error about 3e-5).
float GeomRsqrtTable(float x);
