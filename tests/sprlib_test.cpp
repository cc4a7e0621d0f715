// Our sprite library, loaded through the binding from the program's folder: drawing (opaque,
// zoomed, translucent) on 16-, 15-, 24- and 32-bit targets inside guard bytes, placement by hot
// spot, the placement marker, hit tests, animation frames per face, every pixel kind of the bank
// layout, and the two builds giving the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gfx/PixelFormat.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/SprWriter.h"

using fixtures::SprBankBody;
using fixtures::SprBankOptions;
using fixtures::SprPicture;
using fixtures::SprPixels;
using fixtures::SpwBankBody;
using fixtures::SpwFrame;
using testsupport::GuardedSurface;
using testsupport::SprLibrary;

namespace {

// Each visible colour has alpha 0xFF and channel values that are multiples of 8 (0xF8, 0x80,
// 0x40). Cutting a channel to five bits therefore drops no set bit, and one expected colour can
// serve the 15-bit banks as well as the 32-bit ones.
constexpr uint32_t kT = 0x00000000;  // invisible
constexpr uint32_t kA = 0xFFF80000;
constexpr uint32_t kB = 0xFF00F800;
constexpr uint32_t kC = 0xFF0000F8;
constexpr uint32_t kD = 0xFF808040;

// 4 x 3, with holes.
SprPicture Holed() {
  SprPicture p;
  p.width = 4;
  p.height = 3;
  // Row by row from the top. The holes fall at the start, in the middle and at the end of rows, so
  // a row can begin, break off or finish with an undrawn pixel.
  p.pixels = {kA, kA, kT, kB,  //
              kT, kC, kC, kT,  //
              kB, kT, kT, kD};
  return p;
}

// The name becomes part of a test's name through TargetName, so it may hold only letters, digits
// and underscores.
struct TargetCase {
  const char* name;
  PixelFormatId format;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TargetCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const TargetCase& t, std::ostream* os) { *os << t.name; }

const TargetCase kTargets[] = {
    {"r5g6b5", PixelFormatId::R5G6B5},
    {"r5g5b5", PixelFormatId::R5G5B5},
    {"r8g8b8", PixelFormatId::R8G8B8},
    {"x8r8g8b8", PixelFormatId::X8R8G8B8},
};

// A bank body ready to draw: written, checked and converted for the loaded library's mode.
std::vector<uint8_t> Ready(std::vector<uint8_t> body, bool animation = false) {
  // The body is a by-value copy that Spr_PrepareBody changes in place, so a bank fits only the
  // mode loaded at that moment: construct the SprLibrary first. `animation` must be true for
  // bodies made by SpwBankBody. EXPECT is used because ASSERT cannot be used in a function that
  // returns a value.
  EXPECT_EQ(Spr_PrepareBody(body.data(), body.size(), animation), kSprOk);
  return body;
}

// What a surface should hold after drawing `pictures` at their places over a background.
struct Placed {
  // Not owned: the picture must outlive the ExpectPixels call.
  const SprPicture* picture;
  int64_t x, y;
  int64_t width = -1, height = -1;  // drawn size (zoom); -1: the picture's own
};

// Works out every pixel of the surface independently of the library and compares it with what was
// drawn. Bottom and right are exclusive. Pictures are applied in list order, so a later one covers
// an earlier one. An ASSERT here leaves only this helper; the calling test carries on.
void ExpectPixels(const GuardedSurface& g, const CPixelFormat& f, uint32_t background,
                  const std::vector<Placed>& placed, int32_t top, int32_t bottom, int32_t left,
                  int32_t right, const std::string& what) {
  const int32_t w = static_cast<int32_t>(g.surface.width), h = static_cast<int32_t>(g.surface.height);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t want = background;
      if (y >= top && y < bottom && x >= left && x < right) {
        for (const Placed& p : placed) {
          const int64_t pw = p.width < 0 ? p.picture->width : p.width;
          const int64_t ph = p.height < 0 ? p.picture->height : p.height;
          // Past this test both offsets are at least 0 and smaller than the drawn size, so the
          // source indexes below stay inside the picture. A drawn size of 0 is always skipped
          // here, which also keeps the divisions from dividing by zero.
          if (x < p.x || y < p.y || x >= p.x + pw || y >= p.y + ph) continue;
          // Nearest pixel by truncation, multiplying before dividing. A picture 5 wide drawn 7
          // wide takes its column 3 from 3 * 5 / 7 = 2; at its own size this gives back the same
          // column.
          const int64_t sx = (x - p.x) * p.picture->width / pw;
          const int64_t sy = (y - p.y) * p.picture->height / ph;
          const uint32_t c = p.picture->pixels[static_cast<size_t>(sy * p.picture->width + sx)];
          // A pixel with alpha 0 leaves whatever the background or an earlier picture put there.
          if (c >> 24) want = PackColor(f, c);
        }
      }
      ASSERT_EQ(g.Get(x, y), want) << what << " at " << x << "," << y;
    }
  }
  ASSERT_TRUE(g.Intact()) << what;
}

// The parameter pairs a target format with the choice of library build: true loads the SSE2 one.
class SprLibTarget : public ::testing::TestWithParam<std::tuple<TargetCase, bool>> {
 protected:
  CPixelFormat Format() const { return CPixelFormat(std::get<0>(GetParam()).format); }
  bool Sse2() const { return std::get<1>(GetParam()); }
};

// The suffix keeps the two builds of one target apart, as test names within a suite must be
// unique.
std::string TargetName(const ::testing::TestParamInfo<std::tuple<TargetCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_p6" : "_p5");
}

// Four targets times two builds: each TEST_P of this fixture runs eight times.
INSTANTIATE_TEST_SUITE_P(Targets, SprLibTarget,
                         ::testing::Combine(::testing::ValuesIn(kTargets), ::testing::Bool()),
                         TargetName);

TEST_P(SprLibTarget, OpaqueDrawsVisiblePixelsClippedToTheWindow) {
  const CPixelFormat f = Format();
  SprLibrary lib(Sse2(), f);
  ASSERT_EQ(lib.result, kSprOk);
  const SprPicture pic = Holed();
  const auto bank = Ready(SprBankBody({pic}));
  struct Case {
    int32_t x, y;
    int32_t top, bottom, left, right;  // clip window
  } cases[] = {
      {2, 1, 0, 6, 0, 10},   // inside
      {-1, -1, 0, 6, 0, 10}, // over the top-left corner
      {8, 4, 0, 6, 0, 10},   // over the bottom-right corner
      {0, 0, 1, 5, 1, 9},    // cut by a smaller window
      {7, 3, 1, 5, 1, 9},
      {-20, 2, 0, 6, 0, 10}, // entirely outside
  };
  // At (8, 4) only columns 8 and 9 and rows 4 and 5 of the target are touched; at (7, 3) the
  // smaller window leaves columns 7 and 8 and rows 3 and 4. The sprite wholly outside must still
  // return kSprOk, with the surface unchanged.
  for (const Case& c : cases) {
    GuardedSurface g(10, 6, f);
    g.Fill(0x11);
    // Read back from the surface, not computed, so that it is already in the target's own pixel
    // format.
    const uint32_t background = g.Get(0, 0);
    SpriteScreen s = Spr_MakeScreen(g.surface);
    // For drawing, bottom and right are one past the last row and column. Spw_Getz, tested further
    // down, takes them as the last row and column themselves.
    s.top = c.top, s.bottom = c.bottom, s.left = c.left, s.right = c.right;
    ASSERT_EQ(Spr_Aff(bank.data(), &s, c.x, c.y, 0), kSprOk);
    ExpectPixels(g, f, background, {{&pic, c.x, c.y}}, c.top, c.bottom, c.left, c.right,
                 "at " + std::to_string(c.x) + "," + std::to_string(c.y));
  }
}

// 5 x 4, with holes, so that a misplaced or mis-clipped pixel shows.
SprPicture Holed5x4() {
  SprPicture p;
  p.width = 5;
  p.height = 4;
  p.pixels = {kA, kB, kT, kC, kD,  //
              kB, kT, kC, kC, kT,  //
              kT, kD, kA, kT, kB,  //
              kC, kC, kT, kB, kA};
  return p;
}

TEST_P(SprLibTarget, HotSpotLandsOnThePointGivenWhenDrawingAndHitTesting) {
  const CPixelFormat f = Format();
  SprLibrary lib(Sse2(), f);
  ASSERT_EQ(lib.result, kSprOk);
  // The clip window leaves a border of one pixel all round: a canary that must never change.
  constexpr int32_t kW = 12, kH = 9, kTop = 1, kBottom = 8, kLeft = 1, kRight = 11;
  // The second hot spot has y = 4, the picture's height, so it lies one row below the last row.
  // Placed at y = 8, the picture covers rows 4 to 7 and just fits above the window's bottom.
  struct Hot {
    const char* name;
    uint16_t x, y;
  } hots[] = {{"centre", 2, 2}, {"bottom edge", 2, 4}};
  struct Point {
    const char* name;
    int32_t x, y;
  } points[] = {
      {"inside", 6, 5},         {"cut on the left", 1, 4},      {"cut on the right", 11, 4},
      {"cut at the top", 6, 1}, {"cut at the bottom", 6, 9},    {"on the bottom edge", 6, 8},
      {"outside", -5, 4},
  };
  enum class How { kOpaque, kTranslucent, kZoomed, kZoomedOdd };
  for (const Hot& hot : hots) {
    SprPicture pic = Holed5x4();
    pic.hotX = hot.x;
    pic.hotY = hot.y;
    // The tested picture is number 1, behind a 1 x 1 filler, so the calls must also find a sprite
    // that is not at the start of the bank.
    const auto bank = Ready(SprBankBody({SprPicture::Filled(1, 1, kD), pic}));
    for (const Point& at : points) {
      for (How how : {How::kOpaque, How::kTranslucent, How::kZoomed, How::kZoomedOdd}) {
        // Drawn size, and the hot spot scaled to it (truncated).
        const int64_t w = how == How::kZoomed ? 10 : how == How::kZoomedOdd ? 7 : 5;
        const int64_t h = how == How::kZoomed ? 8 : how == How::kZoomedOdd ? 6 : 4;
        // For the 7 x 6 size a hot spot of (2, 2) becomes 2 * 7 / 5 = 2 and 2 * 6 / 4 = 3.
        // Dividing first would give 2 for the second value and shift the picture by a row.
        const int64_t left = at.x - hot.x * w / 5, top = at.y - hot.y * h / 4;
        GuardedSurface g(kW, kH, f);
        g.Fill(0x44);
        const uint32_t background = g.Get(0, 0);
        SpriteScreen s = Spr_MakeScreen(g.surface);
        s.top = kTop, s.bottom = kBottom, s.left = kLeft, s.right = kRight;
        int32_t result;
        switch (how) {
          case How::kOpaque: result = Spr_Aff(bank.data(), &s, at.x, at.y, 1); break;
          // Level 31 gives the source its full weight, so the result must equal an opaque draw and
          // the same expectation serves.
          case How::kTranslucent: result = Spr_AffTrs(bank.data(), &s, at.x, at.y, 1, 31); break;
          default:
            result = Spr_AffZoom(bank.data(), &s, at.x, at.y, static_cast<int32_t>(w),
                                 static_cast<int32_t>(h), 1);
            break;
        }
        const std::string what = std::string(hot.name) + ", " + at.name + ", drawn " +
                                 std::to_string(w) + "x" + std::to_string(h);
        ASSERT_EQ(result, kSprOk) << what;
        ExpectPixels(g, f, background, {{&pic, left, top, w, h}}, kTop, kBottom, kLeft, kRight,
                     what);
      }
      // Hit tests place the sprite the same way, with no window to cut it.
      for (int32_t py = at.y - 6; py <= at.y + 6; ++py) {
        for (int32_t px = at.x - 6; px <= at.x + 6; ++px) {
          const int64_t col = px - (at.x - hot.x), row = py - (at.y - hot.y);
          const bool inside = col >= 0 && row >= 0 && col < 5 && row < 4;
          // `inside` has to come first: it keeps the index within the picture's 20 pixels.
          const bool want = inside && (pic.pixels[static_cast<size_t>(row * 5 + col)] >> 24) != 0;
          const SprPoint p{px, py};
          ASSERT_EQ(Spr_Collision(bank.data(), &p, at.x, at.y, 1), want ? 1 : 0)
              << hot.name << ", " << at.name << ": " << px << "," << py;
        }
      }
      // The area it covers, cut to the window.
      GuardedSurface g(kW, kH, f);
      SpriteScreen s = Spr_MakeScreen(g.surface);
      s.top = kTop, s.bottom = kBottom, s.left = kLeft, s.right = kRight;
      SprZone zone{};
      // The entry is fetched by number and cast by hand, so the compiler cannot check that number
      // and function type belong together. Change them as a pair.
      auto getSprz = reinterpret_cast<GetSprzFn>(Spr_GetEntry(14));
      // Intersects the sprite's rectangle with the window; holes play no part. At x = 1 with hot
      // spot x = 2 the sprite spans -1 to 4, which the window cuts to 1 to 4, a width of 3. When
      // nothing is left, only the return value of 0 is checked.
      const int64_t l = std::max<int64_t>(at.x - hot.x, kLeft);
      const int64_t r = std::min<int64_t>(at.x - hot.x + 5, kRight);
      const int64_t t = std::max<int64_t>(at.y - hot.y, kTop);
      const int64_t b = std::min<int64_t>(at.y - hot.y + 4, kBottom);
      const bool covers = l < r && t < b;
      EXPECT_EQ(getSprz(bank.data(), &s, at.x, at.y, 1, &zone), covers ? 1 : 0) << at.name;
      if (covers) {
        EXPECT_EQ(zone.left, l) << at.name;
        EXPECT_EQ(zone.top, t) << at.name;
        EXPECT_EQ(zone.width, r - l) << at.name;
        EXPECT_EQ(zone.height, b - t) << at.name;
      }
    }
  }
}

TEST_P(SprLibTarget, ZoomResizesByNearestPixel) {
  const CPixelFormat f = Format();
  SprLibrary lib(Sse2(), f);
  ASSERT_EQ(lib.result, kSprOk);
  const SprPicture pic = Holed();
  const auto bank = Ready(SprBankBody({pic}));
  // Covers enlarging, shrinking, an odd ratio cut at the top left, one cut at the bottom right,
  // and a single pixel. At 2 x 1 the source columns are 0 * 4 / 2 = 0 and 1 * 4 / 2 = 2, so the
  // second pixel falls on a hole and must stay background.
  struct Case {
    int32_t x, y, w, h;
  } cases[] = {{1, 0, 8, 6}, {3, 2, 2, 1}, {-3, -2, 11, 7}, {5, 3, 9, 9}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    GuardedSurface g(12, 8, f);
    g.Fill(0x22);
    const uint32_t background = g.Get(0, 0);
    const SpriteScreen s = Spr_MakeScreen(g.surface);
    ASSERT_EQ(Spr_AffZoom(bank.data(), &s, c.x, c.y, c.w, c.h, 0), kSprOk);
    ExpectPixels(g, f, background, {{&pic, c.x, c.y, c.w, c.h}}, 0, 8, 0, 12,
                 "zoom " + std::to_string(c.w) + "x" + std::to_string(c.h));
  }
  GuardedSurface g(4, 4, f);
  const SpriteScreen s = Spr_MakeScreen(g.surface);
  // A width or height of zero or less is refused with an error, unlike a sprite that merely lies
  // outside the window.
  EXPECT_EQ(Spr_AffZoom(bank.data(), &s, 0, 0, 0, 3, 0), kSprErrDraw);
  EXPECT_EQ(Spr_AffZoom(bank.data(), &s, 0, 0, 3, -1, 0), kSprErrDraw);
}

TEST_P(SprLibTarget, TranslucentBlendsEachChannelByLevel) {
  const CPixelFormat f = Format();
  SprLibrary lib(Sse2(), f);
  ASSERT_EQ(lib.result, kSprOk);
  // Wide enough for the SSE2 forms (4 or 8 pixels at a time) and a tail.
  SprPicture pic = SprPicture::Filled(19, 1, kA);
  // The hole splits the row into runs of 3 and 15 visible pixels. Neither is a multiple of 4 or 8,
  // so both leave pixels over after whole groups.
  pic.At(3, 0) = kT;
  const auto bank = Ready(SprBankBody({pic}));
  const uint32_t dstColour = 0xFF3060F8;
  // Channel values in the target's own widths.
  const auto channel = [&](uint32_t pixel, uint32_t mask) {
    // Moves a channel down to bit 0: a mask of 0xF800 shifts by 11. The mask must not be zero, or
    // the shift would be as wide as the type.
    return (pixel & mask) >> std::countr_zero(mask);
  };
  for (int32_t level : {0, 1, 15, 16, 30, 31, 40}) {
    GuardedSurface g(19, 1, f);
    for (int32_t x = 0; x < 19; ++x) g.Put(x, 0, PackColor(f, dstColour));
    const SpriteScreen s = Spr_MakeScreen(g.surface);
    ASSERT_EQ(Spr_AffTrs(bank.data(), &s, 0, 0, 0, level), kSprOk);
    // Only the low five bits of the level count, so 40 acts as 8.
    const uint32_t l = static_cast<uint32_t>(level) & 31;
    const uint32_t src = PackColor(f, kA), dst = PackColor(f, dstColour);
    uint32_t want = 0;
    for (uint32_t mask : {f.redMask, f.greenMask, f.blueMask}) {
      // The weights add up to 31, so a result never exceeds the larger input and cannot spill into
      // the next channel. With 5-bit red, source 31, target 6 and level 16 give (31 * 16 + 6 * 15)
      // / 31 = 586 / 31, truncated to 18.
      const uint32_t v = (channel(src, mask) * l + channel(dst, mask) * (31 - l)) / 31;
      want |= v << std::countr_zero(mask);
    }
    for (int32_t x = 0; x < 19; ++x) {
      EXPECT_EQ(g.Get(x, 0), x == 3 ? dst : want) << "level " << level << " x " << x;
    }
    EXPECT_TRUE(g.Intact());
  }
  // Half and half, through the entry that nothing in the game calls.
  GuardedSurface g(19, 1, f);
  for (int32_t x = 0; x < 19; ++x) g.Put(x, 0, PackColor(f, dstColour));
  const SpriteScreen s = Spr_MakeScreen(g.surface);
  auto half = reinterpret_cast<AffSprFn>(Spr_GetEntry(5));
  // An entry called directly reports success as any nonzero value and failure as 0, whereas the
  // Spr_ drawing functions return kSprOk or an error code.
  ASSERT_NE(half(bank.data(), &s, 0, 0, 0), 0);
  const uint32_t src = PackColor(f, kA), dst = PackColor(f, dstColour);
  uint32_t want = 0;
  for (uint32_t mask : {f.redMask, f.greenMask, f.blueMask}) {
    // Each channel is averaged on its own and truncated: 5-bit reds of 31 and 6 give 18. Averaging
    // whole pixels would carry bits across channels.
    want |= ((channel(src, mask) + channel(dst, mask)) / 2) << std::countr_zero(mask);
  }
  EXPECT_EQ(g.Get(0, 0), want);
  EXPECT_EQ(g.Get(3, 0), dst);
}

TEST_P(SprLibTarget, EveryPixelKindLoadsAndDrawsItsColours) {
  const CPixelFormat f = Format();
  SprLibrary lib(Sse2(), f);
  ASSERT_EQ(lib.result, kSprOk);
  const SprPicture pic = Holed();
  // The options are filled in by position. As used in this test and the marker test, false in
  // second place stores whole rows and true in third place stores the origin.
  struct Kind {
    const char* name;
    SprBankOptions options;
  } kinds[] = {
      {"indexed", {}},
      {"indexed with both palettes", {SprPixels::kIndexed, true, false, true}},
      {"indexed, 16-bit palette only", {SprPixels::kIndexedPal16}},
      {"15-bit pixels", {SprPixels::k15}},
      {"32-bit pixels", {SprPixels::k32}},
  };
  for (const Kind& k : kinds) {
    const auto bank = Ready(SprBankBody({pic}, k.options));
    GuardedSurface g(6, 5, f);
    g.Fill(0x33);
    const SpriteScreen s = Spr_MakeScreen(g.surface);
    ASSERT_EQ(Spr_Aff(bank.data(), &s, 1, 1, 0), kSprOk) << k.name;
    // At (1, 1) the 4 x 3 picture leaves a border of one pixel on the 6 x 5 surface, so (0, 0)
    // still holds the background after drawing.
    ExpectPixels(g, f, g.Get(0, 0), {{&pic, 1, 1}}, 0, 5, 0, 6, k.name);
  }
  // Animation banks of every kind (their 32-bit pixels are never converted at load).
  SprPicture onFace = pic;
  onFace.originX = 1;
  onFace.originY = 1;
  for (const Kind& k : kinds) {
    SpwFrame frame;
    // Only face 4 gets a picture; the other faces of the frame stay empty.
    frame[4] = onFace;
    const auto bank = Ready(SpwBankBody({frame}, k.options), true);
    GuardedSurface g(6, 5, f);
    g.Fill(0x33);
    const SpriteScreen s = Spr_MakeScreen(g.surface);
    // Takes a frame and a face but no position: the picture lands at the origin stored with it,
    // here (1, 1).
    ASSERT_EQ(Spw_Aff(bank.data(), &s, 0, 4), kSprOk) << k.name;
    ExpectPixels(g, f, g.Get(0, 0), {{&onFace, 1, 1}}, 0, 5, 0, 6,
                 std::string("animation, ") + k.name);
  }
  // Whole rows: every pixel is drawn, the "invisible" ones in black.
  SprPicture solid = pic;
  const auto raw = Ready(SprBankBody({solid}, {SprPixels::kIndexed, false}));
  // Done after the bank is written, so the bank is built from pixels with alpha 0 while the
  // expectation becomes opaque. The former holes turn from 0x00000000 into 0xFF000000, which is
  // black.
  for (uint32_t& c : solid.pixels) c |= 0xFF000000;
  GuardedSurface g(6, 5, f);
  g.Fill(0x33);
  const SpriteScreen s = Spr_MakeScreen(g.surface);
  ASSERT_EQ(Spr_Aff(raw.data(), &s, 1, 1, 0), kSprOk);
  ExpectPixels(g, f, g.Get(0, 0), {{&solid, 1, 1}}, 0, 5, 0, 6, "whole rows");
}

TEST(SprLib, PlacementMarkerUsesTheOriginOrCentresInTheWindow) {
  const CPixelFormat f(PixelFormatId::X8R8G8B8);
  SprLibrary lib(true, f);
  ASSERT_EQ(lib.result, kSprOk);
  SprPicture pic = Holed();
  pic.originX = 5;
  pic.originY = 2;
  pic.hotX = 3;  // plays no part in the marker's placement
  pic.hotY = 1;
  const auto plain = Ready(SprBankBody({pic}));
  // Same picture as `plain`, but written with its origin. The origin set on the picture has no
  // effect on a bank written without that option.
  const auto placed = Ready(SprBankBody({pic}, {SprPixels::kIndexed, true, true}));

  GuardedSurface g(12, 9, f);
  SpriteScreen s = Spr_MakeScreen(g.surface);
  ASSERT_EQ(Spr_Aff(placed.data(), &s, kSprPlaceMarker, kSprPlaceMarker, 0), kSprOk);
  // The hot spot (3, 1) would have moved the picture to (2, 1) if it counted. The surface was not
  // filled, so the expected background of 0 relies on a new surface reading as zero.
  ExpectPixels(g, f, 0, {{&pic, 5, 2}}, 0, 9, 0, 12, "at its origin");

  // Without an origin: centred in the clip window, halves truncated.
  GuardedSurface c(12, 9, f);
  s = Spr_MakeScreen(c.surface);
  s.left = 1;  // window 1..10 x 0..8: (10 - 4) / 2 = 3 and (9 - 3) / 2 = 3
  s.right = 11;
  ASSERT_EQ(Spr_Aff(plain.data(), &s, kSprPlaceMarker, kSprPlaceMarker, 0), kSprOk);
  // The centring offset counts from the window's own corner: x = 1 + 3 = 4 and y = 0 + 3 = 3.
  ExpectPixels(c, f, 0, {{&pic, 4, 3}}, 0, 9, 1, 11, "centred");

  // Hit tests use the origin; a sprite without one is not hit through the marker.
  const SprPoint onA{5, 2}, onHole{7, 2};
  // The marker in x alone is enough here, with y passed as 0. With the origin at (5, 2), point (7,
  // 2) is column 2 of the top row, a hole.
  EXPECT_EQ(Spr_Collision(placed.data(), &onA, kSprPlaceMarker, 0, 0), 1);
  EXPECT_EQ(Spr_Collision(placed.data(), &onHole, kSprPlaceMarker, 0, 0), 0);
  EXPECT_EQ(Spr_Collision(plain.data(), &onA, kSprPlaceMarker, 0, 0), 0);
}

TEST(SprLib, CollisionHitsOnlyVisiblePixels) {
  SprLibrary lib(false, CPixelFormat(PixelFormatId::R5G6B5));
  ASSERT_EQ(lib.result, kSprOk);
  SprPicture pic = Holed();
  const auto bank = Ready(SprBankBody({pic, SprPicture::Filled(2, 2, kC)}));
  // The holed sprite drawn at (10, 20).
  struct Case {
    int32_t px, py;
    int8_t hit;
  } cases[] = {
      {10, 20, 1}, {11, 20, 1}, {12, 20, 0}, {13, 20, 1},  // top row: A A . B
      {10, 21, 0}, {11, 21, 1}, {13, 21, 0},               // middle row: . C C .
      {13, 22, 1}, {12, 22, 0},                            // bottom row: B . . D
      {9, 20, 0},  {14, 20, 0}, {10, 19, 0}, {10, 23, 0},  // just outside
  };
  // Subtracting (10, 20) gives the picture's own column and row: (12, 20) is column 2, row 0,
  // which is a hole. The last four points lie one pixel beyond each side.
  for (const Case& c : cases) {
    const SprPoint p{c.px, c.py};
    EXPECT_EQ(Spr_Collision(bank.data(), &p, 10, 20, 0), c.hit) << c.px << "," << c.py;
  }
  const SprPoint p{0, 0};
  EXPECT_EQ(Spr_Collision(bank.data(), &p, 0, 0, 1), 1);
  EXPECT_EQ(Spr_Collision(bank.data(), &p, 0, 0, 2), 0);   // no such sprite
  EXPECT_EQ(Spr_Collision(bank.data(), &p, 0, 0, -1), 0);
  // A null point counts as a miss.
  EXPECT_EQ(Spr_Collision(bank.data(), nullptr, 0, 0, 0), 0);
}

TEST(SprLib, SizesCountsAndRefusals) {
  const CPixelFormat f(PixelFormatId::X8R8G8B8);
  SprLibrary lib(false, f);
  ASSERT_EQ(lib.result, kSprOk);
  const auto bank = Ready(SprBankBody({Holed(), SprPicture::Filled(101, 60, kB)}));
  EXPECT_EQ(Spr_GetNb(bank.data()), 2);
  SprSize size{-1, -1};
  Spr_Gett(bank.data(), 1, &size);
  EXPECT_EQ(size.width, 101);
  EXPECT_EQ(size.height, 60);
  // Set back to -1 so that a write by the refused call would show.
  size = {-1, -1};
  Spr_Gett(bank.data(), 2, &size);  // no such sprite: untouched
  EXPECT_EQ(size.width, -1);

  GuardedSurface g(8, 8, f);
  SpriteScreen s = Spr_MakeScreen(g.surface);
  // A sprite number out of range and a null screen share one error code; a screen of the wrong
  // depth has its own, tested below.
  EXPECT_EQ(Spr_Aff(bank.data(), &s, 0, 0, 2), kSprErrDraw);
  EXPECT_EQ(Spr_Aff(bank.data(), &s, 0, 0, -1), kSprErrDraw);
  EXPECT_EQ(Spr_Aff(bank.data(), nullptr, 0, 0, 0), kSprErrDraw);
  s.bytesPerPixel = 2;  // not a depth of this mode
  EXPECT_EQ(Spr_Aff(bank.data(), &s, 0, 0, 0), kSprErrScreen);
  // The same refusal seen through the entry itself is a plain 0, without the reason.
  EXPECT_EQ(reinterpret_cast<AffSprFn>(Spr_GetEntry(2))(bank.data(), &s, 0, 0, 0), 0);
  EXPECT_TRUE(g.Intact());

  // The area a sprite covers (an entry the game binds but does not call).
  s = Spr_MakeScreen(g.surface);
  auto getSprz = reinterpret_cast<GetSprzFn>(Spr_GetEntry(14));
  SprZone zone{};
  // The 4 x 3 sprite at (6, -1) spans columns 6 to 9 and rows -1 to 1. The 8 x 8 surface keeps
  // columns 6 and 7 and rows 0 and 1, hence 2 x 2.
  EXPECT_EQ(getSprz(bank.data(), &s, 6, -1, 0, &zone), 1);
  EXPECT_EQ(zone.left, 6);
  EXPECT_EQ(zone.top, 0);
  EXPECT_EQ(zone.width, 2);
  EXPECT_EQ(zone.height, 2);
  // The entries whose work their names do not make plain report failure.
  for (int entry : {7, 8, 9, 12, 13, 17, 18, 23, 24, 27, 28, 29, 30}) {
    EXPECT_EQ(reinterpret_cast<SprFailFn>(Spr_GetEntry(entry))(), 0) << Spr_GetEntryName(entry);
  }
}

TEST(SprLib, PaletteSaveAndRestore) {
  SprLibrary lib(false, CPixelFormat(PixelFormatId::X8R8G8B8));
  ASSERT_EQ(lib.result, kSprOk);
  auto bank = Ready(SprBankBody({Holed()}));
  const std::vector<uint8_t> before = bank;
  auto save = reinterpret_cast<SprPalFn>(Spr_GetEntry(22));
  auto restore = reinterpret_cast<SprPalFn>(Spr_GetEntry(21));
  ASSERT_EQ(save(bank.data()), 1);
  // Overwrites bytes 4 to 1027, after the save has been made. Comparing the whole bank afterwards
  // shows that the restore brings them back and changes nothing else.
  std::memset(bank.data() + 4, 0x5A, 1024);
  ASSERT_EQ(restore(bank.data()), 1);
  EXPECT_EQ(bank, before);
}

// Three frames of an animation over the six faces.
std::vector<SpwFrame> Frames() {
  SprPicture a = Holed();
  a.originX = 2;
  a.originY = 3;
  a.hotX = 1;  // face records are placed by their origin alone
  a.hotY = 2;
  SprPicture b = SprPicture::Filled(3, 2, kB);
  b.originX = 14;  // partly beyond a 16-pixel face
  b.originY = 0;
  SprPicture c = SprPicture::Filled(2, 2, kC);
  std::vector<SpwFrame> frames(3);
  frames[0][0] = a;
  frames[0][3] = b;
  // This picture has no origin set and is expected at the face's top-left corner.
  frames[1][5] = c;
  return frames;  // frame 2 shows nothing
}

TEST(SprLib, AnimationFramesPerFace) {
  const CPixelFormat f(PixelFormatId::R5G6B5);
  SprLibrary lib(true, f);
  ASSERT_EQ(lib.result, kSprOk);
  const auto frames = Frames();
  const auto bank = Ready(SpwBankBody(frames), true);
  // The count is of frames, including the last one, which has no pictures.
  EXPECT_EQ(Spr_GetNb(bank.data()), 3);

  // The area of each frame on each face of a 16 x 12 face (the limits are its last row and column).
  const SpriteScreen faceSize{nullptr, 16, 0, 11, 0, 15, 0};
  // Frame 0 on face 3 starts at column 14 and is 3 wide; with 15 as the last column, 15 - 14 + 1 =
  // 2 remain. The rows with result 0 are empty faces, then a frame past the end, a face past the
  // sixth and a negative frame.
  struct Zone {
    int32_t frame, face, result, left, top, width, height;
  } zones[] = {
      {0, 0, 1, 2, 3, 4, 3},  {0, 3, 1, 14, 0, 2, 2}, {0, 1, 0, 0, 0, 0, 0},
      {1, 5, 1, 0, 0, 2, 2},  {1, 0, 0, 0, 0, 0, 0},  {2, 4, 0, 0, 0, 0, 0},
      {3, 0, 0, 0, 0, 0, 0},  {0, 6, 0, 0, 0, 0, 0},  {-1, 0, 0, 0, 0, 0, 0},
  };
  for (const Zone& z : zones) {
    // Filled with 9s because a result of 0 must also clear the zone. Spr_Gett differs: it leaves
    // its output alone when it refuses.
    SprZone out{9, 9, 9, 9};
    EXPECT_EQ(Spw_Getz(bank.data(), &faceSize, z.frame, z.face, &out), z.result)
        << z.frame << "/" << z.face;
    EXPECT_EQ(out.left, z.left);
    EXPECT_EQ(out.top, z.top);
    EXPECT_EQ(out.width, z.width);
    EXPECT_EQ(out.height, z.height);
  }

  // Drawing frame 0 on face 0 and face 3 puts each picture at its origin, clipped to the face.
  for (int face : {0, 3}) {
    GuardedSurface g(16, 12, f);
    SpriteScreen s = Spr_MakeScreen(g.surface);
    ASSERT_EQ(Spw_Aff(bank.data(), &s, 0, face), kSprOk);
    // Faces 0 and 3 are the ones frame 0 has pictures for; dereferencing an empty face would be
    // invalid.
    const SprPicture& p = *frames[0][face];
    ExpectPixels(g, f, 0, {{&p, p.originX, p.originY}}, 0, 12, 0, 16, "face " + std::to_string(face));
  }
  // A face without pixels in that frame draws nothing and succeeds; a bad face fails.
  GuardedSurface g(16, 12, f);
  SpriteScreen s = Spr_MakeScreen(g.surface);
  EXPECT_EQ(Spw_Aff(bank.data(), &s, 0, 1), kSprOk);
  EXPECT_EQ(Spw_Aff(bank.data(), &s, 0, 6), kSprErrDraw);
  EXPECT_EQ(Spw_Aff(bank.data(), &s, 3, 0), kSprErrDraw);
  // With no pictures listed, every pixel must still be background after all three calls.
  ExpectPixels(g, f, 0, {}, 0, 12, 0, 16, "nothing");

  const SprPoint onA{2, 3}, onHole{4, 3}, onB{15, 1};
  // Hits are compared with "not 0" since the value of a hit is not fixed here. On face 3, (15, 1)
  // is column 1, row 1 of the picture whose origin is (14, 0).
  EXPECT_NE(Spw_Collision(bank.data(), &onA, 0, 0), 0);
  EXPECT_EQ(Spw_Collision(bank.data(), &onHole, 0, 0), 0);
  EXPECT_EQ(Spw_Collision(bank.data(), &onA, 0, 1), 0);
  EXPECT_NE(Spw_Collision(bank.data(), &onB, 0, 3), 0);
  EXPECT_EQ(Spw_Collision(bank.data(), &onA, 1, 0), 0);
}

// Draws the same things through one build of the library and returns every target's bytes.
std::vector<std::vector<uint8_t>> DrawEverything(bool sse2) {
  // Fixed seeds, here and for the background, give both builds identical input; mt19937 yields the
  // same sequence for the same seed everywhere.
  std::mt19937 random(1234);
  std::vector<SprPicture> pictures;
  // Of these widths only 16 divides evenly into groups of 4 or 8; 7, 33 and 70 leave a remainder
  // and 1 is smaller than a group.
  for (uint32_t w : {1u, 7u, 16u, 33u, 70u}) {
    SprPicture p = SprPicture::Filled(w, 9, 0);
    for (uint32_t& c : p.pixels) {
      const uint32_t r = random();
      // About one pixel in five is a hole. The rest use at most 40 colours, so the same pictures
      // can also be stored with a palette. The largest product, 39 * 0x061F07, stays below
      // 0x1000000 and so never disturbs the alpha byte.
      c = (r % 5 == 0) ? 0 : (0xFF000000 | ((r >> 3) % 40) * 0x061F07);
    }
    pictures.push_back(p);
  }
  std::vector<std::vector<uint8_t>> out;
  for (const TargetCase& t : kTargets) {
    const CPixelFormat f(t.format);
    SprLibrary lib(sse2, f);
    EXPECT_EQ(lib.result, kSprOk);
    for (SprPixels kind : {SprPixels::kIndexed, SprPixels::k15, SprPixels::k32}) {
      // Rebuilt for every target, since preparing a bank converts it for the library loaded just
      // above.
      const auto bank = Ready(SprBankBody(pictures, {kind}));
      GuardedSurface g(96, 40, f);
      // Reseeded for each surface. Blending reads the target, so a varied background tests more
      // than a flat colour would.
      std::mt19937 fill(99);
      for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 96; ++x) g.Put(x, y, static_cast<uint32_t>(fill()));
      }
      const SpriteScreen s = Spr_MakeScreen(g.surface);
      for (int32_t n = 0; n < static_cast<int32_t>(pictures.size()); ++n) {
        for (int32_t level = 0; level < 32; level += 3) {
          // Return values are ignored because only the pixels are compared. The x positions run
          // from -5 to beyond the right edge for the widest picture, so both sides get clipped.
          // The draws overlap, and later blends read what earlier ones left, so their order is
          // part of the result.
          Spr_AffTrs(bank.data(), &s, n * 13 - 5 + level, level, n, level);
        }
        Spr_Aff(bank.data(), &s, 90 - n * 17, 30, n);
        Spr_AffZoom(bank.data(), &s, n * 9, 20, 3 + n * 11, 15, n);
        reinterpret_cast<AffSprFn>(Spr_GetEntry(5))(bank.data(), &s, n * 11, 25, n);
      }
      EXPECT_TRUE(g.Intact());
      std::vector<uint8_t> bytes;
      for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 96; ++x) {
          const uint32_t v = g.Get(x, y);
          // Four bytes for every pixel, lowest first, whatever the target's depth, so the results
          // share one layout.
          bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        }
      }
      out.push_back(bytes);
    }
  }
  return out;
}

TEST(SprLib, BothBuildsDrawTheSamePixels) {
  const auto portable = DrawEverything(false);
  const auto sse2 = DrawEverything(true);
  ASSERT_EQ(portable.size(), sse2.size());
  // Results come in target order with three pixel kinds each. Case 7 is 7 / 3 = 2 and 7 % 3 = 1:
  // the third target, r8g8b8, with 15-bit pixels.
  for (size_t i = 0; i < portable.size(); ++i) EXPECT_EQ(portable[i], sse2[i]) << "case " << i;
}

}  // namespace
