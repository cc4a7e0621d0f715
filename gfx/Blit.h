// Copying pictures between surfaces of any two pixel formats in software.
#pragma once

#include <cstdint>

#include "gfx/Rectangle.h"
#include "gfx/Surface.h"

// Locks both surfaces as needed and converts the source into the destination (no key).
void BlitSurface(CSurface& destination, CSurface& source);
// The same with a transparent source pixel value: source pixels equal to `key` become 0 (colour
// sources without alpha only).
void BlitSurfaceKeyed(CSurface& destination, CSurface& source, bool useKey, uint32_t key);

// Copies the common area (smaller width by smaller height, from both top-left corners) of two
// locked surfaces: raw when the formats are equal and no key is used, else through the colour,
// palette (8-bit indices into `palette`'s entries) or depth converters. Pairs of formats no path
// handles copy nothing.
void ConvertSurface(CSurface& destination, const CSurface& source, const CSurface* palette,
                    bool useKey, uint32_t key);
// The depth path: a source of 32-bit floats into z formats.
void ConvertDepthSurface(CSurface& destination, const CSurface& source);

// Copies a rectangle between two RGB surfaces of the same 16- or 32-bit format, clipped to both,
// leaving the destination as it was where the source holds `keyColour` (0xAARRGGBB).
void BlitRect(CSurface& destination, const CRectangle& destinationRect, CSurface& source,
              const CRectangle& sourceRect, uint32_t keyColour);

// Clips `rect` to `bounds`; false when they do not meet (then `rect` is unchanged).
bool ClipRectangle(CRectangle& rect, const CRectangle& bounds);
// The rectangle covering a whole surface: 0, 0, width - 1, height - 1.
CRectangle SurfaceBounds(const CSurface& surface);
