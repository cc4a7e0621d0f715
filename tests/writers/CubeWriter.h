// Cube panoramas for tests, benchmarks and the sample data: six face pictures written as TGA
// files under the names the face loader looks for, and pictures whose texels say where they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// File-name suffixes in face order: front, back, up, down, left, right.
inline constexpr const char* kCubeFaceSuffixes[6] = {"ft", "bk", "up", "dn", "lf", "rt"};

// Six square pictures, each size x size, top row first, 0x00RRGGBB.
using CubePictures = std::array<std::vector<uint32_t>, 6>;

// The TGA file name of one face of a view: the view name's first two characters, the face's
// suffix, the next four characters, ".tga".
std::string CubeFaceFileName(const std::string& view, int face);
// Writes the six faces as 24-bit TGA files into `folder`; false when one cannot be written.
bool WriteTgaCube(const std::string& folder, const std::string& view, const CubePictures& faces,
                  uint32_t size);

// Probe faces for 24/32-bit pixels (size up to 1024): texel (u, v) of face f holds
// f << 20 | v << 10 | u.
uint32_t ProbeTexel32(int face, uint32_t u, uint32_t v);
CubePictures ProbeCube32(uint32_t size);
// Probe faces for 5-6-5 pixels (size up to 256): the pixel value u | v << 8, written as the
// colour whose top channel bits form it.
uint16_t ProbeTexel16(uint32_t u, uint32_t v);
uint32_t ColourOf565(uint16_t pixel);
CubePictures ProbeCube16(uint32_t size);
// Smooth ramps for filtering: red across, green down, blue by face.
CubePictures RampCube(uint32_t size);
// One plain colour per face, face f being kMarkedCubeColours[f].
inline constexpr uint32_t kMarkedCubeColours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
CubePictures MarkedCube(uint32_t size);
// A view's faces for the sample game: face f in kMarkedCubeColours[f] at the view's brightness
// (tint 0 full, each tint a quarter darker), a darker grid of eight cells whose lines miss the
// face's centre, and the view's and face's names in the top-left corner.
uint32_t LabelledCubeColour(int tint, int face);
CubePictures LabelledCube(const std::string& view, int tint, uint32_t size);

// A chunked JP6 file of the six faces (JPEG at `quality`), stored in the order the reader hands
// them back in face order.
std::vector<uint8_t> Jp6Cube(const CubePictures& faces, uint32_t size, int quality = 95);

}  // namespace fixtures
