/*
 * Builds TGA images in memory, from the header to the last pixel. TgaFile starts from the bytes of
 * TgaHead, puts the rows into the order the file stores them, and appends the pixels either
 * plainly or as run-length packets. Both ways pack pixels through TgaPutPixel, so the depth is
 * handled in one place.
 */
#include "tests/writers/TgaWriter.h"

#include <stdexcept>

#include "tests/writers/ByteWriter.h"

namespace fixtures {

std::vector<uint8_t> TgaHead(uint16_t width, uint16_t height, const TgaOptions& o) {
  ByteWriter w;
  w.U8(static_cast<uint8_t>(o.id.size()));
  w.U8(o.colourMapType);
  w.U8(o.imageType);
  w.U16(0);
  w.U16(o.colourMapType != 0 ? o.colourMapLength : 0);
  w.U8(o.colourMapType != 0 ? o.colourMapEntryBits : 0);
  w.U16(0);
  w.U16(0);
  w.U16(width);
  w.U16(height);
  w.U8(o.bitsPerPixel);
  w.U8(o.topToBottom ? 0x20 : 0x00);
  w.Text(o.id);
  if (o.colourMapType != 0) {
    // Entry sizes round up to whole bytes: 15-bit entries take 2 bytes each.
    const size_t bytes = size_t{o.colourMapLength} * ((o.colourMapEntryBits + 7u) / 8u);
    for (size_t i = 0; i < bytes; ++i) w.U8(0);
  }
  return w.Take();
}

void TgaPutPixel(std::vector<uint8_t>& out, uint32_t argb, uint8_t bits) {
  switch (bits) {
    case 15:
    case 16: {
      // Five bits a channel. Only depth 16 uses the top bit, set when alpha is 128 or more.
      const uint32_t v = (((argb >> 19) & 31) << 10) | (((argb >> 11) & 31) << 5) | ((argb >> 3) & 31) |
                         (bits == 16 && (argb >> 31) ? 0x8000u : 0u);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
      break;
    }
    case 24:
    case 32:
      out.push_back(static_cast<uint8_t>(argb));
      out.push_back(static_cast<uint8_t>(argb >> 8));
      out.push_back(static_cast<uint8_t>(argb >> 16));
      if (bits == 32) out.push_back(static_cast<uint8_t>(argb >> 24));
      break;
    default: throw std::runtime_error("TgaWriter: unsupported depth");
  }
}

std::vector<uint8_t> TgaFile(uint16_t width, uint16_t height, const std::vector<uint32_t>& topFirst,
                             const TgaOptions& o) {
  if (topFirst.size() != size_t{width} * height) throw std::runtime_error("TgaWriter: size");
  std::vector<uint8_t> out = TgaHead(width, height, o);
  // Pixels in file order.
  std::vector<uint32_t> order;
  order.reserve(topFirst.size());
  for (uint32_t i = 0; i < height; ++i) {
    // For a height of 3 stored bottom first, the rows come out as 2, 1, 0.
    const uint32_t row = o.topToBottom ? i : height - 1u - i;
    order.insert(order.end(), topFirst.begin() + static_cast<ptrdiff_t>(size_t{row} * width),
                 topFirst.begin() + static_cast<ptrdiff_t>(size_t{row + 1} * width));
  }
  if (o.imageType != 9 && o.imageType != 10) {
    for (uint32_t c : order) TgaPutPixel(out, c, o.bitsPerPixel);
    return out;
  }
  size_t i = 0;
  while (i < order.size()) {
    // Runs are sought in the whole picture as one stream, so a packet may continue into the next
    // row. Pixels are compared with their alpha, even at depths that do not store it.
    size_t run = 1;
    while (i + run < order.size() && run < 128 && order[i + run] == order[i]) ++run;
    if (run >= 2) {
      // The top bit marks a run and the low seven bits hold its length less one, hence the limit
      // of 128: five equal pixels give 0x84.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      TgaPutPixel(out, order[i], o.bitsPerPixel);
      i += run;
      continue;
    }
    size_t raw = 1;
    // A raw packet stops before a pixel equal to its successor, leaving that pair to a run. A B C
    // C becomes a raw packet of two (0x01) and a run of two (0x81).
    while (i + raw < order.size() && raw < 128 &&
           !(i + raw + 1 < order.size() && order[i + raw] == order[i + raw + 1])) {
      ++raw;
    }
    out.push_back(static_cast<uint8_t>(raw - 1));
    for (size_t k = 0; k < raw; ++k) TgaPutPixel(out, order[i + k], o.bitsPerPixel);
    i += raw;
  }
  return out;
}

}  // namespace fixtures
