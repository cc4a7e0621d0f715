// Box and face visibility: an oriented bounding box against the view frustum and against the
// occlusion pyramid, and projected faces against the viewport and the pyramid.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/Rectangle.h"
#include "raster/geometry/GeomCull.h"
#include "raster/geometry/GeomPyramid.h"
#include "raster/geometry/GeomTransform.h"

// In the object frame's space: the box is centre +- axis0 +- axis1 +- axis2.
struct alignas(16) GeomBox {
  float axis0[4], axis1[4], axis2[4], centre[4];
};

// Culled (0x40) when the box lies wholly outside one plane, else the bits of the planes it crosses
// (0: wholly inside). Leaves the camera-space box in the module state (bit 0x02) and reuses it
// while the bit is set. The Sse form keeps the box as three rows of four values, the SseRecords
// form as four records; each GeomOccludeBox form reads the box of its own layout.
using GeomClipBoxFn = uint32_t (*)(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop);
uint32_t GeomClipBoxFpu(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop);
uint32_t GeomClipBox3dn(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop);
uint32_t GeomClipBoxSse(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop);
uint32_t GeomClipBoxSseRecords(CFrame& a, CFrame& b, const CCamera& cam, const GeomBox& box, const CFrame* stop);

// 0 when the pyramid hides the stored box, 1 otherwise: also when a corner reaches the near plane
// (Fpu: z < near; 3dn, Sse: z <= near), when its screen rectangle misses the viewport, and when no
// box is stored (bit 0x02 clear).
using GeomOccludeBoxFn = uint32_t (*)(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p);
uint32_t GeomOccludeBoxFpu(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p);
uint32_t GeomOccludeBox3dn(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p);
uint32_t GeomOccludeBoxSse(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p);
uint32_t GeomOccludeBoxSseRecords(const CCamera& cam, const CRectangle& viewport, const GeomPyramid& p);

// Hidden faces get Culled. Faces already Culled or OutNear (Sse: or OutFar) are skipped. Off the
// viewport, the Fpu form culls a face and the Sse form leaves it unchanged. A face indexing
// outside the vertices is culled.
using GeomOccludeFacesFn = void (*)(const CRectangle& viewport, std::span<const GeomScreenVertex> vertices,
                                    const GeomPyramid& p, std::span<const GeomFaceTriple> faces,
                                    std::span<uint8_t> flags);
void GeomOccludeFacesFpu(const CRectangle& viewport, std::span<const GeomScreenVertex> vertices, const GeomPyramid& p,
                         std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags);
void GeomOccludeFacesSse(const CRectangle& viewport, std::span<const GeomScreenVertex> vertices, const GeomPyramid& p,
                         std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags);
void GeomOccludeFacesNoViewportFpu(std::span<const GeomScreenVertex> vertices, const GeomPyramid& p,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags);
void GeomOccludeFacesNoViewportSse(std::span<const GeomScreenVertex> vertices, const GeomPyramid& p,
                                   std::span<const GeomFaceTriple> faces, std::span<uint8_t> flags);
