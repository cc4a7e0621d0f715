// The portable rasterizer at 1024x768: fill rate of whole-screen quads (pixels per second) beside a
// memset of the same area, and small textured triangles (triangles per second), per texel kind,
// target depth, projection and z test.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "panorama/RenderContext.h"
#include "raster/portable/RasterDraw.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterTable.h"
#include "raster/portable/RasterTexture8.h"

namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;

RasterVertex V(float x, float y, float z, float u, float v) {
  RasterVertex r;
  r.x = x, r.y = y, r.w = z, r.u = u, r.v = v, r.c2 = 0.8f;
  return r;
}

struct Bench {
  CMipMapSurface target;
  CMipMapSurface zbuffer;
  CMipMapSurface texture;
  std::unique_ptr<CRasterTexture8> texture8;
  CRenderContext context{0u};
  size_t row;
  RasterDrawInputs in;

  Bench(const char* name, uint32_t bits) : row(static_cast<size_t>(RasterFindRoutine(name))) {
    target.Create(kWidth, kHeight, CPixelFormat(bits == 16 ? PixelFormatId::R5G6B5 : bits == 24 ? PixelFormatId::R8G8B8 : PixelFormatId::X8R8G8B8), 0, 1);
    zbuffer.Create(kWidth, kHeight, CPixelFormat(PixelFormatId::D32), 0, 1);
    std::memset(zbuffer.buffer, 0, size_t{kWidth} * kHeight * 4);
    const uint32_t f = RasterRoutineTable[row].features;
    const bool t32 = (f & RasterFeature::kTexel32) != 0;
    texture.Create(256, 256, CPixelFormat(t32 ? PixelFormatId::X8R8G8B8 : PixelFormatId::R5G6B5), 0, 1);
    for (size_t i = 0; i < 256 * 256 * (t32 ? 4u : 2u); ++i) texture.buffer[i] = static_cast<uint8_t>(i * 37);
    std::array<uint16_t, 256> palette{};
    for (uint32_t i = 0; i < 256; ++i) palette[i] = static_cast<uint16_t>(i * 257);
    texture8 = std::make_unique<CRasterTexture8>(256, 256, palette, 0xF800, 0x07E0);
    context.SetTarget(&target);
    context.SetZBuffer(&zbuffer);
    context.SetViewport(CRectangle(0, 0, kWidth - 1, kHeight - 1));
    context.SetTexture((f & RasterFeature::kTexel8) ? &texture8->Surface() : &texture);
    in.texture8 = texture8.get();
    in.flatColour = 0x1234;
    context.Begin();
  }
};

void Quad(benchmark::State& state, const char* name, uint32_t bits) {
  Bench b(name, bits);
  // Depth rises frame by frame so the z test keeps passing.
  float z = 0.3f;
  for (auto _ : state) {
    z = z < 0.9f ? z + 1e-4f : 0.3f;
    const std::vector<RasterVertex> quad = {V(0, 0, z, 0, 0), V(kWidth, 0, z, 4, 0), V(kWidth, kHeight, z, 4, 3),
                                            V(0, kHeight, z, 0, 3)};
    RasterDrawPolygon(b.context, b.row, quad, b.in);
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(double{kWidth} * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

void Memset(benchmark::State& state, uint32_t bytesPerPixel) {
  std::vector<uint8_t> dst(size_t{kWidth} * kHeight * bytesPerPixel);
  for (auto _ : state) {
    std::memset(dst.data(), 0x5a, dst.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(double{kWidth} * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

// 1000 triangles of 16 to 32 pixels a side spread over the screen.
void Triangles(benchmark::State& state, const char* name, uint32_t bits) {
  Bench b(name, bits);
  std::vector<std::vector<RasterVertex>> tris;
  for (int i = 0; i < 1000; ++i) {
    const float x = static_cast<float>((i * 97) % 990), y = static_cast<float>((i * 61) % 735);
    const float s = 16.0f + static_cast<float>(i % 17);
    const float z = 0.2f + 0.0005f * static_cast<float>(i);
    tris.push_back({V(x, y, z, 0, 0), V(x + s, y + 3, z, 1, 0), V(x + 5, y + s, z, 0, 1)});
  }
  for (auto _ : state) {
    for (const auto& t : tris) RasterDrawPolygon(b.context, b.row, t, b.in);
    std::memset(b.zbuffer.buffer, 0, size_t{kWidth} * kHeight * 4);
    benchmark::ClobberMemory();
  }
  state.counters["triangles"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(Memset, bytes2, 2);
BENCHMARK_CAPTURE(Memset, bytes4, 4);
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
