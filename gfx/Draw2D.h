// Software drawing on any surface: fills and clears, lines, rectangle outlines and text in the
// built-in debug font. Colours are 0xAARRGGBB, packed into the target's format once per call (for
// palette formats the value is the index). Fills and clears lock the surface themselves; lines,
// outlines and text need the caller to hold it locked.
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx/Rectangle.h"
#include "gfx/Surface.h"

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
