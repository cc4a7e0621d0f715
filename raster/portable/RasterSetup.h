// The portable set-up, edge set-up and edge walker of the rasterizer, and the wireframe set-up.
// They take the polygon from the vertex pool and hand scanlines to the span in RasterSpanSlot.
#pragma once

#include <cstdint>

#include "panorama/WarpState.h"

// Cuts the pool's polygon (3 to 64 vertices) into a fan and draws each triangle through
// RasterEdgeSlot. Rewrites the pool's vertices in place.
void RasterTriangleC();
// Fills `edge` from two prepared vertices; with xOnly only its rows, x and dx/dy.
void RasterEdgeSetupC(const RasterVertex& a, const RasterVertex& b, RasterEdge& edge, uint8_t xOnly);
// Walks the triangle that RasterTriangleC published and calls RasterSpanSlot per scanline.
void RasterEdgeWalkC();
void RasterEdgeWalkLowerC(int32_t first, int32_t end, RasterEdge& left, RasterEdge& right);
// Draws the sides of the pool's polygon as white lines into RasterTargetSurface.
void RasterWireframeC();

// Vertices in the pool, or -1 when the end pointer lies on no record of it.
int RasterPoolCount();
