// The reference scenes on every target depth, pixel by pixel, and polygons that must draw nothing
// or only inside the viewport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "raster/portable/RasterDraw.h"
#include "raster/portable/RasterSetup.h"
#include "tests/support/RasterScenes.h"

namespace {

using rasterscenes::Rig;
using rasterscenes::Scene;

// Draws reference scenes and deliberately broken polygons through RasterDrawPolygon for each
// target depth, then reads the colour and z surfaces back to see what was written and whether
// their surroundings stayed intact. The later tests use a 16-bit target and go further down: they
// fill the vertex pool by hand, place edges around the last row, and read the logged reason of a
// refused draw. Viewport bounds and the vertex pool are globals shared by the tests, so the order
// in which a test sets them and draws matters.
class RasterScenes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RasterScenes, MatchTheReference) {
  Rig rig(GetParam());
  for (Scene scene : rasterscenes::kScenes) {
    SCOPED_TRACE(rasterscenes::SceneName(scene));
    EXPECT_TRUE(rasterscenes::DrawScene(rig, scene));
    // Mismatches gives its findings as text, so an empty string is a match and a failing run
    // prints what differed for the scene named by the trace.
    EXPECT_EQ(rig.Mismatches(), "");
    EXPECT_TRUE(rig.colour.Intact());
    EXPECT_TRUE(rig.z.Intact());
  }
}

// The results of the draws in the loop are ignored, since a polygon may be refused or drawn. What
// counts is that no write lands outside the two surfaces.
TEST_P(RasterScenes, HostilePolygonsStayInside) {
  Rig rig(GetParam());
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using rasterscenes::V;
  const std::vector<std::vector<RasterVertex>> polygons = {
      {V(10, 10, 0.5f, 0, 0), V(20, 20, 0.5f, 1, 1), V(30, 30, 0.5f, 1, 0)},  // on one line
      {V(10, 10, 0.5f, 0, 0), V(10, 10, 0.5f, 1, 1), V(10, 10, 0.5f, 1, 0)},  // one point
      {V(-1e30f, -1e30f, 0.5f, 0, 0), V(1e30f, 5, 0.5f, 1, 0), V(5, 1e30f, 0.5f, 0, 1)},
      {V(-1e30f, 10, 0.5f, 0, 0), V(1e30f, 10.5f, 0.5f, 1, 0), V(100, 1e30f, 0.5f, 0, 1)},
      {V(nan, 10, 0.5f, 0, 0), V(100, 10, 0.5f, 1, 0), V(50, 90, 0.5f, 0, 1)},
      {V(10, 10, inf, 0, 0), V(100, 10, 0.5f, 1, 0), V(50, 90, 0.5f, 0, 1)},
      {V(10, 10, 0.5f, nan, 0), V(100, 10, 0.5f, inf, 0), V(50, 90, 0.5f, 0, 1, nan)},
      {V(10, 10, 0.5f, 1e30f, -1e30f), V(100, 10, 0.5f, 1, 0), V(50, 90, 0.5f, 0, 1, -1e30f)},
      {V(-50, -50, 0.5f, 0, 0), V(400, -40, 0.5f, 1, 0), V(300, 300, 0.5f, 1, 1), V(-60, 250, 0.5f, 0, 1)},
  };
  // Row 0 and a depth-only row run on every depth, the cube rows are those of the tested depth,
  // and the three rows added below are for 15 and 16-bit targets.
  std::vector<int> rows = {0, rasterscenes::Row("Zi32b32C")};
  for (const auto& [row, perspective] : rasterscenes::CubeRows(GetParam())) rows.push_back(row);
  if (!rig.Wide()) {
    rows.push_back(rasterscenes::Row("Zi32FlatC"));
    rows.push_back(rasterscenes::Row("Zi32Texture8FastPerspectiveVarTransparency1516C"));
    rows.push_back(rasterscenes::Row("Texture1516LinearVarTransparencyGouraudmono1516C"));
  }
  // 1-pixel viewports at the corners and edges of the target, then the whole target.
  const CRectangle viewports[] = {{0, 0, 0, 0},
                                  {255, 191, 255, 191},
                                  {0, 191, 0, 191},
                                  {255, 0, 255, 0},
                                  {100, 0, 100, 0},
                                  {0, 0, 255, 191}};
  // Viewport corners are inclusive: {255, 191, 255, 191} is one pixel and {0, 0, 255, 191} is the
  // full 256 by 192 target.
  for (const CRectangle& viewport : viewports) {
    rig.context.SetViewport(viewport);
    for (int row : rows) {
      // The texture must have the texel size the row reads, so it is picked from the row's feature
      // bits, with 16-bit texels as the remaining case.
      const uint32_t f = RasterRoutineTable[static_cast<size_t>(row)].features;
      CSurface* tex = (f & RasterFeature::kTexel8) ? &rig.probe8->Surface()
                      : (f & RasterFeature::kTexel32) ? static_cast<CSurface*>(&rig.probe32)
                                                      : &rig.probe16;
      rig.context.SetTexture(tex);
      RasterDrawInputs in;
      in.texture8 = rig.probe8.get();
      for (const auto& p : polygons) RasterDrawPolygon(rig.context, static_cast<size_t>(row), p, in);
    }
  }
  EXPECT_TRUE(rig.colour.Intact());
  EXPECT_TRUE(rig.z.Intact());
  // A 1-pixel viewport draws that pixel and no other.
  rig.Clear();
  rig.context.SetViewport({255, 191, 255, 191});
  rig.context.SetTexture(rig.Wide() ? static_cast<CSurface*>(&rig.probe32) : &rig.probe16);
  const int row = rasterscenes::CubeRows(GetParam())[0].first;
  // The last polygon is a plain quadrilateral reaching past all four sides of the target, so it
  // covers the corner pixel and the viewport alone limits what is drawn.
  ASSERT_TRUE(RasterDrawPolygon(rig.context, static_cast<size_t>(row), polygons.back()));
  for (uint32_t y = 0; y < rasterscenes::kHeight; ++y) {
    for (uint32_t x = 0; x < rasterscenes::kWidth; ++x) {
      const bool corner = x == 255 && y == 191;
      EXPECT_EQ(rig.colour.Get(static_cast<int32_t>(x), static_cast<int32_t>(y)) != 0, corner) << x << "," << y;
    }
  }
  rig.context.SetViewport({0, 0, 255, 191});
}

INSTANTIATE_TEST_SUITE_P(Depths, RasterScenes, ::testing::Values(15u, 16u, 24u, 32u));

// A polygon may have 3 to 64 vertices: 2 and 65 are refused here, and 64 draw.
TEST(RasterSetup, VertexCountsAndEndPointers) {
  Rig rig(16);
  const int row = rasterscenes::Row("FlatC");
  RasterDrawInputs in;
  in.flatColour = 0x1234;
  std::vector<RasterVertex> many(65, rasterscenes::V(5, 5, 0.5f, 0, 0));
  EXPECT_FALSE(RasterDrawPolygon(rig.context, static_cast<size_t>(row), std::span(many).first(2), in));
  EXPECT_FALSE(RasterDrawPolygon(rig.context, static_cast<size_t>(row), many, in));
  // 64 vertices of a fan draw; the set-up itself refuses an end pointer off the records.
  for (size_t i = 0; i < 64; ++i) {
    // The points go round a circle of radius 50 about (100, 90). For i = 16 the angle is a quarter
    // turn, which gives (100, 140). The centre pixel read below is well inside.
    const float a = static_cast<float>(i) * 6.2831853f / 64.0f;
    many[i] = rasterscenes::V(100 + 50 * std::cos(a), 90 + 50 * std::sin(a), 0.5f, 0, 0);
  }
  EXPECT_TRUE(RasterDrawPolygon(rig.context, static_cast<size_t>(row), std::span(many).first(64), in));
  EXPECT_EQ(rig.colour.Get(100, 90), 0x1234u);
  rig.Clear();
  RasterVertexPool[0] = rasterscenes::V(10, 10, 0.5f, 0, 0);
  RasterVertexPool[1] = rasterscenes::V(100, 10, 0.5f, 0, 0);
  RasterVertexPool[2] = rasterscenes::V(50, 90, 0.5f, 0, 0);
  // The end pointer lies 4 bytes after the third record, so the distance from the pool's start is
  // no whole number of records. Pixel (50, 30) is inside this triangle, so a 0 there shows that
  // nothing was drawn.
  RasterVertexPoolEnd = reinterpret_cast<RasterVertex*>(reinterpret_cast<uintptr_t>(RasterVertexPool + 3) + 4);
  RasterTriangleC();
  EXPECT_EQ(rig.colour.Get(50, 30), 0u);
  RasterVertexPoolEnd = RasterVertexPool + 2;
  RasterTriangleC();  // two vertices: nothing drawn
  EXPECT_EQ(rig.colour.Get(50, 30), 0u);
  // The end pointer was moved by hand, so the pool is reset before another test adds to it.
  WarpPool_Reset();
}

TEST(RasterSetup, LastViewportRowIsCovered) {
  // An edge that starts on the last row still draws it; one ending there stops at its end.
  Rig rig(16);
  const int row = rasterscenes::Row("FlatC");
  RasterDrawInputs in;
  in.flatColour = 0x0F0F;
  // The top at 190.7 is below the centre of row 190 (190.5) and above that of row 191 (191.5), so
  // the first row drawn is 191.
  const std::vector<RasterVertex> tri = {rasterscenes::V(10, 190.7f, 0.5f, 0, 0), rasterscenes::V(60, 190.7f, 0.5f, 0, 0),
                                         rasterscenes::V(35, 300, 0.5f, 0, 0)};
  ASSERT_TRUE(RasterDrawPolygon(rig.context, static_cast<size_t>(row), tri, in));
  EXPECT_EQ(rig.colour.Get(35, 191), 0x0F0Fu);
  EXPECT_EQ(rig.colour.Get(35, 190), 0u);
  // Edges that end on the row before the last do not go on into the last one.
  rig.Clear();
  // The bottom at 190.9 takes in the centre 190.5 but not 191.5, so row 190 is the last one drawn.
  const std::vector<RasterVertex> flat = {rasterscenes::V(10, 150, 0.5f, 0, 0), rasterscenes::V(60, 190.9f, 0.5f, 0, 0),
                                          rasterscenes::V(10, 190.9f, 0.5f, 0, 0)};
  ASSERT_TRUE(RasterDrawPolygon(rig.context, static_cast<size_t>(row), flat, in));
  EXPECT_EQ(rig.colour.Get(20, 190), 0x0F0Fu);
  EXPECT_EQ(rig.colour.Get(20, 191), 0u);
  EXPECT_TRUE(rig.colour.Intact());
}

// The warning a refused draw logs ("drawn" when it drew): each case below must be refused by its
// own check, not by an earlier one that happens to catch it too.
class Refusals {
 public:
  // File logging is switched on and Keep becomes the line sink for the object's lifetime. The old
  // values are held in the members for the destructor to put back.
  Refusals() : logFile_(std::exchange(ZorConfig_Get().logFile, true)), sink_(SetDebugLineSink(&Keep)) {}
  ~Refusals() {
    SetDebugLineSink(sink_);
    ZorConfig_Get().logFile = logFile_;
  }
  // A copy would restore the same saved settings a second time when it is destroyed.
  Refusals(const Refusals&) = delete;
  Refusals& operator=(const Refusals&) = delete;

  static std::string Of(CRenderContext& context, size_t row, std::span<const RasterVertex> vertices) {
    // Clearing first makes a refusal that logs nothing return an empty string, not the reason of
    // the draw before it.
    Last().clear();
    return RasterDrawPolygon(context, row, vertices) ? "drawn" : Last();
  }

 private:
  // The sink is a plain function pointer with no object behind it, so the text has to live in
  // static storage.
  static std::string& Last() {
    static std::string line;
    return line;
  }
  static void Keep(const char* line) { Last() = line; }

  bool logFile_;
  CDebugStreamBuf::LineSink sink_;
};

TEST(RasterDraw, RefusesWhatSpansTrust) {
  using ::testing::HasSubstr;
  Rig rig(16);
  Refusals refusals;
  const size_t fp = static_cast<size_t>(rasterscenes::Row("Texture1516FastPerspective1516C"));
  const size_t z32 = static_cast<size_t>(rasterscenes::Row("Texture32Linear32C"));
  const size_t linear = static_cast<size_t>(rasterscenes::Row("Texture1516Linear1516C"));
  // The second vertex has a z of 0. That stops the perspective row, while the linear rows get past
  // it to the check each one is meant to meet.
  const std::vector<RasterVertex> tri = {rasterscenes::V(10, 10, 0.5f, 0, 0), rasterscenes::V(60, 10, 0.0f, 1, 0),
                                         rasterscenes::V(35, 50, 0.5f, 0, 1)};
  rig.context.SetTexture(&rig.probe16);
  EXPECT_THAT(refusals.Of(rig.context, fp, tri), HasSubstr("z nul ou negatif en perspective"));
  EXPECT_THAT(refusals.Of(rig.context, z32, tri), HasSubstr("cible d'une autre profondeur"));
  EXPECT_THAT(refusals.Of(rig.context, 9999, tri), HasSubstr("pas de telle ligne"));
  CMipMapSurface odd;
  odd.Create(48, 64, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
  rig.context.SetTexture(&odd);
  EXPECT_THAT(refusals.Of(rig.context, linear, tri), HasSubstr("texture hors puissance de deux"));
  RasterClipRightEnd = 1000;  // a viewport beyond the target
  // The power-of-two texture goes back in first, or the draw could be refused for its texture and
  // not for the viewport.
  rig.context.SetTexture(&rig.probe16);
  EXPECT_THAT(refusals.Of(rig.context, linear, tri), HasSubstr("fenetre hors de la cible"));
  EXPECT_TRUE(rig.colour.Intact());
}

}  // namespace
