/*
 * Makes six-sided test pictures and stores them as TGA files or as one JP6 file. Most pictures
 * come from MakeCube, which asks a small function for each texel's colour, while LabelledCube
 * paints its faces directly and draws text on them. Every array is indexed in the face order of
 * kCubeFaceSuffixes; only Jp6Cube rearranges it, for the file. The size passed to a writer must be
 * the one the pictures were made with.
 */
#include "tests/writers/CubeWriter.h"

#include <algorithm>

#include "gfx/Draw2D.h"
#include "gfx/Surface.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/Jp6Writer.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/TgaWriter.h"

namespace fixtures {

namespace {

// Calls `texel` with face, column and row, storing rows one after another from the top.
template <typename F>
CubePictures MakeCube(uint32_t size, F&& texel) {
  CubePictures cube;
  for (int f = 0; f < 6; ++f) {
    std::vector<uint32_t>& p = cube[static_cast<size_t>(f)];
    p.resize(static_cast<size_t>(size) * size);
    for (uint32_t v = 0; v < size; ++v) {
      for (uint32_t u = 0; u < size; ++u) p[static_cast<size_t>(v) * size + u] = texel(f, u, v);
    }
  }
  return cube;
}

}  // namespace

// View "VIEW01" gives "VIftEW01.tga" for face 0. A name under six characters loses all after its
// second: "abcd" gives "abft.tga".
std::string CubeFaceFileName(const std::string& view, int face) {
  const std::string prefix = view.substr(0, std::min<size_t>(2, view.size()));
  const std::string rest = view.size() >= 6 ? view.substr(2, 4) : std::string();
  return prefix + kCubeFaceSuffixes[face] + rest + ".tga";
}

bool WriteTgaCube(const std::string& folder, const std::string& view, const CubePictures& faces,
                  uint32_t size) {
  for (int f = 0; f < 6; ++f) {
    const std::vector<uint8_t> file = TgaFile(static_cast<uint16_t>(size), static_cast<uint16_t>(size),
                                              faces[static_cast<size_t>(f)]);
    // Stops at the first failure; faces already written stay in the folder.
    if (!WriteFile(folder + "/" + CubeFaceFileName(view, f), file)) return false;
  }
  return true;
}

// Ten bits each for column and row: face 2 at u = 5, v = 3 gives 0x200C05.
uint32_t ProbeTexel32(int face, uint32_t u, uint32_t v) {
  return static_cast<uint32_t>(face) << 20 | v << 10 | u;
}

CubePictures ProbeCube32(uint32_t size) { return MakeCube(size, ProbeTexel32); }

uint16_t ProbeTexel16(uint32_t u, uint32_t v) { return static_cast<uint16_t>(u | v << 8); }

// Repeats each channel's top bits below it, so that 31 becomes 255 and 16 becomes 132; dropping
// the low bits again returns the same pixel.
uint32_t ColourOf565(uint16_t pixel) {
  const uint32_t r = (pixel >> 11) & 31, g = (pixel >> 5) & 63, b = pixel & 31;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

CubePictures ProbeCube16(uint32_t size) {
  return MakeCube(size, [](int, uint32_t u, uint32_t v) { return ColourOf565(ProbeTexel16(u, v)); });
}

CubePictures RampCube(uint32_t size) {
  // Keeps a one-texel face from dividing by zero.
  const uint32_t last = size > 1 ? size - 1 : 1;
  return MakeCube(size, [last](int f, uint32_t u, uint32_t v) {
    return (u * 255 / last) << 16 | (v * 255 / last) << 8 | static_cast<uint32_t>(40 * f + 20);
  });
}

CubePictures MarkedCube(uint32_t size) {
  return MakeCube(size, [](int f, uint32_t, uint32_t) { return kMarkedCubeColours[f]; });
}

uint32_t LabelledCubeColour(int tint, int face) {
  const uint32_t c = kMarkedCubeColours[face];
  // Tints 0 to 3 give 255, 191, 127 and 63, and 4 starts again at 255. Channels that are zero in
  // the face's colour stay zero.
  const uint32_t level = 255u - 64u * static_cast<uint32_t>(tint & 3);
  const auto channel = [&](int shift) { return ((c >> shift) & 0xFF) ? level << shift : 0u; };
  return channel(16) | channel(8) | channel(0);
}

CubePictures LabelledCube(const std::string& view, int tint, uint32_t size) {
  CubePictures faces;
  const uint32_t cell = size / 8 ? size / 8 : 1;
  for (int f = 0; f < 6; ++f) {
    const uint32_t colour = LabelledCubeColour(tint, f);
    std::vector<uint32_t>& pixels = faces[static_cast<size_t>(f)];
    pixels.assign(static_cast<size_t>(size) * size, colour);
    // Halves all three channels at once; the mask removes the bit each would pass to its
    // neighbour.
    const uint32_t line = (colour >> 1) & 0x7F7F7F;
    for (uint32_t y = 0; y < size; ++y)
      for (uint32_t x = 0; x < size; ++x)
        if (x % cell == cell / 2 || y % cell == cell / 2) pixels[static_cast<size_t>(y) * size + x] = line;
    CMemorySurface surface(size, size, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 0, 1);
    // The surface borrows the face's pixels, so the text lands in the picture itself; the vector
    // remains the owner, and the pointer is cleared after drawing.
    surface.buffer = reinterpret_cast<uint8_t*>(pixels.data());
    const std::string label = view + " " + kCubeFaceSuffixes[f];
    DrawDebugText(surface, {2, 2}, label, 0xFF000000);
    surface.buffer = nullptr;
  }
  return faces;
}

std::vector<uint8_t> Jp6Cube(const CubePictures& faces, uint32_t size, int quality) {
  // File entries hold back, down, front, left, right, up; the reader returns them in face order.
  constexpr int kFileOrder[6] = {1, 3, 0, 4, 5, 2};
  std::vector<Jp6Face> entries;
  for (int face : kFileOrder) {
    Jp6Face entry;
    entry.jpeg = JpegFile(size, size, faces[static_cast<size_t>(face)], quality);
    entries.push_back(std::move(entry));
  }
  Jp6Options options;
  options.width = static_cast<uint16_t>(size);
  options.height = static_cast<uint16_t>(size);
  return Jp6File(options, entries);
}

}  // namespace fixtures
