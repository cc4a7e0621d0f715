// The libjpeg-turbo baseline the picture decoders are measured against: one JPEG stream decoded
// from memory into packed red, green, blue rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace benchsupport {

// `out` holds at least width x height x 3 bytes of the stream's picture.
inline void DecodeJpegRgbFromMemory(const uint8_t* jpeg, size_t size, uint8_t* out) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t rowBytes = size_t{info.output_width} * 3;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out + size_t{info.output_scanline} * rowBytes;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

inline void DecodeJpegRgbFromMemory(const std::vector<uint8_t>& jpeg, uint8_t* out) {
  DecodeJpegRgbFromMemory(jpeg.data(), jpeg.size(), out);
}

}  // namespace benchsupport
