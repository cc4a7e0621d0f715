/*
 * Maps a processor feature word to a complete table of geometry routines. Two separate decisions
 * fill it: the first picks the floating-point routines together with the variant and its name, the
 * second picks the integer routines that reduce, build and clear. Each branch sets every pointer
 * of its group, so callers can use the table without null checks.
 */
#include "raster/geometry/GeomSelect.h"

#include <cstring>

#include "app/Cpu.h"

namespace {

// The portable stand-in where a processor has no MMX clear.
void ClearPortable(std::span<uint8_t> buffer) {
  // An empty span may carry a null pointer, which memset must not be given even for zero bytes.
  if (!buffer.empty()) std::memset(buffer.data(), 0, buffer.size());
}

}  // namespace

GeomRoutines GeomSelectRoutines(uint32_t featureWord) {
  GeomRoutines r;
  // SSE is asked first, so a word with both bits takes the Sse forms.
  if (featureWord & kCpuSse) {
    r.variant = GeomVariant::Sse;
    r.name = "Sse";
    r.updateNode = GeomUpdateNodeSse;
    r.clipVertices = GeomClipVerticesSse;
    r.projectCameraVertices = GeomProjectCameraVerticesSse;
    r.cullFacesByNormal = GeomCullFacesByNormalSse;
    r.cullFacesByNormalNoClip = GeomCullFacesByNormalNoClipSse;
    r.vertexNormals = GeomVertexNormalsSse;
    r.clipBox = GeomClipBoxSse;
    r.occludeBox = GeomOccludeBoxSse;
    r.occludeFaces = GeomOccludeFacesSse;
    r.pyramidTest = GeomPyramidTestSse;
  } else if (featureWord & kCpu3DNow) {
    r.variant = GeomVariant::K3dn;
    r.name = "3dn";
    r.updateNode = GeomUpdateNode3dn;
    r.clipVertices = GeomClipVertices3dn;
    r.projectCameraVertices = GeomProjectCameraVertices3dn;
    r.cullFacesByNormal = GeomCullFacesByNormal3dn;
    r.cullFacesByNormalNoClip = GeomCullFacesByNormalNoClip3dn;
    r.vertexNormals = GeomVertexNormals3dn;
    r.clipBox = GeomClipBox3dn;
    r.occludeBox = GeomOccludeBox3dn;
    r.occludeFaces = GeomOccludeFacesFpu;
    r.pyramidTest = GeomPyramidTest3dn;
  } else {
    // The variant and name keep their Fpu defaults from the struct.
    r.updateNode = GeomUpdateNodeFpu;
    r.clipVertices = GeomClipVerticesFpu;
    r.projectCameraVertices = GeomProjectCameraVerticesFpu;
    r.cullFacesByNormal = GeomCullFacesByNormalFpu;
    r.cullFacesByNormalNoClip = GeomCullFacesByNormalNoClipFpu;
    r.vertexNormals = GeomVertexNormalsFpu;
    r.clipBox = GeomClipBoxFpu;
    r.occludeBox = GeomOccludeBoxFpu;
    r.occludeFaces = GeomOccludeFacesFpu;
    r.pyramidTest = GeomPyramidTestFpu;
  }
  // Chosen apart from the variant, so a 3DNow! or Fpu table still gets the MMX integer forms when
  // the MMX bit is set.
  if (featureWord & kCpuSse) {
    r.pyramidReduce = GeomPyramidReduceSse;
    r.pyramidBuild = GeomPyramidBuildSse;
    r.clearBuffer = GeomClearBufferSse;
  } else if (featureWord & kCpuMmx) {
    r.pyramidReduce = GeomPyramidReduceMmx;
    r.pyramidBuild = GeomPyramidBuildMmx;
    r.clearBuffer = GeomClearBufferMmx;
  } else {
    r.pyramidReduce = GeomPyramidReduceScalar;
    r.pyramidBuild = GeomPyramidBuildScalar;
    r.clearBuffer = ClearPortable;
  }
  return r;
}
