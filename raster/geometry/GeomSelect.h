// The geometry routines for a processor: SSE processors take the Sse forms, 3DNow! processors the
// 3dn forms, every other the Fpu forms; the pyramid's integer routines follow SSE, then MMX, and
// fall back to the portable reference. The feature word is the one processor detection reports
// (tests hand in any).
#pragma once

#include <cstdint>

#include "raster/geometry/GeomBox.h"
#include "raster/geometry/GeomCull.h"
#include "raster/geometry/GeomPyramid.h"
#include "raster/geometry/GeomTransform.h"

enum class GeomVariant { Fpu, K3dn, Sse };

struct GeomRoutines {
  GeomVariant variant = GeomVariant::Fpu;
  const char* name = "Fpu";
  void (*updateNode)(CFrame*, const void*, const CFrame*) = nullptr;
  GeomClipResult (*clipVertices)(CFrame&, CFrame&, const CCamera&, std::span<const GeomMeshVertex>,
                                 std::span<GeomCameraVertex>, std::span<uint8_t>, const CFrame*) = nullptr;
  void (*projectCameraVertices)(const CCamera&, std::span<const GeomCameraVertex>, std::span<const uint8_t>,
                                std::span<GeomScreenVertex>) = nullptr;
  GeomCullByNormalFn cullFacesByNormal = nullptr;
  GeomCullByNormalFn cullFacesByNormalNoClip = nullptr;
  GeomVertexNormalsFn vertexNormals = nullptr;
  GeomClipBoxFn clipBox = nullptr;
  GeomOccludeBoxFn occludeBox = nullptr;
  GeomOccludeFacesFn occludeFaces = nullptr;  // no 3dn form: 3DNow! processors take the Fpu one
  GeomPyramidTestFn pyramidTest = nullptr;
  GeomPyramidReduceFn pyramidReduce = nullptr;
  GeomPyramidBuildFn pyramidBuild = nullptr;
  GeomClearBufferFn clearBuffer = nullptr;
};

GeomRoutines GeomSelectRoutines(uint32_t featureWord);
