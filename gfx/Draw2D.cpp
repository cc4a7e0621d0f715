#include "gfx/Draw2D.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/FloatInt.h"
#include "gfx/Blit.h"
#include "gfx/DebugFont.h"
#include "panorama/Camera.h"

namespace {

// Pixel sizes the drawing routines write: whole bytes from 1 to 4; 0 for anything else.
uint32_t DrawableBytes(const CSurface& surface) {
  const uint32_t bits = surface.format.bitsPerPixel;
  return bits % 8 == 0 && bits >= 8 && bits <= 32 ? bits / 8 : 0;
}

inline void PutPixel(uint8_t* p, uint32_t bytes, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  if (bytes > 1) p[1] = static_cast<uint8_t>(value >> 8);
  if (bytes > 2) p[2] = static_cast<uint8_t>(value >> 16);
  if (bytes > 3) p[3] = static_cast<uint8_t>(value >> 24);
}

// One pixel writer per call: the packed colour, the pixel size and the rectangle writes may touch.
struct Plotter {
  CSurface& surface;
  uint32_t bytes;
  uint32_t value;
  CRectangle clip;  // already inside the surface

  void Plot(int64_t x, int64_t y) const {
    if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) return;
    PutPixel(surface.Row(static_cast<int32_t>(y)) + x * bytes, bytes, value);
  }
};

// A plotter over the clip rectangle cut to the surface; none when nothing of it lies on the surface.
std::optional<Plotter> MakePlotter(CSurface& surface, const CRectangle& clip, uint32_t colour) {
  const uint32_t bytes = DrawableBytes(surface);
  CRectangle inside = clip;
  if (bytes == 0 || surface.buffer == nullptr || !ClipRectangle(inside, SurfaceBounds(surface))) {
    return std::nullopt;
  }
  return Plotter{surface, bytes, PackColor(surface.format, colour), inside};
}

int Outcode(const CRectangle& r, int32_t x, int32_t y) {
  int code = 0;
  if (x > r.right) code |= 1;
  if (x < r.left) code |= 2;
  if (y < r.top) code |= 4;
  if (y > r.bottom) code |= 8;
  return code;
}

// Where the line from (a0, b0) with slope db/da crosses the border a = border along a, on the other
// axis: b0 + db/da × (border − a0) + 0.5, truncated. Single precision, as the line set-up is.
int32_t Crossing(int32_t border, int32_t a0, int32_t b0, float da, float db) {
  return SaturatingTruncToInt32(static_cast<float>(b0) +
                                db / da * static_cast<float>(int64_t{border} - a0) + 0.5f);
}

// Moves the outside end (mx, my) of the segment from (ax, ay) onto the rectangle's border: to the
// vertical border's crossing when it lies within top..bottom, then to the horizontal border's
// crossing instead when that lies within left..right. Returns false when neither does.
bool MoveToBorder(const CRectangle& r, int32_t ax, int32_t ay, int32_t& mx, int32_t& my) {
  const float dx = static_cast<float>(int64_t{mx} - ax);
  const float dy = static_cast<float>(int64_t{my} - ay);
  bool moved = false;
  int32_t nx = mx;
  int32_t ny = my;
  if ((mx > r.right || mx < r.left) && dx != 0.0f) {
    const int32_t bx = mx > r.right ? r.right : r.left;
    const int32_t y = Crossing(bx, ax, ay, dx, dy);
    if (y >= r.top && y <= r.bottom) nx = bx, ny = y, moved = true;
  }
  if ((my > r.bottom || my < r.top) && dy != 0.0f) {
    const int32_t by = my > r.bottom ? r.bottom : r.top;
    const int32_t x = Crossing(by, ay, ax, dy, dx);
    if (x >= r.left && x <= r.right) nx = x, ny = by, moved = true;
  }
  mx = nx;
  my = ny;
  return moved;
}

void FillRows(CSurface& surface, const CRectangle& r, uint32_t bytes, uint32_t value) {
  const size_t width = static_cast<size_t>(int64_t{r.right} - r.left + 1);
  for (int32_t y = r.top; y <= r.bottom; ++y) {
    uint8_t* p = surface.Row(y) + static_cast<size_t>(r.left) * bytes;
    if (bytes == 1) {
      std::memset(p, static_cast<int>(value & 0xff), width);
      continue;
    }
    for (size_t x = 0; x < width; ++x) PutPixel(p + x * bytes, bytes, value);
  }
}

// The screen point of `p` (in `frame`'s space) seen through `camera`; none when it lies nearer than
// the near distance or does not give a finite screen position.
std::optional<CPoint> PlaceIn3D(CCamera& camera, CFrame& frame, const CVector3& p) {
  frame.UpdateWorld();
  CFrame& eye = camera.frame;
  eye.UpdateWorld();
  const CVector3 world = frame.worldOrientation.Rotate(p * frame.worldScale) + frame.worldPosition;
  // A zero world scale (a child of the root with local scale 0) divides as 1.
  const float scale = eye.worldScale == 0.0f ? 1.0f : eye.worldScale;
  const CVector3 view = eye.worldOrientation.RotateInverse(world - eye.worldPosition) * (1.0f / scale);
  if (camera.ClipCode(view) & CCamera::kClipNear) return std::nullopt;
  const CVector3 screen = camera.Project(view);
  if (!std::isfinite(screen.x) || !std::isfinite(screen.y)) return std::nullopt;
  return CPoint{SaturatingTruncToInt32(screen.x), SaturatingTruncToInt32(screen.y)};
}

}  // namespace

void FillRect(CSurface& surface, const CRectangle& rect, uint32_t colour) {
  CSurfaceLock lock(surface, CSurfaceLock::kWrite);
  const uint32_t bytes = DrawableBytes(surface);
  CRectangle r = rect;
  // Clipped to the surface: a rectangle reaching past an edge must not write outside the buffer.
  if (!lock.Ok() || bytes == 0 || !ClipRectangle(r, SurfaceBounds(surface))) return;
  FillRows(surface, r, bytes, PackColor(surface.format, colour));
}

void ClearSurface(CSurface& surface, uint32_t colour) {
  CSurfaceLock lock(surface, CSurfaceLock::kWrite);
  if (!lock.Ok()) return;
  if (colour == 0 && surface.pitch == static_cast<int64_t>(surface.width)) {
    std::memset(surface.buffer, 0, size_t{surface.width} * surface.height * surface.BytesPerPixel());
    return;
  }
  FillRect(surface, SurfaceBounds(surface), colour);
}

void DrawDebugTextClipped(CSurface& surface, CPoint at, std::string_view text, const CRectangle& clip,
                          uint32_t colour) {
  const std::optional<Plotter> plot = MakePlotter(surface, clip, colour);
  if (!plot) return;
  int64_t cellX = at.x;
  for (const char ch : text) {
    if (ch == '\0') break;
    const uint8_t(&glyph)[16] = kDebugFont[static_cast<uint8_t>(ch)];
    for (int row = 0; row < 16; ++row) {
      const uint8_t bits = glyph[row];
      for (int bit = 0; bit < 8; ++bit) {
        // Bit 0 is column x + 10, bit 7 column x + 3.
        if (bits & (1u << bit)) plot->Plot(cellX + 10 - bit, int64_t{at.y} + row);
      }
    }
    cellX += 10;
  }
}

void DrawDebugText(CSurface& surface, CPoint at, std::string_view text, uint32_t colour) {
  DrawDebugTextClipped(surface, at, text, SurfaceBounds(surface), colour);
}

int ClipLine(const CRectangle& rect, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  const int code1 = Outcode(rect, x1, y1);
  const int code2 = Outcode(rect, x2, y2);
  if (code1 == 0 && code2 == 0) return 1;
  if (code1 & code2) return 0;
  if (code2 != 0 && !MoveToBorder(rect, x1, y1, x2, y2)) return 0;
  // An end that finds no crossing on the border would stay outside: nothing is drawn then.
  if (code1 != 0 && !MoveToBorder(rect, x2, y2, x1, y1)) return 0;
  return 1;
}

void DrawLineClipped(CSurface& surface, CPoint p1, CPoint p2, const CRectangle& clip, uint32_t colour) {
  const std::optional<Plotter> plot = MakePlotter(surface, clip, colour);
  if (!plot) return;
  if (ClipLine(plot->clip, p1.x, p1.y, p2.x, p2.y) == 0) return;

  const bool steep = std::abs(int64_t{p2.x} - p1.x) < std::abs(int64_t{p2.y} - p1.y);
  // Work in (major, minor) coordinates, ends ordered along the major axis.
  int64_t a0 = steep ? p1.y : p1.x, b0 = steep ? p1.x : p1.y;
  int64_t a1 = steep ? p2.y : p2.x, b1 = steep ? p2.x : p2.y;
  if (a0 > a1) {
    std::swap(a0, a1);
    std::swap(b0, b1);
  }
  const int64_t major = a1 - a0;
  const int64_t minor = std::abs(b1 - b0);
  const int64_t step = b1 >= b0 ? 1 : -1;
  const int64_t incA = 2 * minor;
  const int64_t incB = 2 * (minor - major);
  int64_t decision = 2 * minor - major;
  int64_t b = b0;
  auto put = [&](int64_t a, int64_t m) { steep ? plot->Plot(m, a) : plot->Plot(a, m); };
  put(a0, b);
  for (int64_t a = a0 + 1; a <= a1; ++a) {
    if (decision < 0) {
      decision += incA;
    } else {
      decision += incB;
      b += step;
    }
    put(a, b);
  }
}

void DrawLine(CSurface& surface, CPoint p1, CPoint p2, uint32_t colour) {
  DrawLineClipped(surface, p1, p2, SurfaceBounds(surface), colour);
}

void DrawRectClipped(CSurface& surface, const CRectangle& rect, const CRectangle& clip, uint32_t colour) {
  DrawLineClipped(surface, {rect.left, rect.bottom}, {rect.right, rect.bottom}, clip, colour);
  DrawLineClipped(surface, {rect.right, rect.bottom}, {rect.right, rect.top}, clip, colour);
  DrawLineClipped(surface, {rect.right, rect.top}, {rect.left, rect.top}, clip, colour);
  DrawLineClipped(surface, {rect.left, rect.top}, {rect.left, rect.bottom}, clip, colour);
}

void DrawRect(CSurface& surface, const CRectangle& rect, uint32_t colour) {
  DrawRectClipped(surface, rect, SurfaceBounds(surface), colour);
}

void DrawLine3D(CSurface& surface, CCamera& camera, CFrame& frame, const CVector3& p1, const CVector3& p2,
                const CRectangle& clip, uint32_t colour) {
  const std::optional<CPoint> a = PlaceIn3D(camera, frame, p1);
  if (!a) return;
  const std::optional<CPoint> b = PlaceIn3D(camera, frame, p2);
  if (!b) return;
  DrawLineClipped(surface, *a, *b, clip, colour);
}

void DrawText3DClipped(CSurface& surface, CCamera& camera, CFrame& frame, const CVector3& at,
                       std::string_view text, const CRectangle& clip, uint32_t colour) {
  const std::optional<CPoint> p = PlaceIn3D(camera, frame, at);
  if (p) DrawDebugTextClipped(surface, *p, text, clip, colour);
}

void DrawText3D(CSurface& surface, CCamera& camera, CFrame& frame, const CVector3& at, std::string_view text,
                uint32_t colour) {
  DrawText3DClipped(surface, camera, frame, at, text, SurfaceBounds(surface), colour);
}
