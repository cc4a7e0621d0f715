// The sprite library's entry points. Banks are bodies laid out as docs/sprite-banks.md says; they
// come from the game's loader, which has checked them against their size, so the library reads
// them as trusted and checks only what a caller chooses: sprite, frame and face numbers, and every
// run against the sprite's width.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sprlib/SprApi.h"
#include "sprlib/SprBank.h"
#include "sprlib/SprPixels.h"

// Draws, measures, hit-tests and recolours sprites held in bank bodies, through C entry points
// over one shared state. SprDll_Init must accept a pixel mode before drawing or colour conversion
// works; the size, count, zone and collision queries need no mode. A draw decodes the bank head,
// finds the record, settles its top-left corner, then turns runs of source pixels into display
// pixels and hands them to PutRun, clipped to the screen window. The conversion entries rewrite
// pixels or palettes in place, and Source relies on their having run when it reads a bank in a
// 16-bit mode.
#define SPR_EXPORT extern "C" __attribute__((visibility("default")))

namespace sprlib {
namespace {

using sprbank::Find;
using sprbank::kTrusted;
using sprbank::Layout;
using sprbank::LineReader;
using sprbank::Record;
using sprbank::Run;

// The library's whole memory between calls. `ready` gates drawing and conversion. The saved
// palette is independent of it: SprDll_Init leaves it alone and SprDll_Free drops it.
struct State {
  bool ready = false;
  Format format;
  SprPixelMode record{};
  SprAllocFn alloc = nullptr;  // kept; the library allocates nothing while drawing
  char processor[20] = {};
  std::vector<uint8_t> savedPalette;
  // Says which of the two palette sizes savedPalette holds, so that SPR_RESTOPAL writes it back
  // over a palette of the same kind.
  bool savedIsPalette16 = false;
};

State& Lib() {
  static State state;
  return state;
}

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// With kTrusted as the size the bounds tests pass, so what is still refused is a null bank, a head
// claiming both 15-bit and 32-bit pixels, and indexed pixels without a palette.
bool ReadBank(const void* bank, Layout& l) {
  return sprbank::ReadLayout(Bytes(bank), kTrusted, l);
}

// Where the source pixels of a bank come from, as display pixels of the current format.
class Source {
 public:
  // Builds the 256-entry table once per draw, so indexed pixels cost one lookup each. When a bank
  // has both palettes the 1024-byte one wins. Outside mode 2 the entries are taken as display
  // pixels already, which SPR_CONVPAL16 and SPR_CONVPAL32 make them; in mode 2 they are still
  // colours and are composed here.
  Source(const Format& f, const uint8_t* body, const Layout& l)
      : f_(f), pixelBytes_(l.pixelBytes), converted32_(f.mode != 2 && !l.animation) {
    if (!l.Indexed()) return;
    for (uint32_t i = 0; i < 256; ++i) {
      if (l.paletteAt != 0) {
        const uint8_t* e = body + l.paletteAt + i * 4;
        lut_[i] = f.mode == 2 ? Compose(f, e[2], e[1], e[0]) : sprbank::Read16(e);
      } else {
        const uint32_t c = sprbank::Read16(body + l.pal16At + i * 2);
        lut_[i] = f.mode == 2 ? Compose555(f, c) : c;
      }
    }
  }

  // Two-byte pixels are read as they stand in mode 0, because CONV_SPR32_64 rewrites them for that
  // mode; in modes 1 and 2 they are still 5-5-5 colours and are composed at each draw.
  uint32_t One(const uint8_t* p) const {
    switch (pixelBytes_) {
      case 1: return lut_[p[0]];
      case 2: {
        const uint32_t c = sprbank::Read16(p);
        return f_.mode == 0 ? c : Compose555(f_, c);
      }
      default: return converted32_ ? sprbank::Read16(p) : Compose(f_, p[2], p[1], p[0]);
    }
  }

  // The indexed case has its own loop to keep the switch in One out of the commonest per-pixel
  // path of a 256-colour bank.
  void Many(const uint8_t* p, uint32_t n, uint32_t* out) const {
    if (pixelBytes_ == 1) {
      for (uint32_t i = 0; i < n; ++i) out[i] = lut_[p[i]];
      return;
    }
    for (uint32_t i = 0; i < n; ++i) out[i] = One(p + size_t{i} * pixelBytes_);
  }

  uint32_t PixelBytes() const { return pixelBytes_; }

 private:
  // A reference, so the format must outlive the Source; callers pass the one in the static State.
  const Format& f_;
  uint32_t pixelBytes_;
  // 4-byte pixels of sprite banks hold display pixels in 16-bit modes (CONV_SPR32_16 ran at
  // load); those of animation banks are never converted and keep their blue, green and red.
  bool converted32_;
  uint32_t lut_[256] = {};
};

// The target of a draw, checked against the mode.
struct Target {
  uint8_t* buffer = nullptr;
  ptrdiff_t rowBytes = 0;
  uint32_t bpp = 0;
  int64_t top = 0, bottom = 0, left = 0, right = 0;

  // Row and column are absolute screen coordinates, not relative to the clip window. A pitch of
  // -640 at 2 bytes per pixel gives rowBytes -1280, so row 1, column 3 lies at buffer - 1280 + 6.
  uint8_t* At(int64_t row, int64_t col) const {
    return buffer + static_cast<ptrdiff_t>(row) * rowBytes + static_cast<ptrdiff_t>(col) * bpp;
  }
};

// Fills `t` only when the target suits the mode. The window is copied without comparison to the
// buffer, whose size is not known here, so the caller must keep it inside. A negative
// bytesPerPixel becomes a huge unsigned value and is refused.
bool MakeTarget(const Format& f, const SpriteScreen* s, Target& t) {
  if (s == nullptr || s->buffer == nullptr) return false;
  uint32_t bpp = static_cast<uint32_t>(s->bytesPerPixel);
  if (f.mode == 2) {
    // A 24- or 32-bit display has two pixel sizes: the target must say which.
    if (bpp != 3 && bpp != 4) return false;
  } else {
    if (bpp == 0) bpp = 2;
    if (bpp != 2) return false;
  }
  t.buffer = s->buffer;
  t.bpp = bpp;
  t.rowBytes = static_cast<ptrdiff_t>(s->pitch) * bpp;
  t.top = s->top;
  t.bottom = s->bottom;
  t.left = s->left;
  t.right = s->right;
  return true;
}

// A hot spot coordinate of a sprite `size` pixels long drawn `drawn` pixels long.
int64_t ScaleHot(uint32_t hot, int64_t drawn, uint32_t size) {
  // A hot spot at 10 in a sprite 40 wide drawn 80 wide moves to 10 * 80 / 40 = 20. The first test
  // also keeps a zero-sized sprite from dividing by zero.
  return size == 0 || drawn == size ? int64_t{hot} : int64_t{hot} * drawn / size;
}

// Where the top-left corner of a sprite drawn w x h goes for a requested x, y: the record's hot
// spot, scaled to the drawn size, lands on (x, y). The placement marker places the corner itself.
bool Place(const Record& r, const SpriteScreen* s, int64_t w, int64_t h, int32_t x, int32_t y,
           int64_t& px, int64_t& py) {
  // Only x is compared with the marker; once it matches, y is ignored.
  if (x != kSprPlaceMarker) {
    px = int64_t{x} - ScaleHot(r.hotX, w, r.width);
    py = int64_t{y} - ScaleHot(r.hotY, h, r.height);
    return true;
  }
  // The record's own origin is used as it stands: neither the hot spot nor the zoom shifts it.
  if (r.hasOrigin) {
    px = r.originX;
    py = r.originY;
    return true;
  }
  // Without an origin the sprite is centred in the window, which needs a screen. For a window from
  // 0 to 640 and a width of 100, px is (640 - 100) / 2 = 270.
  if (s == nullptr) return false;
  px = int64_t{s->left} + (int64_t{s->right} - s->left - w) / 2;
  py = int64_t{s->top} + (int64_t{s->bottom} - s->top - h) / 2;
  return true;
}

// Pixels converted per PutRun call. The buffer sits on the stack, so drawing a run of any length
// needs no allocation.
constexpr uint32_t kChunk = 64;

// Draws a record with its top-left pixel at (x, y), drawn at its own size.
void DrawRecord(const Format& f, const uint8_t* body, const Source& src, const Record& r,
                const Target& t, int64_t x, int64_t y, Op op, uint32_t level) {
  // Clipping rows first keeps row - y between 0 and height - 1, which ForLine needs because it
  // does not check the line number. The 64-bit sums cannot overflow for any 32-bit position.
  const int64_t rowFrom = std::max(t.top, y);
  const int64_t rowTo = std::min(t.bottom, y + r.height);
  const uint32_t pb = src.PixelBytes();
  uint32_t chunk[kChunk];
  for (int64_t row = rowFrom; row < rowTo; ++row) {
    LineReader reader = LineReader::ForLine(body, kTrusted, r, static_cast<uint32_t>(row - y));
    Run run;
    while (reader.Next(run)) {
      if (!run.visible) continue;
      const int64_t a = x + run.start;
      // Runs come in increasing columns, so nothing later on this line can be visible once one
      // starts at or past the right edge.
      if (a >= t.right) break;
      const int64_t from = std::max(a, t.left);
      const int64_t to = std::min(a + run.length, t.right);
      // With x = -10, left = 0 and a run of 100 pixels from column 0, `from` is 0 and `to` is 90
      // in a wide window. The first source pixel is then number 10 of the run, and the 90 pixels
      // go out as 64 and 26. A run wholly left of the window gives from >= to and draws nothing.
      for (int64_t col = from; col < to;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kChunk, to - col));
        src.Many(run.pixels + static_cast<size_t>(col - a) * pb, n, chunk);
        PutRun(f, t.bpp, op, level, chunk, t.At(row, col), n);
        col += n;
      }
    }
  }
}

// Draws a record resized to w x h (nearest pixel) with its top-left pixel at (x, y).
void DrawRecordZoomed(const Format& f, const uint8_t* body, const Source& src, const Record& r,
                      const Target& t, int64_t x, int64_t y, int64_t w, int64_t h) {
  // Both w and h must be positive, as they divide below; AFF_SPRZOOM refuses other sizes.
  if (r.width == 0 || r.height == 0) return;
  const int64_t rowFrom = std::max(t.top, y);
  const int64_t rowTo = std::min(t.bottom, y + h);
  const int64_t colFrom = std::max(t.left, x);
  const int64_t colTo = std::min(t.right, x + w);
  const uint32_t pb = src.PixelBytes();
  uint32_t chunk[kChunk];
  for (int64_t row = rowFrom; row < rowTo; ++row) {
    const auto line = static_cast<uint32_t>((row - y) * r.height / h);
    LineReader reader = LineReader::ForLine(body, kTrusted, r, line);
    Run run;
    bool have = reader.Next(run);
    uint32_t n = 0;
    int64_t start = colFrom;  // column of chunk[0]
    // Source column (col - x) * width / w, stepped without dividing per pixel.
    const int64_t first = (colFrom - x) * r.width;
    // Starts from the first unclipped column and carries the fraction in `remainder`, which stays
    // below w, so one subtraction per step is enough. For width 10 drawn 4 wide the steps are 2
    // whole and 2 parts, giving source columns 0, 2, 5, 7.
    int64_t sxWide = first / w, remainder = first % w;
    const int64_t stepWhole = r.width / w, stepPart = r.width % w;
    for (int64_t col = colFrom; col < colTo && have; ++col) {
      const auto sx = static_cast<uint32_t>(sxWide);
      sxWide += stepWhole;
      remainder += stepPart;
      if (remainder >= w) {
        remainder -= w;
        ++sxWide;
      }
      while (have && sx >= run.start + run.length) have = reader.Next(run);
      // When shrinking, several runs may be skipped for one column; when enlarging, the same run
      // serves many columns. Once the line's runs end, `have` turns false and the rest of the row
      // stays untouched.
      const bool visible = have && run.visible && sx >= run.start;
      if (visible) {
        if (n == 0) start = col;
        chunk[n++] = src.One(run.pixels + size_t{sx - run.start} * pb);
      }
      // chunk holds pixels for adjacent screen columns from `start`, so it must be flushed at a
      // gap as well as when full.
      if (n != 0 && (!visible || n == kChunk)) {
        PutRun(f, t.bpp, Op::kOpaque, 0, chunk, t.At(row, start), n);
        n = 0;
      }
    }
    // Writes what is still pending when the row ends on a visible pixel.
    if (n != 0) PutRun(f, t.bpp, Op::kOpaque, 0, chunk, t.At(row, start), n);
  }
}

// Whether the pixel at (col, line) of a record is visible.
bool RecordHit(const uint8_t* body, const Record& r, int64_t col, int64_t line) {
  if (col < 0 || line < 0 || col >= r.width || line >= r.height) return false;
  LineReader reader = LineReader::ForLine(body, kTrusted, r, static_cast<uint32_t>(line));
  Run run;
  // Runs follow one another from column 0 without gaps, so the first one ending past `col`
  // contains it. Columns after the last run count as invisible.
  while (reader.Next(run)) {
    if (col < run.start + run.length) return run.visible;
  }
  return false;
}

// The part of a w x h area at (x, y) inside the given bounds (right and bottom exclusive).
bool Clip(int64_t x, int64_t y, int64_t w, int64_t h, int64_t top, int64_t bottom, int64_t left,
          int64_t right, SprZone* zone) {
  // Intersects in 64 bits, then narrows. An area at x = -5, 20 wide, in a window starting at 0
  // gives left 0 and width 15. An empty intersection yields a zero zone and false.
  const int64_t l = std::max(x, left), r = std::min(x + w, right);
  const int64_t t = std::max(y, top), b = std::min(y + h, bottom);
  if (l >= r || t >= b) {
    *zone = SprZone{0, 0, 0, 0};
    return false;
  }
  *zone = SprZone{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r - l),
                  static_cast<int32_t>(b - t)};
  return true;
}

// Shared by the opaque, blended and half-tone entries. It returns 1 once the sprite is found and
// placed, even if clipping leaves nothing to draw; 0 means a missing mode, or a bank, target,
// number or placement that was refused.
int32_t DrawSprite(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n,
                   Op op, uint32_t level) {
  const State& lib = Lib();
  Layout l;
  Record r;
  Target t;
  if (!lib.ready || !ReadBank(bank, l) || !MakeTarget(lib.format, screen, t)) return 0;
  if (sprbank::FindSprite(Bytes(bank), kTrusted, l, n, r) != Find::kFound) return 0;
  int64_t px, py;
  if (!Place(r, screen, r.width, r.height, x, y, px, py)) return 0;
  const Source src(lib.format, Bytes(bank), l);
  DrawRecord(lib.format, Bytes(bank), src, r, t, px, py, op, level);
  return 1;
}

// Converts every pixel of a bank in place.
template <class Convert>
void ConvertPixels(uint8_t* body, const Layout& l, Convert&& convert) {
  // ForEachLine visits a line shared by several records once, which matters because converting a
  // pixel twice would treat display pixels as colours.
  sprbank::ForEachLine(body, kTrusted, l, [&](uint64_t at, const Record& r) {
    uint8_t* p = body + at;
    if (!r.rle) {
      const uint64_t count = uint64_t{r.width} * r.height;
      for (uint64_t i = 0; i < count; ++i) convert(p + i * r.pixelBytes);
      return true;
    }
    LineReader reader(p, kTrusted, r);
    Run run;
    while (reader.Next(run)) {
      if (!run.visible) continue;
      // Gets a writable pointer from the reader's const one. Rewriting pixels during the walk is
      // fine because the pixel size stays the same and control bytes are untouched.
      uint8_t* px = body + (run.pixels - body);
      for (uint32_t i = 0; i < run.length; ++i) convert(px + size_t{i} * r.pixelBytes);
    }
    return true;
  });
}

}  // namespace
}  // namespace sprlib

using namespace sprlib;

// Returns 0 on success and 1 on refusal, the reverse of the drawing entries.
SPR_EXPORT int8_t SprDll_Init(const char* processor, const SprPixelMode* mode, SprAllocFn alloc) {
  State& lib = Lib();
  // Cleared first, so a refused mode leaves the library not ready even if an earlier call had
  // succeeded.
  lib.ready = false;
  if (mode == nullptr || !MakeFormat(*mode, lib.format)) return 1;
  lib.record = *mode;
  lib.alloc = alloc;
  std::memset(lib.processor, 0, sizeof lib.processor);
  // Copies at most 19 characters; the memset before it guarantees the final NUL.
  if (processor != nullptr) {
    std::strncpy(lib.processor, processor, sizeof lib.processor - 1);
  }
  lib.ready = true;
  return 0;
}

SPR_EXPORT void SprDll_Free() {
  State& lib = Lib();
  lib.ready = false;
  lib.alloc = nullptr;
  lib.savedPalette.clear();
  lib.savedPalette.shrink_to_fit();
}

SPR_EXPORT int32_t AFF_SPR(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                           int32_t n) {
  return DrawSprite(bank, screen, x, y, n, Op::kOpaque, 0);
}

SPR_EXPORT int32_t AFF_SPRTRS(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                              int32_t n, int32_t level) {
  // Only the low five bits of the level count: 31 stays 31, while 32 becomes 0 and 33 becomes 1.
  return DrawSprite(bank, screen, x, y, n, Op::kBlend, static_cast<uint32_t>(level) & 31u);
}

SPR_EXPORT int32_t AFF_SPRTRS50(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                                int32_t n) {
  return DrawSprite(bank, screen, x, y, n, Op::kHalf, 0);
}

SPR_EXPORT int32_t AFF_SPRZOOM(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                               int32_t width, int32_t height, int32_t n) {
  const State& lib = Lib();
  Layout l;
  Record r;
  Target t;
  if (width <= 0 || height <= 0) return 0;
  if (!lib.ready || !ReadBank(bank, l) || !MakeTarget(lib.format, screen, t)) return 0;
  if (sprbank::FindSprite(Bytes(bank), kTrusted, l, n, r) != Find::kFound) return 0;
  int64_t px, py;
  if (!Place(r, screen, width, height, x, y, px, py)) return 0;
  const Source src(lib.format, Bytes(bank), l);
  DrawRecordZoomed(lib.format, Bytes(bank), src, r, t, px, py, width, height);
  return 1;
}

// Places the face by its record's origin alone. A face marked absent in the table is a success
// with nothing drawn, whereas a frame or face number out of range returns 0.
SPR_EXPORT int32_t AFF_SPW(const void* bank, const SpriteScreen* screen, int32_t frame,
                           int32_t face) {
  const State& lib = Lib();
  Layout l;
  Record r;
  Target t;
  if (!lib.ready || !ReadBank(bank, l) || !MakeTarget(lib.format, screen, t)) return 0;
  const Find found = sprbank::FindFace(Bytes(bank), kTrusted, l, frame, face, r);
  if (found == Find::kInvalid) return 0;
  if (found == Find::kFound) {
    const Source src(lib.format, Bytes(bank), l);
    DrawRecord(lib.format, Bytes(bank), src, r, t, r.originX, r.originY, Op::kOpaque, 0);
  }
  return 1;
}

SPR_EXPORT int32_t GET_SPWZ(const void* bank, const SpriteScreen* screen, int32_t frame,
                            int32_t face, SprZone* zone) {
  Layout l;
  Record r;
  // The zone is zeroed before the other checks, so a caller that ignores the result still reads an
  // empty area on failure.
  if (zone == nullptr) return 0;
  *zone = SprZone{0, 0, 0, 0};
  if (screen == nullptr || !ReadBank(bank, l)) return 0;
  if (sprbank::FindFace(Bytes(bank), kTrusted, l, frame, face, r) != Find::kFound) return 0;
  // Callers pass the last row and column of the face here.
  return Clip(r.originX, r.originY, r.width, r.height, screen->top, int64_t{screen->bottom} + 1,
              screen->left, int64_t{screen->right} + 1, zone)
             ? 1
             : 0;
}

SPR_EXPORT int32_t GET_SPRZ(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                            int32_t n, SprZone* zone) {
  Layout l;
  Record r;
  if (zone == nullptr) return 0;
  *zone = SprZone{0, 0, 0, 0};
  if (screen == nullptr || !ReadBank(bank, l)) return 0;
  if (sprbank::FindSprite(Bytes(bank), kTrusted, l, n, r) != Find::kFound) return 0;
  int64_t px, py;
  if (!Place(r, screen, r.width, r.height, x, y, px, py)) return 0;
  // Returns 0 both for a failed lookup and for a sprite entirely outside the window; the zone is
  // zero in either case.
  return Clip(px, py, r.width, r.height, screen->top, screen->bottom, screen->left, screen->right,
              zone)
             ? 1
             : 0;
}

SPR_EXPORT int32_t GET_SPRT(const void* bank, int32_t n, SprSize* size) {
  Layout l;
  Record r;
  if (size == nullptr || !ReadBank(bank, l)) return 0;
  if (sprbank::FindSprite(Bytes(bank), kTrusted, l, n, r) != Find::kFound) return 0;
  size->width = static_cast<int32_t>(r.width);
  size->height = static_cast<int32_t>(r.height);
  return 1;
}

// For an animation bank this is the number of frames, not of faces. A count too large for the
// result gives 0.
SPR_EXPORT int32_t GET_NBSPR(const void* bank) {
  Layout l;
  if (!ReadBank(bank, l) || l.count > INT32_MAX) return 0;
  return static_cast<int32_t>(l.count);
}

SPR_EXPORT int8_t SPR_COLLISION(const void* bank, const SprPoint* point, int32_t x, int32_t y,
                                int32_t n) {
  Layout l;
  Record r;
  if (point == nullptr || !ReadBank(bank, l)) return 0;
  if (sprbank::FindSprite(Bytes(bank), kTrusted, l, n, r) != Find::kFound) return 0;
  int64_t px, py;
  // No screen is available here, so the placement marker works only for records with an origin; a
  // sprite that would be centred reports no hit.
  if (!Place(r, nullptr, r.width, r.height, x, y, px, py)) return 0;
  return RecordHit(Bytes(bank), r, point->x - px, point->y - py) ? 1 : 0;
}

SPR_EXPORT int8_t SPW_COLLISION(const void* bank, const SprPoint* point, int32_t frame,
                                int32_t face) {
  Layout l;
  Record r;
  if (point == nullptr || !ReadBank(bank, l)) return 0;
  if (sprbank::FindFace(Bytes(bank), kTrusted, l, frame, face, r) != Find::kFound) return 0;
  return RecordHit(Bytes(bank), r, int64_t{point->x} - r.originX, int64_t{point->y} - r.originY)
             ? 1
             : 0;
}

SPR_EXPORT int32_t CONV_SPR32_16(void* body) {
  const State& lib = Lib();
  Layout l;
  // Animation banks keep their 32-bit colours: they are made into display pixels when drawn.
  if (!lib.ready || lib.format.mode == 2 || !ReadBank(body, l) || l.pixelBytes != 4 ||
      l.animation) {
    return 0;
  }
  const Format& f = lib.format;
  // Each pixel keeps its four bytes, with the display pixel in the first two, so the line offsets
  // stay valid. Run it once per bank: a second pass would read the results as blue, green and red.
  ConvertPixels(static_cast<uint8_t*>(body), l, [&f](uint8_t* p) {
    sprbank::Write16(p, Compose(f, p[2], p[1], p[0]));
    p[2] = p[3] = 0;
  });
  return 1;
}

SPR_EXPORT int32_t CONV_SPR32_64(void* body) {
  const State& lib = Lib();
  Layout l;
  // Only mode 0 rewrites two-byte pixels; Source composes them at draw time in the other modes.
  // Animation banks are accepted too, since Source treats their two-byte pixels alike.
  if (!lib.ready || lib.format.mode != 0 || !ReadBank(body, l) || l.pixelBytes != 2) return 0;
  const Format& f = lib.format;
  ConvertPixels(static_cast<uint8_t*>(body), l,
                [&f](uint8_t* p) { sprbank::Write16(p, Compose555(f, sprbank::Read16(p))); });
  return 1;
}

SPR_EXPORT int32_t SPR_CONVPAL32(void* body) {
  const State& lib = Lib();
  Layout l;
  if (!lib.ready || !ReadBank(body, l) || l.pal16At == 0) return 0;
  // A 24-bit colour would not fit a two-byte entry, so the palette is left unchanged and success
  // reported.
  if (lib.format.mode == 2) return 1;  // widened at drawing time
  uint8_t* pal = static_cast<uint8_t*>(body) + l.pal16At;
  for (uint32_t i = 0; i < 256; ++i) {
    sprbank::Write16(pal + i * 2, Compose555(lib.format, sprbank::Read16(pal + i * 2)));
  }
  return 1;
}

SPR_EXPORT int32_t SPR_CONVPAL16(void* at) {
  const State& lib = Lib();
  if (!lib.ready || lib.format.mode == 2 || at == nullptr) return 0;
  // `at` points four bytes before the palette, which is the start of the body when no 512-byte
  // palette comes first.
  uint8_t* pal = static_cast<uint8_t*>(at) + 4;
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t* e = pal + i * 4;
    sprbank::Write16(e, Compose(lib.format, e[2], e[1], e[0]));
    e[2] = e[3] = 0;
  }
  return 1;
}

// Copies the bytes as they stand. A palette saved after conversion holds display pixels and must
// not be converted again once restored.
SPR_EXPORT int32_t SPR_SAVPAL(void* bank) {
  State& lib = Lib();
  Layout l;
  if (!ReadBank(bank, l)) return 0;
  const uint8_t* body = Bytes(bank);
  if (l.paletteAt != 0) {
    lib.savedPalette.assign(body + l.paletteAt, body + l.paletteAt + sprbank::kPaletteBytes);
    lib.savedIsPalette16 = false;
  } else if (l.pal16At != 0) {
    lib.savedPalette.assign(body + l.pal16At, body + l.pal16At + sprbank::kPal16Bytes);
    lib.savedIsPalette16 = true;
  } else {
    return 0;
  }
  return 1;
}

SPR_EXPORT int32_t SPR_RESTOPAL(void* bank) {
  const State& lib = Lib();
  Layout l;
  if (lib.savedPalette.empty() || !ReadBank(bank, l)) return 0;
  // The bank must have a palette of the saved kind, which also makes the copied size match its
  // space. The saved copy is kept, so it can be restored repeatedly or into another bank.
  const size_t at = lib.savedIsPalette16 ? l.pal16At : l.paletteAt;
  if (at == 0 || (!lib.savedIsPalette16 && l.paletteAt == 0)) return 0;
  std::memcpy(static_cast<uint8_t*>(bank) + at, lib.savedPalette.data(), lib.savedPalette.size());
  return 1;
}

// Entries the game binds but never calls, whose work is not plain from their names: they report
// failure.
SPR_EXPORT int32_t AFF_SPRALPHA() { return 0; }
SPR_EXPORT int32_t AFF_SPRECL() { return 0; }
SPR_EXPORT int32_t AFF_SPROMB() { return 0; }
SPR_EXPORT int32_t SPR_TEXTUREPAL32() { return 0; }
SPR_EXPORT int32_t SPR_TEXTUREPAL16() { return 0; }
SPR_EXPORT int32_t MOD_SPROFF() { return 0; }
SPR_EXPORT int32_t GET_SPROFF() { return 0; }
SPR_EXPORT int32_t SPR_OMBREPAL() { return 0; }
SPR_EXPORT int32_t SPR_REPAL() { return 0; }
SPR_EXPORT int32_t SPW_TEXTURE() { return 0; }
SPR_EXPORT int32_t GET_SPWTZ() { return 0; }
SPR_EXPORT int32_t SPR_TEXTURE() { return 0; }
SPR_EXPORT int32_t GET_SPRTZ() { return 0; }
