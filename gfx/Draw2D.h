// Software drawing on any surface: fills and clears, lines, rectangle outlines and text in the
// built-in debug font. Colours are 0xAARRGGBB, packed into the target's format once per call (for
// palette formats the value is the index). Fills and clears lock the surface themselves; lines,
// outlines and text need the caller to hold it locked. Lines and text can also be placed in 3D
// and seen through a camera (the debug drawing of click zones).
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx/Rectangle.h"
#include "gfx/Surface.h"

class CCamera;
class CFrame;
class CVector3;

struct CPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Fills the rectangle (inclusive), clipped to the surface. Pixels of 8, 16, 24 or 32 bits.
void FillRect(CSurface& surface, const CRectangle& rect, uint32_t colour);
// Fills the whole surface; black on a surface without row padding is one block clear.
void ClearSurface(CSurface& surface, uint32_t colour);

// Text in the debug font, one 10-pixel cell per byte, the cell's top row at `at.y`; only glyph
// pixels inside the clip rectangle (and the surface) are written.
void DrawDebugTextClipped(CSurface& surface, CPoint at, std::string_view text, const CRectangle& clip,
                          uint32_t colour);
void DrawDebugText(CSurface& surface, CPoint at, std::string_view text, uint32_t colour);

// Clips the segment in place to the rectangle; 1 when something is left to draw, 0 when not.
int ClipLine(const CRectangle& rect, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
// Draws the clipped segment, both ends included.
void DrawLineClipped(CSurface& surface, CPoint p1, CPoint p2, const CRectangle& clip, uint32_t colour);
void DrawLine(CSurface& surface, CPoint p1, CPoint p2, uint32_t colour);
// The outline of `rect` as four clipped lines.
void DrawRectClipped(CSurface& surface, const CRectangle& rect, const CRectangle& clip, uint32_t colour);
void DrawRect(CSurface& surface, const CRectangle& rect, uint32_t colour);

// A segment between two points given in `frame`'s space, seen through `camera`; nothing when either
// end is nearer than the camera's near distance or does not project to a finite point.
void DrawLine3D(CSurface& surface, CCamera& camera, CFrame& frame, const CVector3& p1, const CVector3& p2,
                const CRectangle& clip, uint32_t colour);
// Debug-font text whose cell's top-left corner is the projection of `at` (in `frame`'s space).
void DrawText3DClipped(CSurface& surface, CCamera& camera, CFrame& frame, const CVector3& at,
                       std::string_view text, const CRectangle& clip, uint32_t colour);
void DrawText3D(CSurface& surface, CCamera& camera, CFrame& frame, const CVector3& at, std::string_view text,
                uint32_t colour);
