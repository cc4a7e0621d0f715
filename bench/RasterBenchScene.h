// The scene both rasterizer benchmarks draw: a 1024x768 target in the row's depth with a 32-bit
// z-buffer, a 256x256 texture in the row's texel kind (8-bit texels with their palette), the render
// context set on them, whole-screen quads, 1000 small triangles spread over the screen, and a
// memset of the screen as the fill baseline.
#pragma once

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

namespace rasterbench {

inline constexpr uint32_t kWidth = 1024;
inline constexpr uint32_t kHeight = 768;

inline RasterVertex V(float x, float y, float z, float u, float v) {
  RasterVertex r;
  r.x = x, r.y = y, r.w = z, r.u = u, r.v = v, r.c2 = 0.8f;
  return r;
}

struct Scene {
  CMipMapSurface target;
  CMipMapSurface zbuffer;
  CMipMapSurface texture;
  std::unique_ptr<CRasterTexture8> texture8;
  CRenderContext context{0u};
  size_t row;
  RasterDrawInputs in;

  // Draws with table row `row` on a target of `bits` bits per pixel.
  Scene(size_t tableRow, uint32_t bits) : row(tableRow) {
    const PixelFormatId format =
        bits == 16 ? PixelFormatId::R5G6B5 : bits == 24 ? PixelFormatId::R8G8B8 : PixelFormatId::X8R8G8B8;
    target.Create(kWidth, kHeight, CPixelFormat(format), 0, 1);
    zbuffer.Create(kWidth, kHeight, CPixelFormat(PixelFormatId::D32), 0, 1);
    ClearDepth();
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
    in.colourKey = 0xFFFFFFFFu;
    context.Begin();
  }

  void ClearDepth() { std::memset(zbuffer.buffer, 0, size_t{kWidth} * kHeight * 4); }

  // The whole screen as one quad at depth z (z times `bottomDepth` along the lower edge).
  void DrawQuad(float z, float bottomDepth = 1.0f) {
    const float zb = z * bottomDepth;
    const std::vector<RasterVertex> quad = {V(0, 0, z, 0, 0), V(kWidth, 0, z, 4, 0), V(kWidth, kHeight, zb, 4, 3),
                                            V(0, kHeight, zb, 0, 3)};
    RasterDrawPolygon(context, row, quad, in);
  }
};

// Depth rises frame by frame so that a z test keeps passing.
inline float NextDepth(float z) { return z < 0.9f ? z + 1e-4f : 0.3f; }

// 1000 triangles of 16 to 32 pixels a side spread over the screen.
inline std::vector<std::vector<RasterVertex>> SmallTriangles() {
  std::vector<std::vector<RasterVertex>> tris;
  for (int i = 0; i < 1000; ++i) {
    const float x = static_cast<float>((i * 97) % 990), y = static_cast<float>((i * 61) % 735);
    const float s = 16.0f + static_cast<float>(i % 17);
    const float z = 0.2f + 0.0005f * static_cast<float>(i);
    tris.push_back({V(x, y, z, 0, 0), V(x + s, y + 3, z, 1, 0), V(x + 5, y + s, z, 0, 1)});
  }
  return tris;
}

// The triangles drawn once per iteration, the z-buffer cleared after each pass.
inline void DrawTriangles(benchmark::State& state, Scene& scene) {
  const std::vector<std::vector<RasterVertex>> tris = SmallTriangles();
  for (auto _ : state) {
    for (const auto& t : tris) RasterDrawPolygon(scene.context, scene.row, t, scene.in);
    scene.ClearDepth();
    benchmark::ClobberMemory();
  }
  state.counters["triangles"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

inline void SetPixelRate(benchmark::State& state) {
  state.counters["pixels"] = benchmark::Counter(double{kWidth} * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

// A memset of the screen, bytesPerPixel bytes a pixel.
inline void Memset(benchmark::State& state, uint32_t bytesPerPixel) {
  std::vector<uint8_t> dst(size_t{kWidth} * kHeight * bytesPerPixel);
  for (auto _ : state) {
    std::memset(dst.data(), 0x5a, dst.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}

}  // namespace rasterbench
