#include "tests/writers/JpegWriter.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace fixtures {

std::vector<uint8_t> JpegFile(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb,
                              int quality) {
  if (rgb.size() != size_t{width} * height) throw std::runtime_error("JpegWriter: size");
  return JpegFileOfSamples(width, height, 3, JpegRgbSamples(rgb), quality);
}

std::vector<uint8_t> JpegRgbSamples(const std::vector<uint32_t>& rgb) {
  std::vector<uint8_t> samples;
  samples.reserve(rgb.size() * 3);
  for (uint32_t px : rgb) {
    samples.push_back(static_cast<uint8_t>(px >> 16));
    samples.push_back(static_cast<uint8_t>(px >> 8));
    samples.push_back(static_cast<uint8_t>(px));
  }
  return samples;
}

std::vector<uint8_t> JpegFileOfSamples(uint32_t width, uint32_t height, int components,
                                       const std::vector<uint8_t>& samples, int quality) {
  if (samples.size() != size_t{width} * height * static_cast<size_t>(components)) {
    throw std::runtime_error("JpegWriter: size");
  }
  J_COLOR_SPACE space = JCS_RGB;
  if (components == 1) space = JCS_GRAYSCALE;
  else if (components == 4) space = JCS_CMYK;
  else if (components != 3) throw std::runtime_error("JpegWriter: components");
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &data, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW p = const_cast<uint8_t*>(samples.data()) +
                 size_t{info.next_scanline} * width * static_cast<size_t>(components);
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> out(data, data + size);
  jpeg_destroy_compress(&info);
  std::free(data);
  return out;
}

std::vector<uint32_t> JpegTestPicture(uint32_t width, uint32_t height) {
  std::vector<uint32_t> p(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t r = width > 1 ? x * 255 / (width - 1) : 0;
      const uint32_t g = height > 1 ? y * 255 / (height - 1) : 0;
      const uint32_t b = ((x / 8 + y / 8) % 2) ? 200 : 40;
      p[size_t{y} * width + x] = (r << 16) | (g << 8) | b;
    }
  }
  return p;
}

}  // namespace fixtures
