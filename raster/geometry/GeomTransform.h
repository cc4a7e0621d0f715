// Object-space vertices through the camera frame: the relative transform of a frame pair, camera
// space with clip outcodes, and screen space. Arrays come with their lengths; a routine works on
// as many records as every array it is given holds.
#pragma once

#include <cstdint>
#include <span>

#include "raster/geometry/GeomState.h"

class CFrame;
class CCamera;

// Outcode bits.
constexpr uint8_t OutLeft = 0x01;
constexpr uint8_t OutTop = 0x02;
constexpr uint8_t OutRight = 0x04;
constexpr uint8_t OutBottom = 0x08;
constexpr uint8_t OutNear = 0x10;
constexpr uint8_t OutFar = 0x20;
constexpr uint8_t Culled = 0x40;
constexpr uint8_t Used = 0x80;

struct GeomMeshVertex {
  float x, y, z;
};
struct GeomCameraVertex {
  float x, y, z, w;
};
struct GeomScreenVertex {
  float x, y, depth, invZ;
};
// AND and OR of the outcodes of a call.
struct GeomClipResult {
  uint8_t andCodes = 0xFF;
  uint8_t orCodes = 0;
};

enum class GeomFlavour { Fpu, K3dn, Sse };
// The stored transform of the flavour, computed first when bit 0x01 is clear or `fresh` is set.
const GeomRelative& GeomRelativeOf(GeomFlavour flavour, CFrame& a, CFrame& b, const CFrame* stop, bool fresh);

// The focal-scaled copy of r kept as the flavour's projection (sets bit 0x08).
const GeomRelative& GeomProjectionOf(GeomFlavour flavour, const GeomRelative& r, const CCamera& cam);
// Copies the camera constants the routines use into the module state.
void GeomCopyCamera(const CCamera& cam);

// The transform of b's space into a's (the camera frame), computed once per cache reset: while
// bit 0x01 is set the stored one is returned whatever frames are passed.
const GeomRelative& GeomRelativeFpu(CFrame& a, CFrame& b, const CFrame* stop);
const GeomRelative& GeomRelative3dn(CFrame& a, CFrame& b, const CFrame* stop);
const GeomRelative& GeomRelativeSse(CFrame& a, CFrame& b, const CFrame* stop);

// The outcode of a camera-space point; strict comparisons. One rule for every flavour: the stored
// single-precision coordinates against the exact products of slope and z.
uint8_t GeomOutcode(const GeomCameraConsts& c, float x, float y, float z);

// Camera-space vertex and outcode per vertex (w is written as 1).
GeomClipResult GeomClipVerticesFpu(CFrame& a, CFrame& b, const CCamera& cam,
                                   std::span<const GeomMeshVertex> in, std::span<GeomCameraVertex> out,
                                   std::span<uint8_t> codes, const CFrame* stop);
GeomClipResult GeomClipVertices3dn(CFrame& a, CFrame& b, const CCamera& cam,
                                   std::span<const GeomMeshVertex> in, std::span<GeomCameraVertex> out,
                                   std::span<uint8_t> codes, const CFrame* stop);
GeomClipResult GeomClipVerticesSse(CFrame& a, CFrame& b, const CCamera& cam,
                                   std::span<const GeomMeshVertex> in, std::span<GeomCameraVertex> out,
                                   std::span<uint8_t> codes, const CFrame* stop);

// Screen vertices of the vertices whose outcode has Used; other records keep their content. The
// focal-scaled matrix is built apart from the camera-space one every call.
void GeomProjectVerticesFpu(CFrame& a, CFrame& b, const CCamera& cam,
                            std::span<const GeomMeshVertex> in, std::span<const uint8_t> codes,
                            std::span<GeomScreenVertex> out, const CFrame* stop);
void GeomProjectVertices3dn(CFrame& a, CFrame& b, const CCamera& cam,
                            std::span<const GeomMeshVertex> in, std::span<const uint8_t> codes,
                            std::span<GeomScreenVertex> out, const CFrame* stop);

// Screen vertices of the camera-space vertices whose outcode AND 0x90 is 0x80.
void GeomProjectCameraVerticesFpu(const CCamera& cam, std::span<const GeomCameraVertex> in,
                                  std::span<const uint8_t> codes, std::span<GeomScreenVertex> out);
void GeomProjectCameraVertices3dn(const CCamera& cam, std::span<const GeomCameraVertex> in,
                                  std::span<const uint8_t> codes, std::span<GeomScreenVertex> out);
// Pairs: both vertices of a pair are projected when either qualifies.
void GeomProjectCameraVerticesSse(const CCamera& cam, std::span<const GeomCameraVertex> in,
                                  std::span<const uint8_t> codes, std::span<GeomScreenVertex> out);
