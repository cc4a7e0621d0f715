// Draws the rasterizer's reference scenes on every target depth into TGA files:
//   rasterscene [output folder] [processor class]
// Files are named after the scene and the depth, as in cube_16.tga; with a class other than 1 (the
// portable rows) the scenes are drawn by that class's rows and the class is added, as in
// cube_16_c8.tga. The mesh scene (mesh_16.tga) goes through the geometry module with the routines
// of this processor: a cube in front of a wall, and a box behind the wall that the occlusion
// pyramid must reject.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/Cpu.h"
#include "raster/geometry/GeomSelect.h"
#include "tests/support/GeomScene.h"
#include "tests/support/RasterScenes.h"
#include "tests/writers/TgaWriter.h"

namespace {

uint32_t Expand(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const uint32_t v = (pixel & mask) >> std::countr_zero(mask);
  const uint32_t max = mask >> std::countr_zero(mask);
  return v * 255 / max;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  const int32_t cpuClass = argc > 2 ? std::atoi(argv[2]) : 1;
  int failures = 0;
  for (uint32_t bits : {15u, 16u, 24u, 32u}) {
    rasterscenes::Rig rig(bits);
    rig.cpuClass = cpuClass;
    // The K6-3D rows' approximate reciprocals move edges by up to 2^-13 of their length.
    if (cpuClass == 16 || cpuClass == 64) rig.margin = 0.03;
    for (rasterscenes::Scene scene : rasterscenes::kScenes) {
      const bool drawn = rasterscenes::DrawScene(rig, scene);
      const std::string mismatches = rig.Mismatches();
      if (!drawn || !mismatches.empty() || !rig.colour.Intact()) {
        std::fprintf(stderr, "%s %u: %s\n%s", rasterscenes::SceneName(scene), bits, drawn ? "differs" : "refused",
                     mismatches.c_str());
        ++failures;
      }
      std::vector<uint32_t> argb(rasterscenes::kWidth * rasterscenes::kHeight);
      const CPixelFormat& f = rig.Format();
      for (uint32_t y = 0; y < rasterscenes::kHeight; ++y) {
        for (uint32_t x = 0; x < rasterscenes::kWidth; ++x) {
          const uint32_t p = rig.colour.Get(static_cast<int32_t>(x), static_cast<int32_t>(y));
          argb[y * rasterscenes::kWidth + x] =
              0xFF000000u | Expand(p, f.redMask) << 16 | Expand(p, f.greenMask) << 8 | Expand(p, f.blueMask);
        }
      }
      fixtures::TgaOptions options;
      options.topToBottom = true;
      const std::vector<uint8_t> file = fixtures::TgaFile(rasterscenes::kWidth, rasterscenes::kHeight, argb, options);
      const std::string path = folder + "/" + rasterscenes::SceneName(scene) + "_" + std::to_string(bits) +
                             (cpuClass != 1 ? "_c" + std::to_string(cpuClass) : std::string()) + ".tga";
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                  static_cast<std::streamsize>(file.size()));
    }
  }
  {
    GeomStartup(CpuFeatures);
    const GeomRoutines g = GeomSelectRoutines(CpuFeatures);
    geomscene::Scene scene;
    const geomscene::Result r = scene.Draw(g);
    if (!r.drawn || r.facesDrawn == 0 || r.cubeSeen != 1 || r.hiddenSeen != 0) {
      std::fprintf(stderr, "mesh (%s): drawn %d, faces %zu, cube seen %u, hidden box seen %u\n", g.name, r.drawn ? 1 : 0,
                   r.facesDrawn, r.cubeSeen, r.hiddenSeen);
      ++failures;
    }
    fixtures::TgaOptions options;
    options.topToBottom = true;
    const std::vector<uint8_t> file = fixtures::TgaFile(geomscene::kSide, geomscene::kSide, scene.Argb(), options);
    std::ofstream(folder + "/mesh_16.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  return failures == 0 ? 0 : 1;
}
