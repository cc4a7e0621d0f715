// The processor-tuned warp routines: twins that agree byte for byte, the worked values, the
// set-up's clip rules, every family against the portable routines on probe faces, reads that stay
// inside the texture, the emulated K6 arithmetic, and a floating-point environment left alone.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/Cpu.h"
#include "app/ZorDisplay.h"
#include "app/MathTypes.h"
#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "panorama/RenderContext.h"
#include "panorama/WarpC.h"
#include "panorama/WarpState.h"
#include "panorama/WarpTuned.h"
#include "raster/simd/AsmSetup.h"
#include "raster/simd/AsmSpanState.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/PanoramaRig.h"
#include "tests/writers/CubeWriter.h"

namespace {

using testsupport::GuardedSurface;
using testsupport::PanoramaRig;

// The six feature sets steer the selection in these tests. They build on each other: kPII adds
// conditional moves to kMmx, kK6 adds 3DNow! without them, kK7 has both, and kP4 has SSE2 but no
// 3DNow!.
constexpr uint32_t kP5 = kCpuFpu;
constexpr uint32_t kMmx = kCpuFpu | kCpuMmx;
constexpr uint32_t kPII = kMmx | kCpuCmov;
constexpr uint32_t kK6 = kMmx | kCpu3DNow;
constexpr uint32_t kK7 = kPII | kCpu3DNow;
constexpr uint32_t kP4 = kPII | kCpuSse2;

// A texture in a heap block of exactly its pixels: any read outside is caught by the address sanitizer.
struct ExactTexture {
  // The block has no spare bytes, so a read one texel past the end is already outside the heap
  // block. The surface keeps a pointer into the vector, which is why neither may be copied or
  // resized on its own.
  ExactTexture(uint32_t w, uint32_t h, PixelFormatId id) : bytes(size_t{w} * h * (CPixelFormat(id).bitsPerPixel / 8)) {
    surface.Set(w, h, CPixelFormat(id), 0, 0, 1);
    surface.buffer = bytes.data();
  }
  // Writes the low bytes of the value, lowest first: two for a 5-6-5 texel, four for a 32-bit one.
  void Put(uint32_t x, uint32_t y, uint32_t value) {
    const uint32_t bpp = surface.BytesPerPixel();
    for (uint32_t i = 0; i < bpp; ++i) bytes[(size_t{y} * surface.width + x) * bpp + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  // Takes one draw of the generator per byte and advances the caller's generator, so the texture's
  // size also decides which random numbers the caller gets afterwards.
  void Randomise(std::mt19937& rng) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  }
  std::vector<uint8_t> bytes;
  CMemorySurface surface;
};

// One drawing pass through the selection.
struct Pass {
  // The processor features have no default here, so each test names the class it means; 0 asks for
  // the portable routines. The flag for wide texels is corrected after the texture is bound and
  // before the selection, which ends the sequence and fills the slots.
  Pass(CSurface& target, CSurface& texture, bool bilinear, uint32_t cpu) : rc(cpu) {
    rc.SetTarget(&target);
    rc.SetViewport(CRectangle(0, 0, static_cast<int32_t>(target.width) - 1, static_cast<int32_t>(target.height) - 1));
    rc.SetZBuffer(nullptr);
    rc.Begin();
    rc.SetTexture(&texture);
    if (texture.format.bitsPerPixel == 16) rc.featureFlags &= ~CRenderContext::kTexelsOver16;
    rc.SelectWarpRoutines(bilinear ? CRenderContext::kFaceRequestSmooth : CRenderContext::kFaceRequest);
  }
  // Starts from an empty pool each time, since the pool is shared by all passes. A null slot fails
  // the assertion and ends Draw, though not the test around it.
  void Draw(std::initializer_list<WarpVertex> vertices) {
    WarpPool_Reset();
    for (const WarpVertex& v : vertices) WarpPool_Add(v);
    ASSERT_NE(RasterSetupSlot, nullptr);
    RasterSetupSlot();
  }
  CRenderContext rc;
};

// u and v run from 0 to 1 over the texture. With w left at 1 at each corner there is no
// perspective, and texels can be worked out by hand.
WarpVertex V(float x, float y, float u, float v, float w = 1.0f) {
  WarpVertex out;
  out.x = x, out.y = y, out.w = w, out.u = u, out.v = v;
  return out;
}

// ---------------------------------------------------------------------------------------------

TEST(WarpTuned, SpanPlans) {
  // A plan stands for blocks x 32 + run pixels. The P5 plan keeps the last 1 to 32 pixels for the
  // run, so 64 is one block and a run of 32. The K6 plan takes every whole block, so 64 is two
  // blocks and no run. A count of 0 must give neither.
  struct Case {
    int64_t count;
    WarpSpanPlan p5, k6;
  } cases[] = {
      {1, {0, 1}, {0, 1}},   {31, {0, 31}, {0, 31}}, {32, {0, 32}, {1, 0}},  {33, {1, 1}, {1, 1}},
      {64, {1, 32}, {2, 0}}, {65, {2, 1}, {2, 1}},   {96, {2, 32}, {3, 0}}, {0, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WarpPlanP5(c.count).blocks, c.p5.blocks) << c.count;
    EXPECT_EQ(WarpPlanP5(c.count).run, c.p5.run) << c.count;
    EXPECT_EQ(WarpPlanK6(c.count).blocks, c.k6.blocks) << c.count;
    EXPECT_EQ(WarpPlanK6(c.count).run, c.k6.run) << c.count;
  }
}

TEST(WarpTuned, HalfOfFiveTwelveTexelsIsColumn256) {
  // The scale of the multimedia classes: 512 x 2^21; u = 0.5 at w = 1 is 2^29, word 16384.
  const float u = 0.5f * 512.0f * 2097152.0f * 1.0f;
  EXPECT_EQ(static_cast<int32_t>(u), 536870912);
  // The word is the value without its low 15 bits: 2^29 / 2^15 = 16384. Dropping 6 more leaves
  // 256, so the two steps together remove the 21 fraction bits of the scale.
  EXPECT_EQ(WarpWordOf(536870912), 16384);
  EXPECT_EQ(WarpWordOf(536870912) >> 6, 256);
  // And drawn: a strip whose u is 0.5 everywhere reads column 256 on every class.
  for (uint32_t cpu : {kP5, kMmx, kPII, kK6, kK7, kP4}) {
    ExactTexture tex(512, 4, PixelFormatId::R5G6B5);
    // Only column 256 is marked, on each row. The rest of the texture is 0, so a read one column
    // off would show up as 0 in the target.
    for (uint32_t y = 0; y < 4; ++y) tex.Put(256, y, 0x1234);
    GuardedSurface target(8, 4, CPixelFormat(PixelFormatId::R5G6B5));
    Pass pass(target.surface, tex.surface, false, cpu);
    pass.Draw({V(0, 0, 0.5f, 0.1f), V(8, 0, 0.5f, 0.1f), V(8, 4, 0.5f, 0.9f), V(0, 4, 0.5f, 0.9f)});
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(target.Get(x, y), 0x1234u) << cpu << " " << x << "," << y;
  }
}

// Draws one span of `count` pixels straight through the span routine with an affine u (w = 1),
// u going from u0 at the first pixel by du per pixel (in texels); returns the columns read.
std::vector<int> AffineSpanColumns(WarpRoutine span, int count, float u0, float du, uint32_t cpu) {
  // Texel x holds x, which fits in 16 bits for all 1024 columns, so the pixels of the target are
  // the columns that were read.
  ExactTexture tex(1024, 2, PixelFormatId::R5G6B5);
  for (uint32_t x = 0; x < 1024; ++x) tex.Put(x, 0, x), tex.Put(x, 1, x);
  GuardedSurface target(static_cast<uint32_t>(count), 1, CPixelFormat(PixelFormatId::R5G6B5));
  CRenderContext rc(cpu);
  rc.SetTarget(&target.surface);
  rc.SetViewport(CRectangle(0, 0, count - 1, 0));
  rc.Begin();
  rc.SetTexture(&tex.surface);
  // The P5 spans work with 8 fraction bits and the others with 21, and the edge and the steps must
  // be given in the scale of the routine that is called.
  const float scale = cpu == kP5 ? 256.0f : 2097152.0f;
  // Static because WarpSpanEdge is a global that still points at it after this function has
  // returned.
  static WarpEdge edge;
  edge = WarpEdge{};
  edge.x = 0.5f;  // the first pixel's sample lies on the edge: s = 0.5
  edge.w = 1.0f;
  // The edge holds the value half a pixel before the first sample, so half a step is taken off.
  // For u0 = 10.25 and du = 3 the edge has 8.75, and 8.75 + 0.5 x 3 brings the first pixel to
  // 10.25.
  edge.u = (u0 - 0.5f * du) * scale;
  edge.v = 0.5f * scale;
  WarpDwDx = 0, WarpDuDx = du * scale, WarpDvDx = 0;
  // The step over 32 pixels is a global of its own, used from block to block, and must stay 32
  // times the single step. With w constant at 1 the perspective division changes nothing.
  WarpDwDx32 = 0, WarpDuDx32 = 32 * du * scale, WarpDvDx32 = 0;
  WarpSpanEdge = &edge;
  // The set-up and the scan converter are bypassed, so the row and both ends of the span, which
  // they would leave in globals, are filled in by hand before the call.
  WarpTargetRow = target.surface.Row(0);
  WarpSpanStart = 0;
  WarpSpanEnd = count;
  span();
  std::vector<int> cols;
  for (int x = 0; x < count; ++x) cols.push_back(static_cast<int>(target.Get(x, 0)));
  EXPECT_TRUE(target.Intact());
  return cols;
}

TEST(WarpTuned, RunsEndOnTheirOwnLastPixel) {
  // Each span is paired with features that give it the right scale in AffineSpanColumns: kP5 for
  // the 8-bit one, any other set for the rest.
  struct Family {
    uint32_t cpu;
    WarpRoutine span;
  } families[] = {{kP5, WarpSpan16P5}, {kPII, WarpSpan16MMX}, {kPII, WarpSpan16MMXScalar}, {kK6, WarpSpan16K63D}};
  for (const Family& f : families) {
    // One pixel: its own u, no step.
    EXPECT_EQ(AffineSpanColumns(f.span, 1, 100.25f, 7.0f, f.cpu), std::vector<int>{100});
    // 64 pixels, 3 texels a pixel from column 10: the last pixel reaches column 199 exactly.
    const std::vector<int> c64 = AffineSpanColumns(f.span, 64, 10.25f, 3.0f, f.cpu);
    EXPECT_EQ(c64.front(), 10);
    // The last pixel sits at 10.25 + 63 x 3 = 199.25, so its column is 199. A run that aimed at
    // the pixel after its last would fall short here.
    EXPECT_EQ(c64.back(), 199) << f.cpu;
    // 33 pixels: a block, then a run of one at the 33rd pixel's own value.
    const std::vector<int> c33 = AffineSpanColumns(f.span, 33, 10.25f, 2.0f, f.cpu);
    // Pixel 32 is at 10.25 + 32 x 2 = 74.25. It is a run of one, so it has to take its own value
    // with no step to divide.
    EXPECT_EQ(c33[32], 74) << f.cpu;
    // Inside a block the columns are interpolated between its ends in whole steps, so a pixel may
    // land one column off.
    for (int k = 0; k < 33; ++k) EXPECT_NEAR(c33[k], 10 + 2 * k, 1) << f.cpu << " pixel " << k;
  }
}

// ---------------------------------------------------------------------------------------------
// Twins.

struct SpanRig {
  ExactTexture tex;
  std::vector<uint8_t> a, b;
  WarpEdge edge;
  int bytes;
  SpanRig(uint32_t w, uint32_t h, PixelFormatId texel, int targetBytes, size_t width)
      : tex(w, h, texel), a(width * 4 + 16), b(width * 4 + 16), bytes(targetBytes) {}
};

TEST(WarpTuned, Sse2SpansMatchTheirScalarTwins) {
  // One row per pair to compare. The 16-bit bilinear pair appears twice because the channel layout
  // of the target changes the blend, and the AVX2 forms are held to the same scalar routines as
  // the SSE2 ones.
  struct Twin {
    WarpRoutine sse2, scalar;
    PixelFormatId target, texel;
    const char* name;
  } twins[] = {
      {WarpSpan16MMX, WarpSpan16MMXScalar, PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, "16"},
      {WarpSpan16BilinearMMX, WarpSpan16BilinearMMXScalar, PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, "16 bf 565"},
      {WarpSpan16BilinearMMX, WarpSpan16BilinearMMXScalar, PixelFormatId::R5G5B5, PixelFormatId::R5G5B5, "16 bf 555"},
      {WarpSpan24PII, WarpSpan24PIIScalar, PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8, "24"},
      {WarpSpan32PII, WarpSpan32PIIScalar, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, "32"},
      {WarpSpan24BilinearPII, WarpSpan24BilinearPIIScalar, PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8, "24 bf"},
      {WarpSpan32BilinearPII, WarpSpan32BilinearPIIScalar, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, "32 bf"},
      {WarpSpan32PIIAvx2, WarpSpan32PIIScalar, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, "32 avx2"},
      {WarpSpan32BilinearPIIAvx2, WarpSpan32BilinearPIIScalar, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8,
       "32 bf avx2"},
  };
  // The AVX2 forms can only run where the processor has AVX2.
  const bool avx2 = __builtin_cpu_supports("avx2");
  // The seed is fixed, so a failure reported with its trial number comes back on the next run.
  std::mt19937 rng(1234);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (const Twin& tw : twins) {
    // The AVX2 pairs stand last in the table, so skipping them does not shift the random numbers
    // that the other pairs receive.
    if (!avx2 && (tw.sse2 == WarpSpan32PIIAvx2 || tw.sse2 == WarpSpan32BilinearPIIAvx2)) continue;
    const uint32_t size = 1u << (5 + rng() % 6);  // 32 to 1024 texels
    ExactTexture tex(size, size, tw.texel);
    tex.Randomise(rng);
    const int bytes = static_cast<int>(CPixelFormat(tw.target).bitsPerPixel / 8);
    // Bound for its pixel format and clip width. The spans themselves write to the heap rows a and
    // b below, through WarpTargetRow.
    GuardedSurface target(1200, 1, CPixelFormat(tw.target));
    CRenderContext rc(kP4);
    rc.SetTarget(&target.surface);
    rc.SetViewport(CRectangle(0, 0, 1199, 0));
    rc.Begin();
    rc.SetTexture(&tex.surface);
    // For a face of 1024 texels the scale is 2^31, so u = 1 is one past the largest int32_t. Both
    // twins have to treat such a value alike.
    const float scale = static_cast<float>(size) * 2097152.0f;
    for (int trial = 0; trial < 160; ++trial) {
      // The first 40 trials take each length from 1 to 40, through the change at 32. Later ones go
      // up to 1100, which stays under the clip width of 1200.
      const int count = trial < 40 ? 1 + trial : 1 + static_cast<int>(rng() % 1100);
      // Mostly inside the face, sometimes beyond it on either side.
      const float margin = trial % 5 == 0 ? 0.3f : 0.0f;
      // Every fifth trial has a margin of 0.3, so its ends may lie anywhere from -0.3 to 1.3 of
      // the face.
      const float u0 = uniform(-margin, 1 + margin), u1 = uniform(-margin, 1 + margin);
      const float v0 = uniform(-margin, 1 + margin), v1 = uniform(-margin, 1 + margin);
      const float w0 = uniform(0.3f, 2.0f), w1 = uniform(0.3f, 2.0f);
      WarpEdge edge;
      edge.x = uniform(0.0f, 1.0f);
      // The distance from the edge to the first sample. Taking s steps off the start values below
      // makes the first pixel land on u0, v0 and w0.
      const float s = 1.0f - edge.x;
      const float n = static_cast<float>(count);
      WarpDwDx = (w1 - w0) / n;
      // u x w and v x w run in a straight line across the screen while u and v do not, so the
      // products are stepped and the span divides by w.
      WarpDuDx = (u1 * w1 - u0 * w0) * scale / n;
      WarpDvDx = (v1 * w1 - v0 * w0) * scale / n;
      WarpDwDx32 = WarpDwDx * 32, WarpDuDx32 = WarpDuDx * 32, WarpDvDx32 = WarpDvDx * 32;
      edge.w = w0 - s * WarpDwDx;
      edge.u = u0 * w0 * scale - s * WarpDuDx;
      edge.v = v0 * w0 * scale - s * WarpDvDx;
      const size_t offset = rng() % 4;  // unaligned rows
      // The rows are filled with 0x5A and have 8 spare bytes. Comparing the whole buffers also
      // finds a stray write before the offset or after the last pixel by one twin and not the
      // other. b is copied from a before either is drawn.
      std::vector<uint8_t> a(size_t(count) * bytes + 8, 0x5A), b(a);
      WarpSpanEdge = &edge;
      WarpSpanStart = 0;
      WarpSpanEnd = count;
      WarpTargetRow = a.data() + offset;
      tw.sse2();
      WarpTargetRow = b.data() + offset;
      tw.scalar();
      ASSERT_EQ(a, b) << tw.name << " count " << count << " trial " << trial << " size " << size;
    }
  }
}

// The 32-bit spans take their AVX2 forms where detection found AVX2, whatever class selected
// them; the scalar twins stay those of the SSE2 spans.
TEST(WarpTuned, WidestFormsFollowTheDetectedVectorUnits) {
  // The detected features are global and steer later tests too, so they are put back at the end.
  // The checks between are EXPECT, which do not leave the function, so a failure still reaches
  // that line.
  const uint32_t detected = CpuVectorFeatures;
  ExactTexture tex(64, 64, PixelFormatId::X8R8G8B8);
  GuardedSurface target(64, 8, CPixelFormat(PixelFormatId::X8R8G8B8));
  struct Case {
    uint32_t vector;
    bool bilinear;
    WarpRoutine expected;
  } cases[] = {
      {0, false, WarpSpan32PII},
      {0, true, WarpSpan32BilinearPII},
      {kCpuAvx2, false, WarpSpan32PIIAvx2},
      {kCpuAvx2, true, WarpSpan32BilinearPIIAvx2},
  };
  for (const Case& c : cases) {
    // Must be set before the Pass is built, since its constructor makes the selection. Only the
    // slot's address is compared and nothing is drawn, so the AVX2 cases also work on a processor
    // without it.
    CpuVectorFeatures = c.vector;
    Pass pass(target.surface, tex.surface, c.bilinear, kP4);
    EXPECT_EQ(RasterSpanSlot, c.expected) << c.vector << " " << c.bilinear;
  }
  CpuVectorFeatures = kCpuAvx2;
  // A routine with no AVX2 form is handed back as it is, even with AVX2 present.
  EXPECT_EQ(WarpWidestFormOf(WarpSpan16MMX), WarpSpan16MMX);
  EXPECT_EQ(WarpWidestFormOf(WarpSpan32C), WarpSpan32C);
  // The AVX2 form leads to the same scalar twin as the SSE2 span, so one scalar routine is the
  // reference for both.
  EXPECT_EQ(WarpScalarTwinOf(WarpSpan32PIIAvx2), WarpSpan32PIIScalar);
  EXPECT_EQ(WarpScalarTwinOf(WarpSpan32BilinearPIIAvx2), WarpSpan32BilinearPIIScalar);
  CpuVectorFeatures = detected;
}

TEST(WarpTuned, DepthSse2SpanMatchesItsTwin) {
  std::mt19937 rng(77);
  ExactTexture depth(64, 64, PixelFormatId::X8R8G8B8);
  depth.Randomise(rng);
  WarpDepthTexture = depth.bytes.data();
  WarpDepthPitch = 64, WarpDepthWidth = 64, WarpDepthHeight = 64;
  // The first two factors are tiny beside 1/40000, so d stays near 40000.
  WarpDepthK16[0] = 1e-12f, WarpDepthK16[1] = 2e-12f, WarpDepthK16[2] = 1.0f / 40000.0f;
  WarpDepthBias16 = 17;
  const float scale = 64.0f * 2097152.0f;
  // The lengths lie around 4 and around 32, with a single pixel and two long spans, so that whole
  // groups and leftovers are both met.
  for (int count : {1, 3, 4, 5, 31, 32, 33, 64, 100, 700}) {
    WarpEdge edge;
    edge.x = 0.5f, edge.w = 1.0f, edge.u = 0.1f * scale, edge.v = 0.2f * scale;
    // u goes from 0.1 to about 0.8 and v from 0.2 to about 0.7 whatever the length, so the samples
    // stay on the face.
    WarpDwDx = 0.0001f, WarpDuDx = 0.7f * scale / static_cast<float>(count), WarpDvDx = 0.5f * scale / static_cast<float>(count);
    WarpDwDx32 = WarpDwDx * 32, WarpDuDx32 = WarpDuDx * 32, WarpDvDx32 = WarpDvDx * 32;
    std::vector<uint8_t> a(size_t(count) * 2 + 4, 0), b(a);
    WarpSpanEdge = &edge;
    WarpSpanStart = 0, WarpSpanEnd = count;
    // Depth spans write through WarpZRow and not WarpTargetRow. The row starts one byte into the
    // buffer, so each 16-bit depth is written at an odd offset.
    WarpZRow = a.data() + 1;
    WarpSpanZ16PIV();
    WarpZRow = b.data() + 1;
    WarpSpanZ16PIVScalar();
    ASSERT_EQ(a, b) << count;
  }
  // The global would otherwise outlive the local texture it points into.
  WarpDepthTexture = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up rules.

int g_scans = 0;
// Stands in for the scan converter of each class in SetupSkipsAndClips. A count of 0 shows that
// the set-up dropped the triangle itself, which an empty picture alone would not show.
void CountingScanPII() {
  ++g_scans;
  WarpScanPII();
}

TEST(WarpTuned, SetupSkipsAndClips) {
  ExactTexture tex(16, 16, PixelFormatId::X8R8G8B8);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) tex.Put(x, y, 0x00ABCDEF);
  for (uint32_t cpu : {kPII, kK6, kP4}) {
    GuardedSurface target(16, 8, CPixelFormat(PixelFormatId::X8R8G8B8));
    Pass pass(target.surface, tex.surface, false, cpu);
    // Kept so that the class's own scan converter can go back into the slot before the triangle
    // that is really drawn.
    const WarpRoutine scan = RasterEdgeSlot;
    RasterEdgeSlot = CountingScanPII;
    g_scans = 0;
    // 3.2, 3.4 and 3.1 come to the same row, so the triangle has no height in rows and is dropped.
    pass.Draw({V(0, 3.2f, 0, 0), V(10, 3.4f, 1, 0), V(5, 3.1f, 1, 1)});  // three equal rows
    pass.Draw({V(0, -9, 0, 0), V(10, -9, 1, 0), V(5, -0.6f, 1, 1)});      // wholly above the clip
    // A top at 7.6 already counts as below the last row, while the top at 7.0 further down still
    // draws row 7. The limit lies between the two.
    pass.Draw({V(0, 7.6f, 0, 0), V(10, 7.6f, 1, 0), V(5, 12, 1, 1)});     // wholly below
    EXPECT_EQ(g_scans, 0) << cpu;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(target.Get(x, y), 0u);
    RasterEdgeSlot = scan;
    // The top vertex on the last row: that row is drawn.
    pass.Draw({V(0, 7.0f, 0, 0), V(12, 7.0f, 1, 0), V(6, 20, 1, 1)});
    int drawn = 0;
    for (int x = 0; x < 16; ++x) drawn += target.Get(x, 7) == 0x00ABCDEFu;
    // The top side is 12 pixels long and the triangle narrows downward, to about 11 pixels at y =
    // 8. Asking for 10 leaves room for differences at the two edges.
    EXPECT_GE(drawn, 10) << cpu;
    EXPECT_TRUE(target.Intact());
  }
  // The portable set-up draws nothing there.
  GuardedSurface target(16, 8, CPixelFormat(PixelFormatId::X8R8G8B8));
  // The same triangle with no processor features. Its top is on the last row, the case that the
  // EdgeRules test of the portable routines marks as not drawn.
  Pass portable(target.surface, tex.surface, false, 0);
  portable.Draw({V(0, 7.0f, 0, 0), V(12, 7.0f, 1, 0), V(6, 20, 1, 1)});
  for (int x = 0; x < 16; ++x) EXPECT_EQ(target.Get(x, 7), 0u);
}

TEST(WarpTuned, BilinearPixelRules) {
  // These blends take fractions of 0 to 63 out of 64, unlike the portable ones with 256 steps.
  // White stays white here, while the portable 5-6-5 blend on the next line loses the lowest bit
  // of red.
  EXPECT_EQ(WarpBlend16x6(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 17, 40, 0x1F, 0x7E0, 11), 0xFFFF);
  EXPECT_EQ(WarpBlend565(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 17, 40), 0xF7FF);  // the portable rule
  EXPECT_EQ(WarpBlend16x6(0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 63, 63, 0x1F, 0x3E0, 10), 0x7FFF);
  // Halfway between black and 5-6-5 white in u only.
  EXPECT_EQ(WarpBlend16x6(0, 0xFFFF, 0, 0xFFFF, 32, 0, 0x1F, 0x7E0, 11), (15u << 11) | (31u << 5) | 15u);
  EXPECT_EQ(WarpBlend32x6(0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 5, 9), 0x00102030u);
  // 16 of 64 is a quarter: 255 x 16 / 64 = 63.75, cut to 63, which is 0x3F in the red byte.
  EXPECT_EQ(WarpBlend32x6(0, 0x00FF0000, 0, 0x00FF0000, 16, 0), 0x003F0000u);

  // Drawn: four 0xFFFF texels give 0xFFFF; on 24/32-bit targets the last row blends with itself.
  ExactTexture t16(8, 8, PixelFormatId::R5G6B5);
  // Bytes of 0xFF make every 16-bit texel 0xFFFF, so a weight lost in the blend would darken some
  // pixel.
  std::fill(t16.bytes.begin(), t16.bytes.end(), 0xFF);
  GuardedSurface s16(8, 4, CPixelFormat(PixelFormatId::R5G6B5));
  Pass p16(s16.surface, t16.surface, true, kP4);
  p16.Draw({V(0, 0, 0.1f, 0.1f), V(8, 0, 0.9f, 0.1f), V(8, 4, 0.9f, 0.999f), V(0, 4, 0.1f, 0.999f)});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(s16.Get(x, y), 0xFFFFu);
  EXPECT_TRUE(s16.Intact());

  for (PixelFormatId id : {PixelFormatId::X8R8G8B8, PixelFormatId::R8G8B8}) {
    ExactTexture t32(8, 8, PixelFormatId::X8R8G8B8);
    // Rows 0 to 6 fill the low byte and the last row the red one, so any share of another row
    // shows up as a low byte that is not 0.
    for (uint32_t x = 0; x < 8; ++x) {
      for (uint32_t y = 0; y < 7; ++y) t32.Put(x, y, 0x000000FF);
      t32.Put(x, 7, 0x00FF0000);
    }
    GuardedSurface target(8, 2, CPixelFormat(id));
    Pass pass(target.surface, t32.surface, true, kP4);
    // v at the middle of the last row: only that row.
    const float v = 7.5f / 8.0f;
    // v x 8 is 7.5, inside row 7. There is no row 8: reading it would leave the heap block, and
    // going round to row 0 would bring in 0xFF. Both u values fall in column 0.
    pass.Draw({V(0, 0, 0.05f, v), V(8, 0, 0.06f, v), V(8, 2, 0.06f, v), V(0, 2, 0.05f, v)});
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(target.Get(x, y), 0x00FF0000u) << x << "," << y;
    EXPECT_TRUE(target.Intact());
  }
}

// ---------------------------------------------------------------------------------------------
// Every family against the portable routines on probe faces.

struct View {
  // The tests give directions that are not of unit length, such as (1, 0.9, 0.8).
  float x, y, z;  // direction looked along
};

// The second vector is fixed along the y axis. A look-at needs it not to be parallel to the
// direction, and none of the views used here runs along y.
CQuaternion Orientation(View view) {
  CQuaternion q;
  q.SetLookAt(CVector3(view.x, view.y, view.z), CVector3(0, -1, 0));
  return q;
}

// Keeps the display's smoothing flag as it was.
struct SmoothGuard {
  // Reads the flag when it is built and writes it back when it goes out of scope, so it has to be
  // declared before the flag is changed.
  bool was = ZorDisplay_GetSmooth();
  ~SmoothGuard() { ZorDisplay_SetSmooth(was); }
};

// Draws the probe cube in a 32-bit (or 5-6-5) frame on a class and returns the pixels.
std::vector<uint32_t> RenderProbe(uint32_t cpu, PixelFormatId format, uint32_t size, View view, bool bilinear,
                                  const fixtures::CubePictures& pictures) {
  // The tests below rely on this frame: they use 160 as the length of a row and 119 as the last
  // row when they turn an index into a position.
  const int32_t w = 160, h = 120;
  PanoramaRig rig(w, h, static_cast<int32_t>(size), CPixelFormat(format), cpu);
  for (int f = 0; f < 6; ++f) {
    // Each row is addressed through Row, so the copy does not assume that the face's rows follow
    // each other without a gap.
    CSurface& face = *rig.faces[f];
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        const uint32_t p = pictures[f][size_t{y} * size + x];
        if (format == PixelFormatId::R5G6B5) {
          // Keeps the top 5, 6 and 5 bits of the three channels. 0x00FF8040 gives red 31, green 32
          // and blue 8, packed as 0xFC08.
          const uint16_t px = static_cast<uint16_t>(((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F));
          std::memcpy(face.Row(static_cast<int32_t>(y)) + x * 2, &px, 2);
        } else {
          std::memcpy(face.Row(static_cast<int32_t>(y)) + x * 4, &p, 4);
        }
      }
    }
  }
  SmoothGuard guard;
  ZorDisplay_SetSmooth(bilinear);
  GuardedSurface target(static_cast<uint32_t>(w), static_cast<uint32_t>(h), CPixelFormat(format));
  // Marks pixels that are never drawn: they read back as 0xEEEEEEEE in a 32-bit frame.
  target.Fill(0xEE);
  rig.Look(Orientation(view));
  rig.Render(target.surface);
  EXPECT_TRUE(target.Intact());
  // Row after row, so pixel (x, y) is at index y x 160 + x.
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) out.push_back(target.Get(x, y));
  return out;
}

TEST(WarpTuned, FamiliesAgreeWithThePortableRoutinesOnProbeFaces) {
  const uint32_t size = 128;
  const fixtures::CubePictures probe = fixtures::ProbeCube32(size);
  const View views[] = {{0, 0, 1}, {0.6f, 0.2f, 0.8f}, {-0.9f, -0.5f, 0.4f}, {0.4f, 0.9f, -0.6f}, {1, 0.9f, 0.8f}};
  const uint32_t classes[] = {kPII, kK6, kK7, kP4};
  const uint32_t unwritten = 0xEEEEEEEEu;
  for (const View& view : views) {
    // With no processor features this is the portable picture, against which each class is
    // compared for the same view.
    const std::vector<uint32_t> ref = RenderProbe(0, PixelFormatId::X8R8G8B8, size, view, false, probe);
    for (uint32_t cpu : classes) {
      const std::vector<uint32_t> got = RenderProbe(cpu, PixelFormatId::X8R8G8B8, size, view, false, probe);
      int faceMismatch = 0;
      for (size_t i = 0; i < ref.size(); ++i) {
        // The tuned set-ups draw a triangle that starts on the last row and the portable one does
        // not, so coverage may differ on row 119 and nowhere else.
        const bool lastRow = i / 160 == 119;
        if ((ref[i] == unwritten) != (got[i] == unwritten)) {
          ASSERT_TRUE(lastRow) << "pixel " << i << " written by one only, class features " << cpu;
          continue;
        }
        if (ref[i] == unwritten) continue;
        // The bits from 20 upward tell the faces apart. Near a seam the two may pick different
        // faces, whose texel positions cannot be compared, so such pixels are counted and not
        // measured.
        if ((ref[i] >> 20) != (got[i] >> 20)) {
          ++faceMismatch;  // seams
          continue;
        }
        // The low 10 bits of a probe texel are its column and the next 10 its row, so the distance
        // between two samples can be read from the pixels: 9 << 10 | 5 is column 5, row 9.
        const int du = static_cast<int>(ref[i] & 1023) - static_cast<int>(got[i] & 1023);
        const int dv = static_cast<int>((ref[i] >> 10) & 1023) - static_cast<int>((got[i] >> 10) & 1023);
        ASSERT_LE(std::abs(du), 1) << "pixel " << i << " class " << cpu << " view " << view.x;
        ASSERT_LE(std::abs(dv), 1) << "pixel " << i << " class " << cpu << " view " << view.x;
      }
      // Allows fewer than 640 of the 19200 pixels, so the skipping above cannot hide a face that
      // is wrong over a wide area.
      EXPECT_LT(faceMismatch, 160 * 4) << cpu;
    }
  }
}

TEST(WarpTuned, SixteenBitFamiliesAgreeWithThePortableRoutines) {
  const uint32_t size = 64;
  const fixtures::CubePictures probe = fixtures::ProbeCube32(size);
  const View views[] = {{0.2f, 0.1f, 1}, {-1, 0.4f, -0.2f}};
  for (const View& view : views) {
    // Texel (u, v) of face f: red from u, green from v, so 5-6-5 keeps u >> 1 and v.
    const std::vector<uint32_t> ref = RenderProbe(0, PixelFormatId::R5G6B5, size, view, false, probe);
    for (uint32_t cpu : {kP5, kMmx, kPII, kK6, kP4}) {
      const std::vector<uint32_t> got = RenderProbe(cpu, PixelFormatId::R5G6B5, size, view, false, probe);
      int differ = 0;
      // The last row is left out, since the classes may differ in whether they draw it. The
      // comparison is exact, so a sample one texel off counts as different.
      for (size_t i = 0; i + 160 < ref.size(); ++i) differ += ref[i] != got[i];
      // A fifth of 19200 is 3840 pixels. The limit is this wide because a shift of one texel,
      // which the 32-bit test accepts, already changes the packed value.
      EXPECT_LT(differ, static_cast<int>(ref.size() / 5)) << cpu;
    }
  }
}

TEST(WarpTuned, BilinearFamiliesStayNearThePortableOnRamps) {
  // Faces of 512 texels: the mesh's inset keeps every sample a texel from the face's last column,
  // whose right neighbour is the next row's first texel.
  const uint32_t size = 512;
  const fixtures::CubePictures ramp = fixtures::RampCube(size);
  for (const View& view : {View{0.3f, 0.2f, 1}, View{-0.8f, -0.6f, -0.6f}}) {
    const std::vector<uint32_t> ref = RenderProbe(0, PixelFormatId::X8R8G8B8, size, view, true, ramp);
    for (uint32_t cpu : {kPII, kK7, kP4}) {
      const std::vector<uint32_t> got = RenderProbe(cpu, PixelFormatId::X8R8G8B8, size, view, true, ramp);
      for (size_t i = 0; i + 160 < ref.size(); ++i) {
        // A pixel counts only where both pictures were written and their low bytes agree.
        // Elsewhere red and green could come from unrelated texels.
        if (ref[i] == 0xEEEEEEEEu || got[i] == 0xEEEEEEEEu || (ref[i] & 0xFF) != (got[i] & 0xFF)) continue;
        // The last column blends with the next texel in memory, the next row's first.
        if (((ref[i] >> 16) & 255) >= 253) continue;
        // Red runs across a face and green down it, half a step a texel: within a texel of the
        // sample position, with the truncations of both weightings.
        const int dr = static_cast<int>((ref[i] >> 16) & 255) - static_cast<int>((got[i] >> 16) & 255);
        const int dg = static_cast<int>((ref[i] >> 8) & 255) - static_cast<int>((got[i] >> 8) & 255);
        ASSERT_LE(std::abs(dr), 2) << i << " class " << cpu;
        ASSERT_LE(std::abs(dg), 2) << i << " class " << cpu;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Safety.

TEST(WarpTuned, ReadsStayInsideTheTextureAndTheTarget) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row is a class with a pair of formats it can draw; the 24-bit targets read 32-bit texels.
  struct Setup {
    uint32_t cpu;
    PixelFormatId target, texel;
    bool bilinear;
  } setups[] = {
      {kP5, PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, false},
      {kMmx, PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, false},
      {kP4, PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, true},
      {kP4, PixelFormatId::R5G5B5, PixelFormatId::R5G5B5, true},
      {kK6, PixelFormatId::R5G6B5, PixelFormatId::R5G6B5, false},
      {kP4, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, false},
      {kP4, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, true},
      {kP4, PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8, true},
      {kK7, PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8, false},
      {kK6, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8, false},
  };
  for (const Setup& s : setups) {
    // The scale grows with the face. At 1024 texels with 21 fraction bits u = 1 is 2^31, which
    // int32_t cannot hold; at 16 texels there is ample room.
    for (uint32_t size : {16u, 1024u}) {
      ExactTexture tex(size, size, s.texel);
      // 1600 pixels make spans of fifty blocks of 32, long enough for small errors in a step to
      // add up before the right end.
      GuardedSurface target(1600, 12, CPixelFormat(s.target));
      Pass pass(target.surface, tex.surface, s.bilinear, s.cpu);
      // u and v at 0 and 1, last row and column, extrapolated far beyond, NaN and degenerate.
      pass.Draw({V(-5, -3, 0, 0), V(1605, -3, 1, 0), V(1605, 15, 1, 1), V(-5, 15, 0, 1)});
      // w goes from 0.01 to 2, so the division by w is steep while u and v already lie far outside
      // the face.
      pass.Draw({V(0, 0, -3, -2, 0.01f), V(1600, 0, 4, 0, 2.0f), V(1600, 12, 9, 7, 0.5f), V(0, 12, 0, 5, 0.01f)});
      pass.Draw({V(0, 0, 0, 0), V(nan, 5, 1, 0), V(30, 10, 1, 1)});
      pass.Draw({V(0, 0, 0, 0), V(10, 5, nan, 0), V(30, 10, 1, 1)});
      pass.Draw({V(0, 0, 0, 0), V(1e30f, 5, 1, 0), V(-1e30f, 10, 1, 1)});
      // The three corners share x = 3, so the triangle has no width. No colours are checked for
      // any of these polygons, just that reads and writes stay in bounds.
      pass.Draw({V(3, 0, 0, 0), V(3, 5, 1, 0), V(3, 10, 1, 1)});
      EXPECT_TRUE(target.Intact()) << s.cpu;
    }
  }
}

TEST(WarpTuned, FloatingPointEnvironmentIsLeftAlone) {
  const int round = std::fegetround();
  // The control bits of MXCSR (rounding, masks, flush modes); the low six are sticky status flags.
  const unsigned csr = _mm_getcsr() & ~0x3Fu;
  for (uint32_t cpu : {kP5, kMmx, kPII, kK6, kK7, kP4}) {
    ExactTexture tex(64, 64, PixelFormatId::R5G6B5);
    GuardedSurface target(32, 32, CPixelFormat(PixelFormatId::R5G6B5));
    Pass pass(target.surface, tex.surface, true, cpu);
    // Every class draws before the checks below, so one routine that changed the environment and
    // did not put it back is enough to fail them.
    pass.Draw({V(0, 0, 0, 0), V(32, 0, 1, 0), V(32, 32, 1, 1), V(0, 32, 0, 1)});
  }
  EXPECT_EQ(std::fegetround(), round);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, csr);
  // volatile keeps the compiler from working out the results beforehand, so nearbyint uses the
  // mode that is in force now. Rounding down or toward zero would turn 2.7 into 2, and rounding up
  // would turn -2.7 into -2; only rounding to nearest passes both.
  volatile double x = 2.7;
  EXPECT_EQ(std::nearbyint(x), 3.0);
  EXPECT_EQ(std::nearbyint(-x), -3.0);
}

TEST(WarpTuned, K6ArithmeticIsDeterministicAndWithinFourteenBits) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // A mantissa from 1 to 2 times a power of two from -100 to 99, with the sign changing from one
    // turn to the next. Neither x nor its reciprocal leaves the range of normal floats.
    const float x = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(rng), static_cast<int>(rng() % 200) - 100) *
                    (i % 2 ? -1.0f : 1.0f);
    const float r = WarpK6Reciprocal(x);
    // Compares the bits and not the values, since equality of floats would let 0 and -0 pass as
    // the same.
    ASSERT_EQ(std::bit_cast<uint32_t>(r), std::bit_cast<uint32_t>(WarpK6Reciprocal(x)));
    const double exact = 1.0 / static_cast<double>(x);
    ASSERT_LE(std::fabs((static_cast<double>(r) - exact) / exact), std::ldexp(1.0, -14)) << x;
    ASSERT_LE(std::fabs(r), std::fabs(1.0f / x));  // cut toward zero
  }
  // Division by zero gives the largest finite float with the sign of the zero, not an infinity.
  EXPECT_EQ(WarpK6Reciprocal(0.0f), std::numeric_limits<float>::max());
  EXPECT_EQ(WarpK6Reciprocal(-0.0f), -std::numeric_limits<float>::max());
  EXPECT_EQ(WarpK6Reciprocal(4.0f), 0.25f);
  // The conversion cuts toward zero and holds values beyond the range at the nearest limit: 3e9
  // becomes 2147483647. NaN becomes the lowest integer.
  EXPECT_EQ(WarpK6FloatToInt(2.9f), 2);
  EXPECT_EQ(WarpK6FloatToInt(-2.9f), -2);
  EXPECT_EQ(WarpK6FloatToInt(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(WarpK6FloatToInt(-3e9f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(WarpK6FloatToInt(std::numeric_limits<float>::quiet_NaN()), std::numeric_limits<int32_t>::min());
}

// ---------------------------------------------------------------------------------------------
// The set-ups are the rasterizer's Zi32 FastPerspective set-ups of their class.

std::vector<std::vector<uint8_t>> g_setupTrace;
// 150 rows of 800 bytes, enough for the clip rectangle, which ends at row 140 and at 190 x 4 = 760
// bytes. With TraceSetup in the edge slot the test uses the two arrays as bases for row addresses.
uint8_t g_setupRows[150 * 800];
uint8_t g_setupDepth[150 * 800];

// What a set-up leaves for its scan converter: the edge records, which of them the two pairs use,
// the rows, and the row addresses.
void TraceSetup() {
  const AsmSpanStateBlock& s = AsmSpanState;
  // Pointers are turned into indices and offsets so that traces can be compared, with -1 for null.
  // The subtraction has a meaning only while the edge pointers lie inside EdgeRecords.
  auto index = [&](const WarpEdge* e) { return e == nullptr ? -1 : static_cast<int32_t>(e - s.EdgeRecords); };
  auto offset = [](const uint8_t* row, const uint8_t* base) {
    return row == nullptr ? -1 : static_cast<int32_t>(row - base);
  };
  // The records go in as raw bytes, leftovers included, so the caller has to clear them before
  // each pass or an old value would count as a difference.
  std::vector<uint8_t> t(sizeof s.EdgeRecords);
  std::memcpy(t.data(), s.EdgeRecords, sizeof s.EdgeRecords);
  for (int32_t v : {index(WarpLeftEdge), index(WarpRightEdge), index(s.NextLeftEdge), index(s.NextRightEdge),
                    s.SectionEndRow, s.VertexRows[0], s.VertexRows[1], s.VertexRows[2],
                    offset(s.TargetRow, g_setupRows), offset(s.DepthRow, g_setupDepth)}) {
    const size_t at = t.size();
    t.resize(at + 4);
    std::memcpy(t.data() + at, &v, 4);
  }
  g_setupTrace.push_back(std::move(t));
}

TEST(WarpTuned, SetupsAreTheZi32FastPerspectiveSetupsOfTheirClass) {
  // Each row pairs a warp set-up with the rasterizer's set-up of the same class. Both go through
  // the same edge slot and the same globals, so one trace function serves for the two.
  const struct {
    const char* name;
    WarpRoutine warp, row;
  } classes[] = {{"P5 / MX", WarpSetupP5, RasterTriangleZi32FastPerspectiveMX},
                 {"PII", WarpSetupPII, RasterTriangleZi32FastPerspectivePII},
                 {"K6-3D", WarpSetupK63D, RasterTriangleZi32FastPerspectiveK63D}};
  std::mt19937 rng(2024);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  RasterClipTop = 10, RasterClipBottomEnd = 140;
  // The clip bounds exist as integers, as floats and negated. Since no render context fills them
  // in here, they have to be kept in step by hand.
  RasterClipLeft = 5, RasterClipLeftF = 5.0f, RasterClipLeftNegF = -5.0f;
  RasterClipRightEnd = 190, RasterClipRightF = WarpClipRightF2 = 190.0f;
  RasterTargetPitch = RasterZPitch = 800;
  RasterTextureScaleU = RasterTextureScaleV = 256.0f * 2097152.0f;
  const WarpRoutine edge = RasterEdgeSlot;
  // Takes the place of the scan converter, so each triangle that reaches it adds a trace and no
  // pixel is drawn.
  RasterEdgeSlot = TraceSetup;
  int triangles = 0;
  for (const auto& c : classes) {
    for (int trial = 0; trial < 200; ++trial) {
      // Polygons across the clip rectangle and beyond it; with and without a z-buffer.
      std::vector<WarpVertex> polygon(3 + rng() % 6);
      // The order in which the five random arguments are drawn is up to the compiler, so the
      // polygons may differ between builds. Both passes get the same stored polygon, so the
      // comparison holds either way.
      for (WarpVertex& v : polygon) v = V(uniform(-60, 260), uniform(-60, 210), uniform(0, 1), uniform(0, 1), uniform(0.2f, 2));
      RasterTargetBits = g_setupRows;
      // Even trials have a depth buffer and odd ones have none, so both ways of setting the depth
      // row are compared.
      RasterZBits = trial % 2 == 0 ? g_setupDepth : nullptr;
      std::vector<std::vector<uint8_t>> traces[2];
      std::vector<WarpVertex> prepared[2];
      for (int pass = 0; pass < 2; ++pass) {
        // Both passes have to start from equal records, since what one set-up leaves untouched is
        // part of its trace.
        for (WarpEdge& e : AsmSpanState.EdgeRecords) e = WarpEdge{};
        WarpPool_Reset();
        // The pool is filled again for each pass because a set-up scales its vertices in place;
        // the second would otherwise scale them twice.
        for (const WarpVertex& v : polygon) WarpPool_Add(v);
        g_setupTrace.clear();
        (pass == 0 ? c.warp : c.row)();
        traces[pass] = g_setupTrace;
        prepared[pass].assign(RasterVertexPool, RasterVertexPool + polygon.size());
      }
      ASSERT_EQ(traces[0], traces[1]) << c.name << " trial " << trial;
      // The vertices must agree bit for bit after the set-up too, which is stricter than comparing
      // floats.
      ASSERT_EQ(std::memcmp(prepared[0].data(), prepared[1].data(), polygon.size() * sizeof(WarpVertex)), 0) << c.name;
      triangles += static_cast<int>(traces[0].size());
    }
  }
  // Two empty traces are equal, so this shows that triangles did get through. More than 600 from 3
  // x 200 polygons is over one triangle for each on average.
  EXPECT_GT(triangles, 600);
  RasterEdgeSlot = edge;
  // Both pointers go back to null, so that a later test cannot draw through them into these
  // arrays.
  RasterTargetBits = RasterZBits = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Depth family.

TEST(WarpTuned, DepthScanCutsRowsByTheirBlockMasks) {
  GuardedSurface z(64, 4, CPixelFormat(PixelFormatId::D16));
  std::vector<uint8_t> depth(8 * 8 * 4);
  for (size_t i = 0; i < 64; ++i) {
    // The upper half of each texel is 3 and the factors make d = 65536, so a pixel that is written
    // gets 3 plus the bias of 5, which is 8.
    const uint32_t t = 3u << 16;
    std::memcpy(depth.data() + i * 4, &t, 4);
  }
  WarpDepthTexture = depth.data();
  WarpDepthPitch = 8, WarpDepthWidth = 8, WarpDepthHeight = 8;
  WarpDepthK16[0] = 0, WarpDepthK16[1] = 0, WarpDepthK16[2] = 1.0f / 65536.0f;  // d = 65536
  WarpDepthBias16 = 5;
  for (uint32_t cpu : {kMmx, kPII, kK6, kP4}) {
    z.Fill(0);
    CRenderContext rc(cpu);
    rc.SetZBuffer(&z.surface);
    rc.SetViewport(CRectangle(0, 0, 63, 3));
    rc.featureFlags |= CRenderContext::kZOnly;
    rc.Begin();
    // Asks for the scan that honours the block masks, so it is set before the routines are
    // selected.
    rc.zEdgeVariant = 1;
    rc.SelectWarpRoutines(0);
    ASSERT_NE(RasterSetupSlot, nullptr);
    RasterTextureScaleU = RasterTextureScaleV = 8 * 2097152.0f;
    // A block is 1 << 3 = 8 pixels, so the 64 pixels of a row take the low 8 bits of its mask.
    WarpZBlockShift = 3;  // blocks of 8 pixels
    WarpZBlockMasks[0] = 0;                 // nothing
    WarpZBlockMasks[1] = ~uint64_t{0};      // whole
    WarpZBlockMasks[2] = 0b10110010;        // blocks 1, 4, 5, 7
    WarpZBlockMasks[3] = 1;
    WarpPool_Reset();
    for (const WarpVertex& v : {V(0, 0, 0, 0), V(64, 0, 1, 0), V(64, 4, 1, 1), V(0, 4, 0, 1)}) WarpPool_Add(v);
    RasterSetupSlot();
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Bit n of a row's mask stands for pixels 8n to 8n + 7. On row 2, bits 1, 4, 5 and 7 open
        // pixels 8 to 15, 32 to 47 and 56 to 63; x = 33 belongs to bit 4.
        const bool set = ((WarpZBlockMasks[y] >> (x >> 3)) & 1) != 0;
        ASSERT_EQ(z.Get(x, y), set ? 8u : 0u) << cpu << " " << x << "," << y;
      }
    }
    EXPECT_TRUE(z.Intact());
  }
  // The masks are global, so they are cleared for whatever draws depth next.
  WarpZBlockMasks[0] = WarpZBlockMasks[1] = WarpZBlockMasks[2] = WarpZBlockMasks[3] = 0;
  WarpDepthTexture = nullptr;
}

TEST(WarpTuned, DepthSpansWriteTheDepthProduct) {
  std::vector<uint8_t> depth(4 * 4 * 4);
  for (size_t i = 0; i < 16; ++i) {
    // The low half numbers the texels. It is too small to change the products, but it shows in the
    // case that copies whole texels, where it proves that the right one was read.
    const uint32_t t = 3u << 16 | static_cast<uint32_t>(i);
    std::memcpy(depth.data() + i * 4, &t, 4);
  }
  WarpDepthTexture = depth.data();
  WarpDepthPitch = 4, WarpDepthWidth = 4, WarpDepthHeight = 4;
  WarpDepthK[0] = 0, WarpDepthK[1] = 0, WarpDepthK[2] = 0.5f;                    // d = 2
  WarpDepthK16[0] = 0, WarpDepthK16[1] = 0, WarpDepthK16[2] = 1.0f / 65536.0f;  // d = 65536
  WarpDepthBias16 = 5;
  struct Case {
    uint32_t cpu;
    PixelFormatId z;
    // A request of 0 takes the class's usual depth span; kRequestZAlternative on kPII takes one
    // that stores the texel itself, which copy records.
    uint32_t request;
    bool copy;
  } cases[] = {{kMmx, PixelFormatId::D32, 0, false}, {kPII, PixelFormatId::D32, CRenderContext::kRequestZAlternative, true},
               {kPII, PixelFormatId::D16, 0, false}, {kK6, PixelFormatId::D32, 0, false},
               {kK7, PixelFormatId::D16, 0, false},  {kP4, PixelFormatId::D16, 0, false}};
  for (const Case& c : cases) {
    GuardedSurface z(8, 4, CPixelFormat(c.z));
    CRenderContext rc(c.cpu);
    rc.SetZBuffer(&z.surface);
    rc.SetViewport(CRectangle(0, 0, 7, 3));
    rc.featureFlags |= CRenderContext::kZOnly;
    rc.Begin();
    rc.SelectWarpRoutines(c.request);
    ASSERT_NE(RasterSetupSlot, nullptr);
    // No texture is bound, so the scale is given by hand: 4 texels with the 21 fraction bits that
    // the classes listed here use.
    RasterTextureScaleU = RasterTextureScaleV = 4 * 2097152.0f;
    WarpPool_Reset();
    for (const WarpVertex& v : {V(0, 0, 0, 0), V(8, 0, 1, 0), V(8, 4, 1, 1), V(0, 4, 0, 1)}) WarpPool_Add(v);
    RasterSetupSlot();
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Eight pixels lie over four texels, so two neighbours share one, and each row has its
        // own. Pixel (5, 2) reads texel 2 x 4 + 2 = 10.
        const uint32_t texel = 3u << 16 | static_cast<uint32_t>(y * 4 + x / 2);
        // A D32 product is 3 x 2 = 6. A D16 pixel has the bias added, 3 + 5 = 8, while the copy
        // keeps all 32 bits of the texel.
        const uint32_t expected = c.copy ? texel : c.z == PixelFormatId::D32 ? 6u : 3u + 5u;
        ASSERT_EQ(z.Get(x, y), expected) << c.cpu << " " << x << "," << y;
      }
    }
    EXPECT_TRUE(z.Intact());
  }
  WarpDepthTexture = nullptr;
}

}  // namespace
