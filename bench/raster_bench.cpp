// The portable rasterizer at 1024x768: fill rate of whole-screen quads (pixels per second) beside a
// memset of the same area, and small textured triangles (triangles per second), per texel kind,
// target depth, projection and z test.
#include <benchmark/benchmark.h>

#include "bench/RasterBenchScene.h"
#include "raster/portable/RasterTable.h"

namespace {

using rasterbench::Memset;
using rasterbench::Scene;

// The result is used as a table index without a test for a negative value, so the names registered
// below must be ones RasterFindRoutine knows.
size_t RowOf(const char* name) { return static_cast<size_t>(RasterFindRoutine(name)); }

void Quad(benchmark::State& state, const char* name, uint32_t bits) {
  // Built ahead of the loop, so its setup stays out of the measured time.
  Scene scene(RowOf(name), bits);
  float z = 0.3f;
  for (auto _ : state) {
    // Each pass feeds the previous depth back in, so z is a running value and not a constant the
    // loop could be specialised for.
    z = rasterbench::NextDepth(z);
    scene.DrawQuad(z);
    // Makes the compiler assume memory is observed here, so the pixel stores of one pass cannot be
    // dropped or merged into the next.
    benchmark::ClobberMemory();
  }
  rasterbench::SetPixelRate(state);
}

void Triangles(benchmark::State& state, const char* name, uint32_t bits) {
  Scene scene(RowOf(name), bits);
  rasterbench::DrawTriangles(state, scene);
}

BENCHMARK_CAPTURE(Memset, bytes2, 2);
BENCHMARK_CAPTURE(Memset, bytes4, 4);
// The last two arguments go to the function after the state: this case runs Quad(state, "FlatC",
// 16). The number must be the target depth the named row draws to, since the scene is built from
// both.
BENCHMARK_CAPTURE(Quad, FlatC, "FlatC", 16);
BENCHMARK_CAPTURE(Quad, Zi32FlatC, "Zi32FlatC", 16);
BENCHMARK_CAPTURE(Quad, Texture32Linear32C, "Texture32Linear32C", 32);
BENCHMARK_CAPTURE(Quad, Zi32Texture32FastPerspective32C, "Zi32Texture32FastPerspective32C", 32);
BENCHMARK_CAPTURE(Quad, Texture32Linear24C, "Texture32Linear24C", 24);
BENCHMARK_CAPTURE(Quad, Texture1516Linear1516C, "Texture1516Linear1516C", 16);
BENCHMARK_CAPTURE(Quad, Texture1516FastPerspective1516C, "Texture1516FastPerspective1516C", 16);
BENCHMARK_CAPTURE(Quad, Zi32Texture1516FastPerspective1516C, "Zi32Texture1516FastPerspective1516C", 16);
BENCHMARK_CAPTURE(Quad, Texture8Linear1516C, "Texture8Linear1516C", 16);
BENCHMARK_CAPTURE(Quad, Zi32Texture8FastPerspectiveGouraudmono1516C, "Zi32Texture8FastPerspectiveGouraudmono1516C", 16);
BENCHMARK_CAPTURE(Triangles, Texture1516Linear1516C, "Texture1516Linear1516C", 16);
BENCHMARK_CAPTURE(Triangles, Zi32Texture1516FastPerspective1516C, "Zi32Texture1516FastPerspective1516C", 16);
BENCHMARK_CAPTURE(Triangles, Texture8Linear1516C, "Texture8Linear1516C", 16);
BENCHMARK_CAPTURE(Triangles, Texture32Linear32C, "Texture32Linear32C", 32);
BENCHMARK_CAPTURE(Triangles, Zi32Texture32FastPerspective32C, "Zi32Texture32FastPerspective32C", 32);
BENCHMARK_CAPTURE(Triangles, Texture32Linear24C, "Texture32Linear24C", 24);

}  // namespace
