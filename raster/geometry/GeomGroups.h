// The SSE forms that work on four-vertex groups (the x of four vertices, then their y, z and
// possibly w), eight vertices per step, and the aligned, padded containers they read and write.
// Each routine has a scalar twin with the same arithmetic in the same order, which must give the
// same bits; tests compare them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "raster/geometry/GeomTransform.h"

struct alignas(16) GeomGroup3 {
  float x[4], y[4], z[4];
};
struct alignas(16) GeomGroup4 {
  float x[4], y[4], z[4], w[4];
};
struct alignas(16) GeomScreenGroup {
  float x[4], y[4], depth[4], invZ[4];
};

// Groups for `vertices` vertices, rounded up to whole steps of eight (two groups). Padding lanes
// repeat the last vertex, so that they change neither the AND nor the OR of a clip.
class GeomMeshGroups {
 public:
  GeomMeshGroups() = default;
  explicit GeomMeshGroups(std::span<const GeomMeshVertex> vertices) { Assign(vertices); }
  void Assign(std::span<const GeomMeshVertex> vertices);
  size_t Vertices() const { return vertices_; }
  size_t Steps() const { return groups_.size() / 2; }
  // One outcode byte per lane, padding included.
  size_t Lanes() const { return groups_.size() * 4; }
  std::span<const GeomGroup3> Groups() const { return groups_; }
  std::span<GeomGroup3> Groups() { return groups_; }

 private:
  std::vector<GeomGroup3> groups_;  // vector storage honours the 16-byte alignment
  size_t vertices_ = 0;
};

// Whole steps of eight vertices for `vertices` vertices.
inline size_t GeomStepsFor(size_t vertices) { return (vertices + 7) / 8; }
GeomMeshVertex GeomGroupVertex(std::span<const GeomGroup3> groups, size_t i);

// Camera space for eight vertices per step with their outcode bytes (through BitExpandTable,
// which start-up builds). Works on as many steps as `steps`, the groups (two per step), the
// output and the codes (eight per step) all hold. Returns the AND and OR over every byte written.
GeomClipResult GeomClipVerticesSse(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomGroup3> in,
                                   std::span<GeomGroup3> out, std::span<uint8_t> codes, size_t steps,
                                   const CFrame* stop);
GeomClipResult GeomClipVerticesSseScalar(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomGroup3> in,
                                         std::span<GeomGroup3> out, std::span<uint8_t> codes, size_t steps,
                                         const CFrame* stop);

// Screen fields of every vertex, eight per step, through the focal-scaled transform.
void GeomProjectVerticesSse(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomGroup3> in,
                            std::span<GeomScreenGroup> out, size_t steps, const CFrame* stop);
void GeomProjectVerticesSseScalar(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomGroup3> in,
                                  std::span<GeomScreenGroup> out, size_t steps, const CFrame* stop);
// The second entry: the per-vertex loop alone, with the projection stored by the last call.
// Writes nothing and answers false when no projection is stored (bit 0x08 clear).
bool GeomProjectVerticesStoredSse(std::span<const GeomGroup3> in, std::span<GeomScreenGroup> out, size_t steps);
bool GeomProjectVerticesStoredSseScalar(std::span<const GeomGroup3> in, std::span<GeomScreenGroup> out,
                                        size_t steps);

// Camera-space records (w written as 1) without outcodes.
void GeomTransformVerticesSse(CFrame& a, CFrame& b, const CCamera& cam, std::span<const GeomMeshVertex> in,
                              std::span<GeomCameraVertex> out, const CFrame* stop);

// Four records into one group, for the groups in which a byte has Used, from the last group to
// the first. The 12-byte form writes 1 into the w row.
void GeomTransposeVerticesSse(std::span<const uint8_t> codes, std::span<const GeomCameraVertex> in,
                              std::span<GeomGroup4> out, size_t groups);
void GeomTransposeVerticesSse(std::span<const uint8_t> codes, std::span<const GeomMeshVertex> in,
                              std::span<GeomGroup4> out, size_t groups);

// Group form of the camera-space projection: a group is projected when any of its four bytes has
// Used (its lanes behind the near plane included).
void GeomProjectCameraVerticesSse(const CCamera& cam, std::span<const GeomGroup4> in,
                                  std::span<const uint8_t> codes, std::span<GeomScreenGroup> out);
void GeomProjectCameraVerticesSseScalar(const CCamera& cam, std::span<const GeomGroup4> in,
                                        std::span<const uint8_t> codes, std::span<GeomScreenGroup> out);
