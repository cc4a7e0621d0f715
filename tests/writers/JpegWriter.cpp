/*
 * Compresses pixel samples to JPEG streams in memory with libjpeg, and makes a test picture to
 * compress. The public encoders all end in Encode, which checks the sample count, sets up the
 * library and feeds it row by row. A scan count of 0 keeps the library's default scan layout; a
 * positive one makes ScanScript lay out a progressive file with exactly that many scans. Bad
 * arguments caught here throw std::runtime_error before any library object exists, except for a
 * bad scan count.
 */
#include "tests/writers/JpegWriter.h"

#include <algorithm>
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

namespace {

// The most refinements of one band an encoder's script may hold (successive approximation from
// bit 10 down).
constexpr int kMostRefinements = 10;

// A scan script of exactly `scans` scans (see JpegProgressiveFile).
std::vector<jpeg_scan_info> ScanScript(int components, int scans) {
  // One scan carries the DC coefficients of all components together; the rest are AC scans, which
  // may hold only one component each.
  const int acScans = scans - 1;
  // Each component needs at least one AC scan, and each of its 63 coefficients allows one first
  // pass and ten refinements. Three components thus take from 4 to 2080 scans in all.
  if (acScans < components || acScans > 63 * components * (1 + kMostRefinements)) {
    throw std::runtime_error("JpegWriter: scans");
  }
  const int bands = std::min(acScans, 63 * components);
  // Extras remain only once every coefficient has a band of its own; they are then spent as
  // refinements, up to ten on each band in turn until none are left.
  int extras = acScans - bands;
  std::vector<jpeg_scan_info> script;
  jpeg_scan_info dc{};
  dc.comps_in_scan = components;
  for (int c = 0; c < components; ++c) dc.component_index[c] = c;
  script.push_back(dc);
  for (int c = 0; c < components; ++c) {
    // This component's bands split coefficients 1..63 as evenly as they go.
    const int own = bands / components + (c < bands % components ? 1 : 0);
    for (int b = 0; b < own; ++b) {
      // Each band starts just after the previous one ends, so none overlap or leave a gap. Four
      // bands cover 1 to 15, 16 to 31, 32 to 47 and 48 to 63.
      const int first = 1 + 63 * b / own, last = 63 * (b + 1) / own;
      const int refinements = std::min(extras, kMostRefinements);
      extras -= refinements;
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = c;
      scan.Ss = first;
      scan.Se = last;
      // The first pass leaves out the lowest bits, and each later scan adds one of them. With 2
      // refinements Al is 2, then the (Ah, Al) pairs are (2, 1) and (1, 0), ending at full
      // precision.
      scan.Al = refinements;
      script.push_back(scan);
      for (int bit = refinements; bit > 0; --bit) {
        scan.Ah = bit;
        scan.Al = bit - 1;
        script.push_back(scan);
      }
    }
  }
  return script;
}

std::vector<uint8_t> Encode(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                            int quality, int scans) {
  if (samples.size() != size_t{width} * height * static_cast<size_t>(components)) {
    throw std::runtime_error("JpegWriter: size");
  }
  J_COLOR_SPACE space = JCS_RGB;
  if (components == 1) space = JCS_GRAYSCALE;
  else if (components == 4) space = JCS_CMYK;
  else if (components != 3) throw std::runtime_error("JpegWriter: components");
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  // The error manager must be in place before jpeg_create_compress, which can already report
  // errors through it.
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // Starting from a null pointer makes the library allocate the buffer with malloc; it belongs to
  // the caller, hence the free at the end.
  jpeg_mem_dest(&info, &data, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  // The defaults depend on the input colour space, so that must be set first; quality and scan
  // script come after, as this call would reset them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Declared outside the branch because info keeps a bare pointer to its elements until
  // compression finishes.
  std::vector<jpeg_scan_info> script;
  if (scans > 0) {
    script = ScanScript(components, scans);
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop. The const_cast is there
  // because the library takes non-const rows, though it only reads them.
  while (info.next_scanline < height) {
    JSAMPROW p = const_cast<uint8_t*>(samples.data()) +
                 size_t{info.next_scanline} * width * static_cast<size_t>(components);
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  // The pointer and size are final only after jpeg_finish_compress, as the buffer may be replaced
  // while it grows.
  std::vector<uint8_t> out(data, data + size);
  jpeg_destroy_compress(&info);
  std::free(data);
  return out;
}

}  // namespace

std::vector<uint8_t> JpegFileOfSamples(uint32_t width, uint32_t height, int components,
                                       const std::vector<uint8_t>& samples, int quality) {
  return Encode(width, height, components, samples, quality, 0);
}

std::vector<uint8_t> JpegProgressiveFile(uint32_t width, uint32_t height, int components,
                                         const std::vector<uint8_t>& samples, int scans, int quality) {
  // Four components, which JpegFileOfSamples accepts as CMYK, are refused here.
  if (components != 1 && components != 3) throw std::runtime_error("JpegWriter: components");
  return Encode(width, height, components, samples, quality, scans);
}

std::vector<uint32_t> JpegTestPicture(uint32_t width, uint32_t height) {
  std::vector<uint32_t> p(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The ramps run from 0 to 255 across the picture; a width or height of 1 would divide by
      // zero, so it gives 0.
      const uint32_t r = width > 1 ? x * 255 / (width - 1) : 0;
      const uint32_t g = height > 1 ? y * 255 / (height - 1) : 0;
      // Blue alternates in 8 x 8 squares, 40 in the top-left one and 200 in those beside and below
      // it.
      const uint32_t b = ((x / 8 + y / 8) % 2) ? 200 : 40;
      p[size_t{y} * width + x] = (r << 16) | (g << 8) | b;
    }
  }
  return p;
}

}  // namespace fixtures
