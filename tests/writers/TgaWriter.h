// Truevision TGA files for tests and the sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct TgaOptions {
  uint8_t imageType = 2;     // 2 uncompressed, 10 run-length (1 and 9 write the same pixels)
  uint8_t bitsPerPixel = 24; // 15, 16, 24 or 32
  bool topToBottom = false;  // descriptor bit 0x20; otherwise the bottom row is stored first
  std::string id;            // the id field
  uint8_t colourMapType = 0;
  uint16_t colourMapLength = 0;  // entries of colourMapEntryBits, written as zero bytes
  uint8_t colourMapEntryBits = 24;
};

// The 18 header bytes, the id field and the colour map.
std::vector<uint8_t> TgaHead(uint16_t width, uint16_t height, const TgaOptions& options);

// One pixel of a depth as the file stores it (0xAARRGGBB in): x1r5g5b5, or blue, green, red
// (and alpha).
void TgaPutPixel(std::vector<uint8_t>& out, uint32_t argb, uint8_t bitsPerPixel);

// A whole file from a picture given top row first. Run-length files code repeats as run packets
// and the rest as raw packets.
std::vector<uint8_t> TgaFile(uint16_t width, uint16_t height, const std::vector<uint32_t>& topFirst,
                             const TgaOptions& options = {});

}  // namespace fixtures
