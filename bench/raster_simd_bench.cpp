// The processor-specific rasterizer rows at 1024x768 beside the portable rows of the same features,
// in the same run: whole-screen textured quads (pixels per second) and small triangles (triangles
// per second) per class, texel kind and target depth; a memset of the screen as the fill baseline;
// and one 1024-pixel span in SSE2 beside its scalar twin.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench/RasterBenchScene.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterTable.h"
#include "raster/portable/RasterTexture8.h"
#include "raster/simd/AsmSpans.h"

namespace {

using rasterbench::Memset;
using rasterbench::Scene;

// 16 bits give 4, 24 bits give 8 and everything else, 32 included, gives 16. RowOf hands the
// result to RasterSelectRoutine so that the row it finds fits the target depth.
uint32_t KindOf(uint32_t bits) { return bits == 16 ? 4u : bits == 24 ? 8u : 16u; }

// The row of `cls` that draws what the portable row `name` draws (the portable row itself for
// class 1 or when the class has none).
size_t RowOf(const char* name, uint32_t bits, int32_t cls) {
  const int portable = RasterFindRoutine(name);
  // The portable row's features are the search key, so the name must exist in the table even when
  // another class is wanted.
  const uint32_t features = RasterRoutineTable[static_cast<size_t>(portable)].features;
  const int r = cls == 1 ? portable : RasterSelectRoutine(cls, static_cast<int32_t>(KindOf(bits)), features);
  // A class with no matching row falls back to the portable one, so a case registered as _mmx may
  // time portable code. The label set after the loop tells which row ran.
  return static_cast<size_t>(r < 0 ? portable : r);
}

void Quad(benchmark::State& state, const char* name, uint32_t bits, int32_t cls) {
  Scene scene(RowOf(name, bits, cls), bits);
  float z = 0.3f;
  for (auto _ : state) {
    z = rasterbench::NextDepth(z);
    scene.DrawQuad(z, 0.8f);
    benchmark::ClobberMemory();
  }
  // Taken from the row the scene really uses, which after a fallback differs from what the case
  // name says.
  state.SetLabel(RasterRoutineTable[scene.row].name);
  rasterbench::SetPixelRate(state);
}

void Triangles(benchmark::State& state, const char* name, uint32_t bits, int32_t cls) {
  Scene scene(RowOf(name, bits, cls), bits);
  rasterbench::DrawTriangles(state, scene);
  state.SetLabel(RasterRoutineTable[scene.row].name);
}

// One span of 1024 pixels of a Pentium II row, SSE2 or its scalar twin.
void Span(benchmark::State& state, const char* name, bool sse) {
  const size_t row = static_cast<size_t>(RasterFindRoutine(name));
  const RasterRoutineDesc& d = RasterRoutineTable[row];
  // cpuTarget packs two byte-sized fields: 0x1008 would pass 8 and then 16.
  const WarpRoutine span = AsmRoutinesFor(d.cpuTarget & 0xFF, (d.cpuTarget >> 8) & 0xFF, d.features, sse).span;
  std::vector<uint8_t> target(1024 * 4), cells(1024 * 4, 0);
  std::vector<uint16_t> texels(256 * 256);
  // 37 is odd and i covers 0 to 65535, so after the cut to 16 bits every value occurs exactly
  // once. For example, i = 1772 gives 65564, stored as 28.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint16_t>(i * 37);
  std::array<uint16_t, 256> palette{};
  CRasterTexture8 texture8(256, 256, palette, 0xF800, 0x07E0);
  // The global keeps a bare pointer into a local object, so texels and texture8 must outlive every
  // call of span.
  RasterTextureBits = (d.features & RasterFeature::kTexel8) ? texture8.Texels() : reinterpret_cast<uint8_t*>(texels.data());
  // The U mask fills bits 0 to 21 and the V mask bits 22 to 29, with no overlap. Shifted right by
  // 14, they leave a column of 0 to 255 and a row multiplied by 256, the layout of a 256 x 256
  // texture.
  RasterTextureMaskU = (255u << 14) | 0x3FFFu;
  RasterTextureMaskV = 255u << 22;
  RasterTextureShift = 14;
  RasterChannelMasks = AsmChannelMasks1516(0xF800, 0x07E0);
  RasterRedShift = AsmFillWords1516(0xF800, 0x07E0);
  RasterColourKey = 0xFFFFFFFFu;
  RasterEdge edge;
  // V values carry a factor of 256 because their field lies eight bits above that of U.
  edge.x = 0.5f, edge.w = 1.0f, edge.u = 1000.0f, edge.v = 2000.0f * 256, edge.c2 = 16000.0f;
  RasterDuDx = 100.0f, RasterDvDx = 30.0f * 256, RasterDzDx = 1e-5f, RasterDcDx = 3.0f;
  // These are the steps above times 32, for example 100 to 3200, and have to change together with
  // them.
  RasterDuDx32 = 3200.0f, RasterDvDx32 = 960.0f * 256, RasterDzDx32 = 32e-5f;
  AsmSpanStateBlock& s = AsmSpanState;
  // The same per-pixel steps as the float ones, as integers scaled by 64: 100 becomes 6400.
  s.LinearStepU = 100 << 6, s.LinearStepV = (30 * 256) << 6;
  s.IntensityStep = 3;
  // Each word holds twice IntensityStep, so a change of one needs a change of the other.
  for (uint16_t& w : s.IntensityStepWords) w = 6;
  s.DepthStep = 20000;
  for (auto _ : state) {
    // The span takes no arguments and reads its input from this shared block. Setting the pointers
    // and limits before each call makes every pass start at the same pixel, whatever the last one
    // left there.
    s.TargetRow = target.data();
    s.DepthRow = cells.data();
    s.SpanLeft = 0, s.SpanRight = 1024;
    s.SavedLeftEdge = &edge;
    span();
    benchmark::ClobberMemory();
  }
  // The texels die with this function, so the global must not go on pointing at them.
  RasterTextureBits = nullptr;
  // The counter is multiplied by the iterations and divided by the time: 1000 passes in one
  // millisecond show as 1.024e9 pixels per second.
  state.counters["pixels"] = benchmark::Counter(1024.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The last argument is the class given to RowOf, with 1 for the portable row. The expansion ends
// in its own semicolon, so uses need none.
#define QUADS(NAME, BITS)                                          \
  BENCHMARK_CAPTURE(Quad, NAME##_portable, #NAME, BITS, 1);        \
  BENCHMARK_CAPTURE(Quad, NAME##_mmx, #NAME, BITS, 4);             \
  BENCHMARK_CAPTURE(Quad, NAME##_pentium2, #NAME, BITS, 8);        \
  BENCHMARK_CAPTURE(Quad, NAME##_k6, #NAME, BITS, 16);
#define TRIS(NAME, BITS)                                           \
  BENCHMARK_CAPTURE(Triangles, NAME##_portable, #NAME, BITS, 1);   \
  BENCHMARK_CAPTURE(Triangles, NAME##_pentium2, #NAME, BITS, 8);   \
  BENCHMARK_CAPTURE(Triangles, NAME##_k6, #NAME, BITS, 16);

BENCHMARK_CAPTURE(Memset, bytes2, 2);
BENCHMARK_CAPTURE(Memset, bytes4, 4);
QUADS(Texture1516Linear1516C, 16)
QUADS(Texture1516FastPerspective1516C, 16)
QUADS(Zi32Texture1516FastPerspective1516C, 16)
QUADS(Texture1516LinearAddTransparency1516C, 16)
QUADS(Texture8LinearGouraudmono1516C, 16)
QUADS(Zi32Texture8FastPerspectiveGouraudmono1516C, 16)
QUADS(Texture32Linear32C, 32)
QUADS(Zi32Texture32FastPerspective32C, 32)
QUADS(Texture32LinearGouraudmono24C, 24)
TRIS(Texture1516Linear1516C, 16)
TRIS(Zi32Texture1516FastPerspective1516C, 16)
TRIS(Texture32Linear32C, 32)
BENCHMARK_CAPTURE(Span, Texture16Linear_sse2, "Texture16Linear1516II", true);
BENCHMARK_CAPTURE(Span, Texture16Linear_scalar, "Texture16Linear1516II", false);
BENCHMARK_CAPTURE(Span, Texture16LinearVarGour_sse2, "Texture16LinearVarTransparencyGouraudmono1516II", true);
BENCHMARK_CAPTURE(Span, Texture16LinearVarGour_scalar, "Texture16LinearVarTransparencyGouraudmono1516II", false);
BENCHMARK_CAPTURE(Span, Zi32Texture16FastPerspective_sse2, "Zi32Texture16FastPerspective1516II", true);
BENCHMARK_CAPTURE(Span, Zi32Texture16FastPerspective_scalar, "Zi32Texture16FastPerspective1516II", false);

}  // namespace
