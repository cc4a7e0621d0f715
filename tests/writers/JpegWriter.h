// JPEG files encoded by libjpeg for tests and the sample data.
#pragma once

#include <cstdint>
#include <vector>

namespace fixtures {

// A baseline JPEG of a picture given top row first as 0x00RRGGBB.
std::vector<uint8_t> JpegFile(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb,
                              int quality = 90);

// 0x00RRGGBB pixels as red, green, blue bytes.
std::vector<uint8_t> JpegRgbSamples(const std::vector<uint32_t>& rgb);

// A JPEG of raw samples, top row first: 1 component grey, 3 RGB, 4 CMYK (stored as such).
std::vector<uint8_t> JpegFileOfSamples(uint32_t width, uint32_t height, int components,
                                       const std::vector<uint8_t>& samples, int quality = 90);

// A progressive JPEG of raw samples (1 component grey, 3 RGB) in exactly `scans` scans: the first
// coefficient of every block in one scan, the others in bands, each band refined a bit at a time
// where more scans are asked. Takes from 1 + components to 1 + 693 x components scans.
std::vector<uint8_t> JpegProgressiveFile(uint32_t width, uint32_t height, int components,
                                         const std::vector<uint8_t>& samples, int scans, int quality = 90);

// A smooth test picture: red across, green down, blue a checker of 8-pixel squares.
std::vector<uint32_t> JpegTestPicture(uint32_t width, uint32_t height);

}  // namespace fixtures
